#!/usr/bin/env python3
"""Draws the launcher's Windows artwork: the splash bitmap and the program icon.

    python3 tools/make_artwork.py [--preview DIR]

writes resources/splash.bmp (480 x 248, 24 bits per pixel, uncompressed), resources/malvora.ico
(256, 128, 64, 48, 32 and 16 px, 32 bits per pixel) and the setup program's side picture at
100, 150 and 200 % (resources/setup-side-100.bmp and so on: 164 x 314 px, NSIS's size for its
first and last pages, and 1.5 and 2 times that; the setup program picks the one for the screen's
DPI and shows it unscaled). With --preview it also writes PNG copies for
looking at. The shapes are drawn here from distance functions, so every edge is anti-aliased at
the size it is shown; only the two lines of text are rasterised by ImageMagick's `convert` with
faces of Debian's fonts-urw-base35 (scripts/setup installs both): the name in URW Gothic, the
small line in Nimbus Sans, whose "i" keeps its dot apart from the stem at 15 px (URW Gothic's
merge, and the line then reads "Inlclando"). The build uses
the committed .bmp and .ico: run this again only to change the artwork.
"""

import argparse
import math
import os
import struct
import subprocess
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FONT_DIR = "/usr/share/fonts/opentype/urw-base35"
FONT_NAME = os.path.join(FONT_DIR, "URWGothic-Demi.otf")
FONT_LINE = os.path.join(FONT_DIR, "NimbusSans-Regular.otf")

SPLASH_W, SPLASH_H = 480, 248
SIDE_W, SIDE_H = 164, 314
SIDE_SCALES = (100, 150, 200)
ICON_SIZES = (256, 128, 64, 48, 32, 16)

# Colours, 0..255 sRGB.
BG_DARK = (11, 10, 13)
BG_RED = (78, 10, 20)
MARK_LIGHT = (255, 78, 92)
MARK_DEEP = (178, 16, 36)
SIDE_BG = (34, 11, 16)
NAME = (246, 242, 243)
LINE_TEXT = (188, 182, 186)
RULE = (226, 34, 56)


def clamp01(x):
    return 0.0 if x < 0.0 else 1.0 if x > 1.0 else x


def smoothstep(e0, e1, x):
    t = clamp01((x - e0) / (e1 - e0))
    return t * t * (3.0 - 2.0 * t)


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def coverage(d, px):
    """Share of a pixel of size px covered by the inside (d < 0) of a distance field."""
    return clamp01(0.5 - d / px)


def seg_dist(px, py, ax, ay, bx, by):
    vx, vy = bx - ax, by - ay
    wx, wy = px - ax, py - ay
    t = clamp01((wx * vx + wy * vy) / (vx * vx + vy * vy))
    dx, dy = wx - vx * t, wy - vy * t
    return math.hypot(dx, dy)


# The logo mark in unit coordinates: a disc of radius 1 centred on the origin, with an "M" cut
# out of it as one stroke through five points (y grows downwards).
M_POINTS = ((-0.50, 0.46), (-0.50, -0.36), (0.0, 0.20), (0.50, -0.36), (0.50, 0.46))
M_HALF_WIDTH = 0.105


def mark_sample(x, y, scale, points=M_POINTS, half=M_HALF_WIDTH):
    """Returns (alpha, colour) of the mark at unit point (x, y); scale is pixels per unit."""
    px = 1.0 / scale
    disc = coverage(math.hypot(x, y) - 1.0, px)
    if disc <= 0.0:
        return 0.0, MARK_DEEP
    d = min(seg_dist(x, y, *points[i], *points[i + 1]) for i in range(len(points) - 1))
    cut = coverage(d - half, px)
    alpha = disc * (1.0 - cut)
    # Lit from the upper left, deeper toward the lower right, with a soft sheen on the top.
    t = clamp01(0.5 + 0.36 * (x + y))
    colour = mix(MARK_LIGHT, MARK_DEEP, t)
    sheen = 0.10 * smoothstep(0.2, 1.0, -y) * (1.0 - smoothstep(0.7, 1.0, math.hypot(x, y)))
    colour = mix(colour, (255, 255, 255), sheen)
    return alpha, colour


def dither(x, y):
    """A fixed, pattern-free offset in [-0.5, 0.5) that keeps dark gradients from banding."""
    h = (x * 374761393 + y * 668265263) & 0xFFFFFFFF
    h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
    return ((h ^ (h >> 16)) & 0xFFFF) / 65536.0 - 0.5


