#!/usr/bin/python3
"""Makes the pixel data of the image-file tests and judges the files written from it with outside tools.

  make FORMAT W H OUT        writes the pixels of a smooth numpy pattern in the pixel format, packed
  check MANIFEST             judges each line "FORMAT W H SOURCE FILE" (paths relative to the manifest):
                             ImageMagick's identify for format, size and depth, compare -metric AE against
                             the numpy (OpenCV for the Bayer chain) reference, tiffinfo for samples and
                             photometric, djpeg with a PSNR bound for JPEG, the bytes themselves for RAW;
                             four-channel formats also judge the alpha file beside the colour file.
  reference FORMAT W H SOURCE OUT
                             writes the 8-bit reference of a BMP, TIFF or lossless file as PGM or PPM.
Prints each failing judgement and exits with 1 when any failed.
"""
import math
import os
import subprocess
import sys

import cv2
import numpy as np

# Bits per sample, channel count and packing of each source format.
FORMATS = {
    "Mono8": (8, 1, None),
    "Mono12": (12, 1, None),
    "Mono10p": (10, 1, "packed"),
    "BayerRG12p": (12, 1, "packed"),
    "RGB8": (8, 3, None),
    "BGR8": (8, 3, None),
    "RGBa8": (8, 4, None),
    "RGBa12": (12, 4, None),
    "YUV422_8": (8, 2, None),
    "xRGB8": (8, 4, None),
}


def pattern(w, h, bits, channels):
    """Smooth ramps and waves, different in each channel, filling most of the range."""
    top = (1 << bits) - 1
    y, x = np.mgrid[0:h, 0:w].astype(float)
    planes = []
    for c in range(channels):
        wave = 0.5 + 0.3 * (x + (c + 1) * y) / (w + (c + 1) * h) + 0.15 * np.sin(x / (6 + c)) * np.cos(y / (5 + 2 * c))
        planes.append(np.clip(np.round(wave * top), 0, top))
    return np.stack(planes, axis=-1).astype(np.uint16 if bits > 8 else np.uint8)


def pack(values, bits):
    """Little-endian bit stream of the samples, line by line."""
    h, w = values.shape
    fields = ((values[..., None].astype(np.uint32) >> np.arange(bits)) & 1).astype(np.uint8)
    return np.packbits(fields.reshape(h, w * bits), axis=1, bitorder="little")


def unpack(raw, w, h, bits):
    line = (w * bits + 7) // 8
    stream = np.unpackbits(raw.reshape(h, line), axis=1, bitorder="little")[:, :w * bits]
    return stream.reshape(h, w, bits).astype(np.uint32).dot(1 << np.arange(bits, dtype=np.uint32))


def make(fmt, w, h, out):
    bits, channels, packing = FORMATS[fmt]
    values = pattern(w, h, bits, channels)
    if packing:
        data = pack(values[..., 0], bits)
    else:
        data = values
    data.tofile(out)


def samples(fmt, w, h, path):
    """The source's samples as an (h, w, channels) array, unpacked."""
    bits, channels, packing = FORMATS[fmt]
    raw = np.fromfile(path, dtype=np.uint8)
    if packing:
        return unpack(raw, w, h, bits)[..., None]
    dtype = np.uint16 if bits > 8 else np.uint8
    return raw.view(dtype).reshape(h, w, channels)


def yuv_to_rgb(yuyv):
    """Full-range BT.601 (JFIF), floating point."""
    h, w2, _ = yuyv.shape
    q = yuyv.astype(float)
    y = np.empty((h, 2 * w2))
    y[:, 0::2] = q[..., 0]
    y[:, 1::2] = q[..., 2]
    u = np.repeat(q[..., 1] - 128, 2, axis=1)
    v = np.repeat(q[..., 3] - 128, 2, axis=1)
    rgb = np.stack([y + 1.402 * v, y - 0.714136 * v - 0.344136 * u, y + 1.772 * u], axis=-1)
    return np.clip(np.round(rgb), 0, 255).astype(np.uint8)


