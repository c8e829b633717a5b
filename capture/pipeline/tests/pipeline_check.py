#!/usr/bin/python3
"""Judges the pipeline's conversions: the image-conversion library's checker (OpenCV and numpy
references) with one more kind of case.

alpha W H SHIFT SRC OUT: a four-channel source of 16-bit samples (SHIFT >= 0) or of bytes (SHIFT -1)
whose fourth sample, shifted right by SHIFT and cut to 8 bits, must fill all four bytes of each pixel of
the BGRa8 output.
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.environ["ZIF_CHECK_DIR"])
import zif_check  # noqa: E402


def check_alpha(d, w, h, shift, src, out):
    w, h, shift = int(w), int(h), int(shift)
    if shift < 0:
        alpha = zif_check.load(d, src, np.uint8, (h, w, 4))[..., 3]
    else:
        alpha = (zif_check.load(d, src, np.uint16, (h, w, 4))[..., 3] >> shift).astype(np.uint8)
    ours = zif_check.load(d, out, np.uint8, (h, w, 4))
    ref = np.repeat(alpha[..., None], 4, axis=2)
    return np.array_equal(ref, ours), "max difference %d" % np.abs(ref.astype(int) - ours.astype(int)).max()


if __name__ == "__main__":
    zif_check.CHECKS["alpha"] = check_alpha
    sys.exit(zif_check.main())
