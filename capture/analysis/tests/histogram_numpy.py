#!/usr/bin/python3
"""Judges the histogram probe with numpy (and OpenCV's calcHist for 8-bit images)."""
import subprocess
import sys
import tempfile

import cv2
import numpy as np

PROBE = sys.argv[1]
failures = []

# name, dtype, planes, bit depth, shift, value limit (exclusive) of the generated samples
FORMATS = [
    ("Mono8", np.uint8, 1, 8, 0, 256),
    ("Mono12", np.uint16, 1, 12, 0, 4096),
    ("Mono12 stray high bits", np.uint16, 1, 12, 0, 65536),
    ("RGB8", np.uint8, 3, 8, 0, 256),
    ("RGBa16", np.uint16, 4, 16, 0, 65536),
    ("Mono16 shifted by 4", np.uint16, 1, 16, 4, 65536),
    ("Mono12 in 16 bits shifted by 4", np.uint16, 1, 12, 4, 65536),
]
# (x, y, width, height): the whole 97 x 53 image, an inner part, a single row and a single column
REGIONS = [("full", None), ("partial", (13, 7, 50, 31)), ("row", (0, 20, 97, 1)), ("column", (41, 0, 1, 53))]


def check(name, got):
    if not got:
        failures.append(name)
        print("FAIL", name)


for seed, (fmt, dtype, planes, depth, shift, limit) in enumerate(FORMATS):
    rng = np.random.default_rng(1000 + seed)
    width, height = 97, 53
    image = rng.integers(0, limit, size=(height, width, planes), dtype=np.int64).astype(dtype)
    bins = 1 << depth
    with tempfile.NamedTemporaryFile(suffix=".raw") as f:
        f.write(image.tobytes())
        f.flush()
        for rname, region in REGIONS:
            x, y, w, h = region if region else (0, 0, width, height)
            out = subprocess.run([PROBE, f.name, str(width), str(height), str(depth), str(planes), str(shift),
                                  str(x), str(y), str(w), str(h)], capture_output=True, text=True, check=True).stdout
            lines = out.splitlines()
            for k in range(planes):
                tag = f"{fmt} {rname} plane {k}"
                stats = lines[2 * k].split()
                got_bins = np.array([int(v) for v in lines[2 * k + 1].split()[1:]])
                samples = image[y:y + h, x:x + w, k].astype(np.int64).ravel() >> shift
                # Samples beyond the last bin are counted in it.
                samples = np.minimum(samples, bins - 1)
                want_bins = np.bincount(samples, minlength=bins)
                check(tag + " bins", np.array_equal(got_bins, want_bins))
                if dtype == np.uint8:
                    ocv = cv2.calcHist([np.ascontiguousarray(image[y:y + h, x:x + w, k])], [0], None, [256], [0, 256])
                    check(tag + " calcHist", np.array_equal(got_bins, ocv.ravel().astype(np.int64)))
                check(tag + " min", int(stats[1]) == samples.min())
                check(tag + " max", int(stats[2]) == samples.max())
                mean, var = samples.mean(), samples.var()
                check(tag + " mean", abs(float(stats[3]) - mean) <= 1e-4 * max(1.0, mean))
                check(tag + " variance", abs(float(stats[4]) - var) <= 1e-3 * max(1.0, var))
                check(tag + " deviation", abs(float(stats[5]) - np.sqrt(var)) <= 1e-3 * max(1.0, np.sqrt(var)))

if failures:
    print(len(failures), "failures")
    sys.exit(1)
print("all histograms agree with numpy")
