#!/usr/bin/env bash
# The genome check's scan against `cat` of the same file from the page cache,
# in one run: a random genome (bench/make_genome.py) as .2bit and as FASTA,
# with a 100-amplicon panel (bench/make_panel_genome.py), exact and with 2
# mismatches. Prints the medians of REPS runs, wall time and CPU time (user +
# system; on a loaded machine the CPU time is the steadier figure, and on two
# idle cores the scan's wall time is about half of it), their ratios to cat,
# and the CPU seconds per Gbase.
#
#   [SEQS=N] bench/scan_vs_cat.sh [MBASES] [REPS] [AMBREL...]
#
# SEQS is the number of sequences (default 24; 424 gives the shape of a human
# reference). With several programs (for example the program before and
# after a change), each repetition runs cat and then every program in turn,
# so that a change of load touches them alike. The genome is written under
# TMPDIR (default /tmp), after a check of the free space, and removed at the end;
# with KEEP=DIR it is made once in DIR (a folder per size and shape) and kept.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/measure.sh"
mbases=${1:-1000}
reps=${2:-3}
seqs=${SEQS:-24}
shift $(($# < 2 ? $# : 2))
genome_bench_setup "$mbases" "$@"
bench_workdir "$mbases" "$seqs" cat
[ -s g.2bit ] || python3 "$here/make_genome.py" g.2bit "$mbases" "$seqs"
[ -s g.fa ] || python3 "$here/make_genome.py" g.fa "$mbases" "$seqs"
[ -s panel.primers.fa ] || python3 "$here/make_panel_genome.py" panel 1 1 100
cat g.2bit g.fa >/dev/null  # into the page cache

echo "Genome: $mbases Mbases in $seqs sequences; $(nproc) cores; load $(cut -d' ' -f1-3 /proc/loadavg); $(date -u +%F)"
for p in "${!programs[@]}"; do echo "program $p: ${programs[$p]}"; done
printf '%-40s %8s %8s %8s %8s %10s\n' run "wall s" "x cat" "cpu s" "x cat" "cpu s/Gb"
for g in g.2bit g.fa; do
  rm -f runs.*
  for _ in $(seq "$reps"); do
    timed_run runs.cat cat $g
    for p in "${!programs[@]}"; do
      for m in 0 2; do timed_run "runs.$p.$m" "${programs[$p]}" --genome=$g --amp-max=450 --mismatches=$m panel.primers.fa; done
    done
  done
  cw=$(cut -d' ' -f1 runs.cat | median)
  cc=$(cut -d' ' -f2 runs.cat | median)
  printf '%-40s %8s %8s %8s %8s\n' "cat $g ($(du -h $g | cut -f1))" "$cw" 1 "$cc" 1
  for p in "${!programs[@]}"; do
    for m in 0 2; do
      w=$(cut -d' ' -f1 "runs.$p.$m" | median)
      c=$(cut -d' ' -f2 "runs.$p.$m" | median)
      per=$(awk -v c="$c" -v m="$mbases" 'BEGIN { printf "%.2f", c * 1000 / m }')
      printf '%-40s %8s %8s %8s %8s %10s\n' "program $p --mismatches=$m $g" "$w" "$(ratio "$w" "$cw")" "$c" \
        "$(ratio "$c" "$cc")" "$per"
    done
  done
done
