#!/usr/bin/env bash
# Figures of packboot on inputs it must refuse at once, for make bench
# (checks nothing): for every command, the time and peak memory of its
# refusal of /dev/zero, of a FIFO that no one writes to and of a folder;
# and decode of a 22-byte stream whose header claims 3,120,567,776 decoded
# bytes, without --capacity (refused at unpack's limit).
#   input-refusal-figures.sh BIN_DIR WORK_DIR
set -uo pipefail
bin=$(cd "$1" && pwd)
work=$2
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
mkfifo fifo
mkdir folder
stub=$bin/bootstrap-stub.exe
measure() {  # label, then the command; a run still going after 10 s is stopped
  local label=$1 status
  shift
  /usr/bin/time -f "%e %M" -o time timeout 10 "$@" > /dev/null 2>&1
  status=$?
  read -r seconds kb < <(tail -n 1 time)
  printf "%-44s exit %3s %6s s %8s KB peak\n" "$label" "$status" "$seconds" "$kb"
}
for input in /dev/zero fifo folder; do
  measure "compress $input" "$bin/packboot" compress "$input" out
  measure "pack $input" "$bin/packboot" pack "$input" out
  measure "unpack $input" "$bin/packboot" unpack "$input" out
  measure "decode $input" "$bin/packboot" decode "$input" out
  measure "list --check $input" "$bin/packboot" list --check "$input"
  measure "verify $input" "$bin/packboot" verify "$input"
  measure "extract $input" "$bin/packboot" extract "$input" out
  measure "build --install $input" "$bin/packboot" build --stub "$stub" --install "$input" -o out
  measure "build --pack $input" "$bin/packboot" build --stub "$stub" --install "$stub" --pack "$input" -o out
done
# "JC", the decoded length 3,120,567,776 (0xBA0015E0), a checksum of 0 and
# three words of stream: 22 bytes, whose header's claim is all it takes.
printf 'JC\xe0\x15\x00\xba\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00' > bomb.jc
measure "decode of a 22-byte stream claiming 3 GB" "$bin/packboot" decode bomb.jc out
printf "%-44s %s bytes\n" "  its output" "$(stat -c %s out 2>/dev/null || echo 0)"
