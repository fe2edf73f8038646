// Encoding of sequences into the plain and four-plane records, and reversal.
#include <gtest/gtest.h>

#include <cstring>

#include "primers/primer.hpp"

namespace {

// The length comes from strlen, so the encoded text ends at the literal's first NUL byte.
template <class W>
Primer<W> enc(const char *s) { return encode_primer<W>(s, std::strlen(s)); }

template <class W>
class Encoding : public ::testing::Test {};
using Widths = ::testing::Types<uint64_t, u128>;
// Each typed test runs once with a 64-bit word and once with u128.
TYPED_TEST_SUITE(Encoding, Widths);

TYPED_TEST(Encoding, PlainAcgtHasTheDocumentedBits) {
  auto p = enc<TypeParam>("ACGT");
  EXPECT_EQ(p.degenerate, 0);
  // The last base is bit 0 and the first is the top bit. A sets only the at plane, G only gt, T
  // both and C neither, so A (bit 3) plus T (bit 0) gives 0b1001.
  EXPECT_EQ(p.atBits, TypeParam(0b1001));
  EXPECT_EQ(p.gtBits, TypeParam(0b0011));
  EXPECT_EQ(p.validBits, TypeParam(0b1111));
  auto r = reverse_primer(p);
  // Reversal mirrors the bits within the primer's length without complementing them, so gtBits
  // 0b0011 becomes 0b1100.
  EXPECT_EQ(r.atBits, TypeParam(0b1001));
  EXPECT_EQ(r.gtBits, TypeParam(0b1100));
  EXPECT_EQ(r.validBits, TypeParam(0b1111));
}

TYPED_TEST(Encoding, DegenerateLetterSelectsFourPlanes) {
  auto p = enc<TypeParam>("ACGN");
  EXPECT_EQ(p.degenerate, 1);
  // N sets every plane, so each of the four planes has bit 0 set.
  EXPECT_EQ(p.aBits, TypeParam(0b1001));
  EXPECT_EQ(p.cBits, TypeParam(0b0101));
  EXPECT_EQ(p.gBits, TypeParam(0b0011));
  EXPECT_EQ(p.tBits, TypeParam(0b0001));
  EXPECT_EQ(primer_length(p), 4);
}

TYPED_TEST(Encoding, SkippedBytesAndCaseDoNotMatter) {
  auto a = enc<TypeParam>("acg t-1\n>T");
  auto b = enc<TypeParam>("ACGTT");
  EXPECT_EQ(a.atBits, b.atBits);
  EXPECT_EQ(a.gtBits, b.gtBits);
  EXPECT_EQ(a.validBits, b.validBits);
}

TYPED_TEST(Encoding, FourPlaneConversionMatchesDirectEncoding) {
  auto plain = to_four_plane(enc<TypeParam>("GATTACA"));
  auto n = enc<TypeParam>("GATTACAN");  // N forces four planes; drop it by shifting
  EXPECT_EQ(plain.aBits, n.aBits >> 1);
  EXPECT_EQ(plain.cBits, n.cBits >> 1);
  EXPECT_EQ(plain.gBits, n.gBits >> 1);
  EXPECT_EQ(plain.tBits, n.tBits >> 1);
}

TEST(Encoding128, LongPrimerCrossesTheWordHalves) {
  std::string s(100, 'A');
  s[0] = 'G';
  auto p = encode_primer<u128>(s.data(), s.size());
  EXPECT_EQ(primer_length(p), 100);
  // The G is the first of 100 bases, so it lands in bit 99, above the low 64 bits.
  EXPECT_EQ(highest_bit(p.gtBits), 99);
  auto r = reverse_primer(p);
  EXPECT_EQ(r.gtBits, u128(1));
  EXPECT_EQ(reverse_primer(r).gtBits, p.gtBits);
}

}  // namespace
