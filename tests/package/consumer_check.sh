#!/usr/bin/env bash
# The CMake package as a publisher uses it: the sample project
# tests/package/consumer, configured with -DCMAKE_PREFIX_PATH against a
# prefix that cmake --install (make install PREFIX=P) filled, and against
# the .deb unpacked into a folder (dpkg -x). Each time its bootstrap
# verifies, carries the project's texts, a second build does nothing, and
# touching each input (installer, settings, either pack, the stub) makes
# the bootstrap again; a Packboot version of another minor is refused.
#   consumer_check.sh HOST_TREE INSTALLER WORK
# Exit 77 (skipped) when the stub has not been built (no Windows tree).
# Hunts: a package find_package cannot find or that points at the build
# tree, a config that breaks when its prefix is elsewhere, an input the
# bootstrap does not depend on (stale setup.exe), a build that remakes the
# bootstrap every time, a version file that accepts any version.
set -u
host=$1 installer=$2 work=$3
src=$(cd "$(dirname "$0")/../.." && pwd)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

rm -rf "$work"
mkdir -p "$work"
out=$(cmake --install "$host" --prefix "$work/prefix" 2>&1)
if [ $? -ne 0 ]; then
  grep -q "bootstrap-stub.exe" <<<"$out" && { echo "no stub built; skipped"; exit 77; }
  echo "$out"
  exit 1
fi
(cd "$host" && SOURCE_DATE_EPOCH=1704067200 cpack -B "$work/dist" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; exit 1; }
dpkg-deb -x "$(ls "$work"/dist/packboot_*.deb | head -n 1)" "$work/deb root"

# consumer LABEL PREFIX: copy the project, configure, build and check it.
consumer() {
  local label=$1 prefix=$2 project=$work/$1/project build=$work/$1/build said
  mkdir -p "$work/$label"
  cp -r "$src/tests/package/consumer" "$project"
  cp "$installer" "$work/$label/Install.exe"
  cmake -S "$project" -B "$build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    -DCONSUMER_INSTALLER="$work/$label/Install.exe" >"$work/$label/configure.log" 2>&1 ||
    { fail "$label: configure failed: $(cat "$work/$label/configure.log")"; return; }
  cmake --build "$build" >"$work/$label/build.log" 2>&1 ||
    { fail "$label: build failed: $(cat "$work/$label/build.log")"; return; }
  local setup=$build/out/setup.exe
  "$prefix/bin/packboot" verify -q "$setup" || fail "$label: verify refused the bootstrap"
  "$prefix/bin/packboot" list "$setup" | grep -q "ProductName: Consumer Add-on" ||
    fail "$label: the bootstrap lacks the project's ProductName"
  "$prefix/bin/packboot" list "$setup" | grep -qx "mode: pass-through" ||
    fail "$label: PASS_THROUGH did not make a pass-through bootstrap"
  said=$(cmake --build "$build" 2>&1)
  grep -q "no work to do" <<<"$said" || fail "$label: a build without a change did work: $said"
  # Each input the bootstrap is made from, touched in turn: the next build
  # makes it again, and the one after does nothing.
  for input in "$work/$label/Install.exe" "$project/Settings" "$project/data/base.pak" \
               "$project/data/extra.pak" "$prefix/share/packboot/bootstrap-stub.exe"; do
    sleep 1
    touch "$input"
    said=$(cmake --build "$build" 2>&1)
    grep -q "packboot build: setup.exe" <<<"$said" || fail "$label: touching $input did not rebuild: $said"
    said=$(cmake --build "$build" 2>&1)
    grep -q "no work to do" <<<"$said" || fail "$label: after $input, a second build did work: $said"
  done
  "$prefix/bin/packboot" verify -q "$setup" || fail "$label: verify refused the rebuilt bootstrap"
  cmake -S "$project" -B "$work/$label/other" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    -DCONSUMER_INSTALLER="$work/$label/Install.exe" -DCONSUMER_PACKBOOT_VERSION=0.1 \
    >"$work/$label/other.log" 2>&1 && fail "$label: find_package(Packboot 0.1) accepted this release"
}

consumer prefix "$work/prefix"
consumer deb "$work/deb root/usr"

[ $failures -eq 0 ] && rm -rf "$work"
exit $((failures != 0))
