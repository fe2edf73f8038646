// The primer lookup: keys and masks of primers in both orientations and all
// degenerate variants, the search with its full test, events and counters.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "genome/amplicons.hpp"
#include "genome/primer_lookup.hpp"
#include "genome_fixtures.hpp"

using namespace ambrel_test;
using namespace genome_test;

namespace {

// Genome codes T = 0, C = 1, A = 2, G = 3; slot 0 (bits 63-62) is the newest base.
uint64_t code_of(char c) {
  switch (c) {
    case 'C': return 1;
    case 'A': return 2;
    case 'G': return 3;
    default: return 0;
  }
}

// The window after reading `bases` left to right (the last one newest).
void window_of(const std::string &bases, uint64_t &window, uint64_t &valid) {
  window = valid = 0;
  for (char c : bases) {
    window = (window >> 2) | (code_of(c) << 62);
    valid = (valid >> 2) | 0xC000000000000000ull;
  }
}

class Lookup : public ::testing::Test {
 protected:
  PrimerSet set;
  std::vector<AmpliconPrimers> amps;
  void build(const std::string &primers) {
    set = primers_from_text(primers);
    std::vector<int32_t> of;
    amps = pair_amplicons(set, of);
    ASSERT_TRUE(build_lookup_table(amps, set));
    primerHits.assign(static_cast<size_t>(set.numPrimers), 0);
    init_event_lists(2);
  }
  // Feeds a whole sequence through look, 1-based positions, as sequence 0.
  void feed(const std::string &seq, int32_t seqNo = 0) {
    uint64_t w = 0, v = 0;
    for (size_t i = 0; i < seq.size(); i++) {
      w = (w >> 2) | (code_of(seq[i]) << 62);
      v = (v >> 2) | 0xC000000000000000ull;
      look(w, v, seqNo, static_cast<uint32_t>(i + 1));
    }
  }
  std::vector<AmpliconEvent> &events(int32_t seqNo = 0) { return eventLists[static_cast<size_t>(seqNo)].events; }
  void TearDown() override { free_lookup_state(); }
};

const char *fwd20 = "ACGTTGCAAGGCTTACCGTA";
const char *rev20 = "TTGACCAGTCAGGATCCATG";

TEST_F(Lookup, PlainPrimerHasOneVariantAndAMaskOfItsLength) {
  build(std::string(">X-F\n") + fwd20 + "\n>X-R\n" + rev20 + "\n");
  EXPECT_EQ(variant_count(0, set), 1u);
  uint64_t pattern, mask;
  EXPECT_FALSE(primer_key(0, false, 0, 1, set, pattern, mask));
  EXPECT_EQ(mask, ~uint64_t(0) << 24);  // 20 slots from the top
  uint64_t w, v;
  window_of(fwd20, w, v);
  EXPECT_EQ(pattern, w & mask);
  // Reverse-complemented: the window after reading the reverse complement.
  EXPECT_FALSE(primer_key(0, true, 0, 1, set, pattern, mask));
  window_of(reverse_complement(fwd20), w, v);
  EXPECT_EQ(pattern, w & mask);
  // Order of entries: per amplicon R (+2, -1) then F (+1, -2); sorted later.
  std::vector<int32_t> codes;
  for (auto &e : lookupTable) codes.push_back(e.code);
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(codes, (std::vector<int32_t>{-2, -1, 1, 2}));
  EXPECT_TRUE(std::is_sorted(lookupTable.begin(), lookupTable.end(),
                             [](auto &a, auto &b) { return a.key < b.key; }));
}

TEST_F(Lookup, MatchOfAPlainPrimerGivesAnEventAtItsThreePrimeEnd) {
  build(std::string(">X-F\n") + fwd20 + "\n>X-R\n" + rev20 + "\n");
  std::string genome = std::string("GGGGGGGGGG") + fwd20 + "CCCCC" + reverse_complement(rev20) + "AAAA";
  feed(genome);
  ASSERT_EQ(events().size(), 2u);
  EXPECT_EQ(events()[0].end, 30);
  EXPECT_EQ(events()[0].start, 11u);
  EXPECT_EQ(events()[0].code, 1);
  EXPECT_STREQ(events()[0].name, "X-F");
  EXPECT_EQ(events()[1].end, 55);
  EXPECT_EQ(events()[1].start, 36u);
  EXPECT_EQ(events()[1].code, -1);
  EXPECT_EQ(primerHits[0], 1);
  EXPECT_EQ(primerHits[1], 1);
}

TEST_F(Lookup, DegenerateBasesMultiplyTheVariants) {
  // One N and one R among the last 32 bases: 4 x 2 = 8 variants, 16 entries each.
  build(">D-F\nACGTACGTNACGTRACGT\n>D-R\nACCAGTTGACCAGT\n");
  EXPECT_EQ(variant_count(0, set), 8u);
  EXPECT_EQ(lookupCount, 16 + 2);
  // Every variant of the forward primer is found where the genome carries it.
  for (const char *variant : {"ACGTACGTAACGTAACGT", "ACGTACGTGACGTGACGT", "ACGTACGTTACGTAACGT"}) {
    eventLists[0].events.clear();
    feed(std::string("TTTT") + variant + "TTTT");
    ASSERT_EQ(events().size(), 1u) << variant;
    EXPECT_EQ(events()[0].code, 1);
  }
  eventLists[0].events.clear();
  feed("TTTTACGTACGTAACGTCACGTTTTT");  // C where only A or G may stand
  EXPECT_TRUE(events().empty());
}

TEST_F(Lookup, LongPrimerIsLookedUpByItsLastThirtyTwoBases) {
  std::string longPrimer = "GATTACAGATTACA" + std::string("ACGTTGCAAGGCTTACCGTAGGCATCAGTCAT");
  ASSERT_EQ(longPrimer.size(), 46u);
  StderrCapture err;
  build(">L-F\n" + longPrimer + "\n>L-R\n" + rev20 + "\n>M-F\n" + longPrimer + "\n>M-R\n" + rev20 + "\n");
  EXPECT_EQ(err.text(),
            "The genome-overlap search function currently supports max 32 bases,\nso it'll look at only the last 32 "
            "bases of longer primers:\nL-F\nM-F\n");
  feed("CCCC" + longPrimer.substr(14) + "CCCC");  // only the last 32 bases present
  ASSERT_EQ(events().size(), 2u);             // one per amplicon
  EXPECT_EQ(events()[0].end, 36);
  EXPECT_EQ(events()[0].start, 5u);
}

TEST_F(Lookup, EveryLongPrimerIsNamedReversePrimerFirst) {
  StderrCapture err;
  build(">L-F\n" + random_bases(40, 1) + "\n>L-R\n" + random_bases(38, 2) + "\n>S-F\n" + fwd20 + "\n>S-R\n" +
        random_bases(33, 3) + "\n");
  EXPECT_EQ(err.text(),
            "The genome-overlap search function currently supports max 32 bases,\nso it'll look at only the last 32 "
            "bases of longer primers:\nL-R\nL-F\nS-R\n");
}

// A primer over 32 bases is looked at by its last 32 bases as written and by
// its first 32 reverse-complemented, so a degenerate base at one end takes part
// in one orientation only: each orientation has the variants of its own bases.
TEST_F(Lookup, LongDegeneratePrimerHasTheVariantsOfEachOrientation) {
  const std::string core = "ACGTTGCAAGGCTTACCGTAGGCATCAGTCAT";  // 32 bases
  struct Case {
    std::string primer;                 // 40 bases, one R (A or G)
    std::vector<std::string> onGenome;  // its plain forms
  };
  auto with = [](std::string s, size_t at, char base) { return s.replace(at, 1, 1, base); };
  const std::string primer = "GATTACAG" + core;
  const Case cases[] = {
      // R among the first 8 bases: only the reverse-complemented key sees it.
      {with(primer, 3, 'R'), {with(primer, 3, 'A'), with(primer, 3, 'G')}},
      // R among the last 8 bases: only the key as written sees it.
      {with(primer, 35, 'R'), {with(primer, 35, 'A'), with(primer, 35, 'G')}},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(c.primer.size(), 40u);
    StderrCapture quiet;
    build(">L-F\n" + c.primer + "\n>L-R\n" + rev20 + "\n");
    for (const std::string &plain : c.onGenome) {
      for (bool rc : {false, true}) {
        SCOPED_TRACE(plain + (rc ? " reverse-complemented" : " as written"));
        eventLists[0].events.clear();
        feed("CCCC" + (rc ? reverse_complement(plain) : plain) + "CCCC");
        ASSERT_EQ(events().size(), 1u);  // found once: not missed, not repeated
        EXPECT_EQ(events()[0].code, rc ? -2 : +1);
        EXPECT_EQ(events()[0].end, 44);
        EXPECT_EQ(events()[0].start, 13u);
      }
    }
  }
}

TEST_F(Lookup, KeyUsesTheShortestMaskAndTheFullTestRejectsTheRest) {
  const std::string p18 = "ACGTTGCAAGGCTTACCG", p25 = "ACGTTGCAAGGCTTACCGTAGCATG";
  // The 25-mer's last 18 bases are the 18-mer's? No: make them share their 3' 18 bases.
  const std::string q25 = "GGGGGGG" + p18;
  build(">S-F\n" + p18 + "\n>S-R\n" + p25 + "\n>T-F\n" + q25 + "\n>T-R\n" + p25 + "\n");
  EXPECT_EQ(keyMask, ~uint64_t(0) << 28);
  feed("AAAAAAAAAA" + p18 + "AAAA");  // ends with the 18-mer, not the 25-mer's first 7 bases
  ASSERT_EQ(events().size(), 1u);
  EXPECT_STREQ(events()[0].name, "S-F");
}

TEST_F(Lookup, MatchBeforeThirtyTwoBasesNeedsEverySlotOfItsMaskValid) {
  build(std::string(">X-F\n") + fwd20 + "\n>X-R\n" + rev20 + "\n");
  feed(std::string(fwd20).substr(1));  // 19 bases only: the 20th slot holds no base
  EXPECT_TRUE(events().empty());
  feed(fwd20, 1);  // exactly the primer at the start of a sequence
  ASSERT_EQ(events(1).size(), 1u);
  EXPECT_EQ(events(1)[0].start, 1u);
}

TEST_F(Lookup, EventListsGrowTwoSixFourteenThirty) {
  build(">N-F\nN\n>N-R\nACGTACGTACGTACGTAC\n");  // a one-base primer matches everywhere
  std::vector<size_t> capacities;
  uint64_t w = 0, v = 0;
  for (uint32_t pos = 1; pos <= 16; pos++) {
    w = (w >> 2) | (uint64_t(2) << 62);
    v = (v >> 2) | 0xC000000000000000ull;
    look(w, v, 0, pos);
    if (capacities.empty() || capacities.back() != events().capacity()) capacities.push_back(events().capacity());
  }
  EXPECT_EQ(capacities, (std::vector<size_t>{2, 6, 14, 30, 62}));
  EXPECT_EQ(events().size(), 32u);  // as written (+1) and reverse-complemented (-2) at every base
}

TEST_F(Lookup, TooManyDegenerateVariantsAreRefusedBeforeAnyTableIsBuilt) {
  for (const char *primer : {"NNNNNNNNNNNNNNNNACGT", "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN", "NNNNNNNNNNNNA"}) {
    PrimerSet s = primers_from_text(std::string(">B-F\n") + primer + "\n>B-R\nACGTACGTACGT\n");
    std::vector<int32_t> of;
    auto a = pair_amplicons(s, of);
    StderrCapture err;
    EXPECT_FALSE(build_lookup_table(a, s)) << primer;
    EXPECT_NE(err.text().find("Too many degenerate bases for the genome check: primer B-F"), std::string::npos);
    EXPECT_EQ(lookupCount, 0);
  }
}

TEST_F(Lookup, WideSetGivesTheSameKeysAsANarrowOne) {
  const std::string primer = "ACGTTGCAAGGCTTACCGTRGCATG";
  PrimerSet narrow = primers_from_text(">W-F\n" + primer + "\n>W-R\nACGT\n");
  PrimerSet wide = primers_from_text(">W-F\n" + primer + "\n>W-R\n" + std::string(70, 'A') + "\n");
  ASSERT_FALSE(is_wide(narrow));
  ASSERT_TRUE(is_wide(wide));
  ASSERT_EQ(variant_count(0, narrow), 2u);
  ASSERT_EQ(variant_count(0, wide), 2u);
  for (bool rc : {false, true})
    for (uint32_t v = 0; v < 2; v++) {
      uint64_t p1, m1, p2, m2;
      EXPECT_FALSE(primer_key(0, rc, v, 2, narrow, p1, m1));
      EXPECT_FALSE(primer_key(0, rc, v, 2, wide, p2, m2));
      EXPECT_EQ(p1, p2);
      EXPECT_EQ(m1, m2);
    }
  uint64_t p, m;
  EXPECT_TRUE(primer_key(1, false, 0, 1, wide, p, m));  // the 70-mer
  EXPECT_EQ(m, ~uint64_t(0));
}

// The offset filter: every key's pieces marked at their offsets, and the
// smallest piece size that keeps it selective chosen for the panel's size
// (none when the keys match nearly everything), so that the scan of panels
// of usual sizes reads the small filter.
TEST_F(Lookup, OffsetFilterMarksEveryKeysPiecesAndGrowsWithThePanel) {
  std::mt19937 rng(5);
  auto panel = [&](int amplicons) {
    std::string text;
    for (int a = 0; a < amplicons; a++)
      for (const char *side : {"-F\n", "-R\n"})
        text += ">a" + std::to_string(a) + side + random_bases(rng, 18 + rng() % 13) + "\n";
    return text;
  };
  const struct {
    const char *name;
    std::string primers;
    int bases;
  } cases[] = {
      {"100 amplicons", panel(100), 7},
      {"250 amplicons", panel(250), 8},
      {"1,000 amplicons", panel(1000), 9},
      {"a primer of one base matches everywhere", ">n-F\nN\n>n-R\nACGTACGTACGTACGTAC\n", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    build(c.primers);
    EXPECT_EQ(lookupOffsetBases, c.bases);
    if (c.bases == 0) continue;
    for (const LookupEntry &e : lookupTable) {
      const int length = __builtin_popcountll(e.mask) / 2;
      for (int o = 0; o + c.bases <= length && o < 8; o++)
        EXPECT_TRUE(lookupOffsetFilter[(e.pattern << (2 * o)) >> (64 - 2 * c.bases)] >> o & 1) << e.name << " " << o;
    }
  }
}

}  // namespace
