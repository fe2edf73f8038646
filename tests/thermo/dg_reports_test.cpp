// The deltaG reports: the sorted bond listing with its progress lines, the pool
// filter and the order of ties, and the deltaG range table with its labels.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstdio>
#include <limits>

#include "thermo/dg_pool_table.hpp"
#include "thermo/dg_reports.hpp"
#include "bond_text.hpp"
#include "test_support.hpp"
#include "thermo_fixtures.hpp"

namespace {

using ambrel_test::read_file;

// Each test gets a fresh default table, its own temporary directory and one report path. err keeps
// the last captured standard error after whole_second_durations, and the expected progress text
// always reads one second.
class DGReports : public ::testing::Test {
 protected:
  std::unique_ptr<DGTable> table = build_dg_table(DGParams{});
  ambrel_test::TempDir dir;
  std::string path = dir.path("report.txt");
  std::string err;

  // Tests change the OpenMP thread count, and that setting outlives a test, so it is set back to
  // the processor count afterwards.
  void TearDown() override { omp_set_num_threads(omp_get_num_procs()); }

  // Runs the listing into a file; returns what the file holds.
  std::string bonds_to_file(const PrimerSet &set, float threshold, const int32_t *pools = nullptr) {
    // Mode "w" truncates the file, so a second call in the same test returns only the second
    // listing.
    FILE *out = fopen(path.c_str(), "w");
    testing::internal::CaptureStderr();
    // A null pool array applies no pool filter; x versus y is listed below only when no pools are
    // given.
    print_dg_bonds(out, pools, *table, threshold, set);
    err = ambrel_test::whole_second_durations(testing::internal::GetCapturedStderr());
    return read_file(path);
  }

  std::string ranges_to_file(const PrimerSet &set) {
    FILE *out = fopen(path.c_str(), "w");
    testing::internal::CaptureStderr();
    count_dg_ranges(*table, out, set);
    err = ambrel_test::whole_second_durations(testing::internal::GetCapturedStderr());
    return read_file(path);
  }
};

// Each phase prints a line ending in a space, returns the cursor with \r, and overwrites that line
// with its done message.
const char fileProgress[] =
    "Sorting... \rSorting... done (1 second)\nOutputting... \rOutputting... done (1 second)\n";

// Ten A against ten T bind at -1.68, below the -1.0 threshold, so exactly one pair is drawn.
TEST_F(DGReports, BondListingDrawsTheBestAlignment) {
  const PrimerSet set = thermo_test::make_set({{"a", "AAAAAAAAAA"}, {"t", "TTTTTTTTTT"}});
  EXPECT_EQ(bonds_to_file(set, -1.0f),
            thermo_test::span_bond_text("a versus t", 19, 19, "-1.68", "AAAAAAAAAA", "||||||||||", "TTTTTTTTTT"));
  EXPECT_EQ(err, fileProgress);
}

// At -5.0 the only bond, -1.68, is too weak, so the file stays empty, yet both progress phases are
// still reported.
TEST_F(DGReports, NothingAtTheThresholdStillReportsProgress) {
  const PrimerSet set = thermo_test::make_set({{"a", "AAAAAAAAAA"}, {"t", "TTTTTTTTTT"}});
  EXPECT_EQ(bonds_to_file(set, -5.0f), "");
  EXPECT_EQ(err, fileProgress);
}

// When the listing goes to standard output, only the sorting phase appears on standard error, and
// the output starts with the 11-character header line.
TEST_F(DGReports, ListingOnStandardOutputHasNoOutputtingLines) {
  const PrimerSet set = thermo_test::make_set({{"a", "AAAAAAAAAA"}, {"t", "TTTTTTTTTT"}});
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  print_dg_bonds(stdout, nullptr, *table, -1.0f, set);
  err = ambrel_test::whole_second_durations(testing::internal::GetCapturedStderr());
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(err, "Sorting... \rSorting... done (1 second)\n");
  EXPECT_EQ(out.substr(0, 11), "a versus t\n");
}

// Keeps the header line of each listed pair and drops the drawings, so that tests can compare
// order alone.
std::vector<std::string> versus_lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find(" versus ") != std::string::npos) lines.push_back(line);
  return lines;
}

// All six unordered pairs, self-pairs included, reach -4.26, which is below -4.0, so they tie.
// Their order must be i then j with i <= j, whether one thread or two did the work.
TEST_F(DGReports, TiesListedByIThenJIncludingSelfPairsAtAnyThreadCount) {
  // Three copies of a self-complementary primer: every pair has the same deltaG.
  const PrimerSet set = thermo_test::make_set({{"x", "ACGTACGT"}, {"y", "ACGTACGT"}, {"z", "ACGTACGT"}});
  const std::vector<std::string> expected = {"x versus x", "x versus y", "x versus z",
                                             "y versus y", "y versus z", "z versus z"};
  for (int threads : {1, 2}) {
    omp_set_num_threads(threads);
    EXPECT_EQ(versus_lines(bonds_to_file(set, -4.0f)), expected);
  }
}

