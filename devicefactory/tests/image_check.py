#!/usr/bin/python3
"""Judges the device factory's image conversions: the image-conversion library's checker (OpenCV and
numpy references) with one more kind of case.

widened W H BITS STRIDE SRC OUT: a packed mono source (little-endian bit stream, lines STRIDE bytes
apart) unpacked by numpy and widened to 16 bits by repeating its top bits.
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.environ["ZIF_CHECK_DIR"])
import zif_check  # noqa: E402


def check_widened(d, w, h, bits, stride, src, out):
    w, h, bits, stride = int(w), int(h), int(bits), int(stride)
    raw = np.fromfile(os.path.join(d, src), dtype=np.uint8)
    ours = zif_check.load(d, out, np.uint16, (h, w))
    weights = 1 << np.arange(bits)
    for line in range(h):
        stream = np.unpackbits(raw[line * stride:(line + 1) * stride], bitorder="little")
        samples = stream[:w * bits].reshape(w, bits).dot(weights)
        ref = (samples << (16 - bits)) | (samples >> (2 * bits - 16))
        if not np.array_equal(ref, ours[line]):
            bad = int(np.argmax(ref != ours[line]))
            return False, "line %d pixel %d: expected %d, got %d" % (line, bad, ref[bad], ours[line][bad])
    return True, ""


if __name__ == "__main__":
    zif_check.CHECKS["widened"] = check_widened
    sys.exit(zif_check.main())
