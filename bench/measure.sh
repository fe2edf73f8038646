# Shared by the end-to-end benchmark scripts (sourced, not run):
# measure LABEL RUNS COMMAND... runs the command RUNS times under
# /usr/bin/time in the current directory and prints one Markdown line with the
# median wall time, the median user CPU and the peak resident memory (the
# largest of the runs). The command's own output is dropped.
measure() {
  local label=$1 n=$2
  shift 2
  : >times.txt
  for _ in $(seq "$n"); do
    /usr/bin/time -o one.txt -f '%e %U %M' "$@" >/dev/null 2>&1
    cat one.txt >>times.txt
    rm -f overlap-report-*.txt
  done
  local wall user peak
  wall=$(cut -d' ' -f1 times.txt | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}')
  user=$(cut -d' ' -f2 times.txt | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}')
  peak=$(cut -d' ' -f3 times.txt | sort -n | tail -n 1)
  awk -v label="$label" -v n="$n" -v wall="$wall" -v user="$user" -v peak="$peak" 'BEGIN {
    printf "- %s: median %.2f s wall, %.2f s user CPU (%d run%s), peak %.1f MB\n",
           label, wall, user, n, (n > 1 ? "s" : ""), peak / 1024 }'
}

# genome_bench_setup MBASES PROGRAM...: checks the programs (the default
# build's program when none is given) and sets `programs` to their full
# paths; checks that TMPDIR (default /tmp) has room for a genome of MBASES
# million bases as .2bit and FASTA (about 1.3 bytes a base) and 1 GB to
# spare, and sets `tmp`.
genome_bench_setup() {
  local mbases=$1 root
  shift
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  programs=("$@")
  [ ${#programs[@]} -gt 0 ] || programs=("$root/build/release/src/driver/ambrel")
  for p in "${programs[@]}"; do
    [ -x "$p" ] || { echo "Not a program: $p (build it first: make release)." >&2; exit 1; }
  done
  for i in "${!programs[@]}"; do programs[$i]=$(realpath "${programs[$i]}"); done
  tmp=${TMPDIR:-/tmp}
  local need_kb=$((mbases * 1300)) free_kb
  free_kb=$(df -Pk "$tmp" | awk 'NR == 2 { print $4 }')
  if [ "$free_kb" -lt $((need_kb + 1048576)) ]; then
    echo "Not enough free space in $tmp: $((need_kb / 1024)) MB needed and 1 GB to spare, $((free_kb / 1024)) MB free." >&2
    exit 1
  fi
}

# median: the median of the numbers on standard input, one a line.
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# timed_run FILE COMMAND...: runs the command once (its output dropped) and
# appends "wall cpu" (cpu = user + system) to FILE.
timed_run() {
  local out=$1
  shift
  /usr/bin/time -f "%e %U %S" -o t.txt "$@" >/dev/null 2>&1 || true
  awk '{ printf "%s %.2f\n", $1, $2 + $3 }' t.txt >>"$out"
}

# ratio T C: T / C with one decimal (C taken as 0.01 when it is 0).
ratio() { awk -v t="$1" -v c="$2" 'BEGIN { printf "%.1f", t / (c > 0 ? c : 0.01) }'; }

# bench_workdir MBASES SEQS NAME: sets `work` to KEEP/MBASES-SEQS when KEEP is
# set (made once and kept), else to a fresh folder under `tmp` removed at exit;
# and enters it.
bench_workdir() {
  if [ -n "${KEEP:-}" ]; then
    work="$KEEP/$1-$2"
    mkdir -p "$work"
  else
    work=$(mktemp -d "$tmp/ambrel-$3-XXXXXX")
    trap 'rm -rf "$work"' EXIT
  fi
  cd "$work"
}
