#!/usr/bin/env bash
# The Windows release zip: packboot.exe and bootstrap-stub.exe side by side
# (packboot.exe finds the stub beside itself), the README and the licence.
#   dist-windows.sh BIN_DIR OUT_DIR
# Writes OUT_DIR/packboot-VERSION-windows-x86_64.zip and prints its path.
# Every entry carries the same fixed date, so the same files give the same
# zip.
set -euo pipefail
bin=$1 out=$2
src=$(cd "$(dirname "$0")/.." && pwd)
version=$("$bin/packboot" --version | awk '{print $2}')
zip="$out/packboot-$version-windows-x86_64.zip"
mkdir -p "$out"
/usr/bin/python3 - "$zip" "packboot-$version" "$bin/packboot.exe" "$bin/bootstrap-stub.exe" \
  "$src/README.md" "$src/LICENSE" <<'PY'
import os, sys, zipfile
zip_path, folder, files = sys.argv[1], sys.argv[2], sys.argv[3:]
temp = zip_path + ".tmp"
with zipfile.ZipFile(temp, "w", zipfile.ZIP_DEFLATED) as z:
    for path in files:
        name = os.path.basename(path)
        if name in ("README.md", "LICENSE"):
            name = name.replace(".md", "") + ".txt"
        info = zipfile.ZipInfo(folder + "/" + name, date_time=(2024, 1, 1, 0, 0, 0))
        info.external_attr = 0o644 << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        with open(path, "rb") as f:
            z.writestr(info, f.read())
os.replace(temp, zip_path)
PY
echo "$zip"
