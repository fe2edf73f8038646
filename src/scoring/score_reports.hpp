// Whole-set reports in score mode: the histogram of pair scores (--counts) and
// the listing of every pair at or above a threshold, strongest first, each drawn
// as a bond (--print-bonds=), optionally only for primers that share a pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "primers/primer_set.hpp"

// One candidate line of the bond listing: the pair's score and primers i <= j.
struct ScoreBond {
  int32_t score;
  int32_t i;
  int32_t j;
};

// Higher score first; then smaller i; then smaller j.
bool score_bond_order(const ScoreBond &a, const ScoreBond &b);

// Writes "%d\t%d\n" (score, number of pairs) for every score from 0 to the
// highest one found, counting each unordered pair once and every self pair.
// A score of the full word width (64 or 128) has a line of its own.
// Closes `out` unless it is standard output.
void print_score_counts(FILE *out, const PrimerSet &set);

// Lists with print_bond every pair (self pairs included) scoring at least
// `threshold`, strongest first. With `pools` (one pool number per primer, or
// nullptr for none) only pairs within one pool are considered.
// Closes `out` unless it is standard output.
void print_bonds(FILE *out, int threshold, const int32_t *pools, const PrimerSet &set);

// print_bonds holding at most `maxHeld` bonds for sorting. When more qualify
// (or memory runs out first) the listing gives up sorting and writes every
// qualifying pair in primer order (i, then j), without a message.
void print_bonds_capped(FILE *out, int threshold, const int32_t *pools, const PrimerSet &set,
                        size_t maxHeld);
