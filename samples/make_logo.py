#!/usr/bin/env python3
"""Writes samples/logo.bmp, the demo add-on's logo: a 64x64 8-bit bitmap
(BITMAPINFOHEADER, 256-colour palette, bottom-up rows) showing a box on a
blue gradient. Deterministic: the same bytes on every run.

    python3 samples/make_logo.py samples/logo.bmp
"""
import struct
import sys

SIZE = 64                      # pixels, square
PALETTE_ENTRIES = 256          # colours in the palette
HEADER_BYTES = 14 + 40 + 4 * PALETTE_ENTRIES


def palette():
    # 0..127: a dark-to-light blue ramp for the background; 128..255: a
    # brown-to-gold ramp for the box. Each entry is blue, green, red, 0.
    entries = []
    for i in range(128):
        entries.append(bytes((96 + i, 32 + i // 2, 16, 0)))
    for i in range(128):
        entries.append(bytes((24 + i // 4, 64 + i, 128 + i, 0)))
    return b"".join(entries)


def pixel(x, y):
    # y counts from the top. The box fills the middle; its lid is lighter.
    inside = 14 <= x < 50 and 18 <= y < 52
    if inside:
        if y < 26:
            return 255 - (x - 14)
        edge = x in (14, 49) or y == 51
        return 140 if edge else 200 - (y - 26)
    return min(127, (x + y) * 127 // (2 * SIZE - 2))


def main(path):
    rows = []
    for y in reversed(range(SIZE)):  # bottom-up
        rows.append(bytes(pixel(x, y) for x in range(SIZE)))
    pixels = b"".join(rows)          # 64 bytes per row: no padding needed
    file_header = struct.pack("<2sIHHI", b"BM", HEADER_BYTES + len(pixels), 0, 0, HEADER_BYTES)
    info_header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE, 1, 8, 0, len(pixels),
                              2835, 2835, PALETTE_ENTRIES, 0)
    with open(path, "wb") as out:
        out.write(file_header + info_header + palette() + pixels)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "logo.bmp")
