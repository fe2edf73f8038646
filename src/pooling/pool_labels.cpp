// Renumbering a split's pools to agree with the pools its input gave: the best
// assignment of new numbers to pools, found over subsets of numbers for up to
// 16 pools and greedily beyond.
#include "pooling/pool_labels.hpp"

#include <algorithm>
#include <numeric>

std::vector<int32_t> pool_numbers_as_given(const int32_t *pools, int n, int numPools,
                                           const std::vector<int32_t> &given) {
  const int P = std::max(numPools, 0);
  std::vector<int32_t> numbering(static_cast<size_t>(P));
  std::iota(numbering.begin(), numbering.end(), 0);
  if (given.size() != static_cast<size_t>(n) || P < 2) return numbering;
  // agree[p][q]: primers the search put in pool p that their input put in q.
  std::vector<int64_t> agree(static_cast<size_t>(P) * P, 0);
  bool any = false;
  for (int i = 0; i < n; i++) {
    const int32_t p = pools[i], q = given[static_cast<size_t>(i)];
    if (p < 0 || p >= P || q < 0 || q >= P) continue;
    agree[static_cast<size_t>(p) * P + q]++;
    any = true;
  }
  if (!any) return numbering;
  // Each primer that keeps its pool outweighs every pool that keeps its number.
  auto gain = [&](int p, int q) { return agree[static_cast<size_t>(p) * P + q] * (P + 1) + (p == q); };
  if (P <= 16) {
    // best[mask]: the best gain of numbering pools 0..popcount(mask)-1 with the numbers in mask.
    const size_t states = size_t(1) << P;
    std::vector<int64_t> best(states, -1);
    std::vector<int8_t> choice(states, -1);
    best[0] = 0;
    for (size_t mask = 0; mask < states; mask++) {
      if (best[mask] < 0) continue;
      const int p = __builtin_popcountll(mask);
      if (p == P) continue;
      for (int q = 0; q < P; q++) {
        if (mask & (size_t(1) << q)) continue;
        const size_t next = mask | (size_t(1) << q);
        const int64_t value = best[mask] + gain(p, q);
        if (value > best[next]) {
          best[next] = value;
          choice[next] = static_cast<int8_t>(q);
        }
      }
    }
    size_t mask = states - 1;
    for (int p = P - 1; p >= 0; p--) {
      numbering[static_cast<size_t>(p)] = choice[mask];
      mask &= ~(size_t(1) << choice[mask]);
    }
    return numbering;
  }
  // Many pools: the largest agreements first.
  std::vector<bool> pUsed(static_cast<size_t>(P), false), qUsed(static_cast<size_t>(P), false);
  std::vector<int> order(static_cast<size_t>(P) * P);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return gain(a / P, a % P) > gain(b / P, b % P); });
  for (int k : order) {
    const int p = k / P, q = k % P;
    if (pUsed[static_cast<size_t>(p)] || qUsed[static_cast<size_t>(q)]) continue;
    numbering[static_cast<size_t>(p)] = q;
    pUsed[static_cast<size_t>(p)] = qUsed[static_cast<size_t>(q)] = true;
  }
  return numbering;
}

void renumber_pools(int32_t *pools, int n, const std::vector<int32_t> &numbering) {
  for (int i = 0; i < n; i++)
    if (pools[i] >= 0 && static_cast<size_t>(pools[i]) < numbering.size()) pools[i] = numbering[static_cast<size_t>(pools[i])];
}
