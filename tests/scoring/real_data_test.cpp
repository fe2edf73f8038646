// Scores the published panel in the shared data folder, when it is present:
// every pair agrees with the slow reference in both widths, the histogram
// counts every pair once, and a listing with the published pools stays in them.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "primers/primer_file.hpp"
#include "reference_score.hpp"
#include "scoring/pair_score.hpp"
#include "scoring/score_reports.hpp"

namespace {

// When primers.fa cannot be read, read_panel returns nothing and both tests skip.
const char *kDir = "/work/shared/data/artic-v3/";

struct Panel {
  std::vector<std::string> names, sequences;
};

// Minimal FASTA reading. A '>' line starts a record, following lines are appended to it, and lines
// before the first header are dropped.
Panel read_panel() {
  Panel panel;
  std::ifstream in(std::string(kDir) + "primers.fa");
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] == '>') {
      panel.names.push_back(line.substr(1));
      panel.sequences.emplace_back();
    } else if (!panel.sequences.empty()) {
      panel.sequences.back() += line;
    }
  }
  return panel;
}

TEST(RealPanel, EveryPairScoresAsTheReferenceAndIsCountedOnce) {
  const Panel panel = read_panel();
  if (panel.names.empty()) GTEST_SKIP() << "no shared data folder";
  PrimerSet set;
  // The loader's stderr messages are captured and thrown away so the test output stays quiet.
  testing::internal::CaptureStderr();
  load_primers(set, std::fopen((std::string(kDir) + "primers.fa").c_str(), "rb"));
  testing::internal::GetCapturedStderr();
  const int n = set.numPrimers;
  // The reader and the loader must agree on the primer count, so that index i names the same
  // primer in both.
  ASSERT_EQ(n, int(panel.names.size()));
  for (int i = 0; i < n; ++i) {
    const std::string &a = panel.sequences[i];
    auto wideFirst = encode_primer<u128>(a.data(), a.size());
    // Starting j at i covers each unordered pair, and each self pair, exactly once.
    for (int j = i; j < n; ++j) {
      const std::string &b = panel.sequences[j];
      const int expected = scoring_test::reference_score(a, b);
      ASSERT_EQ(pair_score(set.narrow.forward[i], set.narrow.reversed[j]), expected) << i << " " << j;
      // The same sequences in the 128-bit encoding must give the same reference score.
      ASSERT_EQ(pair_score(wideFirst, reverse_primer(encode_primer<u128>(b.data(), b.size()))), expected);
    }
  }
  // true tells capture that print_score_counts closes the stream itself.
  std::string counts = ambrel_test::capture([&](FILE *out) { print_score_counts(out, set); }, true);
  long total = 0;
  // Each histogram line is "score\tcount". Summing the counts after each tab must give n(n+1)/2,
  // one per pair scored above.
  for (size_t at = 0; at < counts.size(); at = counts.find('\n', at) + 1)
    total += std::stol(counts.substr(counts.find('\t', at) + 1));
  EXPECT_EQ(total, long(n) * (n + 1) / 2);
}

TEST(RealPanel, ListingWithThePublishedPoolsStaysInsideEachPool) {
  const Panel panel = read_panel();
  if (panel.names.empty()) GTEST_SKIP() << "no shared data folder";
  std::map<std::string, int32_t> poolOf;
  std::ifstream in(std::string(kDir) + "pools.tsv");
  std::string name;
  std::getline(in, name);  // column titles
  int32_t pool;
  while (in >> name >> pool) poolOf[name] = pool - 1;
  PrimerSet set;
  testing::internal::CaptureStderr();
  load_primers(set, std::fopen((std::string(kDir) + "primers.fa").c_str(), "rb"));
  testing::internal::GetCapturedStderr();
  std::vector<int32_t> pools;
  for (int i = 0; i < set.numPrimers; ++i) {
    // Every loaded primer must have a pool, or the pools vector would not line up with the set.
    ASSERT_TRUE(poolOf.count(set.names[i])) << set.names[i];
    pools.push_back(poolOf[set.names[i]]);
  }
  // Threshold 6, with pools given, so only same-pool pairs scoring 6 or more are listed.
  std::string listing = ambrel_test::capture([&](FILE *out) { print_bonds(out, 6, pools.data(), set); }, true);
  int blocks = 0;
  // " versus " is 8 characters long. The first name runs from the start of the line up to it, and
  // the second name runs to the end of the line.
  for (size_t at = 0; (at = listing.find(" versus ", at)) != std::string::npos; ++at, ++blocks) {
    size_t start = listing.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    std::string first = listing.substr(start, at - start);
    std::string second = listing.substr(at + 8, listing.find('\n', at) - at - 8);
    EXPECT_EQ(poolOf[first], poolOf[second]) << first << " / " << second;
  }
  // Requiring at least one block stops an empty listing from passing trivially.
  EXPECT_GT(blocks, 0);
}

}  // namespace
