#!/usr/bin/env bash
# The Windows release zip: packboot.exe and bootstrap-stub.exe side by side
# (packboot.exe finds the stub beside itself), a Windows quick start as
# README.txt (doc/README-windows.txt with the version filled in) and the
# licence as LICENSE.txt.
#   dist-windows.sh BIN_DIR OUT_DIR
# Writes OUT_DIR/packboot-VERSION-windows-x86_64.zip and prints its path.
# The two texts get Windows line ends (CR LF), README.txt a UTF-8 byte
# order mark, so that every Notepad shows them as written. Every entry
# carries the same fixed date, so the same files give the same zip.
set -euo pipefail
bin=$1 out=$2
src=$(cd "$(dirname "$0")/.." && pwd)
version=$("$bin/packboot" --version | awk '{print $2}')
zip="$out/packboot-$version-windows-x86_64.zip"
mkdir -p "$out"
/usr/bin/python3 - "$zip" "packboot-$version" "$version" "$bin/packboot.exe" "$bin/bootstrap-stub.exe" \
  "$src/doc/README-windows.txt" "$src/LICENSE" <<'PY'
import os, sys, zipfile
zip_path, folder, version, tool, stub, readme, licence = sys.argv[1:]

def text(path, bom=b""):
    with open(path, encoding="utf-8") as f:
        body = f.read().replace("@VERSION@", version)
    return bom + body.replace("\r\n", "\n").replace("\n", "\r\n").encode("utf-8")

def raw(path):
    with open(path, "rb") as f:
        return f.read()

entries = [("packboot.exe", raw(tool)), ("bootstrap-stub.exe", raw(stub)),
           ("README.txt", text(readme, b"\xef\xbb\xbf")), ("LICENSE.txt", text(licence))]
temp = zip_path + ".tmp"
with zipfile.ZipFile(temp, "w", zipfile.ZIP_DEFLATED) as z:
    for name, data in entries:
        info = zipfile.ZipInfo(folder + "/" + name, date_time=(2024, 1, 1, 0, 0, 0))
        info.external_attr = 0o644 << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        z.writestr(info, data)
os.replace(temp, zip_path)
PY
echo "$zip"
