#!/usr/bin/env python3
"""Checks a built bootstrap executable with an independent PE reader
(Debian's python3-pefile): a 32-bit GUI program for i386 that imports from
kernel32, user32, shell32 and advapi32 only, whose resource table holds icon
group 1 (16, 32 and 48 pixels, 16 colours), version block 1, manifest 1 with
the identity, the common-controls dependency and the execution level
asInvoker, and the payloads under the named type MYRES in the neutral
language only.

    check_bootstrap_resources.py EXE [--packs] [--no-payloads]

--packs: PACK1 must be present and begin with "PackContainer".
--no-payloads: there must be no MYRES resource at all (the stub), and the
file at most 15 KiB (15,360 bytes), the stub's budget.
Prints every finding; exit status 1 when any check failed.
"""
import os
import struct
import sys
import xml.etree.ElementTree as ET

import pefile

from check_log import check, summary

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
IMAGE_FILE_MACHINE_I386 = 0x14C
PE32_MAGIC = 0x10B
SUBSYSTEM_WINDOWS_GUI = 2
STUB_BUDGET = 15 * 1024  # bytes: the stub with its icon group, version block and manifest
ICON_SIZES = [16, 32, 48]  # pixels, the order is not prescribed
ICON_BITS = 4              # 16 colours
ASM = "{urn:schemas-microsoft-com:asm.v1}"
# The execution level may be declared in either namespace Windows reads.
TRUST_NAMESPACES = ["{urn:schemas-microsoft-com:asm.v3}", "{urn:schemas-microsoft-com:asm.v2}"]
# Every DLL the bootstrap may import from (any other would be loaded from
# wherever the loader finds it first, and is not needed).
ALLOWED_DLLS = {"kernel32.dll", "user32.dll", "shell32.dll", "advapi32.dll"}


def entry_name(entry):
    return str(entry.name) if entry.name is not None else entry.id


def find_type(pe, key):
    for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry_name(entry) == key:
            return entry
    return None


def leaves(type_entry):
    """(resource name or id, language id, bytes) for every leaf of a type."""
    out = []
    for name_entry in type_entry.directory.entries:
        for lang_entry in name_entry.directory.entries:
            data = lang_entry.data.struct
            out.append((entry_name(name_entry), lang_entry.id,
                        pe_bytes(data.OffsetToData, data.Size)))
    return out


def pe_bytes(rva, size):
    return PE.get_data(rva, size)


def check_header(pe):
    check(pe.FILE_HEADER.Machine == IMAGE_FILE_MACHINE_I386, "machine is i386")
    check(pe.OPTIONAL_HEADER.Magic == PE32_MAGIC, "PE32 (32-bit) optional header")
    check(pe.OPTIONAL_HEADER.Subsystem == SUBSYSTEM_WINDOWS_GUI, "GUI subsystem")
    check(pe.verify_checksum(), "image checksum matches the file")


def check_icons(pe):
    group_type = find_type(pe, RT_GROUP_ICON)
    icon_type = find_type(pe, RT_ICON)
    if not check(group_type is not None and icon_type is not None, "icon resources present"):
        return
    groups = {name: data for name, _, data in leaves(group_type)}
    if not check(1 in groups, "icon group 1 present"):
        return
    icons = {name: data for name, _, data in leaves(icon_type)}
    data = groups[1]
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    check(kind == 1 and count == 3, "icon group 1 has three images (count %d)" % count)
    sizes = []
    for i in range(count):
        width, height, colours, _, planes, bits, length, icon_id = struct.unpack_from(
            "<BBBBHHIH", data, 6 + 14 * i)
        width = width or 256
        sizes.append(width)
        check(width == height, "icon image %d is square (%dx%d)" % (i, width, height))
        check(bits == ICON_BITS and colours == 16,
              "icon image %d has %d bits per pixel, %d colours" % (i, bits, colours))
        image = icons.get(icon_id)
        if not check(image is not None and len(image) == length,
                     "icon image %d (icon %d) present with its listed size" % (i, icon_id)):
            continue
        header_size, bmp_width, bmp_height, bmp_planes, bmp_bits = struct.unpack_from(
            "<IiiHH", image, 0)
        check(header_size == 40 and bmp_width == width and bmp_height == 2 * width
              and bmp_bits == ICON_BITS,
              "icon %d bitmap is %dx%d (mask included) at %d bpp" % (icon_id, bmp_width,
                                                                     bmp_height, bmp_bits))
    check(sorted(sizes) == ICON_SIZES, "icon sizes are 16, 32 and 48 (%s)" % sizes)


