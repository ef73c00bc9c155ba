#!/usr/bin/env bash
# packboot on a full file system and on device nodes, all of our own: a
# 16 KiB tmpfs mounted in a private mount namespace (the real /dev is never
# touched; the device nodes are made on that tmpfs):
#   full_disk_check.sh PACKBOOT WORK_DIR
# - a pack that does not fit exits 2 with the reason, leaves no temporary
#   file, and the old output stays as it was;
# - a null device node is written into and stays a device;
# - a full device node ("/dev/full") is exit 2 with the reason, not 0.
# Needs root for the mount namespace; exits 77 (skipped) without it.
set -u
packboot=$1 work=$2
if [ "${1:-}" != "--inside" ]; then
  rm -rf "$work" && mkdir -p "$work/mnt" || exit 1
  unshare -m --propagation private true 2>/dev/null || { echo "skipped: no private mount namespace"; exit 77; }
  exec unshare -m --propagation private bash "$0" --inside "$packboot" "$work"
fi
packboot=$2 work=$3
cd "$work" || exit 1
mount -t tmpfs -o size=16k,mode=0755 packboot-test "$work/mnt" || { echo "skipped: cannot mount a tmpfs"; exit 77; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# 64 KiB that does not compress: its stored block cannot fit in 16 KiB.
python3 -c '
import random, sys
sys.stdout.buffer.write(random.Random(13).randbytes(65536))' > input.bin
echo "old output" > mnt/out.pack
"$packboot" pack input.bin mnt/out.pack 2> err.txt; status=$?
[ $status -eq 2 ] || fail "pack onto a full file system exited $status, not 2"
grep -q "No space left on device" err.txt || fail "no reason given: $(cat err.txt)"
[ "$(ls -A mnt)" = "out.pack" ] || fail "left behind on the full file system: $(ls -A mnt | tr '\n' ' ')"
[ "$(cat mnt/out.pack)" = "old output" ] || fail "the old output was changed"

mknod mnt/null c 1 3 && mknod mnt/full c 1 7 || { echo "skipped: cannot make device nodes"; exit 77; }
"$packboot" pack input.bin mnt/null; status=$?
[ $status -eq 0 ] || fail "pack into a null device exited $status"
[ -c mnt/null ] || fail "the null device was replaced"
"$packboot" pack input.bin mnt/full 2> err.txt; status=$?
[ $status -eq 2 ] || fail "pack into a full device exited $status, not 2"
grep -q "No space left on device" err.txt || fail "no reason given for the full device: $(cat err.txt)"
[ -c mnt/full ] || fail "the full device was replaced"

umount "$work/mnt"
if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "full file system and devices: all checks passed"
