#!/usr/bin/python3
"""Judges conversions against OpenCV and numpy references.

Reads a manifest, one case per line: a kind followed by its fields (see the check_* functions).
Prints each failing case and exits with 1 when any failed.
"""
import os
import sys

import cv2
import numpy as np

# OpenCV names a mosaic by the second and third pixels of its second line.
CV_BAYER = {
    "RG": (cv2.COLOR_BayerBG2BGR, cv2.COLOR_BayerBG2BGRA),
    "GR": (cv2.COLOR_BayerGB2BGR, cv2.COLOR_BayerGB2BGRA),
    "GB": (cv2.COLOR_BayerGR2BGR, cv2.COLOR_BayerGR2BGRA),
    "BG": (cv2.COLOR_BayerRG2BGR, cv2.COLOR_BayerRG2BGRA),
}
RED_AT = {"RG": (0, 0), "GR": (1, 0), "GB": (0, 1), "BG": (1, 1)}


def load(directory, name, dtype, shape):
    return np.fromfile(os.path.join(directory, name), dtype=dtype).reshape(shape)


def check_bayer(d, w, h, pattern, bits, src, out, channels):
    """Bilinear demosaicing against cv2.cvtColor on the interior (2 pixels off each edge)."""
    w, h, bits, channels = int(w), int(h), int(bits), int(channels)
    mosaic = load(d, src, np.uint8 if bits == 8 else np.uint16, (h, w))
    ours = load(d, out, np.uint8, (h, w, channels))
    code = CV_BAYER[pattern][0 if channels == 3 else 1]
    ref = cv2.cvtColor(mosaic, code)
    if bits > 8:
        ref = (ref >> (bits - 8)).astype(np.uint8)
        if channels == 4:
            ref[..., 3] = 255
    diff = np.abs(ours[2:-2, 2:-2].astype(int) - ref[2:-2, 2:-2].astype(int))
    return diff.max() == 0, "max difference %d at %s" % (diff.max(), np.unravel_index(diff.argmax(), diff.shape))


def bilinear_reference(m, pattern):
    """Bilinear estimates with OpenCV's rounding, the mosaic mirrored at the edges; returns R, G, B."""
    h, w = m.shape
    p = np.pad(m.astype(np.int64), 1, mode="reflect")

    def at(dy, dx):
        return p[1 + dy:1 + dy + h, 1 + dx:1 + dx + w]

    c = at(0, 0)
    horizontal = (at(0, -1) + at(0, 1) + 1) >> 1
    vertical = (at(-1, 0) + at(1, 0) + 1) >> 1
    cross = (at(0, -1) + at(0, 1) + at(-1, 0) + at(1, 0) + 2) >> 2
    diag = (at(-1, -1) + at(-1, 1) + at(1, -1) + at(1, 1) + 2) >> 2
    rx, ry = RED_AT[pattern]
    yy, xx = np.mgrid[0:h, 0:w]
    red = ((xx & 1) == rx) & ((yy & 1) == ry)
    blue = ((xx & 1) != rx) & ((yy & 1) != ry)
    red_row = (yy & 1) == ry
    R = np.where(red, c, np.where(blue, diag, np.where(red_row, horizontal, vertical)))
    B = np.where(blue, c, np.where(red, diag, np.where(red_row, vertical, horizontal)))
    G = np.where(red | blue, cross, c)
    return {"R": R, "G": G, "B": B}


def check_bilinear(d, w, h, pattern, src, out, order):
    """Every pixel, edges included, against the bilinear formulas over the mirrored mosaic."""
    w, h = int(w), int(h)
    mosaic = load(d, src, np.uint8, (h, w))
    planes = bilinear_reference(mosaic, pattern)
    planes["X"] = np.full((h, w), 255)
    ref = np.stack([planes[ch] for ch in order], axis=-1)
    ours = load(d, out, np.uint8, (h, w, len(order)))
    diff = np.abs(ours.astype(int) - ref)
    return diff.max() == 0, "max difference %d at %s" % (diff.max(), np.unravel_index(diff.argmax(), diff.shape))


def gradient_reference(m, pattern, bits):
    """Malvar-He-Cutler estimates from the published 5x5 kernels, mosaic mirrored at the edges."""
    h, w = m.shape
    p = np.pad(m.astype(np.int64), 2, mode="reflect")

    def at(dy, dx):
        return p[2 + dy:2 + dy + h, 2 + dx:2 + dx + w]

    c = at(0, 0)
    cross = at(0, -1) + at(0, 1) + at(-1, 0) + at(1, 0)
    diag = at(-1, -1) + at(-1, 1) + at(1, -1) + at(1, 1)
    far_h = at(0, -2) + at(0, 2)
    far_v = at(-2, 0) + at(2, 0)
    g_at_rb = (8 * c + 4 * cross - 2 * (far_h + far_v) + 8) >> 4
    rb_at_br = (12 * c + 4 * diag - 3 * (far_h + far_v) + 8) >> 4
    horiz_at_g = (10 * c + 8 * (at(0, -1) + at(0, 1)) - 2 * far_h - 2 * diag + far_v + 8) >> 4
    vert_at_g = (10 * c + 8 * (at(-1, 0) + at(1, 0)) - 2 * far_v - 2 * diag + far_h + 8) >> 4
    rx, ry = RED_AT[pattern]
    yy, xx = np.mgrid[0:h, 0:w]
    red = ((xx & 1) == rx) & ((yy & 1) == ry)
    blue = ((xx & 1) != rx) & ((yy & 1) != ry)
    green = ~(red | blue)
    red_row = (yy & 1) == ry
    R = np.where(red, c, np.where(blue, rb_at_br, np.where(red_row, horiz_at_g, vert_at_g)))
    B = np.where(blue, c, np.where(red, rb_at_br, np.where(red_row, vert_at_g, horiz_at_g)))
    G = np.where(green, c, g_at_rb)
    top = (1 << bits) - 1
    out = np.stack([B, G, R], axis=-1).clip(0, top)
    return (out >> (bits - 8)).astype(np.uint8)


