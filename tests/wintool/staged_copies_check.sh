#!/usr/bin/env bash
# What a crafted bootstrap stages under Wine is what `packboot extract`
# writes: each row of tests/host/staged_copies.h (several copies of a
# payload name with the change in the staged one, an empty staged
# installer, a damaged digest record with a changed pack), made from a
# bootstrap build wrote with the demo installer, is run whole; the demo
# installer reports the size and CRC-32 of every file beside it, and each
# must be the file extract wrote under that name, with nothing more or
# less. A row whose staged installer is empty starts nothing (extract
# writes its Install.exe empty) and is not run. extract exits 1 on every
# row.
#   staged_copies_check.sh WINE_RUN PREFIX PACKBOOT MAKE_STAGED_COPIES BIN_DIR SAMPLES WORK
# Hunts: extract writing another copy than the loader stages (the check
# then judges bytes the bootstrap never writes), or exiting 0 on a row.
set -u
wine_run=$1 prefix=$2 tool=$3 maker=$4 bin=$5 samples=$6 work=$7
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

rm -rf "$work" && mkdir -p "$work/rows" && cd "$work" || exit 1
"$tool" build -q --stub "$bin/bootstrap-stub.exe" --install "$bin/demo-installer.exe" \
  --settings "$samples/Settings" --logo "$samples/logo.bmp" --pack "$samples/pack1.bin" -o built.exe ||
  { echo "FAIL: build exited $?"; exit 1; }
"$maker" built.exe rows || { echo "FAIL: make_staged_copies exited $?"; exit 1; }

# The "file NAME SIZE CRC" lines a folder's files would give, sorted.
listing() {
  python3 - "$1" <<'PY'
import os, sys, zlib
folder = sys.argv[1]
for name in sorted(os.listdir(folder), key=str.lower):
    data = open(os.path.join(folder, name), "rb").read()
    print("file %s %d %08X" % (name, len(data), zlib.crc32(data)))
PY
}

while read -r row label; do
  mkdir -p "temp-$row"
  "$tool" extract "rows/$row" "extract-$row" > /dev/null 2>&1
  status=$?
  [ $status -eq 1 ] || fail "$label: extract exited $status, not 1"
  # An empty staged installer starts nothing but the shell's message,
  # which waits for a user: that row is not run.
  if [ -e "extract-$row/Install.exe" ] && [ ! -s "extract-$row/Install.exe" ]; then
    echo "$label: extract wrote Install.exe empty, as the bootstrap stages it; not run"
    continue
  fi
  TMP="Z:$work/temp-$row" TEMP="Z:$work/temp-$row" PACKBOOT_DEMO_REPORT="Z:$work/report-$row.txt" \
    timeout 120 "$wine_run" --win64 "$prefix" "rows/$row" > /dev/null 2>&1
  status=$?
  [ $status -eq 0 ] || fail "$label: the bootstrap exited $status"
  staged=$(tr -d '\r' < "report-$row.txt" 2>/dev/null | grep '^file ' | sort -f)
  written=$(listing "extract-$row" | sort -f)
  [ -n "$staged" ] && [ "$staged" = "$written" ] ||
    fail "$label: staged and extracted differ:"$'\n'"staged:"$'\n'"$staged"$'\n'"extracted:"$'\n'"$written"
  [ -z "$(ls -A "temp-$row")" ] || fail "$label: left in the temporary folder: $(ls -A "temp-$row")"
done < rows/rows.txt
[ "$(wc -l < rows/rows.txt)" -ge 5 ] || fail "only $(wc -l < rows/rows.txt) rows"

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
cd / && rm -rf "$work"
echo "staged copies: what the bootstrap stages is what extract writes, on every row"
