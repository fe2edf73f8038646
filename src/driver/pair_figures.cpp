// Passes over every primer pair for the bonds table and the summary, each
// thread with its own tallies, merged at the end; the same figures and order
// at any number of threads.
#include "driver/pair_figures.hpp"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <new>
#include <optional>

#include "common/memory_budget.hpp"
#include "primers/tags.hpp"
#include "thermo/pair_rating.hpp"

namespace {

// Calls visit(tally, i, j, value) for every pair i <= j with the tags on; each
// thread fills a tally made by `make`, and `merge` adds it to `total`.
template <class Tally, class Make, class Visit, class Merge>
void over_pairs(BatchSettings &settings, const PairMeasure &measure, Tally &total, Make make, Visit visit,
                Merge merge) {
  const int32_t n = std::max(settings.set.numPrimers, 0);
  apply_tags(settings.set);
  // An allocation that fails inside the threads cannot leave them as an
  // exception: it is noted, and thrown again once the team has finished.
  std::atomic<bool> outOfMemory{false};
  {
    const PairRating rate(measure.table, settings.set);
    with_width(settings.set, [&](const auto &arrays) {
#pragma omp parallel
      {
        // Every thread meets the loop, whatever failed, so that none waits
        // at its end for a thread that left.
        std::optional<Tally> mine;
        try {
          mine.emplace(make());
        } catch (const std::bad_alloc &) {
          outOfMemory.store(true);
        }
#pragma omp for schedule(dynamic, 1)
        for (int32_t i = 0; i < n; i++) {
          if (!mine || outOfMemory.load(std::memory_order_relaxed)) continue;
          try {
            for (int32_t j = i; j < n; j++) visit(*mine, i, j, rate(arrays, i, j));
          } catch (const std::bad_alloc &) {
            outOfMemory.store(true);
          }
        }
#pragma omp critical
        {
          try {
            if (mine && !outOfMemory.load()) merge(total, *mine);
          } catch (const std::bad_alloc &) {
            outOfMemory.store(true);
          }
        }
      }
    });
  }
  remove_tags(settings.set);
  if (outOfMemory.load()) throw std::bad_alloc();
}

// The sort key of a listed bond: smaller keys are listed first. A score is
// its own slice; deltaG is cut into slices of 0.01 kcal/mol.
int64_t bond_key(const PairMeasure &measure, float value) {
  if (!measure.deltaG()) return -static_cast<int64_t>(value);
  const double hundredths = std::floor(static_cast<double>(value) * 100.0);
  if (hundredths >= 9e18) return INT64_MAX;
  if (hundredths <= -9e18) return INT64_MIN;
  return static_cast<int64_t>(hundredths);
}

struct Bond {
  float value;
  int32_t i, j;
};

}  // namespace

bool is_listed_bond(const BatchSettings &settings, const PairMeasure &measure, float x) {
  if (settings.printBonds) {
    if (measure.deltaG()) return x <= settings.bondThreshold;
    return !std::isnan(settings.bondThreshold) && x >= std::trunc(settings.bondThreshold);
  }
  return measure.deltaG() ? x < 0 : x > 0;
}

PairFigures pair_figures(BatchSettings &settings, const std::vector<int32_t> &pools, int numPools) {
  PairFigures figures;
  figures.measure = pair_measure(settings);
  figures.strongestInPool.assign(static_cast<size_t>(std::max(numPools, 0)), std::nullopt);
  const PairMeasure measure = figures.measure;
  const bool listing = settings.bondsTable.has_value();
  over_pairs(
      settings, measure, figures, [&] { return PairFigures{measure, {}, figures.strongestInPool, {}}; },
      [&](PairFigures &t, int32_t i, int32_t j, float x) {
        if (!measure.deltaG() || std::isfinite(x)) t.histogram[measure.deltaG() ? std::floor(x * 2.0) / 2.0 : x]++;
        if (listing && is_listed_bond(settings, measure, x)) t.bondsByKey[bond_key(measure, x)]++;
        if (pools.empty() || pools[size_t(i)] != pools[size_t(j)] || !std::isfinite(x)) return;
        const size_t p = static_cast<size_t>(pools[size_t(i)]);
        if (p >= t.strongestInPool.size()) return;
        std::optional<float> &s = t.strongestInPool[p];
        if (!s || stronger_bond(measure, x, *s)) s = x;
      },
      [&](PairFigures &total, const PairFigures &mine) {
        for (auto [value, count] : mine.histogram) total.histogram[value] += count;
        for (auto [key, count] : mine.bondsByKey) total.bondsByKey[key] += count;
        for (size_t p = 0; p < total.strongestInPool.size(); p++) {
          const std::optional<float> &s = mine.strongestInPool[p];
          std::optional<float> &t = total.strongestInPool[p];
          if (s && (!t || stronger_bond(measure, *s, *t))) t = s;
        }
      });
  return figures;
}

bool for_each_listed_bond(BatchSettings &settings, const PairFigures &figures, uint64_t budget,
                          const std::function<void(int32_t, int32_t, float)> &write) {
  const PairMeasure measure = figures.measure;
  // A slice is held twice at most: in the threads' lists, then together.
  const uint64_t room = budget ? std::max<uint64_t>(budget / (2 * sizeof(Bond)), 1) : UINT64_MAX;
  auto it = figures.bondsByKey.begin();
  while (it != figures.bondsByKey.end()) {
    // The next slice: as many whole keys as the room takes.
    const int64_t first = it->first;
    uint64_t count = 0;
    int64_t last = first;
    while (it != figures.bondsByKey.end() && (count == 0 || count + it->second <= room)) {
      count += it->second;
      last = it->first;
      ++it;
    }
    if (count > room) {
      if (measure.deltaG()) {
        std::fprintf(stderr,
                     "Not enough memory to sort the bonds table: %llu bonds of one value need %s, over the budget "
                     "of %s (--memory=GB)\n",
                     static_cast<unsigned long long>(count), memory_size_text(2 * count * sizeof(Bond)).c_str(),
                     memory_size_text(budget).c_str());
        return false;
      }
      // Scores of one slice are equal, so their order is that of the pairs:
      // written as they come, on one thread, with nothing held.
      const int32_t n = std::max(settings.set.numPrimers, 0);
      apply_tags(settings.set);
      {
        const PairRating rate(measure.table, settings.set);
        with_width(settings.set, [&](const auto &arrays) {
          for (int32_t i = 0; i < n; i++)
            for (int32_t j = i; j < n; j++) {
              const float x = rate(arrays, i, j);
              if (is_listed_bond(settings, measure, x) && bond_key(measure, x) == first) write(i, j, x);
            }
        });
      }
      remove_tags(settings.set);
      continue;
    }
    std::vector<Bond> slice;
    slice.reserve(count);
    over_pairs(
        settings, measure, slice, [] { return std::vector<Bond>(); },
        [&](std::vector<Bond> &t, int32_t i, int32_t j, float x) {
          if (!is_listed_bond(settings, measure, x)) return;
          const int64_t key = bond_key(measure, x);
          if (key >= first && key <= last) t.push_back({x, i, j});
        },
        [](std::vector<Bond> &total, const std::vector<Bond> &mine) {
          total.insert(total.end(), mine.begin(), mine.end());
        });
    std::sort(slice.begin(), slice.end(), [&](const Bond &a, const Bond &b) {
      if (stronger_bond(measure, a.value, b.value)) return true;
      if (stronger_bond(measure, b.value, a.value)) return false;
      return a.i != b.i ? a.i < b.i : a.j < b.j;
    });
    for (const Bond &b : slice) write(b.i, b.j, b.value);
  }
  return true;
}
