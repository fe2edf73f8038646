// Group-level storage of the pool search: building the square leader matrix
// from the primer table, the counted-level windows behind every profile, the
// incremental group move and the best-move cache with its max tree.
#include "pooling/group_profiles.hpp"

#include <omp.h>

#include <algorithm>
#include <atomic>

#include "common/console.hpp"
#include "primers/pair_table.hpp"

namespace {

constexpr int W = kWindowLevels;

inline int32_t cell_value(uint8_t c) { return c == kNarrowOverlap ? OVERLAP_VALUE : c; }
inline int32_t cell_value(uint16_t c) { return c; }

// Calls f with the table's cells, whichever width they have.
template <class F>
decltype(auto) with_cells(const GroupTable &table, F &&f) {
  if (!table.narrow.empty()) return f(table.narrow.data());
  return f(table.wide.data());
}

int16_t floor_of(const LevelWindow &w) { return static_cast<int16_t>(w.top - w.known + 1); }

BondProfile profile_of(const LevelWindow &w) { return profile_from_counts(w.top, w.count[0], w.count[1], w.count[2]); }

// One more value v. Levels between the old top and a higher v are known to be
// empty; levels pushed off the bottom of the window become unknown.
void raw_add(LevelWindow &w, int32_t v) {
  if (v > w.top) {
    const int d = v - w.top;
    for (int i = W - 1; i >= 0; i--) w.count[i] = i >= d ? w.count[i - d] : 0;
    w.count[0] = 1;
    w.known = static_cast<uint8_t>(std::min(W, w.known + d));
    for (int i = w.known; i < W; i++) w.count[i] = 0;
    w.top = static_cast<int16_t>(v);
  } else if (w.top - v < w.known) {
    w.count[w.top - v]++;
  }
}

// One value v fewer (v is held, so it is at most the top).
void raw_remove(LevelWindow &w, int32_t v) {
  if (w.top - v < w.known) w.count[w.top - v]--;
}

void make_empty(LevelWindow &w) {
  w = LevelWindow{};
}

// Counts the window of group j against `pool` from scratch: the top of all its
// values, then the exact counts of the kWindowLevels levels from it down.
template <class Cell>
void rebuild(LevelWindow &w, const Cell *cells, const GroupTable &table, const int32_t *poolOf, int j, int pool) {
  const int m = table.numGroups;
  const Cell *row = cells + static_cast<size_t>(j) * m;
  const int32_t *own = table.ownValues.data() + table.ownStart[j];
  const int numOwn = table.ownStart[j + 1] - table.ownStart[j];
  int32_t top = -1;
  for (int g = 0; g < m; g++)
    if (poolOf[g] == pool && g != j) top = std::max(top, cell_value(row[g]));
  if (w.stale) top = std::max(top, 0);
  if (w.ownIn)
    for (int o = 0; o < numOwn; o++) top = std::max(top, own[o]);
  const uint32_t stale = w.stale;
  const uint8_t ownIn = w.ownIn;
  make_empty(w);
  w.stale = stale;
  w.ownIn = ownIn;
  if (top < 0) return;
  w.top = static_cast<int16_t>(top);
  for (int g = 0; g < m; g++) {
    if (poolOf[g] != pool || g == j) continue;
    const int d = top - cell_value(row[g]);
    if (d < W) w.count[d]++;
  }
  if (top < W) w.count[top] += stale;
  if (ownIn)
    for (int o = 0; o < numOwn; o++)
      if (top - own[o] < W) w.count[top - own[o]]++;
}

// Brings an emptied top down to the highest level that holds a value, counting
// the window again from the row when the levels it knows cannot say.
template <class Cell>
void normalise(LevelWindow &w, const Cell *cells, const GroupTable &table, const int32_t *poolOf, int j, int pool) {
  if (w.count[0] == 0) {
    int i = 1;
    while (i < w.known && w.count[i] == 0) i++;
    if (i < w.known) {
      for (int x = 0; x < W; x++) w.count[x] = x + i < W ? w.count[x + i] : 0;
      w.known = static_cast<uint8_t>(w.known - i);
      w.top = static_cast<int16_t>(w.top - i);
    } else if (floor_of(w) <= 0) {  // every level is known and empty
      const uint32_t stale = w.stale;
      const uint8_t ownIn = w.ownIn;
      make_empty(w);
      w.stale = stale;
      w.ownIn = ownIn;
      return;
    } else {
      rebuild(w, cells, table, poolOf, j, pool);
      return;
    }
  }
  if (w.known < 3 && floor_of(w) > 0) rebuild(w, cells, table, poolOf, j, pool);
}

// The top level of group j's window against `pool` emptied: the primer-level
// profile is then made again from the pool as it is, which also takes in the
// members now in it (`membersIn`) and, when j is there, j's own values.
template <class Cell>
void refresh(LevelWindow &w, const Cell *cells, const GroupTable &table, const int32_t *poolOf, int j, int pool,
             int32_t membersIn) {
  const bool ownIn = poolOf[j] == pool;
  const int32_t *own = table.ownValues.data() + table.ownStart[j];
  const int numOwn = table.ownStart[j + 1] - table.ownStart[j];
  const uint32_t stale = static_cast<uint32_t>(membersIn - (ownIn ? numOwn : 0));
  if (w.top < w.known) w.count[w.top] += stale - w.stale;  // level 0 is in the window
  w.stale = stale;
  if (ownIn != (w.ownIn != 0)) {
    for (int o = 0; o < numOwn; o++) {
      if (ownIn) raw_add(w, own[o]);
      else raw_remove(w, own[o]);
    }
    w.ownIn = ownIn;
  }
  normalise(w, cells, table, poolOf, j, pool);
}

// What moving a group from `cur` to `target` gains, 0 when the target is full
// or no better, as best_move judges it.
uint64_t target_gain(const GroupProfiles &gp, const BondProfile *row, int cur, int target, const int32_t *counts) {
  if (gp.maxCount && counts[target] >= gp.maxCount) return 0;
  const BondProfile here = row[cur], there = row[target];
  if (here < there) return 0;
  return profile_gain(here, there);
}

// Group j's first move in move order with the largest gain, as best_move
// judges the moves of one leader on the primer table.
void judge_group(GroupProfiles &gp, int place, int cur, const int32_t *counts) {
  const int P = gp.numPools;
  const BondProfile *row = gp.profiles.data() + static_cast<size_t>(place) * P;
  uint64_t bestGain = 0;
  int best = -1;
  for (int step = 0; step < P - 1; step++) {
    int target = cur + step + 1;
    if (target >= P) target -= P;
    const uint64_t moveGain = target_gain(gp, row, cur, target, counts);
    if (moveGain > bestGain) {
      bestGain = moveGain;
      best = step;
    }
  }
  gp.bestGain[place] = bestGain;
  gp.bestStep[place] = best;
}

// The winner of two places: the larger gain, the earlier place on a tie.
int32_t winner(const GroupProfiles &gp, int32_t a, int32_t b) {
  if (a < 0) return b;
  if (b < 0) return a;
  if (gp.bestGain[a] != gp.bestGain[b]) return gp.bestGain[a] > gp.bestGain[b] ? a : b;
  return std::min(a, b);
}

// Marks in isDirty: the place's best move must be judged again, or only its
// gain has changed and the tree must hear of it.
constexpr uint8_t kJudge = 1, kClimbTree = 2;

void mark_dirty(GroupProfiles &gp, int place, uint8_t what = kJudge) {
  if (!gp.isDirty[place]) gp.dirty.push_back(place);
  gp.isDirty[place] |= what;
}

// The profile of a place against `target` has changed while its own pool
// stayed: only that target's gain changes, so its best move is kept, replaced
// by this target, or judged again only when the best target's gain fell.
void retarget(GroupProfiles &gp, const GroupTable &table, int place, int target, const int32_t *counts) {
  if (gp.allDirty || (gp.isDirty[place] & kJudge)) return;
  const int P = gp.numPools;
  const int cur = gp.poolOf[table.moverGroup[place]];
  if (target == cur) {
    mark_dirty(gp, place);
    return;
  }
  const uint64_t gain = target_gain(gp, gp.profiles.data() + static_cast<size_t>(place) * P, cur, target, counts);
  const int step = (target - cur - 1 + P) % P;
  uint64_t &bestGain = gp.bestGain[place];
  int32_t &bestStep = gp.bestStep[place];
  if (step == bestStep) {
    if (gain < bestGain) mark_dirty(gp, place);
    else if (gain > bestGain) bestGain = gain, mark_dirty(gp, place, kClimbTree);
  } else if (gain > bestGain || (gain == bestGain && gain > 0 && step < bestStep)) {
    if (gain != bestGain) mark_dirty(gp, place, kClimbTree);
    bestGain = gain;
    bestStep = step;
  }
}

size_t tree_leaves(int movers) {
  size_t t = 1;
  while (t < static_cast<size_t>(movers)) t *= 2;
  return t;
}

template <class Cell>
void fill_cells(GroupTable &t, const GroupMatrix &matrix, Cell *cells) {
  const int n = static_cast<int>(matrix.groupLeader.size());
  const int m = t.numGroups;
  const int32_t *values = matrix.pairValue.data();
  // The upper half from the rows of the primer table, then the mirror image
  // block by block so that both sides are read and written in runs.
#pragma omp parallel for schedule(dynamic, 16)
  for (int a = 0; a < m; a++) {
    const int32_t *row = pair_row(values, t.leader[a], n);
    Cell *out = cells + static_cast<size_t>(a) * m;
    out[a] = 0;
    for (int b = a + 1; b < m; b++) {
      const int32_t v = row[t.leader[b]];
      if constexpr (sizeof(Cell) == 1) out[b] = static_cast<Cell>(v == OVERLAP_VALUE ? kNarrowOverlap : v);
      else out[b] = static_cast<Cell>(v);
    }
  }
  constexpr int kBlock = 64;
  const int blocks = (m + kBlock - 1) / kBlock;
#pragma omp parallel for schedule(dynamic, 1)
  for (int bi = 0; bi < blocks; bi++)
    for (int bj = bi; bj < blocks; bj++)
      for (int a = bi * kBlock; a < std::min(m, (bi + 1) * kBlock); a++)
        for (int b = std::max(a + 1, bj * kBlock); b < std::min(m, (bj + 1) * kBlock); b++)
          cells[static_cast<size_t>(b) * m + a] = cells[static_cast<size_t>(a) * m + b];
}

}  // namespace

