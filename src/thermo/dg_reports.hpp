// Whole-file deltaG reports: every primer pair at or below a deltaG threshold
// listed strongest first and drawn as a bond, and the count of pairs in each
// half-kcal deltaG range with the span of their integer scores.
#pragma once

#include <cstdint>
#include <cstdio>

#include "primers/primer_set.hpp"
#include "thermo/dg_model.hpp"

struct DGBond {
  float dG;
  int32_t i;       // primer 1, forward form
  int32_t j;       // primer 2, reversed form, i <= j
  int32_t offset;  // offset index of the best alignment (span model; 0 for the duplex model)
};

// Strict weak order of the listing: lower deltaG, then lower i, then lower j.
bool dg_bond_order(const DGBond &a, const DGBond &b);

// One bond: names, positions tried, "dG = %.3g", the drawing at the alignment
// with the given offset index, and a blank line.
template <class W>
void print_dg_bond(const char *name1, const char *name2, FILE *out, const DGTable &table,
                   int32_t offsetIndex, const Primer<W> &primer1, const Primer<W> &primer2);

// Lists every pair (i <= j, self-pairs included) whose deltaG is at or below the
// threshold, strongest first; with pools, only pairs sharing a pool. Progress on
// standard error unless showProgress is false. Closes out unless it is stdout.
void print_dg_bonds(FILE *out, const int32_t *pools, const DGTable &table, float threshold,
                    const PrimerSet &set, bool showProgress = true);

// Counts the pairs in each dg_bucket with the lowest and highest pair_score of
// each, and writes one line per non-empty bucket. Progress on standard error
// unless showProgress is false. Closes out unless it is stdout or stderr.
void count_dg_ranges(const DGTable &table, FILE *out, const PrimerSet &set, bool showProgress = true);
