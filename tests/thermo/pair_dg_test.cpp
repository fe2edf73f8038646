// Pair deltaG against the reference values and against a base-by-base
// reference implementation on random pairs, in both word widths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "primers/primer.hpp"
#include "thermo/dg_model.hpp"
#include "thermo/pair_dg.hpp"
#include "thermo_fixtures.hpp"
#include "thermo_reference.hpp"

namespace {

using thermo_test::forward_of;
using thermo_test::reversed_of;
using thermo_test::Reference;
using thermo_test::has_degenerate;
using thermo_test::same_float;

// Expected value when no alignment gives a candidate; same_float compares bits, so results must be
// exactly positive infinity.
constexpr float inf = std::numeric_limits<float>::infinity();

struct Case {
  const char *name;
  std::string seq1, seq2;
  bool fourPlane;  // hold primer 1 in four-plane form
  float dG;
  // Expected best offset index; a negative value makes expect_case skip the offset check.
  int32_t offset;
};

// The two GATCCCCT cases differ only in fourPlane, so their different values show that holding
// primer 1 in four-plane form changes the result for the same bases.
const Case referenceCases[] = {
    {"TenAAgainstTenT", "AAAAAAAAAA", "TTTTTTTTTT", false, -1.6843392f, 9},
    {"SelfComplementaryEightMer", "ACGTACGT", "ACGTACGT", false, -4.2619929f, 7},
    {"LoneCGPairAtTheTop", "CAAA", "AAAG", false, 2.6831160f, 3},
    {"LonePairAtPositionZero", "AAAC", "GAAA", false, 2.6831160f, 3},
    {"NothingPairs", "CCCC", "AAAA", false, inf, 0},
    {"TieGoesToLowerOffset", "AGCGCG", "GTCGCAT", false, -0.59886849f, 4},
    {"DegenerateBase", "ACGTN", "ACGTA", false, -0.74834025f, -1},
    {"DestabilisingStepsCountInPlainPath", "GATCCCCT", "CGGGGTTC", false, -0.14749134f, -1},
    {"DestabilisingStepsCountZeroInFourPlanePath", "GATCCCCT", "CGGGGTTC", true, -2.0574470f, -1},
    {"SixtyFourTAgainstSixtyFourA", std::string(64, 'T'), std::string(64, 'A'), false, -27.946259f, 63},
};

class PairDG : public ::testing::Test {
 protected:
  // Built from default parameters; each test on this fixture gets its own table.
  std::unique_ptr<DGTable> table = build_dg_table(DGParams{});

