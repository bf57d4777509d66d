#!/usr/bin/env python3
"""Draws the panel's icon and writes favicon.ico: four 32-bit BMP images, 48, 32, 24 and 16 px.

The picture: a teal tile holding a white ticket with a notch on each side and a teal number bar.
Drawn by coverage (supersampled), so the small sizes stay smooth.
"""
import struct
import sys

TEAL = (0x00, 0x60, 0x60)
WHITE = (0xFF, 0xFF, 0xFF)
SAMPLES = 6


def inside_round_rect(x, y, x0, y0, x1, y1, r):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def shade(u, v):
    """Colour and alpha at (u, v) in the unit square."""
    if not inside_round_rect(u, v, 0.0, 0.0, 1.0, 1.0, 0.18):
        return None
    ticket = inside_round_rect(u, v, 0.14, 0.26, 0.86, 0.74, 0.06)
    notch = (u - 0.14) ** 2 + (v - 0.5) ** 2 < 0.09 ** 2 or (u - 0.86) ** 2 + (v - 0.5) ** 2 < 0.09 ** 2
    bar = 0.30 <= u <= 0.70 and 0.44 <= v <= 0.56
    if ticket and not notch and not bar:
        return WHITE
    return TEAL


def render(size):
    pixels = []  # rows top to bottom of (b, g, r, a)
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0, 0, 0]
            hits = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = shade((px + (sx + 0.5) / SAMPLES) / size, (py + (sy + 0.5) / SAMPLES) / size)
                    if c is not None:
                        hits += 1
                        for i in range(3):
                            acc[i] += c[i]
            if hits == 0:
                row.append((0, 0, 0, 0))
            else:
                r, g, b = (round(a / hits) for a in acc)
                row.append((b, g, r, round(255 * hits / SAMPLES ** 2)))
        pixels.append(row)
    return pixels


def bmp_entry(size):
    pixels = render(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = b"".join(bytes(p) for row in reversed(pixels) for p in row)
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(pixels):
        bits = bytearray(mask_stride)
        for x, p in enumerate(row):
            if p[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + xor + bytes(mask)


def main(path):
    sizes = [48, 32, 24, 16]
    images = [bmp_entry(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, img in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    out += b"".join(images)
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "favicon.ico")
