#!/usr/bin/env bash
# packboot.exe and the names Windows keeps for its devices, under 64-bit
# Wine with real processes:
#   device_names_check.sh WINE_RUN PREFIX PACKBOOT_EXE BIN_DIR WORK
# - an output, a folder to extract into or an input whose last name is a
#   reserved device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, any case,
#   with or without an extension) is refused with exit 2 and one line that
#   names the device, and nothing is written;
# - a device given on purpose (\\.\NUL, standard output as "-") still gets
#   the bytes.
# Hunts: bytes sent to a printer port or the console under a name meant as
# a file ("aux.txt", "COM1", "con.exe"), an input read from the console, a
# message that does not say why ("Invalid handle", "File exists").
set -u
wine_run=$1 prefix=$2 exe=$3 bin=$4 work=$5
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
win() { "$wine_run" --win64 "$prefix" "$exe" "$@"; }

rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
printf 'a small input, a small input, a small input\n' > small.txt
cp "$bin/bootstrap-stub.exe" stub.exe
cp "$bin/demo-installer.exe" Install.exe
win build -q --stub stub.exe --install Install.exe -o good.exe || fail "build of good.exe exited $?"
win pack small.txt expected.pack || fail "pack to a regular file exited $?"
before=$(ls -A | sort | tr '\n' ' ')

# refused NAME DEVICE ARGS...: exit 2, one line naming DEVICE, nothing new.
refused() {
  local name=$1 device=$2 out status
  shift 2
  out=$(win "$@" 2>&1 </dev/null)
  status=$?
  [ $status -eq 2 ] || fail "$name: exit $status, not 2: $out"
  [ "$(printf '%s\n' "$out" | tr -d '\r' | grep -c .)" -eq 1 ] || fail "$name: not one line: $out"
  grep -q "$device is the name of a Windows device" <<<"$out" || fail "$name: the device is not named: $out"
  [ "$(ls -A | sort | tr '\n' ' ')" = "$before" ] || fail "$name: left $(ls -A | tr '\n' ' ')"
}
for name in aux.txt COM1 con.exe LPT1.exe NUL prn Nul.txt com9.tar.gz 'lpt5 .log'; do
  device=$(printf '%s' "${name%%.*}" | tr -d ' ' | tr a-z A-Z)
  refused "pack output $name" "$device" pack small.txt "$name"
  refused "build output $name" "$device" build -q --stub stub.exe --install Install.exe -o "$name"
done
refused "extract into aux.txt" AUX extract good.exe aux.txt
refused "extract into COM3" COM3 extract good.exe 'Z:\tmp\COM3'
refused "pack input CON" CON pack CON out.pack
refused "list of AUX" AUX list AUX
refused "build --pack CON" CON build -q --stub stub.exe --install Install.exe --pack CON -o out.exe
refused "build --install nul.exe" NUL build -q --stub stub.exe --install nul.exe -o out.exe

# Given on purpose: the device namespace, and standard output.
out=$(win pack small.txt '\\.\NUL' 2>&1) || fail "pack into \\\\.\\NUL exited $?: $out"
win pack small.txt - > from-stdout || fail "pack to standard output exited $?"
cmp -s from-stdout expected.pack || fail "standard output got other bytes"
rm -f from-stdout

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
cd / && rm -rf "$work"
echo "packboot.exe device names: all checks passed"
