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
  PoolAssignment assignment;
  if (check_alloc("pool-split", __LINE__, {size_assignment(assignment, n, n)})) return 0;

  // One group per pool to begin with; fixed groups sit in their own pools.
  randomise_pools(matrix, 1, assignment);
  const int32_t threshold = table ? kBucketThreshold : kScoreThreshold;
  int used = 1;
  for (int j = 0; j < n; j++) {
    if (matrix.groupLeader[j] != -1 || matrix.fixedPool[j] != -1) continue;
    const BondProfile *row = assignment.profiles.data() + static_cast<size_t>(j) * n;
    int target = 0;
    while (target < used && profile_top(row[target]) > threshold) target++;
    if (target == used) used++;
    const int current = assignment.pools[j];
    if (current != target) {
      const int shift = ((target - current - 1) % n + n) % n;
      move_group(j * (n - 1) + shift, matrix, assignment);
    }
  }
  return std::max(used, static_cast<int>(matrix.poolsNeeded));
}
