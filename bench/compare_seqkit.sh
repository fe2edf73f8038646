#!/usr/bin/env bash
# The genome check beside `seqkit amplicon` on the same random genome with a
# planted 100-amplicon panel (bench/make_panel_genome.py; primer sites with 0
# to 2 changed bases), exact and with 2 mismatches, one run after the other.
# seqkit is not a dependency: install it for this comparison only
# (apt-get install seqkit); without it the script says so and stops.
#
#   bench/compare_seqkit.sh [MBASES] [AMBREL]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../scripts/program_setup.sh"
mbases=${1:-1}
command -v seqkit >/dev/null || { echo "seqkit is not installed: comparison skipped." >&2; exit 0; }
use_program "${2:-$root/build/release/src/driver/ambrel}"
enter_scratch seqkit
python3 "$here/make_panel_genome.py" g "$mbases" 4 100 1

# "wall cpu" seconds of a command; its output goes to out.txt and err.txt.
timed() { /usr/bin/time -f "%e %U %S" -o t.txt "$@" >out.txt 2>err.txt; awk '{printf "%s %.2f", $1, $2 + $3}' t.txt; }

echo "Genome: $mbases Mbases in 4 sequences, 100 amplicons of 150-400 bases; $(nproc) cores; $(date -u +%F)"
printf '%-34s %10s %10s %s\n' run "wall s" "cpu s" "amplicons found"
for m in 0 2; do
  read -r wall cpu <<<"$(timed seqkit amplicon -p g.pairs.tsv -m $m -j 2 g.fa)"
  printf '%-34s %10s %10s %s\n' "seqkit amplicon -m $m -j 2 (FASTA)" "$wall" "$cpu" "$(grep -c '^>' out.txt || true)"
  skcpu[$m]=$cpu
  for g in g.fa g.2bit; do
    read -r wall cpu <<<"$(timed "$ambrel" --genome=$g --amp-max=450 --mismatches=$m g.primers.fa)"
    found=$(tr '\r' '\n' <err.txt | sed -n 's/^All amplicons were found.*/100/p; s/^\([0-9]*\) of 100 amplicons not found.*/\1/p' | head -1)
    [ "$found" != 100 ] && found=$((100 - found))
    printf '%-34s %10s %10s %s\n' "ambrel --mismatches=$m ($g)" "$wall" "$cpu" "$found"
    amcpu[$m]=$cpu
  done
done
for m in 0 2; do
  awk -v s="${skcpu[$m]}" -v a="${amcpu[$m]}" -v m=$m \
    'BEGIN { if (a < 0.01) a = 0.01; printf "cpu time ratio seqkit / ambrel (.2bit), %d mismatches: %.0fx\n", m, s / a }'
done
