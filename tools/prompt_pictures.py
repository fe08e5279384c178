#!/usr/bin/env python3
"""Draws the games' embedded button pictures and writes them as a C++ source of PNG bytes.

Twenty 256 x 256 RGBA pictures: the console buttons A, B, X, Y, WHITE, BLACK, LT, RT, START and
BACK as a PlayStation-style pad and a Nintendo-style pad show them (the PlayStation rows first).
Every picture is drawn here from shapes: a dark button (round for the face buttons, a rounded bar
for the shoulders and triggers, a pill for START and BACK) with the button's mark on it, edges
antialiased from their distances.

Usage: prompt_pictures.py <output .cpp>
"""
import math
import struct
import sys
import zlib

SIDE = 256
BUTTONS = ["A", "B", "X", "Y", "WHITE", "BLACK", "LT", "RT", "START", "BACK"]

# --- Strokes -----------------------------------------------------------------------------------


def arc(cx, cy, rx, ry, a0, a1, n=10):
    pts = []
    for i in range(n + 1):
        a = math.radians(a0 + (a1 - a0) * i / n)
        pts.append((cx + rx * math.cos(a), cy + ry * math.sin(a)))
    return [(pts[i], pts[i + 1]) for i in range(n)]


def line(*pts):
    return [(pts[i], pts[i + 1]) for i in range(len(pts) - 1)]


# Letters in a box 0..1 wide and 0..1 high (y down), as segments.
LETTERS = {
    "A": line((0.0, 1.0), (0.5, 0.0), (1.0, 1.0)) + line((0.22, 0.62), (0.78, 0.62)),
    "B": line((0.1, 0.0), (0.1, 1.0)) + line((0.1, 0.0), (0.55, 0.0)) + arc(0.55, 0.24, 0.3, 0.24, -90, 90)
    + line((0.1, 0.48), (0.6, 0.48)) + arc(0.6, 0.74, 0.32, 0.26, -90, 90) + line((0.6, 1.0), (0.1, 1.0)),
    "X": line((0.0, 0.0), (1.0, 1.0)) + line((1.0, 0.0), (0.0, 1.0)),
    "Y": line((0.0, 0.0), (0.5, 0.5), (1.0, 0.0)) + line((0.5, 0.5), (0.5, 1.0)),
    "L": line((0.15, 0.0), (0.15, 1.0), (0.9, 1.0)),
    "R": line((0.1, 1.0), (0.1, 0.0), (0.55, 0.0)) + arc(0.55, 0.26, 0.32, 0.26, -90, 90)
    + line((0.55, 0.52), (0.1, 0.52)) + line((0.45, 0.52), (0.95, 1.0)),
    "Z": line((0.05, 0.0), (0.95, 0.0), (0.05, 1.0), (0.95, 1.0)),
    "1": line((0.2, 0.22), (0.55, 0.0), (0.55, 1.0)),
    "2": arc(0.5, 0.3, 0.38, 0.3, 180, 360 + 30) + line((0.83, 0.45), (0.05, 1.0), (0.95, 1.0)),
    "+": line((0.5, 0.05), (0.5, 0.95)) + line((0.05, 0.5), (0.95, 0.5)),
    "-": line((0.05, 0.5), (0.95, 0.5)),
}


def text_strokes(text, cx, cy, height):
    """Segments of a text centred at (cx, cy), letters `height` pixels high."""
    advance, gap = 0.72, 0.28
    width = len(text) * advance + (len(text) - 1) * gap
    x0, y0 = cx - width * height / 2, cy - height / 2
    segs = []
    for i, ch in enumerate(text):
        ox = x0 + i * (advance + gap) * height
        for (ax, ay), (bx, by) in LETTERS[ch]:
            segs.append(((ox + ax * advance * height, y0 + ay * height), (ox + bx * advance * height, y0 + by * height)))
    return segs


