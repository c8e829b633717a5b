#!/usr/bin/env python3
"""Large sparse files for the readers of the 32-bit build.

    make_sparse.py mraw <template.mraw> <out.mraw> <frames>

The template is a sequence written by the imaging library. The output keeps its file header and
repeats its first frame header, numbered, for every frame; the pixels stay a hole except in each
frame that starts at or beyond 4 GiB, whose first 256 bytes are (frame number + i) mod 256. Prints
the number of the first frame beyond 4 GiB.
"""
import struct
import sys

FILE_HEADER = 64
FRAME_HEADER = 320


def mraw(template, out, frames):
    with open(template, "rb") as f:
        data = f.read(FILE_HEADER + FRAME_HEADER)
    header = data[:FILE_HEADER]
    frame_header = bytearray(data[FILE_HEADER:])
    stride = struct.unpack(">I", frame_header[10:14])[0]
    first_beyond = None
    with open(out, "wb") as f:
        f.write(header)
        for k in range(1, frames + 1):
            at = FILE_HEADER + (k - 1) * stride
            struct.pack_into(">I", frame_header, 2, k)
            f.seek(at)
            f.write(frame_header)
            if at >= 1 << 32:
                if first_beyond is None:
                    first_beyond = k
                f.write(bytes((k + i) % 256 for i in range(256)))
        f.truncate(FILE_HEADER + frames * stride)
    if first_beyond is None:
        sys.exit("no frame lies beyond 4 GiB")
    print(first_beyond)


if __name__ == "__main__":
    if len(sys.argv) != 5 or sys.argv[1] != "mraw":
        sys.exit(__doc__)
    mraw(sys.argv[2], sys.argv[3], int(sys.argv[4]))