uint64_t group_table_cells_bytes(int numGroups, int cellBytes) {
  const uint64_t m = numGroups > 0 ? static_cast<uint64_t>(numGroups) : 0;
  return m * m * static_cast<uint64_t>(cellBytes);
}

uint64_t group_profiles_bytes(int numGroups, int numPools) {
  const uint64_t m = numGroups > 0 ? static_cast<uint64_t>(numGroups) : 0;
  const uint64_t P = numPools > 0 ? static_cast<uint64_t>(numPools) : 0;
  return m * P * (sizeof(LevelWindow) + sizeof(int16_t) + sizeof(BondProfile)) +
         m * (sizeof(int32_t) * 4 + sizeof(uint64_t) + 1) + 2 * tree_leaves(numGroups) * sizeof(int32_t);
}

bool build_group_table(GroupTable &t, const GroupMatrix &matrix, uint64_t budget) {
  t = GroupTable{};
  const int n = static_cast<int>(matrix.groupLeader.size());
  if (n <= 0 || matrix.pairValue.size() != pair_table_size(n) || matrix.fixedPool.size() != static_cast<size_t>(n))
    return false;
  const int32_t *leaderOf = matrix.groupLeader.data();
  const int32_t *values = matrix.pairValue.data();
  int m = 0;
  for (int i = 0; i < n; i++) m += leaderOf[i] == -1;
  if (!try_resize(t.leader, m) || !try_resize(t.groupOf, n) || !try_resize(t.memberStart, static_cast<size_t>(m) + 1) ||
      !try_resize(t.members, static_cast<size_t>(n - m)) || !try_resize(t.ownStart, static_cast<size_t>(m) + 1) ||
      !try_resize(t.moverRank, m)) {
    t = GroupTable{};
    return false;
  }
  int movers = 0;
  for (int i = 0, g = 0; i < n; i++) {
    if (leaderOf[i] != -1) continue;
    t.leader[g] = i;
    t.groupOf[i] = g;
    t.moverRank[g] = matrix.fixedPool[i] == -1 ? movers++ : -1;
    g++;
  }
  for (int i = 0; i < n; i++) {
    if (leaderOf[i] == -1) continue;
    if (leaderOf[i] < 0 || leaderOf[i] >= i || leaderOf[leaderOf[i]] != -1) {  // not a leader array the search knows
      t = GroupTable{};
      return false;
    }
    t.groupOf[i] = t.groupOf[leaderOf[i]];
    t.memberStart[t.groupOf[i] + 1]++;
  }
  for (int g = 0; g < m; g++) t.memberStart[g + 1] += t.memberStart[g];
  {
    std::vector<int32_t> fill(t.memberStart.begin(), t.memberStart.end() - 1);
    for (int i = 0; i < n; i++)
      if (leaderOf[i] != -1) t.members[fill[t.groupOf[i]]++] = i;
  }
  t.moverGroup.resize(static_cast<size_t>(movers));
  for (int g = 0; g < m; g++)
    if (t.moverRank[g] >= 0) t.moverGroup[t.moverRank[g]] = g;

  // What a leader sees: other leaders' values in 0..65535 (a byte when all are
  // below 255 or mark an overlap), 0 with other groups' members, and its own
  // members' values, kept aside when above 0.
  bool valid = true;
  int32_t largest = 0;
  for (int g = 0; g < m && valid; g++) {
    for (int e = t.memberStart[g]; e < t.memberStart[g + 1]; e++) {
      const int32_t v = values[pair_index(t.leader[g], t.members[e], n)];
      if (v < 0) valid = false;
      else if (v > 0) t.ownValues.push_back(v);
    }
    t.ownStart[g + 1] = static_cast<int32_t>(t.ownValues.size());
  }
  std::atomic<bool> allValid{valid};
#pragma omp parallel for schedule(dynamic, 64) reduction(max : largest)
  for (int i = 0; i < n; i++) {
    if (!allValid.load(std::memory_order_relaxed)) continue;
    const int32_t *row = pair_row(values, i, n);
    const bool leaderI = leaderOf[i] == -1;
    const int groupI = t.groupOf[i];
    bool ok = true;
    for (int j = i + 1; j < n; j++) {
      const int32_t v = row[j];
      const bool leaderJ = leaderOf[j] == -1;
      if (leaderI && leaderJ) {
        ok = ok && v >= 0 && v <= 0xFFFF;
        if (v != OVERLAP_VALUE) largest = std::max(largest, v);
      } else if ((leaderI || leaderJ) && t.groupOf[j] != groupI) {
        ok = ok && v == 0;
      }
    }
    if (!ok) allValid.store(false, std::memory_order_relaxed);
  }
  const int cellBytes = largest < kNarrowOverlap ? 1 : 2;
  const uint64_t cellsBytes = group_table_cells_bytes(m, cellBytes);
  if (!allValid.load() || (budget && cellsBytes > budget)) {
    t = GroupTable{};
    return false;
  }
  const bool ok = cellBytes == 1 ? try_resize(t.narrow, static_cast<size_t>(cellsBytes))
                                 : try_resize(t.wide, static_cast<size_t>(cellsBytes / 2));
  if (!ok) {
    t = GroupTable{};
    return false;
  }
  t.numGroups = m;
  if (cellBytes == 1) fill_cells(t, matrix, t.narrow.data());
  else fill_cells(t, matrix, t.wide.data());
  return true;
}

