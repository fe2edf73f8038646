#!/usr/bin/env bash
# A long fuzzing campaign: each target runs until it has used CPU_SECONDS of
# processor time (default 3600), however busy the machine is, then stops
# cleanly. Meant for a shared machine: the fuzzers run at the lowest priority,
# and a budget in CPU time rather than wall time means that other work slowing
# them down does not shorten the campaign.
#
#   fuzz/campaign.sh TARGET...
#
# Environment: CPU_SECONDS (per target), PARALLEL (targets at once, default 1),
# FUZZ_DIR (corpora, as fuzz/run.sh keeps them), FUZZ_BUILD (targets already
# built by fuzz/run.sh; default build/fuzz). Each finished target appends a
# line to $FUZZ_DIR/campaign.tsv: target, commit, CPU seconds, wall seconds,
# runs, corpus files, findings; its log is $FUZZ_DIR/campaign-TARGET.log.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
[ $# -gt 0 ] || { echo "usage: fuzz/campaign.sh TARGET..." >&2; exit 2; }
CPU_SECONDS=${CPU_SECONDS:-3600}
PARALLEL=${PARALLEL:-1}
FUZZ_DIR=${FUZZ_DIR:-/tmp/ambrel-fuzz}
BUILD=$(realpath -m "${FUZZ_BUILD:-$root/build/fuzz}")
commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)
ticks=$(getconf CLK_TCK)
table="$FUZZ_DIR/campaign.tsv"
mkdir -p "$FUZZ_DIR/crashes"
[ -s "$table" ] || printf 'target\tcommit\tcpu_s\twall_s\truns\tcorpus_files\tfindings\n' >"$table"

# CPU seconds used so far by a process and all its threads.
cpu_of() {
  local fields
  read -r -a fields <"/proc/$1/stat" 2>/dev/null || { echo -1; return; }
  # Fields after the parenthesised name: utime and stime are the 14th and 15th.
  local rest=${fields[*]}
  rest=${rest##*) }
  read -r -a fields <<<"$rest"
  echo $(((fields[11] + fields[12]) / ticks))
}

findings() {
  find "$FUZZ_DIR/crashes" -name "$1-*" ! -name "$1-slow-unit-*" | wc -l
}

run_target() {
  local t=$1 corpus="$FUZZ_DIR/corpus/$1" log="$FUZZ_DIR/campaign-$1.log"
  local work="$FUZZ_DIR/work-$1"
  mkdir -p "$corpus" "$work"
  # Findings are crash, leak, timeout and out-of-memory inputs; slow-unit
  # files only note inputs that took long (at this priority, mostly waiting).
  local before
  before=$(findings "$t")
  local start=$SECONDS
  # One process, one thread of the program (OMP_NUM_THREADS=1) unless the
  # target sets its own. The per-input limit is generous: at the lowest
  # priority an input may wait a long time for a core while other work runs.
  (cd "$work" && OMP_NUM_THREADS=1 exec nice -n 19 "$BUILD/fuzz_$t" "$corpus" "$FUZZ_DIR/seeds/$t" \
    -max_total_time=0 -close_fd_mask=3 -timeout=1200 -rss_limit_mb=2048 -max_len=16384 -len_control=0 \
    -print_final_stats=1 -artifact_prefix="$FUZZ_DIR/crashes/$t-" >"$log" 2>&1) &
  local pid=$! cpu=0 now
  while kill -0 "$pid" 2>/dev/null; do
    now=$(cpu_of "$pid")
    [ "$now" -ge 0 ] && cpu=$now
    [ "$cpu" -ge "$CPU_SECONDS" ] && { kill -TERM "$pid" 2>/dev/null || true; break; }
    sleep 5
  done
  wait "$pid" || true
  local runs after
  runs=$(grep -oE '^#[0-9]+' "$log" | tail -n 1 | tr -d '#')
  after=$(findings "$t")
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$t" "$commit" "$cpu" $((SECONDS - start)) "${runs:-0}" \
    "$(find "$corpus" -type f | wc -l)" $((after - before)) >>"$table"
  echo "== fuzz_$t: $cpu CPU s, $((SECONDS - start)) s wall, ${runs:-0} runs, $((after - before)) findings" >&2
}

for t in "$@"; do
  [ -x "$BUILD/fuzz_$t" ] || { echo "No fuzz_$t in $BUILD: build the targets with fuzz/run.sh first" >&2; exit 1; }
done
for t in "$@"; do
  while [ "$(jobs -rp | wc -l)" -ge "$PARALLEL" ]; do wait -n || true; done
  run_target "$t" &
done
wait
column -t "$table" >&2
