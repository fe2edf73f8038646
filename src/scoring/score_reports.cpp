// Whole-set score reports: the pair-score histogram and the sorted bond listing.
#include "scoring/score_reports.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "scoring/bond_display.hpp"
#include "scoring/pair_score.hpp"

namespace {

void close_unless_stdout(FILE *out) {
  if (out != stdout) fclose(out);
}

}  // namespace

bool score_bond_order(const ScoreBond &a, const ScoreBond &b) {
  if (a.score != b.score) return a.score > b.score;
  if (a.i != b.i) return a.i < b.i;
  return a.j < b.j;
}

void print_score_counts(FILE *out, const PrimerSet &set) {
  with_width(set, [&](const auto &arrays) {
    using W = typename std::decay_t<decltype(arrays.forward[0])>::Word;
    // One counter per score from 0 to the full width: a score equal to the width
    // (two full-length primers pairing end to end) gets a line of its own.
    std::array<unsigned long long, word_bits<W> + 1> counts{};
    const long n = std::max<long>(0, set.numPrimers);
    int highest = 0;
    for (long i = 0; i < n; ++i)
      for (long j = i; j < n; ++j) {
        const int s = pair_score(arrays.forward[i], arrays.reversed[j]);
        ++counts[s];
        highest = std::max(highest, s);
      }
    for (int s = 0; s <= highest; ++s) fprintf(out, "%d\t%llu\n", s, counts[s]);
  });
  close_unless_stdout(out);
}

void print_bonds(FILE *out, int threshold, const int32_t *pools, const PrimerSet &set) {
  with_width(set, [&](const auto &arrays) {
    const long n = std::max<long>(0, set.numPrimers);
    std::vector<ScoreBond> bonds;
    for (long i = 0; i < n; ++i)
      for (long j = i; j < n; ++j) {
        if (pools && pools[i] != pools[j]) continue;
        const int s = pair_score(arrays.forward[i], arrays.reversed[j]);
        if (s >= threshold) bonds.push_back({s, int32_t(i), int32_t(j)});
      }
    std::sort(bonds.begin(), bonds.end(), score_bond_order);
    for (const ScoreBond &b : bonds)
      print_bond(out, set.names[b.i], set.names[b.j], b.score, arrays.forward[b.i], arrays.reversed[b.j]);
  });
  close_unless_stdout(out);
}
