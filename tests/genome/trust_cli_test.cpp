// End-to-end runs of what makes the genome check trustworthy: placement with
// mismatches, --strict, the hints after the reports, the amplicons pooled
// without a genome position, and the published tiling panel when present.
#include <gtest/gtest.h>

#include <fstream>

#include "genome_fixtures.hpp"
#include "run_program.hpp"

namespace {

using ambrel_test::reverse_complement;
using ambrel_test::in_dir;
using ambrel_test::run_ambrel;
using ambrel_test::RunOptions;
using ambrel_test::TempDir;
using genome_test::make_2bit;
using genome_test::make_fasta;
using genome_test::plant;
using genome_test::scan_messages;

// Primer pair X is planted (exactly or mutated) in every test; Z is planted only in part, so it
// stays partly unfound.
const std::string XF = "ACGTTGCAAGGCTTACCGTA", XR = "TTGACCAGTCAGGATCCATG";
const std::string ZF = "GTCAGTCCATGGAACTTGCA", ZR = "TGCATGCATGCATGCATTAA";
const std::string xPrimers = ">X-F\n" + XF + "\n>X-R\n" + XR + "\n";
// Every run loads a two-primer file of 20-base primers, so each expected stderr in the mismatch
// test begins with these two lines.
const std::string loaded = "2 primers + 0 tags\nShortest primer length is 20 bases; longest is 20\n";

// `s` with the bases at the given offsets changed.
std::string mutate(std::string s, const std::vector<size_t> &at) {
  // A becomes C and every other letter becomes A, so each listed offset is sure to differ from the
  // original base.
  for (size_t i : at) s[i] = s[i] == 'A' ? 'C' : 'A';
  return s;
}

// Forward site at offset 50 and reverse-complement site at 200 give a 20-base span ending at 219.
// That is 51..220 in 1-based terms, a 170 bp product. With --mismatches=1 the reverse primer (one
// change) is placed but the forward one (two changes) is not, so only X-F is reported missing.
TEST(TrustCli, MismatchesPlacePrimersThatDifferFromTheGenome) {
  // X's forward site differs at two bases, its reverse site at one; neither
  // in the last 3 bases. The product is 51..220 on chr1.
  std::string chr1 = plant(600, 1, {{50, mutate(XF, {2, 11})}, {200, reverse_complement(mutate(XR, {6}))}});
  // Messages shared by all three cases once the genome is scanned; the FASTA runs print different
  // ones, rewritten below to match these.
  const std::string scanned =
      "1 primer-sets found\n"
      "Parallelising scan (all 1 chromosomes simultaneously)\n"
      "\rGenome scan complete (1 second)         \n";
  // What follows the missing primers when X's product is not found.
  const std::string xNotPlaced =
      "Amplicons not found in genome:\nX-F/X-R\n1 of 1 amplicons not found in genome (with length <=220)\n"
      "Longest amplicon found: 0 bp\n0 overlaps found\n"
      "This report has also been written to overlap-report-1.txt (1 second)\n"
      "SOME PRIMERS WERE NOT FOUND: see start of the above.\n"
      "Possible causes:\n  - Mistakes in the primer file?\n  - Wrong reference genome?\n"
      "  - Shouldn't be ignoring \"variant\" chromosome names in reference genome?\n"
      "  - Trying to use mRNA primers on a complete genome?\n    (If using mRNA, you'll need an exon-only "
      "version of the genome)\n";
  // One run configuration: extra options added after --genome, and the whole stderr expected after
  // the loading lines.
  struct Case {
    const char *name;
    std::vector<std::string> options;
    std::string err;
  } cases[] = {
      {"ExactFindsNothing",
       {},
       scanned +
           "The following primers were not found in the genome:\nX-F\nX-R\n0 of 2 primers were found in the genome\n" +
           xNotPlaced},
      {"OneMismatchIsNotEnough",
       {"--mismatches=1"},
       scanned +
           "The following primers were not found in the genome:\nX-F\n1 of 2 primers were found in the genome\n" +
           xNotPlaced + "0 of 0 products found needed mismatches (--mismatches=1)\n"},
      {"TwoMismatchesPlaceBoth",
       {"--mismatches=2"},
       scanned +
           "All 2 primers were found in the genome\nAll amplicons were found in the genome\n"
           "Longest amplicon found: 170 bp\n0 overlaps found\n"
           "1 of 1 products found needed mismatches (--mismatches=2)\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs against both genome forms, which must give identical reports.
    for (const char *genome : {"g.2bit", "g.fa"}) {
      TempDir dir;
      // The .2bit here is built with make_2bit's second argument set, while the location check
      // below uses the default form, so both layouts are exercised.
      dir.write("g.2bit", make_2bit({{"chr1", chr1}}, true));
      dir.write("g.fa", make_fasta({{"chr1", chr1}}));
      // Options go between --genome and the primer file, which is always the last argument.
      std::vector<std::string> args = {std::string("--genome=") + genome};
      args.insert(args.end(), c.options.begin(), c.options.end());
      args.push_back(dir.write("p.fa", xPrimers));
      auto r = run_ambrel(args, in_dir(dir));
      std::string err = scan_messages(r.err);
      const std::string fasta =
          "Reading genome from FASTA file\n(slower than .2bit; may take time)\nchr1\nEnd of FASTA genome scan\n";
      // FASTA scans report progress per sequence instead of the parallel-scan lines. Replacing
      // that block lets one expected string cover both genomes; if the block is absent, the
      // comparison below fails instead.
      if (std::string(genome) == "g.fa" && err.find(fasta) != std::string::npos)
        err.replace(err.find(fasta), fasta.size(),
                    "Parallelising scan (all 1 chromosomes simultaneously)\n\rGenome scan complete (1 second)         \n");
      EXPECT_EQ(err, loaded + c.err) << genome;
      // Without --strict, even a run that places nothing ends with status 0.
      EXPECT_EQ(r.exitStatus, 0);
    }
  }
  // The product's location, from the mismatched sites.
  TempDir dir;
  // A default-layout .2bit, so this check covers the other layout from the loop above.
  dir.write("g.2bit", make_2bit({{"chr1", chr1}}));
  auto r = run_ambrel({"--genome=g.2bit", "--mismatches=2", "--multiplx=-", dir.write("p.fa", xPrimers)},
                      in_dir(dir));
  // The product is written with the primers as given, not as found, followed by the genome's 170
  // bases from offset 50. Those bases include the mutated ones, which proves placement used the
  // genome sites.
  EXPECT_EQ(r.out, "X\t" + XF + "\t" + XR + "\t" + chr1.substr(50, 170) + "\n");
}

// ZF is planted at 500 but ZR never is. With Z's primers loaded, that leaves one amplicon and one
// primer unfound.
TEST(TrustCli, StrictEndsWithStatusOneAndSaysWhy) {
  // X is placed; Z's reverse primer is missing from the genome.
  std::string chr1 = plant(800, 2, {{50, XF}, {200, reverse_complement(XR)}, {500, ZF}});
  const std::string withZ = xPrimers + ">Z-F\n" + ZF + "\n>Z-R\n" + ZR + "\n";
  struct Case {
    const char *name;
    std::string primers;
    std::vector<std::string> extra;
    int status;
    // Stray arguments are counted as ignored, and --strict turns that into a failing status just
    // as missing primers do.
    std::string lastLine;  // empty: no closing line expected
  } cases[] = {
      {"AllFound", xPrimers, {}, 0, ""},
      {"MissingAmpliconAndPrimer", withZ, {}, 1,
       "Ending with status 1 (--strict): 1 amplicons not found; 1 primers not found\n"},
      {"IgnoredArgument", xPrimers, {"stray"}, 1, "Ending with status 1 (--strict): 1 arguments ignored\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("g.2bit", make_2bit({{"chr1", chr1}}));
    // --strict must stay the first argument: the rerun below drops it by erasing args.begin().
    std::vector<std::string> args = {"--strict", "--genome=g.2bit", dir.write("p.fa", c.primers)};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto r = run_ambrel(args, in_dir(dir));
    EXPECT_EQ(r.exitStatus, c.status) << r.err;
    // The closing line must be the very end of stderr, not merely somewhere in it.
    if (!c.lastLine.empty()) {
      ASSERT_GE(r.err.size(), c.lastLine.size());
      EXPECT_EQ(r.err.substr(r.err.size() - c.lastLine.size()), c.lastLine);
    }
    if (c.lastLine.empty()) {
      EXPECT_EQ(r.err.find("Ending with status"), std::string::npos);
    }
    // Without --strict the same run ends with status 0.
    args.erase(args.begin());
    // The same inputs without --strict end with status 0 in every case, including the stray
    // argument and the missing Z primers.
    EXPECT_EQ(run_ambrel(args, in_dir(dir)).exitStatus, 0);
  }
}

// Overlapping amplicons that fixed pools force together are still together
// after the search: --strict names them.
TEST(TrustCli, StrictNamesOverlapsLeftInOnePool) {
  // Y's sites at 150 and 300 give 151..320, overlapping X's 51..220, while Z (701..870) overlaps
  // neither.
  const std::string YF = "GGATCCTTAGCAGTCAAGTC", YR = "CATTGCAGGTACCTAGGATC";
  std::string chr1 = plant(1200, 4,
                           {{50, XF},
                            {200, reverse_complement(XR)},
                            {150, YF},
                            {300, reverse_complement(YR)},
                            {700, ZF},
                            {850, reverse_complement(ZR)}});
  // X and Y share the "@1:" prefix; Z has none and is free to go to either pool.
  std::string primers = ">@1:X-F\n" + XF + "\n>@1:X-R\n" + XR + "\n>@1:Y-F\n" + YF + "\n>@1:Y-R\n" + YR +
                        "\n>Z-F\n" + ZF + "\n>Z-R\n" + ZR + "\n";
  TempDir dir;
  dir.write("g.2bit", make_2bit({{"chr1", chr1}}));
  auto r = run_ambrel({"--strict", "--genome=g.2bit", "--pools=2,0,pool-", "--seedless", dir.write("p.fa", primers)},
                      in_dir(dir));
  // The only overlap is X with Y, and the search cannot separate them.
  EXPECT_NE(r.err.find("1 overlaps found\n"), std::string::npos) << r.err;
  const std::string last = "Ending with status 1 (--strict): 1 overlapping amplicon pairs in one pool\n";
  ASSERT_GE(r.err.size(), last.size());
  EXPECT_EQ(r.err.substr(r.err.size() - last.size()), last) << r.err;
  EXPECT_EQ(r.exitStatus, 1);
  // Y's primers end up in the same pool file as X's, confirming the overlap was left in place
  // rather than resolved.
  EXPECT_NE(dir.read("pool-1.txt").find(">@1:Y-R"), std::string::npos);
}

// X spans offsets 50..349 (300 bp) and Y 600..859 (260 bp), both over the default limit of 220.
// The hint therefore names 260 as the shortest and 300 as the value that finds both.
TEST(TrustCli, HintsFollowTheReports) {
  // X's product is 300 bases, Y's 260; W is a probe that is never looked up.
  const std::string YF = "GGATCCTTAGCAGTCAAGTC", YR = "CATTGCAGGTACCTAGGATC";
  std::string chr1 =
      plant(1200, 3, {{50, XF}, {330, reverse_complement(XR)}, {600, YF}, {840, reverse_complement(YR)}});
  std::string primers = xPrimers + ">Y-F\n" + YF + "\n>Y-R\n" + YR + "\n>W\nACGTACGTAAGG\n";
  TempDir dir;
  dir.write("g.2bit", make_2bit({{"chr1", chr1}}));
  auto r = run_ambrel({"--genome=g.2bit", "--pools=2,0,pool-", "--seedless", dir.write("p.fa", primers)},
                      in_dir(dir));
  EXPECT_EQ(r.exitStatus, 0);
  const std::string hints =
      "0 overlaps found\n"
      "Hint: 2 of the amplicons not found have their primers on one sequence farther apart than --amp-max=220;\n"
      "      the shortest such product is 260 bp, and --amp-max=300 would find them all\n"
      "Note: 1 primers were not looked up in the genome because they are in no primer-set\n"
      "      (probes and alternates without an -F/-R partner); they are not counted as found\n";
  EXPECT_NE(r.err.find(hints), std::string::npos) << r.err;
  // W has no -F/-R partner, so it is left out of the lookup: only the four pair primers are found,
  // out of 5 loaded.
  EXPECT_NE(r.err.find("4 of 5 primers were found in the genome\n"), std::string::npos);
  // After the search, each unplaced amplicon is named once with its pool.
  for (const char *amplicon : {"X-F/X-R", "Y-F/Y-R"}) {
    // The pool number is not fixed by this input, so either 1 or 2 is accepted below. The line
    // must appear exactly once per amplicon.
    const std::string line = std::string(amplicon) + " pooled without genome position (pool ";
    size_t at = r.err.find(line);
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(line, at + 1), std::string::npos);
    // 29 characters is exactly the length of "1): its overlaps are unknown\n".
    std::string rest = r.err.substr(at + line.size(), 29);
    EXPECT_TRUE(rest == "1): its overlaps are unknown\n" || rest == "2): its overlaps are unknown\n") << rest;
  }
  // With the suggested length both are found, and no hint is given.
  auto found = run_ambrel({"--genome=g.2bit", "--amp-max=300", dir.write("p.fa", primers)}, in_dir(dir));
  // Once every product is placed, neither the hint nor the unplaced-amplicon lines may appear.
  EXPECT_NE(found.err.find("All amplicons were found in the genome\n"), std::string::npos);
  EXPECT_EQ(found.err.find("Hint:"), std::string::npos);
  EXPECT_EQ(found.err.find("pooled without genome position"), std::string::npos);
}

// The published tiling panel (about 400-base amplicons) with its reference:
// the default --amp-max finds none, and the hint's value finds all of them
// (bench/validate_panel.sh then splits them into 2 pools without overlaps).
TEST(TrustCli, PublishedTilingPanelFollowsTheAmpMaxHint) {
  const std::string data = "/work/shared/data/artic-v3/";
  // The test is skipped when the shared data folder is absent.
  if (!std::ifstream(data + "primers.fa")) GTEST_SKIP() << "no shared data folder";
  TempDir dir;
  // A run with the default --amp-max finds no products, and it yields the suggested value.
  auto r = run_ambrel({"--genome=" + data + "MN908947.3.2bit", data + "primers.fa"}, in_dir(dir));
  EXPECT_NE(r.err.find("98 of 98 amplicons not found in genome (with length <=220)\n"), std::string::npos);
  const std::string hint = "Hint: 98 of the amplicons not found have their primers on one sequence";
  const std::string value = "and --amp-max=";
  size_t at = r.err.find(hint);
  ASSERT_NE(at, std::string::npos) << r.err;
  at = r.err.find(value, at);
  ASSERT_NE(at, std::string::npos) << r.err;
  // std::stoi stops at the first non-digit, so it reads just the number after "--amp-max=".
  const int suggested = std::stoi(r.err.substr(at + value.size()));
  // The text right after the number must close the hint sentence, so the value parsed is the one
  // the hint offers.
  EXPECT_EQ(r.err.substr(r.err.find(' ', at + value.size()), 21), " would find them all\n");
  EXPECT_LE(suggested, 450);
  // The suggested value must work for both .2bit forms and the FASTA form, under --strict.
  for (const char *genome : {"MN908947.3.2bit", "MN908947.3.be.2bit", "MN908947.3.fa"}) {
    auto found = run_ambrel({"--genome=" + data + genome, "--amp-max=" + std::to_string(suggested), "--strict",
                             data + "primers.fa"},
                            in_dir(dir));
    EXPECT_NE(found.err.find("All amplicons were found in the genome\n"), std::string::npos) << genome;
    // The expected 97 overlaps is one fewer than the 98 amplicons.
    EXPECT_NE(found.err.find("97 overlaps found\n"), std::string::npos) << genome;
    EXPECT_EQ(found.err.find("Hint:"), std::string::npos);
    EXPECT_EQ(found.exitStatus, 0) << found.err;  // --strict: every searched primer and amplicon found
  }
}

}  // namespace
