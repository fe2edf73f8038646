// How well an assignment keeps bad bonds apart: histograms of the pair values
// (bond scores or deltaG buckets) inside the pools, overlaps counted apart,
// and the line listing how many groups each pool holds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "primers/primer_set.hpp"

// Short score form on standard error, all pools in one histogram, no final line
// end; table may be null (pair scores are then computed). Returns the overlaps.
int print_pool_summary(const int32_t *pools, const int32_t *table, const PrimerSet &set);

// Short deltaG form on `out` (closed unless stdout or stderr). Returns the overlaps.
int print_pool_summary_dg(const int32_t *pools, const int32_t *table, FILE *out, const PrimerSet &set);

// Full forms, one histogram per pool; `out` is closed unless stdout or stderr.
void print_pool_stats(const int32_t *pools, const int32_t *table, FILE *out, const PrimerSet &set);
void print_pool_stats_dg(const int32_t *pools, const int32_t *table, FILE *out, const PrimerSet &set);

// The heading of the statistics tables, on a line of its own: what they
// count (pairs of primer groups, each at its strongest bond; every other pair
// of primers at 0), by score or by deltaG.
void print_pool_stats_heading(FILE *out, bool deltaG);

// Beside the statistics of --counts --self-omit: the pairs of primers of
// different groups by value (from group_primers' betweenGroups), under a
// heading line, in the form of the full statistics (every score level up to
// the highest; the 20 strongest deltaG buckets), as --counts counts primer
// pairs. `out` is left open.
void print_primer_pair_counts(const std::vector<int64_t> &betweenGroups, bool deltaG, FILE *out,
                              const PrimerSet &set);

// Groups per pool, largest first; empty when it cannot be allocated.
std::vector<int32_t> count_pool_sizes(const int32_t *pools, int n, int numPools, const int32_t *groupLeader);

// "\tPool sizes: a|b|c products\n" on standard error.
void print_pool_sizes(const int32_t *sizes, int numPools);
