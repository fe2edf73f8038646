#!/usr/bin/env bash
# Large panels end to end through the built program: the pair table with the
# pool-number suggestion (--suggest-pools, score mode) for 1,000 / 5,000 /
# 20,000 / 50,000 random primers in F/R pairs (bench/pooling/make_panel.py),
# and how fast a panel over the memory budget is refused. One Markdown line
# per case (median wall time, median user CPU, peak resident memory; see
# measure.sh). SIZES and RUNS may be set in the environment; the largest
# sizes are run once. Scratch files go to a temp directory and are deleted.
# Then, for each size, one whole run with the suggestion and the pool search
# in 24 pools for SEARCH_MINUTES (default 1) minutes, in score mode and (with
# DG=1) in deltaG mode, timed stage by stage by pooling/stage_times.py: when
# the table, the suggestion, the search's start and its first local optimum
# were done, CPU time, peak memory and the moves per second.
#
#   bench/large_panels.sh [AMBREL]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../scripts/program_setup.sh"
. "$here/measure.sh"
runs=${RUNS:-3}
sizes=${SIZES:-"1000 5000 20000 50000"}
use_program "${1:-$root/build/release/src/driver/ambrel}"
enter_scratch large

for n in $sizes; do
  python3 "$root/bench/pooling/make_panel.py" $((n / 2)) 1 >"panel$n.fa"
  r=$runs
  [ "$n" -ge 20000 ] && r=1
  measure "--suggest-pools, $n primers" "$r" "$ambrel" --suggest-pools "panel$n.fa"
  set +e  # the refused run ends with status 1
  measure "--pools=24 refused by --memory=0.001, $n primers" 1 "$ambrel" --memory=0.001 --pools=24 "panel$n.fa"
  set -e
  python3 "$here/pooling/stage_times.py" "score, $n primers, --suggest-pools --pools=24,${SEARCH_MINUTES:-1}" \
    "$ambrel" --suggest-pools --pools=24,"${SEARCH_MINUTES:-1}" "panel$n.fa"
  if [ "${DG:-0}" = 1 ]; then
    python3 "$here/pooling/stage_times.py" "deltaG, $n primers, --dg --pools=24,${SEARCH_MINUTES:-1}" \
      "$ambrel" --dg --pools=24,"${SEARCH_MINUTES:-1}" "panel$n.fa"
  fi
  rm -f "panel$n.fa"
done
