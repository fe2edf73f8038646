// BondProfile arithmetic, random starting assignments, incremental group moves
// with their profile updates, the total cost and the xorshift64* generator.
#include "pooling/pool_cost.hpp"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/console.hpp"
#include "pooling/grouping.hpp"

namespace {

constexpr uint64_t kCountMax = 0xFFFF;

// Bit position of the count field for a value `below` levels under the top.
constexpr int count_shift(int32_t below) { return 32 - 16 * below; }

uint64_t count_at(BondProfile p, int32_t below) { return (p >> count_shift(below)) & kCountMax; }

// Process-wide generator states: randState for thread 0 and callers outside a
// team; threadRandStates for threads 1 and up, created once under the lock.
// Relaxed atomics: a draw racing the one-off seeding step may lose an update,
// which only changes which random numbers come out.
std::atomic<uint64_t> randState{0};
std::vector<uint64_t> threadRandStates;
std::atomic<bool> threadStatesReady{false};

uint64_t xorshift_step(uint64_t &state) {
  state ^= state >> 12;
  state ^= state << 25;
  state ^= state >> 27;
  return (state * 0x2545F4914F6CDD1Dull) >> 33;
}

int32_t draw_shared() {
  uint64_t s = randState.load(std::memory_order_relaxed);
  uint64_t out = xorshift_step(s);
  randState.store(s, std::memory_order_relaxed);
  return static_cast<int32_t>(out);
}

void make_thread_states() {
#pragma omp critical
  {
    if (!threadStatesReady.load(std::memory_order_relaxed)) {
      int team = omp_get_num_threads();
      if (team > 1 && try_resize(threadRandStates, static_cast<size_t>(team - 1))) {
        uint64_t s = randState.load(std::memory_order_relaxed);
        uint64_t b = xorshift_step(s);
        randState.store(s, std::memory_order_relaxed);
        for (int t = 1; t < team; t++) threadRandStates[t - 1] = b + static_cast<uint64_t>(t - 1);
      }
      threadStatesReady.store(true, std::memory_order_release);
    }
  }
}

}  // namespace

// Adding values one by one with profile_add gives the same: a level's count
// ends as min(its values, 0xFFFF) whatever the order, and values more than
// two below the top are not kept.
BondProfile profile_from_counts(int32_t top, uint64_t c0, uint64_t c1, uint64_t c2) {
  return (static_cast<uint64_t>(top) << 48) | (std::min(c0, kCountMax) << 32) | (std::min(c1, kCountMax) << 16) |
         std::min(c2, kCountMax);
}

