// A published tiling scheme with its own reference, end to end: references
// named by accession are scanned, the scheme's lengths set the product limit,
// its coordinates hold for amplicons the scan cannot place, and the pools come
// out numbered as the scheme numbered them.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "run_program.hpp"

namespace {

using ambrel_test::in_dir;
using ambrel_test::reverse_complement;
using ambrel_test::run_ambrel;
using ambrel_test::TempDir;

// Six tiling amplicons of 400 bases on a 2,400-base reference, neighbours
// overlapping, in two pools as published (odd amplicons in pool 1).
struct Tiling {
  std::string genome;
  std::string bed;  // 7 columns
};

Tiling make_tiling(const std::string &chrom, bool mismatchInAmplicon3 = false) {
  Tiling t;
  std::mt19937 rng(23);
  t.genome = ambrel_test::random_bases(rng, 2400);
  for (int a = 0; a < 6; a++) {
    const uint32_t start = 50 + 350 * static_cast<uint32_t>(a), end = start + 400;
    std::string left = t.genome.substr(start, 22), right = reverse_complement(t.genome.substr(end - 22, 22));
    // A primer that differs from the reference at its 3' end: no exact site.
    if (mismatchInAmplicon3 && a == 2) left.back() = left.back() == 'A' ? 'C' : 'A';
    const std::string stem = "T_" + std::to_string(a + 1), pool = std::to_string(a % 2 + 1);
    t.bed += chrom + "\t" + std::to_string(start) + "\t" + std::to_string(start + 22) + "\t" + stem + "_LEFT\t" + pool +
             "\t+\t" + left + "\n";
    t.bed += chrom + "\t" + std::to_string(end - 22) + "\t" + std::to_string(end) + "\t" + stem + "_RIGHT\t" + pool +
             "\t-\t" + right + "\n";
  }
  return t;
}

// The published split is the only one that keeps neighbours apart: with the
// reference named by a RefSeq accession and no --amp-max, every amplicon is
// found, and the scheme written back is the input itself.
TEST(SchemeWithReference, AccessionReferenceAndTheSchemesOwnLengthsGiveThePublishedSplitBack) {
  TempDir dir;
  const Tiling t = make_tiling("NC_045512.2");
  const std::string scheme = dir.write("primer.bed", t.bed);
  const std::string genome = dir.write("ref.fa", ">NC_045512.2 reference\n" + t.genome + "\n");
  auto r = run_ambrel({"--seedless", "--genome=" + genome, "--pools=2,0", "--scheme-out=" + dir.path("new.bed"), scheme},
                      in_dir(dir));
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.err.find("Products up to 440 bases are amplicons: the longest of " + scheme +
                       " is 400 bases (--amp-max sets another length)\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("All amplicons were found in the genome"), std::string::npos) << r.err;
  EXPECT_EQ(dir.read("new.bed"), t.bed);
  // Every primer lies where its row says: no line about any of them.
  EXPECT_EQ(r.err.find("Primer T_"), std::string::npos) << r.err;
  // --amp-max given: the scheme's lengths do not replace it.
  r = run_ambrel({"--seedless", "--amp-max=220", "--genome=" + genome, "--pools=2,0", scheme}, in_dir(dir));
  EXPECT_EQ(r.err.find("Products up to"), std::string::npos);
}

// Which sequence names are variants: the human assemblies' alternative
// chromosomes only; a genome of nothing else says how to scan them.
TEST(SchemeWithReference, OnlyAlternativeChromosomesAreSkippedAsVariants) {
  TempDir dir;
  const Tiling t = make_tiling("KJ642613.1_masked");
  const std::string scheme = dir.write("primer.bed", t.bed);
  const std::string genome = dir.write("ref.fa", ">KJ642613.1_masked\n" + t.genome + "\n");
  auto r = run_ambrel({"--genome=" + genome, "--amp-max=450", scheme}, in_dir(dir));
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.err.find("All amplicons were found in the genome"), std::string::npos) << r.err;

  const std::string variants =
      dir.write("alt.fa", ">chr1_KI270706v1_random\n" + t.genome + "\n>chr6_cox_hap2\nACGT\n>seq_alt\nACGT\n");
  r = run_ambrel({"--genome=" + variants, "--amp-max=450", scheme}, in_dir(dir));
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find("No genome sequences could be scanned, so the amplicon check was abandoned\n"
                       "Every sequence of the genome (3) has a name of a variant chromosome and was skipped: "
                       "--scan-variants scans them\n"),
            std::string::npos)
      << r.err;
}

