#!/usr/bin/env bash
# The installed tool: cmake --install into an empty prefix, the prefix
# moved elsewhere, and there bin/packboot build without --stub makes a
# bootstrap that verify accepts; the man page renders and names every
# option of every command's help, as the bash completion offers it; the Debian package holds the same files,
# declares its dependencies, and its packboot runs; lintian (when
# installed) reports nothing on it; two packagings one second apart give
# the same bytes.
#   install_check.sh HOST_TREE INSTALLER WORK
# INSTALLER is a Windows program to build with; the stub and it come from
# the Windows tree (make test-host builds them), and a missing one fails.
# Hunts: a stub looked up at a path fixed at build time, a file missing
# from the install or the package, an option the man page does not
# describe, a package without Depends, a package Debian policy rejects (no
# copyright file or changelog, an uncompressed man page, a placeholder
# maintainer), file times of the clock in the package.
set -u
host=$1 installer=$2 work=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

rm -rf "$work"
mkdir -p "$work"
out=$(cmake --install "$host" --prefix "$work/prefix" 2>&1)
if [ $? -ne 0 ]; then
  echo "$out"
  exit 1
fi
mv "$work/prefix" "$work/moved prefix"
p="$work/moved prefix"
for f in bin/packboot share/packboot/bootstrap-stub.exe share/man/man1/packboot.1.gz \
         share/bash-completion/completions/packboot share/doc/packboot/copyright \
         share/doc/packboot/changelog.gz share/doc/packboot/NEWS; do
  [ -f "$p/$f" ] || fail "not installed: $f"
done

(cd "$work" && "$p/bin/packboot" build -q --install "$installer" -o "$work/built.exe") ||
  fail "the installed packboot could not build without --stub"
"$p/bin/packboot" verify "$work/built.exe" >/dev/null || fail "verify refused the installed tool's build"

gzip -dc "$p/share/man/man1/packboot.1.gz" >"$work/packboot.1"
manual=$work/packboot.1
rendered=$(LC_ALL=C MANWIDTH=100 man -l "$manual" 2>&1) || fail "man -l failed: $rendered"
grep -q "PROJECT FILE" <<<"$rendered" || fail "the rendered man page has no PROJECT FILE section"
warnings=$(groff -man -Tascii -ww -z "$manual" 2>&1)
[ -z "$warnings" ] || fail "groff warns: $warnings"
for command in $("$p/bin/packboot" --help | awk '/^commands:/ {on = 1; next} on && NF {print $1}'); do
  grep -q "^\.B.* $command" "$manual" || fail "the man page has no command $command"
  for option in $("$p/bin/packboot" help "$command" | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    grep -qF -- "${option//-/\\-}" "$manual" || fail "the man page does not describe $command $option"
    grep -qw -- "$option" "$p/share/bash-completion/completions/packboot" ||
      fail "the bash completion does not offer $command $option"
  done
done

export SOURCE_DATE_EPOCH=1704067200
(cd "$host" && cpack -B "$work/dist" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$work/dist"/packboot_*.deb 2>/dev/null | head -n 1)
if [ -n "$deb" ]; then
  depends=$(dpkg-deb -f "$deb" Depends)
  grep -q "libc6" <<<"$depends" || fail "the package declares no dependency on libc6: $depends"
  dpkg-deb -x "$deb" "$work/root"
  for f in usr/bin/packboot usr/share/packboot/bootstrap-stub.exe usr/share/man/man1/packboot.1.gz \
           usr/share/bash-completion/completions/packboot usr/share/doc/packboot/copyright \
           usr/share/doc/packboot/changelog.gz; do
    [ -f "$work/root/$f" ] || fail "not in the package: $f"
  done
  "$work/root/usr/bin/packboot" --version | grep -q "^packboot " || fail "the packaged packboot does not run"
  python3 "$(dirname "$0")/../package/notices_check.py" "$(dirname "$0")/../../tools/third_party.toml" \
    packboot="$host:packboot.map" bootstrap-stub.exe="$host/../win:bootstrap-stub.map" \
    --copyright "$work/root/usr/share/doc/packboot/copyright" packboot,bootstrap-stub.exe ||
    fail "the package's copyright file (above)"
  if command -v lintian >/dev/null; then
    said=$(lintian "$deb" 2>&1 | grep -v "running with root privileges")
    [ -z "$said" ] || fail "lintian: $said"
  else
    echo "lintian not installed: the package's policy check skipped"
  fi
  first=$(sha256sum <"$deb")
  sleep 1
  touch "$host/doc/copyright" "$host/doc/packboot.1.gz"
  (cd "$host" && cpack -B "$work/dist" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack failed"; }
  [ "$(sha256sum <"$deb")" = "$first" ] || fail "two packagings of one tree differ (file times of the clock?)"
else
  fail "cpack made no .deb"
fi

[ $failures -eq 0 ] && rm -rf "$work"
exit $((failures != 0))
