#!/usr/bin/env bash
# Prints the sizes of the built bootstraps: the whole file, each section
# (virtual size / bytes in the file) and each resource, so that the size
# goal (the stub: headers, code, relocations, icon, version block and
# manifest, at most 15 KiB, 15,360 bytes) can be watched. Prints figures only; it passes or fails
# nothing.
#   sizes.sh [BIN_DIR]      (default build/bin)
set -eu
bin=${1:-build/bin}
for exe in "$bin/bootstrap-stub.exe" "$bin/bootstrap.exe"; do
  [ -f "$exe" ] || { echo "sizes: $exe: not built" >&2; continue; }
  /usr/bin/python3 - "$exe" <<'PY'
import sys
import pefile

path = sys.argv[1]
with open(path, "rb") as f:
    size = len(f.read())
pe = pefile.PE(path)
print("%s: %d bytes (%.2f KiB), headers %d" % (path, size, size / 1024.0,
                                               pe.OPTIONAL_HEADER.SizeOfHeaders))
for s in pe.sections:
    print("  section %-8s %6d bytes used, %6d in the file" % (
        s.Name.rstrip(b"\0").decode(), s.Misc_VirtualSize, s.SizeOfRawData))
names = {3: "ICON", 14: "GROUP_ICON", 16: "VERSION", 24: "MANIFEST"}
resources = pe.DIRECTORY_ENTRY_RESOURCE.entries if hasattr(pe, "DIRECTORY_ENTRY_RESOURCE") else []
for t in resources:
    kind = str(t.name) if t.name is not None else names.get(t.id, str(t.id))
    for n in t.directory.entries:
        name = str(n.name) if n.name is not None else str(n.id)
        for l in n.directory.entries:
            print("  resource %-10s %-10s %6d bytes" % (kind, name, l.data.struct.Size))
PY
done
