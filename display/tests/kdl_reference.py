#!/usr/bin/python3
"""What a display shows, computed from an image's raw bytes with numpy (and OpenCV for mosaics).

Writes the client area as the display should draw it: the visible part of the image at the
display's scale and scroll position, grey 0x404040 around it."""
import argparse

import cv2
import numpy as np


def decode(raw, fmt, w, h):
    """The image as 8-bit RGB, as the conversion library makes it (samples keep their top bits)."""
    b = np.frombuffer(raw, dtype=np.uint8)
    if fmt == "Mono8":
        g = b.reshape(h, w)
        return np.dstack([g, g, g])
    if fmt in ("Mono16", "BAY12"):
        v = b.view("<u2").reshape(h, w)
        g = (v >> (8 if fmt == "Mono16" else 4)).astype(np.uint8)
        return np.dstack([g, g, g])
    if fmt == "RGB8":
        return b.reshape(h, w, 3)
    if fmt == "BGR8":
        return b.reshape(h, w, 3)[:, :, ::-1]
    if fmt == "RGBA8":
        return b.reshape(h, w, 4)[:, :, :3]
    if fmt == "Mono12p":
        line = (w * 3 + 1) // 2
        rows = b.reshape(h, line).astype(np.uint16)
        out = np.zeros((h, w), np.uint16)
        pairs = (w + 1) // 2
        for k in range(pairs):
            b0, b1 = rows[:, 3 * k], rows[:, 3 * k + 1]
            out[:, 2 * k] = b0 | ((b1 & 0x0F) << 8)
            if 2 * k + 1 < w:
                out[:, 2 * k + 1] = (b1 >> 4) | (rows[:, 3 * k + 2] << 4)
        g = (out >> 4).astype(np.uint8)
        return np.dstack([g, g, g])
    if fmt == "BayerRG8":
        # OpenCV names a mosaic by its second line: red first on the first line is its "BG".
        return cv2.cvtColor(b.reshape(h, w), cv2.COLOR_BayerBG2RGB)
    raise SystemExit("unknown format " + fmt)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("raw")
    p.add_argument("out")
    p.add_argument("--format", required=True)
    p.add_argument("--size", required=True)  # WxH of the image
    p.add_argument("--client", required=True)  # WxH of the client area
    p.add_argument("--scale", type=int, default=0)
    p.add_argument("--scroll", default="0,0")  # px,py in displayed pixels
    p.add_argument("--stretch", type=int, default=0)  # whole image stretched by this whole factor
    a = p.parse_args()
    w, h = map(int, a.size.split("x"))
    cw, ch = map(int, a.client.split("x"))
    px, py = map(int, a.scroll.split(","))
    with open(a.raw, "rb") as f:
        img = decode(f.read(), a.format, w, h)

    s = a.scale
    if a.stretch:
        shown = np.repeat(np.repeat(img, a.stretch, axis=0), a.stretch, axis=1)
    elif s > 0:
        shown = np.repeat(np.repeat(img, s, axis=0), s, axis=1)
    elif s < 0:
        m = -s
        shown = img[: (h // m) * m : m, : (w // m) * m : m]
    else:
        shown = img
    shown = shown[py : py + ch, px : px + cw]
    canvas = np.full((ch, cw, 3), 0x40, np.uint8)
    canvas[: shown.shape[0], : shown.shape[1]] = shown
    cv2.imwrite(a.out, cv2.cvtColor(canvas, cv2.COLOR_RGB2BGR))


if __name__ == "__main__":
    main()
