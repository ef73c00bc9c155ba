#!/usr/bin/env python3
"""Checks the header facts that security reviewers, hardened systems and
packer heuristics look at in a bootstrap executable, with tools we did not
write: Debian's python3-pefile, pescan (Debian's pev) and YARA.

    check_static_profile.py EXE [--compressed-payloads]

- pefile reports no warnings;
- DllCharacteristics has DYNAMIC_BASE, NX_COMPAT and NO_SEH, and the file
  carries a base relocation table (and is not marked as stripped of one),
  so the loader can move it, as ASLR and "force randomization for images"
  with "do not allow stripped images" require;
- no section is both writable and executable;
- the resource section is read-only, is the last section, and is where
  the resource data directory points (its first byte);
- the image checksum is valid;
- pescan prints no "suspicious" line, and its entropy verdict is "normal"
  (--compressed-payloads: "probably packed" is accepted, the nature of a
  file that carries compressed data);
- no rule of packer_marks.yar (beside this script) matches.

Prints every finding; exit status 1 when any check failed.
"""
import os
import subprocess
import sys

import pefile

from check_log import check, summary

DYNAMIC_BASE = 0x0040
NX_COMPAT = 0x0100
NO_SEH = 0x0400
FILE_RELOCS_STRIPPED = 0x0001
SCN_MEM_EXECUTE = 0x20000000
SCN_MEM_WRITE = 0x80000000
RULES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "packer_marks.yar")


def section_name(section):
    return section.Name.rstrip(b"\0").decode("latin-1")


def check_headers(pe):
    warnings = pe.get_warnings()
    check(not warnings, "no pefile warnings %s" % warnings)
    flags = pe.OPTIONAL_HEADER.DllCharacteristics
    wanted = DYNAMIC_BASE | NX_COMPAT | NO_SEH
    check(flags & wanted == wanted, "DllCharacteristics %#x has DYNAMIC_BASE, NX_COMPAT and NO_SEH" % flags)
    relocations = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]]
    check(relocations.Size > 0 and not pe.FILE_HEADER.Characteristics & FILE_RELOCS_STRIPPED,
          "a base relocation table of %d bytes, not marked stripped" % relocations.Size)
    for s in pe.sections:
        both = s.Characteristics & (SCN_MEM_WRITE | SCN_MEM_EXECUTE) == SCN_MEM_WRITE | SCN_MEM_EXECUTE
        check(not both, "section %s (%#x) is not both writable and executable" %
              (section_name(s), s.Characteristics))
    check(pe.verify_checksum(), "image checksum %#x matches the file" % pe.OPTIONAL_HEADER.CheckSum)


def check_resource_section(pe):
    directory = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]]
    last = pe.sections[-1]
    holding = [s for s in pe.sections if s.contains_rva(directory.VirtualAddress)]
    check(section_name(last) == ".rsrc", "the last section is .rsrc (%s)" % section_name(last))
    check(len(holding) == 1 and holding[0] is last and directory.VirtualAddress == last.VirtualAddress,
          "the resource directory (RVA %#x) begins the last section" % directory.VirtualAddress)
    check(not last.Characteristics & SCN_MEM_WRITE, "the resource section (%#x) is read-only" % last.Characteristics)


def check_pescan(path, compressed):
    run = subprocess.run(["pescan", "-v", path], capture_output=True, text=True)
    if not check(run.returncode == 0, "pescan reads the file"):
        return
    for line in run.stdout.splitlines():
        if line.strip().startswith("file entropy:"):
            verdicts = ["(normal)", "(probably packed)"] if compressed else ["(normal)"]
            check(any(v in line for v in verdicts), "pescan: %s" % line.strip())
        elif "suspicious" in line:
            check(False, "pescan: %s" % " ".join(line.split()))


def check_yara(path):
    run = subprocess.run(["yara", "--fail-on-warnings", RULES, path], capture_output=True, text=True)
    check(run.returncode == 0, "YARA runs packer_marks.yar (%s)" % run.stderr.strip())
    matches = [line.split()[0] for line in run.stdout.splitlines() if line.strip()]
    check(not matches, "no packer or dropper mark matches %s" % matches)


def main(argv):
    args = [a for a in argv[1:] if not a.startswith("--")]
    flags = set(a for a in argv[1:] if a.startswith("--"))
    if len(args) != 1 or not flags <= {"--compressed-payloads"}:
        sys.stderr.write(__doc__)
        return 2
    path = args[0]
    print("checking %s" % path)
    pe = pefile.PE(path)
    check_headers(pe)
    check_resource_section(pe)
    check_pescan(path, "--compressed-payloads" in flags)
    check_yara(path)
    return summary()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
