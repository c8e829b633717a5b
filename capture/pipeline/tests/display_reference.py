#!/usr/bin/python3
"""Pictures the capture application's display should show, computed with numpy from raw bytes.

qt: what the Qt renderer shows of an image (Mono8 or RGBA8 bytes, WIDTH x HEIGHT) in a client
area of CW x CH: the image at 1:1 from the top-left corner on the display's grey 0x404040, with the
outline on the top row and left column.

tile: the Qt renderer's frame (BGRX bytes, WIDTH x HEIGHT) repeated over a client area of
CW x CH from its top-left corner, with the one-pixel black outline of the painted rectangle on
its top row and left column. Written as a PPM file."""
import argparse

import numpy as np


def write_ppm(path, rgb):
    h, w, _ = rgb.shape
    with open(path, "wb") as out:
        out.write(b"P6\n%d %d\n255\n" % (w, h))
        out.write(np.ascontiguousarray(rgb, dtype=np.uint8).tobytes())


def tile(args):
    raw = np.fromfile(args.raw, dtype=np.uint8).reshape(args.height, args.width, 4)
    rgb = raw[:, :, 2::-1]  # B, G, R stored: reversed to R, G, B
    reps = (-(-args.ch // args.height), -(-args.cw // args.width), 1)
    out = np.tile(rgb, reps)[: args.ch, : args.cw].copy()
    out[0, :] = 0
    out[:, 0] = 0
    write_ppm(args.out, out)


def qt(args):
    raw = np.fromfile(args.raw, dtype=np.uint8)
    if args.format == "Mono8":
        g = raw.reshape(args.height, args.width)
        rgb = np.dstack([g, g, g])
    else:
        rgb = raw.reshape(args.height, args.width, 4)[:, :, :3]
    out = np.full((args.ch, args.cw, 3), 0x40, np.uint8)
    h, w = min(args.height, args.ch), min(args.width, args.cw)
    out[:h, :w] = rgb[:h, :w]
    out[0, :] = 0
    out[:, 0] = 0
    write_ppm(args.out, out)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("mode", choices=["tile", "qt"])
    p.add_argument("raw")
    p.add_argument("width", type=int)
    p.add_argument("height", type=int)
    p.add_argument("cw", type=int)
    p.add_argument("ch", type=int)
    p.add_argument("out")
    p.add_argument("--format", default="Mono8")
    args = p.parse_args()
    tile(args) if args.mode == "tile" else qt(args)


if __name__ == "__main__":
    main()
