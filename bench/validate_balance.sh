#!/usr/bin/env bash
# Pool sizes with and without --balance on the shared published schemes:
# ARTIC V3 (primer.bed with its reference, which gives the sequences) and
# ARTIC v4.1.0 (with and without the reference), four pools each. Prints one
# row per run: the scheme, the reference, --balance, the groups per pool
# (largest first), their spread, the worst bond level and how many bonds sit
# at it, and the "Balancing:" line. Skips when the shared data is absent.
#
#   bench/validate_balance.sh [AMBREL] [MINUTES]     (default 0.5 minutes a run)
#   AMBREL_DATA=/path/to/shared/data SEEDLESS=1 THREADS=2 bench/validate_balance.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
data=${AMBREL_DATA:-$root/../shared/data}
ambrel=${1:-$root/build/release/src/driver/ambrel}
minutes=${2:-0.5}
if [ ! -d "$data/artic-v3" ] || [ ! -d "$data/artic-sars-cov-2-400-versions" ]; then
  echo "No shared data at $data: validation skipped." >&2
  exit 0
fi
[ -x "$ambrel" ] || { echo "Build ambrel first (cmake --build build/release --target ambrel)." >&2; exit 1; }
reference=$data/artic-v3/MN908947.3.fa
v3=$data/artic-v3/original/nCoV-2019.primer.bed
v41=$data/artic-sars-cov-2-400-versions/v4.1.0/primer.bed
work=$(mktemp -d /tmp/ambrel-balance-XXXXXX)
trap 'rm -rf "$work"' EXIT
extra=()
[ "${SEEDLESS:-0}" = 1 ] && extra+=(--seedless)
[ -n "${THREADS:-}" ] && extra+=(--threads="$THREADS")

printf 'scheme\treference\tbalance\tpool sizes\tspread\tworst bond\tbalancing line\n'
run() {  # name scheme reference(or -) balance(yes/no)
  local name=$1 scheme=$2 ref=$3 balance=$4
  local args=(--quiet --pools=4,"$minutes" "${extra[@]}")
  [ "$ref" != - ] && args+=(--genome="$ref")
  [ "$balance" = yes ] && args+=(--balance)
  (cd "$work" && "$ambrel" "${args[@]}" "$scheme" 2>"$work/err" >/dev/null) || true
  local sizes spread worst line
  sizes=$(grep -E '^Pool [0-9]+: [0-9]+ group' "$work/err" | sed -E 's/^Pool [0-9]+: ([0-9]+) group.*/\1/' | sort -rn |
    paste -sd'|')
  spread=$(echo "$sizes" | tr '|' '\n' | sort -n | sed -n '1p;$p' | paste -sd' ' | awk '{print $2 - $1}')
  worst=$(grep -E $'^[^\t]+\t[0-9]+\tPool sizes:' "$work/err" | tail -1 | awk -F'\t' '{print $1 " x" $2}')
  line=$(grep -E '^Balancing:' "$work/err" | tail -1 || true)
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$( [ "$ref" = - ] && echo none || basename "$ref")" "$balance" \
    "$sizes" "$spread" "$worst" "${line:--}"
}
for balance in no yes; do
  run "ARTIC V3" "$v3" "$reference" "$balance"
  run "ARTIC v4.1.0" "$v41" - "$balance"
  run "ARTIC v4.1.0" "$v41" "$reference" "$balance"
done
