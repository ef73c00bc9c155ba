#!/usr/bin/env bash
# packboot.exe under 64-bit Wine, in a publisher folder whose name is not
# ASCII ("Müller Spiele"): from a project file there it builds a bootstrap
# byte-identical to the Linux tool's from the same project, verifies it, extracts every payload
# byte for byte, and the bootstrap it built runs the whole way: the demo
# installer finds every payload beside it, and the workspace is gone after.
#   packboot_exe_check.sh WINE_RUN PREFIX PACKBOOT_EXE PACKBOOT BIN_DIR SAMPLES WORK
# Hunts: names passed through the ANSI code page (the folder is not found,
# or files land under a garbled name), output that differs between the two
# tools, a Windows output writer that loses or garbles bytes.
set -u
wine_run=$1 prefix=$2 exe=$3 tool=$4 bin=$5 samples=$6 work=$7
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
win() { "$wine_run" --win64 "$prefix" "$exe" "$@"; }

rm -rf "$work"
folder="$work/Müller Spiele"
mkdir -p "$folder/bin" "$folder/data" "$work/temp"
cp "$bin/demo-installer.exe" "$folder/bin/Install.exe"
cp "$bin/demo-uninstaller.exe" "$folder/bin/UnInstall.exe"
cp "$samples/Settings" "$samples/logo.bmp" "$folder/"
cp "$samples/pack1.bin" "$folder/data/Grüße.pak"
printf 'the second pack\n' >"$folder/data/2.pak"

cat >"$folder/project.toml" <<'TOML'
output = "setup.exe"
stub = "stub/bootstrap-stub.exe"

[payloads]
install = "bin/Install.exe"
uninstall = "bin/UnInstall.exe"
settings = "Settings"
logo = "logo.bmp"
packs = ["data/Grüße.pak", "data/2.pak"]

[version]
ProductName = "Müller Spiele"
FileVersion = "1.2.0.0"
TOML
mkdir -p "$folder/stub"
cp "$bin/bootstrap-stub.exe" "$folder/stub/"
win build "$folder/project.toml" -q || fail "packboot.exe build exited $?"
"$tool" build "$folder/project.toml" -q -o "$work/linux-setup.exe" || fail "packboot build exited $?"
cmp -s "$folder/setup.exe" "$work/linux-setup.exe" ||
  fail "packboot.exe and packboot built different bootstraps"

out=$(win verify "$folder/setup.exe" 2>&1) || fail "packboot.exe verify exited $?: $out"
grep -q "4 packed payloads ok, 0 bad; 2 numbered packs" <<<"$out" || fail "verify said: $out"

out=$(win extract "$folder/setup.exe" "$folder/staged" 2>&1) || fail "packboot.exe extract exited $?: $out"
for pair in "logo.bmp:logo.bmp" "Install.exe:bin/Install.exe" "Settings:Settings" \
            "UnInstall.exe:bin/UnInstall.exe" "1:data/Grüße.pak" "2:data/2.pak"; do
  staged=${pair%%:*} input=${pair#*:}
  cmp -s "$folder/staged/$staged" "$folder/$input" || fail "extracted $staged differs from $input"
done
[ "$(ls "$folder/staged" | wc -l)" -eq 6 ] || fail "extract wrote: $(ls "$folder/staged")"

# The complete run of the bootstrap that packboot.exe built (a 32-bit
# program, run in the same prefix through Wine's 32-bit support).
report="$work/report.txt"
TMP="Z:$work/temp" TEMP="Z:$work/temp" PACKBOOT_DEMO_REPORT="Z:$report" PACKBOOT_DEMO_EXIT=3 \
  "$wine_run" --win64 "$prefix" "$folder/setup.exe"
status=$?
[ $status -eq 0 ] || fail "the bootstrap exited $status"
[ "$(tail -n 1 "$report" 2>/dev/null | tr -d '\r')" = "result: all payloads present" ] ||
  fail "the installer's report: $(cat "$report" 2>/dev/null)"
grep -q "^file 2 16 " "$report" || fail "pack 2 was not staged: $(cat "$report" 2>/dev/null)"
[ -z "$(ls -A "$work/temp")" ] || fail "left in the temporary folder: $(ls -A "$work/temp")"

[ $failures -eq 0 ] && rm -rf "$work"
exit $((failures != 0))
