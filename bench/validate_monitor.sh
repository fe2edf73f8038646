#!/usr/bin/env bash
# Checks --monitor= on real genomes when the shared data folder is present:
# the ARTIC nCoV-2019 V3 panel against the 418 SARS-CoV-2 genomes.
#   1. the tables agree with the per-genome detail (every count of the primer
#      and amplicon tables recounted from the detail rows);
#   2. a sample of genomes (the reference, the three with the most rows in the
#      detail, and three drawn at random) is searched again in Python, letter
#      by letter, for every primer on both strands: each primer's fewest
#      mismatches and, among those, fewest in its last 5 bases must be what
#      the program found, and the site it names must have them;
#   3. the tables are the same on one thread and on two.
# Nothing is copied into the project; scratch files go to a temp directory.
#
#   bench/validate_monitor.sh [AMBREL]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../scripts/program_setup.sh"
find_panel validation || exit 0
genomes=$(dirname "$data")/sars-cov-2-genomes/genomes-418.fa.gz
[ -f "$genomes" ] || { echo "No genomes at $genomes: validation skipped." >&2; exit 0; }
use_program "${1:-}"
enter_scratch monitor
for threads in 1 2; do
  OMP_NUM_THREADS=$threads "$ambrel" --quiet --monitor="$genomes" --monitor-table=t$threads.tsv \
    --monitor-amplicons=a$threads.tsv --monitor-detail=d$threads.tsv "$data/primers.fa" 2>err$threads.txt
done
cat err2.txt
status=0
for f in t a d; do
  cmp -s "${f}1.tsv" "${f}2.tsv" || { echo "   FAIL: $f table differs between 1 and 2 threads"; status=1; }
done
python3 - "$data/primers.fa" "$genomes" t2.tsv a2.tsv d2.tsv <<'EOF' || status=1
import collections, gzip, random, sys

primer_file, genome_file, table, amplicons, detail = sys.argv[1:]
K = 6
names, seqs = [], []
for line in open(primer_file):
    line = line.strip()
    if line.startswith(">"):
        names.append(line[1:])
        seqs.append("")
    elif line:
        seqs[-1] += line.upper()
genomes = []
with gzip.open(genome_file, "rt") as f:
    for line in f:
        if line.startswith(">"):
            genomes.append([line[1:].split()[0], []])
        else:
            genomes[-1][1].append(line.strip())
genomes = [(n, "".join(c for c in "".join(parts).upper() if c.isalpha())) for n, parts in genomes]

IUPAC = {"A": "A", "C": "C", "G": "G", "T": "T", "R": "AG", "Y": "CT", "S": "CG", "W": "AT", "K": "GT",
         "M": "AC", "B": "CGT", "D": "AGT", "H": "ACT", "V": "ACG", "N": "ACGT"}
COMP = str.maketrans("ACGTRYSWKMBDHVN", "TGCAYRSWMKVHDBN")
def shares(p, g):
    return g != "N" and any(b in IUPAC.get(g, "") for b in IUPAC[p])
MATCH = {(p, g): shares(p, g) for p in IUPAC for g in set("ACGTNRYSWKMBDHVXU")}

def best(primer, genome):
    """Fewest mismatches, then fewest among the last 5 bases, over every start on both strands."""
    L = len(primer)
    rc = primer.translate(COMP)[::-1]
    top = (K + 1, 6)
    for pos in range(len(genome) - L + 1):
        for strand, placed in (("+", primer), ("-", rc)):
            mm = end = 0
            for j in range(L):
                if not MATCH.get((placed[j], genome[pos + j]), False):
                    mm += 1
                    if mm > top[0]:
                        break
                    # The 3' end: the right end of a '+' site, the left end of a '-' site.
                    end += (j >= L - 5) if strand == "+" else (j < 5)
            if (mm, end) < top:
                top = (mm, end)
    return top if top[0] <= K else None

rows = collections.defaultdict(dict)  # genome -> primer -> row
for line in open(detail).read().splitlines()[1:]:
    g, p, mm, strand, pos, at = line.split("\t")
    rows[g][p] = (mm, strand, pos, at)
failures = 0
def fail(text):
    global failures
    failures += 1
    print("   FAIL: " + text)

# 1. The tables recounted from the detail.
counts = {n: collections.Counter() for n in names}
for g, _ in genomes:
    for p in names:
        r = rows[g].get(p)
        mm = 0 if r is None else (K + 1 if r[0] == "absent" else int(r[0]))
        kind = "exact" if mm == 0 else "mm1" if mm == 1 else "mm2" if mm == 2 else "absent" if mm > K else "mm3plus"
        counts[p][kind] += 1
        if r is not None and r[0] != "absent" and any(int(x) <= 5 for x in r[3].split(",")):
            counts[p]["mm_last5"] += 1
lines = open(table).read().splitlines()
for line in lines[1:]:
    f = line.split("\t")
    want = [str(len(genomes))] + [str(counts[f[0]][k]) for k in ("exact", "mm1", "mm2", "mm3plus", "absent", "mm_last5")]
    if f[1:8] != want:
        fail(f"{f[0]}: table {f[1:8]}, detail {want}")
print(f"Primer table: {len(lines) - 1} rows recounted from the detail of {len(genomes)} genomes")
# The panel's names end in -F, -G, ... for LEFT primers and -R, -S, ... for
# RIGHT ones (see the panel's README).
sides = collections.defaultdict(lambda: ([], []))
for p in names:
    sides[p[:-2]][p[-1] >= "R"].append(p)
def hit(g, p, absent_only):
    r = rows[g].get(p)
    if r is None:
        return False
    if r[0] == "absent":
        return True
    return not absent_only and any(int(x) <= 5 for x in r[3].split(","))
lines = open(amplicons).read().splitlines()
for line in lines[1:]:
    a, n, at_risk, absent = line.split("\t")
    want = [sum(any(all(hit(g, p, only) for p in side) for side in sides[a]) for g, _ in genomes)
            for only in (False, True)]
    if [int(n), int(at_risk), int(absent)] != [len(genomes)] + want:
        fail(f"{a}: table {n} {at_risk} {absent}, detail {want}")
print(f"Amplicon table: {len(lines) - 1} rows recounted from the detail")

# 2. A sample searched letter by letter (a few minutes).
by_rows = sorted(genomes, key=lambda g: -len(rows[g[0]]))
rng = random.Random(1)
sample = [genomes[0]] + by_rows[:3] + rng.sample(genomes, 3)
checked = 0
for g, bases in sample:
    for p, s in zip(names, seqs):
        want = best(s, bases)
        r = rows[g].get(p)
        if r is None:
            got = (0, 0)
        elif r[0] == "absent":
            got = None
        else:
            got = (int(r[0]), sum(int(x) <= 5 for x in r[3].split(",")))
            L, pos = len(s), int(r[2]) - 1
            placed = s if r[1] == "+" else s.translate(COMP)[::-1]
            site = [j for j in range(L) if not MATCH.get((placed[j], bases[pos + j]), False)]
            if len(site) != got[0]:
                fail(f"{g} {p}: the site named has {len(site)} mismatches, not {got[0]}")
        if got != want:
            fail(f"{g} {p}: the program found {got}, the letter-by-letter search {want}")
        checked += 1
print(f"Letter by letter: {checked} primer-genome pairs in {len(sample)} genomes")
sys.exit(1 if failures else 0)
EOF
[ $status -eq 0 ] && echo "Monitor validation passed" || echo "Monitor validation FAILED"
exit $status
