#!/usr/bin/env bash
# The encoder against xz -6, zstd -19 and brotli -9, all in one run:
# DLLs, text and random data (bench/make_scaling_inputs.py: code, text,
# random) of ENC_MIB MiB, every level of packboot pack (a packed block, as
# build makes it: stored when packing does not pay) on one thread
# and on all cores and each other tool on one thread (and all cores where
# it has threads), every command in turn in each round (interleaved, so
# that all meet the same load), ENC_ROUNDS rounds. Per command: output size
# and its ratio to the input, MB/s on one thread and on all cores (medians
# of the rounds), the time against xz -6 -T1 (the median of each round's
# own ratio) and the peak memory of one thread with its bound, 8 bytes per
# input byte and 32 MB. Then the default level against xz -6 -T0 on two
# cores (taskset -c 0,1) on the DLLs, and 8 MiB of random data twice at
# the default level (the repeat must be found: the output is to stay under
# 8.2 MiB). Figures only:
# it checks nothing but that one thread and all cores wrote the same bytes
# (exit 1 otherwise). Nothing outside HOST_TREE is written.
#   encoder-figures.sh HOST_TREE BIN_DIR     ENC_MIB (16), ENC_ROUNDS (3),
#                                            ENC_LEVELS ("1 2 3 4 5 6 7 8 9")
set -euo pipefail
host=$(cd "$1" && pwd)
bin=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
mib=${ENC_MIB:-16}
rounds=${ENC_ROUNDS:-3}
levels=${ENC_LEVELS:-1 2 3 4 5 6 7 8 9}
work=$host/encoder-figures
packboot=$bin/packboot
mkdir -p "$work"
cores=$(nproc)

# One folder of inputs per size, made once and shared by the encoder benches.
inputs=$host/encoder-inputs/${mib}mib
if [ ! -e "$inputs/done" ]; then
  python3 "$here/make_scaling_inputs.py" "$inputs" $((mib << 20))
  touch "$inputs/done"
fi
head -c $((8 << 20)) "$inputs/random" > "$work/random-8"
cat "$work/random-8" "$work/random-8" > "$work/random-twice"

# The commands, by name; IN and OUT are filled in when run.
names=(xz-6 xz-6-T0 zstd-19 zstd-19-T0 brotli-9)
declare -A cmd=(
  [xz-6]='xz -6 -T1 -c IN > OUT' [xz-6-T0]='xz -6 -T0 -c IN > OUT'
  [zstd-19]='zstd -19 -T1 -q -c IN > OUT' [zstd-19-T0]='zstd -19 -T0 -q -c IN > OUT'
  [brotli-9]='brotli -9 -c IN > OUT')
for l in 5 $levels; do  # the default level for the two-core and repeat rows, whatever ENC_LEVELS
  cmd[level-$l]="'$packboot' pack -q --threads 1 --level $l IN OUT"
  cmd[level-$l-all]="'$packboot' pack -q --threads ${cores} --level $l IN OUT"
done
for l in $levels; do names+=("level-$l" "level-$l-all"); done

# run NAME IN OUT [PREFIX...]: appends "class name seconds peak-KB bytes".
log=$work/log
: > "$log"
run() {
  local name=$1 in=$2 out=$3 class=$4; shift 4
  local line=${cmd[$name]//IN/"'$in'"}
  line=${line//OUT/"'$out'"}
  "$@" /usr/bin/time -f "%e %M" -o "$work/time" sh -c "$line"
  echo "$class $name $(cat "$work/time") $(stat -c %s "$out")" >> "$log"
}

for ((r = 1; r <= rounds; r++)); do
  for class in code text random; do
    for name in "${names[@]}"; do
      run "$name" "$inputs/$class" "$work/out-$name" "$class"
    done
    for l in $levels; do
      cmp -s "$work/out-level-$l" "$work/out-level-$l-all" ||
        { echo "encoder-figures: level $l, 1 and $cores threads differ on $class" >&2; exit 1; }
    done
  done
  run level-5-all "$inputs/code" "$work/out-two" two-cores taskset -c 0,1
  run xz-6-T0 "$inputs/code" "$work/out-two" two-cores taskset -c 0,1
  run level-5 "$work/random-twice" "$work/out-twice" random-twice
done

echo
echo "encoder: $mib MiB of each input, $rounds rounds, every command in turn in each round;" \
  "$cores cores shared with other work"
awk -v n=$((mib << 20)) -v twice=$((16 << 20)) '
  function median(list,   k, m, v, i, j, t) {
    m = split(list, v, " ")
    for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
    return m % 2 ? v[(m + 1) / 2] : (v[m / 2] + v[m / 2 + 1]) / 2
  }
  {
    class = $1; name = $2; key = class SUBSEP name
    if (!(key in seen)) { seen[key] = 1; order[++count] = key }
    round[key]++
    secs[key] = secs[key] " " $3
    t[key, round[key]] = $3
    if ($4 > peak[key]) peak[key] = $4
    bytes[key] = $5
  }
  END {
    last = ""
    for (i = 1; i <= count; i++) {
      split(order[i], part, SUBSEP); class = part[1]; name = part[2]
      if (class == "two-cores" || class == "random-twice" || name ~ /-all$|-T0$/) continue
      if (class != last) {
        printf "\n%-8s %-11s %11s %6s %8s %8s %8s %8s %9s\n", class, "", "bytes", "ratio", \
          "1 MB/s", "all MB/s", "t/xz-6", "peak MB", "bound MB"
        last = class
      }
      all = class SUBSEP name (name ~ /^level/ ? "-all" : "-T0")
      allSpeed = (all in seen) ? sprintf("%8.1f", n / median(secs[all]) / 1e6) : sprintf("%8s", "-")
      xz = class SUBSEP "xz-6"; ratios = ""
      for (r = 1; r <= round[order[i]]; r++) ratios = ratios " " t[order[i], r] / t[xz, r]
      printf "%-8s %-11s %11d %6.3f %8.1f %s %8.2f %8d %9d\n", "", name, bytes[order[i]], \
        bytes[order[i]] / n, n / median(secs[order[i]]) / 1e6, allSpeed, median(ratios), \
        peak[order[i]] * 1024 / 1e6, (8 * n + 32e6) / 1e6
    }
    a = "two-cores" SUBSEP "level-5-all"; b = "two-cores" SUBSEP "xz-6-T0"; ratios = ""
    for (r = 1; r <= round[a]; r++) ratios = ratios " " t[a, r] / t[b, r]
    printf "\ntaskset -c 0,1, code: level 5 %.2f s, xz -6 -T0 %.2f s, level 5 / xz -6 -T0 = %.2f\n", \
      median(secs[a]), median(secs[b]), median(ratios)
    k = "random-twice" SUBSEP "level-5"
    printf "8 MiB of random data twice, level 5: %d bytes (%.3f MiB), %.2f s\n", bytes[k], \
      bytes[k] / 1048576, median(secs[k])
  }' "$log"
