// Mismatch-tolerant placement: planted primers with chosen mismatches on
// both strands, degenerate primers, N runs, both .2bit byte orders and FASTA,
// and agreement with a slow reference that compares letters on random genomes.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <random>
#include <tuple>

#include "genome/amplicons.hpp"
#include "genome/genome_scan.hpp"
#include "genome/mismatch_lookup.hpp"
#include "genome/primer_lookup.hpp"
#include "genome_fixtures.hpp"

using namespace ambrel_test;
using namespace genome_test;

namespace {

using Event = RefEvent;
using Events = RefEvents;

// The program's events for the genome file with at most k mismatches, or
// through the exact lookup (k = 0) with `exact`; `offsetBases` (0 or 7 to 9)
// overrides the exact scan's choice of offset filter.
Events scanned(const std::string &primerText, const std::string &genomeFile, int k, bool exact = false,
               int offsetBases = -1) {
  PrimerSet set = primers_from_text(primerText);
  std::vector<int32_t> of;
  auto amps = pair_amplicons(set, of);
  MismatchTable table;
  if (exact) {
    EXPECT_TRUE(build_lookup_table(amps, set));
    if (offsetBases >= 0) use_offset_filter(offsetBases);
  } else
    EXPECT_TRUE(build_mismatch_table(amps, set, k, table));
  primerHits.assign(static_cast<size_t>(set.numPrimers), 0);
  FILE *f = open_read(genomeFile);
  std::vector<SeqName> names;
  {
    StderrCapture quiet;
    names = scan_genome(f, false, exact ? nullptr : &table);
  }
  std::fclose(f);
  Events out;
  for (size_t s = 0; s < names.size(); s++) {
    std::vector<Event> ev;
    for (const AmpliconEvent &e : eventLists[s].events)
      ev.emplace_back(e.end, e.start, e.amplicon, e.code, e.mismatches);
    std::sort(ev.begin(), ev.end());
    out.push_back(ev);
  }
  free_lookup_state();
  return out;
}

// The primer set X-F / X-R with amplicon 0: R entries +2/-1, F entries +1/-2.
std::string pair_text(const std::string &f, const std::string &r) { return ">X-F\n" + f + "\n>X-R\n" + r + "\n"; }

// `s` with the bases at the given 0-based offsets changed to another base.
std::string mutate(std::string s, const std::vector<size_t> &at) {
  for (size_t i : at) s[i] = s[i] == 'A' ? 'C' : 'A';
  return s;
}

class Mismatches : public ::testing::Test {
 protected:
  TempDir dir;
  void TearDown() override { omp_set_num_threads(2); }
};

const std::string F24 = "ACGTTGCAAGGCTTACCGTAGCAT";  // 24 bases
const std::string R22 = "TTGACCAGTCAGGATCCATGCA";

TEST_F(Mismatches, PlantedPrimersAreFoundWithinTheAllowedDifferences) {
  struct Case {
    const char *name;
    std::vector<size_t> changed;  // offsets in the forward primer (0 = 5' end)
    bool reverseStrand;           // planted as its reverse complement
    int k;
    int expectMismatches;  // -1: not placed
  } cases[] = {
      {"ExactWithoutMismatchesAllowed", {}, false, 0, 0},
      {"OneAwayNeedsOne", {5}, false, 1, 1},
      {"OneAwayNotPlacedExactly", {5}, false, 0, -1},
      {"TwoAwayWithTwo", {0, 12}, false, 2, 2},
      {"TwoAwayOnTheOtherStrand", {1, 19}, true, 2, 2},
      {"ThreeAwayNotWithTwo", {2, 8, 14}, false, 2, -1},
      {"ThreeAwayWithThree", {2, 8, 14}, true, 3, 3},
      {"ChangeInLastThreeBasesNeverPlaced", {22}, false, 3, -1},
      {"LastBaseOnTheOtherStrand", {23}, true, 3, -1},
      {"FourthBaseFromTheEndMayDiffer", {20}, false, 1, 1},
      {"FourthFromTheEndOnTheOtherStrand", {20}, true, 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string site = mutate(F24, c.changed);
    if (c.reverseStrand) site = reverse_complement(site);
    std::vector<GenomeRecord> g = {{"chr1", plant(300, 7, {{100, site}})}};
    Events ev = scanned(pair_text(F24, R22), dir.write("g.2bit", make_2bit(g)), c.k);
    ASSERT_EQ(ev.size(), 1u);
    std::vector<Event> want;
    if (c.expectMismatches >= 0)
      want.emplace_back(100 + 24, 101, 0, c.reverseStrand ? -2 : +1, c.expectMismatches);
    EXPECT_EQ(ev[0], want);
  }
}

TEST_F(Mismatches, DegeneratePrimerLettersMatchWithoutCounting) {
  // R and N in the primer stand for the planted A and T; one real difference.
  const std::string degenerate = "ACGTTGCRAGGCTTNCCGTAGCAT";
  std::string site = mutate(F24, {3});
  std::vector<GenomeRecord> g = {{"chr1", plant(300, 3, {{60, site}, {200, reverse_complement(site)}})}};
  Events ev = scanned(pair_text(degenerate, R22), dir.write("g.2bit", make_2bit(g)), 1);
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0], (std::vector<Event>{{84, 61, 0, +1, 1}, {224, 201, 0, -2, 1}}));
}

