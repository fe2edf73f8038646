// The pair score: worked cases, degenerate bases, full-width primers, symmetry,
// and agreement with a slow per-base reference in both widths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "reference_score.hpp"
#include "test_support.hpp"
#include "scoring/pair_score.hpp"

namespace {

using ambrel_test::reverse_complement;
using scoring_test::reference_score;

template <class W>
int score(const std::string &a, const std::string &b) {
  // Follows the program's convention: the first primer as encoded, the second reversed.
  Primer<W> fa = encode_primer<W>(a.data(), a.size());
  Primer<W> fb = encode_primer<W>(b.data(), b.size());
  return pair_score(fa, reverse_primer(fb));
}

// Length is uniform in [minLen, maxLen], so a 0 minimum allows empty primers. Each base is taken
// from iupacByCode with probability degenerateRate, and from ACGT otherwise.
std::string random_primer(std::mt19937 &rng, int minLen, int maxLen, double degenerateRate) {
  static const char plain[] = "ACGT";
  std::uniform_int_distribution<int> len(minLen, maxLen), base(0, 3), code(0, 14);
  std::bernoulli_distribution degenerate(degenerateRate);
  std::string s(len(rng), 'A');
  for (char &c : s) c = degenerate(rng) ? iupacByCode[code(rng)] : plain[base(rng)];
  return s;
}

template <class W>
class PairScore : public ::testing::Test {};
using Widths = ::testing::Types<uint64_t, u128>;
TYPED_TEST_SUITE(PairScore, Widths);

struct Case {
  const char *name;
  const char *first;
  const char *second;
  int expected;
};

// Expected values follow the reference rule: +1 per facing pair that can pair, -1 per other facing
// pair, best offset, never below 0. For example, GGAN puts N where GGAT had the T that mismatched
// G, which lifts the worked example from 2 to 4.
const Case cases[] = {
    {"worked example", "ACGTCC", "GGAT", 2},
    {"worked example swapped", "GGAT", "ACGTCC", 2},
    {"exact reverse complement", "ACGTTGCA", "TGCAACGT", 8},
    {"self-complementary with itself", "GAATTC", "GAATTC", 6},
    {"nothing pairs anywhere", "AAAA", "AAAA", 0},
    {"empty first", "", "ACGT", 0},
    {"empty second", "ACGT", "", 0},
    {"both empty", "", "", 0},
    {"single pairing bases", "A", "T", 1},
    {"single non-pairing bases", "A", "C", 0},
    {"N pairs with anything", "NNNN", "ACGT", 4},
    {"anything pairs with N", "GATC", "NNNN", 4},
    {"R pairs with Y", "RRR", "YYY", 3},
    {"R does not pair with R", "RRR", "RRR", 0},
    {"plain beside degenerate", "ACGTCC", "GGAN", 4},
    {"mixed degenerate both", "AWGS", "SCWT", 4},
};

TYPED_TEST(PairScore, TableOfCases) {
  for (const Case &c : cases) EXPECT_EQ(score<TypeParam>(c.first, c.second), c.expected) << c.name;
}

TYPED_TEST(PairScore, FullWidthComplementaryPrimersScoreTheirLength) {
  // Fixed seeds make every run draw the same primers.
  std::mt19937 rng(7);
  const int width = word_bits<TypeParam>;
  std::string a = random_primer(rng, width, width, 0);
  // A full-width exact complement must score the whole width. An all-N primer pairs with any base,
  // so it also scores the width on either side.
  EXPECT_EQ(score<TypeParam>(a, reverse_complement(a)), width);
  std::string n(width, 'N');
  EXPECT_EQ(score<TypeParam>(n, a), width);
  EXPECT_EQ(score<TypeParam>(a, n), width);
}

TYPED_TEST(PairScore, PlainPrimerScoresAsItsFourPlaneForm) {
  std::mt19937 rng(11);
  for (int t = 0; t < 500; ++t) {
    std::string a = random_primer(rng, 1, word_bits<TypeParam>, 0);
    std::string b = random_primer(rng, 1, word_bits<TypeParam>, 0);
    auto fa = encode_primer<TypeParam>(a.data(), a.size());
    auto rb = reverse_primer(encode_primer<TypeParam>(b.data(), b.size()));
    // Only plain ACGT primers are used here. to_four_plane on either side, or on both, must leave
    // the score unchanged.
    int plain = pair_score(fa, rb);
    EXPECT_EQ(pair_score(to_four_plane(fa), rb), plain);
    EXPECT_EQ(pair_score(fa, to_four_plane(rb)), plain);
    EXPECT_EQ(pair_score(to_four_plane(fa), to_four_plane(rb)), plain);
  }
}

TYPED_TEST(PairScore, AgreesWithReferenceAndIsSymmetricOverRandomPairs) {
  // Seeding with the word size gives each width its own sequence of cases.
  std::mt19937 rng(sizeof(TypeParam));
  const int width = word_bits<TypeParam>;
  for (int t = 0; t < 3000; ++t) {
    // short primers, typical primers, and long ones up to the full width
    int maxLen = t % 3 == 0 ? 8 : t % 3 == 1 ? 30 : width;
    double rate = t % 4 == 0 ? 0.0 : t % 4 == 1 ? 0.05 : t % 4 == 2 ? 0.5 : 1.0;
    std::string a = random_primer(rng, 0, maxLen, rate);
    std::string b = random_primer(rng, 0, maxLen, rate);
    // substr keeps b's drawn length, or a's whole length if a is shorter, so every seventh pair
    // contains a long complementary run.
    if (t % 7 == 0) b = reverse_complement(a).substr(0, b.size());  // strong pairs too
    int s = score<TypeParam>(a, b);
    ASSERT_EQ(s, reference_score(a, b)) << a << " / " << b;
    // Swapping the primers must not change the score.
    ASSERT_EQ(score<TypeParam>(b, a), s) << a << " / " << b;
  }
}

TEST(PairScoreWidths, SameScoreInBothWidthsForPrimersThatFit64) {
  std::mt19937 rng(3);
  for (int t = 0; t < 2000; ++t) {
    // Lengths are capped at 64 so that both word types can hold every primer.
    std::string a = random_primer(rng, 0, 64, t % 2 ? 0.1 : 0.0);
    std::string b = random_primer(rng, 0, 64, t % 3 ? 0.0 : 0.3);
    ASSERT_EQ(score<uint64_t>(a, b), score<u128>(a, b)) << a << " / " << b;
  }
}

TEST(PairScoreWidths, Wide128BasePrimerPairsAcrossTheHalves) {
  // A pairing stretch that straddles bit 64 of the 128-bit words.
  std::string a = std::string(50, 'A') + "GGGGGGGGGGCCCCCCCCCC" + std::string(58, 'A');
  // b holds the same 20-base stretch that sits across bit 64 in a. Both argument orders are
  // checked against the reference.
  std::string b = std::string(20, 'C') + "GGGGGGGGGGCCCCCCCCCC" + std::string(30, 'C');
  EXPECT_EQ(score<u128>(a, b), reference_score(a, b));
  EXPECT_EQ(score<u128>(b, a), reference_score(a, b));
}

}  // namespace
