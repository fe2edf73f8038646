// The amplicon stage: pairing by name, products from primer matches, the
// reports of missing primers, missing amplicons and overlaps, the report
// file, and the MultiPLX and locations output.
#include <gtest/gtest.h>
#include <omp.h>

#include <random>
#include <tuple>

#include "genome/amplicons.hpp"
#include "genome_fixtures.hpp"
#include "run_program.hpp"

using namespace ambrel_test;
using namespace genome_test;

namespace {

// Each reverse primer is planted as its reverse complement, so a product runs from the forward
// primer's first base to the last base of that complement. For example, X-F at offset 50 and X-R's
// complement at 200 (20 bases) give 51..220 counted from 1, which is 170 bp.
const std::string XF = "ACGTTGCAAGGCTTACCGTA", XR = "TTGACCAGTCAGGATCCATG";
const std::string YF = "GGATCCTTAGCAGTCAAGTC", YR = "CATTGCAGGTACCTAGGATC";
const std::string ZF = "GTCAGTCCATGGAACTTGCA", ZR = "TGCATGCATGCATGCATTAA";
// In file order X-F, X-R, Y-F, Y-R are primers 0 to 3; pairing by name makes X amplicon 0 and Y
// amplicon 1.
const std::string xyPrimers = ">X-F\n" + XF + "\n>X-R\n" + XR + "\n>Y-F\n" + YF + "\n>Y-R\n" + YR + "\n";

// A sequence of `n` random bases with primers planted at 0-based offsets.
// Products X = 51..220 and Y = 151..320 overlap on chr1 (1-based, .2bit).
std::string chr1_xy() {
  // Offsets 50 and 200 give X = 51..220, and offsets 150 and 300 give Y = 151..320, so the two
  // products share 151..220.
  return plant(600, 1, {{50, XF}, {200, reverse_complement(XR)}, {150, YF}, {300, reverse_complement(YR)}});
}

// The expected closing line of a .2bit scan; a FASTA scan ends with "End of FASTA genome scan"
// instead, as the missing-primer test shows.
const std::string scanDone = "\rGenome scan complete (1 second)         \n";

// numAmplicons starts at a negative value that no real count takes; run always overwrites it from
// the stage's result.
struct StageResult {
  // A flattened numAmplicons by numAmplicons matrix where entry a*n+b marks amplicons a and b as
  // overlapping. For two amplicons, {0,1,1,0} sets both [0][1] and [1][0].
  std::vector<uint8_t> overlaps;
  // One entry per primer in file order: the index of its amplicon, or -1 when the primer is in no
  // pair.
  std::vector<int32_t> ampliconOf;
  int numAmplicons = -7;
  std::string err;
  std::string out;
  AmpliconFindings findings;
};

// Products as (sequence, start, end, amplicon) tuples, for comparing.
std::vector<std::tuple<int32_t, uint32_t, uint32_t, int32_t>> products_of(const AmpliconFindings &f) {
  // Tuples compare member by member, so a whole list of expected products can be checked in one
  // EXPECT_EQ; sequence indexes findings.sequences.
  std::vector<std::tuple<int32_t, uint32_t, uint32_t, int32_t>> list;
  for (const AmpliconProduct &p : f.products) list.emplace_back(p.sequence, p.start, p.end, p.amplicon);
  return list;
}

// SetUp pins OpenMP to one thread so each run is single-threaded unless a test raises the count
// itself, as the two-thread tests do before their later runs.
class Amplicons : public ::testing::Test {
 protected:
  TempDir dir;
  PrimerSet set;
  void SetUp() override { omp_set_num_threads(1); }
  void TearDown() override { omp_set_num_threads(2); }
  // Rebuilds the member primer set from FASTA text and writes the genome into the temporary
  // folder. It then runs check_amplicons with the options {ampMax, multiplx, skipVariants, 0} and
  // gathers the overlap matrix, the per-primer amplicons, standard error and, when asked, the
  // product listing.
  StageResult run(const std::string &primers, const std::string &genomeName, const std::string &genome,
                  int ampMax = 220, bool withOutput = false, bool multiplx = false, bool skipVariants = true) {
    set = primers_from_text(primers);
    // The report files use relative names such as overlap-report-1.txt, so the stage runs inside
    // the temporary folder, where dir.read and dir.exists look for them.
    ChangeDir here(dir.path());
    FILE *g = open_read(dir.write(genomeName, genome));
    // With no output file the stage writes no product listing and r.out stays empty.
    FILE *out = withOutput ? std::fopen(dir.path("out.txt").c_str(), "w") : nullptr;
    StageResult r;
    StderrCapture err;
    AmpliconOverlaps result = check_amplicons(g, out, set, {ampMax, multiplx, skipVariants, 0}, &r.findings);
    // Closing flushes the listing before it is read back below.
    if (out) std::fclose(out);
    r.overlaps = std::move(result.ampliconOverlaps);
    r.ampliconOf = std::move(result.ampliconOf);
    r.numAmplicons = result.numAmplicons;
    r.err = without_progress(err.text());
    if (withOutput) r.out = dir.read("out.txt");
    return r;
  }
};

// Each name gets the same dummy sequence, because pairing goes by names alone. Every forward
// primer takes the first suitable partner, so in "AB-F A-R AB-R" the partial stem A-R is passed
// over. In "A-F A-F A-R" the one reverse primer serves both forwards and is listed under the last
// amplicon.
TEST(AmpliconPairing, ForwardPrimersTakeTheFirstSuitablePartner) {
  struct Case {
    const char *name;
    std::string names;
    std::vector<int32_t> ampliconOf;
  } cases[] = {
      {"TwoSets", "X-F X-R Y-F Y-B", {0, 0, 1, 1}},
      {"PartnerBeforeForward", "A-R A-F", {0, 0}},
      {"LowerCaseLetters", "x-f x-r", {0, 0}},
      {"ProbeIsNoPartner", "X-F X-P", {-1, -1}},
      {"LonePrimerUnmatched", "X-F X-R Z", {0, 0, -1}},
      {"StemMustMatchWhole", "AB-F A-R AB-R", {0, -1, 0}},
      // Two forward primers share one reverse primer: more amplicons than
      // half the primers.
      {"ReversePrimerServesTwice", "A-F A-F A-R", {0, 1, 1}},
      {"ManyForwardsOneReverse", "A-F A-F A-F A-F A-R", {0, 1, 2, 3, 3}},
  };
  for (const Case &c : cases) {
    std::string text;
    // The appended space ends the last name, so the loop's find also stops after it: "X-F X-R"
    // yields two records.
    std::string names = c.names + " ";
    for (size_t p = 0, q; (q = names.find(' ', p)) != std::string::npos; p = q + 1)
      text.append(">").append(names, p, q - p).append("\nACGTACGTACGTACGTAC\n");
    PrimerSet set = primers_from_text(text);
    std::vector<int32_t> of;
    auto amps = pair_amplicons(set, of);
    EXPECT_EQ(of, c.ampliconOf) << c.name;
    // The expected amplicon count is one more than the largest index; when every primer is -1 the
    // count stays 0.
    size_t expected = 0;
    for (int32_t a : c.ampliconOf) expected = std::max<size_t>(expected, static_cast<size_t>(a + 1));
    EXPECT_EQ(amps.size(), expected) << c.name;
  }
}

// X-P is no partner for X-F, so nothing pairs, no scan runs and the overlap matrix stays empty.
TEST_F(Amplicons, NoPairsMeansNoScanAndNamingAdvice) {
  auto r = run(">X-F\n" + XF + "\n>X-P\n" + XR + "\n", "g.2bit", make_2bit({{"chr1", chr1_xy()}}));
  EXPECT_EQ(r.err,
            "0 primer-sets found\nPlease end your forward primers with -F\nand your reverse primers with -R or -B as "
            "instructed\n");
  EXPECT_TRUE(r.overlaps.empty());
  EXPECT_EQ(r.numAmplicons, 0);
}

// chr2 also has an overlapping X and Y (11..170 and 101..220), yet the report holds one line for
// the pair, taken from chr1.
TEST_F(Amplicons, OverlappingProductsAreReportedOncePerPair) {
  std::string chr2 = plant(400, 2, {{10, XF}, {100, YF}, {150, reverse_complement(XR)}, {200, reverse_complement(YR)}});
  auto r = run(xyPrimers, "g.2bit", make_2bit({{"chr1", chr1_xy()}, {"chr2", chr2}}));
  EXPECT_EQ(r.err, "2 primer-sets found\n" + scanDone +
                       "All 4 primers were found in the genome\n"
                       "Overlapping amplicons:\n"
                       "Y-F:Y-R (chr1:151+320) / X-F:X-R (51+220)\n"
                       "All amplicons were found in the genome\n"
                       "Longest amplicon found: 170 bp\n"
                       "1 overlaps found\n"
                       "This report has also been written to overlap-report-1.txt (1 second)\n"
                       "(All primers were found in the genome.)\n");
  // No earlier report exists in the fresh folder, so the first number, 1, is used.
  EXPECT_EQ(dir.read("overlap-report-1.txt"),
            "Overlapping amplicons:\nY-F:Y-R (chr1:151+320) / X-F:X-R (51+220)\n1 overlaps found\n");
  EXPECT_EQ(r.numAmplicons, 2);
  EXPECT_EQ(r.overlaps, (std::vector<uint8_t>{0, 1, 1, 0}));
  EXPECT_EQ(r.ampliconOf, (std::vector<int32_t>{0, 0, 1, 1}));
}

// Y is planted reversed: Y-R at offset 300 and Y-F's complement at 420, giving 301..440. That is
// 140 bp, so X's 170 bp stays the longest.
TEST_F(Amplicons, SeparateProductsMakeNoReportFile) {
  std::string chr1 = plant(600, 3, {{50, XF}, {200, reverse_complement(XR)}, {300, YR}, {420, reverse_complement(YF)}});
  auto r = run(xyPrimers, "g.2bit", make_2bit({{"chr1", chr1}}), 220, true);
  EXPECT_EQ(r.err, "2 primer-sets found\n" + scanDone +
                       "All 4 primers were found in the genome\n"
                       "All amplicons were found in the genome\n"
                       "Longest amplicon found: 170 bp\n"
                       "0 overlaps found\n");
  // With no overlaps the stage writes no report file.
  EXPECT_FALSE(dir.exists("overlap-report-1.txt"));
  EXPECT_EQ(r.overlaps, (std::vector<uint8_t>{0, 0, 0, 0}));
  // Y on the reverse strand runs from its reverse primer (+2) to its forward primer's complement.
  EXPECT_EQ(r.out, "X-F:X-R (chr1:51+220)\nY-R:Y-F (chr1:301-440)\n");
  // The findings hold the same products, as numbers.
  EXPECT_EQ(products_of(r.findings), (decltype(products_of(r.findings)){{0, 51, 220, 0}, {0, 301, 440, 1}}));
  EXPECT_EQ(r.findings.sequences, std::vector<std::string>{"chr1"});
  ASSERT_EQ(r.findings.amplicons.size(), 2u);
  // Amplicon fields hold primer indices in the set: Y-F is primer 2 and Y-R is primer 3.
  EXPECT_EQ(r.findings.amplicons[1].forward, 2);
  EXPECT_EQ(r.findings.amplicons[1].reverse, 3);
  EXPECT_TRUE(r.findings.primersNotFound.empty());
}

// X spans 170 bp and Y 120 bp (301..420), so a limit of 170 keeps both and 169 drops X alone.
TEST_F(Amplicons, ProductOfExactlyAmpMaxIsAcceptedAndOneLongerIsNot) {
  std::string chr1 = plant(600, 3, {{50, XF}, {200, reverse_complement(XR)}, {300, YF}, {400, reverse_complement(YR)}});
  auto ok = run(xyPrimers, "g.2bit", make_2bit({{"chr1", chr1}}), 170);
  EXPECT_NE(ok.err.find("All amplicons were found in the genome\n"), std::string::npos) << ok.err;
  auto tooLong = run(xyPrimers, "g.2bit", make_2bit({{"chr1", chr1}}), 169);
  EXPECT_NE(tooLong.err.find("Amplicons not found in genome:\nX-F/X-R\n"
                             "1 of 2 amplicons not found in genome (with length <=169)\n"
                             "Longest amplicon found: 120 bp\n"),
            std::string::npos)
      << tooLong.err;
  // A limit of 0 lifts the cap: X-F at 50 and X-R ending at 520 give a 470 bp product. Y is not
  // planted here, so it is the missing amplicon.
  auto unlimited =
      run(xyPrimers, "g.2bit", make_2bit({{"chr1", plant(600, 3, {{50, XF}, {500, reverse_complement(XR)}})}}), 0);
  EXPECT_NE(unlimited.err.find("Amplicons not found in genome:\nY-F/Y-R\n1 of 2 amplicons not found in genome\n"
                               "Longest amplicon found: 470 bp\n"),
            std::string::npos)
      << unlimited.err;
}

// chr2 holds a proper X product, so all four primers count as found even though the chr1 X-F has
// no partner.
TEST_F(Amplicons, StrayPrimerInsideAnOpenProductIsAnAlternativeProduct) {
  // Y = 151..320 is open when X-F matches at 201..220 with no X-R after it.
  std::string chr1 = plant(600, 4, {{150, YF}, {200, XF}, {300, reverse_complement(YR)}});
  std::string chr2 = plant(400, 5, {{10, XF}, {100, reverse_complement(XR)}});
  auto r = run(xyPrimers, "g.2bit", make_2bit({{"chr1", chr1}, {"chr2", chr2}}));
  EXPECT_NE(r.err.find("All 4 primers were found in the genome\n"
                       "WARNING: Found alternative product involving non-unique primer X-F (chr1:201+220), treating "
                       "as overlap\n"
                       "Overlapping amplicons:\n"
                       "X-F:unmatched (chr1:201+220) / Y-F:Y-R (151+320)\n"
                       "All amplicons were found in the genome\n"),
            std::string::npos)
      << r.err;
  // The alternative product marks X and Y as overlapping, just as a full product would.
  EXPECT_EQ(r.overlaps, (std::vector<uint8_t>{0, 1, 1, 0}));
}

// X-F at 100 and at 250 with X-R ending at 500: two products, the longer one
// over the shorter, and Y at 130..240 lies inside the longer one only.
TEST_F(Amplicons, EveryEndWithinTheLimitMakesAProductNestedOnesIncluded) {
  // Offsets 99 and 249 for X-F and 480 for X-R's complement give X at 100..500 (401 bp, within
  // 450) and 250..500; Y's offsets 129 and 220 give 130..240.
  std::string chr1 =
      plant(700, 6, {{99, XF}, {129, YF}, {220, reverse_complement(YR)}, {249, XF}, {480, reverse_complement(XR)}});
  auto r = run(xyPrimers, "g.2bit", make_2bit({{"chr1", chr1}}), 450, true);
  EXPECT_EQ(r.out, "X-F:X-R (chr1:100+500)\nY-F:Y-R (chr1:130+240)\nX-F:X-R (chr1:250+500)\n");
  // Products are listed by start, so Y sits between the two X products.
  EXPECT_EQ(products_of(r.findings), (decltype(products_of(r.findings)){{0, 100, 500, 0}, {0, 130, 240, 1}, {0, 250, 500, 0}}));
  EXPECT_EQ(r.overlaps, (std::vector<uint8_t>{0, 1, 1, 0}));
  EXPECT_NE(r.err.find("Overlapping amplicons:\nY-F:Y-R (chr1:130+240) / X-F:X-R (100+500)\n"), std::string::npos)
      << r.err;
  // Without a limit each start takes its nearest end: the same two products.
  auto unlimited = run(xyPrimers, "g.2bit", make_2bit({{"chr1", chr1}}), 0, true);
  EXPECT_EQ(unlimited.out, r.out);
}

// A FASTA genome letter that stands for several bases matches a primer base
// it shares one with; an N matches nothing.
TEST_F(Amplicons, GenomeLettersForSeveralBasesMatchWhereTheyShareABase) {
  std::string chr1 = plant(600, 3, {{50, XF}, {200, reverse_complement(XR)}, {300, YF}, {400, reverse_complement(YR)}});
  chr1[55] = 'K';   // X-F has G there: K is G or T
  chr1[205] = 'w';  // X-R's complement has A there: W is A or T
  // A FASTA genome is used so that the letters K, w and R reach the scan as written.
  auto shared = run(xyPrimers, "g.fa", make_fasta({{"chr1", chr1}}), 220, true);
  EXPECT_EQ(shared.out, "X-F:X-R (chr1:51+220)\nY-F:Y-R (chr1:301+420)\n");
  std::string other = chr1;
  other[310] = 'R';  // Y-F has C there: R is A or G
  other[55] = 'N';
  // The R breaks Y-F and the N breaks X-F, so neither amplicon forms and the listing is empty;
  // only the two forward primers are reported missing.
  auto none = run(xyPrimers, "g.fa", make_fasta({{"chr1", other}}), 220, true);
  EXPECT_EQ(none.out, "");
  EXPECT_NE(none.err.find("The following primers were not found in the genome:\nX-F\nY-F\n"), std::string::npos)
      << none.err;
}

TEST_F(Amplicons, MissingPrimerIsListedWithTheVariantNoteAndPossibleCauses) {
  // With an earlier report already present, the stage picks the next free name,
  // overlap-report-2.txt, and leaves the old file as it was.
  dir.write("overlap-report-1.txt", "an earlier report\n");
  // Z-F is planted but Z-R is not. W has no -F/-R suffix, so it joins no set and is never looked
  // up, yet it still counts among the 7 primers.
  std::string primers = xyPrimers + ">Z-F\n" + ZF + "\n>Z-R\n" + ZR + "\n>W\nACGT\n";
  std::string chr1 =
      plant(600, 3, {{50, XF}, {200, reverse_complement(XR)}, {300, YF}, {400, reverse_complement(YR)}, {500, ZF}});
  // chr1_alt has an underscore in its name, so with skipVariants it is not scanned; that gives the
  // note about 1 sequence.
  auto r = run(primers, "g.fa", make_fasta({{"chr1", chr1}, {"chr1_alt", "ACGT"}}));
  const std::string report =
      "The following primers were not found in the genome:\n"
      "\n(Note: 1 sequences NOT SCANNED because their names looked like variants.\n- or _ in sequence names means "
      "variant chromosomes in hg38, which we ignore.\nChange your genome's sequence names if that's a problem.)\n\n"
      "Z-R\n"
      "5 of 7 primers were found in the genome\n"
      "Amplicons not found in genome:\nZ-F/Z-R\n1 of 3 amplicons not found in genome (with length <=220)\n";
  EXPECT_EQ(dir.read("overlap-report-2.txt"), report + "0 overlaps found\n");
  EXPECT_EQ(r.err,
            "3 primer-sets found\n"
            "The following primers were not matched into amplicon sets:\n(should you check the spelling and "
            "capitalisation?)\nW\n"
            "Reading genome from FASTA file\n(slower than .2bit; may take time)\nchr1\nEnd of FASTA genome scan\n" +
                report +
                "Longest amplicon found: 170 bp\n0 overlaps found\n"
                "This report has also been written to overlap-report-2.txt (1 second)\n"
                "SOME PRIMERS WERE NOT FOUND: see start of the above.\n"
                "Possible causes:\n  - Mistakes in the primer file?\n  - Wrong reference genome?\n"
                "  - Shouldn't be ignoring \"variant\" chromosome names in reference genome?\n"
                "  - Trying to use mRNA primers on a complete genome?\n    (If using mRNA, you'll need an exon-only "
                "version of the genome)\n"
                "Note: 1 primers were not looked up in the genome because they are in no primer-set\n"
                "      (probes and alternates without an -F/-R partner); they are not counted as found\n");
  EXPECT_EQ(dir.read("overlap-report-1.txt"), "an earlier report\n");
  // In file order Z-R is primer 5, after X-F, X-R, Y-F, Y-R and Z-F.
  EXPECT_EQ(r.findings.primersNotFound, std::vector<int32_t>{5});  // Z-R
  EXPECT_EQ(products_of(r.findings).size(), 2u);                  // X and Y, not Z
}

TEST_F(Amplicons, MultiplxLinesCarryTaggedPrimersAndTheProduct) {
  // tagF and tagR pair with nothing. In the MultiPLX lines their sequences are prefixed to every
  // forward and reverse primer, as the expected text shows.
  std::string primers = ">tagF\nAAAAC\n>tagR\nGGGT\n" + xyPrimers;
  std::string chr1 = plant(600, 3, {{50, XF}, {200, reverse_complement(XR)}, {300, YF}, {400, reverse_complement(YR)}});
  auto r = run(primers, "g.2bit", make_2bit({{"chr1", chr1}}, true), 220, true, true);
  // The product column is the genome text from the forward primer's 0-based offset for the
  // product's length: 170 bases from 50 for X, 120 from 300 for Y.
  EXPECT_EQ(r.out, "X\tAAAAC" + XF + "\tGGGT" + XR + "\t" + chr1.substr(50, 170) + "\n" + "Y\tAAAAC" + YF +
                       "\tGGGT" + YR + "\t" + chr1.substr(300, 120) + "\n");
  // The tags are off again afterwards: a second stage gives the same lines.
  auto again = run(primers, "g.2bit", make_2bit({{"chr1", chr1}}), 220, true, true);
  EXPECT_EQ(again.out, r.out);
}

TEST_F(Amplicons, MultiplxFromAFastaGenomeLeavesTheProductEmpty) {
  std::string chr1 = plant(600, 3, {{50, XF}, {200, reverse_complement(XR)}});
  // Underscore names pair like hyphenated ones. The product column needs a .2bit genome, so
  // reading this FASTA file as one reports the signature error and the column is left empty.
  auto r = run(">X_F\n" + XF + "\n>X_R\n" + XR + "\n", "g.fa", make_fasta({{"chr1", chr1}}), 220, true, true);
  EXPECT_EQ(r.out, "X\t" + XF + "\t" + XR + "\t\n");
  EXPECT_NE(r.err.find("Invalid signature (is this really a .2bit genome file?)\n"), std::string::npos);
}

// The scan counts a FASTA genome's bases from 0 and a .2bit one's from 1;
// what people read counts both from 1, so the same base has one number.
TEST_F(Amplicons, FastaAndTwoBitGenomesShowTheSameProductsFromOne) {
  std::string chr1 = chr1_xy();
  auto two = run(xyPrimers, "g.2bit", make_2bit({{"chr1", chr1}}), 220, true);
  auto fa = run(xyPrimers, "g.fa", make_fasta({{"chr1", chr1}}), 220, true);
  EXPECT_EQ(two.out, "X-F:X-R (chr1:51+220)\nY-F:Y-R (chr1:151+320)\n");
  EXPECT_EQ(fa.out, two.out);
  // Both genome forms must also give the same overlap matrix, not just the same printed
  // coordinates.
  EXPECT_EQ(fa.overlaps, two.overlaps);
}

TEST_F(Amplicons, TwoThreadsGiveTheSameReportAsOne) {
  std::vector<GenomeRecord> genome;
  // Each chromosome shifts both products by 100*s, for example s = 2 gives X at 201..370 and Y at
  // 261..470. Every chromosome therefore repeats the same X/Y overlap, which is reported once.
  for (unsigned s = 0; s < 6; s++)
    genome.push_back({"chr" + std::to_string(s), plant(3000, 20 + s,
                                                       {{100 * s, XF},
                                                        {100 * s + 150, reverse_complement(XR)},
                                                        {100 * s + 60, YF},
                                                        {100 * s + 250, reverse_complement(YR)}})});
  auto one = run(xyPrimers, "g.2bit", make_2bit(genome), 220, true);
  omp_set_num_threads(2);
  auto two = run(xyPrimers, "g.2bit", make_2bit(genome), 220, true);
  EXPECT_EQ(one.out, two.out);
  EXPECT_EQ(one.overlaps, two.overlaps);
  // The slice runs from "All 4" up to "This report", leaving out the scan-complete line and the
  // report-file line.
  auto strip = [](const std::string &s) { return s.substr(s.find("All 4"), s.find("This report") - s.find("All 4")); };
  EXPECT_EQ(strip(one.err), strip(two.err));
  EXPECT_NE(strip(one.err).find("1 overlaps found"), std::string::npos);
}

// Two identical A-F primers share the one A-R, so the same product is found for amplicons 0 and 1.
TEST_F(Amplicons, SharedReversePrimerFormsTwoAmpliconsSafely) {
  std::string chr1 = plant(600, 3, {{50, XF}, {200, reverse_complement(XR)}});
  auto r = run(">A-F\n" + XF + "\n>A-F\n" + XF + "\n>A-R\n" + XR + "\n", "g.2bit", make_2bit({{"chr1", chr1}}));
  EXPECT_EQ(r.numAmplicons, 2);
  EXPECT_EQ(r.ampliconOf, (std::vector<int32_t>{0, 1, 1}));
  ASSERT_EQ(r.overlaps.size(), 4u);
  // One product claimed by both amplicons marks them as overlapping in both directions.
  EXPECT_EQ(r.overlaps[1], 1);  // the same product twice
  EXPECT_EQ(r.overlaps[2], 1);
}

// Pairing finishes before the genome is read, so numAmplicons is 2 here. The unreadable file still
// leaves the overlap matrix empty.
TEST_F(Amplicons, UnreadableGenomeAbandonsTheCheck) {
  auto r = run(xyPrimers, "g.2bit", "not a genome at all");
  EXPECT_EQ(r.err, "2 primer-sets found\nInvalid signature (is this really a .2bit genome file?)\n"
                   "No genome sequences could be scanned, so the amplicon check was abandoned\n");
  EXPECT_TRUE(r.overlaps.empty());
  EXPECT_EQ(r.numAmplicons, 2);
}

// A primer made only of N is refused before the scan, unlike the unreadable genome above, so
// numAmplicons comes back 0.
TEST_F(Amplicons, OverlyDegeneratePrimerStopsTheStageBeforeTheScan) {
  auto r = run(">X-F\nNNNNNNNNNNNNNNNNNNNN\n>X-R\n" + XR + "\n", "g.2bit", make_2bit({{"chr1", chr1_xy()}}));
  EXPECT_EQ(r.err.rfind("1 primer-sets found\nToo many degenerate bases for the genome check: primer X-F", 0), 0u)
      << r.err;
  EXPECT_EQ(r.err.find("Genome scan"), std::string::npos);
  EXPECT_TRUE(r.overlaps.empty());
  EXPECT_EQ(r.numAmplicons, 0);  // stopped before the scan: no amplicons to keep apart
}

}  // namespace

