#!/usr/bin/env bash
# The genome check's scan against `cat` of the same file from the page cache,
# in one run: a random genome (bench/make_genome.py) as .2bit and as FASTA,
# with a 100-amplicon panel (bench/make_panel_genome.py), exact and with 2
# mismatches. Prints the medians of REPS runs, wall time and CPU time (user +
# system; on a loaded machine the CPU time is the steadier figure, and on two
# idle cores the scan's wall time is about half of it), and their ratios to cat.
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
# "wall cpu": the medians over REPS runs.
measure() {
  for _ in $(seq "$reps"); do
    /usr/bin/time -f "%e %U %S" -o t.txt "$@" >/dev/null 2>&1 || true
    awk '{ printf "%s %.2f\n", $1, $2 + $3 }' t.txt
  done >runs.txt
  echo "$(cut -d' ' -f1 runs.txt | median) $(cut -d' ' -f2 runs.txt | median)"
}
ratio() { awk -v t="$1" -v c="$2" 'BEGIN { printf "%.1f", t / (c > 0 ? c : 0.01) }'; }
echo "Genome: $mbases Mbases in 24 sequences; $(nproc) cores; load $(cut -d' ' -f1-3 /proc/loadavg); $(date -u +%F)"
printf '%-36s %8s %8s %8s %8s\n' run "wall s" "x cat" "cpu s" "x cat"
for g in g.2bit g.fa; do
  read -r cw cc <<<"$(measure cat $g)"
  printf '%-36s %8s %8s %8s %8s\n' "cat $g ($(du -h $g | cut -f1))" "$cw" 1 "$cc" 1
  for m in 0 2; do
    read -r w c <<<"$(measure "$ambrel" --genome=$g --amp-max=450 --mismatches=$m panel.primers.fa)"
    printf '%-36s %8s %8s %8s %8s\n' "ambrel --mismatches=$m $g" "$w" "$(ratio "$w" "$cw")" "$c" "$(ratio "$c" "$cc")"
  done
done