TEST_F(Mismatches, NoMatchSpansUnknownBasesButMatchesBesideThemAreFound) {
  std::string site = mutate(F24, {4});
  std::string bases = plant(400, 5, {{40, site}, {150, site}, {300, site}});
  bases.replace(64, 10, std::string(10, 'N'));   // right after the first site
  bases.replace(160, 3, std::string(3, 'N'));    // inside the second
  bases.replace(270, 30, std::string(30, 'N'));  // right before the third
  std::vector<GenomeRecord> g = {{"chr1", bases}};
  Events ev = scanned(pair_text(F24, R22), dir.write("g.2bit", make_2bit(g)), 2);
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0], (std::vector<Event>{{64, 41, 0, +1, 1}, {324, 301, 0, +1, 1}}));
}

TEST_F(Mismatches, AgreeWithTheLetterByLetterReferenceOnRandomGenomes) {
  std::mt19937 rng(2024);
  const std::string letters = "ACGT", iupac = "RYSWKMBDHVN";
  for (int round = 0; round < 6; round++) {
    SCOPED_TRACE(round);
    // Primers of 14 to 40 bases, some degenerate; short sequences so that
    // matches near the ends and the N runs are common.
    std::string text;
    std::vector<RefPrimer> refs;
    std::vector<std::string> bases;
    for (int a = 0; a < 4; a++) {
      for (int side = 0; side < 2; side++) {
        std::string p = random_bases(rng, 14 + rng() % 27);
        if (rng() % 3 == 0) p[rng() % p.size()] = iupac[rng() % iupac.size()];
        bases.push_back(p);
        add_primer(text, refs, p, a, side);
      }
    }
    std::vector<GenomeRecord> g;
    for (int s = 0; s < 3; s++) {
      std::vector<std::pair<size_t, std::string>> sites;
      size_t len = 150 + rng() % 400;
      for (int k = 0; k < 8; k++) {
        std::string p = concrete_variant(bases[rng() % bases.size()], rng);
        for (int m = static_cast<int>(rng() % 4); m > 0; m--) p[rng() % p.size()] = letters[rng() % 4];
        if (rng() % 2) p = reverse_complement(p);
        if (p.size() < len) sites.push_back({rng() % (len - p.size() + 1), p});
      }
      std::string b = plant(len, static_cast<unsigned>(rng()), sites);
      for (int n = 0; n < 2; n++) {
        size_t at = rng() % len, run = 1 + rng() % 6;
        if (at + run <= len) b.replace(at, run, std::string(run, 'N'));
      }
      g.push_back({"chr" + std::to_string(s + 1), b});
    }
    for (int k = 0; k <= 3; k++) {
      SCOPED_TRACE(k);
      Events want = reference(g, refs, k, 1);
      for (int threads : {1, 2}) {
        omp_set_num_threads(threads);
        EXPECT_EQ(scanned(text, dir.write("g.2bit", make_2bit(g)), k), want);
        EXPECT_EQ(scanned(text, dir.write("g.be.2bit", make_2bit(g, true)), k), want);
        EXPECT_EQ(scanned(text, dir.write("g.fa", make_fasta(g, 50)), k), reference(g, refs, k, 0));
      }
    }
  }
}

// The exact lookup on long random sequences (sizes not a multiple of 4, many
// N runs of every phase and spacing) with primers from 6 bases (shorter than the lookup's
// pre-filter) to 40 (longer than the lookup's window), some degenerate.
TEST_F(Mismatches, ExactScanAgreesWithTheLetterByLetterReference) {
  std::mt19937 rng(77);
  const std::string iupac = "RYSWKMBDHVN";
  for (int round = 0; round < 4; round++) {
    SCOPED_TRACE(round);
    std::string text;
    std::vector<RefPrimer> refs;
    std::vector<std::string> bases;
    for (int a = 0; a < 5; a++) {
      for (int side = 0; side < 2; side++) {
        std::string p = random_bases(rng, a == 0 ? 6 + rng() % 6 : 12 + rng() % 29);
        if (rng() % 3 == 0) p[rng() % p.size()] = iupac[rng() % iupac.size()];
        if (a == 0) p[rng() % 3] = p[p.size() - 1 - rng() % 3] = 'N';  // matches every few hundred bases
        bases.push_back(p);
        add_primer(text, refs, p, a, side);
      }
    }
    std::vector<GenomeRecord> g;
    for (int s = 0; s < 3; s++) {
      std::vector<std::pair<size_t, std::string>> sites;
      size_t len = 3000 + rng() % 5000;
      for (int k = 0; k < 40; k++) {
        std::string p = concrete_variant(bases[rng() % bases.size()], rng);
        if (rng() % 2) p = reverse_complement(p);
        sites.push_back({rng() % (len - p.size() + 1), p});
      }
      std::string b = plant(len, static_cast<unsigned>(rng()), sites);
      for (int n = 0; n < 60; n++) {
        size_t at = rng() % len, run = 1 + rng() % 9;
        if (at + run <= len) b.replace(at, run, std::string(run, 'N'));
      }
      g.push_back({"chr" + std::to_string(s + 1), b});
    }
    const Events want = reference(g, refs, 0, 1);
    for (int threads : {1, 2}) {
      SCOPED_TRACE(threads);
      omp_set_num_threads(threads);
      EXPECT_EQ(scanned(text, dir.write("g.2bit", make_2bit(g)), 0, true), want);
      EXPECT_EQ(scanned(text, dir.write("g.be.2bit", make_2bit(g, true)), 0, true), want);
      EXPECT_EQ(scanned(text, dir.write("g.fa", make_fasta(g, 61)), 0, true), reference(g, refs, 0, 0));
    }
    // Whichever offset filter is used (pieces of 7 to 9 bases, or none), it
    // must not lose a match.
    for (int bases : {0, 7, 8, 9}) {
      SCOPED_TRACE("offset filter of " + std::to_string(bases) + " bases");
      EXPECT_EQ(scanned(text, dir.write("g.2bit", make_2bit(g)), 0, true, bases), want);
    }
  }
}

}  // namespace
