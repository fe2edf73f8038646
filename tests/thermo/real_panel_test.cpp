// deltaG on the published panel in the shared data folder, when it is present:
// every pair (both widths) agrees with the base-by-base model, and the pool
// table is the same at one and two threads.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "primers/primer_file.hpp"
#include "thermo/dg_pool_table.hpp"
#include "thermo/pair_dg.hpp"
#include "thermo_fixtures.hpp"
#include "thermo_reference.hpp"

namespace {

// Absolute path; both tests skip when the file is absent.
const std::string panelFile = "/work/shared/data/artic-v3/primers.fa";

// A missing file yields no sequences. Each '>' header starts a new empty sequence, and the lines
// that follow are appended to it. Lines before the first header are dropped.
std::vector<std::string> panel_sequences() {
  std::vector<std::string> seqs;
  std::ifstream in(panelFile);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] == '>')
      seqs.emplace_back();
    else if (!seqs.empty())
      seqs.back() += line;
  }
  return seqs;
}

TEST(RealPanelDG, EveryPairAgreesWithTheModelInBothWidths) {
  const std::vector<std::string> seqs = panel_sequences();
  if (seqs.empty()) GTEST_SKIP() << "no shared data folder";
  const auto table = build_dg_table(DGParams{});
  const size_t n = seqs.size();
  // j starts at i, so every unordered pair is checked, including each primer against itself.
  for (size_t i = 0; i < n; i++)
    for (size_t j = i; j < n; j++) {
      // Four-mode pricing is used whenever either sequence has a degenerate letter.
      const thermo_test::Reference ref{*table, seqs[i], seqs[j],
                                       thermo_test::has_degenerate(seqs[i]) || thermo_test::has_degenerate(seqs[j])};
      int32_t want = 0, narrow = 0, wide = 0;
      const float expected = ref.best(want);
      const float v64 = pair_dG(*table, thermo_test::forward_of<uint64_t>(seqs[i]),
                                thermo_test::reversed_of<uint64_t>(seqs[j]), &narrow);
      const float v128 =
          pair_dG(*table, thermo_test::forward_of<u128>(seqs[i]), thermo_test::reversed_of<u128>(seqs[j]), &wide);
      ASSERT_TRUE(thermo_test::same_float(v64, expected)) << i << " " << j;
      ASSERT_TRUE(thermo_test::same_float(v128, expected)) << i << " " << j;
      ASSERT_EQ(narrow, want) << i << " " << j;
      ASSERT_EQ(wide, want) << i << " " << j;
    }
}

TEST(RealPanelDG, PoolTableSameAtOneAndTwoThreads) {
  FILE *in = std::fopen(panelFile.c_str(), "rb");
  if (!in) GTEST_SKIP() << "no shared data folder";
  PrimerSet set;
  // Keeps load_primers diagnostics out of the test log; the captured text is discarded.
  testing::internal::CaptureStderr();
  load_primers(set, in);
  const auto table = build_dg_table(DGParams{});
  omp_set_num_threads(1);
  const std::vector<int32_t> one = dg_pool_table(*table, set);
  omp_set_num_threads(2);
  const std::vector<int32_t> two = dg_pool_table(*table, set);
  testing::internal::GetCapturedStderr();
  // The thread count persists beyond this test, so it is put back to the processor count.
  omp_set_num_threads(omp_get_num_procs());
  ASSERT_GT(set.numPrimers, 0);
  // One entry per unordered pair including self pairs: n(n + 1) / 2, for example 6 for three
  // primers.
  EXPECT_EQ(one.size(), size_t(set.numPrimers) * (set.numPrimers + 1) / 2);
  EXPECT_EQ(one, two);
}

}  // namespace
