// The bond drawing: the worked example, position counts, tying offsets,
// indents on either side, IUPAC letters and names, in both widths.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "test_support.hpp"
#include "scoring/bond_display.hpp"
#include "scoring/pair_score.hpp"

namespace {

using ambrel_test::capture;

// Holds the first primer as encoded and the second already passed through reverse_primer, the pair
// form that pair_score and print_bond take.
template <class W>
struct Pair {
  Primer<W> first, second;
};

template <class W>
Pair<W> pair_of(const char *a, const char *b) {
  // Lengths come from strlen, so "" gives an empty primer. Only the second primer is reversed, as
  // the program does before scoring.
  return {encode_primer<W>(a, std::strlen(a)), reverse_primer(encode_primer<W>(b, std::strlen(b)))};
}

template <class W>
std::string bond(const char *a, const char *b, const char *nameA = "p1", const char *nameB = "p2") {
  Pair<W> p = pair_of<W>(a, b);
  // The score comes from pair_score on the same pair, so the printed "Score =" line and the
  // offsets drawn follow the real score.
  int s = pair_score(p.first, p.second);
  return capture([&](FILE *out) { print_bond(out, nameA, nameB, s, p.first, p.second); });
}

template <class W>
std::string bond_at(const char *a, const char *b, int score) {
  Pair<W> p = pair_of<W>(a, b);
  return capture([&](FILE *out) { print_bond(out, "a", "b", score, p.first, p.second); });
}

template <class W>
std::string drawing(const char *a, const char *b, int k) {
  Pair<W> p = pair_of<W>(a, b);
  // Draws the single offset k. Here k is the index, counted from the second strand's 5' end, of
  // the base that faces the first strand's 3' end. For ACG against TTTTT, k therefore runs from -2
  // to 4.
  return capture([&](FILE *out) { draw_bond(out, k, p.first, p.second); });
}

template <class W>
std::string positions(const char *a, const char *b) {
  Pair<W> p = pair_of<W>(a, b);
  return capture([&](FILE *out) { print_positions_tried(out, p.first, p.second); });
}

template <class W>
class BondDisplay : public ::testing::Test {};
using Widths = ::testing::Types<uint64_t, u128>;
TYPED_TEST_SUITE(BondDisplay, Widths);

TYPED_TEST(BondDisplay, WorkedExampleDrawsNineLines) {
  // 6 + 4 - 1 = 9 offsets are tried. The drawn offset shows GGAT reversed as TAGG. It has three
  // pairs and one G against T mismatch, so the score is 3 - 1 = 2.
  EXPECT_EQ(bond<TypeParam>("ACGTCC", "GGAT"),
            "p1 versus p2\n"
            "Positions tried: 9\n"
            "Bonding positions: 6  (worst one shown here)\n"
            "Matches = 3\n"
            "Score = 2\n"
            "5'-ACGTCC-3'\n"
            "     x|||\n"
            "  3'-TAGG-5'\n"
            "\n");
}

TYPED_TEST(BondDisplay, PositionSummaries) {
  // With an empty primer on either side there are no offsets, so both counts are 0 and no "worst
  // one" note follows.
  EXPECT_EQ(positions<TypeParam>("", "ACGT"), "Positions tried: 0\nBonding positions: 0\n");
  EXPECT_EQ(positions<TypeParam>("ACGT", ""), "Positions tried: 0\nBonding positions: 0\n");
  // A against T pairs at the one position; AA against C never pairs.
  EXPECT_EQ(positions<TypeParam>("A", "T"), "Positions tried: 1\nBonding positions: 1\n");
  EXPECT_EQ(positions<TypeParam>("AA", "C"), "Positions tried: 2\nBonding positions: 0\n");
  // One primer has 2 bases and the other 1, so 2 + 1 - 1 = 2 offsets. The note after the bonding
  // count appears only when more than one offset bonds, as the next line shows.
  EXPECT_EQ(positions<TypeParam>("AC", "T"),
            "Positions tried: 2\nBonding positions: 1\n");
  EXPECT_EQ(positions<TypeParam>("AA", "T"),
            "Positions tried: 2\nBonding positions: 2  (worst one shown here)\n");
}

TYPED_TEST(BondDisplay, EmptyPrimerAndMissingNames) {
  // A null name and an empty name both print as "(no name)". With no offsets, only the header, two
  // zero counts and the closing blank line are written.
  EXPECT_EQ(bond<TypeParam>("", "ACGT", "", nullptr),
            "(no name) versus (no name)\nPositions tried: 0\nBonding positions: 0\n\n");
}

TYPED_TEST(BondDisplay, TyingOffsetsAreAllDrawnFromTheThreePrimeEndsOn) {
  // AA against T: both offsets score 1; the 3' A facing T comes first.
  EXPECT_EQ(bond<TypeParam>("AA", "T"),
            "p1 versus p2\n"
            "Positions tried: 2\n"
            "Bonding positions: 2  (worst one shown here)\n"
            "Matches = 1\n"
            "Score = 1\n"
            "5'-AA-3'\n"
            "    |\n"
            " 3'-T-5'\n"
            "Matches = 1\n"
            "Score = 1\n"
            "5'-AA-3'\n"
            "   |\n"
            "3'-T-5'\n"
            "\n");
}

TYPED_TEST(BondDisplay, ScoreZeroDrawsOnlyBalancedOffsets) {
  // AC against TT: k=1 (C,T) -1; k=0 (C,T)(A,T) 0; k=-1 (A,T) +1.
  EXPECT_EQ(bond_at<TypeParam>("AC", "TT", 0),
            "a versus b\n"
            "Positions tried: 3\n"
            "Bonding positions: 2  (worst one shown here)\n"
            "Matches = 1\n"
            "Score = 0\n"
            "5'-AC-3'\n"
            "   |x\n"
            "3'-TT-5'\n"
            "\n");
}

TYPED_TEST(BondDisplay, IndentsFollowTheOffset) {
  // L1 = 3, L2 = 5: no indent at k = L2 - L1 = 2.
  EXPECT_EQ(drawing<TypeParam>("ACG", "TTTTT", 2), "5'-ACG-3'\n   |xx\n3'-TTTTT-5'\n");
  // Below: the first strand moves right of the second's 5' end.
  EXPECT_EQ(drawing<TypeParam>("ACG", "TTTTT", -1), "   5'-ACG-3'\n      |x\n3'-TTTTT-5'\n");
  // Above: the second strand is indented.
  EXPECT_EQ(drawing<TypeParam>("ACG", "TTTTT", 4), "5'-ACG-3'\n     x\n  3'-TTTTT-5'\n");
}

TYPED_TEST(BondDisplay, OffsetsWhereNothingFacesDrawNothing) {
  // With lengths 3 and 5, the facing offsets are -2 through 4. So 5 and -3 are the first offsets
  // outside that range, and the int extremes must also draw nothing.
  for (int k : {5, -3, INT_MIN, INT_MAX}) EXPECT_EQ(drawing<TypeParam>("ACG", "TTTTT", k), "") << k;
  EXPECT_EQ(drawing<TypeParam>("", "TTTTT", 0), "");
}

TYPED_TEST(BondDisplay, DegenerateBasesShowTheirIupacLetters) {
  // The second strand prints reversed, 3' to 5', so GYAT appears as TAYG. Every column pairs,
  // including N with A and R with Y.
  EXPECT_EQ(drawing<TypeParam>("ANRC", "GYAT", 0), "5'-ANRC-3'\n   ||||\n3'-TAYG-5'\n");
  // The plain primer beside a degenerate one keeps A, C, G, T.
  EXPECT_EQ(drawing<TypeParam>("ACGT", "ACGN", 0), "5'-ACGT-3'\n   ||||\n3'-NGCA-5'\n");
  // Every IUPAC letter prints as itself.
  EXPECT_EQ(drawing<TypeParam>("TGKCYSBAWRDMHVN", "N", 0),
            "5'-TGKCYSBAWRDMHVN-3'\n                 |\n              3'-N-5'\n");
}

TEST(BondDisplayWidths, SameTextInBothWidths) {
  const char *pairs[][2] = {{"ACGTCC", "GGAT"}, {"ANRCGGTTAACC", "GGTTAACCYN"}, {"AAAAAAAAAA", "TTTTT"}};
  // Covers the worked example, a degenerate pair and a 10/5 homopolymer pair. The output text must
  // not depend on the word type.
  for (auto &p : pairs) EXPECT_EQ(bond<uint64_t>(p[0], p[1]), bond<u128>(p[0], p[1]));
}

TEST(BondDisplayWidths, FullWidth128BasePairIsDrawnWhole) {
  // 128 bases fill a u128 word. There are 128 + 128 - 1 = 255 offsets, and each one bonds because
  // A always faces T.
  std::string a(128, 'A'), t(128, 'T');
  std::string text = bond<u128>(a.c_str(), t.c_str());
  EXPECT_NE(text.find("Matches = 128\nScore = 128\n5'-" + a + "-3'\n   " + std::string(128, '|') +
                      "\n3'-" + t + "-5'\n"),
            std::string::npos);
  EXPECT_NE(text.find("Positions tried: 255\nBonding positions: 255"), std::string::npos);
}

}  // namespace
