// Gathering primers that must share a pool into groups: the forward and
// reverse primer (and probe) of one amplicon by their names, copies of one
// oligo by their sequence, and the pool forced by an "@N:" name prefix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "primers/pair_table.hpp"
#include "primers/primer_set.hpp"

// The pool (from 0) forced by a name beginning "@N:", or -1.
int32_t fixed_pool_of(const char *name);

// True when primers i and j carry the same tag and the same untagged encoding.
bool same_primer(const PrimerSet &set, int i, int j);

// Finds the groups (connected components of the name and sequence links),
// folds the pair table onto the leaders and prints the grouping warnings. The
// fold leaves on each pair of leaders the largest value between the two
// groups, and 0 on every other entry of a member (diagonals stay).
// Returns groupLeader (-1 for a leader or lone primer, else the leader's
// number), or an empty vector when pairTable is null or memory runs out.
// With `betweenGroups`, it receives before the fold how many pairs of primers
// of different groups have each value (index: the value, 0 to OVERLAP_VALUE).
std::vector<int32_t> group_primers(int32_t *pairTable, const int32_t *fixedPool, const PrimerSet &set,
                                   std::vector<int64_t> *betweenGroups = nullptr);

// Number of groups (leaders and lone primers); prints "Primer-group count is %d".
int count_primer_groups(const PrimerSet &set);
