// --threads: every parallel stage (pair counts and bond lists, the deltaG
// reports and pool table, the genome scan, the pool search with --seedless)
// gives the same bytes at one thread and at two, and the option overrides
// the runtime's default; values out of range end the run.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "genome_fixtures.hpp"
#include "run_program.hpp"

namespace {

using ambrel_test::RunOptions;
using ambrel_test::RunResult;
using ambrel_test::TempDir;
using genome_test::make_2bit;
using genome_test::make_fasta;
using genome_test::plant;
using genome_test::revcomp;

struct Panel {
  std::string fasta;
  std::vector<genome_test::GenomeRecord> genome;
};

// 14 amplicons, 12 of them planted on three chromosomes, where the fourth
// of each chromosome overlaps the third, and 2 absent (so that an overlap
// report is written). Primers of random bases bond with each other; primers
// of A and C only cannot, so that the pool search finds a perfect split and
// ends by itself.
Panel make_panel(bool bonding) {
  std::mt19937 rng(19);
  auto primer = [&] {
    std::string p;
    const size_t length = 18 + rng() % 8;
    for (size_t i = 0; i < length; i++) p += bonding ? "ACGT"[rng() % 4] : "AC"[rng() % 2];
    return p;
  };
  Panel panel;
  std::vector<std::pair<size_t, std::string>> sites[3];
  for (int a = 0; a < 14; a++) {
    const std::string f = primer(), r = primer();
    panel.fasta += ">amp" + std::to_string(a) + "_F\n" + f + "\n>amp" + std::to_string(a) + "_R\n" + r + "\n";
    if (a >= 12) continue;
    const size_t start = 100 + 400 * static_cast<size_t>(a % 4) - (a % 4 == 3 ? 250 : 0);
    sites[a / 4].push_back({start, f});
    sites[a / 4].push_back({start + 180, revcomp(r)});
  }
  for (int c = 0; c < 3; c++)
    panel.genome.push_back({"chr" + std::to_string(c + 1), plant(1700, 40 + c, sites[c])});
  return panel;
}

// Runs in a fresh folder holding the panel and its genome in both formats;
// the result's stdout plus every file the run left, name by name.
std::string run_in_fresh_dir(const Panel &panel, std::vector<std::string> args, const std::string &threads,
                             RunResult *result = nullptr) {
  TempDir dir;
  dir.write("p.fa", panel.fasta);
  dir.write("g.2bit", make_2bit(panel.genome));
  dir.write("g.fa", make_fasta(panel.genome));
  args.insert(args.begin(), "--threads=" + threads);
  args.push_back("p.fa");
  RunOptions opt;
  opt.workDir = dir.path();
  RunResult r = ambrel_test::run_ambrel(args, opt);
  std::string outputs = "status " + std::to_string(r.exitStatus) + "\n[stdout]\n" + r.out;
  for (const std::string &name : dir.list())
    if (name != "p.fa" && name != "g.2bit" && name != "g.fa") outputs += "[" + name + "]\n" + dir.read(name);
  if (result) *result = r;
  return outputs;
}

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
