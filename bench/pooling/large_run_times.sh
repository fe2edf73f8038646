#!/usr/bin/env bash
# Wall-clock figures for a 50,000-primer panel (25,000 F/R groups from
# make_panel.py) in 24 pools, score mode and then deltaG mode, one run each,
# in about 15 minutes on two free cores: when the pair table, the pool-number
# suggestion, the search's start and its first local optimum were done (wall
# and CPU seconds), the moves per second over both search threads, and peak
# memory (stage_times.py). The search runs SCORE_MINUTES (default 3) and
# DG_MINUTES (default 2) minutes; a whole `--suggest-pools --pools=24,10` run
# takes its search start plus the 10 minutes. N (default 50000) sets the size.
#
#   bench/pooling/large_run_times.sh [AMBREL]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
ambrel=${1:-$root/build/release/src/driver/ambrel}
n=${N:-50000}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
python3 "$here/make_panel.py" $((n / 2)) 1 >"$scratch/panel.fa"
echo "- $(nproc) cores, $(free -g | awk '/^Mem:/ {print $2}') GiB; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 "$here/stage_times.py" "score, $n primers, --suggest-pools --pools=24,${SCORE_MINUTES:-3}" \
  "$ambrel" --suggest-pools --pools=24,"${SCORE_MINUTES:-3}" "$scratch/panel.fa"
echo "- load average between: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 "$here/stage_times.py" "deltaG, $n primers, --dg --suggest-pools --pools=24,${DG_MINUTES:-2}" \
  "$ambrel" --dg --suggest-pools --pools=24,"${DG_MINUTES:-2}" "$scratch/panel.fa"
echo "- load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