def check_gradient(d, w, h, pattern, bits, src, out):
    w, h, bits = int(w), int(h), int(bits)
    mosaic = load(d, src, np.uint8 if bits == 8 else np.uint16, (h, w))
    ours = load(d, out, np.uint8, (h, w, 3))
    diff = np.abs(ours.astype(int) - gradient_reference(mosaic, pattern, bits).astype(int))
    return diff.max() == 0, "max difference %d at %s" % (diff.max(), np.unravel_index(diff.argmax(), diff.shape))


def check_yuv(d, w, h, src, out, order):
    """YUV 4:2:2 (Y0 U Y1 V) against floating-point full-range BT.601 (JFIF) within 2 levels."""
    w, h = int(w), int(h)
    yuyv = load(d, src, np.uint8, (h, w // 2, 4)).astype(float)
    y = np.empty((h, w))
    y[:, 0::2] = yuyv[..., 0]
    y[:, 1::2] = yuyv[..., 2]
    u = np.repeat(yuyv[..., 1] - 128, 2, axis=1)
    v = np.repeat(yuyv[..., 3] - 128, 2, axis=1)
    r = y + 1.402 * v
    g = y - 0.714136 * v - 0.344136 * u
    b = y + 1.772 * u
    planes = {"R": r, "G": g, "B": b}
    colour = [i for i, ch in enumerate(order) if ch in planes]
    ref = np.stack([planes[order[i]] for i in colour], axis=-1).clip(0, 255)
    ours = load(d, out, np.uint8, (h, w, len(order)))[..., colour]
    diff = np.abs(ours.astype(float) - ref)
    return diff.max() <= 2.0, "max difference %.2f" % diff.max()


def check_packed(d, w, h, bits, offset, stride, src, out):
    """Unpacking of a little-endian bit stream, first pixel `offset` pixels into its group."""
    w, h, bits, offset, stride = int(w), int(h), int(bits), int(offset), int(stride)
    raw = np.fromfile(os.path.join(d, src), dtype=np.uint8)
    ours = load(d, out, np.uint16, (h, w))
    weights = 1 << np.arange(bits)
    for line in range(h):
        stream = np.unpackbits(raw[line * stride:(line + 1) * stride], bitorder="little")
        fields = stream[offset * bits:(offset + w) * bits].reshape(w, bits)
        ref = fields.dot(weights)
        if not np.array_equal(ref, ours[line]):
            bad = int(np.argmax(ref != ours[line]))
            return False, "line %d pixel %d: expected %d, got %d" % (line, bad, ref[bad], ours[line][bad])
    return True, ""


def check_cvt(d, w, h, code, src, src_channels, out, out_channels):
    """Any 8-bit colour conversion that cv2.cvtColor names exactly."""
    w, h = int(w), int(h)
    image = load(d, src, np.uint8, (h, w, int(src_channels)))
    ref = cv2.cvtColor(image, getattr(cv2, code))
    ours = load(d, out, np.uint8, (h, w, int(out_channels)))
    return np.array_equal(ref, ours), "differs from cv2.%s" % code


def check_narrow(d, w, h, bits, src, src_order, out, out_order):
    """Wide colour samples into 8 bits: the top 8 significant bits, channels reordered by name."""
    w, h, bits = int(w), int(h), int(bits)
    wide = load(d, src, np.uint16, (h, w, len(src_order)))
    ref = np.stack([(wide[..., src_order.index(ch)].astype(np.uint32).clip(0, (1 << bits) - 1) >> (bits - 8))
                    for ch in out_order], axis=-1).astype(np.uint8)
    ours = load(d, out, np.uint8, (h, w, len(out_order)))
    return np.array_equal(ref, ours), "differs from the shifted reference"


CHECKS = {
    "bayer": check_bayer,
    "gradient": check_gradient,
    "bilinear": check_bilinear,
    "yuv": check_yuv,
    "packed": check_packed,
    "cvt": check_cvt,
    "narrow": check_narrow,
}


def main():
    manifest = sys.argv[1]
    directory = os.path.dirname(manifest)
    failed = 0
    count = 0
    with open(manifest) as lines:
        for line in lines:
            fields = line.split()
            if not fields:
                continue
            count += 1
            ok, detail = CHECKS[fields[0]](directory, *fields[1:])
            if not ok:
                failed += 1
                print("FAIL %s: %s" % (line.strip(), detail))
    print("%d of %d cases agree with the reference" % (count - failed, count))
    return 1 if failed or count == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