namespace {

// Row walkers: walk(i, f) calls f(j, value of (i, j)) for j = 0 .. n-1 in
// increasing order. On the triangular table the entries with j < i lie down
// column i, one row of the table apart; on the square table they are in one
// contiguous row.
struct TriangularRows {
  const int32_t *pairValue;
  int n;
  template <class F>
  void walk(int i, F &&f) const {
    size_t columnAt = static_cast<size_t>(i);  // entry (0, i)
    for (int j = 0; j < i; j++) {
      f(j, pairValue[columnAt]);
      columnAt += static_cast<size_t>(n - 1 - j);
    }
    const int32_t *rowI = pair_row(pairValue, i, n);  // rowI[j] = (i, j), j >= i
    for (int j = i; j < n; j++) f(j, rowI[j]);
  }
};

struct SquareRows {
  const int32_t *values;
  int n;
  template <class F>
  void walk(int i, F &&f) const {
    const int32_t *row = values + static_cast<size_t>(i) * static_cast<size_t>(n);
    for (int j = 0; j < n; j++) f(j, row[j]);
  }
};

// Profile of the values between primer i and every other primer recorded in
// `pool`, added in increasing primer order.
template <class Rows>
BondProfile pool_profile(const Rows &rows, int i, int pool, const int32_t *pools) {
  BondProfile p = 0;
  rows.walk(i, [&](int j, int32_t v) {
    if (j != i && pools[j] == pool) p = profile_add(p, v);
  });
  return p;
}

template <class Rows>
void move_group_on(const Rows &rows, int m, const int32_t *groupLeader, PoolAssignment &assignment) {
  const int P = assignment.numPools;
  int32_t *pools = assignment.pools.data();
  BondProfile *poolProfiles = assignment.profiles.data();
  int32_t *poolCounts = assignment.counts.data();
  const int k = m / (P - 1);
  const int oldPool = pools[k];
  const int newPool = (oldPool + m % (P - 1) + 1) % P;
  pools[k] = newPool;
  poolCounts[oldPool]--;
  poolCounts[newPool]++;
  const bool oldEmptied = poolCounts[oldPool] == 0;
  // Row k in primer order: the group's members move in this same pass, so a
  // member above i is still recorded in the old pool while row i is updated.
  rows.walk(k, [&](int i, int32_t v) {
    if (groupLeader[i] == k) {
      pools[i] = newPool;
      return;
    }
    if (i == k) return;
    BondProfile *row = poolProfiles + static_cast<size_t>(i) * P;
    BondProfile &from = row[oldPool];
    if (oldEmptied) {
      from = 0;
    } else {
      const int32_t top = profile_top(from);
      if (v <= top && v >= top - 2 && count_at(from, top - v) != kCountMax) {
        from -= uint64_t{1} << count_shift(top - v);
        // The top level emptied: the next-worst bond is only known from scratch.
        if (count_at(from, 0) == 0) from = pool_profile(rows, i, oldPool, pools);
      }
    }
    row[newPool] = profile_add(row[newPool], v);
  });
}

[[noreturn]] void stop_program() {
  std::fflush(stderr);
  std::abort();
}

}  // namespace

BondProfile profile_add(BondProfile p, int32_t v) {
  const int32_t t = profile_top(p);
  if (v > t + 2) return (static_cast<uint64_t>(v) << 48) | (uint64_t{1} << 32);
  if (v > t) {
    uint64_t c0 = count_at(p, 0), c1 = count_at(p, 1);
    if (v - t == 1) p = (static_cast<uint64_t>(v) << 48) | (c0 << 16) | c1;
    else p = (static_cast<uint64_t>(v) << 48) | c0;
    return p + (uint64_t{1} << 32);  // the count at the new top is 0 here
  }
  if (v >= t - 2) {
    int32_t below = t - v;
    if (count_at(p, below) != kCountMax) p += uint64_t{1} << count_shift(below);
  }
  return p;
}

uint64_t profile_gain(BondProfile current, BondProfile target) {
  if (current < target) return 0;
  if (target == 0) return current;
  int32_t topS = profile_top(current), topU = profile_top(target);
  if (topS != topU) return static_cast<uint64_t>(topS - topU) << 48;
  int64_t d0 = static_cast<int64_t>(count_at(current, 0)) - static_cast<int64_t>(count_at(target, 0));
  int64_t d1 = static_cast<int64_t>(count_at(current, 1)) - static_cast<int64_t>(count_at(target, 1));
  int64_t d2 = static_cast<int64_t>(count_at(current, 2)) - static_cast<int64_t>(count_at(target, 2));
  if (d1 < 0) return static_cast<uint64_t>(d0) << 32;
  if (d2 < 0) return (static_cast<uint64_t>(d0) << 32) + (static_cast<uint64_t>(d1) << 16);
  return current - target;
}

bool size_assignment(PoolAssignment &assignment, int n, int numPools, bool withProfiles) {
  assignment.numPools = numPools;
  const bool okPools = try_resize(assignment.pools, static_cast<size_t>(n));
  const bool okProfiles =
      !withProfiles || try_resize(assignment.profiles, static_cast<size_t>(n) * static_cast<size_t>(numPools));
  const bool okCounts = try_resize(assignment.counts, static_cast<size_t>(numPools));
  return okPools && okProfiles && okCounts;
}

