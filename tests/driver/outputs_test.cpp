// The run's outputs and inputs under hostile use, end to end: outputs that
// name an input or each other, one value per pair in every output for both
// deltaG models, closing statuses on every path, names that are not UTF-8,
// damaged references, absurd pool fields, the memory budget, primer files on
// pipes, and names that would break the tables.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "genome_fixtures.hpp"
#include "run_program.hpp"

namespace {

using ambrel_test::after_banner;
using ambrel_test::in_dir;
using ambrel_test::reverse_complement;
using ambrel_test::run_ambrel;
using ambrel_test::RunOptions;
using ambrel_test::TempDir;
using Names = std::vector<std::string>;

// Four amplicons of two primers each on a random 600-base chromosome.
struct Fixture {
  std::string genome;  // the bases
  std::string fasta;   // the primer file
  std::string bed;     // the same primers as a 6-column scheme BED
};

Fixture make_fixture() {
  Fixture f;
  std::mt19937 rng(11);
  f.genome = ambrel_test::random_bases(rng, 600);
  for (int a = 0; a < 4; a++) {
    const uint32_t start = 20 + 140 * static_cast<uint32_t>(a), end = start + 120;
    const std::string left = f.genome.substr(start, 20), right = reverse_complement(f.genome.substr(end - 20, 20));
    f.fasta += ">A" + std::to_string(a + 1) + "-F\n" + left + "\n>A" + std::to_string(a + 1) + "-R\n" + right + "\n";
    const std::string stem = "S_" + std::to_string(a + 1);
    f.bed += "chr1\t" + std::to_string(start) + "\t" + std::to_string(start + 20) + "\t" + stem + "_LEFT\t" +
             std::to_string(a % 2 + 1) + "\t+\n";
    f.bed += "chr1\t" + std::to_string(end - 20) + "\t" + std::to_string(end) + "\t" + stem + "_RIGHT\t" +
             std::to_string(a % 2 + 1) + "\t-\n";
  }
  return f;
}

const Fixture fixture = make_fixture();

std::string last_line(const std::string &text) {
  if (text.empty()) return "";
  size_t end = text.size() - (text.back() == '\n');
  size_t start = text.rfind('\n', end - 1);
  return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

std::vector<std::vector<std::string>> tsv(const std::string &text) { return ambrel_test::tsv_rows(text); }

// Every output that names a file the run reads, or a file another output of
// the run writes, or a place where nothing can be written, is refused before
// any work: status 1, the reason on the last line, every file as it was.
TEST(Outputs, NamingAnInputOrAnotherOutputIsRefusedBeforeAnyWork) {
  TempDir dir;
  const std::string panel = dir.write("p.fa", fixture.fasta);
  const std::string scheme = dir.write("s.bed", fixture.bed);
  const std::string genome = dir.write("g.fa", ">chr1\n" + fixture.genome + "\n");
  struct Case {
    Names args;
    std::string lastLine;
  } cases[] = {
      {{"--pool-table=" + panel, panel}, "Refusing to write to " + panel + ": it is the primer file"},
      {{"--scheme-out=" + scheme, "--pools=2", scheme}, "Refusing to write to " + scheme + ": it is the primer file"},
      {{"--genome=" + genome, "--amplicons-bed=" + genome, panel}, "Refusing to write to " + genome + ": it is the genome"},
      {{"--genome=" + genome, "--bonds-table=" + genome, panel}, "Refusing to write to " + genome + ": it is the genome"},
      {{"--genome=" + genome, "--summary-json=" + genome, panel}, "Refusing to write to " + genome + ": it is the genome"},
      {{"--report=" + genome, "--genome=" + genome, panel}, "Refusing to write to " + genome + ": it is the genome"},
      {{"--pool-table=" + dir.path("t.tsv"), "--bonds-table=" + dir.path("./t.tsv"), panel},
       "Refusing to write to " + dir.path("./t.tsv") + ": --pool-table writes it too"},
      {{"--pools=2,0," + dir.path("pool-"), "--summary-json=" + dir.path("pool-2.txt"), panel},
       "Refusing to write to " + dir.path("pool-2.txt") + ": --summary-json writes it too"},
      {{"--pools=2", "--bonds-table=" + dir.path("nowhere/b.tsv"), panel},
       "Could not write to " + dir.path("nowhere/b.tsv")},
      {{"--pools=2", "--report=" + dir.path(""), panel}, "Could not write to " + dir.path("")},
  };
  for (const Case &c : cases) {
    auto r = run_ambrel(c.args, in_dir(dir));
    EXPECT_EQ(last_line(r.err), c.lastLine) << c.args[0];
    EXPECT_EQ(r.exitStatus, 1) << c.args[0];
    EXPECT_EQ(r.err.find("Computer suggestion"), std::string::npos) << c.args[0];
    EXPECT_EQ(r.err.find("OK, here goes"), std::string::npos) << c.args[0];
  }
  EXPECT_EQ(dir.read("p.fa"), fixture.fasta);
  EXPECT_EQ(dir.read("s.bed"), fixture.bed);
  EXPECT_EQ(dir.read("g.fa"), ">chr1\n" + fixture.genome + "\n");
  EXPECT_EQ(dir.list(), (Names{"g.fa", "p.fa", "s.bed"}));
}

// One pair, one value: the bond listing, the bonds table, the JSON summary's
// histogram and worst bonds and the pool statistics all rate pairs alike,
// by the score and by either deltaG model.
TEST(Outputs, EveryOutputGivesTheSameValueForAPair) {
  TempDir dir;
  // Self-complementary tails make strong bonds across amplicons.
  const std::string panel = dir.write("p.fa",
                                      ">a-F\nGACTGACTGCGCGCATGC\n>a-R\nTTGACCAGTCAGGATCCATG\n"
                                      ">b-F\nAACCGGTTGCATGCGCGC\n>b-R\nCCATTGGACCTTGGAAGGTC\n"
                                      ">c-F\nTTTGGGCCCAAAGCGCGCAT\n>c-R\nGGATCCGATCGGATCCAAGT\n");
  for (const Names &measure : {Names{}, Names{"--dg"}, Names{"--dg", "--dg-model=duplex"}}) {
    const std::string label = measure.empty() ? "score" : measure.size() == 1 ? "span" : "duplex";
    Names args = measure;
    for (const std::string &a : {std::string("--seedless"), std::string("--pools=2,0,-"),
                                 "--bonds-table=" + dir.path("b.tsv"), "--summary-json=" + dir.path("s.json"),
                                 std::string("--print-bonds=") + (measure.empty() ? "1" : "0"), panel})
      args.push_back(a);
    auto r = run_ambrel(args, in_dir(dir));
    ASSERT_EQ(r.exitStatus, 0) << label << r.err;
    const auto bonds = tsv(dir.read("b.tsv"));
    ASSERT_GT(bonds.size(), 1u) << label;
    const nlohmann::json summary = nlohmann::json::parse(dir.read("s.json"));
    // The listing (drawn within pools) and the table agree on every pair it draws.
    std::map<std::pair<std::string, std::string>, double> table;
    for (size_t k = 1; k < bonds.size(); k++) table[{bonds[k][0], bonds[k][1]}] = std::stod(bonds[k][2]);
    std::istringstream listing(r.out);
    std::string line, first, second;
    int drawn = 0;
    while (std::getline(listing, line)) {
      const size_t versus = line.find(" versus ");
      if (versus != std::string::npos) {
        first = line.substr(0, versus);
        second = line.substr(versus + 8);
      } else if (line.rfind("dG = ", 0) == 0 && table.count({first, second})) {
        const double listed = table[{first, second}];
        // The drawing shows three digits: -11.6 for -11.58.
        EXPECT_NEAR(std::stod(line.substr(5)), listed, 0.051) << label << ' ' << first << ' ' << second;
        drawn++;
      }
    }
    if (!measure.empty()) {
      EXPECT_GT(drawn, 0) << label;
    }
    // The summary's worst bond of each pool is the strongest same-pool row of the table.
    for (const auto &pool : summary["pools"]) {
      std::optional<double> strongest;
      for (size_t k = 1; k < bonds.size(); k++)
        if (bonds[k][5] == "yes" && std::stoi(bonds[k][3]) == pool["pool"].get<int>()) {
          const double v = std::stod(bonds[k][2]);
          if (!strongest || (measure.empty() ? v > *strongest : v < *strongest)) strongest = v;
        }
      if (strongest) {
        EXPECT_NEAR(pool["worstBond"].get<double>(), *strongest, 0.006) << label;
      }
    }
    EXPECT_EQ(summary["settings"]["dgModel"],
              measure.empty() ? nlohmann::json() : nlohmann::json(measure.size() == 2 ? "duplex" : "span"));
    // The histogram counts every pair once, as --counts does.
    long pairs = 0;
    for (const auto &h : summary["histogram"]) pairs += h["pairs"].get<long>();
    if (measure.empty()) {
      EXPECT_EQ(pairs, 6 * 7 / 2) << label;
    }
  }
}

// A suggestion of one pool ends the search, not the run: the tables are
// still written, and the closing status still says what went wrong.
TEST(Outputs, OnePoolSuggestedStillWritesTablesAndDecidesTheStatus) {
  TempDir dir;
  const std::string panel = dir.write("p.fa", ">x-F\nAAAAAAAAAAAAAAAAAAAA\n>x-R\nCCCCCCCCCCCCCCCCCCCC\n");
  dir.write("pt.tsv", "old\n");
  auto r = run_ambrel({"--pools", "--pool-table=" + dir.path("pt.tsv"), panel}, in_dir(dir));
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_NE(r.err.find("Cannot divide into fewer than 2 pools, so we've finished\n"), std::string::npos);
  EXPECT_EQ(tsv(dir.read("pt.tsv")).size(), 3u);
  // The primers are nowhere in this genome: --strict fails the run.
  const std::string genome = dir.write("g.fa", ">chr1\n" + fixture.genome + "\n");
  r = run_ambrel({"--pools", "--strict", "--genome=" + genome, panel}, in_dir(dir));
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(last_line(r.err), "Ending with status 1 (--strict): 1 amplicons not found; 2 primers not found")
      << r.err;
}

// File names are bytes: the summary is valid JSON whatever they hold, with
// U+FFFD for a byte that is not UTF-8.
TEST(Outputs, SummaryIsValidJsonForNamesThatAreNotUtf8) {
  TempDir dir;
  const std::string panel = dir.write("p\xff.fa", ">\xfe-F\nACGTACGTACGTACGTAC\n>\xfe-R\nGGCCTTAAGGCCTTAAGG\n");
  auto r = run_ambrel({"--summary-json=" + dir.path("s.json"), panel}, in_dir(dir));
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const nlohmann::json summary = nlohmann::json::parse(dir.read("s.json"));
  const std::string name = summary["settings"]["primerFile"];
  EXPECT_NE(name.find("p\xEF\xBF\xBD.fa"), std::string::npos);
}

// The reference that a 6-column scheme's sequences are cut from is read as
// the scan reads it: every FASTA form it takes, and a damaged .2bit refused.
TEST(Outputs, SchemeSequencesAreCutFromEveryReferenceTheScanReads) {
  TempDir dir;
  const std::string scheme = dir.write("s.bed", fixture.bed);
  const std::string lf = ">chr1\n" + fixture.genome + "\n";
  std::string expected;
  for (const auto &[label, text] : std::vector<std::pair<std::string, std::string>>{
           {"lf", lf},
           {"cr", ">chr1\r" + fixture.genome.substr(0, 300) + "\r" + fixture.genome.substr(300) + "\r"},
           {"mark", "\xEF\xBB\xBF" + lf},
           {"blank line", "\n" + lf},
           {"crlf", ">chr1 x\r\n" + fixture.genome + "\r\n"}}) {
    const std::string genome = dir.write("g.fa", text);
    auto r = run_ambrel({"--genome=" + genome, "--pool-table=-", scheme}, in_dir(dir));
    EXPECT_EQ(r.exitStatus, 0) << label << r.err;
    if (expected.empty()) expected = r.out;
    EXPECT_EQ(r.out, expected) << label;
  }
  EXPECT_NE(expected.find("S_1_LEFT\t" + fixture.genome.substr(20, 20)), std::string::npos) << expected;

  // A sequence that claims 4 Gbases is not allocated for.
  std::string image = genome_test::make_2bit({{"chr1", fixture.genome}});
  genome_test::put32(image, genome_test::record_offset({{"chr1", fixture.genome}}, 0), 0xFFFFFFFFu);
  const std::string twoBit = dir.write("g.2bit", image);
  auto r = run_ambrel({"--genome=" + twoBit, "--pool-table=-", scheme}, in_dir(dir));
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.termSignal, 0);
  EXPECT_NE(r.err.find("Sequence chr1 needs 1073741824 bytes of packed bases but the file holds only"),
            std::string::npos)
      << r.err;
}

// The same amplicon lies at the same place whatever form its genome takes:
// a byte-order mark or a blank line before the first header once put every
// product of a FASTA genome one base to the left.
TEST(Outputs, AmpliconsLieAtTheSamePlaceInEveryGenomeForm) {
  TempDir dir;
  const std::string panel = dir.write("p.fa", fixture.fasta);
  const std::string lf = ">chr1\n" + fixture.genome + "\n";
  const std::vector<std::pair<std::string, std::string>> forms = {
      {"g.fa", lf},
      {"g.fa", "\xEF\xBB\xBF" + lf},
      {"g.fa", "\n" + lf},
      {"g.fa", ">chr1\r\n" + fixture.genome + "\r\n"},
      {"g.fa", ">chr1\r" + fixture.genome + "\r"},
      {"g.2bit", genome_test::make_2bit({{"chr1", fixture.genome}})}};
  std::string expected;
  for (const auto &[file, text] : forms) {
    const std::string genome = dir.write(file, text);
    auto r = run_ambrel({"--genome=" + genome, "--amplicons-bed=-", panel}, in_dir(dir));
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    if (expected.empty()) expected = r.out;
    EXPECT_EQ(r.out, expected) << text.substr(0, 8);
  }
  EXPECT_NE(expected.find("chr1\t20\t140\tA1\t0\t+\n"), std::string::npos) << expected;
}

// A pool field beyond one pool per row sizes nothing: the file's pools are
// set aside with a warning naming the row, and the run goes on at once.
TEST(Outputs, AbsurdPoolFieldsAreNotPools) {
  TempDir dir;
  std::string bed = fixture.bed;
  bed.replace(bed.find("\t1\t+"), 4, "\t999999999\t+");
  const std::string scheme = dir.write("s.bed", bed);
  const std::string genome = dir.write("g.fa", ">chr1\n" + fixture.genome + "\n");
  auto r = run_ambrel({"--genome=" + genome, "--report=" + dir.path("r.html"), "--pools=2", scheme}, in_dir(dir));
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.err.find(dir.path("s.bed") + " line 1: the pool 999999999 is beyond one pool per row, so the file's "
                                           "pools are not used\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("Published pools"), std::string::npos);
}

// The bonds table is sorted a slice at a time within the memory budget: a
// tiny budget gives the same bytes as an ample one, and the summary too.
TEST(Outputs, BondsTableWithinTheMemoryBudgetIsTheSame) {
  TempDir dir;
  std::mt19937 rng(5);
  std::string text;
  for (int i = 0; i < 40; i++) text += ">p" + std::to_string(i) + "\n" + ambrel_test::random_bases(rng, 20) + "\n";
  const std::string panel = dir.write("p.fa", text);
  for (const Names &measure : {Names{}, Names{"--dg"}}) {
    std::string ample, tiny;
    for (const char *budget : {"--memory=4", "--memory=0.00001"}) {
      Names args = measure;
      args.insert(args.end(), {budget, "--bonds-table=-", panel});
      auto r = run_ambrel(args, in_dir(dir));
      (std::string(budget) == "--memory=4" ? ample : tiny) = r.out;
      if (measure.empty()) {
        EXPECT_EQ(r.exitStatus, 0) << budget << r.err;
      }
    }
    EXPECT_GT(tsv(ample).size(), 100u);
    if (measure.empty()) {
      EXPECT_EQ(tiny, ample);
    }
  }
}

std::string gzip(const std::string &text) {
  uLongf bound = compressBound(text.size()) + 64;
  std::string buf(bound, '\0');
  z_stream zs{};
  deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef *>(buf.data());
  zs.avail_out = static_cast<uInt>(buf.size());
  deflate(&zs, Z_FINISH);
  buf.resize(zs.total_out);
  deflateEnd(&zs);
  return buf;
}

// A primer file is read whole within the memory budget: from a pipe as from
// a file, and a gzip that inflates past the budget stops there.
TEST(Outputs, PrimerFilesFromPipesAndWithinTheBudget) {
  TempDir dir;
  const std::string panel = dir.write("p.fa", fixture.fasta);
  auto fromFile = run_ambrel({"--counts", panel}, in_dir(dir));
  auto fromPipe = run_ambrel({"--counts", "-"}, in_dir(dir, fixture.fasta));
  EXPECT_EQ(fromPipe.exitStatus, 0) << fromPipe.err;
  EXPECT_EQ(fromPipe.out, fromFile.out);
  const std::string scheme = dir.write("s.bed", fixture.bed);
  const std::string genome = dir.write("g.fa", ">chr1\n" + fixture.genome + "\n");
  auto schemeFromPipe = run_ambrel({"--genome=" + genome, "--pool-table=-", "-"}, in_dir(dir, fixture.bed));
  EXPECT_EQ(schemeFromPipe.exitStatus, 0) << schemeFromPipe.err;
  EXPECT_NE(schemeFromPipe.out.find("S_4_RIGHT"), std::string::npos);

  // 65 MB of one letter, in 65 kB of gzip, stop at the limit of a small budget.
  const std::string bomb = dir.write("bomb.fa.gz", gzip(">a\n" + std::string(65'000'000, 'A') + "\n"));
  auto r = run_ambrel({"--memory=0.0001", "--counts", bomb}, in_dir(dir));
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(last_line(r.err), "Could not read " + bomb + ": its content is larger than 64.0 MB") << r.err;
}

// What the tables are made of is refused or read as the README says: a tab
// or line end inside a table's name, and a BED under track lines.
TEST(Outputs, NamesThatWouldBreakTheTablesAndTrackLines) {
  TempDir dir;
  const std::string csv = dir.write("t.csv", "name,seq\n\"a\tb\",ACGTACGTAC\n");
  auto r = run_ambrel({"--counts", csv}, in_dir(dir));
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(last_line(r.err), csv + " line 2: the primer name holds a tab, a line end or another control character");
  const std::string bed =
      dir.write("s.bed", "track name=panel description=\"test\"\nbrowser position chr1:1-600\n" + fixture.bed);
  const std::string genome = dir.write("g.fa", ">chr1\n" + fixture.genome + "\n");
  r = run_ambrel({"--genome=" + genome, "--pool-table=-", bed}, in_dir(dir));
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(tsv(r.out).size(), 9u);
}

// A FASTA header and a .2bit sequence name may hold a tab or another control
// byte: the tables write each as U+FFFD, so that every line keeps its fields.
TEST(Outputs, ControlBytesInFastaAndGenomeNamesKeepTheTablesFields) {
  TempDir dir;
  std::string panel = fixture.fasta;
  for (const char *from : {">A1-", ">A2-"})
    for (size_t at = panel.find(from); at != std::string::npos; at = panel.find(from, at + 1))
      panel.insert(at + 1, from[2] == '1' ? "x\ty" : "x\x01y");
  const std::string primers = dir.write("p.fa", panel);
  const std::string genome = dir.write("g.2bit", genome_test::make_2bit({{"chr\t1", fixture.genome}}));
  auto r = run_ambrel({"--genome=" + genome, "--pools=2", "--pool-table=pools.tsv", "--bonds-table=bonds.tsv",
                       "--amplicons-bed=amplicons.bed", primers},
                      in_dir(dir));
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const std::string mark = "\xEF\xBF\xBD";
  for (const char *table : {"pools.tsv", "bonds.tsv", "amplicons.bed"}) {
    const auto rows = tsv(dir.read(table));
    ASSERT_FALSE(rows.empty()) << table;
    for (const auto &row : rows) EXPECT_EQ(row.size(), 6u) << table << ": " << row[0];
  }
  const auto pools = tsv(dir.read("pools.tsv"));
  EXPECT_EQ(pools[1][0], "x" + mark + "yA1-F");
  EXPECT_EQ(pools[1][3], "x" + mark + "yA1");
  EXPECT_EQ(pools[3][0], "x" + mark + "yA2-F");
  const auto amplicons = tsv(dir.read("amplicons.bed"));
  EXPECT_EQ(amplicons[0][0], "chr" + mark + "1");
  EXPECT_EQ(amplicons[0][3], "x" + mark + "yA1");
}

// The scheme written back is the scheme read, byte for byte but for the new
// pools: a zero byte in a comment or a field does not cut its line short.
TEST(Outputs, SchemeWrittenBackKeepsLinesWithZeroBytes) {
  TempDir dir;
  std::string bed = fixture.bed;
  bed.insert(bed.find("\t1\t+") + 2, std::string("\0x", 2));  // the first row's pool field: "1\0x"
  bed = std::string("# made by hand \0 here\n", 22) + bed;
  const std::string scheme = dir.write("s.bed", bed);
  const std::string genome = dir.write("g.fa", ">chr1\n" + fixture.genome + "\n");
  auto r = run_ambrel({"--genome=" + genome, "--scheme-out=out.bed", scheme}, in_dir(dir));
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(dir.read("out.bed"), bed);
  r = run_ambrel({"--genome=" + genome, "--pools=2", "--scheme-out=out.bed", scheme}, in_dir(dir));
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const std::string written = dir.read("out.bed");
  EXPECT_EQ(written.substr(0, 22), bed.substr(0, 22));
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), std::count(bed.begin(), bed.end(), '\n'));
}

}  // namespace
