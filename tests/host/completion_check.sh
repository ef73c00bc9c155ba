#!/usr/bin/env bash
# The bash completion and the man page against the tool itself, and the
# completion in a plain bash (no bash-completion package loaded) as with
# the package's helpers:
#   completion_check.sh COMPLETION_FILE WORK TOOL MANPAGE [BASH_COMPLETION_SCRIPT]
# Each row is a command line as typed (the cursor at its end) and the words
# expected, sorted and joined by "|". The rows run once in bash --norc and,
# when BASH_COMPLETION_SCRIPT exists, once more with it sourced first. The
# commands are those of `TOOL --help`; for each, a row expects after
# "packboot COMMAND --" exactly the long options of `TOOL help COMMAND`,
# and the man page must name the command in its synopsis and describe each
# of those options in the command's part of OPTIONS (or "Every command").
# Hunts: a command or option the completion or the man page leaves out, or
# one they offer that the tool does not have (a command or option added in
# one place only); helpers of the bash-completion package called where it
# is not loaded ("_init_completion: command not found"), a fallback that
# splits a folder name with a blank into two words, an option value after
# "=" taken for an option, extensions matched in one case only.
set -u
completion=$(realpath "$1") work=$2 tool=$3 manual=$4 package=${5:-}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The tool's commands, and a command's long options as its help lists them.
tool_commands() { "$tool" --help | awk '/^commands:/ {on = 1; next} on && NF == 0 {exit} on {print $1}'; }
tool_options() { "$tool" help "$1" | sed -n 's/^  \(-[a-z0-9], \)\{0,1\}\(--[a-z][a-z-]*\).*/\2/p' | LC_ALL=C sort -u; }
joined() { LC_ALL=C sort -u | paste -sd "|"; }

# The man page's option tags by part of OPTIONS: "PART|--option" lines.
man_options() {
  awk '/^\.SS / {part = $0; sub(/^\.SS "?/, "", part); sub(/"$/, "", part); next}
       /^\.SH / {part = ""}
       part != "" && tag && /^\.B/ {
         line = $0; gsub(/\\-/, "-", line)
         while (match(line, /--[a-z][a-z-]*/)) { print part "|" substr(line, RSTART, RLENGTH); line = substr(line, RSTART + RLENGTH) }
       }
       {tag = ($0 == ".TP")}' "$manual"
}

rm -rf "$work"
mkdir -p "$work/files/Müller Spiele"
touch "$work/files/app.ico" "$work/files/LOGO.ICO" "$work/files/notes.txt" "$work/files/project.toml"

commands=$( (tool_commands; echo help) | joined)
rows=(
  "packboot bu"                      "build"
  "packboot "                        "--help|--version|$commands"
  "packboot help "                   "$commands"
  "packboot build --le"              "--level"
  "packboot build --level "          "1|2|3|4|5|6|7|8|9"
  "packboot build --level="          "1|2|3|4|5|6|7|8|9"
  "packboot build --level=7"         "7"
  "packboot verify --"               "--allow-unrecorded|--help|--json|--progress|--quiet"
  "packboot build --icon "           "LOGO.ICO|Müller Spiele|app.ico"
  "packboot build --from "           "Müller Spiele"
  "packboot build --from Mü"         "Müller Spiele"
  "packboot build "                  "Müller Spiele|project.toml"
  "packboot list "                   "LOGO.ICO|Müller Spiele|app.ico|notes.txt|project.toml"
  "packboot build --version-text "   ""
)
for command in $(tool_commands); do
  rows+=("packboot $command --" "$(tool_options "$command" | joined)")
done

manparts=$(man_options)
for command in $(tool_commands); do
  grep -q "^\.B packboot $command\b" "$manual" || fail "the man page's synopsis has no command $command"
  for option in $(tool_options "$command"); do
    grep -E "^(Every command|([^|]*[ (,])?$command([ ),][^|]*)?)\|$option\$" <<<"$manparts" >/dev/null ||
      fail "the man page does not describe $command $option under OPTIONS"
  done
done
for command in $(sed -n 's/^\.B packboot \([a-z][a-z]*\).*/\1/p' "$manual"); do
  [ "$command" = help ] || tool_commands | grep -qx "$command" || fail "the man page names $command, which the tool lacks"
done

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
