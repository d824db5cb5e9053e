#!/usr/bin/env python3
"""Draws the program's launcher icon: resources/icon/hicolor/gearloft.svg and
the PNGs resources/icon/hicolor/<size>.png for 16, 24, 32, 48, 64, 128 and
256 pixels, which the install step puts under share/icons/hicolor.

Run from the repository's root; needs ImageMagick's `convert`. The files are
committed, so the build does not run this. The SVG and the PNGs come from one
description of the shapes: a blue gear with a gold hub on a transparent
ground, in the colours of the program's own window icon (make_icons.py).
Small sizes get fewer, broader teeth and a thicker rim so that the gear still
reads as a gear at 16 pixels.
"""
import math
import os
import subprocess
import sys

SIZES = (16, 24, 32, 48, 64, 128, 256)
BLUE = "#4a80c4"
BLUE_DARK = "#182c4e"
BLUE_RING = "#3462a0"
GOLD = "#e8b850"


def gear_points(cx, cy, r_outer, r_root, teeth):
    pts = []
    step = 2 * math.pi / teeth
    for i in range(teeth):
        a = i * step - math.pi / 2
        for frac, r in ((0.00, r_root), (0.16, r_outer), (0.46, r_outer), (0.62, r_root)):
            t = a + frac * step
            pts.append((cx + r * math.cos(t), cy + r * math.sin(t)))
    return pts


def shapes(size):
    """The icon on a canvas of `size` units: a list of (kind, geometry, fill,
    stroke, stroke width)."""
    s = size / 256.0
    teeth = 8 if size <= 24 else 10
    c = 128 * s
    outer, root = 120 * s, (96 if size <= 24 else 100) * s
    rim = max(1.0, 6 * s) if size > 24 else 1.0
    hub, hole = 48 * s, (24 if size > 24 else 26) * s
    return [
        ("polygon", gear_points(c, c, outer - rim / 2, root - rim / 2, teeth), BLUE, BLUE_DARK,
         rim),
        ("circle", (c, c, 64 * s), BLUE_RING, None, 0),
        ("circle", (c, c, hub), GOLD, None, 0),
        ("circle", (c, c, hole), BLUE_DARK, None, 0),
    ]


def svg(size=256):
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{size}" height="{size}" '
           f'viewBox="0 0 {size} {size}">']
    for kind, geo, fill, stroke, width in shapes(size):
        paint = f'fill="{fill}"' + (f' stroke="{stroke}" stroke-width="{width:.1f}" '
                                    'stroke-linejoin="round"' if stroke else "")
        if kind == "polygon":
            points = " ".join(f"{x:.2f},{y:.2f}" for x, y in geo)
            out.append(f'  <polygon points="{points}" {paint}/>')
        else:
            x, y, r = geo
            out.append(f'  <circle cx="{x:.2f}" cy="{y:.2f}" r="{r:.2f}" {paint}/>')
    out.append("</svg>")
    return "\n".join(out) + "\n"


def png(size, path):
    # Drawn four times larger and scaled down, for smooth edges.
    scale = 4
    big = size * scale
    cmd = ["convert", "-size", f"{big}x{big}", "xc:none"]
    for kind, geo, fill, stroke, width in shapes(size):
        cmd += ["-fill", fill, "-stroke", stroke or "none", "-strokewidth", f"{width * scale:.2f}"]
        if kind == "polygon":
            points = " ".join(f"{x * scale:.2f},{y * scale:.2f}" for x, y in geo)
            cmd += ["-draw", f"polygon {points}"]
        else:
            x, y, r = (v * scale for v in geo)
            cmd += ["-draw", f"circle {x:.2f},{y:.2f} {x + r:.2f},{y:.2f}"]
    cmd += ["-resize", f"{size}x{size}", "-strip", "-define", "png:exclude-chunks=date,time",
            f"PNG32:{path}"]
    subprocess.run(cmd, check=True)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "gearloft.svg"), "w", encoding="utf-8") as f:
        f.write(svg())
    for size in SIZES:
        png(size, os.path.join(folder, f"{size}.png"))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "resources/icon/hicolor")
