// The group interaction matrix: one value per pair of primers (bond score or
// deltaG bucket) folded onto the primer groups, with the forced pools and the
// mark for groups whose amplicons overlap in the genome.
#pragma once

#include <cstdint>
#include <vector>

#include "primers/amplicon_overlaps.hpp"
#include "primers/primer_set.hpp"

struct DGTable;

// Larger than any score or deltaG bucket: the two groups' amplicons overlap.
inline constexpr int32_t OVERLAP_VALUE = 16384;

struct GroupMatrix {
  std::vector<int32_t> pairValue;    // triangular table; empty when building failed
  std::vector<int32_t> groupLeader;  // per primer: -1 for a leader, else its leader
  std::vector<int32_t> fixedPool;    // per primer: forced pool from 0, or -1
  int32_t poolsNeeded = 0;           // 1 + largest fixedPool, 0 when none is fixed
};

// Triangular table of pair_score for every pair (diagonal 0), tags as they are
// on the set; empty when it cannot be allocated. With showProgress, a table
// that takes more than 2 seconds shows "Precalculating scores... N%" lines and
// a closing "done" line on standard error.
std::vector<int32_t> pair_score_table(const PrimerSet &set, bool showProgress = false);

// Fills `matrix` from the set (which must be untagged; it is untagged again on
// return). With a deltaG table the values are deltaG buckets, else bond scores.
// The genome check's result (nullptr, or not known, when it did not run) marks
// groups with overlapping amplicons with OVERLAP_VALUE. The deltaG table (and
// a score table that takes a while) shows its progress on standard error
// unless showProgress is false.
// With `betweenGroups`, it also receives how many pairs of primers of
// different groups have each value (before the fold; see group_primers).
GroupMatrix &build_group_matrix(GroupMatrix &matrix, const DGTable *table, const AmpliconOverlaps *overlaps,
                                PrimerSet &set, bool showProgress = true,
                                std::vector<int64_t> *betweenGroups = nullptr);

void free_group_matrix(GroupMatrix &matrix);