// An amplicon whose primer the scan cannot place keeps the place its rows
// give it: it overlaps its neighbours as before, so it is never pooled with
// them, and it is not named as pooled without a position.
TEST(SchemeWithReference, CoordinatesHoldForAmpliconsTheScanCannotPlace) {
  TempDir dir;
  const Tiling t = make_tiling("ref", true);
  const std::string scheme = dir.write("primer.bed", t.bed);
  const std::string genome = dir.write("ref.fa", ">ref\n" + t.genome + "\n");
  auto r = run_ambrel({"--seedless", "--genome=" + genome, "--pools=2,0", "--pool-table=-", scheme}, in_dir(dir));
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.err.find("Amplicon T_3_LEFT/T_3_RIGHT lies at ref:750-1150 in " + scheme + " but was found at no place"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("pooled without genome position"), std::string::npos) << r.err;
  // The pools of the table: neighbours apart, numbered as published.
  std::istringstream rows(r.out);
  std::string line;
  std::getline(rows, line);  // the header
  int row = 0;
  while (std::getline(rows, line)) {
    const std::string pool = line.substr(line.rfind('\t', line.rfind('\t') - 1) + 1, 1);
    EXPECT_EQ(pool, std::to_string((row / 2) % 2 + 1)) << line;
    row++;
  }
  EXPECT_EQ(row, 12);
}

