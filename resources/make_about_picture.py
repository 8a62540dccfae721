#!/usr/bin/env python3
"""Draws the About box picture, a 770 x 770 one-bit clock face, as XBM (C source).

    resources/make_about_picture.py > resources/about_clock.xbm

A round dial with minute and hour marks, hands at ten past ten and, in its lower half, a
seven-segment display reading 10:10 like the clocks this utility looks after.
"""

import math
import sys

SIZE = 770
CENTRE = (SIZE - 1) / 2.0
NAME = "about_clock"

OUTER_RING = (352.0, 372.0)     # radii, pixels
INNER_RING = (334.0, 338.0)
MINUTE_MARK = (300.0, 326.0, 2.5)   # from, to, half width
HOUR_MARK = (262.0, 326.0, 8.0)
QUARTER_MARK = (236.0, 326.0, 12.0)
CENTRE_DISC = 24.0

# Hands: angle in minutes on the dial (0 = twelve o'clock), length, tail, half width.
HANDS = [
    (50.0 + 10.0 / 12.0, 190.0, 30.0, 13.0),  # hour hand ten minutes past ten
    (10.0, 292.0, 36.0, 8.0),                              # minute hand at two
    (44.0, 306.0, 70.0, 2.5),                              # second hand
]

# Seven-segment display: frame, digit size and segment thickness.
DISPLAY = (245, 452, 525, 566)  # left, top, right, bottom
DISPLAY_BORDER = 5
DIGIT_W, DIGIT_H, SEG = 44, 80, 10
DIGIT_LEFTS = [268, 326, 404, 462]
DIGIT_TOP = 469
COLON_X = 385
SEGMENTS = {  # a b c d e f g
    "0": "abcdef",
    "1": "bc",
}


def segment_rects(digit, left, top):
    w, h, t = DIGIT_W, DIGIT_H, SEG
    half = top + h // 2
    rects = {
        "a": (left + t, top, left + w - t, top + t),
        "b": (left + w - t, top + t, left + w, half),
        "c": (left + w - t, half, left + w, top + h - t),
        "d": (left + t, top + h - t, left + w - t, top + h),
        "e": (left, half, left + t, top + h - t),
        "f": (left, top + t, left + t, half),
        "g": (left + t, half - t // 2, left + w - t, half + t // 2),
    }
    return [rects[s] for s in SEGMENTS[digit]]


def build_rects():
    rects = []
    for digit, left in zip("1010", DIGIT_LEFTS):
        rects.extend(segment_rects(digit, left, DIGIT_TOP))
    dot = SEG
    rects.append((COLON_X - dot // 2, DIGIT_TOP + 20, COLON_X + dot // 2, DIGIT_TOP + 20 + dot))
    rects.append((COLON_X - dot // 2, DIGIT_TOP + 50, COLON_X + dot // 2, DIGIT_TOP + 50 + dot))
    left, top, right, bottom = DISPLAY
    b = DISPLAY_BORDER
    rects += [(left, top, right, top + b), (left, bottom - b, right, bottom),
              (left, top, left + b, bottom), (right - b, top, right, bottom)]
    return rects


def hand_vectors():
    vectors = []
    for minutes, length, tail, half_width in HANDS:
        angle = minutes / 60.0 * 2.0 * math.pi
        vectors.append((math.sin(angle), -math.cos(angle), length, tail, half_width))
    return vectors


def on_mark(radius, angle_minutes):
    """True on a minute, hour or quarter mark (angle in minutes, 0-60)."""
    nearest = round(angle_minutes)
    across = abs(angle_minutes - nearest) / 60.0 * 2.0 * math.pi * radius
    if nearest % 15 == 0:
        inner, outer, half = QUARTER_MARK
    elif nearest % 5 == 0:
        inner, outer, half = HOUR_MARK
    else:
        inner, outer, half = MINUTE_MARK
    return inner <= radius <= outer and across <= half


def black(x, y, rects, hands):
    dx, dy = x - CENTRE, y - CENTRE
    radius = math.hypot(dx, dy)
    if OUTER_RING[0] <= radius <= OUTER_RING[1] or INNER_RING[0] <= radius <= INNER_RING[1]:
        return True
    if radius <= CENTRE_DISC:
        return True
    if radius > 0:
        angle = math.atan2(dx, -dy) % (2.0 * math.pi)
        if on_mark(radius, angle / (2.0 * math.pi) * 60.0):
            return True
    for ux, uy, length, tail, half_width in hands:
        along = dx * ux + dy * uy
        across = abs(-dx * uy + dy * ux)
        if -tail <= along <= length and across <= half_width:
            return True
    for left, top, right, bottom in rects:
        if left <= x < right and top <= y < bottom:
            return True
    return False


def main():
    rects = build_rects()
    hands = hand_vectors()
    row_bytes = (SIZE + 7) // 8
    data = bytearray()
    for y in range(SIZE):
        row = bytearray(row_bytes)
        for x in range(SIZE):
            if black(x, y, rects, hands):
                row[x // 8] |= 1 << (x % 8)  # XBM: least significant bit first, 1 = black
        data += row
    out = sys.stdout
    out.write(f"#define {NAME}_width {SIZE}\n#define {NAME}_height {SIZE}\n")
    out.write(f"static const unsigned char {NAME}_bits[] = {{\n")
    per_line = 16
    for i in range(0, len(data), per_line):
        chunk = data[i:i + per_line]
        out.write(",".join(f"0x{b:02x}" for b in chunk))
        out.write(",\n" if i + per_line < len(data) else "\n")
    out.write("};\n")


if __name__ == "__main__":
    main()
