// End-to-end runs of the off-target search: products on the reference and on
// a gzip background genome listed by --offtarget-table and kept in different
// pools, a triangle of products that no split into 2 pools avoids (status 1
// under --strict), and a table refused over a background genome.
#include <gtest/gtest.h>
#include <zlib.h>

#include "genome_fixtures.hpp"
#include "run_program.hpp"

namespace {

using ambrel_test::in_dir;
using ambrel_test::random_bases;
using ambrel_test::reverse_complement;
using ambrel_test::run_ambrel;
using ambrel_test::TempDir;
using genome_test::make_2bit;
using genome_test::make_fasta;
using genome_test::plant;
using genome_test::scan_messages;

// Six 20-base primers for three amplicons; the refusal test's expected "Shortest primer length is
// 20 bases; longest is 20" line depends on these lengths.
const std::string AF = "ACGTTGCAAGGCTTACCGTA", AR = "TTGACCAGTCAGGATCCATG";
const std::string BF = "GGATCCTTAGCAGTCAAGTC", BR = "CATTGCAGGTACCTAGGATC";
const std::string CF = "GTCAGTCCATGGAACTTGCA", CR = "TGCATGCAAGCTTGCATTAA";
const std::string panel = ">A-F\n" + AF + "\n>A-R\n" + AR + "\n>B-F\n" + BF + "\n>B-R\n" + BR + "\n>C-F\n" + CF +
                          "\n>C-R\n" + CR + "\n";
// Planting rc(R) on the plus strand puts a reverse primer's site facing a forward primer's site
// upstream of it.
std::string rc(const std::string &s) { return reverse_complement(s); }

// Writes the text through zlib so that the background file is a real gzip stream that the program
// must decompress.
void write_gzip(const TempDir &dir, const std::string &name, const std::string &text) {
  gzFile f = gzopen(dir.path(name).c_str(), "wb");
  gzwrite(f, text.data(), static_cast<unsigned>(text.size()));
  gzclose(f);
}

// The off-target table's first line; the tests check it as a prefix, and with no products it is
// the whole file.
const std::string header = "primer1\tprimer2\tsequence\tstart\tend\tlength\tpool1\tpool2\tsame_pool\n";

TEST(OfftargetCli, ProductsOnTheGenomeAndABackgroundAreListedAndTheirPrimersPooledApart) {
  TempDir dir;
  // Each amplicon at its place on chr1; A-F facing C-R 140 bases on (an
  // off-target product), and on the background B-F facing A-F on the other
  // strand (two forward primers).
  dir.write("g.2bit", make_2bit({{"chr1", plant(3000, 1,
                                                {{100, AF}, {250, rc(AR)}, {800, BF}, {950, rc(BR)}, {1500, CF},
                                                 {1650, rc(CR)}, {2300, AF}, {2420, rc(CR)}})}}));
  // On h2, B-F at 200 and rc(AF) at 330 give a 150-base product (200 to 350) made by two forward
  // primers.
  write_gzip(dir, "host.fa.gz", make_fasta({{"h1", random_bases(500, 2)}, {"h2", plant(800, 3, {{200, BF}, {330, rc(AF)}})}}));
  auto r = run_ambrel({"--genome=g.2bit", "--background=host.fa.gz", "--offtarget-table=ot.tsv", "--pools=2",
                       "--seedless", "--strict", "--quiet", "--summary-json=s.json", "--report=r.html",
                       dir.write("p.fa", panel)},
                      in_dir(dir));
  // Status 0 under --strict shows that two pools were enough to keep both product-forming primer
  // pairs apart.
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  // The first row is the header, so three rows mean two products: A-F at 2300 and C-R ending at
  // 2420 + 20 = 2440, and the h2 product.
  const auto rows = ambrel_test::tsv_rows(dir.read("ot.tsv"));
  ASSERT_EQ(rows.size(), 3u) << dir.read("ot.tsv");
  EXPECT_EQ(dir.read("ot.tsv").substr(0, header.size()), header);
  // Sorted by genome (the reference first), sequence and start; the pools
  // of the two primers differ in each.
  EXPECT_EQ(std::vector<std::string>(rows[1].begin(), rows[1].begin() + 6),
            (std::vector<std::string>{"A-F", "C-R", "chr1", "2300", "2440", "140"}));
  EXPECT_EQ(std::vector<std::string>(rows[2].begin(), rows[2].begin() + 6),
            (std::vector<std::string>{"B-F", "A-F", "h2", "200", "350", "150"}));
  // Starting at 1 skips the header; columns 6 and 7 are the two primers' pools and column 8 is
  // same_pool.
  for (size_t i = 1; i < rows.size(); i++) {
    EXPECT_NE(rows[i][6], rows[i][7]);
    EXPECT_EQ(rows[i][8], "0");
  }
  EXPECT_NE(r.err.find("2 off-target products found (2 primer pairs)\n"), std::string::npos) << r.err;
  EXPECT_NE(dir.read("s.json").find("\"offtarget\": {\n    \"cappedPrimers\": 0,\n    \"genomes\": [\n      \"g.2bit\",\n"
                                    "      \"host.fa.gz\"\n    ],\n    \"pairsInOnePool\": 0,\n    \"primerPairs\": 2,\n"
                                    "    \"products\": 2\n  }"),
            std::string::npos)
      << dir.read("s.json");
  const std::string report = dir.read("r.html");
  // The report shows 1-based coordinates, so the table's start 2300 becomes 2,301 while the end
  // 2440 stays the same.
  EXPECT_NE(report.find("<tr><td>A-F</td><td>C-R</td><td>g.2bit</td><td>chr1:2,301-2,440</td><td>140 bp</td>"),
            std::string::npos);
  EXPECT_NE(report.find("<tr><td>B-F</td><td>A-F</td><td>host.fa.gz</td><td>h2:201-350</td><td>150 bp</td>"),
            std::string::npos);
  // The reference's product is drawn on its map too; the background's has no map.
  EXPECT_NE(report.find("<title>off-target product A-F / C-R: 2,301-2,440</title></rect>"), std::string::npos);
  // Only the reference genome gets a map, so no drawn product may name B-F.
  EXPECT_EQ(report.find("<title>off-target product B-F"), std::string::npos);
}

// The planted sites make A-F with B-R, B-F with C-R and C-F with A-R, so A, B and C conflict in a
// cycle of three; any split into 2 pools leaves one pair together.
TEST(OfftargetCli, ATriangleOfProductsNoTwoPoolSplitAvoidsEndsWithStatusOneUnderStrict) {
  TempDir dir;
  dir.write("host.fa", make_fasta({{"h1", plant(3000, 4,
                                                {{100, AF}, {250, rc(BR)}, {1000, BF}, {1150, rc(CR)}, {2000, CF},
                                                 {2150, rc(AR)}})}}));
  auto r = run_ambrel({"--background=host.fa", "--offtarget-table=-", "--pools=2", "--stall=1", "--seedless",
                       "--strict", "--quiet", dir.write("p.fa", panel)},
                      in_dir(dir));
  // Under --strict, the one primer pair left sharing a pool ends the run with status 1.
  EXPECT_EQ(r.exitStatus, 1);
  const auto rows = ambrel_test::tsv_rows(r.out);
  // Header plus the three triangle products.
  ASSERT_EQ(rows.size(), 4u) << r.out;
  int samePool = 0;
  for (size_t i = 1; i < rows.size(); i++) samePool += rows[i][8] == "1";
  EXPECT_EQ(samePool, 1);
  EXPECT_NE(r.err.find("No split into 2 pools keeps these amplicons apart (each overlaps the next, and the last the "
                       "first): A-F/A-R, B-F/B-R, C-F/C-R\n(Amplicons whose primers form an off-target product count "
                       "as overlapping.)\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("Ending with status 1 (--strict): 1 off-target primer pairs in one pool\n"), std::string::npos)
      << r.err;
}

// Naming the background file as the table output must be refused before anything is written; the
// primer count lines are still printed first.
TEST(OfftargetCli, TheTableIsRefusedOverABackgroundGenome) {
  TempDir dir;
  dir.write("host.fa", make_fasta({{"h1", random_bases(300, 5)}}));
  auto r = run_ambrel({"--background=host.fa", "--offtarget-table=host.fa", "--quiet", dir.write("p.fa", panel)},
                      in_dir(dir));
  EXPECT_EQ(r.out, "");
  // Nothing goes to stdout; the error follows the primer summary lines.
  EXPECT_EQ(r.err,
            "6 primers + 0 tags\nShortest primer length is 20 bases; longest is 20\n"
            "Refusing to write to host.fa: it is a background genome\n");
  EXPECT_EQ(r.exitStatus, 1);
}

// A random background with no planted primers is expected to yield no products, so the search must
// leave pooling exactly as a run without it.
TEST(OfftargetCli, WithoutProductsTheTableHoldsItsHeaderAndThePoolsAreUnchanged) {
  TempDir dir;
  dir.write("host.fa", make_fasta({{"h1", random_bases(2000, 6)}}));
  const std::string p = dir.write("p.fa", panel);
  // This baseline run has no background, and its pool table is what the searched run must
  // reproduce.
  auto plain = run_ambrel({"--pools=2", "--seedless", "--quiet", "--pool-table=-", p}, in_dir(dir));
  auto searched = run_ambrel({"--background=host.fa", "--offtarget-table=ot.tsv", "--pools=2", "--seedless",
                              "--quiet", "--pool-table=-", p},
                             in_dir(dir));
  EXPECT_EQ(searched.exitStatus, 0);
  // With no products, the table holds only its header.
  EXPECT_EQ(dir.read("ot.tsv"), header);
  EXPECT_EQ(searched.out, plain.out);
}

}  // namespace
