#!/usr/bin/env python3
"""check_static_profile.py must refuse a copy of a good bootstrap with one
fault put in: each row changes the headers the way a fault in the build
would, makes the checksum valid again (except where the checksum is the
fault), and expects exit status 1 with the named finding among the lines.

    static_profile_faults.py EXE WORK_DIR

Hunts a profile check that passes files the loader or a reviewer would
refuse: a check that reads the wrong field, or compares with the wrong
value, passes one of these rows.
"""
import os
import struct
import subprocess
import sys

import pefile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_static_profile.py")
SCN_MEM_WRITE = 0x80000000
DYNAMIC_BASE = 0x0040
FILE_RELOCS_STRIPPED = 0x0001
BASERELOC = pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]


def headers(data):
    """(e_lfanew, optional header offset, section table offset, sections)."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    count, optional_size = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
    return pe, pe + 24, pe + 24 + optional_size, count


def set_section_flags(data, index, add=0, remove=0):
    _, _, table, count = headers(data)
    at = table + 40 * (index % count) + 36
    struct.pack_into("<I", data, at, (struct.unpack_from("<I", data, at)[0] | add) & ~remove)


def as_old_stub(data):
    """No relocations (stripped, no DYNAMIC_BASE) and a writable .rsrc."""
    pe, optional, _, _ = headers(data)
    struct.pack_into("<H", data, optional + 70, struct.unpack_from("<H", data, optional + 70)[0] & ~DYNAMIC_BASE)
    struct.pack_into("<II", data, optional + 96 + 8 * BASERELOC, 0, 0)
    struct.pack_into("<H", data, pe + 22, struct.unpack_from("<H", data, pe + 22)[0] | FILE_RELOCS_STRIPPED)
    set_section_flags(data, -1, add=SCN_MEM_WRITE)


def writable_code(data):
    set_section_flags(data, 0, add=SCN_MEM_WRITE)


def writable_resources(data):
    set_section_flags(data, -1, add=SCN_MEM_WRITE)


def without_dos_stub(data):
    """The PE header moved up behind the MZ header, as a header compactor
    does (the headers keep their size, so no section moves)."""
    pe, _, table, count = headers(data)
    end = table + 40 * count
    moved = bytes(data[pe:end])
    data[0x40:end] = bytes(end - 0x40)
    data[0x40:0x40 + len(moved)] = moved
    struct.pack_into("<I", data, 0x3C, 0x40)


def fix_checksum(data):
    pe = pefile.PE(data=bytes(data), fast_load=True)
    _, optional, _, _ = headers(data)
    struct.pack_into("<I", data, optional + 64, pe.generate_checksum())


def bad_checksum(data):
    _, optional, _, _ = headers(data)
    struct.pack_into("<I", data, optional + 64, struct.unpack_from("<I", data, optional + 64)[0] ^ 0x10)


ROWS = [
    # (label, change, checksum made valid again, a finding that must fail)
    ("the old stub: no relocations, writable .rsrc", as_old_stub, True, "DYNAMIC_BASE"),
    ("the old stub: no relocations, writable .rsrc", as_old_stub, True, "base relocation table"),
    ("the old stub: no relocations, writable .rsrc", as_old_stub, True, "is read-only"),
    ("a writable and executable .text", writable_code, True, "is not both writable and executable"),
    ("a writable .rsrc alone", writable_resources, True, "is read-only"),
    ("a bad checksum", bad_checksum, False, "image checksum"),
    ("headers without the DOS stub program", without_dos_stub, True, "DOS stub"),
    ("headers without the DOS stub program", without_dos_stub, True, "HeadersWithoutDosStub"),
]


def main(argv):
    exe, work = argv[1:3]
    os.makedirs(work, exist_ok=True)
    with open(exe, "rb") as f:
        original = f.read()
    failures = []
    for number, (label, change, valid, finding) in enumerate(ROWS):
        data = bytearray(original)
        change(data)
        if valid:
            fix_checksum(data)
        copy = os.path.join(work, "fault%d.exe" % number)
        with open(copy, "wb") as f:
            f.write(data)
        run = subprocess.run([sys.executable, CHECK, copy], capture_output=True, text=True)
        failed = [line for line in run.stdout.splitlines() if line.startswith("FAIL")]
        if run.returncode != 1 or not any(finding in line for line in failed):
            failures.append("%s: exit %d, no failed check naming %r among %s" %
                            (label, run.returncode, finding, failed))
    for failure in failures:
        print("static_profile_faults: " + failure)
    print("static_profile_faults: %s" % ("ok" if not failures else "FAILED"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
