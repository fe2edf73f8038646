#!/usr/bin/env python3
"""Writes a generated tiling panel with its genome, for timing the pool search
on overlapping amplicons: a random genome and N amplicons of about 400 bases
laid end to end with about 70 bases of overlap between neighbours, each a
forward primer (the first bases) and a reverse primer (the reverse
complement of the last), named tileN-F and tileN-R.

    make_tiling.py AMPLICONS SEED OUTDIR [REGION] [MIN-MAX]
        # writes OUTDIR/genome.fa and OUTDIR/panel.fa

Without REGION every amplicon tiles one sequence ("tiled"); with REGION the
amplicons come in tiled regions of REGION amplicons, each region a sequence
of its own (region1, region2, ...), as in a panel of many targets, so that
overlaps link neighbours within a region only. Primers are 22 bases, or of a
random length from MIN to MAX (e.g. 20-30) for large random-length panels.
The defaults write exactly what earlier versions of this script wrote.
"""
import os
import random
import sys

amplicons = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
rng = random.Random(int(sys.argv[2]) if len(sys.argv) > 2 else 1)
out = sys.argv[3] if len(sys.argv) > 3 else "."
region = int(sys.argv[4]) if len(sys.argv) > 4 and int(sys.argv[4]) > 0 else amplicons
low, high = (int(x) for x in sys.argv[5].split("-")) if len(sys.argv) > 5 else (22, 22)
step, length = 330, 400
complement = str.maketrans("ACGT", "TGCA")
os.makedirs(out, exist_ok=True)
with open(os.path.join(out, "genome.fa"), "w") as g, open(os.path.join(out, "panel.fa"), "w") as p:
    for first in range(0, amplicons, region):
        count = min(region, amplicons - first)
        genome = "".join(rng.choice("ACGT") for _ in range(step * count + length))
        g.write(">tiled\n" if region == amplicons else f">region{first // region + 1}\n")
        for i in range(0, len(genome), 70):
            g.write(genome[i:i + 70] + "\n")
        for k in range(count):
            a = first + k
            start = k * step + rng.randint(0, 20)
            end = start + length - rng.randint(0, 20)
            forward = rng.randint(low, high) if low != high else low
            reverse = rng.randint(low, high) if low != high else low
            p.write(f">tile{a + 1}-F\n{genome[start:start + forward]}\n")
            p.write(f">tile{a + 1}-R\n{genome[end - reverse:end][::-1].translate(complement)}\n")
