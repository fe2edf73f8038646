#!/usr/bin/env bash
# The off-target search against `cat` and against the plain exact genome
# check of the same .2bit file, in one run: a random genome of MBASES
# million bases (bench/make_genome.py; 424 sequences, the shape of a human
# reference, by default) and a 200-primer panel (100 amplicons of
# bench/make_panel_genome.py). Runs, each REPS times, in turn:
#   cat g.2bit
#   --genome=g.2bit                                  (the plain check)
#   --genome=g.2bit --offtarget-table=ot.tsv         (off-target products from the check's own scan)
#   --background=g.2bit --offtarget-table=ot.tsv     (the file as a background genome)
# and prints the medians of wall and CPU time (user + system) and their
# ratios to cat and to the plain check.
#
#   [SEQS=N] [KEEP=DIR] bench/offtarget_vs_cat.sh [MBASES] [REPS] [AMBREL]
#
# The genome is written under TMPDIR (default /tmp) after a check of the free
# space and removed at the end; with KEEP=DIR it is made once in DIR and kept.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/measure.sh"
mbases=${1:-3100}
reps=${2:-3}
seqs=${SEQS:-424}
shift $(($# < 2 ? $# : 2))
genome_bench_setup "$mbases" "$@"
program=${programs[0]}
bench_workdir "$mbases" "$seqs" offtarget
[ -s g.2bit ] || python3 "$here/make_genome.py" g.2bit "$mbases" "$seqs"
[ -s panel.primers.fa ] || python3 "$here/make_panel_genome.py" panel 1 1 100
cat g.2bit >/dev/null  # into the page cache

echo "Genome: $mbases Mbases in $seqs sequences ($(du -h g.2bit | cut -f1)); $(nproc) cores;" \
  "load $(cut -d' ' -f1-3 /proc/loadavg); $(date -u +%F); $(grep -c '^>' panel.primers.fa) primers"
labels=(cat check offtarget background)
rm -f runs.*
for _ in $(seq "$reps"); do
  timed_run runs.cat cat g.2bit
  timed_run runs.check "$program" --quiet --genome=g.2bit --amp-max=450 panel.primers.fa
  timed_run runs.offtarget "$program" --quiet --genome=g.2bit --amp-max=450 --offtarget-table=ot.tsv panel.primers.fa
  timed_run runs.background "$program" --quiet --background=g.2bit --amp-max=450 --offtarget-table=ot.tsv panel.primers.fa
  rm -f overlap-report-*.txt
done
cw=$(cut -d' ' -f1 runs.cat | median)
kw=$(cut -d' ' -f1 runs.check | median)
kc=$(cut -d' ' -f2 runs.check | median)
printf '%-12s %8s %8s %10s %8s %10s\n' run "wall s" "x cat" "x check" "cpu s" "x check"
for l in "${labels[@]}"; do
  w=$(cut -d' ' -f1 "runs.$l" | median)
  c=$(cut -d' ' -f2 "runs.$l" | median)
  printf '%-12s %8s %8s %10s %8s %10s\n' "$l" "$w" "$(ratio "$w" "$cw")" "$(ratio "$w" "$kw")" "$c" "$(ratio "$c" "$kc")"
done
echo "Off-target products in the last run: $(($(wc -l <ot.tsv) - 1))"
