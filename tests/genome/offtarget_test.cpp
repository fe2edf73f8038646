// Off-target products: the pairing of facing sites (a table of small cases),
// and whole scans of generated genomes with planted products, checked against
// a plain letter-by-letter search and pairing written out below.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <tuple>

#include "genome/offtarget.hpp"
#include "primers/primer_file.hpp"
#include "genome_fixtures.hpp"
#include "test_support.hpp"

namespace {

using ambrel_test::random_bases;
using ambrel_test::reverse_complement;
using ambrel_test::TempDir;
using genome_test::GenomeRecord;

// Primers 0/1 are amplicon A (F, R), 2/3 amplicon B.
const std::vector<AmpliconPrimers> twoAmplicons = {{0, 1}, {2, 3}};

struct PairCase {
  const char *name;
  std::vector<OfftargetSite> sites;
  int maxLength;
  std::vector<std::tuple<uint32_t, uint32_t, int32_t, int32_t>> products;  // start, end, primer1, primer2
};

TEST(OfftargetPairing, FacingSitesOfDifferentAmpliconsWithinTheLengthMakeProducts) {
  const PairCase cases[] = {
      {"forward of A facing reverse of B", {{100, 120, 0, true}, {280, 300, 3, false}}, 220, {{100, 300, 0, 3}}},
      {"exactly the longest product", {{100, 120, 0, true}, {300, 320, 3, false}}, 220, {{100, 320, 0, 3}}},
      {"one base too long", {{100, 120, 0, true}, {301, 321, 3, false}}, 220, {}},
      {"no limit", {{100, 120, 0, true}, {5000, 5020, 3, false}}, 0, {{100, 5020, 0, 3}}},
      {"two forward primers, one on the other strand", {{10, 30, 0, true}, {90, 110, 2, false}}, 220, {{10, 110, 0, 2}}},
      {"sites facing away from each other", {{280, 300, 0, true}, {100, 120, 3, false}}, 220, {}},
      {"both facing forward", {{100, 120, 0, true}, {200, 220, 3, true}}, 220, {}},
      {"an amplicon's own pair", {{100, 120, 0, true}, {200, 220, 1, false}}, 220, {}},
      {"a primer with itself", {{100, 120, 2, true}, {200, 220, 2, false}}, 220, {}},
      {"overlapping sites still face", {{100, 120, 0, true}, {110, 130, 3, false}}, 220, {{100, 130, 0, 3}}},
      {"a backward site starting before the forward one", {{100, 120, 0, true}, {95, 125, 3, false}}, 220, {}},
      {"one forward site, two backward ones",
       {{100, 120, 1, true}, {150, 170, 2, false}, {190, 210, 3, false}},
       220,
       {{100, 170, 1, 2}, {100, 210, 1, 3}}},
  };
  const OwnPairs own = own_pairs(twoAmplicons);
  for (const PairCase &c : cases) {
    std::vector<std::tuple<uint32_t, uint32_t, int32_t, int32_t>> got;
    for (const OfftargetProduct &p : pair_sites(c.sites, own, c.maxLength))
      got.emplace_back(p.start, p.end, p.primer1, p.primer2);
    EXPECT_EQ(got, c.products) << c.name;
  }
  // Primer 4 is an alternate LEFT of the first amplicon: with that
  // amplicon's RIGHT it is its own pair, with the other amplicon's it is not.
  const OwnPairs withAlternate = own_pairs(twoAmplicons, {{4, 0, true}});
  std::vector<std::pair<int32_t, int32_t>> got;
  for (const OfftargetProduct &p :
       pair_sites({{100, 120, 4, true}, {200, 220, 1, false}, {300, 320, 3, false}}, withAlternate, 0))
    got.emplace_back(p.primer1, p.primer2);
  EXPECT_EQ(got, (std::vector<std::pair<int32_t, int32_t>>{{4, 3}}));
}

// A plain site: every place where the primer (or its reverse complement)
// lies with at most k differing letters, none among its last 3 bases (the
// first 3 of the reverse complement), 0-based.
std::vector<OfftargetSite> slow_sites(const std::string &seq, const std::vector<std::string> &primers, int k) {
  std::vector<OfftargetSite> sites;
  for (size_t p = 0; p < primers.size(); p++)
    for (int strand = 0; strand < 2; strand++) {
      const std::string pat = strand == 0 ? primers[p] : reverse_complement(primers[p]);
      const size_t L = pat.size();
      for (size_t at = 0; at + L <= seq.size(); at++) {
        int diff = 0;
        bool ok = true;
        for (size_t i = 0; i < L; i++) {
          if (seq[at + i] == pat[i]) continue;
          diff++;
          if (strand == 0 ? i + 3 >= L : i < 3) ok = false;
        }
        if (ok && diff <= k)
          sites.push_back({uint32_t(at), uint32_t(at + L), int32_t(p), strand == 0});
      }
    }
  return sites;
}

// Every pair of a forward-facing and a backward-facing site, one by one.
std::vector<OfftargetProduct> slow_products(const std::vector<GenomeRecord> &genome,
                                            const std::vector<std::string> &primers, int k, int maxLength,
                                            const std::vector<AmpliconPrimers> &amplicons) {
  std::vector<OfftargetProduct> out;
  for (size_t seq = 0; seq < genome.size(); seq++) {
    const std::vector<OfftargetSite> sites = slow_sites(genome[seq].bases, primers, k);
    for (const OfftargetSite &f : sites)
      for (const OfftargetSite &r : sites) {
        if (!f.forward || r.forward || r.start < f.start || r.end < f.end) continue;
        if (r.end - f.start > uint32_t(maxLength)) continue;
        bool own = f.primer == r.primer;
        for (const AmpliconPrimers &a : amplicons)
          own = own || (a.forward == f.primer && a.reverse == r.primer) || (a.forward == r.primer && a.reverse == f.primer);
        if (!own) out.push_back({0, int32_t(seq), f.start, r.end, f.primer, r.primer});
      }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Three amplicons of 20-base primers on a 6000-base genome of two sequences,
// with off-target products planted: exact, with one mismatch inside a primer,
// a mismatch in a primer's last 3 bases (never a site), two forward primers
// facing each other, and each amplicon at its own place.
struct PlantedPanel {
  std::vector<std::string> primers;
  std::vector<AmpliconPrimers> amplicons = {{0, 1}, {2, 3}, {4, 5}};
  std::vector<GenomeRecord> genome;
  std::string fasta;
};

std::string with_change(std::string s, size_t at) {
  s[at] = s[at] == 'A' ? 'C' : 'A';
  return s;
}

PlantedPanel planted_panel() {
  PlantedPanel p;
  for (unsigned i = 0; i < 6; i++) p.primers.push_back(random_bases(20, 100 + i));
  const auto &P = p.primers;
  auto rc = [](const std::string &s) { return reverse_complement(s); };
  p.genome = {{"chr1", genome_test::plant(4000, 7,
                                          {{100, P[0]}, {250, rc(P[1])},           // A in place
                                           {600, P[2]}, {760, rc(P[3])},           // B in place
                                           {1200, P[0]}, {1350, rc(P[3])},         // exact: A-F with B-R
                                           {2000, P[4]}, {2150, rc(with_change(P[1], 8))},  // one mismatch
                                           {3000, P[2]}, {3100, rc(with_change(P[5], 18))}})},  // last 3: none
              {"chr2", genome_test::plant(2000, 8,
                                          {{300, P[4]}, {420, rc(P[5])},           // C in place
                                           {900, P[2]}, {1010, rc(P[0])}})}};      // B-F with A-F
  for (size_t i = 0; i < P.size(); i++)
    p.fasta += ">P" + std::to_string(i / 2) + (i % 2 ? "-R\n" : "-F\n") + P[i] + "\n";
  return p;
}

OfftargetFindings scan_background_file(const std::string &path, const PlantedPanel &panel, int mismatches,
                                       int maxLength, int siteCap = defaultOfftargetSiteCap) {
  PrimerSet set = ambrel_test::primers_from_text(panel.fasta);
  OfftargetFindings findings;
  OfftargetSettings settings;
  settings.maxLength = maxLength;
  settings.siteCap = siteCap;
  EXPECT_TRUE(search_background(genome_test::open_read(path), "bg", panel.amplicons, {}, set, {true, mismatches, false},
                                settings, findings));
  free_primers(set);
  return findings;
}

using Placed = std::tuple<int32_t, uint32_t, uint32_t, int32_t, int32_t>;
std::vector<Placed> placed(const std::vector<OfftargetProduct> &products) {
  std::vector<Placed> out;
  for (const OfftargetProduct &p : products) out.emplace_back(p.sequence, p.start, p.end, p.primer1, p.primer2);
  return out;
}

TEST(OfftargetScan, PlantedProductsAreFoundExactlyAsTheLetterByLetterSearchFindsThem) {
  const PlantedPanel panel = planted_panel();
  TempDir dir;
  const std::string fa = dir.write("g.fa", genome_test::make_fasta(panel.genome));
  const std::string tb = dir.write("g.2bit", genome_test::make_2bit(panel.genome));
  struct Case {
    int mismatches;
    std::vector<Placed> planted;  // each must be among the products
  };
  const Case cases[] = {
      {0, {{0, 1200, 1370, 0, 3}, {1, 900, 1030, 2, 0}}},
      {1, {{0, 1200, 1370, 0, 3}, {0, 2000, 2170, 4, 1}, {1, 900, 1030, 2, 0}}},
  };
  for (const Case &c : cases)
    for (const std::string &path : {fa, tb})
      for (int threads : {1, 2}) {
        omp_set_num_threads(threads);
        const OfftargetFindings f = scan_background_file(path, panel, c.mismatches, 220);
        const std::vector<Placed> got = placed(f.products);
        EXPECT_EQ(got, placed(slow_products(panel.genome, panel.primers, c.mismatches, 220, panel.amplicons)))
            << path << " mismatches " << c.mismatches << " threads " << threads;
        for (const Placed &p : c.planted) EXPECT_NE(std::find(got.begin(), got.end(), p), got.end()) << path;
        // The mismatch in P2-R's last bases makes no site there.
        for (const Placed &p : got) EXPECT_FALSE(std::get<0>(p) == 0 && std::get<1>(p) == 3000) << path;
        ASSERT_EQ(f.genomes.size(), 1u);
        EXPECT_EQ(f.genomes[0].sequences, (std::vector<std::string>{"chr1", "chr2"}));
      }
  omp_set_num_threads(2);
}

TEST(OfftargetScan, APrimerBeyondTheSiteCapKeepsItsFirstSitesAndIsNamed) {
  PlantedPanel panel = planted_panel();
  // P0-F twice more on chr1 before B-R's site at 1350: four sites.
  panel.genome[0].bases.replace(1150, 20, panel.primers[0]);
  panel.genome[0].bases.replace(1250, 20, panel.primers[0]);
  TempDir dir;
  const std::string fa = dir.write("g.fa", genome_test::make_fasta(panel.genome));
  ambrel_test::StderrCapture err;
  const OfftargetFindings f = scan_background_file(fa, panel, 0, 220, 3);
  EXPECT_EQ(err.text(), "primer P0-F has more than 3 sites in bg; its off-target products were not all listed\n");
  EXPECT_EQ(f.cappedPrimers, std::vector<int32_t>{0});
  // Its sites at 100, 1150 and 1200 are kept; the one at 1250 is not paired.
  const std::vector<Placed> got = placed(f.products);
  for (const Placed &p : {Placed{0, 1150, 1370, 0, 3}, Placed{0, 1200, 1370, 0, 3}})
    EXPECT_NE(std::find(got.begin(), got.end(), p), got.end());
  for (const OfftargetProduct &p : f.products) EXPECT_FALSE(p.primer1 == 0 && p.start == 1250);
}

TEST(OfftargetConflicts, ProductsMarkTheirPrimersAmpliconsAsOverlapping) {
  OfftargetFindings f;
  f.products = {{0, 0, 10, 200, 0, 3}, {0, 1, 10, 200, 1, 4}};  // A with B, A with C
  AmpliconOverlaps o;
  o.ampliconOf = {0, 0, 1, 1, 2, 2};
  o.numAmplicons = 3;
  mark_offtarget_conflicts(f, o);
  EXPECT_EQ(o.ampliconOverlaps, (std::vector<uint8_t>{0, 1, 1, 1, 0, 0, 1, 0, 0}));
  EXPECT_EQ(offtarget_pairs_in_pools(f, {0, 0, 1, 0, 0, 1}), 2);
  EXPECT_EQ(offtarget_pairs_in_pools(f, {0, 0, 1, 1, 1, 1}), 0);
  EXPECT_EQ(offtarget_pairs_in_pools(f, {0, 1, 1, 0, 0, 1}), 1);
}

}  // namespace
