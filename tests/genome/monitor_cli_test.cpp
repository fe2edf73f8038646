// End-to-end runs of --monitor=: the tables on standard output and in files,
// genomes gzip-compressed and on standard input, the same bytes at any number
// of threads, the summary JSON, a scheme BED panel, and the inputs refused.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "run_program.hpp"

namespace {

using ambrel_test::after_banner;
using ambrel_test::in_dir;
using ambrel_test::random_bases;
using ambrel_test::reverse_complement;
using ambrel_test::run_ambrel;
using ambrel_test::RunOptions;
using ambrel_test::TempDir;

// One amplicon with an alternate forward primer (x-G) and a probe outside
// any amplicon, on a random 600-base reference.
struct Fixture {
  std::string reference = random_bases(600, 11);
  std::string f = reference.substr(50, 22), g = reference.substr(60, 22);
  std::string r = reverse_complement(reference.substr(400, 24));
  std::string p = reference.substr(200, 20);
  std::string panel() const { return ">x-F\n" + f + "\n>x-G\n" + g + "\n>x-R\n" + r + "\n>probe\n" + p + "\n"; }
};

std::string changed(std::string genome, std::initializer_list<size_t> at) {
  for (size_t i : at) genome[i] = genome[i] == 'A' ? 'C' : 'A';
  return genome;
}

// Four genomes: the reference; x-F (bases 50..71 from 0) with a mismatch at
// its 3' end that x-G (60..81) has in its middle, so the alternate keeps the
// amplicon; both forward primers hit at the 3' end, written reverse-
// complemented in lower case with CR line ends; and the reverse primer under
// an N run.
std::string genomes(const Fixture &x) {
  std::string rc = reverse_complement(changed(x.reference, {70, 80}));
  for (char &c : rc) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string nRun = x.reference;
  nRun.replace(390, 40, std::string(40, 'N'));
  return ">ref\n" + x.reference + "\n>endOfF some description\n" + changed(x.reference, {69}) + "\n>both\r\n" +
         rc.substr(0, 300) + "\r\n" + rc.substr(300) + "\r\n>gone\n" + nRun + "\n";
}

const std::string primerTable =
    "primer\tgenomes\texact\tmm1\tmm2\tmm3plus\tabsent\tmm_last5\tworst_genome\n"
    "x-F\t4\t2\t2\t0\t0\t0\t2\tendOfF\n"
    "x-G\t4\t2\t1\t1\t0\t0\t1\tboth\n"
    "x-R\t4\t3\t0\t0\t0\t1\t0\tgone\n"
    "probe\t4\t4\t0\t0\t0\t0\t0\t\n";
const std::string ampliconTable =
    "amplicon\tgenomes\tat_risk\tabsent\n"
    "x\t4\t2\t1\n";
const std::string outcomeLine =
    "4 genomes: 3 of 4 primers with mismatches or absent in some genome, 1 of 1 amplicons at risk in some genome\n";

// The text gzip-compressed in two members, as bgzip writes them.
std::string gzip(const std::string &text, const TempDir &dir, const std::string &name) {
  const size_t half = text.size() / 2;
  for (const auto &[mode, part] : {std::pair{"wb", text.substr(0, half)}, std::pair{"ab", text.substr(half)}}) {
    gzFile f = gzopen(dir.path(name).c_str(), mode);
    gzwrite(f, part.data(), static_cast<unsigned>(part.size()));
    gzclose(f);
  }
  return dir.read(name);
}

TEST(MonitorCli, PrimerTableGoesToStandardOutputWithoutTableFiles) {
  TempDir dir;
  Fixture x;
  dir.write("p.fa", x.panel());
  dir.write("g.fa", genomes(x));
  auto r = run_ambrel({"--quiet", "--monitor=g.fa", "p.fa"}, in_dir(dir));
  EXPECT_EQ(r.out, primerTable);
  EXPECT_EQ(r.err, "4 primers + 0 tags\nShortest primer length is 20 bases; longest is 24\n" + outcomeLine);
  EXPECT_EQ(r.exitStatus, 0);
}

TEST(MonitorCli, TablesInFilesFromGzipOnStandardInput) {
  TempDir dir;
  Fixture x;
  dir.write("p.fa", x.panel());
  const std::string packed = gzip(genomes(x), dir, "g.fa.gz");
  for (const std::string &source : {std::string("--monitor=g.fa.gz"), std::string("--monitor=-")}) {
    SCOPED_TRACE(source);
    auto r = run_ambrel({"--quiet", source, "--monitor-table=t.tsv", "--monitor-amplicons=a.tsv",
                         "--monitor-detail=d.tsv", "--summary-json=s.json", "p.fa"},
                        in_dir(dir, packed));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(dir.read("t.tsv"), primerTable);
    EXPECT_EQ(dir.read("a.tsv"), ampliconTable);
    // Positions count from 1; on the reverse-complemented genome the forward
    // primers lie on the '-' strand.
    EXPECT_EQ(dir.read("d.tsv"),
              "genome\tprimer\tmismatches\tstrand\tposition\tfrom_3end\n"
              "endOfF\tx-F\t1\t+\t51\t3\n"
              "endOfF\tx-G\t1\t+\t61\t13\n"
              "both\tx-F\t1\t-\t529\t2\n"
              "both\tx-G\t2\t-\t519\t2,12\n"
              "gone\tx-R\tabsent\t\t\t\n");
    const std::string json = dir.read("s.json");
    EXPECT_NE(json.find("\"monitor\": {"), std::string::npos);
    EXPECT_NE(json.find("\"genomes\": 4"), std::string::npos);
    EXPECT_NE(json.find("\"worstGenome\": \"gone\""), std::string::npos);
  }
}

TEST(MonitorCli, SameBytesAtAnyNumberOfThreads) {
  // Enough genomes for several batches, each with a few random changes.
  TempDir dir;
  Fixture x;
  dir.write("p.fa", x.panel());
  std::mt19937 rng(3);
  std::string many;
  for (int i = 0; i < 700; i++) {
    std::string g = x.reference;
    for (int k = 0; k < 8; k++) g[rng() % g.size()] = "ACGTN"[rng() % 5];
    many += ">g" + std::to_string(i) + "\n" + g + "\n";
  }
  dir.write("g.fa", many);
  std::string outputs[2];
  for (int threads : {1, 2}) {
    RunOptions opt = in_dir(dir);
    opt.env = {{"OMP_NUM_THREADS", std::to_string(threads)}};
    auto r = run_ambrel({"--quiet", "--monitor=g.fa", "--monitor-amplicons=a.tsv", "--monitor-detail=d.tsv", "p.fa"},
                        opt);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    outputs[threads - 1] = r.out + dir.read("a.tsv") + dir.read("d.tsv");
  }
  EXPECT_EQ(outputs[0], outputs[1]);
}

TEST(MonitorCli, SchemeBedPanelCountsItsAlternates) {
  TempDir dir;
  Fixture x;
  dir.write("s.bed", "ref\t50\t72\tx_LEFT\t1\t+\t" + x.f + "\nref\t60\t82\tx_LEFT_alt1\t1\t+\t" + x.g +
                         "\nref\t400\t424\tx_RIGHT\t1\t-\t" + x.r + "\n");
  dir.write("g.fa", genomes(x));
  auto r = run_ambrel({"--quiet", "--monitor=g.fa", "--monitor-amplicons=-", "s.bed"}, in_dir(dir));
  EXPECT_EQ(r.out, ampliconTable);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
}

// Bad input ends the run with status 1 and its message, and leaves no table.
TEST(MonitorCli, UnreadableGenomesEndTheRunWithoutTables) {
  TempDir dir;
  Fixture x;
  dir.write("p.fa", x.panel());
  const std::string packed = gzip(genomes(x), dir, "whole.gz");
  dir.write("cut.gz", packed.substr(0, packed.size() / 2));
  dir.write("empty.fa", "");
  dir.write("headless.fa", "ACGT\n>g\nACGT\n");
  struct Case {
    std::string arg, message;
  } cases[] = {
      {"--monitor=cut.gz", "Could not decompress cut.gz\n"},
      {"--monitor=empty.fa", "empty.fa holds no genomes\n"},
      {"--monitor=headless.fa", "headless.fa is not FASTA: it has sequence text before its first '>' line\n"},
      {"--monitor=missing.fa", "Unable to open missing.fa\n"},
      {"--max-mismatches=33", "--max-mismatches takes a number from 0 to 32: --max-mismatches=33\n"},
      {"--max-mismatches=x", "--max-mismatches takes a number from 0 to 32: --max-mismatches=x\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arg);
    auto r = run_ambrel({"--quiet", c.arg, "--monitor-table=t.tsv", "--monitor-detail=d.tsv", "p.fa"}, in_dir(dir));
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(dir.exists("t.tsv"));
    EXPECT_FALSE(dir.exists("d.tsv"));
  }
  auto r = run_ambrel({"--quiet", "--monitor=-", "-"}, in_dir(dir, x.panel()));
  EXPECT_EQ(r.err, "Standard input cannot hold the genomes to monitor together with another input\n");
  EXPECT_EQ(r.exitStatus, 1);
}

TEST(MonitorCli, GenomeWithoutBasesCountsAsAbsentEverywhere) {
  TempDir dir;
  Fixture x;
  dir.write("p.fa", x.panel());
  dir.write("g.fa", ">ref\n" + x.reference + "\n>nothing\n>gaps\n-----\n");
  auto r = run_ambrel({"--quiet", "--monitor=g.fa", "--monitor-amplicons=a.tsv", "p.fa"}, in_dir(dir));
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_NE(r.err.find("2 genomes have no bases: every primer counts as absent in them\n"), std::string::npos);
  EXPECT_EQ(dir.read("a.tsv"), "amplicon\tgenomes\tat_risk\tabsent\nx\t3\t2\t2\n");
}

}  // namespace
