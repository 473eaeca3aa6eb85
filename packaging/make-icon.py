#!/usr/bin/env python3
"""Draws packaging/vrn-map-manager.ico: a rounded tile of field strips (green, wheat and earth)
under a white map pin, at 16, 32 and 48 pixels, and the same drawing as the PNGs a Linux desktop's
menu shows (packaging/icons/hicolor/<n>x<n>/apps/vrn-map-manager.png). Run it again after changing
the drawing:  make-icon.py [ICO] [ICONS-FOLDER]

With --installer-picture it draws instead the picture beside the installer's last page (a 164 x 314
BMP, as nsis's pages take it): the tile over wide field strips. The build makes it:
  make-icon.py --installer-picture BMP"""
import math
import os
import struct
import sys
import zlib

STRIPS = [(56, 142, 60), (214, 180, 84), (46, 110, 50), (141, 110, 74)]


def pixel(x, y, n):
    """The colour (r, g, b, a) at the centre of pixel (x, y) of an n x n icon."""
    u, v = (x + 0.5) / n, (y + 0.5) / n
    r = 0.18  # corner radius, as a share of the side
    cx, cy = min(max(u, r), 1 - r), min(max(v, r), 1 - r)
    if math.hypot(u - cx, v - cy) > r:
        return (0, 0, 0, 0)
    # The pin: a round head over a point, at the upper middle.
    hx, hy, hr = 0.5, 0.38, 0.2
    d = math.hypot(u - hx, v - hy)
    in_point = hy <= v <= 0.82 and abs(u - hx) <= hr * (0.82 - v) / (0.82 - hy)
    if d <= hr or in_point:
        return (140, 30, 30, 255) if d <= hr * 0.45 else (255, 255, 255, 255)
    strip = STRIPS[int((u + v) * 4) % len(STRIPS)]
    return strip + (255,)


def dib(n):
    rows = []
    for y in reversed(range(n)):  # a DIB stores its rows bottom up
        rows.append(b"".join(struct.pack("BBBB", b, g, r, a) for r, g, b, a in (pixel(x, y, n) for x in range(n))))
    mask_row = ((n + 31) // 32) * 4
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, 0, 0, 0, 0, 0)
    return header + b"".join(rows) + b"\0" * (mask_row * n)


def png(n):
    """The n x n drawing as a PNG (8-bit RGBA, rows unfiltered)."""
    raw = b"".join(b"\0" + b"".join(struct.pack("BBBB", *pixel(x, y, n)) for x in range(n)) for y in range(n))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", n, n, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


PNG_SIZES = [48, 128, 256]


def write_pngs(folder):
    for n in PNG_SIZES:
        apps = os.path.join(folder, "hicolor", f"{n}x{n}", "apps")
        os.makedirs(apps, exist_ok=True)
        with open(os.path.join(apps, "vrn-map-manager.png"), "wb") as f:
            f.write(png(n))


def write_ico(out):
    sizes = [16, 32, 48]
    images = [dib(n) for n in sizes]
    offset = 6 + 16 * len(sizes)
    entries = b""
    for n, image in zip(sizes, images):
        entries += struct.pack("<BBBBHHII", n, n, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    with open(out, "wb") as f:
        f.write(struct.pack("<HHH", 0, 1, len(sizes)) + entries + b"".join(images))


PICTURE_WIDTH, PICTURE_HEIGHT = 164, 314
PICTURE_TILE = 112  # the tile's side, centred across the picture
PICTURE_TILE_TOP = 56


PICTURE_GROUND = (24, 58, 32)  # the dark green the strips fade into, so that the tile stands out


def picture_background(u, v):
    """Wide field strips across the picture, faded into dark green and more so towards its foot, at
    (u, v) in picture pixels."""
    strip = STRIPS[int((v - u * 0.35) / 34) % len(STRIPS)]
    keep = 0.45 - 0.25 * v / PICTURE_HEIGHT
    return tuple(c * keep + g * (1 - keep) for c, g in zip(strip, PICTURE_GROUND))


def picture_pixel(x, y):
    """The picture's colour (r, g, b) at pixel (x, y), sampled 3 x 3 so that the tile's edges are smooth."""
    left = (PICTURE_WIDTH - PICTURE_TILE) / 2
    total = [0.0, 0.0, 0.0]
    for sy in range(3):
        for sx in range(3):
            u, v = x + (sx + 0.5) / 3, y + (sy + 0.5) / 3
            colour = picture_background(u, v)
            tu, tv = u - left, v - PICTURE_TILE_TOP
            if 0 <= tu < PICTURE_TILE and 0 <= tv < PICTURE_TILE:
                # The icon's drawing at the tile's size, sampled at this point.
                r, g, b, a = pixel(tu - 0.5, tv - 0.5, PICTURE_TILE)
                if a:
                    colour = (r, g, b)
            for i in range(3):
                total[i] += colour[i]
    return tuple(min(255, int(round(c / 9))) for c in total)


def write_installer_picture(out):
    """A bottom-up 24-bit BMP; each row of 164 pixels is 492 bytes, already a multiple of four."""
    rows = []
    for y in reversed(range(PICTURE_HEIGHT)):
        rows.append(b"".join(struct.pack("BBB", b, g, r) for r, g, b in (picture_pixel(x, y) for x in range(PICTURE_WIDTH))))
    pixels = b"".join(rows)
    info = struct.pack("<IiiHHIIiiII", 40, PICTURE_WIDTH, PICTURE_HEIGHT, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    with open(out, "wb") as f:
        f.write(header + info + pixels)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--installer-picture":
        write_installer_picture(sys.argv[2])
        sys.exit(0)
    here = os.path.dirname(os.path.abspath(__file__))
    write_ico(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "vrn-map-manager.ico"))
    write_pngs(sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, "icons"))
