#!/usr/bin/python3
# Draws the main window's icons and tree-branch pictures (run once; the results are checked in).
from PIL import Image, ImageDraw
import os

S = 32
BLUE, DARK, GREEN, RED, GREY = (40, 110, 190, 255), (50, 50, 50, 255), (40, 160, 70, 255), (200, 50, 40, 255), (120, 120, 120, 255)


def canvas(size=S):
    return Image.new("RGBA", (size, size), (0, 0, 0, 0))


def camera(d, colour):
    d.rectangle([3, 9, 24, 25], fill=colour)
    d.polygon([(24, 13), (30, 9), (30, 25), (24, 21)], fill=colour)


def lens(d, colour):
    d.ellipse([4, 4, 20, 20], outline=colour, width=3)
    d.line([18, 18, 28, 28], fill=colour, width=4)


def draw(name):
    img = canvas()
    d = ImageDraw.Draw(img)
    if name == "kc_Connect":
        d.line([4, 16, 12, 16], fill=DARK, width=3); d.line([20, 16, 28, 16], fill=DARK, width=3)
        d.rectangle([11, 10, 15, 22], fill=GREY); d.rectangle([17, 10, 21, 22], fill=GREY)
    elif name == "kc_Disconnect":
        d.line([4, 16, 12, 16], fill=DARK, width=3); d.line([20, 16, 28, 16], fill=DARK, width=3)
        d.rectangle([12, 10, 15, 22], fill=GREEN); d.rectangle([15, 10, 19, 22], fill=GREEN)
    elif name == "kc_Cam-live":
        camera(d, BLUE); d.ellipse([9, 13, 17, 21], fill=RED)
    elif name == "kc_Cam-1":
        camera(d, BLUE); d.line([13, 12, 13, 22], fill=(255, 255, 255, 255), width=3)
    elif name == "kc_Histogram":
        for i, h in enumerate([8, 16, 24, 14, 6]):
            d.rectangle([3 + i * 5, 29 - h, 6 + i * 5, 29], fill=BLUE)
    elif name == "kc_zoom_plus":
        lens(d, DARK); d.line([8, 12, 16, 12], fill=DARK, width=2); d.line([12, 8, 12, 16], fill=DARK, width=2)
    elif name == "kc_zoom_minus":
        lens(d, DARK); d.line([8, 12, 16, 12], fill=DARK, width=2)
    elif name == "kc_Zoom-fit-Display":
        d.rectangle([3, 6, 28, 25], outline=DARK, width=2); d.rectangle([8, 10, 23, 21], fill=BLUE)
    elif name == "kc_zoom-11":
        lens(d, DARK); d.text((7, 6), "1:1", fill=DARK)
    elif name == "kc_sw-trigger":
        d.polygon([(18, 2), (6, 18), (15, 18), (12, 30), (26, 12), (17, 12)], fill=(230, 170, 20, 255))
    elif name == "kc_Line":
        d.line([2, 24, 9, 10, 16, 20, 23, 6, 30, 16], fill=BLUE, width=2)
    elif name == "ratecheck":
        d.arc([3, 6, 29, 32], 180, 360, fill=DARK, width=3); d.line([16, 19, 25, 10], fill=RED, width=3)
    elif name == "flashtool":
        d.rectangle([6, 6, 26, 26], fill=DARK); d.polygon([(18, 8), (10, 17), (15, 17), (13, 24), (22, 14), (17, 14)], fill=(240, 200, 40, 255))
    elif name == "clsetup":
        d.rectangle([3, 10, 13, 22], fill=BLUE); d.rectangle([19, 10, 29, 22], fill=GREEN); d.line([13, 16, 19, 16], fill=DARK, width=2)
    elif name == "kc_Full-screen":
        for x0, y0, dx, dy in [(3, 3, 1, 1), (28, 3, -1, 1), (3, 28, 1, -1), (28, 28, -1, -1)]:
            d.line([x0, y0, x0 + 8 * dx, y0], fill=DARK, width=3); d.line([x0, y0, x0, y0 + 8 * dy], fill=DARK, width=3)
    elif name == "kc_About":
        d.ellipse([3, 3, 28, 28], fill=BLUE); d.rectangle([14, 14, 17, 24], fill=(255, 255, 255, 255)); d.rectangle([14, 8, 17, 11], fill=(255, 255, 255, 255))
    elif name == "kc_Disable_Display":
        d.rectangle([3, 6, 28, 24], outline=DARK, width=2); d.line([4, 28, 28, 4], fill=RED, width=3)
    elif name == "kc_strixon-editor":
        d.rectangle([4, 8, 27, 24], fill=GREEN); d.rectangle([8, 24, 11, 29], fill=GREY); d.rectangle([20, 24, 23, 29], fill=GREY)
    elif name == "kc_settings":
        d.ellipse([5, 5, 26, 26], outline=DARK, width=5); d.ellipse([12, 12, 19, 19], fill=GREY)
    elif name == "kc_Refresh":
        d.arc([5, 5, 26, 26], 30, 330, fill=BLUE, width=4); d.polygon([(24, 2), (30, 12), (20, 12)], fill=BLUE)
    else:
        raise SystemExit("unknown icon " + name)
    return img


