#!/usr/bin/env bash
# Checks the program on a real published two-pool panel (ARTIC nCoV-2019 V3
# with its reference MN908947.3) when the shared data folder is present:
#   1. the genome check on the reference as little- and big-endian .2bit and
#      as FASTA must agree (primer-sets, primers found, overlaps, longest);
#   2. a 2-pool split with the genome's overlaps must leave no overlapping
#      amplicons within a pool, as the published pools do;
#   3. the worst bond within a pool (score and deltaG) of the program's pools
#      beside that of the published pools.
# Nothing is copied into the project; scratch files go to a temp directory.
#
#   bench/validate_panel.sh [AMBREL] [POOL_MINUTES]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../scripts/program_setup.sh"
minutes=${2:-1}
find_panel validation || exit 0
use_program "${1:-}"
enter_scratch validate  # the genome check writes its overlap report into the current directory
# The panel's amplicons are 380-419 bases: the default --amp-max finds none,
# and its hint names the length that finds them all.
"$ambrel" --genome="$data/MN908947.3.2bit" "$data/primers.fa" >/dev/null 2>hint.txt || true
ampMax=$(sed -n 's/.*and --amp-max=\([0-9]*\) would find them all$/\1/p' hint.txt | head -n 1)
if [ -z "$ampMax" ]; then
  echo "   FAIL: no --amp-max hint with the default length"
  ampMax=420
  hintFailed=1
else
  echo "The default --amp-max finds no amplicon; its hint suggests --amp-max=$ampMax"
fi
failures=${hintFailed:-0}

# The progress lines are rewritten with carriage returns; keep the last text.
stderr_lines() { tr '\r' '\n' <"$1"; }
field() { stderr_lines "$1" | sed -n "$2" | head -n 1; }

echo "Panel: $data/primers.fa ($(grep -c '^>' "$data/primers.fa") primers); program: $ambrel"
echo
echo "1. Genome check (--amp-max=$ampMax), one reference in three files"
printf '%-20s %-18s %-26s %-10s %s\n' genome primer-sets "primers found" overlaps "longest"
summaries=()
for g in MN908947.3.2bit MN908947.3.be.2bit MN908947.3.fa; do
  "$ambrel" --genome="$data/$g" --amp-max=$ampMax "$data/primers.fa" >/dev/null 2>"check-$g.txt"
  sets=$(field "check-$g.txt" 's/^\([0-9]*\) primer-sets found$/\1/p')
  found=$(field "check-$g.txt" 's/^\(.*\) primers were found in the genome$/\1/p')
  overlaps=$(field "check-$g.txt" 's/^\([0-9]*\) overlaps found$/\1/p')
  longest=$(field "check-$g.txt" 's/^Longest amplicon found: \([0-9]*\) bp$/\1/p')
  printf '%-20s %-18s %-26s %-10s %s\n' "$g" "$sets" "$found" "$overlaps" "$longest bp"
  summaries+=("$sets/$found/$overlaps/$longest")
  rm -f overlap-report-*.txt
done
if [ "${summaries[0]}" = "${summaries[1]}" ] && [ "${summaries[0]}" = "${summaries[2]}" ]; then
  echo "   the three files agree"
else
  echo "   FAIL: the three files disagree"
  failures=$((failures + 1))
fi
echo

# The published pools as primer files of their own.
python3 - "$data/primers.fa" "$data/pools.tsv" published- <<'PY'
import sys
fasta, pools, prefix = sys.argv[1:]
pool = dict(l.rstrip('\n').split('\t') for l in open(pools) if not l.startswith('name\t'))
out = {p: open(f'{prefix}{p}.txt', 'w') for p in set(pool.values())}
name = None
for line in open(fasta):
    if line.startswith('>'):
        name = line[1:].strip()
    if name is not None:
        out[pool[name]].write(line)
PY

echo "2. The program's 2-pool split (--pools=2,$minutes with the genome's overlaps, all cores)"
"$ambrel" --genome="$data/MN908947.3.2bit" --amp-max=$ampMax --pools=2,"$minutes",program- \
  "$data/primers.fa" >/dev/null 2>split.txt
rm -f overlap-report-*.txt
stderr_lines split.txt | grep -E 'moves|Pool sizes|WARNING|Overlaps' | sed 's/^/   /' || true
for p in program-1.txt program-2.txt; do
  [ -s "$p" ] || { echo "   FAIL: $p was not written"; failures=$((failures + 1)); }
done
echo

echo "3. Each pool on its own: overlapping amplicons and the worst bond within it"
printf '%-22s %-8s %-10s %-12s %s\n' pool primers overlaps "worst score" "worst deltaG (kcal/mol)"
declare -A worstScore worstDg
for p in published-1 published-2 program-1 program-2; do
  [ -s "$p.txt" ] || continue
  n=$(grep -c '^>' "$p.txt")
  "$ambrel" --genome="$data/MN908947.3.2bit" --amp-max=$ampMax "$p.txt" >/dev/null 2>"check-$p.txt"
  rm -f overlap-report-*.txt
  overlaps=$(field "check-$p.txt" 's/^\([0-9]*\) overlaps found$/\1/p')
  # Whole-file counts of the pool: the last score level listed is the
  # strongest; the lowest deltaG range listed is the strongest.
  score=$("$ambrel" --counts "$p.txt" 2>/dev/null | awk -F'\t' '/^[0-9]+\t[0-9]+$/ && $2 > 0 {w = $1} END {print w}')
  dg=$("$ambrel" --dg --counts "$p.txt" 2>/dev/null |
    awk -F'\t' '$1 ~ /^ *-?[0-9.]+$/ && $2 > 0 {v = $1 + 0; if (!seen || v < w) w = v; seen = 1} END {print w}')
  printf '%-22s %-8s %-10s %-12s %s\n' "$p" "$n" "$overlaps" "$score" "$dg"
  worstScore[$p]=$score
  worstDg[$p]=$dg
  if [ "$overlaps" != 0 ]; then
    echo "   FAIL: $p has overlapping amplicons"
    failures=$((failures + 1))
  fi
done
echo
max() { [ "$1" -ge "$2" ] && echo "$1" || echo "$2"; }
minf() { awk -v a="$1" -v b="$2" 'BEGIN {print (a < b) ? a : b}'; }
echo "Worst within-pool bond, program vs published:"
echo "   score:  $(max "${worstScore[program-1]:-0}" "${worstScore[program-2]:-0}") vs" \
  "$(max "${worstScore[published-1]}" "${worstScore[published-2]}")"
echo "   deltaG: $(minf "${worstDg[program-1]:-0}" "${worstDg[program-2]:-0}") vs" \
  "$(minf "${worstDg[published-1]}" "${worstDg[published-2]}") kcal/mol"
if [ $failures -eq 0 ]; then echo "PASS"; else echo "FAIL ($failures)"; exit 1; fi