def to_byte(v):
    return max(0, min(255, int(round(v))))


def render_text(text, font, size, kerning):
    """Rasterises one line of text; returns (width, height, coverage bytes) of its ink box."""
    cmd = ["convert", "-background", "black", "-fill", "white", "-font", font,
           "-pointsize", str(size), "-kerning", str(kerning), "label:" + text,
           "-trim", "+repage", "-colorspace", "Gray", "-depth", "8", "pgm:-"]
    try:
        out = subprocess.run(cmd, check=True, capture_output=True).stdout
    except FileNotFoundError:
        sys.exit("make_artwork: ImageMagick's convert is missing (scripts/setup installs it)")
    except subprocess.CalledProcessError as e:
        sys.exit("make_artwork: convert failed: " + e.stderr.decode(errors="replace"))
    # Binary PGM: "P5", width, height, maxval, one white-space byte, then the samples.
    fields, pos = [], 0
    while len(fields) < 4:
        while out[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not out[pos:pos + 1].isspace():
            pos += 1
        fields.append(out[start:pos])
    pos += 1
    if fields[0] != b"P5" or int(fields[3]) != 255:
        sys.exit("make_artwork: unexpected output from convert")
    w, h = int(fields[1]), int(fields[2])
    return w, h, out[pos:pos + w * h]


def draw_splash():
    W, H = SPLASH_W, SPLASH_H
    img = [[(0.0, 0.0, 0.0)] * W for _ in range(H)]

    # Background: near black, warming into dark red toward the lower right corner.
    diag = math.hypot(W, H)
    for y in range(H):
        row = img[y]
        for x in range(W):
            d = math.hypot(W - x, H - y) / diag
            t = (1.0 - smoothstep(0.0, 0.78, d)) ** 1.6
            row[x] = mix(BG_DARK, BG_RED, t)

    name_w, name_h, name_cov = render_text("Malvora", FONT_NAME, 50, 1.5)
    line_w, line_h, line_cov = render_text("Iniciando el navegador\u2026", FONT_LINE, 15, 0.6)

    # The mark and the name form one group, centred; the line of text sits below them.
    radius = 31.0
    gap = 18
    group_w = 2 * radius + gap + name_w
    left = (W - group_w) / 2.0
    cy = 108.0
    cx = left + radius
    name_x = int(round(left + 2 * radius + gap))
    name_y = int(round(cy - name_h / 2.0))
    line_x = (W - line_w) // 2
    line_y = 164

    # A faint red glow behind the mark.
    for y in range(H):
        row = img[y]
        for x in range(W):
            d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
            g = 0.22 * math.exp(-((max(0.0, d - radius * 0.6) / (radius * 1.5)) ** 2))
            if g > 0.004:
                row[x] = mix(row[x], MARK_DEEP, g)

    # The mark.
    x0, x1 = int(cx - radius - 2), int(cx + radius + 3)
    y0, y1 = int(cy - radius - 2), int(cy + radius + 3)
    for y in range(y0, y1):
        for x in range(x0, x1):
            a, c = mark_sample((x + 0.5 - cx) / radius, (y + 0.5 - cy) / radius, radius)
            if a > 0.0:
                img[y][x] = mix(img[y][x], c, a)

    def stamp(cov, w, h, ox, oy, colour):
        for j in range(h):
            for i in range(w):
                a = cov[j * w + i] / 255.0
                if a > 0.0:
                    img[oy + j][ox + i] = mix(img[oy + j][ox + i], colour, a)

    stamp(name_cov, name_w, name_h, name_x, name_y, NAME)
    stamp(line_cov, line_w, line_h, line_x, line_y, LINE_TEXT)

    # The thin red rule along the bottom edge, a little brighter toward the right.
    for y in range(H - 3, H):
        shade = 0.78 if y == H - 3 else 1.0
        for x in range(W):
            c = mix(mix(MARK_DEEP, RULE, 0.55 + 0.45 * x / (W - 1)), (0, 0, 0), 1.0 - shade)
            img[y][x] = c

    return [[tuple(to_byte(v + dither(x, y)) for v in img[y][x]) for x in range(W)]
            for y in range(H)]


def draw_side(percent):
    """The setup program's side picture at one scale: the mark on a flat dark red, a little above
    the middle, drawn at that scale rather than enlarged, so that it stays sharp."""
    k = percent / 100.0
    w, h = int(round(SIDE_W * k)), int(round(SIDE_H * k))
    radius = 43.0 * k
    cx, cy = w / 2.0, h / 2.0 - 20.0 * k
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            colour = SIDE_BG
            a, c = mark_sample((x + 0.5 - cx) / radius, (y + 0.5 - cy) / radius, radius)
            if a > 0.0:
                colour = mix(colour, c, a)
            row.append(tuple(to_byte(v) for v in colour))
        rows.append(row)
    return rows


def draw_icon(size):
    """RGBA rows of the mark at one icon size, with a one-pixel margin at the larger sizes."""
    margin = 0.5 if size <= 32 else size / 64.0
    radius = size / 2.0 - margin
    c = size / 2.0
    points, half = M_POINTS, M_HALF_WIDTH
    if size <= 48:
        # Hinting: a whole number of pixels for the stroke (two at least) and the legs' edges on
        # pixel boundaries, so that the letter stays crisp instead of smearing into the disc.
        width = max(2, int(round(2 * M_HALF_WIDTH * radius)))
        leg = M_POINTS[0][0] * radius
        leg = math.floor(leg) if width % 2 == 0 else math.floor(leg) + 0.5
        half = width / 2.0 / radius
        k = leg / radius / M_POINTS[0][0]
        points = tuple((px * k, py) for px, py in M_POINTS)
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            a, col = mark_sample((x + 0.5 - c) / radius, (y + 0.5 - c) / radius, radius,
                                 points, half)
            row.append(tuple(to_byte(v) for v in col) + (to_byte(a * 255.0),))
        rows.append(row)
    return rows


def bmp24(rows):
    h, w = len(rows), len(rows[0])
    stride = (w * 3 + 3) & ~3
    pixels = bytearray()
    for row in reversed(rows):  # bottom-up
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        line += b"\0" * (stride - len(line))
        pixels += line
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    return head + info + bytes(pixels)


def png(rows, alpha):
    h, w = len(rows), len(rows[0])
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for px in row:
            raw += bytes(px if alpha else px[:3])

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    ihdr = struct.pack(">IIBBBBB", w, h, 8, 6 if alpha else 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def icon_dib(rows):
    """A 32 bpp icon image: BITMAPINFOHEADER of double height, BGRA bottom-up, then the AND mask."""
    size = len(rows)
    xor = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            xor += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(mask_stride)
        for x, px in enumerate(row):
            if px[3] == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return info + bytes(xor) + bytes(mask)


def ico(images):
    """images: list of (size, RGBA rows), largest first. 256 px is stored as PNG, as Windows does."""
    blobs = [png(rows, True) if size >= 256 else icon_dib(rows) for size, rows in images]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for (size, _), blob in zip(images, blobs):
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    return out + b"".join(blobs)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--preview", metavar="DIR", help="also write PNG copies into DIR")
    ap.add_argument("--out", metavar="DIR", default=os.path.join(ROOT, "resources"),
                    help="where splash.bmp and malvora.ico go (default: resources/)")
    args = ap.parse_args()
    for font in (FONT_NAME, FONT_LINE):
        if not os.path.isfile(font):
            sys.exit("make_artwork: font %s is missing (scripts/setup installs it)" % font)

    splash = draw_splash()
    icons = [(s, draw_icon(s)) for s in ICON_SIZES]
    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(args.out, "splash.bmp"), "wb") as f:
        f.write(bmp24(splash))
    with open(os.path.join(args.out, "malvora.ico"), "wb") as f:
        f.write(ico(icons))
    sides = [(p, draw_side(p)) for p in SIDE_SCALES]
    for percent, rows in sides:
        with open(os.path.join(args.out, "setup-side-%d.bmp" % percent), "wb") as f:
            f.write(bmp24(rows))
    if args.preview:
        os.makedirs(args.preview, exist_ok=True)
        with open(os.path.join(args.preview, "splash.png"), "wb") as f:
            f.write(png(splash, False))
        for percent, rows in sides:
            with open(os.path.join(args.preview, "setup-side-%d.png" % percent), "wb") as f:
                f.write(png(rows, False))
        for size, rows in icons:
            with open(os.path.join(args.preview, "icon-%d.png" % size), "wb") as f:
                f.write(png(rows, True))


if __name__ == "__main__":
    main()
