#!/usr/bin/env bash
# The corpus benchmark of `make bench`: builds a fixed corpus from files that
# Debian packages install (stripped 32-bit Windows programs and libraries
# from Wine, a bitmap resource of one of them, the licence texts of
# base-files), measures xz -9e on each file, and prints one table from
# bench/corpus_bench (Packboot default and --best, zlib 9, xz -9e, encode
# and decode speeds). Given the Windows tree, it then prints the table of
# the bootstrap's own decoder and CRC-32 under Wine against i686 zlib
# (bench/bootstrap_decoder_bench.cpp) and the start-to-installer time of a
# bootstrap carrying a 30 MB installer (bench/run-timing.sh), on today's
# stub and on the baseline commit's (bench/baseline/), in turn. Nothing
# outside HOST_TREE is written.
#   bench.sh HOST_TREE BIN_DIR [WIN_TREE]     BENCH_ROUNDS (5), BENCH_RUNS (15)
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
"$python" "$(dirname "$0")/extract_bitmap.py" "$wine_dir/$bitmap_exe" "$bitmap_id" \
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

# The bootstrap's own build under Wine (when the Windows tree is built):
# its decoder and CRC-32 against i686 zlib on the corpus and three more
# files, then its start-to-installer time with a 30 MB installer.
win=${3:-}
[ -n "$win" ] || exit 0
win=$(cd "$win" && pwd)
wine_bench=$win/bench/win/bootstrap_decoder_bench.exe
if [ ! -f "$wine_bench" ]; then
  echo "bench: $wine_bench is missing (is libz-mingw-w64-dev installed?)" >&2
  exit 1
fi
for f in comctl32.dll mshtml.dll; do
  SOURCE_DATE_EPOCH=0 i686-w64-mingw32-strip -o "$corpus/$f" "$wine_dir/$f"
done
cp /usr/share/common-licenses/GPL-3 "$corpus/GPL-3"
winpath() { WINEPREFIX=$win/wineprefix winepath -w "$1" 2>/dev/null; }
args=()
for f in GPL-3 "${files[@]}" comctl32.dll mshtml.dll; do
  "$bin/packboot" compress -q --best "$corpus/$f" "$corpus/$f.jc"
  args+=("$f" "$(winpath "$corpus/$f")" "$(winpath "$corpus/$f.jc")")
done
rounds=${BENCH_ROUNDS:-5}
echo
echo "bootstrap build (i686, its size flags, the decoder at -O2, LTO) under $(wine --version), against i686 zlib;" \
  "$(nproc) cores, shared with other builds: median of $rounds rounds"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$(dirname "$0")/../cmake/wine-run" "$win/wineprefix" "$wine_bench" "$rounds" "${args[@]}" \
  </dev/null >"$out" 2>&1 || { tr -d '\r' <"$out" >&2; exit 1; }
tr -d '\r' <"$out" | grep -v -e ':fixme:' -e ':err:' || true

# A 30 MB installer: the test installer that records its start time,
# followed by stripped Wine libraries (distinct files, so nothing repeats).
echo
big=$corpus/big-installer
mkdir -p "$big"
cp "$win/tests/win/test_installer.exe" "$big/Install.exe"
target=$((30 * 1000 * 1000))
for f in $(cd "$wine_dir" && ls *.dll | sort); do
  [ "$(stat -c %s "$big/Install.exe")" -lt "$target" ] || break
  SOURCE_DATE_EPOCH=0 i686-w64-mingw32-strip -o "$big/part" "$wine_dir/$f" 2>/dev/null || continue
  cat "$big/part" >>"$big/Install.exe"
done
truncate -s "$target" "$big/Install.exe"
rm -f "$big/part"
samples=$(cd "$(dirname "$0")/../samples" && pwd)
# The same payloads on today's stub and on the baseline commit's
# (bench/baseline/), run in turn, so that both meet the same load.
baseline_stub=$(dirname "$0")/baseline/bootstrap-stub-ae2d81f.exe
for stub in today baseline; do
  stub_file=$bin/bootstrap-stub.exe
  [ "$stub" = today ] || stub_file=$baseline_stub
  "$bin/packboot" build -q --stub "$stub_file" --install "$big/Install.exe" \
    --uninstall "$bin/demo-uninstaller.exe" --settings "$samples/Settings" \
    --logo "$samples/logo.bmp" -o "$big/timed-$stub.exe"
done
runs=${BENCH_RUNS:-15}
"$(dirname "$0")/run-timing.sh" "$win" 1 "$big/timed-today.exe" "$big/Install.exe" | head -n 1
echo "the same with the stub of ae2d81f ($(stat -c %s "$baseline_stub") bytes):" \
  "$(stat -c %s "$big/timed-baseline.exe") bytes; $runs runs of each, in turn"
: >"$big/times"
for run in $(seq "$runs"); do
  for stub in today baseline; do
    "$(dirname "$0")/run-timing.sh" "$win" 1 "$big/timed-$stub.exe" "$big/Install.exe" |
      sed -n "s/^run  *[0-9]*: to installer *\([0-9.]*\) ms.*/$stub \1/p" >>"$big/times"
  done
done
for stub in today baseline; do
  sort -n -k 2 <(grep "^$stub " "$big/times") | awk -v stub="$stub" '
    { v[NR] = $2 }
    END { if (NR == 0) { print stub ": no run reported"; exit 1 }
          m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
          printf "bootstrap start -> installer start, %-8s stub: min %7.1f  median %7.1f  max %7.1f ms\n",
                 stub, v[1], m, v[NR] }'
done
