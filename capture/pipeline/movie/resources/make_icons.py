#!/usr/bin/python3
"""Draws the movie player's button icons (32 x 32, transparent background) into this folder.

Run it again after changing a shape; the PNG files are checked in.
"""
import os

from PIL import Image, ImageDraw

SIZE = 32
INK = (40, 60, 90, 255)
HERE = os.path.dirname(os.path.abspath(__file__))


def icon(name, draw_shapes):
    image = Image.new("RGBA", (SIZE * 4, SIZE * 4), (0, 0, 0, 0))
    draw_shapes(ImageDraw.Draw(image), 4)
    # Drawn four times larger and reduced: smooth edges without an anti-aliasing renderer.
    image.resize((SIZE, SIZE), Image.LANCZOS).save(os.path.join(HERE, name + ".png"))


def play(d, s):
    d.polygon([(9 * s, 6 * s), (26 * s, 16 * s), (9 * s, 26 * s)], fill=INK)


def pause(d, s):
    d.rectangle([8 * s, 6 * s, 13 * s, 26 * s], fill=INK)
    d.rectangle([19 * s, 6 * s, 24 * s, 26 * s], fill=INK)


def stop(d, s):
    d.rectangle([7 * s, 7 * s, 25 * s, 25 * s], fill=INK)


def backward(d, s):
    d.rectangle([6 * s, 7 * s, 9 * s, 25 * s], fill=INK)
    d.polygon([(25 * s, 7 * s), (11 * s, 16 * s), (25 * s, 25 * s)], fill=INK)


def forward(d, s):
    d.polygon([(7 * s, 7 * s), (21 * s, 16 * s), (7 * s, 25 * s)], fill=INK)
    d.rectangle([23 * s, 7 * s, 26 * s, 25 * s], fill=INK)


def repeat(d, s):
    d.arc([5 * s, 7 * s, 27 * s, 25 * s], 200, 160, fill=INK, width=3 * s)
    d.polygon([(21 * s, 17 * s), (29 * s, 17 * s), (25 * s, 23 * s)], fill=INK)


for name, shapes in [("Media-Play", play), ("Media-Pause", pause), ("Media-Stop", stop),
                     ("Media-Backward", backward), ("Media-Forward", forward), ("Media-Repeat", repeat)]:
    icon(name, shapes)
