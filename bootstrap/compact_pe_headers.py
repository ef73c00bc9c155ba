#!/usr/bin/env python3
"""Shrinks the headers of a linked PE executable in place by dropping the
DOS stub program: the PE header moves up to offset 0x40, right behind the
64-byte MZ header, and when the headers then fit in fewer file-alignment
units, every section's raw data moves up by the difference.

    compact_pe_headers.py EXE

The MZ header's own fields stay (a DOS system only learns from them that
the file is not its kind); nothing that Windows reads changes meaning:
virtual addresses, sizes and the entry point are untouched, only file
offsets move, and the image checksum is computed anew over the moved
bytes. Refuses (exit status 1, file unchanged) files it cannot move
safely: a COFF symbol table, a certificate table or debug data (all of
which hold file offsets), or data beyond the last section. Standard
library only.
"""
import struct
import sys

MZ_HEADER_SIZE = 0x40   # the fixed MZ header; e_lfanew is its last field
E_LFANEW = 0x3C
PE_SIGNATURE = b"PE\0\0"
COFF_HEADER_SIZE = 20
SECTION_HEADER_SIZE = 40
CERTIFICATE_DIRECTORY = 4  # data directory entries holding file offsets
DEBUG_DIRECTORY = 6


def fail(path, reason):
    sys.stderr.write("compact_pe_headers: %s: %s\n" % (path, reason))
    return 1


def align(value, unit):
    return (value + unit - 1) // unit * unit


def image_checksum(data, checksum_offset):
    """The PE image checksum: the file's 16-bit little-endian words added
    with the carries folded back in, the checksum field itself counted as
    zero, then the file's length added."""
    padded = bytes(data) + b"\0" * (len(data) & 1)
    words = struct.unpack_from("<%dH" % (len(padded) // 2), padded)
    total = sum(words) - sum(struct.unpack_from("<2H", padded, checksum_offset))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def compact(path):
    with open(path, "rb") as f:
        data = bytearray(f.read())
    if data[:2] != b"MZ" or len(data) < MZ_HEADER_SIZE:
        return fail(path, "not an MZ executable")
    pe = struct.unpack_from("<I", data, E_LFANEW)[0]
    if data[pe:pe + 4] != PE_SIGNATURE:
        return fail(path, "no PE signature")
    coff = pe + 4
    sections, symbols, optional_size = (struct.unpack_from("<H", data, coff + 2)[0],
                                        struct.unpack_from("<I", data, coff + 8)[0],
                                        struct.unpack_from("<H", data, coff + 16)[0])
    optional = coff + COFF_HEADER_SIZE
    if struct.unpack_from("<H", data, optional)[0] != 0x10B:
        return fail(path, "not a PE32 optional header")
    file_alignment = struct.unpack_from("<I", data, optional + 36)[0]
    headers_size = struct.unpack_from("<I", data, optional + 60)[0]
    directory_count = struct.unpack_from("<I", data, optional + 92)[0]
    directories = optional + 96
    for index in (CERTIFICATE_DIRECTORY, DEBUG_DIRECTORY):
        if index < directory_count and struct.unpack_from("<II", data, directories + 8 * index)[1]:
            return fail(path, "holds a certificate or debug directory")
    if symbols:
        return fail(path, "holds a COFF symbol table")
    table = optional + optional_size
    header_end = table + SECTION_HEADER_SIZE * sections
    if pe == MZ_HEADER_SIZE:
        return 0   # already compact
    if pe < MZ_HEADER_SIZE:
        return fail(path, "PE header inside the MZ header")

    raw = []  # (header offset, raw pointer, raw size) per section
    end_of_sections = headers_size
    for i in range(sections):
        entry = table + SECTION_HEADER_SIZE * i
        size, pointer = struct.unpack_from("<II", data, entry + 16)
        raw.append((entry, pointer, size))
        if size:
            if pointer < headers_size:
                return fail(path, "section data inside the headers")
            end_of_sections = max(end_of_sections, pointer + size)
    if end_of_sections != len(data):
        return fail(path, "data after the last section")

    moved = data[pe:header_end]
    new_pe = MZ_HEADER_SIZE
    new_headers_size = align(new_pe + len(moved), file_alignment)
    shift = headers_size - new_headers_size
    out = bytearray(data[:MZ_HEADER_SIZE])
    struct.pack_into("<I", out, E_LFANEW, new_pe)
    out += moved
    out += bytes(new_headers_size - len(out))
    # Fix the moved copies of the header fields that change.
    new_optional = optional - pe + new_pe
    struct.pack_into("<I", out, new_optional + 60, new_headers_size)
    new_table = table - pe + new_pe
    for i, (_, pointer, size) in enumerate(raw):
        if size:
            struct.pack_into("<I", out, new_table + SECTION_HEADER_SIZE * i + 20, pointer - shift)
    out += data[headers_size:]
    struct.pack_into("<I", out, new_optional + 64, image_checksum(out, new_optional + 64))
    with open(path, "wb") as f:
        f.write(out)
    return 0


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: compact_pe_headers.py EXE\n")
        return 2
    return compact(argv[1])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
