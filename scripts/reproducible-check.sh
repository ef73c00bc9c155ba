#!/usr/bin/env bash
# Two clean builds of the current commit, cloned into folders of different
# names and depths, must give byte-identical bootstrap-stub.exe and
# bootstrap.exe: nothing of the build folder or the clock may reach them.
#   reproducible-check.sh SOURCE_DIR HOST_TOOL WORK_DIR
# Prints the sha256sum of each file from both builds. Exit status: 0 the
# same, 1 different or a build failed, 77 skipped (the source is not a git
# checkout, or has uncommitted changes, which a clone would not carry).
set -u
src=$1 tool=$2 work=$3
products=(bootstrap-stub.exe bootstrap.exe)

if ! git -C "$src" rev-parse --verify -q HEAD >/dev/null; then
  echo "reproducible-check: $src is not a git checkout; skipped"
  exit 77
fi
if [ -n "$(git -C "$src" status --porcelain --untracked-files=no)" ]; then
  echo "reproducible-check: $src has uncommitted changes; skipped"
  exit 77
fi
commit=$(git -C "$src" rev-parse HEAD)
rm -rf "$work"
mkdir -p "$work"
# The stamp must come from the commit, not from the caller's environment.
unset SOURCE_DATE_EPOCH

build() {  # build CLONE_DIR
  local clone=$1
  git clone -q --no-checkout "$src" "$clone" && git -C "$clone" checkout -q "$commit" || return 1
  cmake -S "$clone" -B "$clone/build-tree" -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DPACKBOOT_BIN_DIR="$clone/products" \
    -DPACKBOOT_HOST_TOOL="$tool" >"$clone.log" 2>&1 &&
    cmake --build "$clone/build-tree" -j 4 --target bootstrap-stub bootstrap >>"$clone.log" 2>&1 ||
    { cat "$clone.log"; return 1; }
}

first=$work/a
second=$work/second-clone/of/the/same/commit
build "$first" || exit 1
# A later second, so a time stamp taken from the clock would differ.
sleep 1
build "$second" || exit 1
status=0
for p in "${products[@]}"; do
  sums=$(cd "$first/products" && sha256sum "$p")
  other=$(cd "$second/products" && sha256sum "$p")
  echo "$first/products/$sums"
  echo "$second/products/$other"
  [ "$sums" = "$other" ] || { echo "reproducible-check: $p differs"; status=1; }
done
[ $status -eq 0 ] && rm -rf "$work"
exit $status
