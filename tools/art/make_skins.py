#!/usr/bin/python3
"""Draws the skinned dialog's pictures: the program's own set and two skins.

    resources/bitmap/147.png ... 169.png, 172.png   the program's own (steel)
    skins/workshop/art/bitmap/*.png                 brass and wood
    skins/console/art/bitmap/*.png                  a dark console

each at 1x (name.png) and 2x (name@2x.png, twice as many pixels each way,
drawn anew at that size, not enlarged), for screens at scale 2.

Run from the repository's root with the system's Python 3 and its imaging
library (Debian: python3-pil, scripts/deps art) and the DejaVu fonts. The
PNGs are committed, so the build does not run this. Every picture is drawn
from the same layout as template 103, so each background carries a slot and
a label for every control that lies on it, and every face is drawn at its
button's size, so that the program never has to stretch one.

Drawing code works in the dialog's pixels (1x); Pen multiplies every
coordinate, width and font size by the scale of the pass being drawn.
"""
import math
import os
import sys

from PIL import Image, ImageDraw, ImageFilter, ImageFont

FONT_DIR = "/usr/share/fonts/truetype/dejavu/"
W, H = 360, 208

# Control rectangles of template 103 in pixels (x, y, width, height); the
# template (resources/dialog/103.ui) must say the same. The equipment sits
# centred in its panel with a slot's width to spare on every side.
LAYOUT = {
    "about": (306, 8, 35, 24),
    "quit": (291, 36, 69, 31),
    "restore": (279, 68, 81, 24),
    "save": (279, 93, 81, 23),
    "start": (291, 117, 69, 33),
    "count": (22, 62, 30, 16),
    "disk": (132, 52, 66, 20),
    "cannon": (66, 72, 96, 26),
    "hook": (168, 72, 96, 26),
    "jetpack": (77, 104, 63, 23),
    "pistol": (188, 104, 65, 23),
    "medicomp": (126, 133, 78, 21),
    "levels": (8, 179, 161, 22),
}
EQUIPMENT_PANEL = (58, 28, 272, 168)

# Faces: (off or not pressed, on or pressed, label, equipment?); each is
# drawn at its button's size from LAYOUT.
FACES = {
    "about": (148, 150, "?", False),
    "start": (149, 151, "START", False),
    "quit": (153, 152, "QUIT", False),
    "restore": (155, 154, "RESTORE", False),
    "save": (157, 156, "SAVE", False),
    "disk": (158, 159, "DISK", True),
    "hook": (160, 162, "GRAPPLE", True),
    "cannon": (161, 163, "CANNON", True),
    "pistol": (164, 168, "PISTOL", True),
    "jetpack": (165, 169, "JET PACK", True),
    "medicomp": (167, 166, "MEDICOMP", True),
}

# The scale of the pass being drawn: 1 for name.png, 2 for name@2x.png.
S = 1


class Font:
    """A font by name and size in dialog pixels; Pen opens it at the scale."""

    def __init__(self, name, size):
        self.name, self.size = name, size

    def at(self, scale):
        return ImageFont.truetype(os.path.join(FONT_DIR, self.name), self.size * scale)


def font(name, size):
    return Font(name, size)


def new_image(mode, size, colour=0):
    return Image.new(mode, (size[0] * S, size[1] * S), colour)


