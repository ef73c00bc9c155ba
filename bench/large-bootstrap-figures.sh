#!/usr/bin/env bash
# Figures of packboot on large bootstraps, for make bench (checks nothing):
# the peak memory and time of build, verify and extract with 1,200 MB of
# packs (a sparse file, so only the copies cost), the loader's limit at
# work on 1,800 and 2,400 MB, and the 1,200 MB bootstrap run under Wine
# with the demo installer, which reports every file it finds.
#   large-bootstrap-figures.sh BIN_DIR WORK_DIR [--no-wine]
set -euo pipefail
bin=$(cd "$1" && pwd)
mkdir -p "$2"
work=$(cd "$2" && pwd)
rm -rf "$work"/* 2>/dev/null || true
root=$(cd "$(dirname "$0")/.." && pwd)
measure() {  # label, then the command
  local label=$1 status=0
  shift
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" > "$work/out.txt" 2> "$work/err.txt" || status=$?
  read -r seconds kb < <(tail -n 1 "$work/time")
  printf "%-40s %8s s %10s KB peak  exit %s\n" "$label" "$seconds" "$kb" "$status"
}
for mb in 1200 1800 2400; do
  truncate -s "${mb}M" "$work/pack-$mb.bin"
done
echo "large bootstraps: $work (sparse packs of 1,200, 1,800 and 2,400 MiB; the demo installer)"
for mb in 1200 1800 2400; do
  measure "build, one ${mb} MiB pack" "$bin/packboot" build -q -o "$work/setup-$mb.exe" \
    --install "$bin/demo-installer.exe" --pack "$work/pack-$mb.bin"
  [ -s "$work/err.txt" ] && sed 's/^/    /' "$work/err.txt"
done
measure "verify, 1200 MiB of packs" "$bin/packboot" verify "$work/setup-1200.exe"
measure "list --check, 1200 MiB of packs" "$bin/packboot" list --check "$work/setup-1200.exe"
measure "extract, 1200 MiB of packs" "$bin/packboot" extract "$work/setup-1200.exe" "$work/extracted"
rm -rf "$work/extracted" "$work"/pack-*.bin
if [ "${3:-}" != --no-wine ] && command -v wine > /dev/null; then
  prefix=$work/wineprefix
  report=$work/report.txt
  "$root/cmake/wine-run" "$prefix" cmd /c exit < /dev/null > /dev/null 2>&1 || true
  start=$(date +%s.%N)
  PACKBOOT_DEMO_REPORT="$(WINEPREFIX=$prefix winepath -w "$report")" \
    timeout 600 "$root/cmake/wine-run" "$prefix" "$work/setup-1200.exe" > /dev/null 2>&1 || true
  end=$(date +%s.%N)
  WINEPREFIX=$prefix wineserver -k > /dev/null 2>&1 || true
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%-40s %8.2f s\n", "the 1200 MiB bootstrap under Wine", e - s }'
  if [ -f "$report" ]; then
    grep -E '^(file|result)' "$report" | tr -d '\r' | sed 's/^/    installer: /'
  else
    echo "    no installer report: the bootstrap did not start its installer"
  fi
fi
rm -rf "$work"
