#!/usr/bin/env bash
# Figures of packboot on hostile bootstraps, for make bench (checks nothing):
# the time of list, verify and extract on 65,535 numbered packs, and the
# peak memory of list and verify on a file whose four payloads each claim
# 0x7FFFFFFF unpacked bytes and on 65,534 packs sharing one 1 MiB entry.
#   hostile-figures.sh HOST_TREE BIN_DIR
set -euo pipefail
host=$(cd "$1" && pwd)
bin=$(cd "$2" && pwd)
work=$host/hostile-figures
rm -rf "$work" && mkdir -p "$work"
"$host/tests/host/make_hostile_bootstraps" "$bin/bootstrap-stub.exe" "$work"
measure() {  # label, then the command
  local label=$1
  shift
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" > /dev/null 2>&1 || true
  read -r seconds kb < <(tail -n 1 "$work/time")
  printf "%-36s %8s s %10s KB peak\n" "$label" "$seconds" "$kb"
}
echo "hostile files: $work ($(stat -c %s "$work/packs-65535.exe") bytes with 65,535 packs)"
measure "list, 65,535 packs" "$bin/packboot" list "$work/packs-65535.exe"
measure "verify, 65,535 packs" "$bin/packboot" verify "$work/packs-65535.exe"
measure "extract, 65,535 packs" "$bin/packboot" extract "$work/packs-65535.exe" "$work/extracted"
measure "list, 65,534 packs sharing 1 MiB" "$bin/packboot" list "$work/shared-65534.exe"
measure "verify, 65,534 packs sharing 1 MiB" "$bin/packboot" verify "$work/shared-65534.exe"
measure "list, 0x7FFFFFFF bomb" "$bin/packboot" list "$work/bomb.exe"
measure "verify, 0x7FFFFFFF bomb" "$bin/packboot" verify "$work/bomb.exe"
