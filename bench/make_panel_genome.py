#!/usr/bin/env python3
"""Writes a random genome with a planted primer panel, for comparing the
genome check with other amplicon finders on the same input:

    make_panel_genome.py PREFIX MBASES [SEQS] [AMPLICONS] [SEED]

PREFIX.2bit and PREFIX.fa: MBASES million random bases in SEQS sequences
(chr1, chr2, ...; 60 bases per FASTA line; one N block of 1,000 bases in
each). PREFIX.primers.fa: AMPLICONS primer pairs (20 to 26 bases, names
ampN-F / ampN-R); PREFIX.pairs.tsv: the same as "name, forward, reverse".
Each amplicon is planted once, 150 to 400 bases long, with 0, 1 or 2
changed bases in each primer site, none in the last 3 bases at the 3' end.
"""
import random
import struct
import sys

prefix, mbases = sys.argv[1], int(sys.argv[2])
seqs = int(sys.argv[3]) if len(sys.argv) > 3 else 8
amplicons = int(sys.argv[4]) if len(sys.argv) > 4 else 100
rng = random.Random(int(sys.argv[5]) if len(sys.argv) > 5 else 1)
total = mbases * 1_000_000
sizes = [total // seqs + (1 if k < total % seqs else 0) for k in range(seqs)]
comp = str.maketrans("ACGT", "TGCA")


def rand_bases(n):
    return "".join(rng.choice("ACGT") for _ in range(n))


def mutate(site, changes, three_prime_at_end):
    s = list(site)
    open_positions = range(len(s) - 3) if three_prime_at_end else range(3, len(s))
    for i in rng.sample(list(open_positions), changes):
        s[i] = rng.choice([b for b in "ACGT" if b != s[i]])
    return "".join(s)


pairs = [(f"amp{a}", rand_bases(rng.randint(20, 26)), rand_bases(rng.randint(20, 26))) for a in range(amplicons)]
genome = [bytearray(rng.randbytes(size)) for size in sizes]
for g in genome:
    g[:] = g.translate(bytes.maketrans(bytes(range(256)), bytes(b"ACGT"[i & 3] for i in range(256))))
for a, (name, fwd, rev) in enumerate(pairs):
    g = genome[a % seqs]
    length = rng.randint(150, 400)
    at = rng.randrange(10_000, len(g) - 10_000)
    site_f = mutate(fwd, rng.randint(0, 2), True)
    site_r = mutate(rev, rng.randint(0, 2), True).translate(comp)[::-1]
    g[at:at + len(fwd)] = site_f.encode()
    g[at + length - len(rev):at + length] = site_r.encode()
for g in genome:
    mid = len(g) // 2
    g[mid:mid + 1000] = b"N" * 1000

with open(prefix + ".primers.fa", "w") as f:
    for name, fwd, rev in pairs:
        f.write(f">{name}-F\n{fwd}\n>{name}-R\n{rev}\n")
with open(prefix + ".pairs.tsv", "w") as f:
    for name, fwd, rev in pairs:
        f.write(f"{name}\t{fwd}\t{rev}\n")
with open(prefix + ".fa", "w") as f:
    for k, g in enumerate(genome):
        f.write(f">chr{k + 1}\n")
        for i in range(0, len(g), 60):
            f.write(g[i:i + 60].decode() + "\n")

codes = bytes.maketrans(b"TCAGN", b"\x00\x01\x02\x03\x00")
names = [f"chr{k + 1}".encode() for k in range(seqs)]
with open(prefix + ".2bit", "wb") as f:
    f.write(struct.pack("<IIII", 0x1A412743, 0, seqs, 0))
    offset = 16 + sum(1 + len(n) + 4 for n in names)
    heads = []
    for g in genome:
        mid = len(g) // 2
        heads.append(struct.pack("<IIIIII", len(g), 1, mid, 1000, 0, 0))
    for name, g, head in zip(names, genome, heads):
        f.write(bytes([len(name)]) + name + struct.pack("<I", offset))
        offset += len(head) + (len(g) + 3) // 4
    for g, head in zip(genome, heads):
        f.write(head)
        c = g.translate(codes) + b"\x00" * ((4 - len(g) % 4) % 4)
        packed = bytes((c[i] << 6) | (c[i + 1] << 4) | (c[i + 2] << 2) | c[i + 3] for i in range(0, len(c), 4))
        f.write(packed)
