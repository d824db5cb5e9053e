#!/usr/bin/python3
"""Draws the program's icon and its pointing-hand cursor, each at 1x and 2x:

    resources/icon/128.png, 128@2x.png      32 x 32 and 64 x 64, a blue gear
    resources/cursor/131.png, 131@2x.png    32 x 32 and 64 x 64, a white hand

The cursor's hot spot is the fingertip at (11, 1) in the 32 x 32 picture
(ui/picture.cpp); at 2x the same point in logical pixels. Shapes are drawn
four times finer than the output and reduced, for smooth edges. Run from the
repository's root with the system's Python 3 and python3-pil
(scripts/deps art). The PNGs are committed.
"""
import math
import os
import sys

from PIL import Image, ImageDraw, ImageFilter

FINE = 4  # supersampling


def reduce(img, size):
    return img.resize((size, size), Image.Resampling.LANCZOS)


def hand_mask(scale):
    """The hand's shape in a 32 x 32 logical box, at scale * FINE."""
    k = scale * FINE
    mask = Image.new("L", (32 * k, 32 * k), 0)
    d = ImageDraw.Draw(mask)

    def box(x0, y0, x1, y1, r):
        d.rounded_rectangle([x0 * k, y0 * k, x1 * k - 1, y1 * k - 1], radius=r * k, fill=255)

    box(9, 1, 14, 18, 2.5)     # the pointing finger, its tip at (11, 1)
    box(14, 9, 18, 18, 2)      # three folded fingers
    box(18, 10, 22, 19, 2)
    box(22, 12, 26, 20, 2)
    box(9, 15, 26, 29, 4)      # the palm
    # The thumb, folded across from the left.
    d.polygon([(4 * k, 17 * k), (6 * k, 15.5 * k), (11 * k, 20 * k), (10 * k, 24 * k)], fill=255)
    d.ellipse([3 * k, 15 * k, 7 * k, 19 * k], fill=255)
    return mask


def cursor(scale):
    k = scale * FINE
    mask = hand_mask(scale)
    outline = mask.filter(ImageFilter.MaxFilter(2 * k + 1))  # one logical pixel around
    size = 32 * scale
    img = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    black = Image.new("RGBA", (size, size), (0, 0, 0, 255))
    white = Image.new("RGBA", (size, size), (255, 255, 255, 255))
    img.paste(black, (0, 0), reduce(outline, size))
    img.paste(white, (0, 0), reduce(mask, size))
    # Creases between the folded fingers, as thin grey lines.
    d = ImageDraw.Draw(img)
    for x in (14, 18, 22):
        d.line([(x * scale, (11 if x > 14 else 10) * scale), (x * scale, 17 * scale)],
               fill=(120, 120, 120, 255), width=max(1, scale // 2))
    return img


def gear_icon(scale):
    k = scale * FINE
    n = 32 * k
    img = Image.new("RGBA", (n, n), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    cx = cy = n / 2
    teeth, r_out, r_root = 10, 15.5 * k, 12 * k
    pts = []
    step = 2 * math.pi / teeth
    for i in range(teeth):
        for frac, r in ((0.0, r_root), (0.18, r_out), (0.5, r_out), (0.68, r_root)):
            t = (i + frac) * step - math.pi / 2
            pts.append((cx + r * math.cos(t), cy + r * math.sin(t)))
    d.polygon(pts, fill=(24, 44, 78, 255))
    inner = [(cx + (x - cx) * 0.9, cy + (y - cy) * 0.9) for x, y in pts]
    d.polygon(inner, fill=(74, 128, 196, 255))
    d.ellipse([cx - 8 * k, cy - 8 * k, cx + 8 * k, cy + 8 * k], fill=(52, 98, 160, 255))
    d.ellipse([cx - 6 * k, cy - 6 * k, cx + 6 * k, cy + 6 * k], fill=(232, 184, 80, 255))
    d.ellipse([cx - 3 * k, cy - 3 * k, cx + 3 * k, cy + 3 * k], fill=(24, 44, 78, 255))
    return reduce(img, 32 * scale)


def save(img, path, scale):
    if scale != 1:
        stem, ext = os.path.splitext(path)
        path = f"{stem}@{scale}x{ext}"
    img.save(path, optimize=True)


def main():
    if not os.path.isdir("resources"):
        sys.exit("make_icons.py: run from the repository's root")
    for scale in (1, 2):
        save(gear_icon(scale), "resources/icon/128.png", scale)
        save(cursor(scale), "resources/cursor/131.png", scale)


if __name__ == "__main__":
    main()
