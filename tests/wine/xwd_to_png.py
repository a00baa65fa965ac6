#!/usr/bin/env python3
"""Converts an xwd screen dump (true colour, as Xvfb gives) to a PNG, cropped to a rectangle.

  xwd_to_png.py DUMP.xwd OUT.png [LEFT TOP RIGHT BOTTOM]
"""
import struct
import sys
import zlib


def main():
    data = open(sys.argv[1], "rb").read()
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line, ncolors = fields[7], fields[11], fields[12], fields[19]
    # Lines may be padded beyond their pixels (Xvfb pads 24-bit lines to four bytes a pixel).
    step = bits_per_pixel // 8
    if step not in (3, 4):
        sys.exit("pixels of %d bits are not read here" % bits_per_pixel)
    left, top, right, bottom = (int(v) for v in sys.argv[3:7]) if len(sys.argv) >= 7 else (0, 0, width, height)
    left, top = max(left, 0), max(top, 0)
    right, bottom = min(right, width), min(bottom, height)
    pixels = data[header_size + 12 * ncolors:]
    rows = bytearray()
    for y in range(top, bottom):
        rows.append(0)
        line = pixels[y * bytes_per_line + step * left: y * bytes_per_line + step * right]
        for x in range(0, len(line), step):
            p = line[x:x + step]
            rows += bytes((p[2], p[1], p[0])) if byte_order == 0 else bytes(p[step - 3:])

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", right - left, bottom - top, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    open(sys.argv[2], "wb").write(png)


main()