def references(fmt, w, h, source):
    """(colour reference, alpha reference or None, border left out of the comparison, fuzz in percent)."""
    bits, channels, _ = FORMATS[fmt]
    s = samples(fmt, w, h, source)
    if fmt in ("Mono8", "Mono12"):
        return (s[..., 0] >> (bits - 8)).astype(np.uint8), None, 0, 0
    if fmt == "Mono10p":
        grey = (s[..., 0] >> 2).astype(np.uint8)
        return np.stack([grey] * 3, axis=-1), None, 0, 0
    if fmt == "BayerRG12p":
        # OpenCV names a mosaic by its second line: an RG mosaic is its BG.
        bgr = cv2.cvtColor(s[..., 0].astype(np.uint16), cv2.COLOR_BayerBG2BGR) >> 4
        return bgr[..., ::-1].astype(np.uint8), None, 2, 0
    if fmt == "RGB8":
        return s, None, 0, 0
    if fmt == "BGR8":
        return s[..., ::-1], None, 0, 0
    if fmt in ("RGBa8", "RGBa12"):
        narrow = (s >> (bits - 8)).astype(np.uint8)
        return narrow[..., :3], narrow[..., 3], 0, 0
    if fmt == "YUV422_8":
        lines = np.fromfile(source, dtype=np.uint8).reshape(h, 2 * w)
        if w % 2:
            # An odd line ends in half a pair (Y, U): completed with that Y and the V of the pair before
            # (neutral in a line of one pixel).
            v = lines[:, -3] if w > 1 else np.full(h, 128, np.uint8)
            lines = np.concatenate([lines, lines[:, -2:-1], v[:, None]], axis=1)
        return yuv_to_rgb(lines.reshape(h, (w + 1) // 2, 4))[:, :w], None, 0, 1
    if fmt == "xRGB8":
        return s[..., 1:4], None, 0, 0
    raise KeyError(fmt)


def write_pnm(path, image):
    kind = b"P5" if image.ndim == 2 else b"P6"
    h, w = image.shape[:2]
    with open(path, "wb") as f:
        f.write(b"%s %d %d 255\n" % (kind, w, h))
        f.write(np.ascontiguousarray(image, dtype=np.uint8).tobytes())


def read_pnm(data):
    fields = data.split(maxsplit=4)
    kind, w, h = fields[0], int(fields[1]), int(fields[2])
    pixels = np.frombuffer(fields[4], dtype=np.uint8)
    return pixels.reshape((h, w) if kind == b"P5" else (h, w, 3))


def run(*args):
    done = subprocess.run(args, capture_output=True)
    return done.returncode, done.stdout.decode(errors="replace"), done.stderr.decode(errors="replace")


def crop(image, border):
    return image[border:-border, border:-border] if border else image


def judge_lossless(path, ext, ref, border, fuzz, scratch):
    """identify, tiffinfo and compare -metric AE; a list of failures."""
    failures = []
    h, w = ref.shape[:2]
    grey = ref.ndim == 2
    _, out, err = run("identify", "-format", "%m %w %h %z", path)
    expected = "%s %d %d 8" % ({"bmp": "BMP", "tif": "TIFF"}[ext], w, h)
    if out.strip() not in (expected, expected.replace("BMP ", "BMP3 ")):
        failures.append("identify says %r, expected %r %s" % (out.strip(), expected, err.strip()))
    if ext == "bmp":
        with open(path, "rb") as f:
            header = f.read(30)
        depth = int.from_bytes(header[28:30], "little")
        if depth != (8 if grey else 24):
            failures.append("BMP of %d bits per pixel" % depth)
    if ext == "tif":
        _, info, _ = run("tiffinfo", path)
        # tiffinfo leaves out the samples per pixel when there is one.
        spp = "Samples/Pixel: 3" not in info if grey else "Samples/Pixel: 3" in info
        photometric = "Photometric Interpretation: %s" % ("min-is-black" if grey else "RGB color")
        if not spp or photometric not in info:
            failures.append("tiffinfo: %s" % " | ".join(l.strip() for l in info.splitlines()
                                                          if "Samples" in l or "Photometric" in l))
    reference = os.path.join(scratch, os.path.basename(path) + ".ref." + ("pgm" if grey else "ppm"))
    write_pnm(reference, crop(ref, border))
    target = path
    if border:
        target = "%s[%dx%d+%d+%d]" % (path, w - 2 * border, h - 2 * border, border, border)
    args = ["compare", "-metric", "AE"]
    if fuzz:
        args += ["-fuzz", "%d%%" % fuzz]
    _, _, err = run(*args, target, reference, "null:")
    if err.strip() != "0":
        failures.append("compare -metric AE gives %s" % err.strip())
    return failures


def judge_jpeg(path, ref, border):
    failures = []
    h, w = ref.shape[:2]
    grey = ref.ndim == 2
    _, out, _ = run("identify", "-format", "%m %w %h %z %[jpeg:colorspace]", path)
    fields = out.split()
    if fields[:4] != ["JPEG", str(w), str(h), "8"]:
        failures.append("identify says %r" % out)
    code, _, err = run("djpeg", "-pnm", "-outfile", path + ".pnm", path)
    if code != 0:
        return failures + ["djpeg failed: %s" % err]
    with open(path + ".pnm", "rb") as f:
        decoded = read_pnm(f.read())
    if (decoded.ndim == 2) != grey:
        return failures + ["djpeg gives %s, expected %s" % (decoded.shape, ref.shape)]
    diff = crop(decoded, border).astype(float) - crop(ref, border).astype(float)
    mse = float(np.mean(diff * diff))
    psnr = 99.0 if mse == 0 else 10 * math.log10(255 * 255 / mse)
    if psnr < 30:
        failures.append("PSNR %.1f dB below 30 dB" % psnr)
    return failures


def judge_raw(fmt, w, h, source, path):
    failures = []
    expected_name = "-w_%d-h_%d-f_%s.raw" % (w, h, fmt)
    if not path.endswith(expected_name):
        failures.append("RAW name %s lacks %s" % (os.path.basename(path), expected_name))
    with open(source, "rb") as f:
        ref = f.read()
    with open(path, "rb") as f:
        ours = f.read()
    if ours != ref:
        failures.append("RAW bytes differ (%d bytes, expected %d)" % (len(ours), len(ref)))
    return failures


def check(manifest):
    directory = os.path.dirname(os.path.abspath(manifest))
    failed = 0
    count = 0
    for line in open(manifest):
        fields = line.split()
        if not fields:
            continue
        count += 1
        fmt, w, h, source, name = fields[0], int(fields[1]), int(fields[2]), fields[3], fields[4]
        source = os.path.join(directory, source)
        path = os.path.join(directory, name)
        ext = name.rsplit(".", 1)[1]
        if ext == "raw":
            failures = judge_raw(fmt, w, h, source, path)
        else:
            colour, alpha, border, fuzz = references(fmt, w, h, source)
            files = [(path, colour)]
            if alpha is not None:
                files.append((path[:-len(ext) - 1] + "_alpha." + ext, alpha))
            failures = []
            for file, ref in files:
                if not os.path.exists(file):
                    failures.append("%s missing" % file)
                elif ext == "jpg":
                    failures += ["%s: %s" % (os.path.basename(file), f) for f in judge_jpeg(file, ref, border)]
                else:
                    failures += ["%s: %s" % (os.path.basename(file), f)
                                 for f in judge_lossless(file, ext, ref, border, fuzz, directory)]
        if failures:
            failed += 1
            print("FAIL %s: %s" % (line.strip(), "; ".join(failures)))
    print("%d of %d files agree with the outside tools" % (count - failed, count))
    return 1 if failed or count == 0 else 0


def main():
    command = sys.argv[1]
    if command == "make":
        make(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5])
        return 0
    if command == "check":
        return check(sys.argv[2])
    if command == "reference":
        colour, _, _, _ = references(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5])
        write_pnm(sys.argv[6], colour)
        return 0
    raise SystemExit("unknown command " + command)


if __name__ == "__main__":
    sys.exit(main())
