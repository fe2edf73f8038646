#!/usr/bin/env bash
# The bash completion in $1, asked as bash asks it (the line up to the
# cursor), in a folder of known files. Each case: the line, then the words
# offered, sorted and separated by "|".
set -uo pipefail
source "$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" && touch panel.fa primers.fasta hg38.2bit && mkdir refs

failures=0
check() {
  local line=$1 expected=$2 breaks=$3
  COMP_WORDBREAKS=$breaks
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  _ambrel 2>/dev/null
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd'|')
  if [ "$got" != "$expected" ]; then
    echo "for [$line] (word breaks include '=': $([[ $breaks == *=* ]] && echo yes || echo no))"
    echo "  expected: $expected"
    echo "  offered:  $got"
    failures=$((failures + 1))
  fi
}

with_eq=$' \t\n"\'><=;|&(:'
without_eq=$' \t\n"\'><;|&(:'
for breaks in "$with_eq" "$without_eq"; do
  check "ambrel --th" "--threads=" "$breaks"
  check "ambrel --q" "--quiet" "$breaks"
  check "ambrel --d" "--dg|--dg-model=|--dg=" "$breaks"
  check "ambrel --po" "--pool-table=|--pools|--pools=" "$breaks"
  check "ambrel --s" "--scan-variants|--scheme-out=|--seedless|--self-omit|--stall=|--strict|--suggest-pools|--summary-json=" "$breaks"
  check "ambrel --mi" "--mismatches=" "$breaks"
  check "ambrel --me" "--memory=" "$breaks"
  check "ambrel --counts --nonsense" "" "$breaks"
  check "ambrel " "hg38.2bit|panel.fa|primers.fasta|refs" "$breaks"
  check "ambrel --counts p" "panel.fa|primers.fasta" "$breaks"
done
# After "=", only the value is replaced when "=" breaks words; else the
# whole argument.
check "ambrel --genome=h" "hg38.2bit" "$with_eq"
check "ambrel --genome=h" "--genome=hg38.2bit" "$without_eq"
check "ambrel --multiplx=r" "refs" "$with_eq"
check "ambrel --scheme-out=p" "panel.fa|primers.fasta" "$with_eq"
check "ambrel --rep" "--report=" "$with_eq"
check "ambrel --report=p" "panel.fa|primers.fasta" "$with_eq"
check "ambrel --genome=" "hg38.2bit|panel.fa|primers.fasta|refs" "$with_eq"
check "ambrel --pools=?" "?|?," "$with_eq"
check "ambrel --pools=3" "--pools=3|--pools=3," "$without_eq"
check "ambrel --amp-max=" "0|220|450" "$with_eq"
check "ambrel --threads=0" "0" "$with_eq"
check "ambrel --dg=3" "318.15|318.15,0,50,0|333.15" "$with_eq"
check "ambrel --mismatches=" "0|1|2|3" "$with_eq"
check "ambrel --max-count=" "" "$with_eq"
check "ambrel --dg-model=" "duplex|span" "$with_eq"
check "ambrel --dg-model=d" "--dg-model=duplex" "$without_eq"

[ $failures -eq 0 ]
