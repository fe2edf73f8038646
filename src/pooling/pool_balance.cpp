// The balancing pass. A step is judged exactly: the values of every pair of
// primers that share a pool are kept in one ValueCounts, so the cost of a
// candidate step is read after applying it there and undoing it.
//
// Every step lowers the sum of the squares of the groups per pool, or keeps
// it and lowers the sum of the squares of the total amplicon lengths per
// pool: a group moves from a pool of c_a groups to one of c_b <= c_a - 2
// (the sum falls by 2(c_a - c_b - 1)), or a move or swap between the pools of
// most and least length (La > Lb) shifts a length d with 0 < d < La - Lb
// while the multiset of group counts stays (the sum of squares of lengths
// falls by 2d(La - Lb - d)). Both sums are whole numbers at least 0, so the
// pass ends; it also stops after a bounded number of steps.
#include "pooling/pool_balance.hpp"

#include <algorithm>
#include <cstdlib>
#include <tuple>

#include "pooling/grouping.hpp"
#include "pooling/pool_stats.hpp"
#include "pooling/value_counts.hpp"

namespace {

// Swaps looked at per step between the longest and the shortest pool, those
// that come closest to halving their difference first.
constexpr size_t kSwapCandidates = 256;

class BalanceState {
 public:
  BalanceState(const GroupMatrix &matrix, int n, int numPools, int maxCount, const BalanceSpec &balance,
               const int32_t *pools)
      : matrix_(matrix), n_(n), numPools_(numPools), maxCount_(maxCount), balance_(balance),
        lengths_(balance.groupLength.size() == static_cast<size_t>(n)), pools_(pools, pools + n),
        count_(static_cast<size_t>(numPools), 0), length_(count_), inGroup_(static_cast<size_t>(n), 0) {
    std::vector<std::vector<int32_t>> members(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) {
      const int32_t l = leader(i);
      members[l].push_back(i);
    }
    for (int i = 0; i < n; i++) {
      if (matrix.groupLeader[i] != -1) continue;
      Group g{i, static_cast<int32_t>(primers_.size()), static_cast<int32_t>(members[i].size()),
              lengths_ ? balance.groupLength[i] : 0, matrix.fixedPool[i] == -1};
      primers_.insert(primers_.end(), members[i].begin(), members[i].end());
      groups_.push_back(g);
      count_[pools_[i]]++;
      length_[pools_[i]] += g.length;
    }
    for (int i = 0; i < n; i++)
      for (int j = i; j < n; j++)
        if (pools_[i] == pools_[j]) values_.add(matrix.pairValue[pair_index(i, j, n)], 1);
  }

  BondProfile cost() const { return values_.profile(); }
  uint64_t key() const { return balance_key(balance_, pools_.data(), matrix_.groupLeader.data(), n_, numPools_); }
  const std::vector<int32_t> &pools() const { return pools_; }

  // One step that keeps the top of the cost at most `limit`; false when none is left.
  bool step(uint64_t limit) { return even_counts(limit) || even_lengths(limit); }

 private:
  struct Group {
    int32_t leader, first, size;
    int64_t length;
    bool free;
  };

  int32_t leader(int i) const { return matrix_.groupLeader[i] == -1 ? i : matrix_.groupLeader[i]; }
  int32_t value(int i, int j) const { return matrix_.pairValue[i <= j ? pair_index(i, j, n_) : pair_index(j, i, n_)]; }
  int32_t pool_of(const Group &g) const { return pools_[g.leader]; }
  bool has_room(int pool) const { return !maxCount_ || count_[pool] < maxCount_; }

  // Moves group g to pool `to`, keeping the values, counts and lengths.
  void shift(const Group &g, int to) {
    const int from = pool_of(g);
    const int32_t *p = primers_.data() + g.first;
    for (int k = 0; k < g.size; k++) inGroup_[p[k]] = 1;
    for (int k = 0; k < g.size; k++) {
      const int i = p[k];
      for (int j = 0; j < n_; j++) {
        if (inGroup_[j]) continue;
        if (pools_[j] == from) values_.add(value(i, j), -1);
        else if (pools_[j] == to) values_.add(value(i, j), 1);
      }
    }
    for (int k = 0; k < g.size; k++) inGroup_[p[k]] = 0, pools_[p[k]] = to;
    count_[from]--, count_[to]++;
    length_[from] -= g.length, length_[to] += g.length;
  }

  // The cost after moving g to `to` (and h to g's pool, when h is given).
  BondProfile cost_after(const Group &g, int to, const Group *h = nullptr) {
    const int from = pool_of(g);
    shift(g, to);
    if (h) shift(*h, from);
    const BondProfile after = cost();
    if (h) shift(*h, to);
    shift(g, from);
    return after;
  }

