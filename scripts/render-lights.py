#!/usr/bin/env python3
"""Draws a picture with the lights of record lines round it, one panel a line, as a PPM.

    render-lights.py PICTURE.ppm RECORD_LINE_FILE... > OUT.ppm

PICTURE.ppm is a binary PPM (P6) of the picture. Each further file holds one record line
of halovaned --record. The lights are placed by their names as the shipped layout line
has them: top-1.. left to right, right-1.. top to bottom, bottom-1.. right to left,
left-1.. bottom to top.
"""

import json
import re
import sys

MARGIN = 24  # room for the lights round the picture
GAP = 4  # between a light and the picture, and between two lights
SPACE = 16  # between panels


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    if not m or m.group(3) != b"255":
        sys.exit(f"{path}: not a binary PPM of 8-bit channels")
    width, height = int(m.group(1)), int(m.group(2))
    pixels = data[m.end():m.end() + width * height * 3]
    return width, height, pixels


def edges(lights):
    """The lights of each edge, in the order of their numbers."""
    found = {"top": {}, "right": {}, "bottom": {}, "left": {}}
    for name, colour in lights.items():
        m = re.fullmatch(r"(top|right|bottom|left)-(\d+)", name)
        if m:
            found[m.group(1)][int(m.group(2))] = colour
    return {edge: [found[edge][k] for k in sorted(found[edge])] for edge in found}


def panel(canvas, stride, left, picture, lights):
    width, height, pixels = picture
    for y in range(height):
        row = (MARGIN + y) * stride + left + MARGIN
        canvas[row * 3:(row + width) * 3] = pixels[y * width * 3:(y + 1) * width * 3]

    def box(x0, y0, x1, y1, colour):
        for y in range(y0, y1):
            for x in range(x0, x1):
                at = (y * stride + left + x) * 3
                canvas[at:at + 3] = bytes(colour)

    lit = edges(lights)
    depth = MARGIN - GAP
    for edge, colours in lit.items():
        n = len(colours)
        for k, colour in enumerate(colours):
            if edge in ("top", "bottom"):
                i = k if edge == "top" else n - 1 - k
                x0 = MARGIN + i * width // n + GAP // 2
                x1 = MARGIN + (i + 1) * width // n - GAP // 2
                y0 = 0 if edge == "top" else MARGIN + height + GAP
                box(x0, y0, x1, y0 + depth, colour)
            else:
                i = k if edge == "right" else n - 1 - k
                y0 = MARGIN + i * height // n + GAP // 2
                y1 = MARGIN + (i + 1) * height // n - GAP // 2
                x0 = 0 if edge == "left" else MARGIN + width + GAP
                box(x0, y0, x0 + depth, y1, colour)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    picture = read_ppm(sys.argv[1])
    lines = []
    for path in sys.argv[2:]:
        with open(path) as f:
            lines.append(json.loads(f.read())["lights"])
    width, height = picture[0] + 2 * MARGIN, picture[1] + 2 * MARGIN
    stride = len(lines) * width + (len(lines) - 1) * SPACE
    canvas = bytearray(b"\xff" * stride * height * 3)
    for i, lights in enumerate(lines):
        panel(canvas, stride, i * (width + SPACE), picture, lights)
    sys.stdout.buffer.write(b"P6\n%d %d\n255\n" % (stride, height) + bytes(canvas))


if __name__ == "__main__":
    main()
