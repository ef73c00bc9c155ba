#!/usr/bin/env bash
# Two clean builds of the source tree, cloned into folders of different
# names and depths, must give byte-identical bootstrap-stub.exe and
# bootstrap.exe: nothing of the build folder or the clock may reach them.
#   reproducible-check.sh SOURCE_DIR HOST_TOOL WORK_DIR
# What is built is the tree as it is, whatever its state, and the first
# line of the output says which:
#   - a git checkout without changes: its current commit;
#   - a git checkout with changes (modified, added, deleted or new files
#     that .gitignore does not exclude): a snapshot commit of the working
#     tree on top of the current one, dated as the current one, so the
#     time stamp is the one the tree's own build takes;
#   - not a git checkout: a snapshot of every file but build trees (folders
#     holding a CMakeCache.txt) and what .gitignore excludes, dated
#     2024-01-01 as such a tree's own build is.
# The snapshot is made in WORK_DIR, reading the source's objects through
# git's alternates: the source's own index, objects and refs are not
# touched. Prints the sha256sum of each file from both builds. Exit
# status: 0 the same, 1 different or a build failed.
set -u
src=$(cd "$1" && pwd) tool=$2 work=$3
products=(bootstrap-stub.exe bootstrap.exe)
fixed_date="@1704067200 +0000"  # 2024-01-01 00:00:00 UTC, cmake/link-with-epoch's

rm -rf "$work"
mkdir -p "$work"
# The stamp must come from the commit, not from the caller's environment.
unset SOURCE_DATE_EPOCH

# snapshot: sets commit (what both builds check out) and compared (what the
# output says it is).
snapshot() {
  local snap=$work/snapshot head= date=$fixed_date tree
  local -a git_snap=(git -C "$src" --git-dir="$snap/.git" --work-tree="$src")
  if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1 &&
     [ "$(git -C "$src" rev-parse --show-toplevel)" = "$(cd "$src" && pwd -P)" ]; then
    git clone -q --shared --no-checkout "$src" "$snap" || return 1
    head=$(git -C "$src" rev-parse --verify -q HEAD) || head=
  else
    git init -q "$snap" || return 1
  fi
  if [ -n "$head" ]; then
    "${git_snap[@]}" read-tree "$head" || return 1
    date=$(git -C "$src" log -1 --format='@%ct +0000' "$head")
  fi
  local -a skip=()
  if [ -z "$head" ] && ! git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    while IFS= read -r cache; do
      skip+=(":(exclude)$(dirname "${cache#"$src"/}")")
    done < <(find "$src" -name CMakeCache.txt -not -path "$src/.git/*")
  fi
  "${git_snap[@]}" add -A -- . "${skip[@]}" || return 1
  tree=$("${git_snap[@]}" write-tree) || return 1
  if [ -n "$head" ] && [ "$tree" = "$(git -C "$src" rev-parse "$head^{tree}")" ]; then
    commit=$head
    compared="commit $head of $src (no uncommitted changes)"
    return 0
  fi
  local parent=()
  [ -n "$head" ] && parent=(-p "$head")
  commit=$(GIT_AUTHOR_NAME=reproducible-check GIT_AUTHOR_EMAIL=none GIT_AUTHOR_DATE="$date" \
           GIT_COMMITTER_NAME=reproducible-check GIT_COMMITTER_EMAIL=none GIT_COMMITTER_DATE="$date" \
           "${git_snap[@]}" commit-tree "$tree" "${parent[@]}" -m "working tree of $src") || return 1
  if [ -n "$head" ]; then
    local changes
    changes=$(git --git-dir="$snap/.git" diff --name-status "$head" "$commit" | awk '{print $1 " " $2}')
    compared="the working tree of $src: commit $head plus $(wc -l <<<"$changes") changed file(s) ($(
      head -n 20 <<<"$changes" | paste -sd , | sed 's/,/, /g')$([ "$(wc -l <<<"$changes")" -gt 20 ] && echo ", ..."))"
  else
    compared="$src as it is, not a git checkout ($(git --git-dir="$snap/.git" ls-tree -r "$commit" | wc -l) files"
    [ ${#skip[@]} -gt 0 ] && compared="$compared; build trees left out: ${skip[*]#:(exclude)}"
    compared="$compared)"
  fi
  compared="$compared, as snapshot commit $commit"
  git --git-dir="$snap/.git" update-ref refs/heads/snapshot "$commit"
}

build() {  # build CLONE_DIR
  local clone=$1
  git clone -q --shared --no-checkout "$work/snapshot" "$clone" && git -C "$clone" checkout -q "$commit" || return 1
  cmake -S "$clone" -B "$clone/build-tree" -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DPACKBOOT_BIN_DIR="$clone/products" \
    -DPACKBOOT_HOST_TOOL="$tool" >"$clone.log" 2>&1 &&
    cmake --build "$clone/build-tree" -j 4 --target bootstrap-stub bootstrap >>"$clone.log" 2>&1 ||
    { cat "$clone.log"; return 1; }
}

snapshot || { echo "reproducible-check: could not take a snapshot of $src"; exit 1; }
echo "reproducible-check: compared two clean builds of $compared"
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
