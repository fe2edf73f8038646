#!/usr/bin/env bash
# Runs every benchmark behind bench/RESULTS.md: the micro-benchmarks of each
# subsystem (Google Benchmark, RUNS repetitions, medians, with the peak
# resident memory of the benchmark program) and the end-to-end runs of the
# built program (--counts on 10,000 primers, --dg --counts on 5,000, and the
# 1-minute pool search of a 2,000-primer panel into 12 pools in score and
# deltaG mode). Prints Markdown lines; scratch files go to a temp directory.
#
#   bench/report.sh [BUILD_DIR] [RUNS]      (default build/release, 5)
#
# POOL_RUNS sets the number of 1-minute pool searches per mode (default RUNS).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../scripts/program_setup.sh"
. "$here/measure.sh"
build=$(realpath "${1:-$root/build/release}")
runs=${2:-5}
poolRuns=${POOL_RUNS:-$runs}
use_program "$build/src/driver/ambrel"
enter_scratch report

echo "Machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo)," \
  "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'); load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Program: $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown), $build"
echo

echo "Micro-benchmarks ($runs repetitions, median of each)"
for b in "$build"/bench/*/bench_*; do
  [ -x "$b" ] || continue
  echo "### $(basename "$b")"
  /usr/bin/time -o peak.txt -f '%M' "$b" --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true \
    --benchmark_min_time=0.3 2>/dev/null | grep -E '_median|^Benchmark|^-' || true
  echo "peak resident memory of the benchmark program: $(awk '{printf "%.1f MB", $1 / 1024}' peak.txt)"
  echo
done

echo "End to end ($runs runs each; OMP_NUM_THREADS unset: one thread per core)"
python3 "$here/pooling/make_panel.py" 5000 1 >panel10000.fa
python3 "$here/pooling/make_panel.py" 2500 1 >panel5000.fa
python3 "$here/pooling/make_panel.py" 1000 1 >panel2000.fa
measure "--counts, 10000 primers (50,005,000 pairs)" "$runs" "$ambrel" --counts panel10000.fa
measure "--dg --counts, 5000 primers (12,502,500 pairs)" "$runs" "$ambrel" --dg --counts panel5000.fa

# The pool search runs for its minute; its own closing lines give the moves.
for mode in score dg; do
  opts=(--pools=12,1)
  [ "$mode" = dg ] && opts=(--dg --pools=12,1)
  : >pool-times.txt
  for i in $(seq "$poolRuns"); do
    /usr/bin/time -o one.txt -f '%e %U %M' "$ambrel" "${opts[@]}" panel2000.fa >/dev/null 2>pool-$mode-$i.txt
    cat one.txt >>pool-times.txt
    moves=$(tr '\r' '\n' <pool-$mode-$i.txt | sed -n 's/^\([0-9]*\) moves (.*/\1/p' | tail -n 1)
    top=$(tr '\r' '\n' <pool-$mode-$i.txt | awk '/looks like this is the best/ {f = 1; next} f && /^-?[0-9.]+\t[0-9]+/ {l = $0} END {print l}' |
      cut -f1-2 | tr '\t' ' ')
    read -r wall user peak <one.txt
    awk -v m="$mode" -v i="$i" -v moves="$moves" -v wall="$wall" -v user="$user" -v peak="$peak" -v top="$top" 'BEGIN {
      printf "- pool search %s, run %d: %d moves, %.0f per wall second, %.0f per CPU second; strongest level and pairs: %s; peak %.1f MB\n",
             m, i, moves, moves / wall, moves / user, top, peak / 1024 }'
  done
done
