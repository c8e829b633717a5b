#!/usr/bin/python3
# Independent reference for a textured quad presented by the software Direct3D device.
#
# The image (a PPM file) lies in the top-left corner of a texture of tex_w x tex_h texels whose
# other texels hold the byte 64. A quad of w x h pixels (its vertices at -0.01 and w - 0.99, as
# single-precision floats) maps the texture with u, v from 0 to 1 over a back buffer of
# back_w x back_h filled with grey 0x404040; the window shows the back buffer from column
# `offset` on. Pixel centres lie on integer coordinates; a pixel is sampled at texel
# floor(u * tex_w), floor(v * tex_h), with u interpolated linearly between the vertices.
import sys
import numpy as np

def read_ppm(path):
    with open(path, 'rb') as f:
        data = f.read()
    parts = data.split(maxsplit=4)
    w, h = int(parts[1]), int(parts[2])
    return np.frombuffer(parts[4][:w * h * 3], dtype=np.uint8).reshape(h, w, 3)

def main():
    src, tex_w, tex_h, w, h, back_w, back_h, client_w, client_h, offset, out = sys.argv[1:]
    tex_w, tex_h, back_w, back_h = int(tex_w), int(tex_h), int(back_w), int(back_h)
    client_w, client_h, offset = int(client_w), int(client_h), int(offset)
    image = read_ppm(src)
    tex = np.full((tex_h, tex_w, 3), 64, dtype=np.uint8)
    tex[:image.shape[0], :image.shape[1]] = image

    x0, x1 = np.float32(-0.01), np.float32(float(w) - 0.99)
    y0, y1 = np.float32(-0.01), np.float32(float(h) - 0.99)
    back = np.full((back_h, back_w, 3), 64, dtype=np.uint8)
    xs = np.arange(back_w, dtype=np.float64)
    ys = np.arange(back_h, dtype=np.float64)
    inside_x = (xs > x0) & (xs < x1)
    inside_y = (ys > y0) & (ys < y1)
    u = (xs - np.float64(x0)) / (np.float64(x1) - np.float64(x0))
    v = (ys - np.float64(y0)) / (np.float64(y1) - np.float64(y0))
    cols = np.floor(u * tex_w).astype(np.int64) % tex_w
    rows = np.floor(v * tex_h).astype(np.int64) % tex_h
    yi = np.nonzero(inside_y)[0]
    xi = np.nonzero(inside_x)[0]
    back[np.ix_(yi, xi)] = tex[np.ix_(rows[yi], cols[xi])]

    shown = np.zeros((client_h, client_w, 3), dtype=np.uint8)
    part = back[:client_h, offset:offset + client_w]
    shown[:part.shape[0], :part.shape[1]] = part
    with open(out, 'wb') as f:
        f.write(b'P6\n%d %d\n255\n' % (client_w, client_h))
        f.write(shown.tobytes())

main()
