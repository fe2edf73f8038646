// Whole-set score reports: the pair-score histogram and the sorted bond listing.
// The pair scores are computed by an OpenMP team; everything is written on the
// calling thread in a fixed order, so the output is the same at any thread count.
#include "scoring/score_reports.hpp"

#include <algorithm>
#include <array>
#include <new>
#include <vector>

#include <omp.h>

#include "common/console.hpp"
#include "primers/pair_table.hpp"
#include "scoring/bond_display.hpp"
#include "scoring/pair_score.hpp"

namespace {

void close_unless_stdout(FILE *out) {
  if (out != stdout) fclose(out);
}

template <class Arrays>
using WordOf = typename std::decay_t<decltype(std::declval<Arrays>().forward[0])>::Word;

// Scores of rows [i0, i1) of the upper triangle (j >= i) into `scores`, row r
// of the block at r * n. Pairs in different pools are marked -1.
template <class W>
void score_rows(const PrimerArrays<W> &arrays, const int32_t *pools, long n, long i0, long i1,
                std::vector<int> &scores) {
  // Rows of one block differ in length by at most the block's height: the
  // balanced split of the block's rows keeps the threads about even.
  for_each_row_balanced(static_cast<int32_t>(i1 - i0), nullptr, 0, [&](int32_t r) {
    const long i = i0 + r;
    int *row = scores.data() + r * n;
    const Primer<W> first = arrays.forward[i];
    for (long j = i; j < n; ++j)
      row[j] = (pools && pools[i] != pools[j]) ? -1 : pair_score(first, arrays.reversed[j]);
  });
}

// Rows per block so that a block of scores stays near 4 MB.
long rows_per_block(long n) { return std::clamp<long>((1L << 20) / std::max(1L, n), 1L, std::max(1L, n)); }

template <class W>
void list_bonds(FILE *out, int threshold, const int32_t *pools, const PrimerSet &set,
                const PrimerArrays<W> &arrays, size_t maxHeld) {
  const long n = std::max<long>(0, set.numPrimers);
  std::vector<ScoreBond> held;
  bool holding = true;  // false once the bonds cannot all be held for sorting
  auto write = [&](const ScoreBond &b) {
    print_bond(out, set.names[b.i], set.names[b.j], b.score, arrays.forward[b.i], arrays.reversed[b.j]);
  };
  auto take = [&](int s, long i, long j) {
    if (s < 0 || s < threshold) return;  // -1: not in one pool
    const ScoreBond bond{s, int32_t(i), int32_t(j)};
    if (holding) {
      if (held.size() < maxHeld) {
        try {
          held.push_back(bond);
          return;
        } catch (const std::bad_alloc &) {
        }
      }
      // What is held so far came in primer order: write it, then go on unsorted.
      holding = false;
      for (const ScoreBond &b : held) write(b);
      std::vector<ScoreBond>().swap(held);
    }
    write(bond);
  };

  std::vector<int> scores;
  long block = rows_per_block(n);
  if (!try_resize(scores, size_t(block) * size_t(n))) block = 0;  // score one pair at a time
  if (block == 0) {
    for (long i = 0; i < n; ++i)
      for (long j = i; j < n; ++j)
        if (!pools || pools[i] == pools[j]) take(pair_score(arrays.forward[i], arrays.reversed[j]), i, j);
  } else {
    for (long i0 = 0; i0 < n; i0 += block) {
      const long i1 = std::min(n, i0 + block);
      score_rows(arrays, pools, n, i0, i1, scores);
      for (long i = i0; i < i1; ++i)
        for (long j = i; j < n; ++j) take(scores[(i - i0) * n + j], i, j);
    }
  }
  if (holding) {
    std::sort(held.begin(), held.end(), score_bond_order);
    for (const ScoreBond &b : held) write(b);
  }
}

}  // namespace

bool score_bond_order(const ScoreBond &a, const ScoreBond &b) {
  if (a.score != b.score) return a.score > b.score;
  if (a.i != b.i) return a.i < b.i;
  return a.j < b.j;
}

void print_score_counts(FILE *out, const PrimerSet &set) {
  with_width(set, [&](const auto &arrays) {
    using W = WordOf<decltype(arrays)>;
    // One counter per score from 0 to the full width: a score equal to the width
    // (two full-length primers pairing end to end) gets a line of its own.
    // Counters are 64-bit: a set of 100,000 primers has 5 billion pairs.
    using Counts = std::array<unsigned long long, word_bits<W> + 1>;
    const int32_t n = std::max(0, set.numPrimers);
    // One tally per thread, added up afterwards: sums do not depend on which
    // thread counted what.
    std::vector<Counts> tallies(static_cast<size_t>(omp_get_max_threads()), Counts{});
    for_each_row_balanced(n, nullptr, 0, [&](int32_t i, int thread) {
      Counts &local = tallies[static_cast<size_t>(thread)];
      const Primer<W> first = arrays.forward[i];
      for (int32_t j = i; j < n; ++j) ++local[pair_score(first, arrays.reversed[j])];
    });
    Counts counts{};
    for (const Counts &local : tallies)
      for (size_t s = 0; s < local.size(); ++s) counts[s] += local[s];
    int highest = 0;
    for (int s = 0; s <= word_bits<W>; ++s)
      if (counts[s]) highest = s;
    for (int s = 0; s <= highest; ++s) fprintf(out, "%d\t%llu\n", s, counts[s]);
  });
  close_unless_stdout(out);
}

void print_bonds_capped(FILE *out, int threshold, const int32_t *pools, const PrimerSet &set,
                        size_t maxHeld) {
  with_width(set, [&](const auto &arrays) { list_bonds(out, threshold, pools, set, arrays, maxHeld); });
  close_unless_stdout(out);
}

void print_bonds(FILE *out, int threshold, const int32_t *pools, const PrimerSet &set) {
  print_bonds_capped(out, threshold, pools, set, SIZE_MAX);
}
