// The pool search: a team of threads, each climbing from random assignments
// by the best single group move, sharing one best solution under the lock,
// with progress reports, a time limit, give-up and Control-C.
#include "pooling/pool_search.hpp"

#include <omp.h>

#include <csignal>
#include <cstdio>
#include <ctime>

#include "driver/console.hpp"
#include "pooling/pool_cost.hpp"
#include "pooling/pool_stats.hpp"

std::atomic<int> stopTrials{0};

namespace {

constexpr long kReportSeconds = 3;
constexpr int32_t kGiveUpMoves = 10000000;

// Run state shared by the search threads. Fields that are tested without the
// lock (fast paths, flags) are atomics; bestPools is touched only under it.
struct RunState {
  std::vector<int32_t> bestPools;
  std::atomic<BondProfile> bestCost{0};
  std::atomic<bool> haveBest{false};
  std::atomic<int64_t> totalMoves{0};
  std::atomic<long> lastReport{0};
  std::atomic<uint64_t> reportRequest[2] = {0, 0};  // thread t uses bit t mod 128
  std::atomic<int> overlapsShown{0};
  std::atomic<bool> finalShown{false};
  long deadline = 0;
};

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
  RunState &run;
};

void apply_move(const Search &s, int m, int32_t *pools, BondProfile *profiles, int32_t *counts) {
  const int32_t *leaders = s.matrix.groupLeader.data();
  if (s.square.n) move_group(m, s.square, leaders, s.numPools, pools, profiles, counts);
  else move_group(m, s.set.numPrimers, s.matrix.pairValue.data(), leaders, s.numPools, pools, profiles, counts);
}

long now_seconds() { return static_cast<long>(std::time(nullptr)); }

void stop_trials_handler(int) { stopTrials.store(1, std::memory_order_relaxed); }

// Short statistics of an assignment on standard error, in the run's form.
int print_summary(const Search &s, const int32_t *pools) {
  const int32_t *values = s.matrix.pairValue.data();
  if (s.table) return print_pool_summary_dg(pools, values, stderr, s.set);
  return print_pool_summary(pools, values, s.set);
}

// The thread's own assignment and the tables that follow it.
struct Trial {
  std::vector<int32_t> pools;
  std::vector<BondProfile> profiles;
  std::vector<int32_t> counts;
  int32_t pendingMoves = 0;  // moves not yet in totalMoves; also the give-up counter
};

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

bool all_pools_full(const Search &s, const Trial &trial) {
  for (int p = 0; p < s.numPools; p++)
    if (trial.counts[p] < s.maxCount) return false;
  return true;
}

// A few random moves away from the thread's assignment. False when no move is
// allowed at all (every move's target pool is full under maxCount).
bool shake(const Search &s, Trial &trial) {
  const int P = s.numPools;
  const size_t len = s.moveList.size();
  const int times = pool_rand() % 5 + 5;
  for (int t = 0; t < times; t++) {
    size_t q = static_cast<size_t>(pool_rand()) % len;
    if (s.maxCount) {
      // Look once round the list for a move into a pool that still has room.
      size_t tried = 0;
      for (; tried < len; tried++, q = (q + 1 == len) ? 0 : q + 1) {
        const int k = s.movers[q / (P - 1)];
        const int target = (trial.pools[k] + static_cast<int>(q % (P - 1)) + 1) % P;
        if (trial.counts[target] < s.maxCount) break;
      }
      if (tried == len) return false;
    }
    apply_move(s, s.moveList[q], trial.pools.data(), trial.profiles.data(), trial.counts.data());
  }
  return true;
}

