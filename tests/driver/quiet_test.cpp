// --quiet: the banner, the progress lines and the elapsed times leave standard
// error, wherever the option stands; reports, files, warnings and errors are
// the same as without it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel_fixture.hpp"
#include "run_program.hpp"

namespace {

using ambrel_test::run_ambrel;
using ambrel_test::RunResult;
using ambrel_test::TempDir;
using driver_test::make_panel;
using driver_test::run_in_fresh_dir;

// What only the banner, progress and timing put on standard error.
const char *const kChatter[] = {"Ambrel v1.89", "Compiled on", "\r", "second", "sec)", "done", "Parallelising",
                                "Precalculating", "Sorting", "Scanning", "here goes", "moves"};

// Each case runs twice in fresh folders, once with --quiet added, and the strings run_in_fresh_dir
// returns for the two runs must be equal. The loud run's standard error must start with the
// banner, and none of the chatter fragments may appear in the quiet run's standard error.
TEST(Quiet, LeavesOutBannerProgressAndTimesButNotTheResults) {
  // bonding chooses which panel make_panel builds, and args are the options run against it.
  struct Case {
    bool bonding;
    std::vector<std::string> args;
  } cases[] = {
      {true, {"--dg", "--counts", "--print-bonds=-6"}},
      {true, {"--dg=330,2", "--counts", "--self-omit"}},
      {false, {"--genome=g.2bit", "--multiplx=m.txt", "--seedless", "--pools=3,1,pool-"}},
      {false, {"--dg", "--genome=g.fa", "--amp-max=300", "--seedless", "--pools=2,1,-", "--print-bonds=-30"}},
  };
  for (const auto &c : cases) {
    const auto panel = make_panel(c.bonding);
    // shown joins the arguments only to label a failing case.
    std::string shown;
    for (const auto &a : c.args) shown += a + " ";
    RunResult loud, quiet;
    const std::string loudOutputs = run_in_fresh_dir(panel, c.args, "1", &loud);
    std::vector<std::string> quietArgs = c.args;
    // Inserting at begin() + 1 puts --quiet after the first option rather than first, which tests
    // the option standing mid-line. Every case has at least one argument, so this position exists.
    quietArgs.insert(quietArgs.begin() + 1, "--quiet");
    EXPECT_EQ(run_in_fresh_dir(panel, quietArgs, "1", &quiet), loudOutputs) << shown;
    // rfind with position 0 returns 0 only when the text starts with the banner. This proves the
    // loud run really printed it, so its absence from the quiet run means something.
    EXPECT_EQ(loud.err.rfind("Ambrel v1.89", 0), 0u) << shown;
    // The "\r" fragment catches progress lines that rewrite themselves in place.
    for (const char *chatter : kChatter)
      EXPECT_EQ(quiet.err.find(chatter), std::string::npos) << shown << chatter << "\n" << quiet.err;
  }
}

// The whole of standard error is compared, so any elapsed time or progress line left in would
// break the equality. Missing primers still leave the exit status at 0.
TEST(Quiet, KeepsTheGenomeReportWithoutItsTime) {
  auto panel = make_panel(false);
  RunResult r;
  run_in_fresh_dir(panel, {"--quiet", "--genome=g.2bit"}, "2", &r);
  EXPECT_EQ(r.err,
            "28 primers + 0 tags\n"
            "Shortest primer length is 18 bases; longest is 25\n"
            "14 primer-sets found\n"
            "The following primers were not found in the genome:\n"
            "amp12_F\namp12_R\namp13_F\namp13_R\n"
            "24 of 28 primers were found in the genome\n"
            "Overlapping amplicons:\n"
            "amp3_F:amp3_R (chr1:1051+1251) / amp2_F:amp2_R (901+1104)\n"
            "amp7_F:amp7_R (chr2:1051+1255) / amp6_F:amp6_R (901+1105)\n"
            "amp11_F:amp11_R (chr3:1051+1252) / amp10_F:amp10_R (901+1099)\n"
            "Amplicons not found in genome:\namp12_F/amp12_R\namp13_F/amp13_R\n"
            "2 of 14 amplicons not found in genome (with length <=220)\n"
            "Longest amplicon found: 205 bp\n"
            "3 overlaps found\n"
            "This report has also been written to overlap-report-1.txt\n"
            "SOME PRIMERS WERE NOT FOUND: see start of the above.\n"
            "Possible causes:\n  - Mistakes in the primer file?\n  - Wrong reference genome?\n"
            "  - Shouldn't be ignoring \"variant\" chromosome names in reference genome?\n"
            "  - Trying to use mRNA primers on a complete genome?\n"
            "    (If using mRNA, you'll need an exon-only version of the genome)\n");
  EXPECT_EQ(r.exitStatus, 0);
}

// Three pairs of 12-base primers are pooled with one thread and with two. The quiet text must be
// identical byte for byte, so the thread count changes nothing that --quiet lets through.
TEST(Quiet, ShowsOnlyTheFinalPoolStatistics) {
  TempDir dir;
  const std::string fa = dir.write("p.fa",
                                   ">aF\nACCACACAACCA\n>aR\nCACCAACACAAC\n>bF\nAACCACCAAACA\n>bR\nCCACAACCACAA\n"
                                   ">cF\nACACCAACAACC\n>cR\nCCAACACCAACA\n");
  for (const char *threads : {"--threads=1", "--threads=2"}) {
    auto r = run_ambrel({"--quiet", threads, "--seedless", "--pools=2,1", fa});
    EXPECT_EQ(r.err,
              "6 primers + 0 tags\nShortest primer length is 12 bases; longest is 12\n"
              "... looks like this is the best I can do:\n"
              "0\t13\tPool sizes: 2|1 products\n"
              "This split is the best possible: every split that keeps overlapping amplicons apart was tried.\n"
              "Pool 1: 2 groups, 4 primers\nPool 2: 1 group, 2 primers\n")
        << threads;
    EXPECT_EQ(r.exitStatus, 0);
  }
}

// Each case checks the exact standard error and status. The load lines and the warning about the
// base U stay, and so does the refusal of a single pool, even when --quiet comes last.
TEST(Quiet, KeepsWarningsAndErrors) {
  TempDir dir;
  const std::string fa = dir.write("p.fa", ">aF\nACGTUACGTTGCAAGGCTT\n>aR\nTTGACCGATCGGATACCT\n");
  const std::string loaded =
      "2 primers + 0 tags\nShortest primer length is 18 bases; longest is 18\nIgnoring unrecognised base U\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
    int status;
  } cases[] = {
      {{"--quiet", fa, "extra"}, loaded + "Ignoring extra argument extra\n", 0},
      {{"--quiet", "no-such-file"}, "Unable to open no-such-file\n", 1},
      {{"--pools=1", fa, "--quiet"}, loaded + "Cannot divide into fewer than 2 pools\n", 1},
  };
  for (const auto &c : cases) {
    auto r = run_ambrel(c.args);
    // c.args[1] differs between the cases, so it labels which one failed.
    EXPECT_EQ(r.err, c.err) << c.args[1];
    EXPECT_EQ(r.exitStatus, c.status) << c.args[1];
  }
}

TEST(Quiet, StillShowsTheBannerForVersionAndSetsTheTitle) {
  auto version = run_ambrel({"--quiet", "--version"});
  EXPECT_EQ(version.err.rfind("Ambrel v1.89 Copyright", 0), 0u) << version.err;
  EXPECT_EQ(version.exitStatus, 0);

  TempDir dir;
  auto r = ambrel_test::run_ambrel_pty({"--counts", dir.write("p.fa", ">aF\nACGTACGTTGCAAGGCTT\n"), "--quiet"});
  // "\33]0;...\a" is the terminal escape that sets the window title.
  EXPECT_NE(r.terminal.find("\33]0;Ambrel v1.89 64-bit multi-core\a"), std::string::npos) << r.terminal;
  EXPECT_EQ(r.terminal.find("Copyright"), std::string::npos) << r.terminal;
  EXPECT_EQ(r.exitStatus, 0);
}

}  // namespace
