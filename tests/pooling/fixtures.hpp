// Small fixtures shared by the pool-splitting tests: primer sets loaded from
// FASTA text, hand-made sets of a given size, and triangular pair tables.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pooling/grouping.hpp"
#include "primers/primer_file.hpp"
#include "primers/primer_set.hpp"

namespace pool_test {

// A set loaded from FASTA text, the way the program loads a file.
inline PrimerSet load_set(const std::string &fasta) {
  PrimerSet set;
  std::string copy = fasta;
  FILE *in = fmemopen(copy.data(), copy.size(), "rb");
  load_primers(set, in);
  return set;
}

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

// A random sequence of ACGT of the given length.
inline std::string random_bases(std::mt19937 &rng, int length) {
  static const char letters[] = "ACGT";
  std::string s;
  for (int i = 0; i < length; i++) s += letters[rng() % 4];
  return s;
}

// FASTA text with one record per (name, sequence).
inline std::string fasta_of(const std::vector<std::pair<std::string, std::string>> &records) {
  std::string text;
  for (const auto &[name, seq] : records) text += ">" + name + "\n" + seq + "\n";
  return text;
}

}  // namespace pool_test
