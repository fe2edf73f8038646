// The pool search: a team of threads, each climbing from random assignments
// by the best single group move, sharing one best solution under the lock,
// with progress reports, a time limit, give-up and Control-C. Overlapping
// amplicons left in one pool at a local optimum are separated by chain
// exchanges, which single moves cannot do on a tiling panel.
#include "pooling/pool_search.hpp"

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>

#include "common/console.hpp"
#include "common/stage_clock.hpp"
#include "common/threads.hpp"
#include "pooling/group_profiles.hpp"
#include "pooling/grouping.hpp"
#include "pooling/overlap_conflicts.hpp"
#include "pooling/pool_balance.hpp"
#include "pooling/pool_cost.hpp"
#include "pooling/pool_labels.hpp"
#include "pooling/pool_memory.hpp"
#include "pooling/pool_stats.hpp"
#include "pooling/search_status.hpp"

std::atomic<int> stopTrials{0};

namespace {

constexpr long kReportSeconds = 3;
constexpr int32_t kGiveUpMoves = 10000000;
// No assignment has this cost: its top field would be 65535, above every pair value.
constexpr BondProfile kUnknownCost = ~BondProfile{0};

// Run state shared by the search threads. Fields that are tested without the
// lock (fast paths, flags) are atomics; bestPools is touched only under it.
struct RunState {
  std::vector<int32_t> bestPools;
  std::atomic<BondProfile> bestCost{0};
  std::atomic<bool> haveBest{false};
  double steadyStart = 0;
  std::atomic<int64_t> totalMoves{0};
  std::atomic<long> lastReport{0};
  std::atomic<uint64_t> reportRequest[2] = {0, 0};  // thread t uses bit t mod 128
  std::atomic<int> overlapsShown{0};
  std::atomic<bool> finalShown{false};
  bool hasDeadline = false;
  double deadline = 0;  // on the steady clock
  // Beyond the specified search: the balance key of bestPools, the stall
  // limit, the proof that bestPools is the best possible, and the status line.
  std::atomic<uint64_t> bestBalance{0};
  double stallSeconds = 0;
  bool stallGrows = false;  // the stall limit is at least the time the best took to find
  std::atomic<double> lastImprovement{0};
  std::atomic<int> proof{0};          // a Proof once the best is proven the best possible
  std::atomic<bool> cutShort{false};  // a thread stopped on a limit, Control-C or a give-up
  std::atomic<int> limitHit{0};        // a LimitHit: which limit stopped a thread first
  std::atomic<double> nextStatus{0};
  std::atomic<int64_t> statusMoves{0};
  size_t statusShown = 0;  // under the lock
  // With balance: the least costly split met (by the cost alone), under the lock.
  std::vector<int32_t> cheapestPools;
  std::atomic<BondProfile> cheapestCost{kUnknownCost};  // tested without the lock first
};

// Why the best split is the best possible: every bond left is unavoidable,
// every overlap-free split was listed, or the overlaps left are as few as the
// conflicts of the overlap graph allow (the cost sees nothing below them).
enum Proof { kNotProven = 0, kUnavoidable = 1, kListed = 2, kOverlapFloor = 3 };

// The limit a thread stopped on.
enum LimitHit { kNoLimit = 0, kTimeLimit = 1, kStallLimit = 2 };

// The certificates a best split is checked against, worked out before the
// threads start: the cost every split pays, and for two pools the best of
// the listed overlap-free splits (pool_bounds.hpp).
struct Certificates {
  BondProfile unavoidable;
  uint64_t balanceFloor;
  ExactSplit listed;
  BondProfile overlapFloor = 0;  // 0: no conflict found
};

// The least cost a split can have when conflicts of the overlap graph leave
// `conflicts` pairs of groups with overlapping amplicons in one pool besides
// the overlaps every split keeps: the overlap level, that many pairs more
// than the unavoidable ones, and at the two levels below, what every split
// pays there (the unavoidable pairs' counts at those levels).
BondProfile overlap_floor(BondProfile unavoidable, int32_t conflicts) {
  if (conflicts <= 0) return 0;
  // The unavoidable pairs' counts at the overlap level and the two below it.
  const int32_t top = profile_top(unavoidable);
  const auto field = [&](int level) -> uint64_t {
    const int shift = 32 - 16 * (top - level);  // the count at `level` when top - 2 <= level <= top
    return level <= top && level >= top - 2 ? (unavoidable >> shift) & 0xFFFF : 0;
  };
  const uint64_t kept = field(OVERLAP_VALUE);
  const uint64_t below = (field(OVERLAP_VALUE - 1) << 16) | field(OVERLAP_VALUE - 2);
  const uint64_t count = std::min<uint64_t>(kept + static_cast<uint64_t>(conflicts), 0xFFFF);
  return (static_cast<uint64_t>(OVERLAP_VALUE) << 48) | (count << 32) | below;
}

// Which groups have amplicons that overlap: for every leader, the other
// leaders it carries OVERLAP_VALUE with (compressed rows; empty without any).
struct OverlapGraph {
  std::vector<int32_t> start;  // n + 1 offsets into `next`
  std::vector<int32_t> next;
};

OverlapGraph overlap_graph(const GroupMatrix &matrix, int n) {
  OverlapGraph g;
  std::vector<std::pair<int32_t, int32_t>> edges;
  const int32_t *values = matrix.pairValue.data();
  for (int i = 0; i < n; i++) {
    if (matrix.groupLeader[i] != -1) continue;
    for (int j = i + 1; j < n; j++)
      if (matrix.groupLeader[j] == -1 && values[pair_index(i, j, n)] == OVERLAP_VALUE) edges.push_back({i, j});
  }
  if (edges.empty()) return g;
  g.start.assign(static_cast<size_t>(n) + 1, 0);
  for (auto [i, j] : edges) g.start[i + 1]++, g.start[j + 1]++;
  for (int i = 0; i < n; i++) g.start[i + 1] += g.start[i];
  g.next.resize(edges.size() * 2);
  std::vector<int32_t> fill(g.start.begin(), g.start.end() - 1);
  for (auto [i, j] : edges) g.next[fill[i]++] = j, g.next[fill[j]++] = i;
  return g;
}

// What every thread reads and never writes.
struct Search {
  int numPools;
  int maxCount;
  const DGTable *table;
  const PrimerSet &set;
  const GroupMatrix &matrix;
  const std::vector<int32_t> &moveList;
  const std::vector<int32_t> &movers;  // the leaders of moveList, in its order
  const SquareTable &square;           // the pair values in full, when they fit (n 0 otherwise)
  const GroupTable &groups;            // the leaders' values, when they fit (numGroups 0: the primer table)
  const OverlapGraph &overlaps;
  RunState &run;
  const PoolSearchOptions &options;
  const Certificates &certificates;
  double start;  // steady clock
};

// The proof that a split of this cost and balance key is the best possible.
Proof proof_of(const Search &search, BondProfile cost, uint64_t balance) {
  const Certificates &c = search.certificates;
  if (cost == c.unavoidable && balance <= c.balanceFloor) return kUnavoidable;
  if (c.listed.found && cost == c.listed.cost && balance == c.listed.balance) return kListed;
  if (c.overlapFloor && cost == c.overlapFloor && balance <= c.balanceFloor) return kOverlapFloor;
  return kNotProven;
}

// (cost, balance key) comes before (bestCost, bestBalance) in the order of
// splits (split_better; the cost alone when balance is off).
bool better(BondProfile cost, uint64_t balance, BondProfile bestCost, uint64_t bestBalance) {
  return split_better(cost, balance, bestCost, bestBalance);
}

// Redraws the status line when a second has passed since the last drawing.
void maybe_draw_status(const Search &search, int64_t &uncounted) {
  RunState &run = search.run;
  run.statusMoves.fetch_add(uncounted, std::memory_order_relaxed);
  uncounted = 0;
  const double now = steady_clock_seconds();
  double due = run.nextStatus.load(std::memory_order_relaxed);
  if (now < due || !run.nextStatus.compare_exchange_strong(due, now + 1.0)) return;
  SearchStatus status;
  status.elapsed = now - search.start;
  status.movesPerSecond = status.elapsed > 0 ? static_cast<double>(run.statusMoves.load()) / status.elapsed : 0;
  status.deltaG = search.table != nullptr;
#pragma omp critical
  {
    status.haveBest = run.haveBest.load(std::memory_order_relaxed);
    status.best = run.bestCost.load(std::memory_order_relaxed);
    status.foundAt = run.lastImprovement.load(std::memory_order_relaxed) - search.start;
    run.statusShown = draw_status(status_text(status), run.statusShown);
  }
}

// Wipes the status line before a message (nothing when none is shown).
void wipe_status_line(RunState &run) {
#pragma omp critical
  run.statusShown = wipe_status(run.statusShown);
}

// The thread's own assignment, its group-level profiles when the search keeps
// them, and the moves it has not yet counted.
struct Trial {
  PoolAssignment assignment;
  GroupProfiles profiles;
  int32_t pendingMoves = 0;  // moves not yet in totalMoves; also the give-up counter
  int32_t idleStarts = 0;    // climbs since the last new best that found no move at all
  int64_t statusMoves = 0;   // climb steps not yet counted on the status line
};

void apply_move(const Search &search, int m, Trial &trial) {
  if (search.groups.numGroups) move_group(m, search.groups, trial.assignment, trial.profiles);
  else if (search.square.n) move_group(m, search.square, search.matrix, trial.assignment);
  else move_group(m, search.matrix, trial.assignment);
}

long now_seconds() { return static_cast<long>(std::time(nullptr)); }

void stop_trials_handler(int) { stopTrials.store(1, std::memory_order_relaxed); }

// A climbing thread stops here: Control-C or a give-up, the time limit, the
// stall limit, or a best proven the best possible. A stop for any reason but
// the proof marks the run as cut short.
bool search_stopped(RunState &run) {
  if (run.proof.load(std::memory_order_relaxed)) return true;
  bool stop = stopTrials.load(std::memory_order_relaxed) != 0;
  if (!stop && (run.hasDeadline || run.stallSeconds)) {
    const double now = steady_clock_seconds();
    const double last = run.lastImprovement.load(std::memory_order_relaxed);
    const double stall = run.stallGrows ? std::max(run.stallSeconds, last - run.steadyStart) : run.stallSeconds;
    const LimitHit hit = run.hasDeadline && now >= run.deadline           ? kTimeLimit
                         : run.stallSeconds && now - last >= stall ? kStallLimit
                                                                         : kNoLimit;
    int none = kNoLimit;
    if (hit) run.limitHit.compare_exchange_strong(none, hit, std::memory_order_relaxed);
    stop = hit != kNoLimit;
  }
  if (stop) run.cutShort.store(true, std::memory_order_relaxed);
  return stop;
}

// The numbering of a split's pools that agrees with the input's pools, or
// the search's own when the input gives none or a name forces a pool.
std::vector<int32_t> numbering_as_given(const Search &search, const int32_t *pools) {
  const int n = search.set.numPrimers;
  const std::vector<int32_t> &fixed = search.matrix.fixedPool;
  if (std::any_of(fixed.begin(), fixed.end(), [](int32_t f) { return f >= 0; })) return {};
  return pool_numbers_as_given(pools, n, search.numPools, search.options.givenPools);
}

// Short statistics of an assignment on standard error, in the run's form.
int print_summary(const Search &search, const int32_t *pools) {
  const std::vector<int32_t> numbering = numbering_as_given(search, pools);
  std::vector<int32_t> shown;
  if (!numbering.empty()) {
    shown.assign(pools, pools + search.set.numPrimers);
    renumber_pools(shown.data(), search.set.numPrimers, numbering);
    pools = shown.data();
  }
  const int32_t *values = search.matrix.pairValue.data();
  if (search.table) return print_pool_summary_dg(pools, values, stderr, search.set);
  return print_pool_summary(pools, values, search.set);
}

// Adds the thread's pending moves to the total when a report asked for them.
void answer_report_request(RunState &run, int thread, Trial &trial) {
  const int word = (thread % 128) / 64;
  const uint64_t bit = uint64_t{1} << (thread % 64);
  if (!(run.reportRequest[word].load(std::memory_order_relaxed) & bit)) return;
#pragma omp critical
  {
    run.reportRequest[word].fetch_and(~bit, std::memory_order_relaxed);
    run.totalMoves.fetch_add(trial.pendingMoves, std::memory_order_relaxed);
  }
  trial.pendingMoves = 0;
}

bool all_pools_full(const Search &search, const Trial &trial) {
  for (int p = 0; p < search.numPools; p++)
    if (trial.assignment.counts[p] < search.maxCount) return false;
  return true;
}

// A few random moves away from the thread's assignment. False when no move is
// allowed at all (every move's target pool is full under maxCount).
bool shake(const Search &search, Trial &trial) {
  const int P = search.numPools;
  const size_t len = search.moveList.size();
  const int times = pool_rand() % 5 + 5;
  PoolAssignment &a = trial.assignment;
  for (int t = 0; t < times; t++) {
    size_t q = static_cast<size_t>(pool_rand()) % len;
    if (search.maxCount) {
      // Look once round the list for a move into a pool that still has room.
      size_t tried = 0;
      for (; tried < len; tried++, q = (q + 1 == len) ? 0 : q + 1) {
        const int k = search.movers[q / (P - 1)];
        const int target = (a.pools[k] + static_cast<int>(q % (P - 1)) + 1) % P;
        if (a.counts[target] < search.maxCount) break;
      }
      if (tried == len) return false;
    }
    apply_move(search, search.moveList[q], trial);
  }
  return true;
}

// The groups a chain exchange has moved, with their pools before, and a mark
// per primer for the groups already in the chain (each moves at most once).
struct Chain {
  std::vector<std::pair<int32_t, int32_t>> moves;
  std::vector<uint8_t> moved;
};

// Moves leader k to pool `to` (k is not fixed, and not there already).
void move_to(const Search &search, Trial &trial, int k, int to) {
  const int P = search.numPools;
  const int step = (to - trial.assignment.pools[k] - 1 + P) % P;
  apply_move(search, k * (P - 1) + step, trial);
}

// Chain exchange for two overlapping groups a and b in one pool: b goes to
// pool `to`, every free group that would then overlap a moved group in its
// new pool takes that group's old pool, and so on outward (a never moves).
// On a tiling panel this flips the alternating run between two same-pool
// neighbours, which removes both. Kept only when the total cost falls (and no
// pool goes over maxCount); otherwise undone. Returns the moves it kept.
int chain_exchange(const Search &search, Trial &trial, int a, int b, int to, BondProfile &cost, Chain &chain) {
  const OverlapGraph &g = search.overlaps;
  const int32_t *fixedPool = search.matrix.fixedPool.data();
  const std::vector<int32_t> &pools = trial.assignment.pools;
  chain.moves.clear();
  const auto add = [&](int k, int pool) {
    chain.moves.push_back({k, pools[k]});
    chain.moved[k] = 1;
    move_to(search, trial, k, pool);
  };
  add(b, to);
  for (size_t c = 0; c < chain.moves.size(); c++) {
    const int k = chain.moves[c].first, from = chain.moves[c].second, now = pools[k];
    for (int32_t e = g.start[k]; e < g.start[k + 1]; e++) {
      const int h = g.next[e];
      if (h != a && !chain.moved[h] && fixedPool[h] == -1 && pools[h] == now) add(h, from);
    }
  }
  for (auto [k, from] : chain.moves) chain.moved[k] = 0;
  bool keep = !search.maxCount;
  if (!keep) {
    keep = true;
    for (int p = 0; p < search.numPools; p++) keep = keep && trial.assignment.counts[p] <= search.maxCount;
  }
  const BondProfile after = keep ? total_cost(pools.data(), search.matrix.pairValue.data(), search.set) : cost;
  if (keep && after < cost) {
    cost = after;
    return static_cast<int>(chain.moves.size());
  }
  for (size_t c = chain.moves.size(); c-- > 0;) move_to(search, trial, chain.moves[c].first, chain.moves[c].second);
  return 0;
}

// At a local optimum: tries a chain exchange for every pair of overlapping
// groups that share a pool, towards every other pool, in leader order. An
// exchange is kept only if it brings the total cost below `bound` as well,
// which then falls to it: within one climb every kept exchange beats the one
// before, so climbing and exchanging cannot go round in circles.
// Returns the moves made; when nothing helped (0), `current` is set to the
// total cost of the assignment, which is then as it was.
int separate_overlaps(const Search &search, Trial &trial, BondProfile &bound, BondProfile &current) {
  const OverlapGraph &g = search.overlaps;
  if (g.start.empty()) return 0;
  const int n = search.set.numPrimers;
  const int32_t *fixedPool = search.matrix.fixedPool.data();
  const std::vector<int32_t> &pools = trial.assignment.pools;
  const BondProfile before = total_cost(pools.data(), search.matrix.pairValue.data(), search.set);
  current = before;
  if (profile_top(before) != OVERLAP_VALUE) return 0;
  BondProfile cost = bound < before ? bound : before;
  Chain chain;
  chain.moved.assign(static_cast<size_t>(n), 0);
  int moves = 0;
  for (int a = 0; a < n; a++) {
    for (int32_t e = g.start[a]; e < g.start[a + 1]; e++) {
      const int b = g.next[e];
      if (fixedPool[b] != -1 || pools[a] != pools[b]) continue;
      for (int step = 1; step < search.numPools && pools[a] == pools[b]; step++)
        moves += chain_exchange(search, trial, a, b, (pools[b] + step) % search.numPools, cost, chain);
    }
  }
  bound = cost;
  if (moves) current = kUnknownCost;
  return moves;
}

// How a climb ended: at a local optimum (no move and no exchange helps) or
// stopped, and the total cost of the assignment it reached.
struct ClimbEnd {
  bool atOptimum;
  BondProfile cost;
  int32_t moves;  // made by this climb
};

// Climbs by the best single move until none gains anything, then tries the
// overlap exchanges and climbs on while they help; ends early when the search
// is stopped. Pending report requests are answered on the way.
ClimbEnd climb(const Search &search, Trial &trial, int thread) {
  bool atOptimum = false;
  BondProfile exchangeBound = ~BondProfile{0};
  BondProfile knownCost = kUnknownCost;  // the total cost, when the exchanges computed it last
  int32_t moves = 0;
  for (;;) {
    uint64_t gain;
    const int move = search.groups.numGroups ? best_move(search.groups, trial.profiles, trial.assignment, gain)
                                        : best_move(trial.assignment, search.movers, search.maxCount, gain);
    answer_report_request(search.run, thread, trial);
    if (search.options.statusLine && ++trial.statusMoves >= 1024) maybe_draw_status(search, trial.statusMoves);
    if (search_stopped(search.run)) break;
    if (gain == 0) {
      const int exchanged = separate_overlaps(search, trial, exchangeBound, knownCost);
      trial.pendingMoves += exchanged;
      moves += exchanged;
      if (exchanged) continue;
      atOptimum = true;
      break;
    }
    apply_move(search, search.moveList[move], trial);
    trial.pendingMoves++;
    moves++;
  }
  const BondProfile cost =
      knownCost != kUnknownCost ? knownCost : total_cost(trial.assignment.pools.data(), search.matrix.pairValue.data(), search.set);
  return {atOptimum, cost, moves};
}

// Offers a split of the thread's (its assignment, or that assignment
// balanced) as the run's best. When it is better than the best so far (by
// cost, then by balance key) it becomes the best, the thread's pending moves
// are counted, and the certificates are asked whether it is the best
// possible, which stops the search.
bool share_best(const Search &search, Trial &trial, const std::vector<int32_t> &pools, BondProfile cost,
                uint64_t balance) {
  RunState &run = search.run;
  const auto beats_best = [&] {
    return !run.haveBest.load(std::memory_order_relaxed) ||
           better(cost, balance, run.bestCost.load(std::memory_order_relaxed),
                  run.bestBalance.load(std::memory_order_relaxed));
  };
  bool newBest = false;
  if (beats_best()) {
#pragma omp critical
    {
      if (beats_best()) {
        run.bestPools = pools;
        run.bestCost.store(cost, std::memory_order_relaxed);
        run.bestBalance.store(balance, std::memory_order_relaxed);
        run.haveBest.store(true, std::memory_order_relaxed);
        run.totalMoves.fetch_add(trial.pendingMoves, std::memory_order_relaxed);
        run.lastImprovement.store(steady_clock_seconds(), std::memory_order_relaxed);
        if (const Proof proof = proof_of(search, cost, balance)) run.proof.store(proof, std::memory_order_relaxed);
        trial.pendingMoves = 0;
        trial.idleStarts = 0;
        newBest = true;
      }
    }
  }
  return newBest;
}

// With balance: keeps the least costly split met, for the line that shows
// what balancing changed.
void note_cheapest(RunState &run, const std::vector<int32_t> &pools, BondProfile cost) {
#pragma omp critical
  {
    if (cost < run.cheapestCost.load(std::memory_order_relaxed)) {
      run.cheapestPools = pools;
      run.cheapestCost.store(cost, std::memory_order_relaxed);
    }
  }
}

// What a climb's local optimum offers as the run's best. With balance, a
// split whose worst level and count could still compete with the best is
// evened out first (balance_pools), so that the search looks among even
// splits and not only at the ones its cost-driven climbs happen to reach;
// the thread climbs on from its own assignment.
struct Offer {
  const std::vector<int32_t> *pools;
  BondProfile cost;
  uint64_t balance;
  BalancedSplit balanced;  // holds the pools when balancing moved something
};

Offer offer_of(const Search &search, const Trial &trial, BondProfile cost) {
  const BalanceSpec &rule = search.options.balance;
  Offer offer{&trial.assignment.pools, cost, 0, {}};
  if (!rule.on) return offer;
  const int n = search.set.numPrimers;
  RunState &run = search.run;
  offer.balance = balance_key(rule, trial.assignment.pools.data(), search.matrix.groupLeader.data(), n, search.numPools);
  if (cost < run.cheapestCost.load(std::memory_order_relaxed)) note_cheapest(run, trial.assignment.pools, cost);
  if (run.haveBest.load(std::memory_order_relaxed) && (cost >> 32) > (run.bestCost.load(std::memory_order_relaxed) >> 32))
    return offer;
  offer.balanced = balance_pools(search.matrix, n, search.numPools, search.maxCount, rule, trial.assignment.pools.data());
  if (offer.balanced.steps) {
    offer.pools = &offer.balanced.pools;
    offer.cost = offer.balanced.cost;
    offer.balance = offer.balanced.balance;
  }
  return offer;
}

// True for the one thread that reports a new best, when the last report is at
// least kReportSeconds old; every thread is then asked for its pending moves.
bool elect_reporter(RunState &run) {
  bool report = false;
  long now = now_seconds();
  if (now - run.lastReport.load(std::memory_order_relaxed) >= kReportSeconds) {
#pragma omp critical
    {
      now = now_seconds();
      if (now - run.lastReport.load(std::memory_order_relaxed) >= kReportSeconds) {
        run.lastReport.store(now, std::memory_order_relaxed);
        run.reportRequest[0].store(~uint64_t{0}, std::memory_order_relaxed);
        run.reportRequest[1].store(~uint64_t{0}, std::memory_order_relaxed);
        report = true;
      }
    }
  }
  return report;
}

// The reporter's lines for a new best. False when the best cannot be improved:
// it was the final report and the search ends.
bool report_best(const Search &search, const Trial &trial, bool improvable) {
  RunState &run = search.run;
  if (search.options.statusLine) wipe_status_line(run);
  run.overlapsShown.store(print_summary(search, trial.assignment.pools.data()), std::memory_order_relaxed);
  print_pool_sizes(trial.assignment.counts.data(), search.numPools);
  if (!improvable) {
    run.finalShown.store(true, std::memory_order_relaxed);
    return false;
  }
  std::fprintf(stderr, "Local maxima found after %ld moves\nTrying to better it... (press Control-C to stop)\n",
               static_cast<long>(run.totalMoves.load(std::memory_order_relaxed)));
  std::fflush(stderr);
  return true;
}

// True, after saying so and stopping every thread, when this thread has made
// more than `limit` moves since its last new best. A climb that found no move
// at all counts as one: where no move ever gains (every pool but a full one
// holds an overlap, say), fresh starts alone would otherwise go on for ever.
bool give_up(const Search &search, const Trial &trial, int32_t limit) {
  if (static_cast<int64_t>(trial.pendingMoves) + trial.idleStarts <= limit || stopTrials.load(std::memory_order_relaxed) != 0) return false;
  if (search.options.statusLine) wipe_status_line(search.run);
  if (search.options.showProgress) std::fputs("Too many moves without improvement: giving up\n", stderr);
  stopTrials.store(2, std::memory_order_relaxed);
  return true;
}

// Shakes the new best away from its optimum for the next climb. False when no
// move is possible (every pool full): the next climb then starts afresh.
bool shake_best(const Search &search, Trial &trial) {
  if ((search.maxCount && all_pools_full(search, trial)) || !shake(search, trial)) {
    trial.pendingMoves = 0;
    return false;
  }
  trial.pendingMoves = 1;
  return true;
}

// One thread's search: climb from a random start; a new best is shared (and
// reported now and then) and then shaken for the next climb; otherwise the
// thread starts afresh, or gives up after too many fruitless moves. Ends when
// the search is stopped or the best cannot be improved.
void pool_trial(const Search &search) {
  RunState &run = search.run;
  const int thread = omp_get_thread_num();
  const int team = omp_get_num_threads();

  Trial trial;
  const bool onGroups = search.groups.numGroups != 0;
  if (check_alloc("pool-split", __LINE__,
                  {size_assignment(trial.assignment, search.set.numPrimers, search.numPools, !onGroups),
                   !onGroups || size_group_profiles(trial.profiles, search.groups, search.numPools, search.maxCount)}))
    return;
  const int32_t giveUpLimit = (search.options.giveUpMoves > 0 ? search.options.giveUpMoves : kGiveUpMoves) / (team > 10 ? 10 : team);

  bool restart = true;
  for (;;) {
    // A fresh start costs a pass over every group: with many threads on few
    // cores the limits would otherwise wait for all of them. Until some
    // thread has a best split, the search goes on to find one.
    if (restart && run.haveBest.load(std::memory_order_relaxed) && search_stopped(run)) break;
    if (restart && onGroups) {
      draw_pools(search.matrix, search.maxCount, trial.assignment);
      fill_group_profiles(search.groups, trial.assignment, trial.profiles);
    } else if (restart) {
      randomise_pools(search.matrix, search.maxCount, trial.assignment);
    }
    const ClimbEnd end = climb(search, trial, thread);
    const Offer offer = offer_of(search, trial, end.cost);
    // A perfect split (top 0) can still be evened out when balance counts.
    const bool improvable =
        end.atOptimum && (profile_top(end.cost) >= 1 || offer.balance > search.certificates.balanceFloor);
    if (share_best(search, trial, *offer.pools, offer.cost, offer.balance)) {
      // A quiet search takes the same path and shows only its final result.
      if (search.options.showProgress && elect_reporter(run)) {
        if (!report_best(search, trial, improvable)) break;
      } else if (!improvable) {
        break;
      }
      restart = !shake_best(search, trial);
    } else {
      if (end.moves == 0) trial.idleStarts++;
      if (give_up(search, trial, giveUpLimit) || !improvable) break;
      restart = true;
    }
  }

#pragma omp critical
  run.totalMoves.fetch_add(trial.pendingMoves, std::memory_order_relaxed);
}

int count_groups(const GroupMatrix &matrix, int n) {
  int groups = 0;
  for (int i = 0; i < n; i++) groups += matrix.groupLeader[i] == -1;
  return groups;
}

// One line per pool after the closing lines: its groups and primers and, with
// amplicon lengths, their total and mean.
void print_pool_contents(const int32_t *pools, int P, const GroupMatrix &matrix, const BalanceSpec &balance, int n) {
  std::vector<int64_t> groups(static_cast<size_t>(P), 0), primers(groups), length(groups);
  const bool lengths = balance.groupLength.size() == static_cast<size_t>(n);
  for (int i = 0; i < n; i++) {
    if (pools[i] < 0 || pools[i] >= P) continue;
    primers[pools[i]]++;
    if (matrix.groupLeader[i] != -1) continue;
    groups[pools[i]]++;
    if (lengths) length[pools[i]] += balance.groupLength[i];
  }
  for (int p = 0; p < P; p++) {
    std::fprintf(stderr, "Pool %d: %lld group%s, %lld primer%s", p + 1, static_cast<long long>(groups[p]),
                 groups[p] == 1 ? "" : "s", static_cast<long long>(primers[p]), primers[p] == 1 ? "" : "s");
    if (lengths)
      std::fprintf(stderr, ", amplicons %lld bases in all, %lld on average", static_cast<long long>(length[p]),
                   static_cast<long long>(groups[p] ? length[p] / groups[p] : 0));
    std::fputc('\n', stderr);
  }
}

// Every move of the run (the leaders that are not fixed, P-1 moves each, in
// leader order) and those leaders.
struct MoveList {
  std::vector<int32_t> moves, movers;
};

// False (after check_alloc's message) when memory runs out.
bool build_move_list(const GroupMatrix &matrix, int n, int P, MoveList &list) {
  if (P < 2) return true;
  // A move is one 32-bit number; so many pools that it would not fit are
  // more than memory could hold anyway.
  const int64_t capacity = static_cast<int64_t>(n) * (P - 1);
  const bool fits = capacity <= INT32_MAX;
  const bool ok1 = fits && try_resize(list.moves, static_cast<size_t>(capacity));
  const bool ok2 = fits && try_resize(list.movers, static_cast<size_t>(n));
  if (check_alloc("pool-split", __LINE__, {ok1, ok2})) return false;
  size_t len = 0, numMovers = 0;
  for (int k = 0; k < n; k++) {
    if (matrix.groupLeader[k] != -1 || matrix.fixedPool[k] != -1) continue;
    list.movers[numMovers++] = k;
    for (int step = 0; step < P - 1; step++) list.moves[len++] = k * (P - 1) + step;
  }
  list.moves.resize(len);
  list.moves.shrink_to_fit();
  list.movers.resize(numMovers);
  return true;
}

// Seeds the generator and clears the run state for a new search.
void start_run(RunState &run, const PoolSearchOptions &options, bool predictable, double minutes, long start,
               double steadyStart) {
  seed_pool_rand(predictable ? 1 : static_cast<uint32_t>(start));
  run.hasDeadline = minutes != 0;  // a negative limit is over at once
  run.deadline = steadyStart + 60.0 * minutes;
  run.steadyStart = steadyStart;
  run.stallSeconds = options.stallSeconds > 0 ? options.stallSeconds : 0;
  if (!run.stallSeconds && options.defaultStallSeconds > 0) {
    run.stallSeconds = options.defaultStallSeconds;
    run.stallGrows = true;
  }
  run.lastImprovement.store(steadyStart);
  run.nextStatus.store(steadyStart + 1.0);
  stopTrials.store(0, std::memory_order_relaxed);
}

// The thread count, the opening line and the heading of the statistics that
// follow, unless the search runs quietly.
void say_search_start(const PoolSearchOptions &options, bool predictable, int threads, double minutes, bool deltaG) {
  if (!options.showProgress) return;
  if (threads > 1) {
    if (predictable) std::fputs("NOT parallelising the pool trials, as you asked for predictability.\n", stderr);
    else std::fprintf(stderr, "Parallelising pool trials: %d threads\n", threads);
  }
  std::fprintf(stderr, "OK, here goes... (press Control-C to stop%s)\n", minutes ? " early" : "");
  print_pool_stats_heading(stderr, deltaG);
  std::fflush(stderr);
}

// The storage the moves read: the leaders' values in a square of narrow
// cells keeps them contiguous and few; where that does not fit in the memory
// budget, a square copy of the primer table when it is small, else the
// primer table itself. Every form gives the same moves.
struct SearchTables {
  GroupTable groups;
  SquareTable square;
};

SearchTables search_tables(const GroupMatrix &matrix, int n, int P, int threads, const PoolSearchOptions &options) {
  SearchTables tables;
  if (!options.primerStorage) {
    const uint64_t others = group_search_memory_needed(n, count_groups(matrix, n), P, threads, 0);
    if (!options.memoryBudget) build_group_table(tables.groups, matrix, 0);
    else if (options.memoryBudget > others) build_group_table(tables.groups, matrix, options.memoryBudget - others);
  }
  if (!tables.groups.numGroups) tables.square = square_table(matrix.pairValue.data(), n);
  return tables;
}

StopReason stop_reason_of(const RunState &run) {
  if (stopTrials.load() == 1) return StopReason::Interrupted;
  if (run.proof.load()) return StopReason::ProvenBest;
  if (stopTrials.load() == 2) return StopReason::Stall;
  if (run.limitHit.load() == kTimeLimit) return StopReason::TimeLimit;
  if (run.limitHit.load() == kStallLimit) return StopReason::Stall;
  return StopReason::ProvenBest;
}

// The search was cut short of the listed best split (a limit, Control-C, a
// give-up): that split is better, and it is what the run returns. A search
// whose threads all ended by themselves keeps its own result.
void adopt_listed_split(RunState &run, const ExactSplit &listed) {
  if (run.proof.load() || !listed.found || !(run.cutShort.load() || stopTrials.load() != 0)) return;
  if (run.haveBest.load() && !better(listed.cost, listed.balance, run.bestCost.load(), run.bestBalance.load())) return;
  run.bestPools = listed.pools;
  run.bestCost.store(listed.cost);
  run.bestBalance.store(listed.balance);
  run.haveBest.store(true);
  run.finalShown.store(false);
}

// The balancing pass on the best split, and the line that shows what it did:
// the groups per pool of the least costly split the search met, and of the
// split it returns.
void balance_best(const Search &search) {
  RunState &run = search.run;
  if (!run.haveBest.load()) return;
  const int n = search.set.numPrimers, P = search.numPools;
  const int32_t *leaders = search.matrix.groupLeader.data();
  if (!run.proof.load()) {
    BalancedSplit balanced =
        balance_pools(search.matrix, n, P, search.maxCount, search.options.balance, run.bestPools.data());
    if (balanced.steps) {
      run.bestPools = std::move(balanced.pools);
      run.bestCost.store(balanced.cost);
      run.bestBalance.store(balanced.balance);
      run.finalShown.store(false);
    }
  }
  const int32_t *before = run.cheapestPools.empty() ? run.bestPools.data() : run.cheapestPools.data();
  std::fprintf(stderr, "Balancing: pool sizes %s before, %s after\n", pool_sizes_text(before, n, P, leaders).c_str(),
               pool_sizes_text(run.bestPools.data(), n, P, leaders).c_str());
}

// The final statistics (unless a thread has just shown them), the moves line,
// the warnings on overlaps left and the proof.
void print_closing_lines(const Search &search, long moves, long start) {
  RunState &run = search.run;
  const int n = search.set.numPrimers, P = search.numPools;
  if (!run.finalShown.load() && run.haveBest.load()) {
    std::fputs("... looks like this is the best I can do:\n", stderr);
    run.overlapsShown.store(print_summary(search, run.bestPools.data()));
    std::vector<int32_t> sizes = count_pool_sizes(run.bestPools.data(), n, P, search.matrix.groupLeader.data());
    if (!sizes.empty()) print_pool_sizes(sizes.data(), P);
  }
  long elapsed = now_seconds() - start;
  if (elapsed <= 0) elapsed = 1;
  if (search.options.showProgress) {
    // A search that ends within a second says so, and its rate is per second of that.
    const double seconds = steady_clock_seconds() - search.start;
    std::fprintf(stderr, "%ld moves", moves);
    print_elapsed_seconds(seconds, elapsed);
    const long rate = seconds < 1 ? static_cast<long>(moves / (seconds > 0.001 ? seconds : 0.001)) : moves / elapsed;
    std::fprintf(stderr, " = %ld/sec\n", rate);
  }
  if (run.overlapsShown.load() != 0) {
    if (stopTrials.load() == 2 || run.proof.load() == kOverlapFloor)
      std::fputs("WARNING: There are still overlaps in these pools,\neven after this number of moves.\nYou might need more pools.\n", stderr);
    else
      std::fputs("WARNING: There are still overlaps in these pools.\nMaybe you should have let it run longer\nto see if these overlaps can be eliminated.\n", stderr);
  }
  if (run.proof.load() == kUnavoidable)
    std::fputs("This split is the best possible: every bond left in a pool is one that no split avoids.\n", stderr);
  else if (run.proof.load() == kListed)
    std::fputs("This split is the best possible: every split that keeps overlapping amplicons apart was tried.\n",
               stderr);
  else if (run.proof.load() == kOverlapFloor)
    std::fprintf(stderr, "This split is the best possible: no split into %d pools leaves fewer overlapping amplicons in one pool\n",
                 P);
}

}  // namespace

