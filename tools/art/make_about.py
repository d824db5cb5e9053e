#!/usr/bin/env python3
"""Draws the About box's picture, resources/bitmap/142.png (522 x 315), and
its twice as large twin 142@2x.png (1044 x 630) for screens at scale 2.

Run from the repository's root; needs ImageMagick's `convert` and the DejaVu
fonts. The PNG is committed, so the build does not run this.

The box's controls sit on this picture, so it leaves them room: the banner
text (21,26 213x111) and the two links with their labels (21,179 213x104)
stay on a calm dark field, the credits box (264,20 237x179) gets a dark
panel to scroll in, and the OK button (476,278 45x36) is only a frame drawn
by the program, so its label is painted here.
"""
import subprocess
import sys

from make_splash import gear  # the splash screen's gears, in the same style

W, H = 522, 315
FONT_DIR = "/usr/share/fonts/truetype/dejavu/"
GOLD = "#c9963f"

CREDITS = (264, 20, 237, 179)
OK = (476, 278, 45, 36)


def main(out, s=1):
    """Draws at scale s: every coordinate, width and font size times s."""
    big = gear(150 * s, 300 * s, 150 * s, 128 * s, 22, 50 * s)
    small = gear(330 * s, 262 * s, 58 * s, 48 * s, 12, 17 * s)
    cx, cy, cw, ch = CREDITS
    ox, oy, ow, oh = OK
    edge = s / 2
    cmd = [
        "convert", "-size", f"{W * s}x{H * s}", "radial-gradient:#2f4a63-#0a1119",
        # Gears low on the left, behind the links: faint enough for text.
        "-fill", "none", "-stroke", GOLD, "-strokewidth", f"{3 * s}",
        "-draw", f"stroke-opacity 0.16 fill-opacity 0.07 fill {GOLD} path '{big}'",
        "-draw", f"stroke-opacity 0.14 fill-opacity 0.06 fill {GOLD} path '{small}'",
        # The credits panel: darker than the field, with a gold rim just
        # outside the box so that the scrolling text never touches it.
        "-stroke", "none", "-fill", "#050a10d0",
        "-draw", f"roundrectangle {(cx - 4) * s},{(cy - 4) * s} {(cx + cw + 4) * s - 1},"
                 f"{(cy + ch + 4) * s - 1} {6 * s},{6 * s}",
        "-fill", "none", "-stroke", GOLD, "-strokewidth", f"{s}",
        "-draw", f"stroke-opacity 0.7 roundrectangle {(cx - 5) * s + edge},{(cy - 5) * s + edge} "
                 f"{(cx + cw + 3) * s + edge},{(cy + ch + 3) * s + edge} {6 * s},{6 * s}",
        # A thin rule between the banner and the links.
        "-stroke", "none", "-fill", GOLD,
        "-draw", f"rectangle {40 * s},{166 * s} {215 * s - 1},{168 * s - 1}",
        # The program's name under the credits panel, in the splash's gold.
        "-font", FONT_DIR + "DejaVuSerif-Bold.ttf", "-pointsize", f"{30 * s}",
        "-fill", "#00000080", "-annotate", f"+{292 * s}+{252 * s}", "Gearloft",
        "-fill", "#f0c060", "-annotate", f"+{290 * s}+{250 * s}", "Gearloft",
        "-font", FONT_DIR + "DejaVuSans.ttf", "-pointsize", f"{11 * s}",
        "-fill", "#a9b6c4", "-annotate", f"+{292 * s}+{268 * s}", "Level Equipment Editor",
        # The OK button's face and label; the program draws its frame.
        "-fill", "#1d3247",
        "-draw", f"rectangle {(ox + 1) * s},{(oy + 1) * s} {(ox + ow - 1) * s - 1},{(oy + oh - 1) * s - 1}",
        "-font", FONT_DIR + "DejaVuSans-Bold.ttf", "-pointsize", f"{13 * s}",
        "-fill", "#f0c060", "-gravity", "NorthWest",
        "-annotate", f"+{(ox + 12) * s}+{(oy + 11) * s}", "OK",
        # A thin frame, as the window has no border of its own.
        "-fill", "none", "-stroke", GOLD, "-strokewidth", f"{s}",
        "-draw", f"rectangle {edge},{edge} {W * s - edge - 1},{H * s - edge - 1}",
        "-type", "Palette", "-colors", "256", "PNG8:" + out,
    ]
    subprocess.run(cmd, check=True)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "resources/bitmap/142.png")
    if len(sys.argv) <= 1:
        main("resources/bitmap/142@2x.png", 2)