bool size_group_profiles(GroupProfiles &gp, const GroupTable &table, int numPools, int maxCount) {
  const size_t m = static_cast<size_t>(table.numGroups);
  const size_t M = table.moverGroup.size();
  const size_t P = static_cast<size_t>(numPools);
  gp.numPools = numPools;
  gp.maxCount = maxCount;
  const bool ok = try_resize(gp.poolOf, m) && try_resize(gp.memberCount, P) && try_resize(gp.windows, M * P) &&
                  try_resize(gp.floors, M * P) && try_resize(gp.profiles, M * P) && try_resize(gp.bestGain, M) &&
                  try_resize(gp.bestStep, M) && try_resize(gp.tree, 2 * tree_leaves(static_cast<int>(M))) &&
                  try_resize(gp.isDirty, M) && try_reserve(gp.dirty, M);
  gp.allDirty = true;
  return ok;
}

void fill_group_profiles(const GroupTable &table, const PoolAssignment &assignment, GroupProfiles &gp) {
  const int m = table.numGroups;
  const int M = static_cast<int>(table.moverGroup.size());
  const int P = gp.numPools;
  const int32_t *pools = assignment.pools.data();
  for (int g = 0; g < m; g++) gp.poolOf[g] = pools[table.leader[g]];
  std::fill(gp.memberCount.begin(), gp.memberCount.end(), 0);
  for (int g = 0; g < m; g++) gp.memberCount[gp.poolOf[g]] += table.memberStart[g + 1] - table.memberStart[g];
  std::vector<int32_t> top(static_cast<size_t>(P));
  // With one-byte cells a row is counted in one pass, by cell per pool.
  std::vector<uint32_t> byCell(table.narrow.empty() ? 0 : static_cast<size_t>(P) * 256);
  with_cells(table, [&](const auto *cells) {
    for (int r = 0; r < M; r++) {
      const int j = table.moverGroup[r];
      const auto *row = cells + static_cast<size_t>(j) * m;
      const int32_t *own = table.ownValues.data() + table.ownStart[j];
      const int numOwn = table.ownStart[j + 1] - table.ownStart[j];
      std::fill(top.begin(), top.end(), -1);
      if constexpr (sizeof(*cells) == 1) {
        std::fill(byCell.begin(), byCell.end(), 0);
        for (int g = 0; g < m; g++) byCell[static_cast<size_t>(gp.poolOf[g]) * 256 + row[g]]++;
        byCell[static_cast<size_t>(gp.poolOf[j]) * 256 + row[j]]--;  // not against itself
        for (int p = 0; p < P; p++) {
          const uint32_t *counts = byCell.data() + static_cast<size_t>(p) * 256;
          int c = 255;
          while (c >= 0 && counts[c] == 0) c--;
          if (c >= 0) top[p] = cell_value(static_cast<uint8_t>(c));
        }
      } else {
        for (int g = 0; g < m; g++)
          if (g != j) top[gp.poolOf[g]] = std::max(top[gp.poolOf[g]], cell_value(row[g]));
      }
      for (int p = 0; p < P; p++) {
        LevelWindow &w = gp.windows[static_cast<size_t>(p) * M + r];
        make_empty(w);
        w.ownIn = gp.poolOf[j] == p;
        w.stale = static_cast<uint32_t>(gp.memberCount[p] - (w.ownIn ? numOwn : 0));
        if (w.stale) top[p] = std::max(top[p], 0);
        if (w.ownIn)
          for (int o = 0; o < numOwn; o++) top[p] = std::max(top[p], own[o]);
        if (top[p] >= 0) {
          w.top = static_cast<int16_t>(top[p]);
          if (top[p] < W) w.count[top[p]] += w.stale;
          if (w.ownIn)
            for (int o = 0; o < numOwn; o++)
              if (top[p] - own[o] < W) w.count[top[p] - own[o]]++;
        }
      }
      if constexpr (sizeof(*cells) == 1) {
        for (int p = 0; p < P; p++) {
          LevelWindow &w = gp.windows[static_cast<size_t>(p) * M + r];
          const uint32_t *counts = byCell.data() + static_cast<size_t>(p) * 256;
          for (int d = 0; d < W && w.top - d >= 0; d++) {
            const int level = w.top - d;
            if (level == OVERLAP_VALUE) w.count[d] += counts[kNarrowOverlap];
            else if (level < kNarrowOverlap) w.count[d] += counts[level];
          }
        }
      } else {
        for (int g = 0; g < m; g++) {
          if (g == j) continue;
          LevelWindow &w = gp.windows[static_cast<size_t>(gp.poolOf[g]) * M + r];
          const int d = w.top - cell_value(row[g]);
          if (d < W) w.count[d]++;
        }
      }
      for (int p = 0; p < P; p++) {
        const size_t e = static_cast<size_t>(p) * M + r;
        gp.floors[e] = floor_of(gp.windows[e]);
        gp.profiles[static_cast<size_t>(r) * P + p] = profile_of(gp.windows[e]);
      }
    }
  });
  gp.allDirty = true;
}

