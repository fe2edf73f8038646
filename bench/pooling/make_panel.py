#!/usr/bin/env python3
"""Writes a generated primer panel for the end-to-end pooling benchmark:
N amplicons, each a forward and a reverse primer of 18 to 30 random bases
(GC content around 50%), named ampN-F and ampN-R.

    make_panel.py [AMPLICONS] [SEED] > panel.fa
"""
import random
import sys

amplicons = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
rng = random.Random(int(sys.argv[2]) if len(sys.argv) > 2 else 1)
for a in range(1, amplicons + 1):
    for end in "FR":
        length = rng.randint(18, 30)
        print(f">amp{a}-{end}")
        print("".join(rng.choice("ACGT") for _ in range(length)))