def check_version(pe):
    check(find_type(pe, RT_VERSION) is not None and
          1 in [name for name, _, _ in leaves(find_type(pe, RT_VERSION))], "version block 1 present")
    if not check(hasattr(pe, "VS_FIXEDFILEINFO"), "version block parsed"):
        return
    fixed = pe.VS_FIXEDFILEINFO[0]
    check((fixed.FileVersionMS, fixed.FileVersionLS) == (0x00000002, 0),
          "fixed file version 0.2.0.0")
    strings = {}
    for info in getattr(pe, "FileInfo", []):
        for block in info:
            for table in getattr(block, "StringTable", []):
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    wanted = {"CompanyName": "Packboot", "FileDescription": "Packboot installer bootstrap",
              "ProductName": "Packboot", "FileVersion": "0.2.0.0", "ProductVersion": "0.2.0.0"}
    for key, value in wanted.items():
        check(strings.get(key) == value, "version text %s = %r (%r)" % (key, value, strings.get(key)))


def check_manifest(pe):
    manifest_type = find_type(pe, RT_MANIFEST)
    found = {name: data for name, _, data in leaves(manifest_type)} if manifest_type else {}
    if not check(1 in found, "manifest 1 present"):
        return
    print("      manifest is %d bytes" % len(found[1]))
    try:
        root = ET.fromstring(found[1])
    except ET.ParseError as error:
        check(False, "manifest is well-formed XML (%s)" % error)
        return
    check(root.tag == ASM + "assembly" and root.get("manifestVersion") == "1.0",
          "manifest root is an asm.v1 assembly, manifestVersion 1.0")
    identity = root.find(ASM + "assemblyIdentity")
    check(identity is not None and identity.get("version") == "1.0.0.0"
          and identity.get("processorArchitecture") == "X86"
          and identity.get("type") == "win32" and bool(identity.get("name")),
          "own identity: version 1.0.0.0, X86, win32, named")
    dep = root.find(ASM + "dependency/" + ASM + "dependentAssembly/" + ASM + "assemblyIdentity")
    wanted = {"type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
              "processorArchitecture": "X86", "publicKeyToken": "6595b64144ccf1df",
              "language": "*"}
    check(dep is not None and all(dep.get(k) == v for k, v in wanted.items()),
          "dependency on Microsoft.Windows.Common-Controls 6.0.0.0, X86, any language, "
          "token 6595b64144ccf1df")
    # Without a level, Windows' installer detection takes a program whose
    # texts say "install" for an installer and asks for elevation.
    levels = []
    for ns in TRUST_NAMESPACES:
        path = "trustInfo/security/requestedPrivileges/requestedExecutionLevel"
        levels += root.findall(ns + path.replace("/", "/" + ns))
    check(len(levels) == 1 and levels[0].get("level") == "asInvoker"
          and levels[0].get("uiAccess") == "false",
          "one requested execution level: asInvoker, uiAccess false (%s)" %
          [dict(level.attrib) for level in levels])


def check_imports(pe):
    if not check(hasattr(pe, "DIRECTORY_ENTRY_IMPORT"), "import table present"):
        return
    dlls = sorted(entry.dll.decode().lower() for entry in pe.DIRECTORY_ENTRY_IMPORT)
    check(set(dlls) <= ALLOWED_DLLS and len(dlls) == len(set(dlls)),
          "imports from kernel32, user32, shell32 and advapi32 only (%s)" % dlls)
    check(not hasattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT"), "no delay-load imports")


def check_payloads(pe, want_packs, want_none):
    payload_type = find_type(pe, "MYRES")
    if want_none:
        check(payload_type is None, "no MYRES payloads")
        return
    if not check(payload_type is not None, "MYRES payload type present"):
        return
    found = leaves(payload_type)
    names = [name for name, _, _ in found]
    check(len(names) == len(set(names)), "every payload stored once (%s)" % names)
    check(all(lang == 0 for _, lang, _ in found), "every payload in the neutral language 0")
    if want_packs:
        packs = {name: data for name, _, data in found}
        check("PACK1" in packs, "PACK1 present (stored in capitals)")
        check(packs.get("PACK1", b"").startswith(b"PackContainer"),
              "PACK1 begins with PackContainer")


def main(argv):
    global PE
    args = [a for a in argv[1:] if not a.startswith("--")]
    flags = set(a for a in argv[1:] if a.startswith("--"))
    if len(args) != 1 or not flags <= {"--packs", "--no-payloads"}:
        sys.stderr.write(__doc__)
        return 2
    PE = pefile.PE(args[0])
    print("checking %s" % args[0])
    check_header(PE)
    check_imports(PE)
    if not check(hasattr(PE, "DIRECTORY_ENTRY_RESOURCE"), "resource table present"):
        return 1
    check_icons(PE)
    check_version(PE)
    check_manifest(PE)
    check_payloads(PE, "--packs" in flags, "--no-payloads" in flags)
    if "--no-payloads" in flags:
        size = os.path.getsize(args[0])
        check(size <= STUB_BUDGET, "stub of %d bytes, at most %d" % (size, STUB_BUDGET))
    return summary()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
