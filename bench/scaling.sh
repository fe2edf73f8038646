#!/usr/bin/env bash
# How the cost grows with the size of the input, end to end through the built
# program: the whole-file pair tables (--counts, by score and with --dg) for
# 1,000 / 5,000 / 20,000 primers, and the genome stage (--genome) on random
# .2bit genomes of 50 / 200 / 800 million bases with a 2,000-primer panel.
# Prints one Markdown line per case: median wall time of RUNS runs (fewer for
# the long cases, as stated on the line), median user CPU, peak resident
# memory (largest of the runs, from /usr/bin/time). Scratch files go to a
# temp directory and are deleted.
#
#   bench/scaling.sh [AMBREL] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../scripts/program_setup.sh"
. "$here/measure.sh"
runs=${2:-5}
use_program "${1:-$root/build/release/src/driver/ambrel}"
enter_scratch scaling

for n in 1000 5000 20000; do
  python3 "$root/bench/pooling/make_panel.py" $((n / 2)) 1 >"panel$n.fa"
done
python3 "$root/bench/pooling/make_panel.py" 1000 1 >panel2000.fa

for n in 1000 5000 20000; do
  measure "--counts, $n primers" "$runs" "$ambrel" --counts "panel$n.fa"
done
for n in 1000 5000; do
  measure "--dg --counts, $n primers" "$runs" "$ambrel" --dg --counts "panel$n.fa"
done
measure "--dg --counts, 20000 primers" "${DG_LONG_RUNS:-1}" "$ambrel" --dg --counts panel20000.fa

for m in 50 200 800; do
  python3 "$here/make_genome.py" "g$m.2bit" "$m" 24 1
  measure "--genome, ${m} Mbases (24 sequences), 2000 primers" "$runs" "$ambrel" --genome="g$m.2bit" panel2000.fa
  rm -f "g$m.2bit"
done
