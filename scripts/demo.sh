#!/usr/bin/env bash
# make demo: runs build/bin/bootstrap.exe under Wine, the way a user's
# double-click would, and shows its whole life: the workspace it made in the
# temp folder, the files staged there (as the demo installer found them),
# and the temp folder afterwards.      demo.sh BIN_DIR WIN_TREE
set -euo pipefail
bin=$1 win=$2
root=$(cd "$(dirname "$0")/.." && pwd)
demo=$(mkdir -p "$win/demo" && cd "$win/demo" && pwd)
prefix=$demo/wineprefix
runner=$root/cmake/wine-run
report=$demo/installer-report.txt
rm -f "$report"

# Boot the prefix with no descriptor of ours: Wine's service processes stay
# up with the persistent wineserver and would keep a caller's pipe open.
"$runner" "$prefix" cmd /c exit </dev/null >/dev/null 2>&1 || true
trap 'WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true' EXIT

# The Windows temp folder of the demo's own Wine prefix, as a host path.
temp_win=$("$runner" "$prefix" cmd /c echo %TEMP% | tr -d '\r')
temp_host=$(WINEPREFIX=$prefix winepath -u "$temp_win" 2>/dev/null)
mkdir -p "$temp_host"

list_temp() { (cd "$temp_host" && ls -1A | sed 's/^/    /'; [ -n "$(ls -A)" ] || echo "    (empty)"); }

echo "== bootstrap: $bin/bootstrap.exe ($(stat -c %s "$bin/bootstrap.exe") bytes)"
echo "== temp folder $temp_win before the run:"
list_temp
echo "== running bootstrap.exe (no window; the demo installer writes its report)"
start=$(date +%s.%N)
set +e
PACKBOOT_DEMO_REPORT="$(WINEPREFIX=$prefix winepath -w "$report")" \
  "$runner" "$prefix" "$bin/bootstrap.exe"
status=$?
set -e
end=$(date +%s.%N)
awk -v s="$start" -v e="$end" -v c="$status" 'BEGIN { printf "== bootstrap exit code %s after %.2f s\n", c, e - s }'
if [ -f "$report" ]; then
  echo "== the installer's report, written from inside the workspace:"
  sed 's/^/    /' "$report" | tr -d '\r'
else
  echo "== no installer report: the installer did not run"
fi
echo "== temp folder after the run:"
list_temp
if ls -d "$temp_host"/~PB* >/dev/null 2>&1; then
  echo "== a workspace is still there"
else
  echo "== the workspace is gone: nothing left behind"
fi