void move_group(int mv, const GroupTable &table, PoolAssignment &assignment, GroupProfiles &gp) {
  const int P = gp.numPools;
  const int m = table.numGroups;
  const int M = static_cast<int>(table.moverGroup.size());
  const int k = mv / (P - 1);
  const int g = table.groupOf[k];
  const int from = gp.poolOf[g];
  const int to = (from + mv % (P - 1) + 1) % P;
  int32_t *pools = assignment.pools.data();
  int32_t *counts = assignment.counts.data();
  const int32_t *firstMember = table.members.data() + table.memberStart[g];
  const int numMembers = table.memberStart[g + 1] - table.memberStart[g];
  pools[k] = to;
  for (int e = 0; e < numMembers; e++) pools[firstMember[e]] = to;
  if (gp.maxCount) {
    const bool fromWasFull = counts[from] >= gp.maxCount, toWasFull = counts[to] >= gp.maxCount;
    if (fromWasFull != (counts[from] - 1 >= gp.maxCount) || toWasFull != (counts[to] + 1 >= gp.maxCount))
      gp.allDirty = true;
  }
  counts[from]--;
  counts[to]++;
  const bool emptied = counts[from] == 0;
  const int32_t membersFrom = gp.memberCount[from];  // still with the group's own
  gp.poolOf[g] = to;
  int32_t *poolOf = gp.poolOf.data();
  LevelWindow *winFrom = gp.windows.data() + static_cast<size_t>(from) * M;
  LevelWindow *winTo = gp.windows.data() + static_cast<size_t>(to) * M;
  int16_t *floorFrom = gp.floors.data() + static_cast<size_t>(from) * M;
  int16_t *floorTo = gp.floors.data() + static_cast<size_t>(to) * M;
  const int32_t *moverRank = table.moverRank.data();

  with_cells(table, [&](const auto *cells) {
    const auto *row = cells + static_cast<size_t>(g) * m;
    for (int j = 0; j < m; j++) {
      const int r = moverRank[j];
      if (r < 0 || j == g) continue;
      const int32_t v = cell_value(row[j]);
      // Most values lie below the levels a window counts and change nothing;
      // a value among the top three levels changes the profile.
      bool fromChanged = false, toChanged = false;
      if (emptied) {
        // No group is left in the pool: its profile is empty for everyone.
        if (winFrom[r].top != 0 || winFrom[r].count[0] != 0 || winFrom[r].stale != 0 || winFrom[r].ownIn) {
          make_empty(winFrom[r]);
          floorFrom[r] = floor_of(winFrom[r]);
          fromChanged = true;
        }
      } else if (v >= floorFrom[r]) {
        LevelWindow &w = winFrom[r];
        raw_remove(w, v);
        fromChanged = w.top - v <= 2;
        if (v == w.top && w.count[0] == 0) {
          // The primer-level walk has moved the members before this leader
          // and not yet those after it.
          const int32_t below =
              static_cast<int32_t>(std::lower_bound(firstMember, firstMember + numMembers, table.leader[j]) - firstMember);
          refresh(w, cells, table, poolOf, j, from, membersFrom - below);
        }
        floorFrom[r] = floor_of(w);
      }
      if (v >= floorTo[r]) {
        toChanged = v >= winTo[r].top - 2;
        raw_add(winTo[r], v);
        floorTo[r] = floor_of(winTo[r]);
      }
      if (fromChanged || toChanged) {
        BondProfile *row2 = gp.profiles.data() + static_cast<size_t>(r) * P;
        const BondProfile a = profile_of(winFrom[r]), b = profile_of(winTo[r]);
        if (row2[from] != a) {
          row2[from] = a;
          retarget(gp, table, r, from, counts);
        }
        if (row2[to] != b) {
          row2[to] = b;
          retarget(gp, table, r, to, counts);
        }
      }
    }
  });
  gp.memberCount[from] -= numMembers;
  gp.memberCount[to] += numMembers;
  if (table.moverRank[g] >= 0) mark_dirty(gp, table.moverRank[g]);
}

