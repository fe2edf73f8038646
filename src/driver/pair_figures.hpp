// The figures of every primer pair that the bonds table and the JSON summary
// report, gathered in passes over the pairs that never hold the whole pair
// table: counts by value, each pool's strongest bond, and the listed bonds in
// order, sorted a slice of values at a time within the memory budget.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "driver/options.hpp"
#include "driver/pair_measure.hpp"

struct PairFigures {
  PairMeasure measure;
  // Every unordered pair once and every self pair, tags on, as --counts
  // counts them: by score, or by half-kcal deltaG range (the lower bound);
  // pairs with no finite deltaG are not counted.
  std::map<double, long> histogram;
  std::vector<std::optional<float>> strongestInPool;  // per pool, of pairs within it
  std::map<int64_t, uint64_t> bondsByKey;             // the listed bonds, counted by sort key
};

// Whether a pair's value is listed in the bonds table: at or beyond the
// --print-bonds threshold, or any bond at all without one.
bool is_listed_bond(const BatchSettings &settings, const PairMeasure &measure, float value);

// One pass over every pair (i <= j) with the tags on; `pools` (per primer,
// from 0) may be empty when there are no pools.
PairFigures pair_figures(BatchSettings &settings, const std::vector<int32_t> &pools, int numPools);

// Calls `write(i, j, value)` for every listed bond in the table's order:
// stronger first, then by i and j. At most `budget` bytes of bonds are held
// at once (0: no limit), so a large table takes several passes. False, after
// "Not enough memory to sort the bonds table: ...", when one slice of equal
// sort keys does not fit.
bool for_each_listed_bond(BatchSettings &settings, const PairFigures &figures, uint64_t budget,
                          const std::function<void(int32_t, int32_t, float)> &write);
