// Pooling end to end: the built program run on small primer files, with its
// messages, exit status, pool files, predictable runs and Control-C.
#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <string>

#include "run_program.hpp"

using ambrel_test::run_ambrel;
using ambrel_test::TempDir;

namespace {

// Primers of only A and C never pair with each other, nor do primers of only
// G and T; an A/C primer and a G/T primer usually do. So groups of one kind
// and groups of the other split perfectly into two pools.
std::string two_kind_panel(int groupsPerKind, unsigned seed) {
  std::mt19937 rng(seed);
  auto bases = [&](const char *letters) {
    std::string s;
    int len = 18 + static_cast<int>(rng() % 13);
    for (int i = 0; i < len; i++) s += letters[rng() % 2];
    return s;
  };
  std::string text;
  for (int g = 0; g < 2 * groupsPerKind; g++) {
    const char *letters = g % 2 ? "GT" : "AC";
    std::string name = "amp" + std::to_string(g);
    text += ">" + name + "-F\n" + bases(letters) + "\n>" + name + "-R\n" + bases(letters) + "\n";
  }
  return text;
}

// Two groups forced into pool 1 that bond with each other (B-F is A-F's
// reverse complement) and one free group.
const char *kFixedPairPanel =
    ">@1:A-F\nACGTACGTTTGACCA\n>@1:A-R\nGGTTCACGTAAGTCA\n"
    ">@1:B-F\nTGGTCAAACGTACGT\n>@1:B-R\nCCATGGATCGATTAC\n"
    ">C-F\nAAGGCCTTGATCGAT\n>C-R\nTTTGGGCCCAAATGC\n";

// The text after the loader's lines (the banner and load report come first).
std::string after_loading(const std::string &err) {
  const std::string mark = "longest is ";
  size_t at = err.find(mark);
  if (at == std::string::npos) return err;
  size_t end = err.find('\n', at);
  return end == std::string::npos ? "" : err.substr(end + 1);
}

TEST(PoolingCli, ImpossibleSettingsAreRefused) {
  TempDir dir;
  std::string fixed3 = dir.write("fixed3.fa", ">@3:X-F\nACGTACGTACGTAAAC\n>@3:X-R\nTTGACCAGTAACGTTA\n>Y-F\nGATTACAGATCCAAGT\n>Y-R\nCCTTAGGACATGACCA\n");
  std::string allFixed = dir.write("fixed.fa", ">@1:X-F\nACGTACGTACGTAAAC\n>@1:X-R\nTTGACCAGTAACGTTA\n>@2:Y-F\nGATTACAGATCCAAGT\n>@2:Y-R\nCCTTAGGACATGACCA\n");
  struct {
    const char *name;
    std::vector<std::string> args;
    std::string errAfterLoading;
    int status;
  } cases[] = {
      {"one pool", {"--pools=1", allFixed}, "Cannot divide into fewer than 2 pools\n", 1},
      // Asked for pools, none made: status 1 after the search's own message.
      {"prefix beyond the pools", {"--pools=2", fixed3},
       "ERROR: @3:primers need at least 3 pools, but only got 2\n", 1},
      {"every group fixed", {"--pools=2", allFixed}, "Can't move anything!\n", 1},
      // More pools than primers: refused before any table is made.
      {"more pools than primers", {"--pools=5,0,-", allFixed},
       "Cannot divide 4 primers into 5 pools: at most one pool per primer\n", 1},
      {"the largest count", {"--pools=2147483647", allFixed},
       "Cannot divide 4 primers into 2147483647 pools: at most one pool per primer\n", 1},
  };
  for (const auto &c : cases) {
    auto r = run_ambrel(c.args);
    EXPECT_EQ(after_loading(r.err), c.errAfterLoading) << c.name;
    EXPECT_EQ(r.exitStatus, c.status) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
  }
  auto low = run_ambrel({"--pools=2", "--max-count=1", dir.write("p.fa", kFixedPairPanel)});
  EXPECT_EQ(low.exitStatus, 1);
  EXPECT_TRUE(after_loading(low.err).starts_with("Can't do that: --max-count is too low!\n")) << low.err;
}

TEST(PoolingCli, PerfectSplitEndsByItselfAndWritesThePools) {
  TempDir dir;
  std::string panel = dir.write("panel.fa", two_kind_panel(3, 1));
  auto r = run_ambrel({"--pools=2,0," + dir.path("pool-"), panel});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_FALSE(r.timedOut);
  ASSERT_TRUE(dir.exists("pool-1.txt") && dir.exists("pool-2.txt")) << r.err;
  // Each file holds the primers of one kind only.
  for (const char *file : {"pool-1.txt", "pool-2.txt"}) {
    std::string text = dir.read(file);
    bool ac = text.find("\nA") != std::string::npos || text.find("\nC") != std::string::npos;
    bool gt = text.find("\nG") != std::string::npos || text.find("\nT") != std::string::npos;
    EXPECT_NE(ac, gt) << file << ":\n" << text;
  }
}

TEST(PoolingCli, SeedlessRunsAreReproducible) {
  TempDir dir;
  std::string panel = dir.write("panel.fa", two_kind_panel(5, 2));
  auto first = run_ambrel({"--seedless", "--pools=3,0,-", panel});
  auto second = run_ambrel({"--seedless", "--pools=3,0,-", panel});
  EXPECT_EQ(first.exitStatus, 0);
  EXPECT_NE(first.out.find("--- Pool 3 of 3 ---"), std::string::npos) << first.out;
  EXPECT_EQ(first.out, second.out);
  EXPECT_NE(first.err.find("OK, here goes... (press Control-C to stop)\n"), std::string::npos) << first.err;
}

TEST(PoolingCli, MissingFolderPrefixReportsEveryPool) {
  TempDir dir;
  std::string panel = dir.write("panel.fa", two_kind_panel(2, 3));
  std::string prefix = dir.path("no-such-folder/pool-");
  auto r = run_ambrel({"--pools=2,0," + prefix, panel});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_TRUE(r.err.ends_with("Could not write to " + prefix + "1.txt\nCould not write to " + prefix + "2.txt\n"))
      << r.err;
}

TEST(PoolingCli, ControlCPrintsAndWritesTheBestPools) {
  // maxCount 2 leaves the shake no allowed move; the search must still end
  // on Control-C with the pools it found.
  TempDir dir;
  std::string panel = dir.write("panel.fa", kFixedPairPanel);
  ambrel_test::PtyOptions opt;
  opt.streams = ambrel_test::PtyIn;
  opt.signalToSend = SIGINT;
  opt.waitFor = "Trying to better it... (press Control-C to stop)\n";
  opt.timeoutSeconds = 60;
  auto r = ambrel_test::run_ambrel_pty({"--pools=2,0," + dir.path("best-"), "--max-count=2", panel}, opt);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.err.find("... looks like this is the best I can do:\n"), std::string::npos) << r.err;
  EXPECT_EQ(dir.read("best-1.txt"),
            ">@1:A-F\nACGTACGTTTGACCA\n>@1:A-R\nGGTTCACGTAAGTCA\n>@1:B-F\nTGGTCAAACGTACGT\n>@1:B-R\nCCATGGATCGATTAC\n");
  EXPECT_EQ(dir.read("best-2.txt"), ">C-F\nAAGGCCTTGATCGAT\n>C-R\nTTTGGGCCCAAATGC\n");
}

}  // namespace
