#!/usr/bin/env bash
# The genome check on one thread against two: a random genome of one long
# sequence (bench/make_genome.py; SEQS=24 for the many-sequence shape) as
# .2bit and as FASTA, with a 100-amplicon panel taken from it, exact and with
# 2 mismatches. Prints the
# medians of REPS runs, wall time and CPU time (user + system), and the
# speed-up of two threads over one in wall time. Every run's standard output
# and error (with --quiet and --amplicons-bed=-) must be those of the first
# program on one thread, or the script says which differ.
#
#   [SEQS=N] bench/scan_split.sh [MBASES] [REPS] [AMBREL...]
#
# With several programs (for example the program before and after a change),
# each repetition runs every program in turn, so that a change of load
# touches them alike. The genome is written under TMPDIR (default /tmp) and
# removed at the end. The machine's load average is printed before and after.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/measure.sh"
mbases=${1:-100}
reps=${2:-3}
seqs=${SEQS:-1}
shift $(($# < 2 ? $# : 2))
genome_bench_setup "$mbases" "$@"
work=$(mktemp -d "$tmp/ambrel-split-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 "$here/make_genome.py" g.2bit "$mbases" "$seqs"
python3 "$here/make_genome.py" g.fa "$mbases" "$seqs"
# The panel: 100 amplicons of 200 bases taken from the genome itself, one
# across every 1,048,576th base (the scan's piece boundaries), one in ten
# overlapping the one before it, and every odd one with a changed base in
# its forward primer (placed only with mismatches).
python3 - "$mbases" <<'PY' >panel.primers.fa
import sys
seq = "".join(l.strip() for l in open("g.fa") if not l.startswith(">"))
comp = str.maketrans("ACGT", "TGCA")
step, size = 1 << 20, len(seq)
for k in range(100):
    at = (k + 1) * step - 100 if k % 10 else k * step
    at %= size - 300
    if "N" in seq[at:at + 300]:
        at += 2000
    f, r = seq[at:at + 22], seq[at + 178:at + 200].translate(comp)[::-1]
    if k % 2:
        f = f[:5] + ("A" if f[5] != "A" else "C") + f[6:]
    print(f">amp{k}-F\n{f}\n>amp{k}-R\n{r}")
PY
cat g.2bit g.fa >/dev/null  # into the page cache

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# run FILE NAME COMMAND...: appends "wall cpu" of one run to FILE and checks
# the run's output against the first one of the same NAME.
run() {
  local out=$1 name=$2
  shift 2
  /usr/bin/time -f "%e %U %S" -o t.txt "$@" >o.txt 2>e.txt || true
  awk '{ printf "%s %.2f\n", $1, $2 + $3 }' t.txt >>"$out"
  cat o.txt e.txt >run.out
  rm -f overlap-report-*.txt  # so that every run names the same report file
  if [ -f "want.$name" ]; then
    cmp -s run.out "want.$name" || echo "OUTPUT DIFFERS: $*" >&2
  else
    mv run.out "want.$name"
  fi
}
echo "Genome: $mbases Mbases in $seqs sequence(s); $(nproc) cores; load $(cut -d' ' -f1-3 /proc/loadavg); $(date -u +%F)"
for p in "${!programs[@]}"; do echo "program $p: ${programs[$p]}"; done
printf '%-44s %8s %8s %8s %8s %8s\n' run "1t wall" "1t cpu" "2t wall" "2t cpu" "speed-up"
for g in g.2bit g.fa; do
  rm -f runs.*
  for _ in $(seq "$reps"); do
    for p in "${!programs[@]}"; do
      for m in 0 2; do
        for t in 1 2; do
          run "runs.$p.$m.$t" "$g.$m" "${programs[$p]}" --quiet --threads=$t --genome=$g --amp-max=450 \
            --mismatches=$m --amplicons-bed=- panel.primers.fa
        done
      done
    done
  done
  for p in "${!programs[@]}"; do
    for m in 0 2; do
      w1=$(cut -d' ' -f1 "runs.$p.$m.1" | median)
      c1=$(cut -d' ' -f2 "runs.$p.$m.1" | median)
      w2=$(cut -d' ' -f1 "runs.$p.$m.2" | median)
      c2=$(cut -d' ' -f2 "runs.$p.$m.2" | median)
      s=$(awk -v a="$w1" -v b="$w2" 'BEGIN { printf "%.2f", a / (b > 0 ? b : 0.01) }')
      printf '%-44s %8s %8s %8s %8s %8s\n' "program $p --mismatches=$m $g" "$w1" "$c1" "$w2" "$c2" "$s"
    done
  done
done
echo "load at the end $(cut -d' ' -f1-3 /proc/loadavg)"
