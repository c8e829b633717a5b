#!/usr/bin/python3
"""Judges the threaded line-profile probe with numpy.

Generates Mono12 images from a seed, each a common random picture with its own constant offset
(modulo 4096, so that no two images share a sample anywhere), packs them as Mono12p (GenICam's
layout: two pixels in three bytes, least significant bits first) and lets the probe's feeder thread
hand them to the line profile model while its ticks extract. Every profile the probe prints must be
the segment of exactly one image: a profile mixed from two images, or read while a conversion
rewrote the pixels, matches none.
"""
import subprocess
import sys
import tempfile

import numpy as np

PROBE = sys.argv[1]
WIDTH, HEIGHT, IMAGES, ROUNDS = 256, 48, 40, 20
# name, row (1) or column (0), length, x, y
SEGMENTS = [
    ("whole row", 1, WIDTH, 0, 3),
    ("part of a row", 1, 200, 17, 41),
    ("whole column", 0, HEIGHT, 0, 0),
    ("part of a column", 0, 30, 201, 9),
]

failures = []


def check(name, ok):
    if not ok:
        failures.append(name)
        print("FAIL", name)


def pack_mono12p(image):
    """Mono12p bytes of a 12-bit image of even width."""
    a = image[:, 0::2].astype(np.uint16)
    b = image[:, 1::2].astype(np.uint16)
    packed = np.empty((image.shape[0], image.shape[1] // 2, 3), dtype=np.uint8)
    packed[..., 0] = a & 0xFF
    packed[..., 1] = (a >> 8) | ((b & 0xF) << 4)
    packed[..., 2] = b >> 4
    return packed.tobytes()


rng = np.random.default_rng(3301)
base = rng.integers(0, 4096, size=(HEIGHT, WIDTH), dtype=np.int64)
offsets = rng.choice(4096, size=IMAGES, replace=False)
images = [(base + offset) % 4096 for offset in offsets]

with tempfile.NamedTemporaryFile(suffix=".raw") as f:
    f.write(b"".join(pack_mono12p(image) for image in images))
    f.flush()
    for name, row, length, x, y in SEGMENTS:
        run = subprocess.run([PROBE, f.name, str(WIDTH), str(HEIGHT), str(IMAGES), str(ROUNDS), str(row),
                              str(length), str(x), str(y)], capture_output=True, text=True)
        check(f"{name}: probe exit status {run.returncode}: {run.stderr.strip()}", run.returncode == 0)
        segments = np.array([image[y, x:x + length] if row else image[y:y + length, x] for image in images])
        profiles = [line.split()[1:] for line in run.stdout.splitlines() if line.startswith("profile")]
        check(f"{name}: no profile", len(profiles) > 0)
        seen = set()
        for tick, samples in enumerate(profiles):
            got = np.array([int(v) for v in samples])
            if got.shape != (length,):
                check(f"{name}: tick {tick} has {got.size} samples, not {length}", False)
                continue
            matches = np.flatnonzero((segments == got).all(axis=1))
            check(f"{name}: tick {tick} matches {len(matches)} images", len(matches) == 1)
            seen.update(matches.tolist())
        print(f"{name}: {len(profiles)} profiles; {len(seen)} distinct images among them")

if failures:
    print(len(failures), "failures")
    sys.exit(1)
print("every profile is exactly one image's segment")