const char *stop_reason_name(StopReason reason) {
  switch (reason) {
    case StopReason::ProvenBest: return "proven-best";
    case StopReason::TimeLimit: return "time-limit";
    case StopReason::Stall: return "stall";
    case StopReason::Interrupted: return "interrupted";
  }
  return "";
}

std::vector<int32_t> optimise_pools(int numPools, double minutes, bool predictable, const DGTable *table, int maxCount,
                                    const PrimerSet &set, const GroupMatrix &matrix, const PoolSearchOptions &options,
                                    PoolSearchOutcome *outcome) {
  if (matrix.pairValue.empty()) return {};
  const int P = numPools;
  const int n = set.numPrimers;
  if (P < matrix.poolsNeeded) {
    std::fprintf(stderr, "ERROR: @%d:primers need at least %d pools, but only got %d\n", matrix.poolsNeeded,
                 matrix.poolsNeeded, P);
    return {};
  }
  MoveList moves;
  if (!build_move_list(matrix, n, P, moves)) return {};
  if (moves.moves.empty()) {
    std::fputs("Can't move anything!\n", stderr);
    return {};
  }
  RunState run;
  if (check_alloc("pool-split", __LINE__, {try_resize(run.bestPools, n)})) return {};

  const long start = now_seconds();
  const double steadyStart = steady_clock_seconds();
  start_run(run, options, predictable, minutes, start, steadyStart);
  // The previous action (the terminal-title handler on a fancy terminal) comes back afterwards.
  void (*previousAction)(int) = std::signal(SIGINT, stop_trials_handler);
  const int threads = capped_threads(omp_get_max_threads());
  say_search_start(options, predictable, threads, minutes, table != nullptr);

  const SearchTables tables = search_tables(matrix, n, P, predictable ? 1 : threads, options);
  const OverlapGraph overlaps = overlap_graph(matrix, n);
  Certificates certificates{unavoidable_cost(matrix, n),
                            balance_floor(options.balance, count_groups(matrix, n), P), ExactSplit{}};
  if (P == 2) certificates.listed = best_overlap_free_split(matrix, n, maxCount, options.balance);
  if (!overlaps.start.empty())
    certificates.overlapFloor = overlap_floor(certificates.unavoidable, overlap_pairs_floor(matrix, n, P));
  const Search search{P, maxCount, table, set, matrix, moves.moves, moves.movers, tables.square, tables.groups,
                      overlaps, run, options, certificates, steadyStart};
#pragma omp parallel num_threads(predictable ? 1 : threads)
  pool_trial(search);

  std::signal(SIGINT, previousAction == SIG_ERR ? SIG_DFL : previousAction);
  run.statusShown = wipe_status(run.statusShown);
  const StopReason stopReason = stop_reason_of(run);
  adopt_listed_split(run, certificates.listed);
  if (options.balance.on) balance_best(search);
  if (!run.proof.load() && run.haveBest.load())
    run.proof.store(proof_of(search, run.bestCost.load(), run.bestBalance.load()));

  const long moveCount = static_cast<long>(run.totalMoves.load());
  print_closing_lines(search, moveCount, start);
  const bool haveBest = run.haveBest.load();
  if (haveBest) {
    const std::vector<int32_t> numbering = numbering_as_given(search, run.bestPools.data());
    if (!numbering.empty()) renumber_pools(run.bestPools.data(), n, numbering);
    print_pool_contents(run.bestPools.data(), P, matrix, options.balance, n);
  }
  if (stopReason == StopReason::Interrupted) std::fputs("interrupted\n", stderr);
  std::fflush(stderr);
  if (outcome) {
    outcome->stopReason = stopReason;
    outcome->provenBest = run.proof.load() != kNotProven;
    outcome->cost = run.bestCost.load();
    outcome->moves = moveCount;
    outcome->seconds = now_seconds() - start;
  }
  if (!haveBest) return {};  // every thread failed to allocate its arrays
  return std::move(run.bestPools);
}
