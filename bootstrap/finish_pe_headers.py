#!/usr/bin/env python3
"""Finishes the headers of a linked bootstrap executable in place: the
resource section becomes read-only (GNU ld marks it writable, as it does
every initialised data section; the bootstrap only reads its resources,
and the platform's own linker marks them read-only too), and the image
checksum is computed anew over the file.

    finish_pe_headers.py EXE

Nothing else changes: the DOS stub program, the relocation table and every
file offset stay as the linker wrote them. Refuses (exit status 1, file
unchanged) a file that is not a PE32 executable, or whose resource
section is not the last one (resource tools replace the last section in
place; one before another would be moved instead). Standard library only.
"""
import struct
import sys

E_LFANEW = 0x3C
PE_SIGNATURE = b"PE\0\0"
COFF_HEADER_SIZE = 20
SECTION_HEADER_SIZE = 40
PE32_MAGIC = 0x10B
CHECKSUM_FIELD = 64        # offset in the optional header
SCN_MEM_WRITE = 0x80000000
RESOURCE_SECTION = b".rsrc"


def fail(path, reason):
    sys.stderr.write("finish_pe_headers: %s: %s\n" % (path, reason))
    return 1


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


def finish(path):
    with open(path, "rb") as f:
        data = bytearray(f.read())
    if data[:2] != b"MZ" or len(data) < 0x40:
        return fail(path, "not an MZ executable")
    pe = struct.unpack_from("<I", data, E_LFANEW)[0]
    if data[pe:pe + 4] != PE_SIGNATURE:
        return fail(path, "no PE signature")
    coff = pe + 4
    sections = struct.unpack_from("<H", data, coff + 2)[0]
    optional_size = struct.unpack_from("<H", data, coff + 16)[0]
    optional = coff + COFF_HEADER_SIZE
    if struct.unpack_from("<H", data, optional)[0] != PE32_MAGIC:
        return fail(path, "not a PE32 optional header")
    table = optional + optional_size
    names = [bytes(data[table + SECTION_HEADER_SIZE * i:][:8]).rstrip(b"\0") for i in range(sections)]
    if not names or names[-1] != RESOURCE_SECTION or names.count(RESOURCE_SECTION) != 1:
        return fail(path, "the resource section is not the last section (%s)" % names)
    flags_at = table + SECTION_HEADER_SIZE * (sections - 1) + 36
    flags = struct.unpack_from("<I", data, flags_at)[0]
    struct.pack_into("<I", data, flags_at, flags & ~SCN_MEM_WRITE)
    checksum_at = optional + CHECKSUM_FIELD
    struct.pack_into("<I", data, checksum_at, image_checksum(data, checksum_at))
    with open(path, "wb") as f:
        f.write(data)
    return 0


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: finish_pe_headers.py EXE\n")
        return 2
    return finish(argv[1])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