void draw_pools(const GroupMatrix &matrix, int maxCount, PoolAssignment &assignment) {
  const int n = static_cast<int>(matrix.groupLeader.size());
  const int32_t *groupLeader = matrix.groupLeader.data();
  const int32_t *fixedPool = matrix.fixedPool.data();
  const int P = assignment.numPools;
  int32_t *pools = assignment.pools.data();
  int32_t *poolCounts = assignment.counts.data();
  for (int p = 0; p < P; p++) poolCounts[p] = 0;
  for (int i = 0; i < n; i++) {
    if (groupLeader[i] != -1 || fixedPool[i] == -1) continue;
    int32_t f = fixedPool[i];
    if (f >= P || f < 0) {
      std::fprintf(stderr, "ERROR: fixing primer to pool %d when there's only %d pools\n", f + 1, P);
      stop_program();
    }
    if (maxCount && poolCounts[f] >= maxCount && !(maxCount == 1 && P == n)) {
      std::fprintf(stderr, "randomise_pools ERROR: maxCount too small for fixed primer in pool %d\n", f + 1);
      stop_program();
    }
    pools[i] = f;
    poolCounts[f]++;
  }
  for (int i = 0; i < n; i++) {
    if (groupLeader[i] != -1 || fixedPool[i] != -1) continue;
    int r = pool_rand() % P;
    int p = r;
    if (maxCount) {
      while (poolCounts[p] >= maxCount) {
        p = (p + 1) % P;
        if (p == r) {
          std::fprintf(stderr, "randomise_pools ERROR: maxCount %d too small, can't fit primer %d into any pool\n",
                       maxCount, i);
          stop_program();
        }
      }
    }
    pools[i] = p;
    poolCounts[p]++;
  }
  for (int i = 0; i < n; i++)
    if (groupLeader[i] != -1) pools[i] = pools[groupLeader[i]];
}

void randomise_pools(const GroupMatrix &matrix, int maxCount, PoolAssignment &assignment) {
  draw_pools(matrix, maxCount, assignment);
  const int n = static_cast<int>(matrix.groupLeader.size());
  const int32_t *pairValue = matrix.pairValue.data();
  const int P = assignment.numPools;
  const int32_t *pools = assignment.pools.data();
  BondProfile *poolProfiles = assignment.profiles.data();
  const size_t rows = static_cast<size_t>(n);
  for (size_t e = 0; e < rows * static_cast<size_t>(P); e++) poolProfiles[e] = 0;
  // One pass over the table: pair (k, l) adds to row k and to row l. Each
  // cell still receives its values in increasing order of the other primer.
  size_t e = 0;
  for (int k = 0; k < n; k++) {
    BondProfile *rowK = poolProfiles + static_cast<size_t>(k) * P;
    const int poolK = pools[k];
    e++;  // the diagonal does not count
    for (int l = k + 1; l < n; l++, e++) {
      const int32_t v = pairValue[e];
      rowK[pools[l]] = profile_add(rowK[pools[l]], v);
      BondProfile &cell = poolProfiles[static_cast<size_t>(l) * P + poolK];
      cell = profile_add(cell, v);
    }
  }
}

void move_group(int m, const GroupMatrix &matrix, PoolAssignment &assignment) {
  const TriangularRows rows{matrix.pairValue.data(), static_cast<int>(matrix.groupLeader.size())};
  move_group_on(rows, m, matrix.groupLeader.data(), assignment);
}

void move_group(int m, const SquareTable &square, const GroupMatrix &matrix, PoolAssignment &assignment) {
  move_group_on(SquareRows{square.values.data(), square.n}, m, matrix.groupLeader.data(), assignment);
}

SquareTable square_table(const int32_t *pairValue, int n) {
  SquareTable square;
  const size_t cells = static_cast<size_t>(n) * static_cast<size_t>(n);
  if (n <= 0 || cells * sizeof(int32_t) > SQUARE_TABLE_BUDGET || !try_resize(square.values, cells)) return square;
  square.n = n;
  size_t e = 0;
  for (int i = 0; i < n; i++)
    for (int j = i; j < n; j++, e++) {
      square.values[static_cast<size_t>(i) * n + j] = pairValue[e];
      square.values[static_cast<size_t>(j) * n + i] = pairValue[e];
    }
  return square;
}