class Pen:
    """ImageDraw in dialog pixels: a box covers the same pixels at every
    scale, lines and outlines grow with it, and text is set at the scaled
    size (never enlarged)."""

    def __init__(self, img):
        self.d = ImageDraw.Draw(img)
        self.s = S

    def _box(self, box):
        x0, y0, x1, y1 = box
        s = self.s
        return [x0 * s, y0 * s, x1 * s + s - 1, y1 * s + s - 1]

    def _pt(self, p):
        s = self.s
        return (p[0] * s + (s - 1) / 2, p[1] * s + (s - 1) / 2)

    def line(self, points, fill, width=1):
        self.d.line([self._pt(p) for p in points], fill=fill, width=width * self.s)

    def rectangle(self, box, fill=None, outline=None, width=1):
        self.d.rectangle(self._box(box), fill=fill, outline=outline, width=width * self.s)

    def rounded_rectangle(self, box, radius, fill=None, outline=None, width=1):
        self.d.rounded_rectangle(self._box(box), radius=radius * self.s, fill=fill,
                                 outline=outline, width=width * self.s)

    def ellipse(self, box, fill=None, outline=None):
        self.d.ellipse(self._box(box), fill=fill, outline=outline, width=self.s)

    def polygon(self, points, fill=None, outline=None):
        self.d.polygon([self._pt(p) for p in points], fill=fill, outline=outline)

    def text(self, xy, text, font, fill):
        self.d.text((xy[0] * self.s, xy[1] * self.s), text, font=font.at(self.s), fill=fill)

    def textbbox(self, xy, text, font):
        l, t, r, b = self.d.textbbox((0, 0), text, font=font.at(self.s))
        return (xy[0] + l / self.s, xy[1] + t / self.s, xy[0] + r / self.s, xy[1] + b / self.s)


def lerp(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(len(a)))


def centred_text(draw, box, text, fnt, fill, shadow=None):
    x0, y0, x1, y1 = box
    l, t, r, b = draw.textbbox((0, 0), text, font=fnt)
    x = x0 + (x1 - x0 - (r - l)) / 2 - l
    y = y0 + (y1 - y0 - (b - t)) / 2 - t
    if shadow:
        draw.text((x + 1, y + 1), text, font=fnt, fill=shadow)
    draw.text((x, y), text, font=fnt, fill=fill)


def fit_font(draw, text, name, size, width):
    # Measured at 1x, so that both scales choose the same size.
    probe = ImageDraw.Draw(Image.new("RGB", (1, 1)))
    while size > 6:
        l, _, r, _ = probe.textbbox((0, 0), text, font=font(name, size).at(1))
        if r - l <= width:
            return font(name, size)
        size -= 1
    return font(name, 6)


def save(img, path, palette=True):
    """Writes name.png at scale 1 and name@2x.png at scale 2."""
    if S != 1:
        stem, ext = os.path.splitext(path)
        path = f"{stem}@{S}x{ext}"
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if palette and img.mode != "RGBA":
        # 8 bits per pixel, as the program's own set is kept.
        img = img.convert("RGB").quantize(colors=256, method=Image.Quantize.MEDIANCUT, dither=0)
    img.save(path, optimize=True)


# ---------------------------------------------------------------------------
# Themes: how a plate, a lamp and the background look

class Theme:
    font = "DejaVuSansCondensed-Bold.ttf"
    corner = 0

    def background(self):
        raise NotImplementedError

    def face(self, size, label, equipment, lit, pressed, backdrop=None, edge=False):
        raise NotImplementedError


def bevel(draw, box, light, dark, width=1):
    x0, y0, x1, y1 = box
    for i in range(width):
        draw.line([(x0 + i, y1 - i), (x0 + i, y0 + i), (x1 - i, y0 + i)], fill=light)
        draw.line([(x0 + i, y1 - i), (x1 - i, y1 - i), (x1 - i, y0 + i)], fill=dark)


def vertical_gradient(size, top, bottom):
    img = new_image("RGB", size)
    w, h = img.size
    d = ImageDraw.Draw(img)
    for y in range(h):
        d.line([(0, y), (w, y)], fill=lerp(top, bottom, y / max(1, h - 1)))
    return img


