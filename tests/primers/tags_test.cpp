// Putting tags on and taking them off, in both widths and all form mixes: a
// tagged primer must be exactly the encoding of tag + primer, and removing the
// tag must give the primer back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "primers/primer_set.hpp"
#include "primers/tags.hpp"

namespace {

// Encodes a whole string as one primer of width W, so each expected value below is built the same
// way the set's primers are.
template <class W>
Primer<W> enc(const std::string &s) {
  return encode_primer<W>(s.data(), s.size());
}

// `tag` indexes the set's tag list; the last test uses -1 for a primer that takes no tag.
struct Entry {
  std::string bases;
  int32_t tag;
};

template <class W>
PrimerSet make_set(const std::vector<Entry> &primers, const std::vector<std::string> &tags) {
  PrimerSet s;
  s.numPrimers = static_cast<int32_t>(primers.size());
  // Setting maxLen to the full word width lets the fills-the-word cases below take a tag without
  // exceeding the set's width.
  s.maxLen = word_bits<W>;  // the set's width is the word width under test
  auto &a = arrays_of<W>(s);
  for (const auto &p : primers) {
    a.forward.push_back(enc<W>(p.bases));
    // The reversed form is derived from the forward one, so after tagging it can be checked
    // against reverse_primer of the expected encoding.
    a.reversed.push_back(reverse_primer(a.forward.back()));
    s.tagIndex.push_back(p.tag);
    s.names.push_back("p");
  }
  for (const auto &t : tags) a.tags.push_back(enc<W>(t));
  return s;
}

// Compares the degenerate flag and all four bit planes, field by field.
template <class W>
void expect_same(const Primer<W> &got, const Primer<W> &want) {
  EXPECT_EQ(got.degenerate, want.degenerate);
  EXPECT_TRUE(got.atBits == want.atBits && got.gtBits == want.gtBits && got.validBits == want.validBits &&
              got.unusedBits == want.unusedBits);
}

template <class W>
class Tags : public ::testing::Test {};
using Widths = ::testing::Types<uint64_t, u128>;
TYPED_TEST_SUITE(Tags, Widths);

TYPED_TEST(Tags, TaggedPrimerIsTheEncodingOfTagPlusPrimerAndRemovalRestoresIt) {
  using W = TypeParam;
  const int width = word_bits<W>;
  std::string fullPrimer;
  // width - 4 bases, so a four-base tag fills the word exactly: 60 + 4 = 64 bases for uint64_t.
  for (int i = 0; i < width - 4; i++) fullPrimer += "ACGT"[i % 4];
  struct Case {
    const char *name;
    std::string primer, tag;
  };
  const std::vector<Case> cases = {
      {"plain with plain", "ACGTTGCA", "GGA"},
      {"plain with degenerate", "ACGT", "NNA"},
      {"degenerate with plain", "ACRT", "TTG"},
      {"degenerate with degenerate", "NAC", "YYT"},
      {"empty tag", "ACGT", ""},
      {"empty primer", "", "GATC"},
      {"fills the word", fullPrimer, "GATC"},
      {"fills the word, degenerate tag", fullPrimer, "GANC"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    PrimerSet s = make_set<W>({{c.primer, 0}}, {c.tag});
    const Primer<W> before = arrays_of<W>(s).forward[0];
    const Primer<W> beforeReversed = arrays_of<W>(s).reversed[0];
    const Primer<W> tagBefore = arrays_of<W>(s).tags[0];
    // Tagging keeps the plain form only when both the primer and the tag are plain; otherwise the
    // expected values are converted to the four-plane form.
    bool plain = !before.degenerate && !tagBefore.degenerate;
    auto inForm = [&](const Primer<W> &p) { return plain ? p : to_four_plane(p); };

    apply_tags(s);
    // The tag goes in front of the primer.
    Primer<W> tagged = inForm(enc<W>(c.tag + c.primer));
    expect_same(arrays_of<W>(s).forward[0], tagged);
    expect_same(arrays_of<W>(s).reversed[0], reverse_primer(tagged));
    // Tagging must leave the tag list itself as it was.
    expect_same(arrays_of<W>(s).tags[0], tagBefore);

    remove_tags(s);
    expect_same(arrays_of<W>(s).forward[0], inForm(before));
    expect_same(arrays_of<W>(s).reversed[0], inForm(beforeReversed));
  }
}

TYPED_TEST(Tags, FullWidthPrimerHasEveryValidBitWhileTagged) {
  using W = TypeParam;
  PrimerSet s = make_set<W>({{std::string(word_bits<W> - 4, 'C'), 0}}, {"AAAA"});
  apply_tags(s);
  // Once the tag is on, a width - 4 base primer with a four-base tag has every valid bit set.
  EXPECT_TRUE(arrays_of<W>(s).forward[0].validBits == ~W(0));
  EXPECT_TRUE(arrays_of<W>(s).reversed[0].validBits == ~W(0));
  remove_tags(s);
  EXPECT_TRUE(arrays_of<W>(s).forward[0].validBits == low_mask<W>(word_bits<W> - 4));
  EXPECT_TRUE(arrays_of<W>(s).reversed[0].validBits == low_mask<W>(word_bits<W> - 4));
}

TYPED_TEST(Tags, EachPrimerTakesItsOwnTagAndUntaggedPrimersAreUntouched) {
  using W = TypeParam;
  // Tag index 1 gives "GT", 0 gives the degenerate "AAN", and -1 gives no tag.
  PrimerSet s = make_set<W>({{"ACGT", 1}, {"GGCC", -1}, {"TTAA", 0}, {"CACA", 1}}, {"AAN", "GT"});
  // A copy of the arrays, taken before tagging, to compare against.
  const auto before = arrays_of<W>(s);
  apply_tags(s);
  const auto &a = arrays_of<W>(s);
  expect_same(a.forward[0], enc<W>("GTACGT"));
  expect_same(a.forward[1], before.forward[1]);
  expect_same(a.reversed[1], before.reversed[1]);
  expect_same(a.forward[2], enc<W>("AANTTAA"));
  expect_same(a.forward[3], enc<W>("GTCACA"));
  remove_tags(s);
  for (size_t i : {0u, 1u, 3u}) {
    expect_same(a.forward[i], before.forward[i]);
    expect_same(a.reversed[i], before.reversed[i]);
  }
  // Primer 2 took a degenerate tag, so after removal it is the original primer in four-plane form.
  expect_same(a.forward[2], to_four_plane(before.forward[2]));  // stays in the tag's form
}

}  // namespace
