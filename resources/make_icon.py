#!/usr/bin/env python3
"""Writes Packboot's icon: one .ico file with three images, 16, 32 and 48
pixels square, 16 colours (4 bits per pixel) each.

    make_icon.py OUTPUT.ico

The picture is drawn from integer rules alone (a parcel: an outlined box
with a band of tape and a shadow, on a transparent ground), so the output is
the same byte for byte on every run. Standard library only.
"""
import struct
import sys

SIZES = (16, 32, 48)  # square image sizes in pixels, in file order
BITS_PER_PIXEL = 4    # 16 colours
PALETTE_COLOURS = 16

# The 16-colour palette as (red, green, blue); indices are named below.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, OLIVE, GREY, YELLOW, WHITE, BLUE = 0, 3, 8, 11, 15, 4
TRANSPARENT = None  # a pixel left to the background (AND mask bit set)


def pixel(size, x, y):
    """Palette index of pixel (x, y), y counted from the top; or TRANSPARENT."""
    margin = max(1, size // 8)        # empty border around the parcel
    shadow = max(1, size // 16)       # offset of the drop shadow
    left, top = margin, margin + size // 8
    right, bottom = size - margin - shadow - 1, size - margin - shadow - 1
    inside = left <= x <= right and top <= y <= bottom
    if not inside:
        if left + shadow <= x <= right + shadow and top + shadow <= y <= bottom + shadow:
            return GREY
        return TRANSPARENT
    if x in (left, right) or y in (top, bottom):
        return BLACK
    middle = (left + right) // 2
    tape = max(1, size // 12)
    if abs(x - middle) < tape or abs(y - (top + bottom) // 2) < tape:
        return BLUE
    if y < top + max(2, size // 6):
        return YELLOW                  # the lit lid
    return OLIVE if (x + y) % 7 == 0 and size >= 32 else YELLOW


def row_bytes(bits_per_pixel, width):
    """Bytes of one bitmap row, padded to a multiple of 4."""
    return (width * bits_per_pixel + 31) // 32 * 4


def image(size):
    """One icon image: BITMAPINFOHEADER, palette, colour bits, mask bits."""
    colour_row = row_bytes(BITS_PER_PIXEL, size)
    mask_row = row_bytes(1, size)
    colour = bytearray()
    mask = bytearray()
    for y in reversed(range(size)):   # bitmaps are stored bottom row first
        indices = [pixel(size, x, y) for x in range(size)]
        packed = bytearray(colour_row)
        bits = bytearray(mask_row)
        for x, index in enumerate(indices):
            value = 0 if index is TRANSPARENT else index
            packed[x // 2] |= value << (4 if x % 2 == 0 else 0)
            if index is TRANSPARENT:
                bits[x // 8] |= 0x80 >> (x % 8)
        colour += packed
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, BITS_PER_PIXEL, 0,
                         len(colour) + len(mask), 0, 0, PALETTE_COLOURS, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    return header + palette + bytes(colour) + bytes(mask)


def icon_file():
    images = [image(size) for size in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))   # ICONDIR: reserved, icon, count
    offset = len(out) + 16 * len(images)
    for size, data in zip(SIZES, images):
        # ICONDIRENTRY: width, height, colours, reserved, planes, bits, size, offset
        out += struct.pack("<BBBBHHII", size, size, PALETTE_COLOURS, 0, 1,
                           BITS_PER_PIXEL, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: make_icon.py OUTPUT.ico\n")
        return 2
    with open(argv[1], "wb") as f:
        f.write(icon_file())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
