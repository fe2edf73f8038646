// End-to-end runs of `ambrel --dg` with --counts and --print-bonds= on small
// primer files (tagged, 128-bit, and settings that give no finite deltaG),
// compared byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.hpp"

namespace {

using ambrel_test::after_banner;
using ambrel_test::RunResult;
using ambrel_test::run_ambrel;
using ambrel_test::run_on_primers;
using ambrel_test::TempDir;

// The tag TTTTT on aF makes it TTTTTTTTTT, which binds AAAAAAAAAA at -1.68
// kcal/mol (bucket 3, score 10); each primer against itself binds nowhere.
const std::string taggedFile = ">tagF\nTTTTT\n>aF\nTTTTT\n>b\nAAAAAAAAAA\n";
const std::string loaderLines =
    "2 primers + 1 tags\nShortest primer length is 5 bases; longest is 10\n"
    "(max tag length is 5, so max tagged primer length is 15)\n";
const std::string rangesProgress = "Precalculating dG... \rPrecalculating dG... done (1 second)\n";
const std::string sortingProgress = "Sorting... \rSorting... done (1 second)\n";

TEST(DGCli, CountsShowDeltaGRangesOfTaggedPrimers) {
  RunResult r = run_on_primers(taggedFile, {"--dg", "--counts"});
  EXPECT_EQ(r.out, " 0.0\t2\t (score 0)\n-1.5\t1\t (score 10)\n");
  EXPECT_EQ(r.err, loaderLines + rangesProgress);
  EXPECT_EQ(r.exitStatus, 0);
}

TEST(DGCli, BondsAtOrBelowTheThresholdAreDrawnWithTheirTags) {
  RunResult r = run_on_primers(taggedFile, {"--dg", "--print-bonds=-1.5"});
  EXPECT_EQ(r.out,
            "aF versus b\n"
            "Positions tried: 19\n"
            "Bonding positions: 19  (worst one shown here)\n"
            "dG = -1.68\n"
            "5'-TTTTTTTTTT-3'\n"
            "   ||||||||||\n"
            "3'-AAAAAAAAAA-5'\n"
            "\n");
  EXPECT_EQ(r.err, loaderLines + sortingProgress);
  EXPECT_EQ(r.exitStatus, 0);
}

TEST(DGCli, ThresholdAboveEveryPairListsNothing) {
  RunResult r = run_on_primers(taggedFile, {"--dg", "--print-bonds=-1.7"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, loaderLines + sortingProgress);
}

TEST(DGCli, TemperatureAndSaltChangeTheTable) {
  // Warmer and saltier: the same duplex is less stable (above -1.5 kcal/mol).
  RunResult r = run_on_primers(taggedFile, {"--dg=333.15,3,50,0.8", "--counts"});
  EXPECT_EQ(r.out.substr(0, 5), " 0.0\t");
  EXPECT_EQ(r.out.find("-1.5\t"), std::string::npos);
  EXPECT_EQ(r.exitStatus, 0);
}

TEST(DGCli, WidePrimersUseTheWideWidth) {
  const std::string fasta = ">a\n" + std::string(70, 'A') + "\n>t\n" + std::string(70, 'T') + "\n";
  RunResult r = run_on_primers(fasta, {"--dg", "--counts", "--print-bonds=-30"});
  EXPECT_EQ(r.out,
            " 0.0\t2\t (score 0)\n-30.5\t1\t (score 70)\n"
            "a versus t\n"
            "Positions tried: 139\n"
            "Bonding positions: 139  (worst one shown here)\n"
            "dG = -30.9\n"
            "5'-" + std::string(70, 'A') + "-3'\n"
            "   " + std::string(70, '|') + "\n"
            "3'-" + std::string(70, 'T') + "-5'\n"
            "\n");
  EXPECT_EQ(r.exitStatus, 0);
}

TEST(DGCli, SettingsWithoutAFiniteDeltaGNeverListABond) {
  // All three concentrations zero make every entry +infinity, a negative cation
  // concentration every entry NaN. The program warns, runs with them, ends
  // normally and lists no bond at any finite threshold.
  for (const char *dg : {"--dg=318.15,0,0,0", "--dg=318.15,0,-5"}) {
    TempDir dir;
    auto r = run_ambrel({dg, "--print-bonds=1000", dir.write("primers.fa", taggedFile)});
    EXPECT_EQ(r.out, "") << dg;
    EXPECT_EQ(r.termSignal, 0) << dg;
    EXPECT_FALSE(r.timedOut) << dg;
    EXPECT_EQ(r.exitStatus, 0) << dg;
  }
}

#if !defined(__SANITIZE_ADDRESS__)
TEST(DGCli, WithoutRoomForTheListBondsComeAsFoundUnsorted) {
  // 4,000 primers need 8 million list entries (128 MB); under a 60 MB address
  // space the listing falls back to writing each bond when it is found. One
  // thread finds them row by row: the weak a/t pair of rows 0 and 1 before the
  // strong self-pair of row 2. The filler CCCCCCCC binds nothing.
  TempDir dir;
  std::string fasta = ">a\nAAAAAAAAAA\n>t\nTTTTTTTTTT\n>x\nACGTACGT\n";
  for (int i = 3; i < 4000; i++) fasta += ">f" + std::to_string(i) + "\nCCCCCCCC\n";
  const std::string file = dir.write("primers.fa", fasta);
  ambrel_test::RunOptions opt;
  opt.env.push_back({"OMP_NUM_THREADS", "1"});
  const std::string script = "ulimit -v 60000 && exec \"$0\" --dg --print-bonds=-1.5 \"$1\"";
  auto r = ambrel_test::run_program("/bin/sh", {"-c", script, ambrel_test::ambrel_path(), file}, opt);
  EXPECT_EQ(r.out,
            "a versus t\n"
            "Positions tried: 19\n"
            "Bonding positions: 19  (worst one shown here)\n"
            "dG = -1.68\n"
            "5'-AAAAAAAAAA-3'\n"
            "   ||||||||||\n"
            "3'-TTTTTTTTTT-5'\n"
            "\n"
            "x versus x\n"
            "Positions tried: 15\n"
            "Bonding positions: 3  (worst one shown here)\n"
            "dG = -4.26\n"
            "5'-ACGTACGT-3'\n"
            "   ||||||||\n"
            "3'-TGCATGCA-5'\n"
            "\n");
  EXPECT_EQ(after_banner(r.err), "4000 primers + 0 tags\nShortest primer length is 8 bases; longest is 10\n");
  EXPECT_EQ(r.exitStatus, 0);
}
#endif

}  // namespace
