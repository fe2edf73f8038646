// Greedy first-fit pool count: each free group joins the first pool whose
// worst bond with it stays at or below the threshold, or opens a new pool.
// Every group starts in a pool of its own (fixed groups in their fixed pools),
// placed by the pool generator's draws, so that a group's worst bond against
// a pool is the largest value between it and the primers recorded there now.
#include "pooling/pool_suggest.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "common/console.hpp"
#include "common/stage_clock.hpp"
#include "pooling/pool_cost.hpp"
#include "primers/pair_table.hpp"

namespace {

constexpr int32_t kScoreThreshold = 7;
constexpr int32_t kBucketThreshold = 14;  // deltaG above -7.5 kcal/mol

// The first empty pool at or after p, or n when there is none up to the end.
// `next` has n + 1 entries: next[q] is q for an empty pool (and for the end
// mark n), else a later pool to try; walks halve their path as they go.
int32_t first_empty_from(std::vector<int32_t> &next, int32_t p) {
  while (next[p] != p) {
    next[p] = next[next[p]];
    p = next[p];
  }
  return p;
}

}  // namespace

int suggest_pools(const DGTable *table, const PrimerSet &set, const GroupMatrix &matrix, bool showProgress) {
  const int n = set.numPrimers;
  if (matrix.poolsNeeded >= n) return matrix.poolsNeeded;
  if (matrix.pairValue.empty()) return 0;
  std::vector<int32_t> pools, next;
  std::vector<char> blocked;
  if (check_alloc("pool-split", __LINE__, {try_resize(pools, n), try_resize(next, static_cast<size_t>(n) + 1), try_resize(blocked, n)})) return 0;
  const int32_t *groupLeader = matrix.groupLeader.data();
  const int32_t *fixedPool = matrix.fixedPool.data();
  const int32_t *pairValue = matrix.pairValue.data();

  // One group per pool to begin with, as the search's random start places
  // them with one group allowed per pool: fixed groups in their pools (several
  // may share one), then each free group in the first empty pool from a draw.
  for (int p = 0; p <= n; p++) next[p] = p;
  auto occupy = [&](int32_t p) { next[p] = p + 1; };
  for (int i = 0; i < n; i++)
    if (groupLeader[i] == -1 && fixedPool[i] != -1) {
      pools[i] = fixedPool[i];
      occupy(fixedPool[i]);
    }
  for (int i = 0; i < n; i++)
    if (groupLeader[i] == -1 && fixedPool[i] == -1) {
      int32_t p = first_empty_from(next, pool_rand() % n);
      if (p == n) p = first_empty_from(next, 0);  // wrap round; there are fewer groups than pools
      pools[i] = p;
      occupy(p);
    }
  for (int i = 0; i < n; i++)
    if (groupLeader[i] != -1) pools[i] = pools[groupLeader[i]];

  const int32_t threshold = table ? kBucketThreshold : kScoreThreshold;
  // Each group's members, to move them with their leader.
  std::vector<int32_t> memberStart, members;
  if (check_alloc("pool-split", __LINE__, {try_resize(memberStart, static_cast<size_t>(n) + 1), try_resize(members, n)})) return 0;
  for (int i = 0; i < n; i++)
    if (groupLeader[i] != -1) memberStart[groupLeader[i] + 1]++;
  for (int i = 0; i < n; i++) memberStart[i + 1] += memberStart[i];
  {
    std::vector<int32_t> fill(memberStart.begin(), memberStart.end() - 1);
    for (int i = 0; i < n; i++)
      if (groupLeader[i] != -1) members[fill[groupLeader[i]]++] = i;
  }
  auto placed = [&](int j) { return groupLeader[j] != -1 || fixedPool[j] != -1; };
  // A group's values with the primers before it lie down a column of the
  // table. They are gathered for a block of columns at once, row by row, so
  // that each row gives a contiguous stretch: per column the primers whose
  // value with it is above the threshold, which the group's turn then checks
  // against the pools they are in at that moment.
  constexpr int kBlockColumns = 256;
  std::vector<std::vector<int32_t>> above(kBlockColumns);

  int used = 1;
  // Large panels take a while: after 2 seconds a progress line every 2 seconds
  // (each group costs one pass over the primers, so primers done is the share
  // of the work), closed by a "done" line; quick runs print nothing.
  const char *message = stage_message("Suggesting a number of pools... ", showProgress);
  const StageStart start = stage_clock_now();
  time_t due = start + 2;
  bool shown = false;
  for (int j0 = 0; j0 < n; j0 += kBlockColumns) {
    const int j1 = std::min(n, j0 + kBlockColumns);
    bool anyToPlace = false;
    for (int j = j0; j < j1; j++) {
      above[j - j0].clear();
      anyToPlace = anyToPlace || !placed(j);
    }
    if (!anyToPlace) continue;
    const bool gathered = try_grow([&] {
      for (int l = 0; l < j1 - 1; l++) {
        const int32_t *row = pair_row(pairValue, l, n);
        for (int j = std::max(j0, l + 1); j < j1; j++)
          if (row[j] > threshold && !placed(j)) above[j - j0].push_back(l);
      }
    });
    if (check_alloc("pool-split", __LINE__, {gathered})) return 0;
    for (int j = j0; j < j1; j++) {
      if (placed(j)) continue;
      if (message && progress_due(due, 2)) {
        std::fprintf(stderr, "\r%s%d%%", message, static_cast<int>(100.0 * j / n));
        std::fflush(stderr);
        shown = true;
      }
      // A pool is closed to the group when any primer in it (its own members
      // included, which carry the marks of overlapping amplicons) bonds with
      // the leader above the threshold: the top of the leader's profile there.
      std::fill(blocked.begin(), blocked.begin() + used, 0);
      for (int32_t l : above[j - j0])
        if (pools[l] < used) blocked[pools[l]] = 1;
      const int32_t *row = pair_row(pairValue, j, n);
      for (int l = j + 1; l < n; l++)
        if (pools[l] < used && row[l] > threshold) blocked[pools[l]] = 1;
      int target = 0;
      while (target < used && blocked[target]) target++;
      if (target == used) used++;
      if (pools[j] == target) continue;
      pools[j] = target;
      for (int e = memberStart[j]; e < memberStart[j + 1]; e++) pools[members[e]] = target;
    }
  }
  if (shown) finish_stage(message, start);
  return std::max(used, static_cast<int>(matrix.poolsNeeded));
}
