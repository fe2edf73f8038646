// The counts of a multiset of pair values (0 to OVERLAP_VALUE) with its
// profile at hand: a bit per value present and a bit per non-empty word of
// those, so that the largest value is found in a few steps however the
// multiset changes. Exact searches and the balancing pass keep the values of
// the pairs that share a pool in one of these.
#pragma once

#include <cstdint>
#include <vector>

#include "pooling/group_matrix.hpp"
#include "pooling/pool_cost.hpp"

class ValueCounts {
 public:
  ValueCounts() : counts_(kValues, 0) {}

  // `times` more (or, negative, fewer) of the value v, 0 <= v <= OVERLAP_VALUE.
  void add(int32_t v, int64_t times) {
    const int64_t before = counts_[v];
    counts_[v] += times;
    if ((before == 0) != (counts_[v] == 0)) {
      words_[v >> 6] ^= uint64_t{1} << (v & 63);
      const bool empty = words_[v >> 6] == 0;
      uint64_t &summary = summary_[v >> 12];
      const uint64_t bit = uint64_t{1} << ((v >> 6) & 63);
      summary = empty ? summary & ~bit : summary | bit;
    }
  }

  // The BondProfile of the multiset (0 when it is empty).
  BondProfile profile() const {
    for (int s = kSummaryWords - 1; s >= 0; s--) {
      if (!summary_[s]) continue;
      const int w = s * 64 + 63 - __builtin_clzll(summary_[s]);
      const int32_t top = w * 64 + 63 - __builtin_clzll(words_[w]);
      const auto at = [&](int32_t v) { return v >= 0 ? static_cast<uint64_t>(counts_[v]) : uint64_t{0}; };
      return profile_from_counts(top, at(top), at(top - 1), at(top - 2));
    }
    return 0;
  }

 private:
  static constexpr int kWords = (OVERLAP_VALUE + 64) / 64;  // OVERLAP_VALUE itself included
  static constexpr int kSummaryWords = (kWords + 63) / 64;
  static constexpr int kValues = kWords * 64;
  std::vector<int64_t> counts_;
  uint64_t words_[kWords] = {};
  uint64_t summary_[kSummaryWords] = {};
};