namespace {

using ambrel_test::read_file;

// A real published tiling panel against its reference, when the shared data
// folder is present: every product is where the panel's own table puts it,
// in all three genome forms, and neighbouring amplicons overlap.
TEST_F(Amplicons, PublishedPanelFindsEveryProductAtItsPublishedPlace) {
  const std::string d = "/work/shared/data/artic-v3/";
  std::string primers = read_file(d + "primers.fa"), table = read_file(d + "amplicons.tsv");
  std::string le = read_file(d + "MN908947.3.2bit"), be = read_file(d + "MN908947.3.be.2bit"), fa = read_file(d + "MN908947.3.fa");
  // The test skips rather than fails when any of the five files reads empty.
  if (primers.empty() || table.empty() || le.empty() || be.empty() || fa.empty()) GTEST_SKIP() << "reference data absent";
  std::string expected;
  size_t lines = 0;
  // p starts after the first newline, so the table's header line is skipped; each later row gives
  // one expected listing line.
  for (size_t p = table.find('\n') + 1, q; (q = table.find('\n', p)) != std::string::npos; p = q + 1) {
    char stem[64], chrom[64];
    unsigned start, end;
    // The %63s widths keep each field within its 64-byte buffer.
    ASSERT_EQ(std::sscanf(table.substr(p, q - p).c_str(), "%63s %63s %u %u", stem, chrom, &start, &end), 4);
    expected += std::string(stem) + "-F:" + stem + "-R (" + chrom + ":" + std::to_string(start) + "+" +
                std::to_string(end) + ")\n";
    lines++;
  }
  ASSERT_EQ(lines, 98u);
  omp_set_num_threads(2);
  // 419 is the longest product found, as the check below shows, so this limit keeps every one of
  // the 98.
  auto two = run(primers, "g.2bit", le, 419, true);
  EXPECT_EQ(two.out, expected);
  EXPECT_EQ(two.numAmplicons, 98);
  EXPECT_NE(two.err.find("98 primer-sets found\n"), std::string::npos);
  // The 22 alternates pair with nothing, so they are not looked for, yet count.
  EXPECT_NE(two.err.find("196 of 218 primers were found in the genome\n"), std::string::npos) << two.err;
  EXPECT_EQ(two.err.find("not found in the genome:"), std::string::npos);
  EXPECT_NE(two.err.find("All amplicons were found in the genome\nLongest amplicon found: 419 bp\n"), std::string::npos);
  // Entry a*98+a+1 is row a, column a+1: each amplicon must overlap the next one in table order.
  for (int a = 0; a + 1 < 98; a++) EXPECT_EQ(two.overlaps[static_cast<size_t>(a) * 98 + a + 1], 1) << a;
  // The second .2bit form must give the same listing and the same matrix as the first.
  auto big = run(primers, "g.2bit", be, 419, true);
  EXPECT_EQ(big.out, two.out);
  EXPECT_EQ(big.overlaps, two.overlaps);
  // Only the overlap matrix is compared for the FASTA form.
  auto fasta = run(primers, "g.fa", fa, 419, true);
  EXPECT_EQ(fasta.overlaps, two.overlaps);
  // At a 220 bp limit none of the products fits, so all 98 amplicons are reported missing and the
  // listing is empty.
  auto shortLimit = run(primers, "g.2bit", le, 220, true);
  EXPECT_EQ(shortLimit.out, "");
  EXPECT_NE(shortLimit.err.find("98 of 98 amplicons not found in genome (with length <=220)\n"), std::string::npos);
}

}  // namespace
