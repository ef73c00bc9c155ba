#!/usr/bin/env python3
"""Writes a bitmap resource of a Windows executable as a .bmp file.

    extract_bitmap.py EXE RESOURCE_ID OUT.bmp

The resource holds a BITMAPINFOHEADER, its colour table and the pixels; the
file gets the 14-byte BITMAPFILEHEADER in front. Deterministic: the same
executable gives the same bytes. Needs python3-pefile.
"""
import struct
import sys

import pefile

RT_BITMAP = 2
FILE_HEADER_BYTES = 14


def main():
    exe, resource_id, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    pe = pefile.PE(exe, fast_load=True)
    pe.parse_data_directories(
        directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.id != RT_BITMAP:
            continue
        for entry in kind.directory.entries:
            if entry.id != resource_id:
                continue
            leaf = entry.directory.entries[0].data.struct
            data = pe.get_data(leaf.OffsetToData, leaf.Size)
            info_bytes, = struct.unpack_from("<I", data, 0)
            bits, = struct.unpack_from("<H", data, 14)
            colours, = struct.unpack_from("<I", data, 32)
            if bits <= 8 and colours == 0:
                colours = 1 << bits
            pixels_at = FILE_HEADER_BYTES + info_bytes + 4 * colours
            header = b"BM" + struct.pack("<IHHI", FILE_HEADER_BYTES + len(data), 0, 0, pixels_at)
            with open(out, "wb") as f:
                f.write(header + data)
            return 0
    print(f"extract_bitmap: no bitmap {resource_id} in {exe}", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
