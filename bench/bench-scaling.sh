#!/usr/bin/env bash
# The encoder's tables of `make bench`, after the corpus table:
#   1. the corpus at --best on one thread and on all cores (bench/thread_bench);
#   2. scaling: each input class (bench/make_scaling_inputs.py) at 8, 16, 32
#      and 64 MiB, packboot compress at the default level on one thread and
#      on all cores (seconds and peak RSS from /usr/bin/time), whether both
#      wrote the same bytes, xz -9e and zstd -19 beside it, and the time
#      ratio of the largest size to the one before;
#      then that ratio again from the least of a few runs of each in turn;
#   3. --best on each class at the largest size, 1 thread and all cores,
#      and whether both wrote the same bytes;
#   4. random data at every level, all cores, MB/s;
#   5. packboot build with an installer of a small program and 300 MB of
#      random bytes (seconds and peak RSS).
# Figures only: it checks nothing but that the bytes of 1 and all threads
# agree (exit 1 otherwise). Nothing outside HOST_TREE is written.
#   bench-scaling.sh HOST_TREE BIN_DIR      SCALE_SIZES="8 16 32 64" (MiB)
set -euo pipefail
host=$(cd "$1" && pwd)
bin=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
sizes=${SCALE_SIZES:-8 16 32 64}
work=$host/bench-scaling
packboot=$bin/packboot
classes=(text code random repeats mixed)
mkdir -p "$work"

