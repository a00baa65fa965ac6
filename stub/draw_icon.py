#!/usr/bin/env python3
"""Draws the stub's icon, wexo.ico: a teal tile with an arrow going down into an open tray.

The picture is described by a few shapes in a unit square; each pixel's cover is measured on an
8 x 8 grid inside it, so the edges come out smooth at every size. Only the standard library is used.
The 16 and 32 pixel images are stored as bitmaps; the 48 pixel one as PNG, which Windows reads in
icons since Vista and which is a ninth of the size (the stub's size counts).
Run it from anywhere: python3 stub/draw_icon.py [--png PREFIX] writes stub/wexo.ico (and, with
--png, one PNG per size for looking at the result).
"""
import os
import struct
import sys
import zlib

SIZES = (16, 32, 48)
PNG_SIZES = (48,)
GRID = 8

TOP = (0x2F, 0xA8, 0x9A)      # the tile's colour at its top edge (RGB)
BOTTOM = (0x17, 0x5E, 0x73)   # and at its bottom edge
WHITE = (0xFF, 0xFF, 0xFF)


def in_rounded_square(x, y, lo, hi, r):
    cx = min(max(x, lo + r), hi - r)
    cy = min(max(y, lo + r), hi - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r and lo <= x <= hi and lo <= y <= hi


def in_box(x, y, x0, y0, x1, y1):
    return x0 <= x <= x1 and y0 <= y <= y1


def in_triangle(x, y, a, b, c):
    def side(p, q):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])
    s1, s2, s3 = side(a, b), side(b, c), side(c, a)
    return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)


def in_mark(x, y):
    """The white mark: the arrow's shaft and head, and the tray (floor and two walls)."""
    shaft = in_box(x, y, 0.43, 0.14, 0.57, 0.44)
    head = in_triangle(x, y, (0.27, 0.40), (0.73, 0.40), (0.50, 0.64))
    floor = in_box(x, y, 0.20, 0.75, 0.80, 0.84)
    walls = in_box(x, y, 0.20, 0.56, 0.29, 0.84) or in_box(x, y, 0.71, 0.56, 0.80, 0.84)
    return shaft or head or floor or walls


def pixel(px, py, size):
    """RGBA of one pixel, from its cover by the tile and by the mark."""
    tile = mark = 0
    for sy in range(GRID):
        for sx in range(GRID):
            x = (px + (sx + 0.5) / GRID) / size
            y = (py + (sy + 0.5) / GRID) / size
            if in_rounded_square(x, y, 0.03, 0.97, 0.20):
                tile += 1
                if in_mark(x, y):
                    mark += 1
    n = GRID * GRID
    if tile == 0:
        return (0, 0, 0, 0)
    t = (py + 0.5) / size
    base = tuple(round(TOP[i] + (BOTTOM[i] - TOP[i]) * t) for i in range(3))
    m = mark / tile
    rgb = tuple(round(base[i] + (WHITE[i] - base[i]) * m) for i in range(3))
    return rgb + (round(255 * tile / n),)


def draw(size):
    return [[pixel(x, y, size) for x in range(size)] for y in range(size)]


def icon_image(rows):
    """One image of the .ico: a BITMAPINFOHEADER, BGRA rows bottom up, and the AND mask."""
    size = len(rows)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b''.join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    stride = (size + 31) // 32 * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + pixels + bytes(mask)


def ico(images):
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b''
    for size, data in images:
        out += struct.pack('<BBBBHHII', size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        body += data
    return out + body


def png(rows):
    size = len(rows)
    raw = b''.join(b'\0' + b''.join(bytes(p) for p in row) for row in rows)
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    drawn = {size: draw(size) for size in SIZES}
    with open(os.path.join(here, 'wexo.ico'), 'wb') as f:
        f.write(ico([(size, png(drawn[size]) if size in PNG_SIZES else icon_image(drawn[size]))
                     for size in SIZES]))
    if len(sys.argv) == 3 and sys.argv[1] == '--png':
        for size in SIZES:
            with open('%s%d.png' % (sys.argv[2], size), 'wb') as f:
                f.write(png(drawn[size]))


if __name__ == '__main__':
    main()
