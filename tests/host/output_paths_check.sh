#!/usr/bin/env bash
# packboot writes its output where the user pointed, checked with real
# processes and a real signal:
#   output_paths_check.sh PACKBOOT WORK_DIR
# - a FIFO output receives the bytes and stays a FIFO (it used to be
#   replaced by a regular file that no reader ever saw);
# - "-" is standard output;
# - SIGINT during a long `pack --best`, sent once the temporary file
#   exists, leaves no temporary file and the old output untouched.
set -u
packboot=$1 work=$2
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A few MB of text that compresses, the same on every run.
python3 -c '
import random, string
r = random.Random(13)
words = ["".join(r.choice(string.ascii_lowercase) for _ in range(r.randint(2, 9))) for _ in range(4000)]
print(" ".join(r.choice(words) for _ in range(700000)))' > input.txt
"$packboot" pack input.txt expected.pack || fail "pack to a regular file"

# FIFO: a reader on the other end gets every byte.
mkfifo out.fifo
timeout 60 cat out.fifo > from-fifo &
reader=$!
"$packboot" pack input.txt out.fifo; status=$?
wait $reader
[ $status -eq 0 ] || fail "pack into a FIFO exited $status"
[ -p out.fifo ] || fail "the FIFO was replaced"
cmp -s from-fifo expected.pack || fail "the FIFO's reader got other bytes"

# "-": standard output.
"$packboot" pack input.txt - > from-stdout || fail "pack to - exited $?"
cmp -s from-stdout expected.pack || fail "standard output got other bytes"

# SIGINT while --best compresses: wait for the temporary file, signal.
mkdir interrupted && cd interrupted || exit 1
echo "old output" > out.pack
# Job control on: a background job of a script otherwise starts with
# SIGINT ignored, and packboot leaves an ignored signal ignored.
set -m
"$packboot" pack --best -q ../input.txt out.pack &
pid=$!
set +m
for _ in $(seq 200); do
  compgen -G 'out.pack.packboot-tmp-*' > /dev/null && break
  sleep 0.05
done
compgen -G 'out.pack.packboot-tmp-*' > /dev/null || fail "no temporary file while compressing"
kill -INT $pid
wait $pid; status=$?
[ $status -eq 130 ] || fail "interrupted pack exited $status, not 130 (killed by SIGINT)"
[ "$(ls -A)" = "out.pack" ] || fail "left behind after SIGINT: $(ls -A | tr '\n' ' ')"
[ "$(cat out.pack)" = "old output" ] || fail "the old output was changed"
cd ..

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "output paths: all checks passed"
