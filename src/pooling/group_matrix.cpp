// Building the group interaction matrix: pair values in score or deltaG mode,
// forced pools, the fold onto group leaders, and the amplicon-overlap marks.
#include "pooling/group_matrix.hpp"

#include <omp.h>

#include <algorithm>
#include <ctime>

#include "common/console.hpp"
#include "common/stage_clock.hpp"
#include "pooling/grouping.hpp"
#include "primers/pair_table.hpp"
#include "primers/tags.hpp"
#include "scoring/pair_score.hpp"
#include "thermo/dg_pool_table.hpp"

namespace {

// Large panels take a while: after 2 seconds thread 0 shows the share of the
// pairs done every 2 seconds, as the deltaG table does, closed by a "done"
// line; a quick table prints nothing.
template <class W>
void fill_score_table(const PrimerArrays<W> &arrays, int n, int32_t *table, bool showProgress) {
  const char *message = stage_message("Precalculating scores... ", showProgress);
  const StageStart start = stage_clock_now();
  RowProgress progress{message, n, -1, 0, start + 2};
  for_each_row_balanced(n, nullptr, 0, [&](int32_t i, int thread) {
    int32_t *row = pair_row(table, i, n);
    row[i] = 0;
    const Primer<W> first = arrays.forward[i];
    for (int j = i + 1; j < n; j++) row[j] = pair_score(first, arrays.reversed[j]);
    if (thread != 0 || !message) return;
    if (progress.firstRangeRows < 0) {
      const RowRanges r = balanced_row_split(n, omp_get_num_threads(), 0);
      progress.firstRangeRows = int64_t(r.end1) - r.begin1;
    }
    row_progress_check(progress, i);
  });
  if (message && progress.due != start + 2) finish_stage(message, start);  // a progress line was shown
}

// Marks every pair of primers whose amplicons overlap: on the entry of the two
// leaders when the primers are in different groups, else on their own entry.
void mark_overlaps(GroupMatrix &matrix, const AmpliconOverlaps &overlaps, int n) {
  const uint8_t *ampliconOverlaps = overlaps.ampliconOverlaps.data();
  const int32_t *ampliconOf = overlaps.ampliconOf.data();
  const int numAmplicons = overlaps.numAmplicons;
  for (int i = 0; i < n; i++) {
    const int32_t a = ampliconOf[i];
    if (a < 0 || a >= numAmplicons) continue;
    const uint8_t *row = ampliconOverlaps + static_cast<size_t>(a) * numAmplicons;
    const int leaderI = matrix.groupLeader[i] == -1 ? i : matrix.groupLeader[i];
    for (int j = i + 1; j < n; j++) {
      const int32_t b = ampliconOf[j];
      if (b < 0 || b >= numAmplicons || !row[b]) continue;
      const int leaderJ = matrix.groupLeader[j] == -1 ? j : matrix.groupLeader[j];
      if (leaderI != leaderJ) matrix.pairValue[pair_index(leaderI, leaderJ, n)] = OVERLAP_VALUE;
      else matrix.pairValue[pair_index(i, j, n)] = OVERLAP_VALUE;
    }
  }
}

}  // namespace

std::vector<int32_t> pair_score_table(const PrimerSet &set, bool showProgress) {
  const int n = set.numPrimers;
  std::vector<int32_t> table;
  if (n <= 0 || !try_resize(table, pair_table_size(n))) return {};
  with_width(set, [&](const auto &arrays) { fill_score_table(arrays, n, table.data(), showProgress); });
  return table;
}

GroupMatrix &build_group_matrix(GroupMatrix &matrix, const DGTable *table, const AmpliconOverlaps *overlaps,
                                PrimerSet &set, bool showProgress, std::vector<int64_t> *betweenGroups) {
  const int n = set.numPrimers;
  matrix.poolsNeeded = 0;
  if (n <= 0) {  // nothing to pool: no matrix, and no memory was missing
    free_group_matrix(matrix);
    return matrix;
  }
  apply_tags(set);
  matrix.pairValue = table ? dg_pool_table(*table, set, showProgress) : pair_score_table(set, showProgress);
  remove_tags(set);

  bool haveFixed = try_resize(matrix.fixedPool, n);
  if (haveFixed)
    for (int i = 0; i < n; i++) matrix.fixedPool[i] = fixed_pool_of(rule_name(set, i));
  if (haveFixed && !matrix.pairValue.empty())
    matrix.groupLeader = group_primers(matrix.pairValue.data(), matrix.fixedPool.data(), set, betweenGroups);

  if (check_alloc("pool-split", __LINE__,
                  {!matrix.pairValue.empty(), !matrix.groupLeader.empty(), !matrix.fixedPool.empty()})) {
    matrix.pairValue.clear();
    matrix.pairValue.shrink_to_fit();
    return matrix;
  }

  if (overlaps && overlaps_known(*overlaps) && overlaps->ampliconOf.size() >= static_cast<size_t>(n))
    mark_overlaps(matrix, *overlaps, n);

  int32_t largest = -1;
  for (int32_t f : matrix.fixedPool) largest = std::max(largest, f);
  matrix.poolsNeeded = largest + 1;
  return matrix;
}

void free_group_matrix(GroupMatrix &matrix) {
  // Also after a failed build, whose leftover arrays the record still owns.
  matrix.pairValue = {};
  matrix.groupLeader = {};
  matrix.fixedPool = {};
  matrix.poolsNeeded = 0;
}
