// End-to-end runs of `ambrel --counts` and `ambrel --print-bonds=` on small
// primer files: tagged, degenerate and 128-bit sets, compared byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "run_program.hpp"

namespace {

using ambrel_test::RunResult;
using ambrel_test::run_on_primers;

TEST(ScoreCli, CountsScoreTaggedPrimersWithTheirTags) {
  // The F primer gets TTTT on its 5' end, which pairs fully with AAAA.
  RunResult r = run_on_primers(">tagF\nTTTT\n>xF\nCCCC\n>y\nAAAA\n", {"--counts"});
  // The pairs xF/xF, xF/y and y/y are scored. Only tagged xF (TTTTCCCC) against y scores, at 4.
  // The tag itself is not counted as a primer.
  EXPECT_EQ(r.out, "0\t2\n1\t0\n2\t0\n3\t0\n4\t1\n");
  EXPECT_EQ(r.err,
            "2 primers + 1 tags\nShortest primer length is 4 bases; longest is 4\n"
            "(max tag length is 4, so max tagged primer length is 8)\n");
  EXPECT_EQ(r.exitStatus, 0);
}

TEST(ScoreCli, BondsOfTaggedPrimersAreDrawnWithTheTag) {
  // With tag TT, xF becomes TTCC against AA. That gives 4 + 2 - 1 = 5 offsets, and the drawing
  // shows the tagged sequence.
  RunResult r = run_on_primers(">tagF\nTT\n>xF\nCC\n>y\nAA\n", {"--print-bonds=2"});
  EXPECT_EQ(r.out,
            "xF versus y\n"
            "Positions tried: 5\n"
            "Bonding positions: 3  (worst one shown here)\n"
            "Matches = 2\n"
            "Score = 2\n"
            "5'-TTCC-3'\n"
            "   ||\n"
            "3'-AA-5'\n"
            "\n");
  EXPECT_EQ(r.exitStatus, 0);
}

TEST(ScoreCli, DegenerateBondsAreListedStrongestFirstAtOrAboveTheThreshold) {
  const std::string fasta = ">p\nNA\n>q\nGG\n";
  // NA against itself scores 2: N faces A, and A faces N. The second copy is printed reversed, as
  // AN.
  const std::string selfBond =
      "p versus p\n"
      "Positions tried: 3\n"
      "Bonding positions: 2  (worst one shown here)\n"
      "Matches = 2\n"
      "Score = 2\n"
      "5'-NA-3'\n"
      "   ||\n"
      "3'-AN-5'\n"
      "\n";
  // p against q scores only 1, so it is listed at threshold 1 but not at 2. It comes after the
  // self bond because stronger bonds come first.
  const std::string crossBond =
      "p versus q\n"
      "Positions tried: 3\n"
      "Bonding positions: 2  (worst one shown here)\n"
      "Matches = 1\n"
      "Score = 1\n"
      " 5'-NA-3'\n"
      "    |\n"
      "3'-GG-5'\n"
      "\n";
  RunResult cut = run_on_primers(fasta, {"--print-bonds=2.7"});  // cut toward zero: threshold 2
  EXPECT_EQ(cut.out, selfBond);
  EXPECT_EQ(cut.err, "2 primers + 0 tags\nShortest primer length is 2 bases; longest is 2\n");
  EXPECT_EQ(cut.exitStatus, 0);
  EXPECT_EQ(run_on_primers(fasta, {"--print-bonds=1"}).out, selfBond + crossBond);
  // No pair reaches 3, so nothing is listed.
  EXPECT_EQ(run_on_primers(fasta, {"--print-bonds=3"}).out, "");
}

TEST(ScoreCli, CountsComeBeforeTheBondListing) {
  RunResult r = run_on_primers(">p\nNA\n>q\nGG\n", {"--print-bonds=2", "--counts"});
  // The three-line histogram for scores 0, 1 and 2 is exactly 12 bytes. So the 11-byte header of
  // the first bond must start right after it.
  EXPECT_EQ(r.out.substr(0, 12), "0\t1\n1\t1\n2\t1\n");
  EXPECT_EQ(r.out.substr(12, 11), "p versus p\n");
}

TEST(ScoreCli, WideSetCountsAndDrawsFullLengthBonds) {
  // 70 bases exceed 64. The cross pair still scores its full length, and the histogram lists every
  // score from 0 to 70.
  const std::string a(70, 'A'), t(70, 'T');
  RunResult counts = run_on_primers(">a\n" + a + "\n>t\n" + t + "\n", {"--counts"});
  std::string want = "0\t2\n";
  for (int s = 1; s < 70; ++s) want += std::to_string(s) + "\t0\n";
  want += "70\t1\n";
  EXPECT_EQ(counts.out, want);
  EXPECT_EQ(counts.err, "2 primers + 0 tags\nShortest primer length is 70 bases; longest is 70\n");

  RunResult bonds = run_on_primers(">a\n" + a + "\n>t\n" + t + "\n", {"--print-bonds=70"});
  // 70 + 70 - 1 = 139 offsets are tried, and each bonds because A faces T at every overlap.
  EXPECT_EQ(bonds.out, "a versus t\nPositions tried: 139\nBonding positions: 139  (worst one shown here)\n"
                       "Matches = 70\nScore = 70\n5'-" + a + "-3'\n   " + std::string(70, '|') + "\n3'-" + t +
                           "-5'\n\n");
  EXPECT_EQ(bonds.exitStatus, 0);
}

}  // namespace
