// Small fixtures shared by the pool-splitting tests: hand-made sets of a
// given size, triangular pair tables and FASTA text from records (primer sets
// from that text and random bases come from the shared test support).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pooling/grouping.hpp"
#include "primers/primer_set.hpp"
#include "test_support.hpp"

namespace pool_test {

using ambrel_test::primers_from_text;
using ambrel_test::random_bases;

// A set with only a primer count and width, for operations that read nothing
// else (the pair values come from a hand-made table).
inline PrimerSet sized_set(int n, bool wide = false) {
  PrimerSet set;
  set.numPrimers = n;
  set.maxLen = wide ? 100 : 30;
  return set;
}

// Triangular table over n primers built from a function of the pair (i < j);
// the diagonal is 0.
template <class F>
std::vector<int32_t> table_of(int n, F value) {
  std::vector<int32_t> t(pair_table_size(n), 0);
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++) t[pair_index(i, j, n)] = value(i, j);
  return t;
}

// FASTA text with one record per (name, sequence).
inline std::string fasta_of(const std::vector<std::pair<std::string, std::string>> &records) {
  std::string text;
  for (const auto &[name, seq] : records) text += ">" + name + "\n" + seq + "\n";
  return text;
}

}  // namespace pool_test
