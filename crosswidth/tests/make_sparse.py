#!/usr/bin/env python3
"""Large sparse files for the readers of the 32-bit build.

    make_sparse.py mraw <template.mraw> <out.mraw> <frames>
    make_sparse.py avi <template.avi> <out.avi> <frames>

The template is a sequence written by the imaging library. An MRAW output keeps its file header and
repeats its first frame header, numbered, for every frame. An AVI template holds one uncompressed
frame without audio; the output keeps its header and lays the frames out in segments as the
library's writer does (a segment head with both standard indexes, then an empty audio chunk and a
video chunk per frame), with the counts, super indexes and standard indexes filled in. The pixels
stay a hole except in each frame that starts at or beyond 4 GiB, whose first 256 bytes are
(frame number + i) mod 256 (MRAW frames count from 1, AVI frames from 0). Prints the number of the
first frame beyond 4 GiB.
"""
import struct
import sys

FILE_HEADER = 64
FRAME_HEADER = 320


def mark(f, k):
    f.write(bytes((k + i) % 256 for i in range(256)))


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
                mark(f, k)
        f.truncate(FILE_HEADER + frames * stride)
    if first_beyond is None:
        sys.exit("no frame lies beyond 4 GiB")
    print(first_beyond)


AVI_SEGMENT_FRAMES = 1000  # about 1 GiB of 1 MiB frames, as the writer's segments


def avi(template, out, frames):
    with open(template, "rb") as f:
        data = bytearray(f.read())
    audio_indx = data.find(b"indx")
    video_indx = data.find(b"indx", audio_indx + 4)
    strh_video = data.find(b"vids") - 8
    dmlh = data.find(b"dmlh")
    if min(audio_indx, video_indx, strh_video, dmlh) < 0 or data[strh_video:strh_video + 4] != b"strh":
        sys.exit("not an AVI file of the imaging library")
    audio_ix = struct.unpack_from("<Q", data, audio_indx + 32)[0]
    video_ix = struct.unpack_from("<Q", data, video_indx + 32)[0]
    ix_size = video_ix - audio_ix
    first = audio_ix - 24  # the first segment starts where the file header ends
    head_size = 24 + 2 * ix_size
    frame_at = first + head_size
    audio_id, audio_size, video_id, stride = struct.unpack_from("<4sI4sI", data, frame_at)
    if audio_size != 0:
        sys.exit("the template has audio")
    header = data[:first]
    head = data[first:first + head_size]
    chunk = 16 + stride
    segments = [(s, min(AVI_SEGMENT_FRAMES, frames - s)) for s in range(0, frames, AVI_SEGMENT_FRAMES)]
    if len(segments) > (video_indx - audio_indx - 32) // 16:
        sys.exit("too many segments")
    first_beyond = None
    with open(out, "wb") as f:
        start = first
        moves = []
        for n, (k0, count) in enumerate(segments):
            movi = 4 + 2 * ix_size + count * chunk
            seg = bytearray(head)
            if n > 0:
                struct.pack_into("<4sI4s", seg, 0, b"RIFF", movi + 12, b"AVIX")
            struct.pack_into("<I", seg, 16, movi)
            base = start + head_size
            for ix, offset, size in ((24, 8, 0), (24 + ix_size, 16, stride)):
                struct.pack_into("<I", seg, ix + 12, count)
                struct.pack_into("<Q", seg, ix + 20, base)
                for i in range(count):
                    struct.pack_into("<II", seg, ix + 32 + 8 * i, offset + i * chunk, size)
            f.seek(start)
            f.write(seg)
            for i in range(count):
                k = k0 + i
                at = base + i * chunk
                f.seek(at)
                f.write(struct.pack("<4sI4sI", audio_id, 0, video_id, stride))
                if at + 16 >= 1 << 32:
                    if first_beyond is None:
                        first_beyond = k
                    mark(f, k)
            moves.append((start, count))
            start += movi + 20
        f.truncate(start)
        struct.pack_into("<I", header, 4, first + 12 + 4 + 2 * ix_size + segments[0][1] * chunk)
        struct.pack_into("<I", header, 48, frames)
        struct.pack_into("<I", header, strh_video + 8 + 32, frames)
        struct.pack_into("<I", header, dmlh + 8, frames)
        for indx, offset, duration in ((audio_indx, 24, lambda c: 0), (video_indx, 24 + ix_size, lambda c: c)):
            struct.pack_into("<I", header, indx + 12, len(moves))
            for i, (at, count) in enumerate(moves):
                struct.pack_into("<QII", header, indx + 32 + 16 * i, at + offset, ix_size, duration(count))
        f.seek(0)
        f.write(header)
    if first_beyond is None:
        sys.exit("no frame lies beyond 4 GiB")
    print(first_beyond)


if __name__ == "__main__":
    kinds = {"mraw": mraw, "avi": avi}
    if len(sys.argv) != 5 or sys.argv[1] not in kinds:
        sys.exit(__doc__)
    kinds[sys.argv[1]](sys.argv[2], sys.argv[3], int(sys.argv[4]))
