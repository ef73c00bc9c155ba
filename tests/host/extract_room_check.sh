#!/usr/bin/env bash
# extract adds up what it would write and refuses, before writing a byte,
# when the folder's file system has less room; and it refuses a file that
# carries no payload. On a 64 MiB tmpfs of our own, mounted in a private
# mount namespace (nothing outside is touched):
#   extract_room_check.sh PACKBOOT MAKE_HOSTILE STUB WORK_DIR
# - the file with 65,534 packs sharing one 1 MiB entry (it would write
#   64 GiB) is refused with both figures, exit 2, nothing written;
# - --force does not lift that;
# - the bare stub is refused, exit 1 ("not a Packboot bootstrap").
# Needs root for the mount namespace; exits 77 (skipped) without it.
set -u
if [ "${1:-}" != "--inside" ]; then
  [ -f "$3" ] || { echo "FAIL: $3 not built (make test-host builds it in the Windows tree)"; exit 1; }
  rm -rf "$4" && mkdir -p "$4/mnt" || exit 1
  unshare -m --propagation private true 2>/dev/null || { echo "skipped: no private mount namespace"; exit 77; }
  exec unshare -m --propagation private bash "$0" --inside "$@"
fi
packboot=$2 hostile=$3 stub=$4 work=$5
cd "$work" || exit 1
mount -t tmpfs -o size=64m,mode=0755 packboot-test "$work/mnt" || { echo "skipped: cannot mount a tmpfs"; exit 77; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
"$hostile" "$stub" "$work" || { echo "cannot make the hostile files"; exit 1; }

for force in "" --force; do
  "$packboot" extract $force "$work/shared-65534.exe" mnt/out > out.txt 2> err.txt; status=$?
  [ $status -eq 2 ] || fail "extract $force of 64 GiB onto 64 MiB exited $status, not 2"
  grep -qE "would write [0-9]+ bytes into .*mnt/out, whose file system has [0-9]+ bytes free" err.txt ||
    fail "extract $force: no line with both figures: $(cat err.txt)"
  [ "$(wc -l < err.txt)" -eq 1 ] || fail "extract $force: more than one line: $(cat err.txt)"
  [ ! -e mnt/out ] || fail "extract $force made mnt/out: $(ls -A mnt/out | head -3 | tr '\n' ' ')"
done

"$packboot" extract "$stub" mnt/stub > out.txt 2> err.txt; status=$?
[ $status -eq 1 ] || fail "extract of the stub exited $status, not 1"
grep -q "not a Packboot bootstrap" err.txt || fail "extract of the stub: $(cat err.txt)"
[ -z "$(ls -A mnt/stub 2>/dev/null)" ] || fail "extract of the stub wrote: $(ls -A mnt/stub | tr '\n' ' ')"

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "extract room: all checks passed"
