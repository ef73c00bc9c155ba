#!/usr/bin/env bash
# One version everywhere a user reads it: the tool's --version, the man
# page's footer (as man -l doc/packboot.1 shows it, before any install),
# the newest entry of NEWS (the package's changelog), and the version block
# of the stub (its texts and the numbers Windows shows).
#   version_check.sh SOURCE_DIR VERSION TOOL
# Hunts: a release whose man page, NEWS or stub still says the version
# before it; a man page whose footer is an unfilled placeholder.
set -u
src=$1 version=$2 tool=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
IFS=. read -r major minor patch <<<"$version"

said=$("$tool" --version) || fail "$tool --version failed"
[ "$said" = "packboot $version" ] || fail "packboot --version says '$said'"
footer=$(sed -n 's/^\.TH PACKBOOT 1 "[^"]*" "\([^"]*\)".*/\1/p' "$src/doc/packboot.1")
[ "$footer" = "packboot $version" ] || fail "doc/packboot.1's footer says '$footer'"
rendered=$(LC_ALL=C MANWIDTH=80 man -l "$src/doc/packboot.1" 2>/dev/null | tail -n 1)
grep -q "packboot $version" <<<"$rendered" || fail "man -l doc/packboot.1 ends with '$rendered'"
newest=$(grep -m1 -E '^Packboot [^ ]+ \([0-9]{4}-[0-9]{2}-[0-9]{2}\)$' "$src/NEWS" | awk '{print $2}')
[ "$newest" = "$version" ] || fail "the newest entry of NEWS is '$newest'"
rc=$src/resources/common.rc
for key in FileVersion ProductVersion; do
  grep -qF "VALUE \"$key\", \"$version.0\"" "$rc" || fail "the stub's $key text is not $version.0"
done
for key in FILEVERSION PRODUCTVERSION; do
  grep -qE "^$key $major, $minor, $patch, 0\$" "$rc" || fail "the stub's $key is not $major, $minor, $patch, 0"
done
exit $((failures != 0))
