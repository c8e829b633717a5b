#!/usr/bin/python3
"""Judges the histogram of a BayerRG8 image that went through the display and its conversion stage.

The probe prints, per area of interest, each plane's component name and bins. The reference is
np.bincount of OpenCV's demosaic of the same mosaic on the same area, plane by plane as the names say.

Which OpenCV code: OpenCV names a mosaic by the second and third pixels of its second row, GenICam
by its first two pixels. A tiny mosaic with one value per filter colour, laid out as GenICam's
BayerRG8 (R G / G B), settles it: exactly one code turns it into the three values, and it is used.

How the two demosaics differ: both are bilinear with the same rounding (the other colour at a red or
blue site is the rounded mean of the four diagonal samples, green there of the four beside it; at a
green site the mean of the two neighbours along the line or across it). They differ only on the
outermost rows and columns: OpenCV copies each border pixel from its neighbour one step inside, the
conversion library mirrors the mosaic at the edge and interpolates there too. So the areas judged lie
at least one pixel inside the image, where the judgment is exact. The mosaic draws each filter colour
from its own range, so that every plane's histogram differs from the others': a wrong plane order
or a wrong arrangement cannot agree.
"""
import os
import subprocess
import sys
import tempfile

import cv2
import numpy as np

PROBE = sys.argv[1]
WIDTH, HEIGHT = 203, 67
# x, y, width, height: the interior one pixel in from every edge, and a part starting on odd
# coordinates (a green site of a blue row).
AREAS = [(1, 1, WIDTH - 2, HEIGHT - 2), (37, 11, 120, 41)]
CHANNEL = {"Blue": 0, "Green": 1, "Red": 2}  # of OpenCV's BGR output
CANDIDATES = ["COLOR_BayerBG2BGR", "COLOR_BayerGB2BGR", "COLOR_BayerRG2BGR", "COLOR_BayerGR2BGR"]

failures = []


def check(name, ok):
    if not ok:
        failures.append(name)
        print("FAIL", name)


def genicam_rg_sites(height, width):
    """Masks of the red, green and blue sites of GenICam's BayerRG layout: R G on even rows, G B on odd."""
    yy, xx = np.mgrid[0:height, 0:width]
    red = ((yy & 1) == 0) & ((xx & 1) == 0)
    blue = ((yy & 1) == 1) & ((xx & 1) == 1)
    return red, ~(red | blue), blue


def opencv_code():
    """The one OpenCV code that reads the BayerRG8 layout as it is meant."""
    red, green, blue = genicam_rg_sites(6, 8)
    mosaic = np.where(red, 200, np.where(green, 100, 30)).astype(np.uint8)
    fits = [name for name in CANDIDATES
            if (cv2.cvtColor(mosaic, getattr(cv2, name)) == np.array([30, 100, 200], np.uint8)).all()]
    check(f"one OpenCV code for BayerRG8, found {fits}", len(fits) == 1)
    return getattr(cv2, fits[0]) if fits else None


if not os.environ.get("DISPLAY"):
    print("SKIP: no X display to show the image on (run under xvfb-run, as scripts/test does)")
    sys.exit(77)

code = opencv_code()
rng = np.random.default_rng(3302)
red, green, blue = genicam_rg_sites(HEIGHT, WIDTH)
mosaic = np.select([red, green, blue], [rng.integers(150, 256, size=(HEIGHT, WIDTH)),
                                        rng.integers(60, 200, size=(HEIGHT, WIDTH)),
                                        rng.integers(0, 110, size=(HEIGHT, WIDTH))]).astype(np.uint8)
reference = cv2.cvtColor(mosaic, code) if code is not None else None

with tempfile.TemporaryDirectory() as scratch:
    raw = os.path.join(scratch, "mosaic.raw")
    with open(raw, "wb") as f:
        f.write(mosaic.tobytes())
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", VARNHOLT_REGISTRY_DIR=os.path.join(scratch, "registry"))
    run = subprocess.run([PROBE, raw, str(WIDTH), str(HEIGHT)] + [str(v) for area in AREAS for v in area],
                         capture_output=True, text=True, env=env, timeout=240)
    check(f"probe exit status {run.returncode}: {run.stderr.strip()}", run.returncode == 0)

# The probe's output by area: {(x, y, w, h): {plane name: bins}}.
printed = {}
planes = None
name = None
for line in run.stdout.splitlines():
    words = line.split()
    if not words:
        continue
    if words[0] == "aoi":
        planes = printed.setdefault(tuple(int(v) for v in words[1:]), {})
    elif words[0] == "plane":
        name = " ".join(words[1:])
    elif words[0] == "bins" and planes is not None:
        planes[name] = np.array([int(v) for v in words[1:]])

for x, y, w, h in AREAS:
    got = printed.get((x, y, w, h))
    check(f"area {x},{y},{w},{h} printed", got is not None)
    if got is None or reference is None:
        continue
    check(f"area {x},{y},{w},{h}: planes {sorted(got)}", sorted(got) == sorted(CHANNEL))
    want = {plane: np.bincount(reference[y:y + h, x:x + w, channel].ravel(), minlength=256)
            for plane, channel in CHANNEL.items()}
    # The planes must tell each other apart, or a swapped order would pass.
    check(f"area {x},{y},{w},{h}: reference planes alike",
          not any(np.array_equal(want[a], want[b]) for a in want for b in want if a < b))
    for plane, bins in got.items():
        if plane in want:
            differing = np.flatnonzero(bins != want[plane]) if bins.shape == (256,) else "all"
            check(f"area {x},{y},{w},{h} {plane}: bins differ from OpenCV's demosaic at {differing}",
                  bins.shape == (256,) and np.array_equal(bins, want[plane]))

if failures:
    print(len(failures), "failures")
    sys.exit(1)
print(f"each plane of {len(AREAS)} areas equals np.bincount of OpenCV's demosaic")