void pool_trial(const Search &s) {
  RunState &run = s.run;
  const int P = s.numPools;
  const int n = s.set.numPrimers;
  const int thread = omp_get_thread_num();
  const int team = omp_get_num_threads();
  const int32_t *values = s.matrix.pairValue.data();
  const int32_t *leaders = s.matrix.groupLeader.data();

  Trial trial;
  const bool ok1 = try_resize(trial.profiles, static_cast<size_t>(n) * static_cast<size_t>(P));
  const bool ok2 = try_resize(trial.counts, P);
  if (check_alloc("pool-split", __LINE__, {ok1, ok2})) return;
  if (check_alloc("pool-split", __LINE__, {try_resize(trial.pools, n)})) return;
  const int32_t giveUpLimit = kGiveUpMoves / (team > 10 ? 10 : team);

  enum class Next { Restart, Climb } next = Next::Restart;
  for (;;) {
    if (next == Next::Restart)
      randomise_pools(n, leaders, s.matrix.fixedPool.data(), values, P, trial.pools.data(), trial.profiles.data(),
                      trial.counts.data(), s.maxCount);

    bool atOptimum = false;
    for (;;) {
      uint64_t gain;
      const int move = best_move(s.movers.data(), static_cast<int>(s.movers.size()), P, s.maxCount,
                                 trial.pools.data(), trial.profiles.data(), trial.counts.data(), gain);
      answer_report_request(run, thread, trial);
      if (stopTrials.load(std::memory_order_relaxed) != 0 || (run.deadline && now_seconds() >= run.deadline)) break;
      if (gain == 0) {
        atOptimum = true;
        break;
      }
      apply_move(s, s.moveList[move], trial.pools.data(), trial.profiles.data(), trial.counts.data());
      trial.pendingMoves++;
    }

    const BondProfile cost = total_cost(trial.pools.data(), values, s.set);
    const bool improvable = atOptimum && profile_top(cost) >= 1;
    bool newBest = false;
    if (!run.haveBest.load(std::memory_order_relaxed) || cost < run.bestCost.load(std::memory_order_relaxed)) {
#pragma omp critical
      {
        if (!run.haveBest.load(std::memory_order_relaxed) || cost < run.bestCost.load(std::memory_order_relaxed)) {
          run.bestPools = trial.pools;
          run.bestCost.store(cost, std::memory_order_relaxed);
          run.haveBest.store(true, std::memory_order_relaxed);
          run.totalMoves.fetch_add(trial.pendingMoves, std::memory_order_relaxed);
          trial.pendingMoves = 0;
          newBest = true;
        }
      }
    }

    if (newBest) {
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
      if (report) {
        run.overlapsShown.store(print_summary(s, trial.pools.data()), std::memory_order_relaxed);
        print_pool_sizes(trial.counts.data(), P);
        if (!improvable) {
          run.finalShown.store(true, std::memory_order_relaxed);
          break;
        }
        std::fprintf(stderr, "Local maxima found after %ld moves\nTrying to better it... (press Control-C to stop)\n",
                     static_cast<long>(run.totalMoves.load(std::memory_order_relaxed)));
        std::fflush(stderr);
      } else if (!improvable) {
        break;
      }
    } else {
      if (trial.pendingMoves > giveUpLimit && stopTrials.load(std::memory_order_relaxed) == 0) {
        std::fputs("Too many moves without improvement: giving up\n", stderr);
        stopTrials.store(2, std::memory_order_relaxed);
        break;
      }
      if (!improvable) break;
      next = Next::Restart;
      continue;
    }

    // Shake the new best, unless no move is possible: then start afresh.
    if ((s.maxCount && all_pools_full(s, trial)) || !shake(s, trial)) {
      trial.pendingMoves = 0;
      next = Next::Restart;
      continue;
    }
    trial.pendingMoves = 1;
    next = Next::Climb;
  }

#pragma omp critical
  run.totalMoves.fetch_add(trial.pendingMoves, std::memory_order_relaxed);
}

}  // namespace

