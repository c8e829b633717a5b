"""Integer rules of the imaging library's processing operations, written plainly in numpy for the outside-
reference checks (krt_check.py): demosaicing, the 3x3 filter, subsampling, binning, zoom and scaling."""
import numpy as np

R, G, B = 0, 1, 2
# Colours of the top-left 2x2 cell by Bayer colour code.
CELLS = {1: ((R, G), (G, B)), 2: ((G, R), (B, G)), 3: ((G, B), (R, G)), 4: ((B, G), (G, R))}


def yuv_to_rgb(yuv, w):
    """(h, w, 3) RGB of YUV 4:2:2 lines by the fixed-point rule (1024 y + k c) >> 10, clamped."""
    y = yuv[:, 0::2][:, :w].astype(np.int64) * 1024
    cu = np.repeat(yuv[:, 1::4], 2, axis=1)[:, :w].astype(np.int64) - 128
    cv = np.repeat(yuv[:, 3::4], 2, axis=1)[:, :w].astype(np.int64) - 128
    rgb = [(y + 1436 * cv) >> 10, (y - 731 * cv - 352 * cu) >> 10, (y + 1815 * cu) >> 10]
    return np.clip(np.stack(rgb, axis=-1), 0, 255)


def demosaic(raw, code, scheme):
    """Full-colour (h, w, 3) RGB image of a mosaic, borders included."""
    h, w = raw.shape
    p = raw.astype(np.int64)
    cell = CELLS[code]
    out = np.zeros((h, w, 3), dtype=np.int64)
    for y in range(h):
        for x in range(w):
            own = cell[y % 2][x % 2]
            out[y, x, own] = p[y, x]
            if own == G:
                line_colour = cell[y % 2][1 - x % 2]
                column_colour = 3 - line_colour - G  # the remaining one of red (0) and blue (2)
            else:
                line_colour = column_colour = None
            if scheme == 1:
                _nearest(p, out, y, x, own, line_colour, column_colour, code)
            else:
                _mean(p, out, y, x, own, line_colour, column_colour, scheme == 3)
    return out


def _nearest(p, out, y, x, own, line_colour, column_colour, code):
    dy = 1 if y == 0 else -1
    dx = 1 if x == 0 else -1
    if own == G:
        out[y, x, line_colour] = p[y, x + dx]
        out[y, x, column_colour] = p[y + dy, x]
        return
    opposite = B if own == R else R
    # First column below the first line: green from the pixel above (for all colour codes but GRBG).
    if x == 0 and y > 0 and code != 2:
        out[y, x, G] = p[y - 1, x]
    else:
        out[y, x, G] = p[y, x + dx]
    out[y, x, opposite] = p[y + dy, x + dx]


