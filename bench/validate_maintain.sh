#!/usr/bin/env bash
# Checks scheme maintenance on a real case when the shared data folder is
# present: the SARS-CoV-2 400 bp scheme went from v4.0.0 to v4.1.0 by adding
# 11 primers to the amplicons that dropped out, each in its amplicon's pool.
# new.bed is made of the rows of v4.1.0 that v4.0.0 does not have (named
# <amplicon>_<SIDE>_alt<j>, as a user would name spike-ins), added to v4.0.0
# with its pools kept; then
#   1. every line of v4.0.0 must come back unchanged and in order;
#   2. the added rows must be v4.1.0's (place, strand, sequence and pool);
#   3. the info.json written must carry the md5 of the new BED and v4.1.0.
# Nothing is copied into the project; scratch files go to a temp directory.
#
#   bench/validate_maintain.sh [AMBREL]      (AMBREL_DATA names the data folder)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../scripts/program_setup.sh"
shared=${AMBREL_DATA:-$root/../shared/data}
versions=$shared/artic-sars-cov-2-400-versions
reference=$shared/artic-v3/MN908947.3.fa
if [ ! -d "$versions" ] || [ ! -f "$reference" ]; then
  echo "No scheme versions at $versions: maintenance validation skipped." >&2
  exit 0
fi
use_program "${1:-}"
enter_scratch maintain
old=$versions/v4.0.0/primer.bed
new=$versions/v4.1.0/primer.bed

# A row's place and bases, without its name: chrom, start, end, strand, sequence.
awk -F'\t' 'NR == FNR { if ($0 !~ /^#/) seen[$1 FS $2 FS $3 FS $6 FS $7] = 1; next }
            $0 !~ /^#/ && !(($1 FS $2 FS $3 FS $6 FS $7) in seen) {
              side = $4; sub(/_[0-9]+$/, "", side); n[side]++
              $4 = side "_alt" n[side]; print }' OFS='\t' "$old" "$new" >new.bed
echo "new.bed: $(wc -l <new.bed) rows of v4.1.0 not in v4.0.0"

failures=0
check() {  # check WHAT COMMAND...
  local what=$1
  shift
  if "$@"; then echo "   ok: $what"; else echo "   FAIL: $what"; failures=$((failures + 1)); fi
}

status=0
"$ambrel" --quiet --keep-pools --add=new.bed --genome="$reference" --pools=2 --scheme-out=v4.1.bed \
  --added-bonds=added.tsv --info-json-out=info.json "$old" >run.out 2>run.err || status=$?
check "the run ends with status 0 ($status)" [ "$status" -eq 0 ]
check "it says there is nothing to search" grep -q '^Every primer keeps its pool: nothing to search$' run.err

# 1. The lines of v4.0.0 in v4.1.bed, in order, are v4.0.0 itself.
awk -F'\t' 'NR == FNR { added[$1 FS $2 FS $3 FS $6 FS $7] = 1; next }
            !(($1 FS $2 FS $3 FS $6 FS $7) in added)' new.bed v4.1.bed >kept.bed
check "every v4.0.0 line unchanged, in order" cmp -s kept.bed "$old"

# 2. The added rows as v4.1.0 has them, names aside.
rows_without_names() { awk -F'\t' '$0 !~ /^#/ { print $1 FS $2 FS $3 FS $5 FS $6 FS $7 }' "$@" | sort; }
rows_without_names v4.1.bed >ours.txt
rows_without_names "$new" >theirs.txt
check "the added rows have v4.1.0's places, strands, sequences and pools" cmp -s ours.txt theirs.txt
check "$(($(wc -l <added.tsv) - 1)) bonds of added primers listed" [ "$(head -n 1 added.tsv)" = "$(printf 'added\tpartner\tpool\tvalue')" ]

# 3. info.json: new md5 and version.
md5=$(md5sum v4.1.bed | cut -d' ' -f1)
check "info.json holds the md5 of the new BED" grep -q "\"primer_bed_md5\": \"$md5\"" info.json
check "info.json names v4.1.0" grep -q '"schemeversion": "v4.1.0"' info.json
check "info.json differs from v4.0.0's in those fields only" \
  sh -c "diff '$versions/v4.0.0/info.json' info.json | grep '^[<>]' | grep -vq -e primer_bed_md5 -e reference_fasta_md5 -e schemeversion; [ \$? -eq 1 ]"

echo
grep -A3 '^Pools before and after' run.err || true
[ "$failures" -eq 0 ] && echo "PASS" || echo "FAIL: $failures checks"
exit $((failures > 0))
