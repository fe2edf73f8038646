// Greedy first-fit pool count: each free group joins the first pool whose
// worst bond with it stays at or below the threshold, or opens a new pool.
#include "pooling/pool_suggest.hpp"

#include <algorithm>
#include <vector>

#include "common/console.hpp"
#include "pooling/pool_cost.hpp"

namespace {

constexpr int32_t kScoreThreshold = 7;
constexpr int32_t kBucketThreshold = 14;  // deltaG above -7.5 kcal/mol

}  // namespace

int suggest_pools(const DGTable *table, const PrimerSet &set, const GroupMatrix &matrix) {
  const int n = set.numPrimers;
  if (matrix.poolsNeeded >= n) return matrix.poolsNeeded;
  if (matrix.pairValue.empty()) return 0;
  std::vector<BondProfile> poolProfiles;
  std::vector<int32_t> poolCounts, pools;
  const bool ok1 = try_resize(poolProfiles, static_cast<size_t>(n) * static_cast<size_t>(n));
  const bool ok2 = try_resize(poolCounts, n);
  const bool ok3 = try_resize(pools, n);
  if (check_alloc("pool-split", __LINE__, {ok1, ok2, ok3})) return 0;

  // One group per pool to begin with; fixed groups sit in their own pools.
  randomise_pools(n, matrix.groupLeader.data(), matrix.fixedPool.data(), matrix.pairValue.data(), n, pools.data(),
                  poolProfiles.data(), poolCounts.data(), 1);
  const int32_t threshold = table ? kBucketThreshold : kScoreThreshold;
  int used = 1;
  for (int j = 0; j < n; j++) {
    if (matrix.groupLeader[j] != -1 || matrix.fixedPool[j] != -1) continue;
    const BondProfile *row = poolProfiles.data() + static_cast<size_t>(j) * n;
    int target = 0;
    while (target < used && profile_top(row[target]) > threshold) target++;
    if (target == used) used++;
    const int current = pools[j];
    if (current != target) {
      const int shift = ((target - current - 1) % n + n) % n;
      move_group(j * (n - 1) + shift, n, matrix.pairValue.data(), matrix.groupLeader.data(), n, pools.data(),
                 poolProfiles.data(), poolCounts.data());
    }
  }
  return std::max(used, static_cast<int>(matrix.poolsNeeded));
}