echo
"$host/bench/thread_bench" $(for f in "$host"/bench-corpus/*; do echo "$(basename "$f")=$f"; done)

largest=0
for s in $sizes; do [ "$s" -gt "$largest" ] && largest=$s; done
stamp="$work/inputs-$largest"
if [ ! -e "$stamp" ]; then
  python3 "$here/make_scaling_inputs.py" "$work/full" $((largest << 20))
  touch "$stamp"
fi

# run OUTFILE CMD...: prints "seconds peak-KB" of CMD, its output in OUTFILE.
run() {
  local out=$1; shift
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" > /dev/null
  cat "$work/time"
}

echo
echo "scaling: packboot compress (level 5) on 1 thread and on all cores; xz -9e, zstd -19 (one thread each)"
printf "%-8s %4s %11s %8s %8s %8s %8s %5s %11s %8s %11s %8s\n" class MiB "bytes out" "1 thr s" "1 thr MB" \
  "all s" "all MB" same "xz bytes" "xz s" "zstd bytes" "zstd s"
declare -A seconds
for c in "${classes[@]}"; do
  for s in $sizes; do
    in=$work/$c-$s
    head -c $((s << 20)) "$work/full/$c" > "$in"
    read -r t1 m1 < <(run "$in.1" "$packboot" compress --threads 1 -q "$in" "$in.1")
    read -r ta ma < <(run "$in.all" "$packboot" compress -q "$in" "$in.all")
    same=yes
    cmp -s "$in.1" "$in.all" || same=NO
    read -r tx _ < <(run "$in.xz" sh -c "xz -9e -T1 -c '$in' > '$in.xz'")
    read -r tz _ < <(run "$in.zst" sh -c "zstd -19 -T1 -q -c '$in' > '$in.zst'")
    printf "%-8s %4s %11s %8s %8s %8s %8s %5s %11s %8s %11s %8s\n" "$c" "$s" "$(stat -c %s "$in.1")" \
      "$t1" $((m1 / 1024)) "$ta" $((ma / 1024)) "$same" "$(stat -c %s "$in.xz")" "$tx" \
      "$(stat -c %s "$in.zst")" "$tz"
    seconds[$c-$s-1]=$t1 seconds[$c-$s-all]=$ta
    rm -f "$in.1" "$in.all" "$in.xz" "$in.zst"
    [ "$same" = yes ] || { echo "bench-scaling: 1 and all threads differ on $c $s MiB" >&2; exit 1; }
  done
done
prev=""
for s in $sizes; do [ "$s" -lt "$largest" ] && prev=$s; done
if [ -n "$prev" ]; then
  echo "time ratio ${largest} MiB / ${prev} MiB (1 thread, all threads):"
  for c in "${classes[@]}"; do
    awk -v c="$c" -v a="${seconds[$c-$largest-1]}" -v b="${seconds[$c-$prev-1]}" \
        -v x="${seconds[$c-$largest-all]}" -v y="${seconds[$c-$prev-all]}" \
        'BEGIN { printf "  %-8s %5.2f %5.2f\n", c, a / b, x / y }'
  done
fi

# The time ratio again, robust to a machine whose speed drifts: the two
# largest sizes run in turn, LINEAR_ROUNDS times, the least time of each
# kept; on all cores for every class, and on 1 thread for the classes that
# take seconds (random, repeats), where one run says little.
if [ -n "$prev" ]; then
  rounds=${LINEAR_ROUNDS:-5}
  echo
  echo "time ratio ${largest} MiB / ${prev} MiB, each the least of $rounds runs in turn:"
  for c in "${classes[@]}"; do
    small=$work/$c-$prev big=$work/$c-$largest
    head -c $((prev << 20)) "$work/full/$c" > "$small"
    head -c $((largest << 20)) "$work/full/$c" > "$big"
    thread_sets=(all)
    case $c in random|repeats) thread_sets=(1 all) ;; esac
    line=$(printf "  %-8s" "$c")
    for threads in "${thread_sets[@]}"; do
      opt=()
      [ "$threads" = 1 ] && opt=(--threads 1)
      best_small=1e9 best_big=1e9
      for ((r = 0; r < rounds; r++)); do
        read -r t _ < <(run "$small.out" "$packboot" compress "${opt[@]}" -q "$small" "$small.out")
        best_small=$(awk -v a="$t" -v b="$best_small" 'BEGIN { print (a < b ? a : b) }')
        read -r t _ < <(run "$big.out" "$packboot" compress "${opt[@]}" -q "$big" "$big.out")
        best_big=$(awk -v a="$t" -v b="$best_big" 'BEGIN { print (a < b ? a : b) }')
      done
      line+=$(awk -v t="$threads" -v a="$best_big" -v b="$best_small" \
        'BEGIN { printf "  %s thread%s: %6.2f s / %6.2f s = %4.2f", t, (t == 1 ? "" : "s"), a, b, a / b }')
    done
    echo "$line"
    rm -f "$small" "$big" "$small.out" "$big.out"
  done
fi

echo
echo "--best on each class at $largest MiB, 1 thread and all cores: the same bytes?"
for c in "${classes[@]}"; do
  in=$work/$c-$largest
  head -c $((largest << 20)) "$work/full/$c" > "$in"
  read -r t1 _ < <(run "$in.1" "$packboot" compress --best --threads 1 -q "$in" "$in.1")
  read -r ta _ < <(run "$in.all" "$packboot" compress --best -q "$in" "$in.all")
  same=yes
  cmp -s "$in.1" "$in.all" || same=NO
  printf "  %-8s %11s bytes  %8s s 1 thread  %8s s all  same: %s\n" "$c" "$(stat -c %s "$in.1")" \
    "$t1" "$ta" "$same"
  rm -f "$in" "$in.1" "$in.all"
  [ "$same" = yes ] || { echo "bench-scaling: --best 1 and all threads differ on $c" >&2; exit 1; }
done

echo
echo "random data, $largest MiB, all cores: MB/s by level"
in=$work/random-$largest
head -c $((largest << 20)) "$work/full/random" > "$in"
for level in 1 2 3 4 5 6 7 8 9; do
  read -r t m < <(run "$in.out" "$packboot" compress --level "$level" -q "$in" "$in.out")
  awk -v l="$level" -v t="$t" -v m="$m" -v n=$((largest << 20)) \
      'BEGIN { printf "  level %d  %7.1f MB/s  %6d MB peak\n", l, n / t / 1e6, m / 1024 }'
done
rm -f "$in" "$in.out"

echo
echo "packboot build: a small installer with 300 MB of random bytes after it"
big=$work/Install.exe
if [ ! -e "$big" ]; then
  cp "$bin/demo-installer.exe" "$big"
  python3 -c "import random, sys
r = random.Random(5)
for _ in range(30): sys.stdout.buffer.write(r.randbytes(10**7))" >> "$big"
fi
/usr/bin/time -f "  %e s %M KB" "$packboot" build -q --stub "$bin/bootstrap-stub.exe" --install "$big" \
  -o "$work/setup.exe"
rm -f "$work/setup.exe"
