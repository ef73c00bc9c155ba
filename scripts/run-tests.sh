#!/usr/bin/env bash
# Runs the host tree's tests, then the Windows tree's tests under Wine, then
# the Windows tool tree's tests under 64-bit Wine.
#   run-tests.sh HOST_TREE WIN_TREE JOBS [TOOL_TREE]  (an empty tree name is skipped)
# Each Windows tree has its own Wine prefix; its wineserver stays up for the
# whole run (cmake/wine-run starts it persistent) and is stopped at the end.
set -u
host=$1 win=$2 jobs=${3:-2} tool=${4:-}
status=0
if [ -n "$host" ]; then
  (cd "$host" && ctest --output-on-failure -j "$jobs") || status=1
fi
# run_wine_tree TREE [--win64]
run_wine_tree() {
  local tree=$1 prefix
  shift
  prefix=$(cd "$tree" && pwd)/wineprefix
  # Make the prefix and start its persistent wineserver before any test, with
  # no descriptor of ctest's: a server that a test process started on its own
  # would inherit that test's output pipe, and ctest would wait on it forever.
  "$(dirname "$0")/../cmake/wine-run" "$@" "$prefix" cmd /c exit </dev/null >/dev/null 2>&1 || true
  (cd "$tree" && ctest --output-on-failure -j "$jobs") || status=1
  WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true
}
if [ -n "$win" ]; then
  run_wine_tree "$win"
fi
if [ -n "$tool" ]; then
  run_wine_tree "$tool" --win64
fi
exit $status
