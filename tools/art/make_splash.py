#!/usr/bin/env python3
"""Draws the splash screen picture, resources/bitmap/144.png (400 x 284), and
its twice as large twin 144@2x.png (800 x 568) for screens at scale 2.

Run from the repository's root; needs ImageMagick's `convert` and the DejaVu
fonts. The PNG is committed, so the build does not run this.
"""
import math
import subprocess
import sys

W, H = 400, 284
FONT_DIR = "/usr/share/fonts/truetype/dejavu/"


def gear(cx, cy, r_outer, r_root, teeth, r_hole):
    """An SVG-like path of a gear with trapezoid teeth and a round hole."""
    pts = []
    step = 2 * math.pi / teeth
    for i in range(teeth):
        a = i * step
        for frac, r in ((0.00, r_root), (0.18, r_outer), (0.50, r_outer), (0.68, r_root)):
            t = a + frac * step
            pts.append((cx + r * math.cos(t), cy + r * math.sin(t)))
    path = "M " + " L ".join(f"{x:.1f},{y:.1f}" for x, y in pts) + " Z"
    # The hole, drawn in the opposite direction so that it stays open.
    path += (f" M {cx + r_hole:.1f},{cy:.1f} A {r_hole},{r_hole} 0 1,0 {cx - r_hole:.1f},{cy:.1f}"
             f" A {r_hole},{r_hole} 0 1,0 {cx + r_hole:.1f},{cy:.1f} Z")
    return path


def main(out, s=1):
    """Draws at scale s: every coordinate, width and font size times s."""
    big = gear(318 * s, 112 * s, 118 * s, 100 * s, 18, 40 * s)
    small = gear(210 * s, 222 * s, 56 * s, 46 * s, 11, 16 * s)
    # A one-pixel frame at 1x: its stroke's centre sits half a pixel in.
    edge = s / 2
    cmd = [
        "convert", "-size", f"{W * s}x{H * s}", "radial-gradient:#2f4a63-#0a1119",
        "-fill", "none", "-stroke", "#c9963f", "-strokewidth", f"{3 * s}",
        "-draw", f"stroke-opacity 0.22 fill-opacity 0.10 fill #c9963f path '{big}'",
        "-draw", f"stroke-opacity 0.18 fill-opacity 0.08 fill #c9963f path '{small}'",
        "-stroke", "none",
        # Title with a soft shadow.
        "-font", FONT_DIR + "DejaVuSerif-Bold.ttf", "-pointsize", f"{52 * s}",
        "-fill", "#00000080", "-annotate", f"+{34 * s}+{124 * s}", "Gearloft",
        "-fill", "#f0c060", "-annotate", f"+{31 * s}+{121 * s}", "Gearloft",
        # Rule under the title.
        "-fill", "#c9963f", "-draw", f"rectangle {32 * s},{136 * s} {263 * s - 1},{139 * s - 1}",
        "-font", FONT_DIR + "DejaVuSans.ttf", "-pointsize", f"{15 * s}",
        "-fill", "#e6e9ee", "-annotate", f"+{33 * s}+{162 * s}", "Level Equipment Editor",
        "-pointsize", f"{12 * s}", "-fill", "#a9b6c4", "-annotate", f"+{33 * s}+{182 * s}",
        "for Qelmarch",
        "-font", FONT_DIR + "DejaVuSans-Bold.ttf", "-pointsize", f"{11 * s}",
        "-fill", "#f0c060", "-annotate", f"+{33 * s}+{232 * s}", "Version 2.0",
        "-font", FONT_DIR + "DejaVuSans.ttf", "-pointsize", f"{10 * s}",
        "-fill", "#8796a6", "-annotate", f"+{33 * s}+{252 * s}", "Brindlecote",
        # A thin frame, as the window has no border of its own.
        "-fill", "none", "-stroke", "#c9963f", "-strokewidth", f"{s}",
        "-draw", f"rectangle {edge},{edge} {W * s - edge - 1},{H * s - edge - 1}",
        "-type", "Palette", "-colors", "256", "PNG8:" + out,
    ]
    subprocess.run(cmd, check=True)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "resources/bitmap/144.png")
    if len(sys.argv) <= 1:
        main("resources/bitmap/144@2x.png", 2)
