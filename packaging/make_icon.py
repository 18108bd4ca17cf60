#!/usr/bin/env python3
"""Draws the Korvel Rental icon: a 512 x 512 RGBA PNG (standard library only).

    python3 packaging/make_icon.py packaging/korvel-rental.png

The artwork is a rounded teal tile carrying a white "K" whose upper arm is an amber
rental tag. Shapes are signed distance fields, so every edge is anti-aliased.
"""
import math
import struct
import sys
import zlib

SIZE = 512


def rounded_box(px, py, cx, cy, half_w, half_h, radius):
    qx = abs(px - cx) - half_w + radius
    qy = abs(py - cy) - half_h + radius
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def capsule(px, py, ax, ay, bx, by, radius):
    abx, aby = bx - ax, by - ay
    t = ((px - ax) * abx + (py - ay) * aby) / (abx * abx + aby * aby)
    t = min(max(t, 0.0), 1.0)
    return math.hypot(px - ax - abx * t, py - ay - aby * t) - radius


def circle(px, py, cx, cy, radius):
    return math.hypot(px - cx, py - cy) - radius


def coverage(distance):
    return min(max(0.5 - distance, 0.0), 1.0)


def soft(distance, blur):
    return min(max(0.5 - distance / blur, 0.0), 1.0)


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def over(dst, color, alpha):
    """Source-over of a straight colour with `alpha` onto a premultiplied (r, g, b, a)."""
    r, g, b, a = dst
    return (color[0] * alpha + r * (1 - alpha), color[1] * alpha + g * (1 - alpha),
            color[2] * alpha + b * (1 - alpha), alpha + a * (1 - alpha))


TEAL_TOP = (20, 160, 150)
TEAL_BOTTOM = (12, 74, 96)
WHITE = (250, 252, 252)
AMBER = (250, 176, 40)
SHADOW = (4, 30, 40)

# The letter: a stem and two arms, all capsules of the same weight.
STROKE = 34
STEM = (178, 128, 178, 384)
LOWER_ARM = (220, 262, 340, 384)
UPPER_ARM = (196, 262, 318, 140)  # the tag: ends in a hole
TAG_HOLE = (318, 140, 13)


def letter_distance(px, py):
    return min(capsule(px, py, *STEM, STROKE), capsule(px, py, *LOWER_ARM, STROKE))


def tag_distance(px, py):
    arm = capsule(px, py, *UPPER_ARM, STROKE)
    return max(arm, -circle(px, py, *TAG_HOLE))


def pixel(x, y):
    px, py = x + 0.5, y + 0.5
    color = (0.0, 0.0, 0.0, 0.0)

    tile = rounded_box(px, py, 256, 260, 216, 216, 96)
    color = over(color, SHADOW, 0.28 * soft(rounded_box(px, py, 256, 268, 216, 216, 96), 14))
    t = min(max((px * 0.35 + py) / (SIZE * 1.35), 0.0), 1.0)
    color = over(color, mix(TEAL_TOP, TEAL_BOTTOM, t), coverage(tile))
    # A faint light that fades down the upper half of the tile.
    sheen = min(max(1.0 - (py - 44) / 230, 0.0), 1.0)
    color = over(color, (255, 255, 255), 0.08 * sheen * coverage(tile))

    shadow = min(letter_distance(px - 0, py - 7), tag_distance(px - 0, py - 7))
    color = over(color, SHADOW, 0.30 * soft(shadow, 10) * coverage(tile))
    color = over(color, WHITE, coverage(letter_distance(px, py)))
    color = over(color, AMBER, coverage(tag_distance(px, py)))
    return color


def rgba_rows():
    for y in range(SIZE):
        row = bytearray(b"\x00")  # filter type: none
        for x in range(SIZE):
            r, g, b, a = pixel(x, y)
            if a > 0:
                r, g, b = r / a, g / a, b / a
            row += bytes(int(round(min(max(v, 0), 255))) for v in (r, g, b, a * 255))
        yield bytes(row)


def png(rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make_icon.py OUTPUT.png")
    with open(sys.argv[1], "wb") as out:
        out.write(png(rgba_rows()))
