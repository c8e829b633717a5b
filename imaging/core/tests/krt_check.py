#!/usr/bin/env python3
"""Judges imaging-library outputs against numpy and OpenCV references.

Each line of the manifest names one check, its geometry and the raw buffers the test wrote (lines at their
record's bytes per line, padding included). Exit status 0 when every check passes."""
import sys
from pathlib import Path

import cv2
import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))
import krt_rules  # noqa: E402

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
        report(np.array_equal(out, krt_rules.yuv_to_rgb(yuv, w)), line, "differs from the fixed-point rule")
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
    elif kind == "bayer":  # w h instride infile outstride outfile code scheme
        w, h, si, so, code, scheme = int(f[1]), int(f[2]), int(f[3]), int(f[5]), int(f[7]), int(f[8])
        raw = load(f[4], h, si, w)
        bgr = load(f[6], h, so, 4 * w).reshape(h, w, 4)[..., :3].astype(np.int64)
        ref = krt_rules.demosaic(raw, code, scheme)[..., ::-1]
        report(np.array_equal(bgr, ref), line, f"{np.count_nonzero(bgr != ref)} samples differ from the rules")
        if scheme == 2:
            # OpenCV names a pattern by its second line's first two colours.
            names = {1: cv2.COLOR_BayerBG2BGR, 2: cv2.COLOR_BayerGB2BGR, 3: cv2.COLOR_BayerGR2BGR,
                     4: cv2.COLOR_BayerRG2BGR}
            cvbgr = cv2.cvtColor(raw, names[code]).astype(np.int64)
            diff = np.abs(cvbgr[1:-1, 1:-1] - bgr[1:-1, 1:-1]).max()
            report(diff <= 1, line, f"interior differs from OpenCV by {diff}")
    elif kind == "filter":  # w h channels instride infile outstride outfile nine weights
        w, h, c, si, so = int(f[1]), int(f[2]), int(f[3]), int(f[4]), int(f[6])
        weights = [int(v) for v in f[8:17]]
        img = load(f[5], h, si, c * w).reshape(h, w, c)
        out = load(f[7], h, so, c * w).reshape(h, w, c).astype(np.int64)
        report(np.array_equal(out, krt_rules.filter3x3(img, weights)), line, "differs from the rule")
        k = np.array(weights, dtype=np.float64).reshape(3, 3)
        acc = cv2.filter2D(img.astype(np.float64), cv2.CV_64F, k, borderType=cv2.BORDER_REFLECT)
        acc = acc.reshape(h, w, c)
        ref = np.clip(np.trunc(acc / (sum(weights) or 1)), 0, 255)[1:-1, 1:-1]
        report(np.array_equal(out[1:-1, 1:-1], ref), line, "interior differs from OpenCV filter2D")
    elif kind in ("subsample", "binning"):  # w h channels compared instride infile outstride outfile factor
        w, h, c, keep, si, so, factor = int(f[1]), int(f[2]), int(f[3]), int(f[4]), int(f[5]), int(f[7]), int(f[9])
        ow, oh = krt_rules.reduced_size(w, h, factor)
        img = load(f[6], h, si, c * w).reshape(h, w, c)
        out = load(f[8], oh, so, c * ow).reshape(oh, ow, c)[..., :keep].astype(np.int64)
        rule = krt_rules.subsample if kind == "subsample" else krt_rules.binning
        ref = rule(img, factor)[..., :keep].astype(np.int64)
        if kind == "binning":
            # Cross-check of the block mean with OpenCV's area resampling of the same block grid.
            area = cv2.resize(img[: oh * factor, : ow * factor].astype(np.float64), (ow, oh),
                              interpolation=cv2.INTER_AREA).reshape(oh, ow, c)[..., :keep]
            report(np.abs(area - ref).max() < 1, line, "block means differ from INTER_AREA")
        report(np.array_equal(out, ref), line, "differs from the rule")
    elif kind == "zoom":  # w h channels instride infile outstride outfile x y rw rh ow oh
        w, h, c, si, so = int(f[1]), int(f[2]), int(f[3]), int(f[4]), int(f[6])
        x, y, rw, rh, ow, oh = (int(v) for v in f[8:14])
        img = load(f[5], h, si, c * w).reshape(h, w, c)
        out = load(f[7], oh, so, c * ow).reshape(oh, ow, c).astype(np.int64)
        report(np.array_equal(out, krt_rules.zoom(img, (x, y, rw, rh), ow, oh)), line, "differs from the rule")
    elif kind == "scale":  # w h channels instride infile outstride outfile ow oh
        w, h, c, si, so, ow, oh = int(f[1]), int(f[2]), int(f[3]), int(f[4]), int(f[6]), int(f[8]), int(f[9])
        img = load(f[5], h, si, c * w).reshape(h, w, c)
        out = load(f[7], oh, so, c * ow).reshape(oh, ow, c).astype(np.int64)
        ref = krt_rules.scale(img, ow, oh)
        report(np.array_equal(out, ref), line, f"{np.count_nonzero(out != ref)} samples differ from the rule")
    elif kind == "hist":  # type w h instride infile counterfile
        t, w, h, si = f[1], int(f[2]), int(f[3]), int(f[4])
        counters = np.fromfile(base / f[6], dtype="<u4").astype(np.int64)
        ref = np.zeros(875, dtype=np.int64)
        if t == "Y8":
            ref[:256] = np.bincount(load(f[5], h, si, w).ravel(), minlength=256)
        elif t == "Y16":
            v = np.minimum(load(f[5], h, si, 2 * w, "<u2").ravel(), 359)
            ref[:360] = np.bincount(v, minlength=360)
        else:
            px = load(f[5], h, si, 4 * w)
            hue = np.minimum(px[:, 0::4].astype(np.int64) | (px[:, 1::4].astype(np.int64) << 8), 359)
            ref[:360] = np.bincount(hue.ravel(), minlength=360)
            ref[360:616] = np.bincount(px[:, 2::4].ravel(), minlength=256)
            ref[616:872] = np.bincount(px[:, 3::4].ravel(), minlength=256)
            ref[872:875] = w * h
        report(np.array_equal(counters, ref), line, "counters differ from numpy.bincount")
    elif kind == "avg":  # type w h instride infile averagesfile
        t, w, h, si = f[1], int(f[2]), int(f[3]), int(f[4])
        values = np.fromfile(base / f[6], dtype="<u4").astype(np.int64)
        n = w * h
        if t == "Y8":
            v = load(f[5], h, si, w).astype(np.int64)
            first = ((int(v.sum()) * 10 // n) << 16) | (int(v.max()) << 8) | int(v.min())
            report(values[0] == first and values[2] == n, line, f"mean/extremes {values[0]:#x} vs {first:#x}")
            variance = np.var(v) * 100
            report(abs(values[1] - variance) <= 1 + 1e-4 * variance, line, f"variance*100 {values[1]} vs {variance}")
        else:
            px = load(f[5], h, si, 4 * w).astype(np.int64)
            hue = px[:, 0::4] | (px[:, 1::4] << 8)
            ref = [int(hue.sum()) // n, int(px[:, 2::4].sum()) // n, int(px[:, 3::4].sum()) // n]
            report(list(values) == ref, line, f"means {list(values)} vs {ref}")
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