def _mean(p, out, y, x, own, line_colour, column_colour, median):
    h, w = p.shape
    horizontal = [p[y, x + d] for d in (-1, 1) if 0 <= x + d < w]
    vertical = [p[y + d, x] for d in (-1, 1) if 0 <= y + d < h]
    diagonal = [p[y + a, x + b] for a in (-1, 1) for b in (-1, 1) if 0 <= y + a < h and 0 <= x + b < w]
    on_line = y == 0 or y == h - 1
    on_column = x == 0 or x == w - 1
    if own == G:
        out[y, x, line_colour] = sum(horizontal) >> (len(horizontal) - 1)
        out[y, x, column_colour] = sum(vertical) >> (len(vertical) - 1)
        return
    opposite = B if own == R else R
    if on_line and on_column:
        green = (horizontal[0] + vertical[0]) >> 1
    elif on_line:
        green = sum(horizontal) >> 1
    elif on_column:
        green = sum(vertical) >> 1
    elif median:
        s = sorted(horizontal + vertical)
        green = (s[1] + s[2]) >> 1
    else:
        green = sum(horizontal + vertical) >> 2
    if len(diagonal) == 4 and median:
        s = sorted(diagonal)
        other = (s[1] + s[2]) >> 1
    else:
        other = sum(diagonal) >> (len(diagonal) // 2)
    out[y, x, G] = green
    out[y, x, opposite] = other


def filter3x3(img, weights):
    """(h, w, c) image filtered: borders copied, inner samples the weighted sum divided by the weights' sum
    (1 when it is 0) truncated toward zero, clamped to 0..255."""
    k = np.array(weights, dtype=np.int64).reshape(3, 3)
    divisor = int(k.sum()) or 1
    p = img.astype(np.int64)
    h, w = p.shape[:2]
    out = p.copy()
    acc = np.zeros((h - 2, w - 2) + p.shape[2:], dtype=np.int64)
    for i in range(3):
        for j in range(3):
            acc += k[i, j] * p[i:i + h - 2, j:j + w - 2]
    q = np.abs(acc) // abs(divisor) * np.sign(acc) * np.sign(divisor)
    out[1:-1, 1:-1] = np.clip(q, 0, 255)
    return out


def reduced_size(w, h, f):
    return (w // f) & ~1, h // f


def subsample(img, f):
    ow, oh = reduced_size(img.shape[1], img.shape[0], f)
    return img[: oh * f : f, : ow * f : f]


def binning(img, f):
    ow, oh = reduced_size(img.shape[1], img.shape[0], f)
    blocks = img[: oh * f, : ow * f].astype(np.int64).reshape(oh, f, ow, f, -1)
    return blocks.sum(axis=(1, 3)) // (f * f)


def zoom_table(m, n):
    """Near weights and advance flags of one direction of the zoom (m source, n output samples)."""
    if m == n:
        return [32768] * n, [1] * n
    near, advance = [], []
    d, f = n, 0
    for _ in range(n):
        near.append(int(np.float32(np.float32(d) / np.float32(n)) * np.float32(32768.0)))
        advance.append(f)
        if f:
            d = (d + n) & 0xFFFF
            if d > n:
                d = (d - m) & 0xFFFF
        else:
            d = (d - m) & 0xFFFF
        f = 1 if d <= m else 0
    return near, advance


def zoom(img, roi, ow, oh):
    """(h, w, c) image zoomed from the roi (x, y, width, height); reads past the image repeat its last column
    and line."""
    x0, y0, rw, rh = roi
    h, w = img.shape[:2]
    p = img.astype(np.int64)
    ax, fx = zoom_table(rw, ow)
    ay, fy = zoom_table(rh, oh)
    out = np.zeros((oh, ow) + p.shape[2:], dtype=np.int64)
    sy = y0
    for i in range(oh):
        sx = x0
        for j in range(ow):
            def at(yy, xx):
                return p[min(yy, h - 1), min(xx, w - 1)]
            upper = (ax[j] * at(sy, sx) + (32768 - ax[j]) * at(sy, sx + 1)) >> 15
            lower = (ax[j] * at(sy + 1, sx) + (32768 - ax[j]) * at(sy + 1, sx + 1)) >> 15
            out[i, j] = (upper * ay[i] + lower * (32768 - ay[i])) >> 15
            sx += fx[j]
        sy += fy[i]
    return out


def scale(img, ow, oh):
    """(h, w, c) image scaled by the 13-bit position, 8-bit weight rule; samples past a line's end are its last
    pixel, height 1 takes the first line."""
    h, w = img.shape[:2]
    p = img.astype(np.int64)
    x_step = (w << 13) // ow
    y_step = ((h - 1) << 13) // (oh - 1) if oh > 1 else 0
    pos = np.arange(ow, dtype=np.int64) * x_step
    x = pos >> 13
    g = (pos >> 5) & 0xFF
    x1 = np.minimum(x + 1, w - 1)
    shape = (1, ow) + (1,) * (p.ndim - 2)
    g = g.reshape(shape)
    across = ((p[:, x] * (256 - g)) >> 8) + ((p[:, x1] * g) >> 8)
    pos = np.arange(oh, dtype=np.int64) * y_step
    row = pos >> 13
    wy = ((pos >> 5) & 0xFF).reshape((oh, 1) + (1,) * (p.ndim - 2))
    lower = np.minimum(row + 1, h - 1)
    return ((across[row] * (256 - wy)) >> 8) + ((across[lower] * wy) >> 8)