def shape_strokes(mark, cx, cy, r):
    """The PlayStation-style face marks: cross, circle, square, triangle."""
    if mark == "cross":
        d = r * 0.72
        return line((cx - d, cy - d), (cx + d, cy + d)) + line((cx + d, cy - d), (cx - d, cy + d))
    if mark == "circle":
        return arc(cx, cy, r, r, 0, 360, 48)
    if mark == "square":
        d = r * 0.8
        return line((cx - d, cy - d), (cx + d, cy - d), (cx + d, cy + d), (cx - d, cy + d), (cx - d, cy - d))
    if mark == "triangle":
        h = r * 1.0
        return line((cx, cy - h), (cx + h * 0.95, cy + h * 0.62), (cx - h * 0.95, cy + h * 0.62), (cx, cy - h))
    if mark == "bars":
        d = r
        return line((cx - d, cy - d * 0.6), (cx + d, cy - d * 0.6)) + line((cx - d, cy), (cx + d, cy)) + line(
            (cx - d, cy + d * 0.6), (cx + d, cy + d * 0.6))
    if mark == "share":
        return line((cx - r * 0.3, cy - r), (cx - r * 0.3, cy + r)) + line((cx + r * 0.3, cy - r), (cx + r * 0.3, cy + r))
    raise ValueError(mark)


def seg_distance(px, py, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    l2 = dx * dx + dy * dy
    t = 0.0 if l2 == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / l2))
    qx, qy = ax + t * dx - px, ay + t * dy - py
    return math.sqrt(qx * qx + qy * qy)


def rounded_distance(px, py, x0, x1, y0, y1, radius):
    """Signed distance to a rounded rectangle given by its inner rectangle and corner radius."""
    dx = max(x0 - px, px - x1, 0.0)
    dy = max(y0 - py, py - y1, 0.0)
    outside = math.sqrt(dx * dx + dy * dy)
    if outside > 0:
        return outside - radius
    return -min(px - x0, x1 - px, py - y0, y1 - py) - radius


# --- One picture ---------------------------------------------------------------------------------


def draw(base, glyph_segs, glyph_colour, stroke):
    """base: (x0, x1, y0, y1, radius) of the button; the glyph drawn over it in its colour."""
    x0, x1, y0, y1, radius = base
    body = (46, 49, 56)
    rim = (104, 110, 122)
    pixels = bytearray(SIDE * SIDE * 4)
    if glyph_segs:
        gx0 = min(min(a[0], b[0]) for a, b in glyph_segs) - stroke - 2
        gx1 = max(max(a[0], b[0]) for a, b in glyph_segs) + stroke + 2
        gy0 = min(min(a[1], b[1]) for a, b in glyph_segs) - stroke - 2
        gy1 = max(max(a[1], b[1]) for a, b in glyph_segs) + stroke + 2
    for y in range(SIDE):
        py = y + 0.5
        for x in range(SIDE):
            px = x + 0.5
            d = rounded_distance(px, py, x0, x1, y0, y1, radius)
            cover = max(0.0, min(1.0, 0.5 - d))
            if cover <= 0:
                continue
            # A lighter rim 8 pixels wide inside the edge, the top a little lighter than the bottom.
            rim_share = max(0.0, min(1.0, 0.5 - (-d - 8)))
            shade = 1.0 + 0.12 * (1 - py / SIDE)
            c = [min(255.0, (rim[i] * rim_share + body[i] * (1 - rim_share)) * shade) for i in range(3)]
            if glyph_segs and gx0 <= px <= gx1 and gy0 <= py <= gy1:
                gd = min(seg_distance(px, py, a, b) for a, b in glyph_segs) - stroke
                g = max(0.0, min(1.0, 0.5 - gd))
                c = [glyph_colour[i] * g + c[i] * (1 - g) for i in range(3)]
            o = (y * SIDE + x) * 4
            pixels[o:o + 4] = bytes([int(c[0]), int(c[1]), int(c[2]), int(cover * 255)])
    return pixels


