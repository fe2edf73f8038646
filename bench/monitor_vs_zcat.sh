#!/usr/bin/env bash
# A monitoring run (--monitor= with the default --max-mismatches=6 and both
# tables) beside `zcat` of the same gzip file, in one run: on the shared 418
# SARS-CoV-2 genomes with the ARTIC V3 panel, and on COUNT generated genomes
# of the same size (bench/make_monitor_genomes.py, from the panel's
# reference; COUNT a multiple of 2,000). Prints the medians of REPS runs: wall time and CPU time (user +
# system), their ratios to zcat, and the peak memory of the monitoring run.
# Each repetition runs zcat and then the program, so that a change of load
# touches both alike.
#
#   bench/monitor_vs_zcat.sh [COUNT] [REPS] [AMBREL]
#
# The generated file (about 2.1 GB for 100,000 genomes) is written under
# TMPDIR (default /tmp) and removed at the end; with KEEP=DIR it is made once
# in DIR and kept for later runs. COUNT 0 measures the shared genomes only.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../scripts/program_setup.sh"
count=${1:-100000}
reps=${2:-3}
find_panel "the monitoring benchmark" || exit 0
use_program "${3:-}"
shared=$(dirname "$data")/sars-cov-2-genomes/genomes-418.fa.gz
if [ -n "${KEEP:-}" ]; then
  mkdir -p "$KEEP"
  work=$KEEP
  cd "$work"
else
  enter_scratch monitor-bench
fi
generated=genomes-$count.fa.gz
if [ "$count" -gt 0 ] && [ ! -s "$generated" ]; then
  need_kb=$((count * 22))
  free_kb=$(df -Pk . | awk 'NR == 2 { print $4 }')
  [ "$free_kb" -gt $((need_kb + 1048576)) ] ||
    { echo "Not enough free space in $(pwd): $((need_kb / 1024)) MB needed and 1 GB to spare." >&2; exit 1; }
  # 2,000 genomes are made and their gzip file repeated (gzip members may
  # follow one another), so that 100,000 genomes take a minute, not an hour
  # of compressing; the repeats compress no better than new genomes would,
  # as a genome is longer than gzip's 32 KB window.
  [ -s genomes-2000.fa.gz ] || python3 "$here/make_monitor_genomes.py" genomes-2000.fa.gz 2000 "$data/MN908947.3.fa"
  : >"$generated.part"
  for ((k = 0; k < count / 2000; k++)); do cat genomes-2000.fa.gz >>"$generated.part"; done
  mv "$generated.part" "$generated"
fi

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# Appends "wall cpu peak-kB" of one run to the file named first.
run() {
  local out=$1
  shift
  /usr/bin/time -f "%e %U %S %M" -o t.txt "$@" >/dev/null 2>&1
  awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' t.txt >>"$out"
}
measure() {
  local file=$1 label=$2
  rm -f zcat.txt ambrel.txt
  cat "$file" >/dev/null  # into the page cache
  for ((r = 0; r < reps; r++)); do
    run zcat.txt zcat "$file"
    run ambrel.txt "$ambrel" --quiet --monitor="$file" --monitor-table=table.tsv --monitor-amplicons=amplicons.tsv \
      "$data/primers.fa"
  done
  local zw zc aw ac am
  zw=$(cut -d' ' -f1 zcat.txt | median)
  zc=$(cut -d' ' -f2 zcat.txt | median)
  aw=$(cut -d' ' -f1 ambrel.txt | median)
  ac=$(cut -d' ' -f2 ambrel.txt | median)
  am=$(cut -d' ' -f3 ambrel.txt | median)
  printf '%-34s zcat %7.2f s wall %7.2f s CPU | monitor %7.2f s wall %7.2f s CPU %6d MB | ratio wall %5.2f CPU %5.2f\n' \
    "$label" "$zw" "$zc" "$aw" "$ac" $((am / 1024)) "$(echo "$aw / $zw" | bc -l)" "$(echo "$ac / $zc" | bc -l)"
}
echo "threads: ${OMP_NUM_THREADS:-$(nproc)}, median of $reps runs"
measure "$shared" "418 shared genomes"
[ "$count" -gt 0 ] && measure "$generated" "$count generated genomes"
exit 0
