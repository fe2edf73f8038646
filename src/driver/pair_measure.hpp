// How a run rates a primer pair: by the integer bond score, or by deltaG from
// a table built for the run's conditions (whose model, span or duplex, is set
// when the table is made). The batch stages and the dialogue ask this record.
#pragma once

#include <cstdint>
#include <cstdio>

#include "primers/primer_set.hpp"
#include "scoring/pair_score.hpp"
#include "thermo/dg_model.hpp"
#include "thermo/pair_dg.hpp"

struct PairMeasure {
  const DGTable *table = nullptr;  // deltaG from this table; nullptr: the bond score
  bool deltaG() const { return table != nullptr; }
  // The name of a pair value in table headings and the summary.
  const char *value_name() const { return deltaG() ? "deltaG" : "score"; }
};

// Stronger bonds first: a higher score, or a lower deltaG.
inline bool stronger_bond(const PairMeasure &measure, float a, float b) { return measure.deltaG() ? a < b : a > b; }

// The whole set's pair counts, by score or by deltaG range; `out` is closed
// unless it is standard output or standard error.
void print_pair_counts(const PairMeasure &measure, FILE *out, const PrimerSet &set, bool showProgress = true);

// The statistics of each pool over the group matrix's pair values; `out` is
// closed unless it is standard output or standard error.
void print_pool_statistics(const PairMeasure &measure, const int32_t *pools, const int32_t *pairValues, FILE *out,
                           const PrimerSet &set);

// The short form of a split's statistics on standard error.
void print_split_summary(const PairMeasure &measure, const int32_t *pools, const int32_t *pairValues,
                         const PrimerSet &set);

// The strongest bonds, of the whole set or (with pools) of primers sharing a
// pool: deltaG at or below `dgThreshold`, or score at or above
// `scoreThreshold`. `out` is closed unless it is standard output.
void print_strongest_bonds(const PairMeasure &measure, FILE *out, const int32_t *pools, float dgThreshold,
                           int scoreThreshold, const PrimerSet &set, bool showProgress = true);
