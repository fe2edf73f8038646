// Overlaps that no split can keep apart, found before the pool search: for two
// pools an odd cycle of overlapping amplicons, for more pools a set of one
// amplicon more than there are pools that all overlap each other. Such a panel
// is said at once instead of being searched for minutes.
#pragma once

#include <cstdint>
#include <vector>

#include "pooling/group_matrix.hpp"
#include "primers/amplicon_overlaps.hpp"

// What makes every split into `numPools` pools leave overlapping amplicons in
// one pool: the amplicons (numbers as in `overlaps`) of an odd cycle, each
// overlapping the next and the last the first (two pools), or of numPools + 1
// amplicons that all overlap each other (more pools; looked for greedily, so
// finding none proves nothing). Amplicons whose primers are in one group travel
// together and count as one; two such amplicons that overlap are returned as a
// pair. Empty when nothing is found or the overlaps are not known.
struct OverlapConflict {
  std::vector<int32_t> amplicons;
  bool cycle = false;  // an odd cycle (else amplicons that all overlap, or one group's pair)
};
OverlapConflict unavoidable_overlaps(const AmpliconOverlaps &overlaps, const std::vector<int32_t> &groupLeader,
                                     int numPools);

// A floor under the number of pairs of groups with overlapping amplicons that
// share a pool, in every split into numPools pools: the number of conflicts
// (odd cycles for two pools, numPools + 1 groups that all overlap each other
// for more) found greedily with no pair of groups in two of them. Each
// conflict leaves one of its own pairs in one pool, so no split has fewer.
// Pairs of groups forced into one pool by their names are left out (every
// split keeps them together anyway); 0 when the matrix has no overlaps.
int32_t overlap_pairs_floor(const GroupMatrix &matrix, int n, int numPools);
