#!/usr/bin/env python3
"""Writes a generated tiling panel with its genome, for timing the pool search
on overlapping amplicons: a random genome and N amplicons of about 400 bases
laid end to end with about 70 bases of overlap between neighbours, each a
forward primer (the first 22 bases) and a reverse primer (the reverse
complement of the last 22), named tileN-F and tileN-R.

    make_tiling.py AMPLICONS SEED OUTDIR    # writes OUTDIR/genome.fa and OUTDIR/panel.fa
"""
import os
import random
import sys

amplicons = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
rng = random.Random(int(sys.argv[2]) if len(sys.argv) > 2 else 1)
out = sys.argv[3] if len(sys.argv) > 3 else "."
step, length, primer = 330, 400, 22
genome = "".join(rng.choice("ACGT") for _ in range(step * amplicons + length))
complement = str.maketrans("ACGT", "TGCA")
os.makedirs(out, exist_ok=True)
with open(os.path.join(out, "genome.fa"), "w") as g:
    g.write(">tiled\n")
    for i in range(0, len(genome), 70):
        g.write(genome[i:i + 70] + "\n")
with open(os.path.join(out, "panel.fa"), "w") as p:
    for a in range(amplicons):
        start = a * step + rng.randint(0, 20)
        end = start + length - rng.randint(0, 20)
        p.write(f">tile{a + 1}-F\n{genome[start:start + primer]}\n")
        p.write(f">tile{a + 1}-R\n{genome[end - primer:end][::-1].translate(complement)}\n")
