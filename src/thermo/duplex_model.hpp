// The duplex model of deltaG: the most stable duplex two oligos (or one oligo
// with itself) can form, found by dynamic programming over stacks, single
// mismatches, bulges and internal loops, with dangling ends at both ends.
#pragma once

#include <cstdint>
#include <vector>

#include "primers/primer.hpp"
#include "primers/primer_set.hpp"
#include "thermo/duplex_params.hpp"

inline constexpr int DUPLEX_MAX_BASES = 128;
// A degenerate primer is expanded into at most this many concrete variants.
inline constexpr int DUPLEX_MAX_VARIANTS = 64;

// One primer as the duplex model sees it: its IUPAC codes (8A + 4C + 2G + 1T)
// from 5' to 3', and its concrete variants, each `length` bases 0-3, one after
// another. `capped` says that the primer has more variants than were kept.
struct DuplexOligo {
  std::vector<uint8_t> codes;
  std::vector<uint8_t> variants;
  int length = 0;
  int numVariants = 0;
  bool capped = false;
};

// The oligo of a sequence text (IUPAC letters; other bytes are skipped).
DuplexOligo duplex_oligo(const char *text, size_t len);

// The oligo of an encoded primer in forward form (3' base at bit 0).
template <class W>
DuplexOligo duplex_oligo(const Primer<W> &forward);

// The oligos of every primer of a set, as the set holds them (tags applied or
// not, as the caller left them).
std::vector<DuplexOligo> duplex_oligos(const PrimerSet &set);

// Makes every later deltaG of the table come from the duplex model at the
// given settings (those the table was built with).
void choose_duplex_model(DGTable &table, const DGParams &params);

// deltaG (kcal/mol) of the most stable duplex of two concrete oligos, bases 0-3
// from 5' to 3'; +infinity when no base can pair. Pure and allocation-free;
// the same value to the last bit for (a, b) and (b, a).
float duplex_dG(const DuplexTable &table, const uint8_t *a, int lenA, const uint8_t *b, int lenB);

// deltaG of a primer pair: the strongest of its concrete variant pairs. For a
// capped primer only the variants kept take part, so the value is then a bound
// that is never stronger than the strongest variant pair.
float duplex_dG(const DuplexTable &table, const DuplexOligo &a, const DuplexOligo &b);

// The duplex found, for drawing: its deltaG, the variant of each oligo that
// gave it, and the paired positions (5'-based index in a, in b), in order
// along a.
struct Duplex {
  float dG;
  int variantA = 0;
  int variantB = 0;
  std::vector<std::pair<int, int>> pairs;
};

Duplex best_duplex(const DuplexTable &table, const DuplexOligo &a, const DuplexOligo &b);

// deltaG of one given duplex of two concrete oligos (bases 0-3, 5' to 3'),
// priced as the model prices it: pairs (index in a, index in b) in order
// along a. +infinity when the pairs do not form a duplex the model knows
// (a pair that is not Watson-Crick, pairs out of order, a loop of more than
// 30 bases, or no pair at all).
float price_duplex(const DuplexTable &table, const uint8_t *a, int lenA, const uint8_t *b, int lenB,
                   const std::vector<std::pair<int, int>> &pairs);
