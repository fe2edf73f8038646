#!/usr/bin/env bash
# Checks the genome check on a published scheme with its own reference (the
# ARTIC nCoV-2019 V3 primer.bed as published, with MN908947.3) when the shared
# data folder is present, as .2bit, as FASTA, and as FASTA with the reference
# renamed NC_045512.2 (a RefSeq name, scanned because the scheme names it):
#   1. without --amp-max or --scan-variants every amplicon is found;
#   2. no primer is named as lying elsewhere than its row (a quiet run);
#   3. no overlapping amplicons share a pool;
#   4. the scheme written back (--scheme-out) equals the input.
# Nothing is copied into the project; scratch files go to a temp directory.
#
#   bench/validate_scheme.sh [AMBREL]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../scripts/program_setup.sh"
find_panel "scheme validation" || exit 0
use_program "${1:-}"
enter_scratch scheme
bed="$data/original/nCoV-2019.primer.bed"
sed 's/^>MN908947\.3/>NC_045512.2/' "$data/MN908947.3.fa" > renamed.fa
sed 's/^MN908947\.3\t/NC_045512.2\t/' "$bed" > renamed.bed
failed=0
check() {  # name genome scheme
  local name=$1 genome=$2 scheme=$3
  "$ambrel" --seedless --genome="$genome" --pools=2,1 --strict --scheme-out=out.bed "$scheme" >/dev/null 2>err.txt ||
    { echo "   FAIL ($name): status $?"; failed=1; }
  grep -q "All amplicons were found in the genome" err.txt || { echo "   FAIL ($name): amplicons not found"; failed=1; }
  if grep -q "^Primer .* lies at" err.txt; then echo "   FAIL ($name): primers off their rows"; failed=1; fi
  if grep -q "share a pool" err.txt; then echo "   FAIL ($name): overlapping amplicons share a pool"; failed=1; fi
  cmp -s out.bed "$scheme" || { echo "   FAIL ($name): the scheme written back differs from the input"; failed=1; }
  echo "$name: $(grep -c . out.bed) rows written back, $(sed -n 's/^\([0-9]*\) overlaps found$/\1/p' err.txt) overlaps"
}
check ".2bit" "$data/MN908947.3.2bit" "$bed"
check "FASTA" "$data/MN908947.3.fa" "$bed"
check "NC_045512.2" renamed.fa renamed.bed
[ "$failed" = 0 ] && echo "The scheme holds against its reference in every form."
exit "$failed"
