#!/usr/bin/env bash
# The genome check's scan against `cat` of the same file from the page cache,
# in one run: a random genome (bench/make_genome.py) as .2bit and as FASTA,
# with a 100-amplicon panel (bench/make_panel_genome.py), exact and with 2
# mismatches. Prints the median wall time of REPS runs and the ratio to cat.
#
#   bench/scan_vs_cat.sh [MBASES] [REPS] [AMBREL]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
mbases=${1:-1000}
reps=${2:-3}
ambrel=$(realpath "${3:-$root/build/release/src/driver/ambrel}")
[ -x "$ambrel" ] || { echo "Build the program first (make release)." >&2; exit 1; }
work=$(mktemp -d /tmp/ambrel-cat-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 "$here/make_genome.py" g.2bit "$mbases" 24
python3 "$here/make_genome.py" g.fa "$mbases" 24
python3 "$here/make_panel_genome.py" panel 1 1 100
cat g.2bit g.fa >/dev/null  # into the page cache

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
wall() {
  for _ in $(seq "$reps"); do
    /usr/bin/time -f "%e" -o t.txt "$@" >/dev/null 2>&1 || true
    cat t.txt
  done | median
}
echo "Genome: $mbases Mbases in 24 sequences; $(nproc) cores; load $(cut -d' ' -f1-3 /proc/loadavg); $(date -u +%F)"
printf '%-36s %10s %10s\n' run "median s" "x cat"
for g in g.2bit g.fa; do
  c=$(wall cat $g)
  printf '%-36s %10s %10s\n' "cat $g ($(du -h $g | cut -f1))" "$c" 1
  for m in 0 2; do
    t=$(wall "$ambrel" --genome=$g --amp-max=450 --mismatches=$m panel.primers.fa)
    printf '%-36s %10s %10s\n' "ambrel --mismatches=$m $g" "$t" "$(awk -v t="$t" -v c="$c" 'BEGIN { printf "%.1f", t / (c > 0 ? c : 0.01) }')"
  done
done