def small(name, colour, mark):
    img = canvas(16)
    d = ImageDraw.Draw(img)
    if "Configuration" in name:
        d.rectangle([2, 1, 12, 14], fill=(255, 255, 255, 255), outline=DARK)
        for y in (4, 7, 10):
            d.line([4, y, 10, y], fill=GREY)
    elif "Sequence" in name:
        d.rectangle([1, 1, 10, 10], fill=GREY); d.rectangle([4, 4, 13, 13], fill=colour)
    else:
        d.rectangle([1, 2, 13, 13], fill=colour)
    d.polygon(mark, fill=DARK)
    return img


def branch(kind):
    img = Image.new("RGBA", (16, 16), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    line = (160, 160, 160, 255)
    if kind == "branch_vline":
        d.line([7, 0, 7, 15], fill=line)
    elif kind == "branch_more":
        d.line([7, 0, 7, 15], fill=line); d.line([7, 7, 15, 7], fill=line)
    elif kind == "branch_end":
        d.line([7, 0, 7, 7], fill=line); d.line([7, 7, 15, 7], fill=line)
    elif kind == "branch_closed":
        d.polygon([(5, 3), (11, 7), (5, 11)], fill=DARK)
    elif kind == "branch_open":
        d.polygon([(3, 5), (11, 5), (7, 11)], fill=DARK)
    return img


here = os.path.dirname(os.path.abspath(__file__))
for sub in ("ico", "16x16", "shared/icons", "treeview"):
    os.makedirs(os.path.join(here, sub), exist_ok=True)
for n in ["kc_Connect", "kc_Disconnect", "kc_Cam-live", "kc_Cam-1", "kc_Histogram", "kc_zoom_plus", "kc_zoom_minus",
          "kc_Zoom-fit-Display", "kc_zoom-11", "kc_sw-trigger", "kc_Line"]:
    draw(n).save(os.path.join(here, "ico", n + ".ico"), sizes=[(16, 16), (32, 32)])
for n in ["ratecheck", "flashtool", "clsetup"]:
    draw(n).save(os.path.join(here, "shared/icons", n + ".ico"), sizes=[(16, 16), (32, 32)])
for n in ["kc_Full-screen", "kc_About", "kc_Disable_Display", "kc_strixon-editor", "kc_settings", "kc_Refresh"]:
    draw(n).save(os.path.join(here, n + ".png"))
load, save = [(9, 15), (15, 9), (15, 15)], [(9, 9), (15, 9), (12, 15)]
for n, mark in [("kc_Load-Image-16x", load), ("kc_Save-Image-16x", save), ("kc_Load-Configuration-16x", load),
                ("kc_Save-Configuration-16x", save), ("kc_Save-Image-Sequence-16x", save),
                ("kc_Load-Image-Sequence-16x", load)]:
    small(n, BLUE, mark).save(os.path.join(here, "16x16", n + ".png"))
for n in ["branch_vline", "branch_more", "branch_end", "branch_closed", "branch_open"]:
    branch(n).save(os.path.join(here, "treeview", n + ".png"))