  // The move from a pool to one with at least two groups fewer that keeps the
  // top within `limit`: the lowest top, then the largest fall of the group
  // counts' squares, then the length squares, then the lowest cost.
  bool even_counts(uint64_t limit) {
    struct Best {
      int group = -1, to = -1;
      uint64_t top = 0;
      int64_t countFall = 0, lengthFall = 0;
      BondProfile cost = 0;
    } best;
    for (int g = 0; g < static_cast<int>(groups_.size()); g++) {
      const Group &group = groups_[g];
      if (!group.free) continue;
      const int from = pool_of(group);
      for (int to = 0; to < numPools_; to++) {
        if (count_[from] - count_[to] < 2 || !has_room(to)) continue;
        const int64_t countFall = 2 * (count_[from] - count_[to] - 1);
        const int64_t lengthFall = 2 * group.length * (length_[from] - length_[to] - group.length);
        const BondProfile after = cost_after(group, to);
        if ((after >> 32) > limit) continue;
        const auto rank = [](uint64_t top, int64_t c, int64_t l, BondProfile cost) {
          return std::make_tuple(top, -c, -l, cost);
        };
        if (best.group < 0 ||
            rank(after >> 32, countFall, lengthFall, after) < rank(best.top, best.countFall, best.lengthFall, best.cost))
          best = {g, to, after >> 32, countFall, lengthFall, after};
      }
    }
    if (best.group < 0) return false;
    shift(groups_[best.group], best.to);
    return true;
  }

  // A move (when the longer pool holds one group more) or a swap between the
  // pools of most and least total length that shifts less than their
  // difference; the candidates that come closest to halving it are tried
  // first, and the first that keeps the top within `limit` is made.
  bool even_lengths(uint64_t limit) {
    if (!lengths_) return false;
    const int a = static_cast<int>(std::max_element(length_.begin(), length_.end()) - length_.begin());
    const int b = static_cast<int>(std::min_element(length_.begin(), length_.end()) - length_.begin());
    const int64_t gap = length_[a] - length_[b];
    if (gap <= 0) return false;
    struct Candidate {
      int64_t miss;  // |2d - gap|
      int g, h;      // h -1: a move of g
    };
    std::vector<Candidate> candidates;
    std::vector<int> inA, inB;
    for (int g = 0; g < static_cast<int>(groups_.size()); g++) {
      if (!groups_[g].free) continue;
      if (pool_of(groups_[g]) == a) inA.push_back(g);
      else if (pool_of(groups_[g]) == b) inB.push_back(g);
    }
    const auto offer = [&](int g, int h, int64_t d) {
      if (d > 0 && d < gap) candidates.push_back({std::llabs(2 * d - gap), g, h});
    };
    for (int g : inA) {
      if (count_[a] - count_[b] == 1 && has_room(b)) offer(g, -1, groups_[g].length);
      for (int h : inB) offer(g, h, groups_[g].length - groups_[h].length);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate &x, const Candidate &y) { return x.miss < y.miss; });
    if (candidates.size() > kSwapCandidates) candidates.resize(kSwapCandidates);
    for (const Candidate &c : candidates) {
      const Group *h = c.h >= 0 ? &groups_[c.h] : nullptr;
      if ((cost_after(groups_[c.g], b, h) >> 32) > limit) continue;
      shift(groups_[c.g], b);
      if (h) shift(*h, a);
      return true;
    }
    return false;
  }

  const GroupMatrix &matrix_;
  const int n_, numPools_, maxCount_;
  const BalanceSpec &balance_;
  const bool lengths_;
  std::vector<int32_t> pools_;
  std::vector<int64_t> count_, length_;
  std::vector<uint8_t> inGroup_;
  std::vector<Group> groups_;
  std::vector<int32_t> primers_;  // the primers of each group, leader first
  ValueCounts values_;
};

}  // namespace

BalancedSplit balance_pools(const GroupMatrix &matrix, int n, int numPools, int maxCount, const BalanceSpec &balance,
                            const int32_t *pools) {
  BalanceState state(matrix, n, numPools, maxCount, balance, pools);
  BalancedSplit best{state.pools(), state.cost(), state.key(), 0};
  BondProfile cost = best.cost;
  const int maxSteps = 4 * n + 100;
  for (int steps = 1; steps <= maxSteps && state.step(cost >> 32); steps++) {
    cost = state.cost();
    const uint64_t key = state.key();
    if (split_better(cost, key, best.cost, best.balance)) best = {state.pools(), cost, key, steps};
  }
  return best;
}

std::string pool_sizes_text(const int32_t *pools, int n, int numPools, const int32_t *groupLeader) {
  const std::vector<int32_t> sizes = count_pool_sizes(pools, n, numPools, groupLeader);
  std::string text;
  for (int32_t s : sizes) {
    if (!text.empty()) text.push_back('|');
    text.append(std::to_string(s));
  }
  return text;
}