// Without pools, the three -4.26 pairs come before a versus t; a/a, t/t and the pairs that mix the
// A or T primers with x or y do not pass -1.0.
TEST_F(DGReports, StrongestFirstAndOnlyPairsSharingAPool) {
  // x/y bind strongly (-4.26 as self-complementary pairs), a/t weakly (-1.68).
  const PrimerSet set = thermo_test::make_set(
      {{"a", "AAAAAAAAAA"}, {"x", "ACGTACGT"}, {"t", "TTTTTTTTTT"}, {"y", "ACGTACGT"}});
  EXPECT_EQ(versus_lines(bonds_to_file(set, -1.0f)),
            (std::vector<std::string>{"x versus x", "x versus y", "y versus y", "a versus t"}));
  // Pools follow the set's order: a and t share pool 0, x is alone in pool 1 and y in pool 2, so x
  // versus y drops out while the self-pairs stay.
  const int32_t pools[] = {0, 1, 0, 2};
  EXPECT_EQ(versus_lines(bonds_to_file(set, -1.0f, pools)),
            (std::vector<std::string>{"x versus x", "y versus y", "a versus t"}));
}

// An empty name and then a null name both print as (no name).
TEST_F(DGReports, MissingNamePrintsAsNoName) {
  PrimerSet set = thermo_test::make_set({{"", "AAAAAAAAAA"}, {"t", "TTTTTTTTTT"}});
  EXPECT_EQ(versus_lines(bonds_to_file(set, -1.0f)), std::vector<std::string>{"(no name) versus t"});
  set.names[0] = nullptr;
  EXPECT_EQ(versus_lines(bonds_to_file(set, -1.0f)), std::vector<std::string>{"(no name) versus t"});
}

// With an all-infinite or all-NaN table no pair passes, even at a threshold of 1000, and the range
// table puts all three pairs in bucket 0.
TEST_F(DGReports, NoPairPassesWhenNothingIsFinite) {
  const PrimerSet set = thermo_test::make_set({{"x", "ACGTACGT"}, {"y", "ACGTNCGT"}});
  for (DGParams p : {DGParams{318.15f, 0.0f, 0.0f, 0.0f}, DGParams{318.15f, 0.0f, -1.0f, 0.0f}}) {
    table = build_dg_table(p);
    EXPECT_EQ(bonds_to_file(set, 1000.0f), "");
    EXPECT_EQ(ranges_to_file(set), " 0.0\t3\t (score 8)\n");
  }
}

// A bucket's label is -0.5 times its index, so -1.68 falls in bucket 3 and prints as -1.5. Buckets
// 1 and 2 are empty and print no line.
TEST_F(DGReports, RangeTableCountsPairsPerBucketWithScoreSpans) {
  // Pairs: a/a and t/t bind nowhere (bucket 0, score 0); a/t -1.68 (bucket 3, score 10).
  const PrimerSet set = thermo_test::make_set({{"a", "AAAAAAAAAA"}, {"t", "TTTTTTTTTT"}});
  EXPECT_EQ(ranges_to_file(set), " 0.0\t2\t (score 0)\n-1.5\t1\t (score 10)\n");
  EXPECT_EQ(err, "Precalculating dG... \rPrecalculating dG... done (1 second)\n");
}

TEST_F(DGReports, RangeTableSameAtOneAndTwoThreadsInBothWidths) {
  std::vector<std::pair<std::string, std::string>> primers;
  for (int i = 0; i < 30; i++) {
    std::string s;
    // A multiplicative hash seeds each primer and a linear congruential step advances it. The top
    // two bits pick the base, and lengths run from 12 to 26.
    unsigned x = 2654435761u * (i + 1);
    for (int k = 0; k < 12 + i % 15; k++, x = x * 1103515245u + 12345u) s += "ACGT"[x >> 30];
    std::string name = "p";
    name += std::to_string(i);
    primers.emplace_back(name, s);
  }
  // The output must match between one and two threads, for the narrow and the wide primer sets
  // alike. It must also hold a score line, so that the two texts compared are not both empty.
  for (bool wide : {false, true}) {
    const PrimerSet set = wide ? thermo_test::make_wide_set(primers) : thermo_test::make_set(primers);
    omp_set_num_threads(1);
    const std::string one = ranges_to_file(set);
    omp_set_num_threads(2);
    EXPECT_EQ(ranges_to_file(set), one);
    EXPECT_NE(one.find("\t (score "), std::string::npos);
  }
}

// Writing the table to stderr must leave stderr usable: text written afterwards still appears
// after the single self-pair line in bucket 0.
TEST_F(DGReports, RangeTableLeavesStandardErrorOpen) {
  const PrimerSet set = thermo_test::make_set({{"a", "AAAAAAAAAA"}});
  testing::internal::CaptureStderr();
  count_dg_ranges(*table, stderr, set);
  fputs("still open\n", stderr);
  EXPECT_EQ(ambrel_test::whole_second_durations(testing::internal::GetCapturedStderr()),
            "Precalculating dG... \rPrecalculating dG... done (1 second)\n 0.0\t1\t (score 0)\nstill open\n");
}

}  // namespace