  template <class W>
  void expect_case(const Case &c) {
    // Primer 2 is passed reversed, the same way the random checks and the reference model set it
    // up.
    Primer<W> p1 = forward_of<W>(c.seq1), p2 = reversed_of<W>(c.seq2);
    if (c.fourPlane) p1 = to_four_plane(p1);
    int32_t offset = 0;
    const float v = pair_dG(*table, p1, p2, &offset);
    // same_float compares bits, so the value must match exactly in both widths, not just to within
    // a tolerance.
    EXPECT_TRUE(same_float(v, c.dG)) << c.name << " width " << word_bits<W> << ": " << v;
    if (c.offset >= 0) {
      EXPECT_EQ(offset, c.offset) << c.name;
    }
    // Leaving out the offset pointer must not change the value.
    EXPECT_TRUE(same_float(pair_dG(*table, p1, p2), v)) << c.name;
    // Re-pricing the reported offset must reproduce the minimum; for inf no alignment was chosen,
    // so offset is not meaningful.
    if (v != inf) {
      EXPECT_TRUE(same_float(dg_at_offset(*table, p1, p2, offset).dG, v)) << c.name;
    }
  }
};

TEST_F(PairDG, ReferenceValuesInBothWidths) {
  for (const Case &c : referenceCases) {
    expect_case<uint64_t>(c);
    expect_case<u128>(c);
  }
}

// One hundred bases do not fit in 64 bits, so only the u128 width is checked.
TEST_F(PairDG, HundredTAgainstHundredAInTheWideWidth) {
  expect_case<u128>({"HundredTAgainstHundredA", std::string(100, 'T'), std::string(100, 'A'), false,
                     -45.454208f, 99});
}

TEST_F(PairDG, FourPlaneFormOfEitherPrimerChangesThePath) {
  const auto p1 = forward_of<uint64_t>("GATCCCCT"), p2 = reversed_of<uint64_t>("CGGGGTTC");
  // Four-plane form of primer 2 alone, or of both primers, gives the same value as the case with
  // only primer 1 in four-plane form.
  EXPECT_EQ(pair_dG(*table, p1, to_four_plane(p2)), -2.0574470f);
  EXPECT_EQ(pair_dG(*table, to_four_plane(p1), to_four_plane(p2)), -2.0574470f);
}

TEST_F(PairDG, EmptyPrimerGivesInfinityAndLeavesOffset) {
  const Primer64 empty, some = forward_of<uint64_t>("ACGT");
  int32_t offset = 17;
  EXPECT_EQ(pair_dG(*table, empty, reverse_primer(some), &offset), inf);
  EXPECT_EQ(pair_dG(*table, some, empty, &offset), inf);
  // Neither call found a candidate, so the output offset keeps its old value.
  EXPECT_EQ(offset, 17);
}

TEST_F(PairDG, OffsetIndexGivesTheDrawingShift) {
  // Offset index q is shift len2 - 1 - q.
  const auto p1 = forward_of<u128>("AGCGCG"), p2 = reversed_of<u128>("GTCGCAT");
  // len2 is 7, so q = 4 gives shift 7 - 1 - 4 = 2.
  const DGAlignment a = dg_at_offset(*table, p1, p2, 4);
  EXPECT_EQ(a.shift, 2);
  EXPECT_EQ(a.dG, -0.59886849f);
  // Offset 6 ties with offset 4; the lower one, 4, is the one pair_dG reports.
  EXPECT_EQ(dg_at_offset(*table, p1, p2, 6).dG, -0.59886849f);
  // With len1 6 and len2 7 the valid indices run from 0 to 6 + 7 - 2 = 11.
  EXPECT_EQ(dg_at_offset(*table, p1, p2, 100).dG, inf);  // no overlap there
}

TEST_F(PairDG, MinStackIsNeverAboveZeroAndZeroForAnEmptyPlace) {
  // CC over GG pairs: the WC step CC/GG (index 3); CC over AA: a destabilising step, 0.
  const auto cc = to_four_plane(forward_of<uint64_t>("CC"));
  // C has weak bit 0 and G/T bit 0, and G has weak bit 0 and G/T bit 1, so the reference index is
  // 2 + 1 = 3.
  EXPECT_EQ(min_stack_dG(*table, cc, to_four_plane(reversed_of<uint64_t>("GG")), 0), (*table)[3]);
  EXPECT_LT((*table)[3], 0.0f);
  // CC over AA cannot pair, and the minimum starts at 0, so the result is 0, not the table entry.
  EXPECT_EQ(min_stack_dG(*table, cc, to_four_plane(reversed_of<uint64_t>("AA")), 0), 0.0f);
  // With only one base under CC the second place is empty, which also gives 0.
  EXPECT_EQ(min_stack_dG(*table, cc, to_four_plane(reversed_of<uint64_t>("A")), 0), 0.0f);
  // N stands for every base: the minimum over all 16 choices under it.
  float m = 0.0f;
  for (int k = 0; k < 16; k++) m = std::min(m, (*table)[k]);  // primer 1 CC: weak and G/T bits 0
  EXPECT_EQ(min_stack_dG(*table, cc, to_four_plane(reversed_of<uint64_t>("NN")), 0), m);
}

TEST(PairDGTables, InfiniteAndNaNTablesNeverGiveACandidate) {
  // Both parameter sets must make every candidate fail, for plain and degenerate input, so the
  // value is inf and offset stays 0.
  for (DGParams p : {DGParams{318.15f, 0.0f, 0.0f, 0.0f}, DGParams{318.15f, 0.0f, -5.0f, 0.0f}}) {
    auto t = build_dg_table(p);
    for (const char *s : {"ACGTACGT", "ACGTN"}) {
      int32_t offset = 0;
      EXPECT_EQ(pair_dG(*t, forward_of<uint64_t>(s), reversed_of<uint64_t>(s), &offset), inf);
      EXPECT_EQ(pair_dG(*t, forward_of<u128>(s), reversed_of<u128>(s), &offset), inf);
      EXPECT_EQ(offset, 0);
    }
  }
}

std::string random_primer(std::mt19937 &rng, int maxLen, bool degenerate) {
  const int len = std::uniform_int_distribution<int>(1, maxLen)(rng);
  // The ACGT run repeats four times, so a degenerate draw is a plain base 16 times in 27.
  static const char plain[] = "ACGT", all[] = "ACGTACGTACGTACGTRYKMSWBDHVN";
  std::string s;
  // One draw in six builds a motif of up to three bases, repeats it, and cuts the result to len.
  if (rng() % 6 == 0) {
    // A repeated motif: many alignments tie, which tests the lowest-offset rule.
    const std::string motif = random_primer(rng, 3, degenerate);
    while (static_cast<int>(s.size()) < len) s += motif;
    return s.substr(0, len);
  }
  for (int i = 0; i < len; i++)
    s += degenerate ? all[rng() % (sizeof all - 1)] : plain[rng() % 4];
  return s;
}

template <class W>
void check_random_pairs(const DGTable &t, int maxLen, int pairs, unsigned seed, bool compareNarrow) {
  // Fixed seeds make any failing pair reproducible.
  std::mt19937 rng(seed);
  for (int n = 0; n < pairs; n++) {
    // n % 4 == 3 means n % 8 is 3 or 7, so exactly one of the two draws is degenerate.
    const bool degenerate = n % 4 == 3;
    // Mostly short primers, so that lone pairs, ties and near-misses are common.
    const int cap = n % 3 == 0 ? maxLen : std::min(maxLen, 12);
    std::string s1 = random_primer(rng, cap, degenerate && n % 8 == 3);
    // Every fifth pair is a primer against itself.
    std::string s2 = n % 5 == 0 ? s1 : random_primer(rng, cap, degenerate && n % 8 == 7);
    const bool holdFour = n % 16 == 1;
    Primer<W> p1 = forward_of<W>(s1), p2 = reversed_of<W>(s2);
    if (holdFour) p1 = to_four_plane(p1);
    // A degenerate letter or four-plane primer 1 makes the reference price steps as the minimum
    // over base choices.
    const Reference ref{t, s1, s2, holdFour || has_degenerate(s1) || has_degenerate(s2)};
    int32_t want = 0, got = 0;
    const float expected = ref.best(want);
    const float v = pair_dG(t, p1, p2, &got);
    ASSERT_TRUE(same_float(v, expected)) << s1 << " / " << s2 << ": " << v << " want " << expected;
    ASSERT_EQ(got, want) << s1 << " / " << s2;
    ASSERT_TRUE(same_float(dg_at_offset(t, p1, p2, got).dG, v)) << s1 << " / " << s2;
    // When both sequences fit in 64 bits, the wide result and offset must equal the narrow ones.
    if (compareNarrow && s1.size() <= 64 && s2.size() <= 64) {
      Primer64 n1 = forward_of<uint64_t>(s1), n2 = reversed_of<uint64_t>(s2);
      if (holdFour) n1 = to_four_plane(n1);
      int32_t narrowOffset = 0;
      ASSERT_TRUE(same_float(pair_dG(t, n1, n2, &narrowOffset), v)) << s1 << " / " << s2;
      ASSERT_EQ(narrowOffset, got);
    }
  }
}

TEST(PairDGRandom, AgreesWithTheReferenceModelInBothWidths) {
  // Default settings, warm salty settings under which more steps are positive,
  // and a cold one under which most mismatch steps are negative.
  for (DGParams p : {DGParams{}, DGParams{345.0f, 4.0f, 120.0f, 0.5f}, DGParams{250.0f, 0.0f, 1000.0f, 0.0f}}) {
    auto t = build_dg_table(p);
    check_random_pairs<uint64_t>(*t, 64, 3000, 1, false);
    check_random_pairs<u128>(*t, 128, 3000, 2, true);
  }
}

}  // namespace