int best_move(const GroupTable &table, GroupProfiles &gp, const PoolAssignment &assignment, uint64_t &gain) {
  const int M = static_cast<int>(table.moverGroup.size());
  const int P = gp.numPools;
  const int32_t *counts = assignment.counts.data();
  const size_t leaves = tree_leaves(M);
  int32_t *tree = gp.tree.data();
  if (gp.allDirty) {
    for (int r = 0; r < M; r++) judge_group(gp, r, gp.poolOf[table.moverGroup[r]], counts);
    for (size_t e = 0; e < leaves; e++) tree[leaves + e] = e < static_cast<size_t>(M) ? static_cast<int32_t>(e) : -1;
    for (size_t e = leaves; e-- > 1;) tree[e] = winner(gp, tree[2 * e], tree[2 * e + 1]);
    gp.allDirty = false;
  } else {
    for (int32_t r : gp.dirty) {
      if (gp.isDirty[r] & kJudge) {
        const uint64_t before = gp.bestGain[r];
        judge_group(gp, r, gp.poolOf[table.moverGroup[r]], counts);
        if (gp.bestGain[r] == before && !(gp.isDirty[r] & kClimbTree)) continue;
      }
      for (size_t e = (leaves + r) / 2; e >= 1; e /= 2) {
        const int32_t w = winner(gp, tree[2 * e], tree[2 * e + 1]);
        if (tree[e] == w && w != r) break;  // nothing above changes
        tree[e] = w;
      }
    }
  }
  for (int32_t r : gp.dirty) gp.isDirty[r] = 0;
  gp.dirty.clear();
  const int32_t best = M ? tree[1] : -1;
  if (best < 0 || gp.bestGain[best] == 0) {
    gain = 0;
    return -1;
  }
  gain = gp.bestGain[best];
  return best * (P - 1) + gp.bestStep[best];
}
