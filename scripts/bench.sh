#!/usr/bin/env bash
# The corpus benchmark of `make bench`: builds a fixed corpus from files that
# Debian packages install (stripped 32-bit Windows programs and libraries
# from Wine, a bitmap resource of one of them, the licence texts of
# base-files), measures xz -9e on each file, and prints one table from
# bench/corpus_bench (Packboot default and --best, zlib 9, xz -9e, encode
# and decode speeds). Nothing outside HOST_TREE is written.
#   bench.sh HOST_TREE BIN_DIR
set -euo pipefail
host=$(cd "$1" && pwd)
bin=${2:-}
wine_dir=/usr/lib/i386-linux-gnu/wine/i386-windows
corpus=$host/bench-corpus
bench=$host/bench/corpus_bench

executables=(notepad.exe regedit.exe winecfg.exe cmd.exe comdlg32.dll msvcrt.dll
             wininet.dll gdi32.dll user32.dll)
licences=(GPL-2 GPL-3 LGPL-2.1 Apache-2.0 MPL-2.0 GFDL-1.3 Artistic)
bitmap_exe=credui.dll bitmap_id=200   # a 320x60 24-bit banner picture

if [ ! -x "$bench" ]; then
  echo "bench: $bench is missing (is libbenchmark-dev installed?)" >&2
  exit 1
fi
# Debian's python3 carries python3-pefile; another python3 first on PATH may not.
python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3

mkdir -p "$corpus"
files=()
for f in "${executables[@]}"; do
  # strip stamps the PE header with the time unless told the date to use.
  SOURCE_DATE_EPOCH=0 i686-w64-mingw32-strip -o "$corpus/$f" "$wine_dir/$f"
  files+=("$f")
done
"$python" "$(dirname "$0")/../bench/extract_bitmap.py" "$wine_dir/$bitmap_exe" "$bitmap_id" \
  "$corpus/credui-banner.bmp"
files+=(credui-banner.bmp)
(cd /usr/share/common-licenses && cat "${licences[@]}") > "$corpus/licenses.txt"
files+=(licenses.txt)

args=()
for f in "${files[@]}"; do
  args+=("$f=$corpus/$f:$(xz -9e -c "$corpus/$f" | wc -c)")
done
echo "corpus: $corpus ($(cat "${files[@]/#/$corpus/}" | wc -c) bytes)${bin:+; tool: $bin/packboot}"
"$bench" "${args[@]}"