// An alternate that matches the reference places its amplicon where the main
// LEFT primer, with a mismatch at its 3' end, does not; the main primer is
// named as not found at its site.
TEST(SchemeWithReference, AnAlternateThatMatchesPlacesItsAmplicon) {
  TempDir dir;
  const Tiling t = make_tiling("ref", true);
  const size_t row = t.bed.find("T_3_LEFT");
  const size_t lineStart = t.bed.rfind('\n', row) + 1, lineEnd = t.bed.find('\n', row) + 1;
  std::string alt = t.bed.substr(lineStart, lineEnd - lineStart);
  alt.replace(alt.find("T_3_LEFT"), 8, "T_3_LEFT_alt1");
  // The alternate's bases are the reference's own.
  const size_t seq = alt.rfind('\t') + 1;
  alt.replace(seq, 22, t.genome.substr(750, 22));
  const std::string scheme = dir.write("primer.bed", t.bed.substr(0, lineEnd) + alt + t.bed.substr(lineEnd));
  const std::string genome = dir.write("ref.fa", ">ref\n" + t.genome + "\n");
  auto r = run_ambrel({"--seedless", "--genome=" + genome, "--pools=2,0", scheme}, in_dir(dir));
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.err.find("All amplicons were found in the genome"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("not matched into amplicon sets"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Primer T_3_LEFT lies at ref:750-772(+) in " + scheme +
                       " but was not found in the genome (with up to 0 mismatches)\n"),
            std::string::npos)
      << r.err;
  // The alternate's product is the amplicon's stated place.
  EXPECT_EQ(r.err.find("Amplicon T_3_LEFT"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Primer T_3_LEFT_alt1"), std::string::npos) << r.err;
}

// A primer whose row puts it five bases from where its bases lie is named
// with both places, and so is its amplicon's product.
TEST(SchemeWithReference, APrimerOffItsStatedSiteIsNamedWithBothPlaces) {
  TempDir dir;
  const Tiling t = make_tiling("ref");
  std::string bed = t.bed;
  const std::string stated = "ref\t400\t422\tT_2_LEFT";
  bed.replace(bed.find(stated), stated.size(), "ref\t405\t427\tT_2_LEFT");
  const std::string scheme = dir.write("primer.bed", bed);
  const std::string genome = dir.write("ref.fa", ">ref\n" + t.genome + "\n");
  auto r = run_ambrel({"--seedless", "--genome=" + genome, "--pools=2,0", scheme}, in_dir(dir));
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.err.find("Primer T_2_LEFT lies at ref:405-427(+) in " + scheme + " but was found only at ref:400-422(+)\n"
                       "Amplicon T_2_LEFT/T_2_RIGHT lies at ref:405-800 in " + scheme + " but was found at ref:400-800\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("Primer T_1"), std::string::npos) << r.err;
}

// A sequence the scheme places its primers on is scanned even when its name
// looks like an alternative chromosome's.
TEST(SchemeWithReference, ASequenceTheSchemeNamesIsScannedWhateverItsName) {
  TempDir dir;
  const Tiling t = make_tiling("chrUn_KI270742v1");
  const std::string scheme = dir.write("primer.bed", t.bed);
  const std::string genome =
      dir.write("ref.fa", ">chrUn_KI270742v1\n" + t.genome + "\n>chr6_cox_hap2\n" + t.genome + "\n");
  auto r = run_ambrel({"--genome=" + genome, scheme}, in_dir(dir));
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.err.find("All 12 primers were found in the genome\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("All amplicons were found in the genome"), std::string::npos) << r.err;
  // The other variant-looking sequence is still skipped: no second site.
  EXPECT_EQ(r.err.find("Primer T_"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("chr6_cox_hap2"), std::string::npos) << r.err;
}

// Without coordinates, an amplicon the scan cannot place has unknown
// overlaps: a split proven the best possible says for which amplicons.
TEST(SchemeWithReference, AProofSaysWhichAmpliconsItCovers) {
  TempDir dir;
  const Tiling t = make_tiling("ref", true);
  std::string fasta;
  std::istringstream rows(t.bed);
  std::string line;
  while (std::getline(rows, line)) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    std::string field;
    while (std::getline(fields, field, '\t')) f.push_back(field);
    const bool left = f[3].find("LEFT") != std::string::npos;
    fasta.append(">").append(f[3].substr(0, f[3].find(left ? "_LEFT" : "_RIGHT")));
    fasta.append(left ? "-F\n" : "-R\n").append(f[6]).append("\n");
  }
  const std::string panel = dir.write("p.fa", fasta);
  const std::string genome = dir.write("ref.fa", ">ref\n" + t.genome + "\n");
  auto r = run_ambrel({"--seedless", "--genome=" + genome, "--amp-max=450", "--pools=2,0", panel}, in_dir(dir));
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.err.find("T_3-F/T_3-R pooled without genome position (pool "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("The split is the best possible for the 5 placed amplicons; 1 have unknown overlaps\n"),
            std::string::npos)
      << r.err;
}

// Overlaps that no split keeps apart are named before the search: three
// amplicons that overlap each other in two pools (an odd cycle), four in three
// pools; the search then ends by the stall limit instead of running on.
TEST(SchemeWithReference, SplitsThatCannotExistAreNamedAtOnce) {
  TempDir dir;
  std::mt19937 rng(3);
  const std::string genome = ambrel_test::random_bases(rng, 1200);
  std::string bed;
  for (int a = 0; a < 4; a++) {
    const int start = 40 + 90 * a, end = start + 420;
    bed += "ref\t" + std::to_string(start) + "\t" + std::to_string(start + 20) + "\tC_" + std::to_string(a + 1) +
           "_LEFT\t1\t+\t" + genome.substr(static_cast<size_t>(start), 20) + "\n";
    bed += "ref\t" + std::to_string(end - 20) + "\t" + std::to_string(end) + "\tC_" + std::to_string(a + 1) +
           "_RIGHT\t1\t-\t" + reverse_complement(genome.substr(static_cast<size_t>(end - 20), 20)) + "\n";
  }
  const std::string scheme = dir.write("primer.bed", bed);
  auto r = run_ambrel({"--seedless", "--stall=0.2", "--pools=2,0", scheme}, in_dir(dir));
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.err.find("No split into 2 pools keeps these amplicons apart (each overlaps the next, and the last the "
                       "first): C_1_LEFT/C_1_RIGHT, C_2_LEFT/C_2_RIGHT, C_3_LEFT/C_3_RIGHT\n"),
            std::string::npos)
      << r.err;
  r = run_ambrel({"--seedless", "--stall=0.2", "--pools=3,0", scheme}, in_dir(dir));
  EXPECT_NE(r.err.find("No split into 3 pools keeps these amplicons apart (each overlaps every other): "
                       "C_1_LEFT/C_1_RIGHT, C_2_LEFT/C_2_RIGHT, C_3_LEFT/C_3_RIGHT, C_4_LEFT/C_4_RIGHT\n"),
            std::string::npos)
      << r.err;
  // Four pools are enough: nothing is named.
  r = run_ambrel({"--seedless", "--pools=4,0", scheme}, in_dir(dir));
  EXPECT_EQ(r.err.find("No split into"), std::string::npos) << r.err;
}

}  // namespace