int best_move(const PoolAssignment &assignment, std::span<const int32_t> movers, int maxCount, uint64_t &gain) {
  const int P = assignment.numPools;
  const int32_t *pools = assignment.pools.data();
  const BondProfile *poolProfiles = assignment.profiles.data();
  const int32_t *poolCounts = assignment.counts.data();
  const int numMovers = static_cast<int>(movers.size());
  uint64_t bestGain = 0;
  int best = -1;
  for (int g = 0; g < numMovers; g++) {
    const int k = movers[g];
    const int cur = pools[k];
    const BondProfile *row = poolProfiles + static_cast<size_t>(k) * P;
    const BondProfile here = row[cur];
    for (int step = 0; step < P - 1; step++) {
      int target = cur + step + 1;
      if (target >= P) target -= P;
      if (maxCount && poolCounts[target] >= maxCount) continue;
      const BondProfile there = row[target];
      if (here < there) continue;
      const uint64_t moveGain = profile_gain(here, there);
      if (moveGain > bestGain) {
        bestGain = moveGain;
        best = g * (P - 1) + step;
      }
    }
  }
  gain = bestGain;
  return best;
}

BondProfile total_cost(const int32_t *pools, const int32_t *pairValue, const PrimerSet &set) {
  const int n = set.numPrimers;
  if (n <= 0) return 0;
  // The profile does not depend on the order of the values (see
  // profile_from_counts), so the pairs are visited pool by pool: about 1/P of
  // the table.
  int32_t numPools = 0;
  for (int i = 0; i < n; i++) numPools = std::max(numPools, pools[i] + 1);
  std::vector<int32_t> start, members;
  if (!try_resize(start, static_cast<size_t>(numPools) + 1) || !try_resize(members, n)) {
    BondProfile cost = 0;  // no room for the pool lists: read the whole table
    size_t e = 0;
    for (int i = 0; i < n; i++)
      for (int j = i; j < n; j++, e++)
        if (pools[i] == pools[j]) cost = profile_add(cost, pairValue[e]);
    return cost;
  }
  for (int i = 0; i < n; i++) start[pools[i] + 1]++;
  for (int p = 0; p < numPools; p++) start[p + 1] += start[p];
  for (int i = 0; i < n; i++) members[start[pools[i]]++] = i;  // start[p] moves to the end of pool p
  for (int p = numPools; p > 0; p--) start[p] = start[p - 1];
  start[0] = 0;

  // Calls visit(value) for every pair i <= j of one pool.
  auto for_pairs = [&](auto &&visit) {
    for (int p = 0; p < numPools; p++) {
      const int32_t *first = members.data() + start[p], *last = members.data() + start[p + 1];
      for (const int32_t *a = first; a < last; a++) {
        const int32_t *rowI = pair_row(pairValue, *a, n);  // rowI[j] = (i, j), j >= i
        for (const int32_t *b = a; b < last; b++) visit(rowI[*b]);
      }
    }
  };
  int32_t top = 0;
  for_pairs([&](int32_t v) { top = std::max(top, v); });
  uint64_t c0 = 0, c1 = 0, c2 = 0;
  for_pairs([&](int32_t v) {
    c0 += v == top;
    c1 += v == top - 1;
    c2 += v == top - 2;
  });
  return profile_from_counts(top, c0, c1, c2);
}

int32_t pool_rand() {
  const int t = omp_get_thread_num();
  if (t == 0) return draw_shared();
  if (!threadStatesReady.load(std::memory_order_acquire)) make_thread_states();
  if (static_cast<size_t>(t) > threadRandStates.size()) return draw_shared();  // no state of its own
  return static_cast<int32_t>(xorshift_step(threadRandStates[t - 1]));
}

void seed_pool_rand(uint64_t state) { randState.store(state, std::memory_order_relaxed); }