class PlateTheme(Theme):
    """Bevelled plates with a lamp: the steel and brass looks share it."""

    def __init__(self, plate_top, plate_bottom, edge_light, edge_dark, text, text_shadow,
                 lamp_off, lamp_on, lit_top, lit_bottom, lit_text):
        self.plate_top, self.plate_bottom = plate_top, plate_bottom
        self.edge_light, self.edge_dark = edge_light, edge_dark
        self.text, self.text_shadow = text, text_shadow
        self.lamp_off, self.lamp_on = lamp_off, lamp_on
        self.lit_top, self.lit_bottom, self.lit_text = lit_top, lit_bottom, lit_text

    def face(self, size, label, equipment, lit, pressed, backdrop=None, edge=False):
        w, h = size
        top, bottom = (self.lit_top, self.lit_bottom) if lit else (self.plate_top, self.plate_bottom)
        if pressed:
            top, bottom = lerp(bottom, (0, 0, 0), 0.15), lerp(top, (0, 0, 0), 0.15)
        img = vertical_gradient(size, top, bottom)
        d = Pen(img)
        light, dark = (self.edge_dark, self.edge_light) if pressed else (self.edge_light, self.edge_dark)
        d.rectangle([0, 0, w - 1, h - 1], outline=(0, 0, 0))
        bevel(d, (1, 1, w - 2, h - 2), light, dark, 2 if h > 22 else 1)
        shift = 1 if pressed else 0
        text_left = 4
        if equipment:
            r = max(3, min(5, (h - 10) // 2))
            cx, cy = 4 + r, h // 2 + shift
            colour = self.lamp_on if lit else self.lamp_off
            if lit:
                glow = new_image("RGBA", size, (0, 0, 0, 0))
                Pen(glow).ellipse([cx - r - 3, cy - r - 3, cx + r + 3, cy + r + 3],
                                  fill=colour + (150,))
                glow = glow.filter(ImageFilter.GaussianBlur(2 * S))
                img.paste(glow, (0, 0), glow)
                d = Pen(img)
            d.ellipse([cx - r, cy - r, cx + r, cy + r], fill=colour, outline=(0, 0, 0))
            d.ellipse([cx - r // 2 - 1, cy - r // 2 - 1, cx - r // 4, cy - r // 4],
                      fill=lerp(colour, (255, 255, 255), 0.6))
            text_left = cx + r + 2
        fnt = fit_font(d, label, self.font, 10 if h < 26 else 12, w - text_left - 5)
        centred_text(d, (text_left + shift, shift, w - 3 + shift, h + shift), label, fnt,
                     self.lit_text if lit else self.text, self.text_shadow)
        return img


class SteelTheme(PlateTheme):
    """The program's own look: brushed steel with blue lamps."""

    def __init__(self):
        super().__init__((196, 202, 210), (128, 136, 148), (236, 240, 246), (70, 76, 88),
                         (30, 36, 48), (220, 226, 234), (60, 70, 86), (90, 200, 255),
                         (150, 210, 250), (60, 130, 200), (10, 24, 48))

    def background(self):
        img = vertical_gradient((W, H), (92, 100, 112), (44, 50, 60))
        d = Pen(img)
        for y in range(0, H, 3):
            d.line([(0, y), (W, y)], fill=lerp((92, 100, 112), (44, 50, 60), y / H), width=1)
        d.rectangle([0, 0, W - 1, H - 1], outline=(20, 22, 28))
        bevel(d, (1, 1, W - 2, H - 2), (150, 158, 170), (24, 28, 34), 2)
        panel(d, EQUIPMENT_PANEL, (36, 42, 52), (130, 140, 152))
        engrave(d, "EQUIPMENT", (58, 28, 272, 48), font("DejaVuSans-Bold.ttf", 11), (200, 210, 222))
        title(d, "GEARLOFT", (8, 6), font("DejaVuSans-Bold.ttf", 16), (220, 228, 238), (20, 24, 30))
        engrave(d, "SPEARS", spears_label_box(), font("DejaVuSans-Bold.ttf", 9), (200, 210, 222))
        well(d, LAYOUT["count"], (10, 14, 20), (150, 160, 172))
        engrave(d, "LEVEL", (8, 164, 80, 178), font("DejaVuSans-Bold.ttf", 9), (200, 210, 222), left=True)
        rivets(d, (150, 158, 170), (30, 34, 40))
        return img


class WorkshopTheme(PlateTheme):
    """A workbench: oak boards, brass plates, amber lamps."""

    def __init__(self):
        super().__init__((214, 172, 92), (150, 104, 40), (250, 226, 160), (84, 54, 18),
                         (52, 30, 8), (240, 210, 140), (90, 52, 30), (255, 190, 60),
                         (255, 224, 130), (230, 150, 40), (60, 24, 0))
        self.font = "DejaVuSerifCondensed-Bold.ttf"

    def background(self):
        img = new_image("RGB", (W, H))
        px = img.load()
        # Oak boards with a grain that repeats from the same formula each run,
        # evaluated per pixel of the scale drawn, so 2x has a finer grain.
        board = 26
        for dy in range(H * S):
            y = dy / S
            b = int(y // board)
            base = lerp((112, 72, 38), (92, 58, 30), (b % 3) / 2)
            for dx in range(W * S):
                x = dx / S
                g = math.sin(x * 0.045 + b * 1.7 + math.sin(y * 0.21 + x * 0.01) * 2.2)
                k = 0.82 + 0.18 * g
                px[dx, dy] = tuple(int(c * k) for c in base)
        d = Pen(img)
        for b in range(0, H // board + 1):
            d.line([(0, b * board), (W, b * board)], fill=(48, 28, 12))
        d.rectangle([0, 0, W - 1, H - 1], outline=(40, 22, 8))
        # A brass name plate and a recessed tray for the equipment.
        panel(d, EQUIPMENT_PANEL, (64, 40, 20), (200, 150, 70))
        engrave(d, "EQUIPMENT", (58, 28, 272, 48), font("DejaVuSerif-Bold.ttf", 11), (240, 200, 120))
        plate = (6, 4, 148, 26)
        d.rectangle(plate, fill=(196, 150, 66), outline=(70, 44, 12))
        bevel(d, (plate[0] + 1, plate[1] + 1, plate[2] - 1, plate[3] - 1), (250, 220, 150), (120, 80, 26))
        centred_text(d, plate, "GEARLOFT", font("DejaVuSerif-Bold.ttf", 14), (60, 32, 6), (236, 200, 120))
        engrave(d, "SPEARS", spears_label_box(), font("DejaVuSerif-Bold.ttf", 9), (240, 200, 120))
        well(d, LAYOUT["count"], (36, 20, 8), (200, 150, 70))
        engrave(d, "LEVEL", (8, 164, 80, 178), font("DejaVuSerif-Bold.ttf", 9), (240, 200, 120), left=True)
        rivets(d, (230, 190, 110), (60, 36, 10))
        gear_mark(d, (304, 176), 22, 16, 12, (200, 150, 70), (64, 40, 20))
        return img


class ConsoleTheme(Theme):
    """A dark console: black glass, thin outlines, green and cyan glow."""

    corner = 18

    def face(self, size, label, equipment, lit, pressed, backdrop=None, edge=False):
        # Drawn over the part of the background it covers, so that its
        # rounded corners show the console behind, not a box. A button at
        # the window's right edge keeps clear of the window's outline.
        w, h = size
        img = backdrop.copy() if backdrop is not None else new_image("RGB", size, (10, 14, 18))
        d = Pen(img)
        line = (0, 255, 170) if lit else (50, 90, 100)
        fill = (0, 70, 52) if lit else (16, 24, 30)
        if pressed:
            fill = lerp(fill, (0, 0, 0), 0.4)
        right = 4 if edge else 0
        if lit:
            ring = new_image("RGBA", size, (0, 0, 0, 0))
            Pen(ring).rounded_rectangle([2, 2, w - 3 - right, h - 3], radius=5, outline=line + (255,),
                                        width=3)
            ring = ring.filter(ImageFilter.GaussianBlur(2 * S))
            img.paste(ring, (0, 0), ring)
            d = Pen(img)
        inset = 2 if pressed else 1
        d.rounded_rectangle([inset, inset, w - 1 - inset - right, h - 1 - inset], radius=5,
                            fill=fill, outline=line, width=1)
        shift = 1 if pressed else 0
        text_left = 4
        if equipment:
            bar_w = 4
            d.rectangle([6, 5 + shift, 6 + bar_w, h - 6 + shift],
                        fill=(120, 255, 210) if lit else (40, 56, 62))
            text_left = 6 + bar_w + 3
        fnt = fit_font(d, label, "DejaVuSansMono-Bold.ttf", 10 if h < 26 else 12,
                       w - text_left - 5 - right)
        centred_text(d, (text_left + shift, shift, w - 3 - right + shift, h + shift), label, fnt,
                     (200, 255, 235) if lit else (110, 150, 160))
        return img

    def background(self):
        img = vertical_gradient((W, H), (22, 28, 34), (6, 8, 12))
        d = Pen(img)
        # A faint grid like a display's raster.
        for x in range(0, W, 12):
            d.line([(x, 0), (x, H)], fill=(18, 30, 34))
        for y in range(0, H, 12):
            d.line([(0, y), (W, y)], fill=(18, 30, 34))
        d.rounded_rectangle([0, 0, W - 1, H - 1], radius=self.corner, outline=(0, 200, 150), width=2)
        d.rounded_rectangle(list(EQUIPMENT_PANEL), radius=8, fill=(8, 12, 16), outline=(30, 120, 110))
        mono = "DejaVuSansMono-Bold.ttf"
        engrave(d, "// EQUIPMENT", (58, 30, 272, 48), font(mono, 10), (0, 220, 170))
        d.text((16, 8), "GEARLOFT", font=font(mono, 15), fill=(0, 255, 190))
        d.text((16, 26), "LOADOUT CONSOLE", font=font(mono, 7), fill=(60, 150, 140))
        engrave(d, "SPEARS", spears_label_box(), font(mono, 9), (0, 220, 170))
        x, y, w, h = LAYOUT["count"]
        d.rounded_rectangle([x - 3, y - 2, x + w + 2, y + h + 1], radius=3, fill=(12, 16, 20),
                            outline=(0, 200, 150))
        d.text((10, 164), "LEVEL >", font=font(mono, 9), fill=(0, 220, 170))
        return rounded_window(img, self.corner)


def rounded_window(img, radius):
    """Makes the window's corners outside its rounded outline transparent,
    with a smooth edge, so that a compositor shows the desktop there."""
    k = 4  # drawn 4 times finer and reduced, for a smooth edge
    w, h = img.size
    mask = Image.new("L", (w * k, h * k), 0)
    ImageDraw.Draw(mask).rounded_rectangle([0, 0, w * k - 1, h * k - 1], radius=radius * S * k,
                                           fill=255)
    img = img.convert("RGBA")
    img.putalpha(mask.resize((w, h), Image.Resampling.LANCZOS))
    return img


def spears_label_box():
    x, _, w, _ = LAYOUT["count"]
    return (x + w // 2 - 29, 46, x + w // 2 + 29, 60)


def panel(d, box, fill, edge):
    d.rectangle(box, fill=fill, outline=edge)
    bevel(d, (box[0] + 1, box[1] + 1, box[2] - 1, box[3] - 1), lerp(fill, (0, 0, 0), 0.5),
          lerp(edge, (255, 255, 255), 0.2))
    # A slot under each equipment button, so the tray reads as six places.
    for key in ("disk", "cannon", "hook", "jetpack", "pistol", "medicomp"):
        x, y, w, h = LAYOUT[key]
        d.rectangle([x - 2, y - 2, x + w + 1, y + h + 1], fill=lerp(fill, (0, 0, 0), 0.4))


def well(d, rect, fill, edge):
    x, y, w, h = rect
    d.rectangle([x - 3, y - 2, x + w + 2, y + h + 1], fill=fill)
    bevel(d, (x - 3, y - 2, x + w + 2, y + h + 1), lerp(fill, (0, 0, 0), 0.5), edge)


def engrave(d, text, box, fnt, fill, left=False):
    if left:
        d.text((box[0] + 1, box[1] + 1), text, font=fnt, fill=(0, 0, 0))
        d.text((box[0], box[1]), text, font=fnt, fill=fill)
    else:
        centred_text(d, box, text, fnt, fill, (0, 0, 0))


def title(d, text, pos, fnt, fill, shadow):
    d.text((pos[0] + 1, pos[1] + 1), text, font=fnt, fill=shadow)
    d.text(pos, text, font=fnt, fill=fill)


def rivets(d, light, dark):
    for x, y in ((6, 36), (6, 150), (176, 196), (272, 196)):
        d.ellipse([x - 3, y - 3, x + 3, y + 3], fill=dark)
        d.ellipse([x - 2, y - 2, x + 1, y + 1], fill=light)


def gear_mark(d, centre, r_outer, r_root, teeth, fill, hole):
    cx, cy = centre
    pts = []
    step = 2 * math.pi / teeth
    for i in range(teeth):
        for frac, r in ((0.0, r_root), (0.2, r_outer), (0.5, r_outer), (0.7, r_root)):
            t = i * step + frac * step
            pts.append((cx + r * math.cos(t), cy + r * math.sin(t)))
    d.polygon(pts, fill=fill, outline=(40, 22, 8))
    d.ellipse([cx - 6, cy - 6, cx + 6, cy + 6], fill=hole)


# ---------------------------------------------------------------------------

def draw_set(theme, folder, palette):
    background = theme.background()
    save(background, os.path.join(folder, "bitmap/147.png"), palette)
    for key, (off, on, label, equipment) in FACES.items():
        x, y, w, h = LAYOUT[key]
        size = (w, h)
        backdrop = background.convert("RGB").crop((x * S, y * S, (x + w) * S, (y + h) * S))
        edge = x + w >= W

        def face(lit, pressed):
            return theme.face(size, label, equipment, lit, pressed, backdrop, edge)

        if equipment:
            # Off, and on (pressed shows the on face too).
            save(face(False, False), os.path.join(folder, f"bitmap/{off}.png"), palette)
            save(face(True, False), os.path.join(folder, f"bitmap/{on}.png"), palette)
        else:
            save(face(False, False), os.path.join(folder, f"bitmap/{off}.png"), palette)
            save(face(False, True), os.path.join(folder, f"bitmap/{on}.png"), palette)


def check_layout():
    """No face may cross another face, and an equipment face with its slot
    stays inside the panel's border."""
    keys = list(FACES)
    for i, a in enumerate(keys):
        ax, ay, aw, ah = LAYOUT[a]
        for b in keys[i + 1:]:
            bx, by, bw, bh = LAYOUT[b]
            if ax < bx + bw and bx < ax + aw and ay < by + bh and by < ay + ah:
                sys.exit(f"make_skins.py: faces {a} and {b} overlap")
        if FACES[a][3]:
            px0, py0, px1, py1 = EQUIPMENT_PANEL
            if ax - 2 <= px0 + 1 or ay - 2 <= py0 + 1 or ax + aw + 1 >= px1 - 1 or ay + ah + 1 >= py1 - 1:
                sys.exit(f"make_skins.py: face {a} crosses the equipment panel's border")


def main():
    global S
    if not os.path.isdir("resources"):
        sys.exit("make_skins.py: run from the repository's root")
    check_layout()
    for S in (1, 2):
        steel = SteelTheme()
        draw_set(steel, "resources", True)
        # 172: the picture that the template's hidden picture control names.
        save(steel.background(), "resources/bitmap/172.png", True)
        draw_set(WorkshopTheme(), "skins/workshop/art", False)
        draw_set(ConsoleTheme(), "skins/console/art", False)


if __name__ == "__main__":
    main()
