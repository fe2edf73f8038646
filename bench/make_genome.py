#!/usr/bin/env python3
"""Writes a random little-endian .2bit genome for the scan benchmarks:
MBASES million bases in SEQS sequences (named chr1, chr2, ...), uniformly
random bases, with four N blocks of 1,000 bases in every sequence.

    make_genome.py OUT.2bit MBASES [SEQS] [SEED]

With OUT ending in .fa the genome is written as FASTA instead (random
letters, 60 per line, the same sizes and N blocks).
"""
import random
import struct
import sys

out, mbases = sys.argv[1], int(sys.argv[2])
seqs = int(sys.argv[3]) if len(sys.argv) > 3 else 24
rng = random.Random(int(sys.argv[4]) if len(sys.argv) > 4 else 1)
total = mbases * 1_000_000
sizes = [total // seqs + (1 if k < total % seqs else 0) for k in range(seqs)]
names = [f"chr{k + 1}".encode() for k in range(seqs)]

def record_head(size):
    starts = [size * (k + 1) // 5 for k in range(4)]
    head = struct.pack("<II", size, 4)
    head += b"".join(struct.pack("<I", s) for s in starts)
    head += b"".join(struct.pack("<I", 1000) for _ in starts)
    return head + struct.pack("<II", 0, 0)  # no mask blocks, reserved

if out.endswith(".fa"):
    letters = bytes.maketrans(bytes(range(256)), bytes(b"ACGT"[i & 3] for i in range(256)))
    with open(out, "wb") as f:
        for name, size in zip(names, sizes):
            seq = bytearray(rng.randbytes(size).translate(letters))
            for k in range(4):
                start = size * (k + 1) // 5
                seq[start:start + 1000] = b"N" * 1000
            f.write(b">" + name + b"\n")
            f.write(b"".join(bytes(seq[i:i + 60]) + b"\n" for i in range(0, size, 60)))
    sys.exit(0)

with open(out, "wb") as f:
    f.write(struct.pack("<IIII", 0x1A412743, 0, seqs, 0))
    offset = 16 + sum(1 + len(n) + 4 for n in names)
    for name, size in zip(names, sizes):
        f.write(bytes([len(name)]) + name + struct.pack("<I", offset))
        offset += len(record_head(size)) + (size + 3) // 4
    for size in sizes:
        f.write(record_head(size))
        left = (size + 3) // 4
        while left:
            n = min(left, 1 << 24)
            f.write(rng.randbytes(n))
            left -= n
