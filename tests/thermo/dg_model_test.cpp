// The nearest-neighbour table and the free energies built from it: reference
// values to the last bit, the salt rule, mirror symmetry and the two
// concentration settings that give no finite energies.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "thermo/dg_model.hpp"

namespace {

// Each base becomes two bits, weak (A or T) and G-or-T, so A, C, G and T read as 10, 00, 01 and
// 11, and the four bases of a step fill an eight-bit index.
int weak(char b) { return b == 'A' || b == 'T'; }
int gt(char b) { return b == 'G' || b == 'T'; }

// "XY/X'Y'" to its table index.
int step(const std::string &s) {
  // Top-pair bases take bits 7 and 6 (weak) and 5 and 4 (G-or-T), and the bottom pair takes bits 3
  // to 0 the same way; the middle character is skipped. For CG/GC only the G bits are set, 16 from
  // s[1] and 2 from s[3], which gives 18.
  return 128 * weak(s[0]) + 64 * weak(s[1]) + 32 * gt(s[0]) + 16 * gt(s[1]) + 8 * weak(s[3]) + 4 * weak(s[4]) +
         2 * gt(s[3]) + gt(s[4]);
}

// Reading a step from the other strand swaps its halves and reverses each one, so AC/TC becomes
// CT/CA.
std::string mirror(const std::string &s) { return {s[4], s[3], '/', s[1], s[0]}; }

const char bases[] = "ACGT";

// The comparisons are exact, so the table must hold each parameter as the float nearest its
// literal; the first three checks pin the index arithmetic that the rest rely on.
TEST(DGModel, WorkedIndexesHoldTheirParameters) {
  const auto &p = nn_parameters();
  EXPECT_EQ(step("CG/GC"), 18);
  EXPECT_EQ(step("GC/CG"), 33);
  EXPECT_EQ(step("AA/TT"), 207);
  EXPECT_EQ(p[18].dH, -10.6f);
  EXPECT_EQ(p[18].dS, -27.2f);
  EXPECT_EQ(p[33].dH, -9.8f);
  EXPECT_EQ(p[207].dS, -22.2f);
  EXPECT_EQ(p[step("TG/GT")].dH, -1.4f);
  EXPECT_EQ(p[step("AC/TC")].dS, -4.4f);
  EXPECT_EQ(p[DG_INIT_GC].dH, 0.1f);
  EXPECT_EQ(p[DG_INIT_GC].dS, -2.8f);
  EXPECT_EQ(p[DG_INIT_AT].dH, 2.3f);
  EXPECT_EQ(p[DG_INIT_AT].dS, 4.1f);
}

// All 4^4 = 256 steps are visited, and an entry counts as zero only when both dH and dS are
// exactly zero.
TEST(DGModel, OnlyDoubleMismatchesOtherThanTandemGTAreZero) {
  const auto &p = nn_parameters();
  auto pairs = [](char x, char y) {
    return (x == 'A' && y == 'T') || (x == 'T' && y == 'A') || (x == 'C' && y == 'G') || (x == 'G' && y == 'C');
  };
  auto gtPair = [](char x, char y) { return (x == 'G' && y == 'T') || (x == 'T' && y == 'G'); };
  int zeros = 0;
  for (char x : std::string(bases))
    for (char y : std::string(bases))
      for (char x2 : std::string(bases))
        for (char y2 : std::string(bases)) {
          const std::string s{x, y, '/', x2, y2};
          const NNParam v = p[step(s)];
          const bool zero = v.dH == 0.0f && v.dS == 0.0f;
          // A double mismatch has no Watson-Crick pair at either position; a G.T wobble at both
          // positions is still priced.
          const bool doubleMismatch = !pairs(x, x2) && !pairs(y, y2);
          const bool tandemGT = gtPair(x, x2) && gtPair(y, y2);
          EXPECT_EQ(zero, doubleMismatch && !tandemGT) << s;
          zeros += zero;
        }
  // Each position has 16 - 4 = 12 mismatches, so there are 144 double mismatches; less the 2 x 2 =
  // 4 tandem G.T steps, that leaves 140.
  EXPECT_EQ(zeros, 140);
}

// The reference energies are compared to the bit. AA/AA has zero dH and dS, yet it comes out
// positive at 0.35 because it carries only the -T s / 1000 term.
TEST(DGModel, DefaultSettingsGiveTheReferenceEnergies) {
  auto t = build_dg_table(DGParams{});
  ASSERT_TRUE(t);
  EXPECT_EQ((*t)[step("CG/GC")], -1.5955824f);
  EXPECT_EQ((*t)[step("AA/TT")], -0.48633164f);
  EXPECT_EQ((*t)[step("AT/TA")], -0.35900176f);
  EXPECT_EQ((*t)[step("AA/AA")], 0.35073796f);
  EXPECT_EQ((*t)[DG_INIT_GC], 1.3415580f);
  EXPECT_EQ((*t)[DG_INIT_AT], 1.3463229f);
  EXPECT_EQ((*t)[step("GG/TT")], 0.96489328f);
  // A (0, 0) entry is -T s / 1000 with s = -1.1024295 rounded to single precision.
  EXPECT_EQ((*t)[step("AA/AA")], static_cast<float>(-double(318.15f * -1.1024295f) / 1000.0));
}

TEST(DGModel, MagnesiumAndDNTPFoldIntoTheSodiumEquivalent) {
  // The fields are temperature, magnesium, monovalent and dNTP. With 3 mM magnesium above 0.8 mM
  // dNTP, s for a zero entry moves from -1.1024295 at the defaults to -0.54407287.
  auto t = build_dg_table(DGParams{333.15f, 3.0f, 50.0f, 0.8f});
  ASSERT_TRUE(t);
  EXPECT_EQ((*t)[step("CG/GC")], -1.3570619f);
  EXPECT_EQ((*t)[DG_INIT_GC], 1.2140778f);
  EXPECT_EQ((*t)[DG_INIT_AT], 1.1153429f);
  EXPECT_EQ((*t)[step("AA/AA")], static_cast<float>(-double(333.15f * -0.54407287f) / 1000.0));
}

// With magnesium equal to dNTP (3 and 3) or below it (2 and 3), every entry matches the table that
// has neither, so only magnesium in excess of dNTP counts.
TEST(DGModel, MagnesiumNotAboveDNTPContributesNothing) {
  auto plain = build_dg_table(DGParams{318.15f, 0.0f, 50.0f, 0.0f});
  for (DGParams p : {DGParams{318.15f, 3.0f, 50.0f, 3.0f}, DGParams{318.15f, 2.0f, 50.0f, 3.0f}}) {
    auto t = build_dg_table(p);
    for (int k = 0; k < DG_TABLE_SIZE; k++) EXPECT_EQ(t->dG[k], plain->dG[k]) << k;
  }
}

// A step and its mirror are the same stack read from either strand, so they must get equal
// energies at any settings.
TEST(DGModel, StepAndMirrorHoldEqualEnergies) {
  auto t = build_dg_table(DGParams{310.0f, 1.5f, 20.0f, 0.2f});
  for (char x : std::string(bases))
    for (char y : std::string(bases))
      for (char x2 : std::string(bases))
        for (char y2 : std::string(bases)) {
          const std::string s{x, y, '/', x2, y2};
          EXPECT_EQ((*t)[step(s)], (*t)[step(mirror(s))]) << s;
        }
  // GT/TG and TG/GT are each their own mirror, so the symmetry does not force them to be equal,
  // and the inequality shows that the table keeps them apart.
  EXPECT_EQ(mirror("GT/TG"), "GT/TG");
  EXPECT_NE((*t)[step("GT/TG")], (*t)[step("TG/GT")]);
}

// With no cation at all, every entry, the zero-parameter ones included, must be +infinity.
TEST(DGModel, AllConcentrationsZeroGiveInfiniteEnergies) {
  auto t = build_dg_table(DGParams{318.15f, 0.0f, 0.0f, 0.0f});
  for (int k = 0; k < DG_TABLE_SIZE; k++) {
    EXPECT_TRUE(std::isinf(t->dG[k]) && t->dG[k] > 0) << k;
  }
}

// A negative monovalent concentration with no magnesium must make every entry NaN.
TEST(DGModel, NegativeSodiumEquivalentGivesNaN) {
  auto t = build_dg_table(DGParams{318.15f, 0.0f, -10.0f, 0.0f});
  for (int k = 0; k < DG_TABLE_SIZE; k++) EXPECT_TRUE(std::isnan(t->dG[k])) << k;
}

}  // namespace
