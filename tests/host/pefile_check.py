#!/usr/bin/python3
"""A PE reader that is not ours (Debian's python3-pefile) reads a bootstrap
made by `packboot build` and must see what packboot says it wrote: every
payload resource with the same bytes, the packs in order, the icon group
from the given .ico, the version texts (and none of the stub's), a
checksum that matches its own,
and no header problem that the stub did not already have.

    pefile_check.py PACKBOOT STUB SAMPLES_DIR WORK_DIR
"""
import json
import os
import struct
import subprocess
import sys

import pefile

packboot, stub, samples, work = sys.argv[1:5]
if not os.path.exists(stub):
    print("pefile_check: FAIL: %s not built (make test-host builds it in the Windows tree)" % stub)
    sys.exit(1)
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def make_icon(path):
    """An icon file with two 16-colour images (16 and 32 pixels square)."""
    images = []
    for size in (16, 32):
        header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
        palette = bytes(range(64))
        xor = bytes([0x12]) * (size * size // 2)
        and_mask = bytes(((size + 31) // 32) * 4 * size)
        images.append((size, header + palette + xor + and_mask))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, data in images)
    with open(path, "wb") as f:
        f.write(out)
    return images


os.makedirs(work, exist_ok=True)
icon = os.path.join(work, "test.ico")
icon_images = make_icon(icon)
packs = [os.path.join(samples, "pack1.bin")]
for n in range(2, 12):
    p = os.path.join(work, "pack%d" % n)
    with open(p, "wb") as f:
        f.write(b"pack %d " % n * n)
    packs.append(p)
out = os.path.join(work, "out.exe")
installer = os.path.join(os.path.dirname(stub), "demo-installer.exe")
args = [packboot, "build", "-q", "--stub", stub, "--install", installer,
        "--settings", os.path.join(samples, "Settings"),
        "--logo", os.path.join(samples, "logo.bmp"), "--icon", icon,
        "--version-text", "ProductName=Pefile Check", "--version-text", "CompanyName=Pefile Ltd",
        "--version-text", "FileVersion=3.4.5.6", "--version-text", "Comments=caf\u00e9", "-o", out]
for p in packs:
    args += ["--pack", p]
subprocess.run(args, check=True)
listing = json.loads(subprocess.run([packboot, "list", out, "--json"], check=True,
                                    capture_output=True, text=True).stdout)

pe = pefile.PE(out)
base = pefile.PE(stub)
check(pe.OPTIONAL_HEADER.CheckSum == pe.generate_checksum(),
      "checksum %#x, pefile computes %#x" % (pe.OPTIONAL_HEADER.CheckSum, pe.generate_checksum()))
new_warnings = set(pe.get_warnings()) - set(base.get_warnings())
check(not new_warnings, "pefile warnings the stub did not have: %s" % sorted(new_warnings))
last = pe.sections[-1]
check(last.Name.rstrip(b"\0") == b".rsrc", "resource section is not last")
size_of_image = (last.VirtualAddress + max(last.Misc_VirtualSize, last.SizeOfRawData)
                 + pe.OPTIONAL_HEADER.SectionAlignment - 1) & ~(pe.OPTIONAL_HEADER.SectionAlignment - 1)
check(pe.OPTIONAL_HEADER.SizeOfImage == size_of_image, "SizeOfImage %#x, sections end at %#x"
      % (pe.OPTIONAL_HEADER.SizeOfImage, size_of_image))
check(pe.FILE_HEADER.TimeDateStamp == base.FILE_HEADER.TimeDateStamp, "TimeDateStamp changed")

# Every resource as pefile sees it: (type, name, language) -> bytes.
seen = {}
order = []
for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
    tname = str(t.name) if t.name is not None else t.id
    for n in t.directory.entries:
        nname = str(n.name) if n.name is not None else n.id
        order.append((tname, nname))
        for lang in n.directory.entries:
            seen[(tname, nname, lang.id)] = pe.get_data(lang.data.struct.OffsetToData, lang.data.struct.Size)

for i, p in enumerate(packs, start=1):
    key = ("MYRES", "PACK%X" % i, 0)
    with open(p, "rb") as f:
        check(seen.get(key) == f.read(), "%s differs from %s" % (key, p))
    check(listing["packs"][i - 1]["name"] == "PACK%X" % i, "list order of pack %d" % i)
check(("MYRES", "PACKA", 0) in seen, "the tenth pack is not PACKA")
for entry in listing["payloads"]:
    data = seen.get(("MYRES", entry["name"], 0))
    check(data is not None, "pefile does not see %s" % entry["name"])
    if data is not None:
        packed, unpacked = struct.unpack_from("<II", data, 4)
        check(data[:4] == b"pack" and len(data) == entry["size"] and packed == entry["packedLength"]
              and unpacked == entry["unpackedLength"], "%s header differs from list" % entry["name"])
check(sorted(e["name"] for e in listing["payloads"]) == ["INSTALL", "LOGO", "SETTINGS"], "payload set")
# Loader order: named entries before numbered, names ascending, ids ascending.
myres = [n for t, n in order if t == "MYRES"]
check(myres == sorted(myres), "MYRES names out of order: %s" % myres)
types = [t for t, _ in order]
named = [t for t in types if isinstance(t, str)]
check(types[:len(set(named))] == sorted(set(named), key=types.index), "named types come first")

group = [v for k, v in seen.items() if k[0] == 14 and k[1] == 1]
check(len(group) == 1, "one icon group 1")
if group:
    reserved, kind, count = struct.unpack_from("<HHH", group[0], 0)
    check(count == len(icon_images), "icon group lists %d images" % count)
    for i in range(count):
        w, h, colors, _, planes, bits, size, ident = struct.unpack_from("<BBBBHHIH", group[0], 6 + 14 * i)
        image = seen.get((3, ident, 1033))
        check(image == icon_images[i][1] and size == len(image or b""), "icon image %d" % ident)



def version_texts(image):
    """Every (key, value) of every string table of the version block."""
    image.parse_data_directories([pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    found = []
    for info in getattr(image, "FileInfo", []):
        for block in info:
            for table in getattr(block, "StringTable", []):
                found += [(k.decode(), v.decode("utf-8")) for k, v in table.entries.items()]
    return found


stub_texts = version_texts(base)
check(stub_texts, "the stub has version texts to replace")
texts = dict(version_texts(pe))
check(texts == {"ProductName": "Pefile Check", "CompanyName": "Pefile Ltd", "FileVersion": "3.4.5.6",
                "ProductVersion": "3.4.5.6", "Comments": "caf\u00e9"},
      "the version texts are exactly the given ones, ProductVersion from FileVersion: %r" % texts)
left = [(k, v) for k, v in stub_texts if texts.get(k) == v]
check(not left, "texts of the stub are left in the output: %r" % left)
fixed = pe.VS_FIXEDFILEINFO[0]
check((fixed.FileVersionMS, fixed.FileVersionLS) == (0x00030004, 0x00050006), "fixed FileVersion")

for f in failures:
    print("pefile_check: " + f)
print("pefile_check: %d resources, %s" % (len(seen), "ok" if not failures else "FAILED"))
sys.exit(1 if failures else 0)
