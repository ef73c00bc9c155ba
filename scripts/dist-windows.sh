#!/usr/bin/env bash
# The Windows release zip: packboot.exe and bootstrap-stub.exe side by side
# (packboot.exe finds the stub beside itself), a Windows quick start as
# README.txt (doc/README-windows.txt with the version filled in), the
# licence as LICENSE.txt, the notices of every library linked into the two
# programs as THIRD-PARTY-NOTICES.txt (scripts/third_party.py, from
# tools/third_party.toml) and Packboot's complete source, which the notices
# point to for relinking, as packboot-VERSION-source.tar.gz.
#   dist-windows.sh BIN_DIR OUT_DIR
# Writes OUT_DIR/packboot-VERSION-windows-x86_64.zip and prints its path.
# The texts get Windows line ends (CR LF), README.txt a UTF-8 byte order
# mark, so that every Notepad shows them as written. Every entry carries
# the same fixed date, and the source archive the time of the commit (or
# SOURCE_DATE_EPOCH), so the same files give the same zip. The source is
# the tree as it is: every file git tracks or would add (not what
# .gitignore excludes).
set -euo pipefail
bin=$1 out=$2
src=$(cd "$(dirname "$0")/.." && pwd)
version=$("$bin/packboot" --version | awk '{print $2}')
zip="$out/packboot-$version-windows-x86_64.zip"
mkdir -p "$out"
notices="$out/THIRD-PARTY-NOTICES.txt.tmp"
python3 "$src/scripts/third_party.py" notices "$src/tools/third_party.toml" "$version" "$notices" \
  packboot.exe bootstrap-stub.exe
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$src" log -1 --format=%ct 2>/dev/null || echo 1704067200)}
git -C "$src" ls-files -z --cached --others --exclude-standard >"$out/source-files.tmp"
/usr/bin/python3 - "$zip" "packboot-$version" "$version" "$bin/packboot.exe" "$bin/bootstrap-stub.exe" \
  "$src/doc/README-windows.txt" "$src/LICENSE" "$notices" "$src" "$out/source-files.tmp" "$epoch" <<'PY'
import gzip, io, os, sys, tarfile, zipfile
zip_path, folder, version, tool, stub, readme, licence, notices, src, listing, epoch = sys.argv[1:]

def source_archive():
    """The source tree as a .tar.gz: sorted names, one time, no owners."""
    with open(listing, "rb") as f:
        names = sorted({n.decode() for n in f.read().split(b"\0") if n})
    data = io.BytesIO()
    with gzip.GzipFile(fileobj=data, mode="wb", compresslevel=9, mtime=0, filename="") as gz:
        with tarfile.open(fileobj=gz, mode="w", format=tarfile.PAX_FORMAT) as tar:
            for name in names:
                path = os.path.join(src, name)
                if not os.path.isfile(path) or os.path.islink(path):
                    continue
                info = tarfile.TarInfo(f"packboot-{version}/{name}")
                info.size = os.path.getsize(path)
                info.mtime = int(epoch)
                info.mode = 0o755 if os.access(path, os.X_OK) else 0o644
                with open(path, "rb") as f:
                    tar.addfile(info, f)
    return data.getvalue()

def text(path, bom=b""):
    with open(path, encoding="utf-8") as f:
        body = f.read().replace("@VERSION@", version)
    return bom + body.replace("\r\n", "\n").replace("\n", "\r\n").encode("utf-8")

def raw(path):
    with open(path, "rb") as f:
        return f.read()

entries = [("packboot.exe", raw(tool)), ("bootstrap-stub.exe", raw(stub)),
           ("README.txt", text(readme, b"\xef\xbb\xbf")), ("LICENSE.txt", text(licence)),
           ("THIRD-PARTY-NOTICES.txt", text(notices)),
           (f"packboot-{version}-source.tar.gz", source_archive())]
temp = zip_path + ".tmp"
with zipfile.ZipFile(temp, "w", zipfile.ZIP_DEFLATED) as z:
    for name, data in entries:
        info = zipfile.ZipInfo(folder + "/" + name, date_time=(2024, 1, 1, 0, 0, 0))
        info.external_attr = 0o644 << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        z.writestr(info, data)
os.replace(temp, zip_path)
PY
rm -f "$notices" "$out/source-files.tmp"
echo "$zip"
