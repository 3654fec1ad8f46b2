#!/usr/bin/python3
"""Writes source/plugin/editor/artwork_outlines.cpp: the wordmark and portrait outlines.

The wordmark is "QUORVEL" set in Share Tech (from .deps/, see tools/setup-deps.sh), widened,
spaced out and scaled into its 157.912 x 10.094 design box. The portrait is a head-and-shoulders
figure with headphones that this script rasterises itself and potrace traces into closed cubic
outlines, placed in the 1254 x 1254 design box over x 173.8..959.1 and y 142.1..1147.5.

Each outline is a string of operations (M: start a subpath at one point, L: a line to one point,
C: a cubic curve through two control points to an end point, Z: close the subpath) and a flat
table of x, y design coordinates (x to the right, y downwards).

Run with Debian's python3 (python3-fonttools, python3-numpy, potrace):
    /usr/bin/python3 tools/make_artwork.py
"""

import os
import re
import subprocess
import sys
import tempfile

import numpy as np
from fontTools.pens.basePen import BasePen
from fontTools.ttLib import TTFont

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FONT = os.path.join(ROOT, ".deps/share-tech-5.3.0/package/files/share-tech-latin-400-normal.woff")
OUTPUT = os.path.join(ROOT, "source/plugin/editor/artwork_outlines.cpp")

WORDMARK_TEXT = "QUORVEL"
WORDMARK_BOX = (157.912, 10.094)
WORDMARK_WIDENING = 1.5  # extended capitals read better at a 10-unit height

PORTRAIT_EXTENT = (173.8, 142.1, 959.1, 1147.5)  # left, top, right, bottom in the design box
PORTRAIT_PIXELS = (786, 1006)  # the picture traced, at the extent's aspect


class OutlinePen(BasePen):
    """Collects a glyph's contours as operations and points; quadratics become cubics."""

    def __init__(self, glyph_set, transform):
        super().__init__(glyph_set)
        self.transform = transform
        self.ops = []
        self.points = []

    def _add(self, op, *pts):
        self.ops.append(op)
        for p in pts:
            self.points.append(self.transform(p))

    def _moveTo(self, pt):
        self._add("M", pt)

    def _lineTo(self, pt):
        self._add("L", pt)

    def _curveToOne(self, pt1, pt2, pt3):
        self._add("C", pt1, pt2, pt3)

    def _closePath(self):
        self._add("Z")

    def _endPath(self):
        self._add("Z")


def glyph_bounds(glyph_set, name):
    from fontTools.pens.boundsPen import BoundsPen
    pen = BoundsPen(glyph_set)
    glyph_set[name].draw(pen)
    return pen.bounds


def wordmark():
    font = TTFont(FONT)
    glyph_set = font.getGlyphSet()
    cmap = font.getBestCmap()
    names = [cmap[ord(c)] for c in WORDMARK_TEXT]
    bounds = [glyph_bounds(glyph_set, n) for n in names]
    top = max(b[3] for b in bounds)
    bottom = min(b[1] for b in bounds)
    scale = WORDMARK_BOX[1] / (top - bottom)
    x_scale = scale * WORDMARK_WIDENING
    ink = sum((b[2] - b[0]) * x_scale for b in bounds)
    gap = (WORDMARK_BOX[0] - ink) / (len(names) - 1)
    if gap <= 0:
        sys.exit("make_artwork: the wordmark does not fit its box")
    ops, points = [], []
    left = 0.0
    for name, b in zip(names, bounds):
        origin = left
        pen = OutlinePen(glyph_set, lambda p, o=origin, b=b: (o + (p[0] - b[0]) * x_scale,
                                                              (top - p[1]) * scale))
        glyph_set[name].draw(pen)
        ops += pen.ops
        points += pen.points
        left += (b[2] - b[0]) * x_scale + gap
    return "".join(ops), points


def portrait_picture():
    """True where the picture is dark: a figure in headphones, head and shoulders."""
    w, h = PORTRAIT_PIXELS
    y, x = np.mgrid[0:h, 0:w].astype(float)
    cx = w / 2

    def ellipse(ex, ey, rx, ry):
        return ((x - ex) / rx) ** 2 + ((y - ey) / ry) ** 2 <= 1

    def grow(mask, radius):
        out = mask.copy()
        for dy in range(-radius, radius + 1):
            for dx in range(-radius, radius + 1):
                if dx * dx + dy * dy <= radius * radius:
                    out |= np.roll(np.roll(mask, dy, axis=0), dx, axis=1)
        return out

    head_y = 360
    head = ellipse(cx, head_y, 165, 205)
    # Hair: the top of the head down to a wavy fringe, apart from the face by a thin gap.
    fringe = head_y - 95 + 22 * np.sin((x - cx) / 38.0)
    hair = ellipse(cx, head_y - 12, 182, 222) & (y < fringe)
    face = head & ~grow(hair, 9)
    eyes = ellipse(cx - 62, head_y + 20, 24, 14) | ellipse(cx + 62, head_y + 20, 24, 14)
    nose = (np.abs(x - cx) < 7) & (y > head_y + 40) & (y < head_y + 95)
    smile = ellipse(cx, head_y + 95, 62, 44) & ~ellipse(cx, head_y + 85, 62, 40) & (y > head_y + 110)
    face &= ~(eyes | nose | smile)

    band = ellipse(cx, head_y, 222, 262) & ~ellipse(cx, head_y, 198, 238) & (y < head_y - 20)
    cups = (ellipse(cx - 196, head_y + 10, 44, 80) | ellipse(cx + 196, head_y + 10, 44, 80))
    phones = band | cups
    hair &= ~grow(phones, 8)
    face &= ~grow(phones, 8)

    collar = (y > 655) & (np.abs(x - cx) < 110 - (y - 655) * 0.62)
    neck = ((np.abs(x - cx) < 62) & (y > head_y + 150) & (y < 700)) | collar
    neck &= ~grow(head, 10)
    torso = ellipse(cx, 1230, 392, 590) & (y >= 655) & ~grow(collar, 12)
    return face | hair | phones | neck | torso


