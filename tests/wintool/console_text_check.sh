#!/usr/bin/env bash
# packboot.exe writing to a console: run under a pseudo-terminal, Wine
# gives it a console (its standard handles are console handles), and what
# the console shows reaches the terminal in the terminal's locale. A
# bootstrap whose ProductName is "Müller Spiele Demo" is listed there under
# LANG=C.UTF-8: the name shows as itself, and a control character in
# another text stays escaped.
#   console_text_check.sh WINE_RUN PREFIX PACKBOOT_EXE PACKBOOT BIN_DIR WORK
# Into a pipe the bytes go as they are, with no console call (Wine's
# console trace shows none).
# Hunts: text for a console converted from the wrong code page (the name
# garbled, "MÃ¼ller"), characters lost or cut between writes, lines out of
# order, escaping skipped on the console's way, a pipe taken for a console
# (its text lost).
set -u
wine_run=$1 prefix=$2 exe=$3 tool=$4 bin=$5 work=$6
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

rm -rf "$work"
mkdir -p "$work"
"$tool" build --stub "$bin/bootstrap-stub.exe" --install "$bin/demo-installer.exe" -q \
  -o "$work/m.exe" --version-text "ProductName=Müller Spiele Demo" \
  --version-text $'Comments=tab\there' || fail "packboot build exited $?"

# What a terminal shows of the console: Wine's console moves the cursor
# over blanks and hides it while drawing; the blanks are put back and the
# other escape sequences dropped.
shown() {
  perl -pe 's/\e\[(\d*)C/" " x ($1 || 1)/ge; s/\e\[[0-9;?]*[A-Za-z]//g; s/\r//g'
}
# script(1) gives the command a pseudo-terminal (wide, so that no line
# wraps); its own input is none.
screen=$(LANG=C.UTF-8 script -qec "stty cols 400; $(printf '%q ' "$wine_run" --win64 "$prefix" "$exe" list "$work/m.exe")" \
  /dev/null </dev/null | shown)
grep -qF "version text ProductName: Müller Spiele Demo" <<<"$screen" ||
  fail "the console showed: $screen"
grep -qF 'version text Comments: tab\x09here' <<<"$screen" ||
  fail "the tab was not escaped on the console: $screen"
# The table's header comes before the texts, as the tool wrote them.
header=$(grep -n "^RESOURCE" <<<"$screen" | head -1 | cut -d: -f1)
name=$(grep -n "ProductName" <<<"$screen" | head -1 | cut -d: -f1)
[ -n "$header" ] && [ -n "$name" ] && [ "$header" -lt "$name" ] ||
  fail "the console's lines out of order: $screen"

# Into a pipe: the bytes, no console call.
piped=$(WINEDEBUG=trace+console "$wine_run" --win64 "$prefix" "$exe" list "$work/m.exe" 2>"$work/pipe-trace.txt")
grep -qF 'WriteConsole' "$work/pipe-trace.txt" && fail "a pipe was written as a console"
grep -qF "ProductName: M" <<<"$piped" || fail "the pipe got: $piped"

[ $failures -eq 0 ] && rm -rf "$work"
exit $((failures != 0))