std::vector<int32_t> optimise_pools(int numPools, int minutes, bool predictable, const DGTable *table, int maxCount,
                                    const PrimerSet &set, const GroupMatrix &matrix) {
  if (matrix.pairValue.empty()) return {};
  const int P = numPools;
  const int n = set.numPrimers;
  if (P < matrix.poolsNeeded) {
    std::fprintf(stderr, "ERROR: @%d:primers need at least %d pools, but only got %d\n", matrix.poolsNeeded,
                 matrix.poolsNeeded, P);
    return {};
  }

  std::vector<int32_t> moveList, movers;
  if (P >= 2) {
    // A move is one 32-bit number; so many pools that it would not fit are
    // more than memory could hold anyway.
    const int64_t capacity = static_cast<int64_t>(n) * (P - 1);
    const bool fits = capacity <= INT32_MAX;
    const bool ok1 = fits && try_resize(moveList, static_cast<size_t>(capacity));
    const bool ok2 = fits && try_resize(movers, static_cast<size_t>(n));
    if (check_alloc("pool-split", __LINE__, {ok1, ok2})) return {};
    size_t len = 0, numMovers = 0;
    for (int k = 0; k < n; k++) {
      if (matrix.groupLeader[k] != -1 || matrix.fixedPool[k] != -1) continue;
      movers[numMovers++] = k;
      for (int step = 0; step < P - 1; step++) moveList[len++] = k * (P - 1) + step;
    }
    moveList.resize(len);
    moveList.shrink_to_fit();
    movers.resize(numMovers);
  }
  if (moveList.empty()) {
    std::fputs("Can't move anything!\n", stderr);
    return {};
  }

  RunState run;
  if (check_alloc("pool-split", __LINE__, {try_resize(run.bestPools, n)})) return {};

  const long start = now_seconds();
  seed_pool_rand(predictable ? 1 : static_cast<uint32_t>(start));
  if (minutes) run.deadline = start + 60L * minutes;
  stopTrials.store(0, std::memory_order_relaxed);
  // The previous action (the terminal-title handler on a fancy terminal) comes back afterwards.
  void (*previousAction)(int) = std::signal(SIGINT, stop_trials_handler);

  const int threads = omp_get_max_threads();
  if (threads > 1) {
    if (predictable) {
      omp_set_num_threads(1);
      std::fputs("NOT parallelising the pool trials, as you asked for predictability.\n", stderr);
    } else {
      std::fprintf(stderr, "Parallelising pool trials: %d threads\n", threads);
    }
  }
  std::fprintf(stderr, "OK, here goes... (press Control-C to stop%s)\n", minutes ? " early" : "");
  std::fflush(stderr);

  // Moves read one primer's values at a time: a square copy keeps them contiguous.
  const SquareTable square = square_table(matrix.pairValue.data(), n);
  const Search search{P, maxCount, table, set, matrix, moveList, movers, square, run};
#pragma omp parallel
  pool_trial(search);

  std::signal(SIGINT, previousAction == SIG_ERR ? SIG_DFL : previousAction);

  const bool haveBest = run.haveBest.load();
  if (!run.finalShown.load() && haveBest) {
    std::fputs("... looks like this is the best I can do:\n", stderr);
    run.overlapsShown.store(print_summary(search, run.bestPools.data()));
    std::vector<int32_t> sizes = count_pool_sizes(run.bestPools.data(), n, P, matrix.groupLeader.data());
    if (!sizes.empty()) print_pool_sizes(sizes.data(), P);
  }
  long elapsed = now_seconds() - start;
  if (elapsed <= 0) elapsed = 1;
  const long moves = static_cast<long>(run.totalMoves.load());
  std::fprintf(stderr, "%ld moves", moves);
  print_elapsed_time(elapsed);
  std::fprintf(stderr, " = %ld/sec\n", moves / elapsed);
  if (run.overlapsShown.load() != 0) {
    if (stopTrials.load() == 2)
      std::fputs("WARNING: There are still overlaps in these pools,\neven after this number of moves.\nYou might need more pools.\n", stderr);
    else
      std::fputs("WARNING: There are still overlaps in these pools.\nMaybe you should have let it run longer\nto see if these overlaps can be eliminated.\n", stderr);
  }
  std::fflush(stderr);
  if (!haveBest) return {};  // every thread failed to allocate its arrays
  return std::move(run.bestPools);
}
