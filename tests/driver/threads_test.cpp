// --threads: every parallel stage (pair counts and bond lists, the deltaG
// reports and pool table in both models, the genome scan exact and with
// mismatches, the pool search with --seedless) gives the same bytes at one
// thread and at two, and the option overrides the runtime's default; values
// out of range end the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/threads.hpp"
#include "panel_fixture.hpp"
#include "run_program.hpp"

namespace {

using ambrel_test::RunOptions;
using ambrel_test::TempDir;
using driver_test::make_panel;
using driver_test::run_in_fresh_dir;
using driver_test::Panel;

TEST(Threads, EveryParallelStageGivesTheSameBytesAtOneAndTwoThreads) {
  struct Case {
    bool bonding;
    std::vector<std::string> args;
  } cases[] = {
      {true, {"--counts", "--print-bonds=3"}},
      {true, {"--dg", "--counts", "--print-bonds=-6"}},
      {true, {"--dg=330,2", "--counts", "--self-omit"}},
      {true, {"--dg", "--dg-model=duplex", "--counts", "--print-bonds=-6"}},
      {false, {"--genome=g.2bit", "--multiplx=m.txt", "--seedless", "--pools=3,1,pool-", "--print-bonds=-4"}},
      {true, {"--genome=g.2bit", "--mismatches=2", "--multiplx=m.txt"}},
      {false, {"--dg", "--genome=g.fa", "--amp-max=300", "--seedless", "--pools=2,1,-", "--print-bonds=-30"}},
      {false, {"--dg", "--dg-model=duplex", "--genome=g.fa", "--amp-max=300", "--seedless", "--pools=2,1,-"}},
  };
  for (const auto &c : cases) {
    const Panel panel = make_panel(c.bonding);
    std::string shown;
    for (const auto &a : c.args) shown += a + " ";
    const std::string one = run_in_fresh_dir(panel, c.args, "1");
    EXPECT_EQ(run_in_fresh_dir(panel, c.args, "2"), one) << shown;
    EXPECT_EQ(one.rfind("status 0\n", 0), 0u) << shown << one;
  }
}

// Threads beyond 4 per available core only take turns: more are cut to that,
// with a line saying so when asked for, silently from OMP_NUM_THREADS.
TEST(Threads, AreCappedAtFourPerAvailableCore) {
  const Panel panel = make_panel(false);
  const int cap = 4 * available_cores();
  struct {
    std::string threads, environment;
  } cases[] = {{"1000", ""}, {"", "1000"}};
  for (const auto &c : cases) {
    TempDir dir;
    RunOptions opt;
    if (!c.environment.empty()) opt.env = {{"OMP_NUM_THREADS", c.environment}};
    std::vector<std::string> args = {"--pools=2,1", dir.write("p.fa", panel.fasta)};
    if (!c.threads.empty()) args.insert(args.begin(), "--threads=" + c.threads);
    auto r = ambrel_test::run_ambrel(args, opt);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    const std::string note = "Running " + std::to_string(cap) + " threads, 4 per available core, instead of 1000\n";
    EXPECT_EQ(r.err.find(note) != std::string::npos, !c.threads.empty()) << r.err;
    EXPECT_NE(r.err.find("Parallelising pool trials: " + std::to_string(cap) + " threads\n"), std::string::npos)
        << r.err;
  }
}

TEST(Threads, OverrideTheRuntimeDefault) {
  const Panel panel = make_panel(false);
  for (const char *threads : {"1", "2", "3"}) {
    TempDir dir;
    RunOptions opt;
    opt.env = {{"OMP_NUM_THREADS", "5"}};
    auto r = ambrel_test::run_ambrel({std::string("--threads=") + threads, "--pools=2,1", dir.write("p.fa", panel.fasta)},
                                     opt);
    EXPECT_EQ(r.exitStatus, 0) << threads;
    const bool parallel = std::string(threads) != "1";
    EXPECT_EQ(r.err.find(std::string("Parallelising pool trials: ") + threads + " threads\n") != std::string::npos,
              parallel)
        << threads << r.err;
    EXPECT_EQ(r.err.find("Parallelising pool trials: 5 threads"), std::string::npos) << threads;
  }
}

TEST(Threads, ValuesOutOfRangeEndTheRunWhereTheyStand) {
  TempDir dir;
  const std::string fa = dir.write("p.fa", ">aF\nACGTACGTTGCAAGGCTT\n>aR\nTTGACCGATCGGATACCT\n");
  for (const char *value : {"", "-1", "1025", "two", "2x", " 2", "+2", "99999999999"}) {
    const std::string arg = std::string("--threads=") + value;
    auto r = ambrel_test::run_ambrel({"--counts", arg, fa});
    EXPECT_EQ(ambrel_test::after_banner(r.err),
              "--threads takes a number from 1 to 1024, or 0 for one thread per core: " + arg + "\n")
        << arg;
    EXPECT_EQ(r.out, "") << arg;
    EXPECT_EQ(r.exitStatus, 1) << arg;
  }
}

}  // namespace
