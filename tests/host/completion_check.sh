#!/usr/bin/env bash
# The bash completion offers the same words in a plain bash (no
# bash-completion package loaded) as with the package's helpers, and says
# nothing on stderr in either:
#   completion_check.sh COMPLETION_FILE WORK [BASH_COMPLETION_SCRIPT]
# Each row is a command line as typed (the cursor at its end) and the words
# expected, sorted and joined by "|". The rows run once in bash --norc and,
# when BASH_COMPLETION_SCRIPT exists, once more with it sourced first.
# Hunts: helpers of the bash-completion package called where it is not
# loaded ("_init_completion: command not found"), a fallback that splits a
# folder name with a blank into two words, an option value after "=" taken
# for an option, extensions matched in one case only.
set -u
completion=$(realpath "$1") work=$2 package=${3:-}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

rm -rf "$work"
mkdir -p "$work/files/Müller Spiele"
touch "$work/files/app.ico" "$work/files/LOGO.ICO" "$work/files/notes.txt" "$work/files/project.toml"

commands="build|compress|decode|extract|help|list|pack|unpack|verify"
rows=(
  "packboot bu"                      "build"
  "packboot "                        "--help|--version|$commands"
  "packboot help "                   "$commands"
  "packboot build --le"              "--level"
  "packboot build --level "          "1|2|3|4|5|6|7|8|9"
  "packboot build --level="          "1|2|3|4|5|6|7|8|9"
  "packboot build --level=7"         "7"
  "packboot verify --"               "--help|--json|--progress|--quiet"
  "packboot build --icon "           "LOGO.ICO|Müller Spiele|app.ico"
  "packboot build --from "           "Müller Spiele"
  "packboot build --from Mü"         "Müller Spiele"
  "packboot build "                  "Müller Spiele|project.toml"
  "packboot list "                   "LOGO.ICO|Müller Spiele|app.ico|notes.txt|project.toml"
  "packboot build --version-text "   ""
)

# complete PRELUDE LINE: prints the sorted words, "|"-joined, on stdout;
# whatever the completion wrote to stderr goes to stderr.
complete_line() {
  local prelude=$1 line=$2
  (cd "$work/files" && LC_ALL=C.UTF-8 bash --norc --noprofile -c '
    set -f
    prelude=$1 completion=$2 line=$3
    [ -n "$prelude" ] && source "$prelude"
    source "$completion"
    # The words as readline splits them: at blanks, "=" a word of its own.
    COMP_WORDS=()
    for w in $line; do
      while [[ $w == *=* ]]; do
        [[ -n ${w%%=*} ]] && COMP_WORDS+=("${w%%=*}")
        COMP_WORDS+=("=")
        w=${w#*=}
      done
      [[ -n $w ]] && COMP_WORDS+=("$w")
    done
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    set +f
    _packboot
    printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd "|"
  ' check "$prelude" "$completion" "$line")
}

modes=("")
if [ -n "$package" ] && [ -f "$package" ]; then
  modes+=("$package")
else
  echo "no bash-completion package script (${package:-none given}): plain bash only"
fi
for prelude in "${modes[@]}"; do
  mode=${prelude:-plain bash}
  for ((i = 0; i < ${#rows[@]}; i += 2)); do
    line=${rows[i]} want=${rows[i + 1]}
    got=$(complete_line "$prelude" "$line" 2>"$work/stderr")
    [ "$got" = "$want" ] || fail "$mode: '$line' offered '$got', not '$want'"
    [ ! -s "$work/stderr" ] || fail "$mode: '$line' wrote to stderr: $(cat "$work/stderr")"
  done
done

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
rm -rf "$work"
echo "bash completion: all rows passed (${#modes[@]} mode(s))"
