// End-to-end runs of `ambrel --dg` with --counts and --print-bonds= on small
// primer files (tagged, 128-bit, and settings that give no finite deltaG),
// compared byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bond_text.hpp"
#include "run_program.hpp"

namespace {

using ambrel_test::after_banner;
using ambrel_test::RunResult;
using ambrel_test::run_ambrel;
using ambrel_test::run_on_primers;
using ambrel_test::TempDir;
using thermo_test::span_bond_text;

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
  EXPECT_EQ(r.out, span_bond_text("aF versus b", 19, 19, "-1.68", "TTTTTTTTTT", "||||||||||", "AAAAAAAAAA"));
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
  EXPECT_EQ(r.out, " 0.0\t2\t (score 0)\n-30.5\t1\t (score 70)\n" +
                       span_bond_text("a versus t", 139, 139, "-30.9", std::string(70, 'A'), std::string(70, '|'),
                                      std::string(70, 'T')));
  EXPECT_EQ(r.exitStatus, 0);
}

TEST(DGCli, SettingsWithoutAFiniteDeltaGNeverListABond) {
  // All three concentrations zero make every entry +infinity, a negative cation
  // concentration every entry NaN. The program warns, runs with them, ends
  // normally and lists no bond at any finite threshold.
  for (const char *dg : {"--dg=318.15,0,0,0", "--dg=318.15,0,-5"}) {
    for (const char *model : {"--dg-model=span", "--dg-model=duplex"}) {
      TempDir dir;
      auto r = run_ambrel({dg, model, "--print-bonds=1000", dir.write("primers.fa", taggedFile)});
      EXPECT_EQ(r.out, "") << dg << model;
      EXPECT_EQ(r.termSignal, 0) << dg << model;
      EXPECT_FALSE(r.timedOut) << dg << model;
      EXPECT_EQ(r.exitStatus, 0) << dg << model;
    }
  }
}

// The duplex model (--dg-model=duplex). aF and aR are each other's complement:
// at 45 C (the --dg default) initiation + 9 stacks + 9 salt steps give -11.2.
const std::string duplexFile = ">aF\nGCGCAGCGCG\n>aR\nCGCGCTGCGC\n>bF\nAAAAAAAAAA\n";
const std::string duplexLoaded = "3 primers + 0 tags\nShortest primer length is 10 bases; longest is 10\n";

TEST(DGCli, DuplexModelCountsAndListsBondsWithTheDuplexFound) {
  for (const auto &order : {std::vector<std::string>{"--dg", "--dg-model=duplex"},
                            std::vector<std::string>{"--dg-model=duplex", "--dg"}}) {
    std::vector<std::string> args = order;
    args.push_back("--counts");
    RunResult counts = run_on_primers(duplexFile, args);
    EXPECT_EQ(counts.out, " 0.0\t3\t (score 0)\n-6.5\t1\t (score 7)\n-7.5\t1\t (score 7)\n-11.0\t1\t (score 10)\n");
    EXPECT_EQ(counts.err, duplexLoaded + rangesProgress);
    args.back() = "--print-bonds=-7";
    RunResult bonds = run_on_primers(duplexFile, args);
    // The self-dimer of aR: CGCG.CGCG stacked over the mismatch T.T.
    EXPECT_EQ(bonds.out,
              "aF versus aR\n"
              "dG = -11.2\n"
              "5' GCGCAGCGCG 3'\n"
              "   ||||||||||\n"
              "3' CGCGTCGCGC 5'\n"
              "\n"
              "aR versus aR\n"
              "dG = -7.95\n"
              "5' CGCGCTGCGC 3'\n"
              "    |||| ||||\n"
              "3'  CGCGTCGCGC 5'\n"
              "\n");
    EXPECT_EQ(bonds.err, duplexLoaded + sortingProgress);
    EXPECT_EQ(bonds.exitStatus, 0);
  }
}

TEST(DGCli, DuplexModelSeesTagsAndDegenerateBases) {
  // The tag TTTTT goes on aF and nF. nF's N is A in its strongest variant
  // against aR; two copies of nF pair best through different variants.
  const std::string fasta = ">tagF\nTTTTT\n>aF\nTTTTT\n>b\nAAAAAAAAAA\n>nF\nGCGCNGCGCG\n>aR\nCGCGCTGCGC\n";
  RunResult r = run_on_primers(fasta, {"--dg", "--dg-model=duplex", "--print-bonds=-11"});
  EXPECT_EQ(r.out,
            "nF versus aR\n"
            "dG = -11.7\n"
            "5' TTTTTGCGCNGCGCG 3'\n"
            "        ||||||||||\n"
            "3'      CGCGTCGCGC 5'\n"
            "\n"
            "nF versus nF\n"
            "dG = -11.6\n"
            "5' TTTTTGCGCNGCGCG 3'\n"
            "        |||||||||\n"
            "3'     GCGCGNCGCGTTTTT 5'\n"
            "\n");
  EXPECT_EQ(r.exitStatus, 0);
}

TEST(DGCli, DuplexModelSplitsBindingAmpliconsIntoPools) {
  const std::string fasta = ">aF\nGCGCAGCGCG\n>aR\nAAAAAAAAAA\n>bF\nCGCGCTGCGC\n>bR\nCCCCCCCCCC\n";
  RunResult r = run_on_primers(fasta, {"--dg", "--dg-model=duplex", "--seedless", "--pools=2,1,-"});
  EXPECT_EQ(r.out,
            ">\n>\n> --- Pool 1 of 2 ---\n>\n>\n>bF\nCGCGCTGCGC\n>bR\nCCCCCCCCCC\n"
            ">\n>\n> --- Pool 2 of 2 ---\n>\n>\n>aF\nGCGCAGCGCG\n>aR\nAAAAAAAAAA\n");
  EXPECT_EQ(r.exitStatus, 0);
}

TEST(DGCli, SpanModelIsTheDefaultAndDgModelAloneKeepsTheScore) {
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> same = {
      {{"--dg", "--dg-model=span", "--counts", "--print-bonds=-1"}, {"--dg", "--counts", "--print-bonds=-1"}},
      {{"--dg-model=duplex", "--dg-model=span", "--dg", "--counts"}, {"--dg", "--counts"}},
      {{"--dg-model=duplex", "--counts", "--print-bonds=3"}, {"--counts", "--print-bonds=3"}},
  };
  for (const auto &[withModel, without] : same) {
    RunResult a = run_on_primers(duplexFile, withModel), b = run_on_primers(duplexFile, without);
    EXPECT_EQ(a.out, b.out) << withModel[0];
    EXPECT_EQ(a.err, b.err) << withModel[0];
    EXPECT_EQ(a.exitStatus, 0);
  }
}

TEST(DGCli, UnknownDgModelEndsTheRun) {
  RunResult r = run_on_primers(duplexFile, {"--dg", "--dg-model=loops", "--counts"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "--dg-model takes duplex or span: --dg-model=loops\n");
  EXPECT_EQ(r.exitStatus, 1);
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
  EXPECT_EQ(r.out, span_bond_text("a versus t", 19, 19, "-1.68", "AAAAAAAAAA", "||||||||||", "TTTTTTTTTT") +
                       span_bond_text("x versus x", 15, 3, "-4.26", "ACGTACGT", "||||||||", "TGCATGCA"));
  EXPECT_EQ(after_banner(r.err), "4000 primers + 0 tags\nShortest primer length is 8 bases; longest is 10\n");
  EXPECT_EQ(r.exitStatus, 0);
}
#endif

}  // namespace
