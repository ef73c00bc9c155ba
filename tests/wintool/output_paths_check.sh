#!/usr/bin/env bash
# packboot.exe writes its output where the user pointed, as the Linux tool
# does, checked under 64-bit Wine with real processes:
#   output_paths_check.sh WINE_RUN PREFIX PACKBOOT_EXE WORK
# - an output that is a device (\\.\NUL, Z:\dev\null) or a pipe (a FIFO, which
#   Wine shows as a pipe) is written into and never replaced: the FIFO's
#   reader gets every byte, the FIFO stays a FIFO;
# - Ctrl+C during a long `pack --best`, once the temporary file exists,
#   leaves no temporary file and the old output untouched, and the exit
#   status is STATUS_CONTROL_C_EXIT, not 0. Wine turns a SIGINT sent to the
#   process into the console's Ctrl+C event (a thread running the console
#   control handlers), which is what the signal here is.
# Hunts: a device or pipe output refused or replaced by a regular file, a
# temporary file left behind by Ctrl+C, an interrupted run reported as a
# success.
set -u
wine_run=$1 prefix=$2 exe=$3 work=$4
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
win() { "$wine_run" --win64 "$prefix" "$exe" "$@"; }

rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
# A few MB of text that compresses, the same on every run.
python3 -c '
import random, string
r = random.Random(13)
words = ["".join(r.choice(string.ascii_lowercase) for _ in range(r.randint(2, 9))) for _ in range(4000)]
print(" ".join(r.choice(words) for _ in range(700000)))' > input.txt
printf 'a small input, a small input, a small input\n' > small.txt
win pack small.txt expected.pack || fail "pack to a regular file exited $?"

# Devices: each takes the bytes and nothing is made beside it.
for device in '\\.\NUL' 'Z:\dev\null'; do
  out=$(win pack small.txt "$device" 2>&1) || fail "pack into $device exited $?: $out"
done
[ "$(ls -A | sort | tr '\n' ' ')" = "expected.pack input.txt small.txt " ] ||
  fail "left beside the device outputs: $(ls -A | tr '\n' ' ')"
[ -c /dev/null ] || fail "/dev/null is no longer a device"

# A FIFO: a reader on the other end gets every byte.
mkfifo out.fifo
timeout 60 cat out.fifo > from-fifo &
reader=$!
out=$(win pack small.txt out.fifo 2>&1) || fail "pack into a FIFO exited $?: $out"
wait $reader
[ -p out.fifo ] || fail "the FIFO was replaced"
cmp -s from-fifo expected.pack || fail "the FIFO's reader got other bytes"

# Ctrl+C while --best compresses: wait for the temporary file, then the
# signal to the Windows process itself (not to the start.exe that Wine
# runs it through). cmd records the exit status.
mkdir interrupted && cd interrupted || exit 1
echo "old output" > out.pack
printf '@"%s" pack --best -q ..\\input.txt out.pack\r\n@echo %%errorlevel%%> status.txt\r\n' \
  "$("$wine_run" --win64 "$prefix" winepath -w "$exe" 2>/dev/null | tr -d '\r')" > run.bat
"$wine_run" --win64 "$prefix" cmd /c run.bat &
runner=$!
for _ in $(seq 400); do
  compgen -G 'out.pack.packboot-tmp-*' > /dev/null && break
  sleep 0.05
done
compgen -G 'out.pack.packboot-tmp-*' > /dev/null || fail "no temporary file while compressing"
pid=$(ps -eo pid=,args= | awk -v exe="$(basename "$exe")" \
  'index($0, exe " pack --best -q ..\\input.txt out.pack") && !/cmd|start\.exe/ {print $1; exit}')
if [ -n "$pid" ]; then
  kill -INT "$pid"
else
  fail "no packboot.exe process found to interrupt"
fi
wait $runner
[ "$(tr -d '\r\n ' < status.txt 2>/dev/null)" = "-1073741510" ] ||
  fail "interrupted pack ended with errorlevel $(cat status.txt 2>/dev/null), not STATUS_CONTROL_C_EXIT"
[ "$(ls -A | sort | tr '\n' ' ')" = "out.pack run.bat status.txt " ] ||
  fail "left behind after Ctrl+C: $(ls -A | tr '\n' ' ')"
[ "$(cat out.pack)" = "old output" ] || fail "the old output was changed"
cd ..

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
cd / && rm -rf "$work"
echo "packboot.exe output paths: all checks passed"
