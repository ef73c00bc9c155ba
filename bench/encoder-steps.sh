#!/usr/bin/env bash
# Where the encoder's time goes: perf samples (cpu-clock, one per 250 us
# of CPU time) of packboot
# compressing the bench's DLLs (bench/make_scaling_inputs.py, ENC_MIB MiB)
# on one thread at each of ENC_LEVELS, grouped into the steps of the
# search, with each step's share and its seconds of CPU time. With a second packboot
# (another build, for example the one before a change), both are sampled in
# turn and shown side by side. Figures only; without perf it says so and
# exits 0.
#   encoder-steps.sh HOST_TREE BIN_DIR [OTHER_PACKBOOT]   ENC_MIB (16),
#                                                         ENC_LEVELS ("1 5 9")
# Steps, by the functions the samples fall in (what the compiler inlines
# counts where it is inlined):
#   tree insert    MatchFinder::Insert (the window's tree, the 2- and
#                  3-byte tables) and the finder's set-up
#   chain walk     MatchFinder::FindInHistory, the history chain walked
#                  before the window
#   far index      FarIndex (its build and the far-repeat queries)
#   chain build    HistoryChain's one pass over the input
#   parse          the parsers (ParseRange and what it inlines)
#   plan           literal modes and distance widths (PlaceControls, ...)
#   write          the stream writer and the token costs
#   other          everything else (marks of random-like blocks, reading
#                  and writing files, the kernel)
set -euo pipefail
host=$(cd "$1" && pwd)
bin=$(cd "$2" && pwd)
other=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
mib=${ENC_MIB:-16}
levels=${ENC_LEVELS:-1 5 9}
work=$host/encoder-steps
if ! command -v perf > /dev/null || ! perf stat -e cpu-clock true > /dev/null 2>&1; then
  echo "encoder-steps: perf is not available here, no figures"
  exit 0
fi
mkdir -p "$work"
# One folder of inputs per size, made once and shared by the encoder benches.
inputs=$host/encoder-inputs/${mib}mib
if [ ! -e "$inputs/done" ]; then
  python3 "$here/make_scaling_inputs.py" "$inputs" $((mib << 20))
  touch "$inputs/done"
fi
input=$inputs/code

builds=("$bin/packboot")
[ -n "$other" ] && builds=("$(realpath "$other")" "$bin/packboot")

steps() {  # steps PERF_DATA: "step nanoseconds" lines
  perf report -i "$1" --stdio --no-children --sort sym -F overhead,period,sym -g none 2>/dev/null |
    awk '/^ *[0-9.]+%/ {
      n = $2; sym = $0
      step = "other"
      if (sym ~ /MatchFinder::FindInHistory/) step = "chain-walk"
      else if (sym ~ /MatchFinder::/) step = "tree-insert"
      else if (sym ~ /FarIndex::/) step = "far-index"
      else if (sym ~ /HistoryChain::/) step = "chain-build"
      else if (sym ~ /ParseRange|ParseGreedy|OptimalParser|Relax|MatchCache|ClipMatches|OneByteToken/) step = "parse"
      else if (sym ~ /PlaceControls|InitialPlan|Plan|Narrow|Width/) step = "plan"
      else if (sym ~ /StreamWriter|BitWriter|TokenBits|CountTokenBits|AppendToken/) step = "write"
      total[step] += n
    }
    END { for (s in total) printf "%s %.0f\n", s, total[s] }'
}

echo
echo "encoder steps: $mib MiB of DLLs, one thread, perf cpu-clock samples (seconds of CPU time sampled)"
for l in $levels; do
  printf "\nlevel %s %-12s" "$l" ""
  for b in "${!builds[@]}"; do printf " %22s" "build $((b + 1))"; done
  echo
  declare -A share=() secs=()
  for b in "${!builds[@]}"; do
    pb=${builds[$b]}
    perf record -q -e cpu-clock -c 250000 -o "$work/perf.$b" "$pb" compress -q --threads 1 --level "$l" \
      "$input" "$work/out.$b" 2> /dev/null
    all=0
    while read -r s n; do share[$b,$s]=$n; all=$((all + n)); done < <(steps "$work/perf.$b")
    for s in tree-insert chain-walk far-index chain-build parse plan write other; do
      n=${share[$b,$s]:-0}
      secs[$b,$s]=$(awk -v n="$n" -v a="$all" 'BEGIN { printf "%5.1f %% %6.2f s", 100 * n / a, n / 1e9 }')
    done
    secs[$b,total]=$(awk -v a="$all" 'BEGIN { printf "%5s   %6.2f s", "", a / 1e9 }')
    secs[$b,size]=$(printf "%17d B" "$(stat -c %s "$work/out.$b")")
  done
  for s in tree-insert chain-walk far-index chain-build parse plan write other total size; do
    printf "  %-18s" "$s"
    for b in "${!builds[@]}"; do printf " %22s" "${secs[$b,$s]}"; done
    echo
  done
  unset share secs
done
for b in "${!builds[@]}"; do echo "build $((b + 1)): ${builds[$b]}"; done
