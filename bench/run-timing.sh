#!/usr/bin/env bash
# Prints the bootstrap's own time around its installer, under Wine:
#   run-timing.sh WIN_TREE [RUNS [BOOTSTRAP INSTALLER]]   (after `make BUILD=... all`)
# from its start to the installer's start, and from the installer's end to
# its own exit beyond the 1000 ms pause of the clean-up. The bootstrap is
# WIN_TREE/tests/win/run-timing/timed-bootstrap.exe: the stub with the test
# installer (tests/win/programs/test_installer.cpp) as its installer, which
# records its entry and end times; tests/win/programs/run_timing.cpp reads
# them and the bootstrap's process times. BOOTSTRAP is another such
# bootstrap, built from INSTALLER (the test installer, with data after
# it). Figures only: nothing is checked.
set -euo pipefail
win=$(cd "$1" && pwd)
runs=${2:-10}
root=$(cd "$(dirname "$0")/.." && pwd)
timed=${3:-$win/tests/win/run-timing/timed-bootstrap.exe}
installer=${4:-$win/tests/win/test_installer.exe}
for f in "$timed" "$win/tests/win/run_timing.exe"; do
  [ -f "$f" ] || { echo "run-timing: missing $f (build first)" >&2; exit 1; }
done
echo "$(basename "$timed"): $(stat -c %s "$timed") bytes, its installer" \
  "$(stat -c %s "$installer") bytes unpacked; $(nproc) cores; $(wine --version)"
# The prefix of the tree's tests; its wineserver is kept running, so the
# figures are those of a warm Wine (as the tests see it). Output goes to a
# file first: a Wine helper process started meanwhile may keep a pipe open.
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$root/cmake/wine-run" "$win/wineprefix" "$win/tests/win/run_timing.exe" \
  "$(WINEPREFIX=$win/wineprefix winepath -w "$timed" 2>/dev/null)" "$runs" </dev/null >"$out" 2>&1
tr -d '\r' <"$out" | grep -v -e ':fixme:' -e ':err:' || true
