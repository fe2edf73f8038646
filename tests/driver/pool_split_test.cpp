// Pool splits users can trust, end to end: --balance evens out the pools and
// shows their sizes before and after, the statistics say what they count and
// show the primer pairs beside the group pairs, durations under a second
// print as such, and a split that cannot exist ends the search at once.
#include <gtest/gtest.h>

#include <random>
#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.hpp"

namespace {

using ambrel_test::after_banner;
using ambrel_test::in_dir;
using ambrel_test::run_ambrel;
using ambrel_test::TempDir;

// A scheme BED with sequences: one amplicon per start, `length` bases long,
// random primers, pools alternating 1, 2, ... numPools.
std::string scheme_of(const std::vector<int> &starts, int length, int numPools, unsigned seed) {
  std::mt19937 rng(seed);
  std::string bed;
  for (size_t a = 0; a < starts.size(); a++) {
    const std::string stem = "S_" + std::to_string(a + 1), pool = std::to_string(a % numPools + 1);
    const int start = starts[a], end = start + length;
    bed += "ref\t" + std::to_string(start) + "\t" + std::to_string(start + 22) + "\t" + stem + "_LEFT\t" + pool +
           "\t+\t" + ambrel_test::random_bases(rng, 22) + "\n";
    bed += "ref\t" + std::to_string(end - 22) + "\t" + std::to_string(end) + "\t" + stem + "_RIGHT\t" + pool + "\t-\t" +
           ambrel_test::random_bases(rng, 22) + "\n";
  }
  return bed;
}

// A FASTA panel of `groups` amplicons (-F and -R primers), random primers.
std::string panel_of(int groups, unsigned seed) {
  std::mt19937 rng(seed);
  std::string fasta;
  for (int g = 1; g <= groups; g++)
    for (const char *end : {"-F", "-R"}) fasta += ">A" + std::to_string(g) + end + "\n" + ambrel_test::random_bases(rng, 20) + "\n";
  return fasta;
}

// The G of the "Pool N: G groups, ..." lines of the run's closing lines.
std::vector<int> groups_per_pool(const std::string &err) {
  std::vector<int> groups;
  std::istringstream lines(err);
  std::string line;
  int pool = 0, count = 0;
  char word[16];
  while (std::getline(lines, line))
    if (std::sscanf(line.c_str(), "Pool %d: %d %15[a-z],", &pool, &count, word) == 3) groups.push_back(count);
  return groups;
}

// The text between `before` and the next line end, or "" when absent.
std::string rest_of_line(const std::string &text, const std::string &before) {
  const size_t at = text.find(before);
  if (at == std::string::npos) return "";
  const size_t from = at + before.size();
  return text.substr(from, text.find('\n', from) - from);
}

// 26 amplicons in 4 pools: --balance leaves the pools at most one group
// apart and says what the sizes were before balancing; without it there is
// no such line, and the split is as the search found it.
TEST(PoolSplit, BalanceEvensOutFourPoolsAndShowsTheSizesBeforeAndAfter) {
  TempDir dir;
  const std::string primers = dir.write("p.fa", panel_of(26, 7));
  for (bool balance : {false, true}) {
    SCOPED_TRACE(balance);
    // A short stall: the pools are what is looked at, not how long the search runs.
    std::vector<std::string> args{"--seedless", "--stall=0.5", "--pools=4,0", primers};
    if (balance) args.insert(args.begin(), "--balance");
    const auto r = run_ambrel(args, in_dir(dir));
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const std::vector<int> groups = groups_per_pool(r.err);
    ASSERT_EQ(groups.size(), 4u) << r.err;
    const std::string sizes = rest_of_line(r.err, "\nBalancing: pool sizes ");
    EXPECT_EQ(!sizes.empty(), balance) << r.err;
    if (!balance) continue;
    EXPECT_LE(*std::max_element(groups.begin(), groups.end()) - *std::min_element(groups.begin(), groups.end()), 1)
        << r.err;
    EXPECT_TRUE(sizes.ends_with(" before, 7|7|6|6 after")) << r.err;
  }
}

// --counts --self-omit: the table of group pairs under a heading that says
// so, then the primer pairs between groups, which add up with the group
// pairs' own lines to what --counts counts (the rest are the pairs within groups).
TEST(PoolSplit, StatisticsSayTheyCountPairsOfGroupsAndShowThePrimerPairsBeside) {
  const std::string fasta =
      ">A-F\nACGTACGTAAGGCCTTAGC\n>A-R\nGCTAAGGCCTTACGTACGT\n>B-F\nTTTTGGGGCCCCAAAATTG\n"
      ">B-R\nCAATTTTGGGGCCCCAAAA\n>C-F\nAGCTAGCTAGCTTTTCCCA\n";
  const auto r = ambrel_test::run_on_primers(fasta, {"--quiet", "--counts", "--self-omit"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out,
            "Pairs of primer groups in one pool by the score of their strongest bond (a pair of groups counts once; "
            "every other pair of primers counts at 0):\n"
            "Pool 1:\n0\t12\n1\t1\n2\t1\n3\t1\n"
            "Pairs of primers of different groups by score, as --counts counts primer pairs:\n"
            "0\t4\n1\t2\n2\t1\n3\t1\n");
}

// The genome-free stages of a small panel end within a second, and say so in
// a fraction of one: the deltaG table's closing line and the search's moves line.
TEST(PoolSplit, DurationsUnderASecondPrintAsSuch) {
  TempDir dir;
  const std::string primers = dir.write("p.fa", panel_of(6, 3));
  ambrel_test::RunOptions raw = in_dir(dir);
  raw.rawDurations = true;
  const auto r = run_ambrel({"--dg", "--seedless", "--pools=2,0", primers}, raw);
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_TRUE(rest_of_line(r.err, "Precalculating dG... done (0.").ends_with(" s)")) << r.err;
  EXPECT_TRUE(rest_of_line(r.err, " moves (0.").find(" s) = ") != std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("(1 second)"), std::string::npos) << r.err;
  // Shown in the whole-second form, they read as before.
  EXPECT_NE(ambrel_test::whole_second_durations(r.err).find("Precalculating dG... done (1 second)\n"), std::string::npos);
}

// A tiling run of six amplicons plus three (two pools) or four (three pools)
// that all overlap each other: no split keeps them apart. The search sees at
// once that no split leaves fewer overlapping amplicons in one pool, ends by
// itself without --stall, and advises more pools.
TEST(PoolSplit, ASplitThatCannotExistEndsTheSearchAtOnce) {
  struct Case {
    const char *name;
    int numPools;
    std::vector<int> clash;  // starts of the amplicons that all overlap
  };
  const Case cases[] = {
      {"a triangle in two pools", 2, {3000, 3100, 3200}},
      {"four amplicons in three pools", 3, {3000, 3050, 3100, 3150}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::vector<int> starts{50, 400, 750, 1100, 1450, 1800};
    starts.insert(starts.end(), c.clash.begin(), c.clash.end());
    const std::string scheme = dir.write("primer.bed", scheme_of(starts, 400, c.numPools, 11));
    const auto r = run_ambrel({"--seedless", "--pools=" + std::to_string(c.numPools) + ",0",
                               "--summary-json=" + dir.path("s.json"), scheme},
                              in_dir(dir));
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.err.find("No split into " + std::to_string(c.numPools) + " pools keeps these amplicons apart"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("WARNING: There are still overlaps in these pools,\neven after this number of moves.\n"
                         "You might need more pools.\n"
                         "This split is the best possible: no split into " +
                         std::to_string(c.numPools) + " pools leaves fewer overlapping amplicons in one pool\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(dir.read("s.json").find("\"stopReason\": \"proven-best\""), std::string::npos);
  }
}

}  // namespace
