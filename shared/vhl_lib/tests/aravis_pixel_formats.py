"""Checks our pixel-format table against Aravis: every row that Aravis names must carry its code.

Usage: aravis_pixel_formats.py <pixel_format_probe>
"""
import re
import subprocess
import sys

import gi

gi.require_version("Aravis", "0.8")
from gi.repository import Aravis  # noqa: E402

# Rows Aravis has no name for; the C++ golden table checks them.
LACKING = {
    "Mono10p", "Mono12p", "Mono14p",
    "BayerGR14", "BayerGR14p", "BayerRG14", "BayerRG14p",
    "BayerGB14", "BayerGB14p", "BayerBG14", "BayerBG14p",
    "RGB14", "RGB16", "BGR14", "BGR16",
    "RGBa10", "RGBa12", "RGBa14", "RGBa16", "xRGB8",
}


def aravis_name(name):
    """Aravis's spelling of a PFNC name (its MONO_10_PACKED is an older GigE format, not Mono10p)."""
    rules = [
        (r"Mono(\d+)(p?)$", lambda m: "MONO_%s%s" % (m[1], "P" if m[2] else "")),
        (r"Bayer(..)(\d+)(p?)$", lambda m: "BAYER_%s_%s%s" % (m[1], m[2], "P" if m[3] else "")),
        (r"RGB(\d+)$", lambda m: "RGB_%s_PACKED" % m[1]),
        (r"BGR(\d+)$", lambda m: "BGR_%s_PACKED" % m[1]),
        (r"RGBa(\d+)$", lambda m: "RGBA_%s_PACKED" % m[1]),
        (r"BGRa(\d+)$", lambda m: "BGRA_%s_PACKED" % m[1]),
        (r"YUV422_8$", lambda m: "YUV_422_YUYV_PACKED"),
    ]
    for pattern, spell in rules:
        m = re.match(pattern, name)
        if m:
            return spell(m)
    return None


def main():
    rows = subprocess.run([sys.argv[1]], check=True, capture_output=True, text=True).stdout.split("\n")
    table = [line.split() for line in rows if line]
    if len(table) != 58:
        sys.exit("expected 58 rows, got %d" % len(table))
    checked, lacking, failures = 0, set(), []
    for name, code in table:
        spelling = aravis_name(name)
        attr = "PIXEL_FORMAT_" + spelling if spelling else None
        if attr is None or not hasattr(Aravis, attr):
            lacking.add(name)
            continue
        checked += 1
        if getattr(Aravis, attr) != int(code, 16):
            failures.append("%s: ours %s, Aravis %s %#010x" % (name, code, attr, getattr(Aravis, attr)))
    if lacking != LACKING:
        failures.append("rows Aravis lacks differ: %s" % sorted(lacking ^ LACKING))
    if failures:
        sys.exit("\n".join(failures))
    print("%d rows agree with Aravis; %d rows Aravis lacks" % (checked, len(lacking)))


main()
