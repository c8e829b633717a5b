#!/usr/bin/env python3
"""Judges imaging-library outputs against numpy and OpenCV references.

Each line of the manifest names one check, its geometry and the raw buffers the test wrote (lines at their
record's bytes per line, padding included). Exit status 0 when every check passes."""
import sys
from pathlib import Path

import cv2
import numpy as np

base = Path(sys.argv[1]).parent
failures = 0


def load(name, h, stride, width_bytes, dtype=np.uint8):
    raw = np.fromfile(base / name, dtype=np.uint8)[: h * stride].reshape(h, stride)[:, :width_bytes]
    return raw.copy().view(dtype) if dtype != np.uint8 else raw.copy()


def report(ok, what, detail=""):
    global failures
    if not ok:
        failures += 1
        print(f"FAIL {what} {detail}")


def yuv_to_rgb_float(yuv, w):
    y = yuv[:, 0::2].astype(np.float64)
    u = np.repeat(yuv[:, 1::4], 2, axis=1)[:, :w].astype(np.float64) - 128
    v = np.repeat(yuv[:, 3::4], 2, axis=1)[:, :w].astype(np.float64) - 128
    r = y + 1.402 * v
    g = y - 0.714136 * v - 0.344136 * u
    b = y + 1.772 * u
    return np.clip(np.stack([r, g, b], axis=-1), 0, 255)


def rgb_to_yuv_rule(rgb):
    r, g, b = (rgb[..., i].astype(np.int64) for i in range(3))
    y = np.clip((306 * r + 601 * g + 117 * b) >> 10, 0, 255)
    u = np.clip(((512 * b - 339 * g - 173 * r) >> 10) + 128, 0, 255)
    v = np.clip(((512 * r - 429 * g - 83 * b) >> 10) + 128, 0, 255)
    out = np.zeros((rgb.shape[0], rgb.shape[1] * 2), dtype=np.int64)
    out[:, 0::4] = y[:, 0::2]
    out[:, 2::4] = y[:, 1::2]
    out[:, 1::4] = (u[:, 0::2] + u[:, 1::2]) >> 1
    out[:, 3::4] = (v[:, 0::2] + v[:, 1::2]) >> 1
    return out


def check(line):
    f = line.split()
    kind = f[0]
    if kind == "yuv2rgb":  # w h instride yuvfile outstride outfile order
        w, h, si, so = int(f[1]), int(f[2]), int(f[3]), int(f[5])
        yuv = load(f[4], h, si, 2 * w)
        out = load(f[6], h, so, 3 * w).reshape(h, w, 3).astype(np.float64)
        if f[7] == "BGR":
            out = out[..., ::-1]
        ref = yuv_to_rgb_float(yuv, w)
        diff = np.abs(out - ref).max()
        report(diff <= 2.0, line, f"max difference {diff}")
    elif kind == "rgb2yuv":  # w h instride rgbfile outstride outfile
        w, h, si, so = int(f[1]), int(f[2]), int(f[3]), int(f[5])
        rgb = load(f[4], h, si, 3 * w).reshape(h, w, 3)
        out = load(f[6], h, so, 2 * w).astype(np.int64)
        report(np.array_equal(out, rgb_to_yuv_rule(rgb)), line)
    elif kind in ("flip", "rotate"):  # w h channels instride infile outw outh outstride outfile code
        w, h, c, si = int(f[1]), int(f[2]), int(f[3]), int(f[4])
        ow, oh, so, code = int(f[6]), int(f[7]), int(f[8]), int(f[10])
        img = load(f[5], h, si, c * w).reshape(h, w, c)
        out = load(f[9], oh, so, c * ow).reshape(oh, ow, c)
        ref = cv2.flip(img, code) if kind == "flip" else cv2.rotate(img, code)
        report(np.array_equal(out, ref.reshape(oh, ow, c)), line)
    elif kind == "stats":  # w h layout datawidth stride file, then per channel: min max mean variance
        w, h, layout, dw, stride = int(f[1]), int(f[2]), f[3], int(f[4]), int(f[5])
        if layout == "Y16":
            img = load(f[6], h, stride, 2 * w, np.uint16).astype(np.int64) >> (16 - dw)
            channels = [img]
        else:
            step = {"Y8": 1, "RGB": 3, "BGR": 3, "BGRX": 4}[layout]
            img = load(f[6], h, stride, step * w).reshape(h, w, step).astype(np.int64)
            channels = [img[..., 0]] if layout == "Y8" else [img[..., i] for i in ((0, 1, 2) if layout == "RGB" else (2, 1, 0))]
        values = [float(v) for v in f[7:]]
        for c, ch in enumerate(channels):
            mn, mx, mean, var = values[4 * c: 4 * c + 4]
            ok = ch.min() == mn and ch.max() == mx and abs(ch.mean() - mean) < 1e-9 * max(1, abs(mean)) and \
                abs(ch.var() - var) < 1e-6 * max(1, var)
            report(ok, line, f"channel {c}: {ch.min()} {ch.max()} {ch.mean()} {ch.var()}")
    else:
        report(False, line, "unknown check")


for entry in Path(sys.argv[1]).read_text().splitlines():
    if entry.strip():
        check(entry)
print(f"{failures} failure(s)")
sys.exit(1 if failures else 0)
