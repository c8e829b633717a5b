#!/usr/bin/python3
"""BMP files that other writers make and our writer never does, for the reader tests.

Usage: bmp_variants.py FOLDER
Writes into FOLDER, for each variant NAME, NAME.bmp and NAME.rgb (the pixels as red, green, blue triplets,
top line first), made with PIL where PIL makes that variant and by hand where no writer we have does.
"""
import struct
import sys

from PIL import Image

W, H = 7, 5


def pixels():
    return [((x * 37 + y * 11) % 256, (x * 5 + y * 53) % 256, (x * y * 29 + 7) % 256) for y in range(H) for x in range(W)]


def save_rgb(path, rgb):
    with open(path, "wb") as f:
        for p in rgb:
            f.write(bytes(p))


def info_header(width, height, bits, colours=0, size=40):
    head = struct.pack("<IiiHHIIiiII", size, width, height, 1, bits, 0, 0, 2835, 2835, colours, 0)
    return head + bytes(size - 40)


def bmp(path, width, height, bits, rows, palette=b"", colours=0, gap=0, header_size=40):
    header = info_header(width, height, bits, colours, header_size)
    offset = 14 + len(header) + len(palette) + gap
    data = b"".join(rows)
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset))
        f.write(header + palette + bytes(gap) + data)


def rows24(rgb, top_down):
    stride = (3 * W + 3) & ~3
    lines = []
    for y in range(H):
        line = b"".join(bytes((b, g, r)) for r, g, b in rgb[y * W:(y + 1) * W])
        lines.append(line + bytes(stride - len(line)))
    return lines if top_down else lines[::-1]


def main(folder):
    rgb = pixels()
    # PIL's own files: 24-bit and 8-bit paletted.
    image = Image.new("RGB", (W, H))
    image.putdata(rgb)
    image.save(f"{folder}/pil24.bmp")
    save_rgb(f"{folder}/pil24.rgb", rgb)
    quantised = image.quantize(colors=12)
    quantised.save(f"{folder}/pil8.bmp")
    save_rgb(f"{folder}/pil8.rgb", list(quantised.convert("RGB").getdata()))

    # Top-down rows (negative height).
    bmp(f"{folder}/topdown.bmp", W, -H, 24, rows24(rgb, True))
    save_rgb(f"{folder}/topdown.rgb", rgb)

    # An odd data offset: three spare bytes between the headers and the rows.
    bmp(f"{folder}/gap.bmp", W, H, 24, rows24(rgb, False), gap=3)
    save_rgb(f"{folder}/gap.rgb", rgb)

    # A version-4 header (108 bytes).
    bmp(f"{folder}/v4.bmp", W, H, 24, rows24(rgb, False), header_size=108)
    save_rgb(f"{folder}/v4.rgb", rgb)

    # A short palette: 5 colours; indices past it read as black.
    colours = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (200, 100, 50), (10, 20, 30)]
    palette = b"".join(bytes((b, g, r, 0)) for r, g, b in colours)
    stride = (W + 3) & ~3
    index = [(x + 2 * y) % 7 for y in range(H) for x in range(W)]
    lines = [bytes(index[y * W:(y + 1) * W]) + bytes(stride - W) for y in range(H)]
    bmp(f"{folder}/short.bmp", W, H, 8, lines[::-1], palette=palette, colours=5, gap=1)
    save_rgb(f"{folder}/short.rgb", [colours[i] if i < 5 else (0, 0, 0) for i in index])


if __name__ == "__main__":
    main(sys.argv[1])
