#!/usr/bin/python3
"""Judges the line-profile probe with numpy: samples, extremes, mean and sample variance."""
import subprocess
import sys
import tempfile

import numpy as np

PROBE = sys.argv[1]
failures = []

# name, PFNC code, dtype, components, value limit (exclusive)
FORMATS = [
    ("Mono8", 0x01080001, np.uint8, 1, 256),
    ("Mono12", 0x01100005, np.uint16, 1, 4096),
    ("RGB8", 0x02180014, np.uint8, 3, 256),
    ("RGBa16", 0x02400064, np.uint16, 4, 65536),
]
WIDTH, HEIGHT, PADDING = 61, 37, 5
# length, x, y, along row; the last two are repaired by the checks (shortened, rest of the column)
SEGMENTS = [(61, 0, 0, 1), (20, 7, 36, 1), (37, 60, 0, 0), (10, 3, 30, 0), (100, 50, 4, 1), (0, 9, 2, 0)]


def check(name, ok):
    if not ok:
        failures.append(name)
        print("FAIL", name)


for seed, (fmt, code, dtype, comps, limit) in enumerate(FORMATS):
    rng = np.random.default_rng(2000 + seed)
    image = rng.integers(0, limit, size=(HEIGHT, WIDTH, comps), dtype=np.int64).astype(dtype)
    rows = image.reshape(HEIGHT, -1).view(np.uint8)
    padded = np.concatenate([rows, rng.integers(0, 256, size=(HEIGHT, PADDING), dtype=np.uint8)], axis=1)
    with tempfile.NamedTemporaryFile(suffix=".raw") as f:
        f.write(padded.tobytes())
        f.flush()
        for length, x, y, row in SEGMENTS:
            out = subprocess.run([PROBE, f.name, str(WIDTH), str(HEIGHT), str(code), str(PADDING), str(length),
                                  str(x), str(y), str(row)], capture_output=True, text=True, check=True).stdout
            lines = out.splitlines()
            extent, start = (WIDTH, x) if row else (HEIGHT, y)
            n = extent - start if length == 0 else min(length, extent - start)
            for j in range(comps):
                tag = f"{fmt} {length},{x},{y},{'row' if row else 'column'} plane {j}"
                want = image[y, x:x + n, j] if row else image[y:y + n, x, j]
                want = want.astype(np.int64)
                got = np.array([int(v) for v in lines[2 * j + 1].split()[1:]])
                stats = lines[2 * j].split()
                check(tag + " samples", np.array_equal(got, want))
                check(tag + " min", int(stats[1]) == want.min())
                check(tag + " max", int(stats[2]) == want.max())
                mean, var = want.mean(), want.var(ddof=1)
                check(tag + " mean", abs(float(stats[3]) - mean) <= 1e-4 * max(1.0, mean))
                check(tag + " variance", abs(float(stats[4]) - var) <= 1e-3 * max(1.0, var))
                check(tag + " deviation", abs(float(stats[5]) - np.sqrt(var)) <= 1e-3 * max(1.0, np.sqrt(var)))

if failures:
    print(len(failures), "failures")
    sys.exit(1)
print("all line profiles agree with numpy")