def png(pixels):
    raw = b"".join(b"\x00" + bytes(pixels[y * SIDE * 4:(y + 1) * SIDE * 4]) for y in range(SIDE))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIDE, SIDE, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


ROUND = (128.0, 128.0, 128.0, 128.0, 118.0)
BAR = (58.0, 198.0, 88.0, 168.0, 40.0)
PILL = (78.0, 178.0, 98.0, 158.0, 30.0)
WHITE = (238, 240, 244)

PLAYSTATION = {
    "A": (ROUND, shape_strokes("cross", 128, 128, 62), (124, 178, 255), 9),
    "B": (ROUND, shape_strokes("circle", 128, 128, 58), (255, 104, 112), 9),
    "X": (ROUND, shape_strokes("square", 128, 128, 60), (236, 140, 218), 9),
    "Y": (ROUND, shape_strokes("triangle", 128, 138, 64), (70, 214, 168), 9),
    "WHITE": (BAR, text_strokes("L1", 128, 128, 62), WHITE, 8),
    "BLACK": (BAR, text_strokes("R1", 128, 128, 62), WHITE, 8),
    "LT": (BAR, text_strokes("L2", 128, 128, 62), WHITE, 8),
    "RT": (BAR, text_strokes("R2", 128, 128, 62), WHITE, 8),
    "START": (PILL, shape_strokes("bars", 128, 128, 30), WHITE, 5),
    "BACK": (PILL, shape_strokes("share", 128, 128, 30), WHITE, 5),
}
# The Nintendo-style pad has its letters where the console has the others: its bottom button is B.
NINTENDO = {
    "A": (ROUND, text_strokes("B", 128, 128, 120), WHITE, 10),
    "B": (ROUND, text_strokes("A", 128, 128, 120), WHITE, 10),
    "X": (ROUND, text_strokes("Y", 128, 128, 120), WHITE, 10),
    "Y": (ROUND, text_strokes("X", 128, 128, 120), WHITE, 10),
    "WHITE": (BAR, text_strokes("L", 128, 128, 70), WHITE, 8),
    "BLACK": (BAR, text_strokes("R", 128, 128, 70), WHITE, 8),
    "LT": (BAR, text_strokes("ZL", 128, 128, 62), WHITE, 8),
    "RT": (BAR, text_strokes("ZR", 128, 128, 62), WHITE, 8),
    "START": (ROUND, text_strokes("+", 128, 128, 120), WHITE, 12),
    "BACK": (ROUND, text_strokes("-", 128, 128, 120), WHITE, 12),
}


def main(argv):
    if len(argv) != 1:
        print(__doc__)
        return 2
    out = ["// Written by tools/prompt_pictures.py; edit that file, not this one.\n",
           "// The button pictures of the PlayStation-style and Nintendo-style pads, as PNG files.\n",
           '#include "common/prompts.h"\n\nnamespace games::prompts {\n\nnamespace {\n']
    rows = []
    for family, table in (("playstation", PLAYSTATION), ("nintendo", NINTENDO)):
        for button in BUTTONS:
            base, segs, colour, stroke = table[button]
            data = png(draw(base, segs, colour, stroke))
            name = "k%s%s" % (family.capitalize(), button.capitalize())
            out.append("const uint8_t %s[] = {" % name)
            for i in range(0, len(data), 20):
                out.append("\n    " + ", ".join("0x%02X" % b for b in data[i:i + 20]) + ",")
            out.append("\n};\n")
            rows.append('    {"%s", "%s", %s, sizeof %s},\n' % (family, button, name, name))
    out.append("\n}  // namespace\n\nconst Picture kPromptPictures[kPictureCount] = {\n")
    out.extend(rows)
    out.append("};\n\n}  // namespace games::prompts\n")
    text = "".join(out)
    try:
        with open(argv[0], encoding="utf-8") as f:
            if f.read() == text:
                return 0
    except FileNotFoundError:
        pass
    with open(argv[0], "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
