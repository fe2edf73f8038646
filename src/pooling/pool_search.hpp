// The parallel pool search: every thread climbs from random assignments by the
// single best group move, shakes or restarts at local optima, and shares one
// best solution; Control-C, a time limit or a long fruitless stretch ends it.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "pooling/group_matrix.hpp"
#include "pooling/pool_bounds.hpp"
#include "pooling/pool_cost.hpp"
#include "primers/primer_set.hpp"

struct DGTable;

// 0 while a search runs, 1 after Control-C, 2 after a thread gave up.
extern std::atomic<int> stopTrials;

// What a search may do beyond the time limit and predictability.
struct PoolSearchOptions {
  double stallSeconds = 0;  // stop when the best has not improved for this long; 0: never
  // Without stallSeconds: stop when the best has not improved for this long,
  // or for as long as the search took to find it if that is longer (so a
  // search that still improves goes on); 0: never.
  double defaultStallSeconds = 0;
  BalanceSpec balance;      // on: among splits of equal cost, the most even pools win
  bool statusLine = false;  // redraw a status line on standard error (the caller knows it is a terminal)
  // false: only the final statistics, errors and warnings on standard error
  // (no thread count, statistics of each new best, moves or time)
  bool showProgress = true;
  int32_t giveUpMoves = 0;  // fruitless moves (over the team) before a thread gives up; 0: ten million
  uint64_t memoryBudget = 0;  // bytes the run may take; the group-level storage is used when it fits (0: no limit)
  bool primerStorage = false;  // keep the values per primer pair (slower; the same moves and results)
  // Per primer, the pool its input gave (from 0), or -1; the split found is
  // shown and returned with its pools numbered to agree with these as far as
  // possible (not when a name forces a pool: those numbers hold already).
  std::vector<int32_t> givenPools;
};

// Why a search stopped: its best cannot be bettered (proven, or nothing is
// left to improve), the time limit, no improvement for too long (--stall or
// too many fruitless moves), or Control-C.
enum class StopReason { ProvenBest, TimeLimit, Stall, Interrupted };

// "proven-best", "time-limit", "stall" or "interrupted".
const char *stop_reason_name(StopReason reason);

// How the search ended, for a caller that wants to know.
struct PoolSearchOutcome {
  StopReason stopReason = StopReason::ProvenBest;
  bool provenBest = false;  // no split is better under the search's ordering
  BondProfile cost = 0;     // of the returned split
  long moves = 0;           // moves made by all threads
  long seconds = 0;         // how long the search ran
};

// Divides the groups of `matrix` into numPools pools (at least 2). minutes 0:
// no time limit (fractions allowed); predictable: one thread and a fixed
// seed; maxCount 0: no limit on groups per pool; the deltaG table only selects
// the statistics form. Runs at most THREADS_PER_CORE threads per available
// core. Stops as soon as its best split is proven the best possible; after
// Control-C it says "interrupted" on a line of its own, after its closing
// lines. Returns the pool of every primer, or an empty vector.
std::vector<int32_t> optimise_pools(int numPools, double minutes, bool predictable, const DGTable *table, int maxCount,
                                    const PrimerSet &set, const GroupMatrix &matrix,
                                    const PoolSearchOptions &options = {}, PoolSearchOutcome *outcome = nullptr);