def trace(picture):
    h, w = picture.shape
    with tempfile.TemporaryDirectory() as tmp:
        pbm = os.path.join(tmp, "portrait.pbm")
        svg = os.path.join(tmp, "portrait.svg")
        with open(pbm, "wb") as f:
            f.write(b"P4\n%d %d\n" % (w, h))
            f.write(np.packbits(picture, axis=1).tobytes())
        subprocess.run(["potrace", "--svg", "--flat", "-o", svg, pbm], check=True)
        text = open(svg).read()
    data = " ".join(re.findall(r'\sd="([^"]*)"', text))
    return parse_svg_path(data, h)


def parse_svg_path(data, height):
    """Potrace's path data (absolute M, relative m c l, z) in picture pixels, y downwards."""
    tokens = re.findall(r"[MmCcLlZz]|-?\d+(?:\.\d+)?", data)
    ops, points = [], []
    cur = (0.0, 0.0)
    start = cur
    cmd = None
    i = 0

    def number():
        nonlocal i
        v = float(tokens[i])
        i += 1
        return v

    def to_pixels(p):
        return (p[0] / 10.0, height - p[1] / 10.0)

    while i < len(tokens):
        if tokens[i].isalpha():
            cmd = tokens[i]
            i += 1
            if cmd in "Zz":
                ops.append("Z")
                cur = start
                continue
        rel = cmd.islower()
        base = cur if rel else (0.0, 0.0)
        if cmd in "Mm":
            cur = (base[0] + number(), base[1] + number())
            start = cur
            if ops and ops[-1] != "Z":
                ops.append("Z")
            ops.append("M")
            points.append(to_pixels(cur))
            cmd = "l" if rel else "L"  # further pairs are lines
        elif cmd in "Ll":
            cur = (base[0] + number(), base[1] + number())
            ops.append("L")
            points.append(to_pixels(cur))
        elif cmd in "Cc":
            pts = [(base[0] + number(), base[1] + number()) for _ in range(3)]
            cur = pts[2]
            ops.append("C")
            points += [to_pixels(p) for p in pts]
        else:
            sys.exit("make_artwork: unexpected path command %r" % cmd)
    if ops and ops[-1] != "Z":
        ops.append("Z")
    return "".join(ops), points


def portrait():
    ops, points = trace(portrait_picture())
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    left, top, right, bottom = PORTRAIT_EXTENT
    sx = (right - left) / (max(xs) - min(xs))
    sy = (bottom - top) / (max(ys) - min(ys))
    return ops, [(left + (p[0] - min(xs)) * sx, top + (p[1] - min(ys)) * sy) for p in points]


def table(name, ops, points, digits):
    lines = ["constexpr char %sOps[] =" % name]
    for k in range(0, len(ops), 96):
        lines.append('    "%s"' % ops[k:k + 96])
    lines[-1] += ";"
    lines.append("constexpr float %sCoordinates[] = {" % name)
    flat = ["%.*f" % (digits, v) for p in points for v in p]
    for k in range(0, len(flat), 8):
        lines.append("    " + ", ".join(flat[k:k + 8]) + ",")
    lines.append("};")
    return "\n".join(lines)


def main():
    w_ops, w_points = wordmark()
    p_ops, p_points = portrait()
    with open(OUTPUT, "w") as f:
        f.write("// Generated by tools/make_artwork.py; edit that script and run it again.\n\n")
        f.write('#include "plugin/editor/artwork_outlines.h"\n\n')
        f.write("namespace qvl::plugin {\nnamespace {\n\n")
        f.write("// clang-format off\n")
        f.write(table("kWordmark", w_ops, w_points, 3) + "\n\n")
        f.write(table("kPortrait", p_ops, p_points, 1) + "\n")
        f.write("// clang-format on\n\n")
        f.write("} // namespace\n\n")
        f.write("const Outline kWordmarkOutline{kWordmarkOps, kWordmarkCoordinates};\n")
        f.write("const Outline kPortraitOutline{kPortraitOps, kPortraitCoordinates};\n\n")
        f.write("} // namespace qvl::plugin\n")
    print("wordmark: %d subpaths, %d lines, %d curves" %
          (w_ops.count("M"), w_ops.count("L"), w_ops.count("C")))
    print("portrait: %d subpaths, %d lines, %d curves" %
          (p_ops.count("M"), p_ops.count("L"), p_ops.count("C")))


if __name__ == "__main__":
    main()
