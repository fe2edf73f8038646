#!/usr/bin/env python3
"""Writes COUNT genomes derived from a reference as gzip-compressed FASTA, for
the monitoring benchmark: each genome carries the changes real ones do, in
about the proportions of the shared SARS-CoV-2 genomes: some 30 point
changes, a deletion or two, an N run in one genome of three (a few hundred
bases, an amplicon that dropped out), ends trimmed by up to 60 bases and
now and then an IUPAC letter, written in 60-column lines.

    make_monitor_genomes.py OUT.fa.gz COUNT [REFERENCE.fa] [SEED]

Without a reference the genomes derive from 29,903 random bases (the size
of SARS-CoV-2). The file is compressed at gzip's level 6, as usually found.
At most 2,000 different genomes are made; further records repeat them under
names of their own (a genome is longer than gzip's 32 KB window, so the
repeats compress no better than new genomes would).
"""
import gzip
import random
import sys

out, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(int(sys.argv[4]) if len(sys.argv) > 4 else 1)
if len(sys.argv) > 3 and sys.argv[3]:
    with open(sys.argv[3]) as f:
        reference = "".join(line.strip() for line in f if not line.startswith(">")).upper()
else:
    reference = "".join(rng.choice("ACGT") for _ in range(29903))

# Changes are drawn from a pool of sites, so that genomes share lineages' SNPs
# as real collections do.
sites = [rng.randrange(len(reference)) for _ in range(2000)]


def genome():
    g = bytearray(reference.encode())
    for _ in range(30):
        p = rng.choice(sites) if rng.random() < 0.8 else rng.randrange(len(g))
        g[p] = ord(rng.choice("ACGT"))
    if rng.random() < 0.05:
        g[rng.randrange(len(g))] = ord(rng.choice("RYKMSWN"))
    if rng.random() < 0.33:
        start = rng.randrange(len(g) - 600)
        g[start:start + rng.randrange(100, 600)] = b"N" * rng.randrange(100, 600)
    for _ in range(rng.choice([0, 1, 1, 2])):
        p = rng.randrange(len(g) - 10)
        del g[p:p + rng.choice([3, 6, 9])]
    return bytes(g[rng.randrange(60):len(g) - rng.randrange(60)])


pool = []
with gzip.open(out, "wb", compresslevel=6) as f:
    for k in range(count):
        if len(pool) < 2000:
            g = genome()
            pool.append(b"\n".join(g[i:i + 60] for i in range(0, len(g), 60)) + b"\n")
        f.write(b">genome%d\n" % (k + 1) + pool[k % len(pool)])
