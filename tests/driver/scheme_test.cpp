// Primer schemes and primer tables end to end: every dialect (FASTA, scheme
// BED with 6 or 7 columns, versioned names, TSV and CSV tables, gzip of each)
// gives the groups, amplicons and pools of the renamed FASTA panel; bad rows
// are refused before any work; the table outputs read back as written.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "genome_fixtures.hpp"
#include "run_program.hpp"

namespace {

using ambrel_test::after_banner;
using ambrel_test::reverse_complement;
using ambrel_test::in_dir;
using ambrel_test::run_ambrel;
using ambrel_test::RunOptions;
using ambrel_test::TempDir;

// A 1000-base chromosome "chr1" holding three tiling amplicons: P_1 on
// [100, 400), P_2 on [300, 600) with one alternate of each side, P_3 on
// [500, 800); neighbours overlap, P_1 and P_3 do not.
struct Panel {
  // Random bases from which every primer sequence is cut.
  std::string genome;
  // One primer under its three spellings: the scheme name, the versioned name and the FASTA name.
  // start and end are 0-based and half-open, and pool is the published pool.
  struct Row {
    std::string name, versioned, renamed;
    uint32_t start, end;
    char strand;
    int pool;
    // seqOf stays empty in the row list and is filled by make_panel afterwards, so seq() is only
    // meaningful on rows from make_panel.
    std::string seq() const { return seqOf; }
    std::string seqOf;
  };
  std::vector<Row> rows;
};

// The fixed seed 7 gives the same genome on every run, so the expected tables stay stable.
Panel make_panel() {
  Panel p;
  std::mt19937 rng(7);
  p.genome = ambrel_test::random_bases(rng, 1000);
  // The alternates differ in length from the main primers: P_2_LEFT_alt1 covers 305 to 326, which
  // is 21 bases against the main primer's 20.
  p.rows = {{"P_1_LEFT", "P_1_LEFT_1", "P_1-F", 100, 120, '+', 1, ""},
            {"P_1_RIGHT", "P_1_RIGHT_1", "P_1-R", 380, 400, '-', 1, ""},
            {"P_2_LEFT", "P_2_LEFT_1", "P_2-F", 300, 320, '+', 2, ""},
            {"P_2_LEFT_alt1", "P_2_LEFT_2", "P_2-G", 305, 326, '+', 2, ""},
            {"P_2_RIGHT", "P_2_RIGHT_1", "P_2-R", 580, 600, '-', 2, ""},
            {"P_2_RIGHT_alt1", "P_2_RIGHT_2", "P_2-S", 574, 595, '-', 2, ""},
            {"P_3_LEFT", "P_3_LEFT_1", "P_3-F", 500, 520, '+', 1, ""},
            {"P_3_RIGHT", "P_3_RIGHT_1", "P_3-R", 780, 800, '-', 1, ""}};
  // A '-' row holds the reverse complement of its span, so P_1_RIGHT is the reverse complement of
  // genome[380, 400).
  for (auto &r : p.rows) {
    std::string s = p.genome.substr(r.start, r.end - r.start);
    r.seqOf = r.strand == '+' ? s : reverse_complement(s);
  }
  return p;
}

// Built once at namespace scope, and every test below reads this same panel.
const Panel panel = make_panel();

// The header carries a description after the name, and only chr1 must match the scheme's
// chromosome column.
std::string genome_fasta() { return ">chr1 test chromosome\n" + panel.genome + "\n"; }

// withSequence false gives the 6-column form, whose sequences must be cut from a genome. The
// comment line comes first in both forms.
std::string bed(bool withSequence, bool versioned) {
  std::ostringstream t;
  t << "# artic-bed-version v3.0\n";
  for (const auto &r : panel.rows) {
    t << "chr1\t" << r.start << '\t' << r.end << '\t' << (versioned ? r.versioned : r.name) << '\t' << r.pool << '\t'
      << r.strand;
    if (withSequence) t << '\t' << r.seq();
    t << '\n';
  }
  return t.str();
}

// A tab gives a four-column table with the pool written as P_<n>. A comma gives a two-column table
// with CRLF line ends.
std::string table(char sep) {
  std::ostringstream t;
  t << (sep == '\t' ? "name\tpool\tseq\tlength\n" : "Name,Sequence\n");
  for (const auto &r : panel.rows) {
    if (sep == '\t')
      t << r.name << "\tP_" << r.pool << '\t' << r.seq() << '\t' << r.seq().size() << '\n';
    else
      t << r.name << ',' << r.seq() << "\r\n";
  }
  return t.str();
}

std::string renamed_fasta() {
  std::string t;
  for (const auto &r : panel.rows) t += ">" + r.renamed + "\n" + r.seq() + "\n";
  return t;
}

// Each half of the text becomes its own gzip member, and the members are concatenated. A reader
// must therefore continue past the first member's end to see all the rows.
std::string gzip(const std::string &text) {
  // Two members, as bgzip writes them.
  std::string out;
  for (int part = 0; part < 2; part++) {
    std::string piece = part ? text.substr(text.size() / 2) : text.substr(0, text.size() / 2);
    // compressBound counts only zlib's own framing. The 64 extra bytes leave room for the larger
    // gzip header and trailer.
    uLongf bound = compressBound(piece.size()) + 64;
    std::string buf(bound, '\0');
    z_stream zs{};
    // Adding 16 to windowBits 15 makes deflate write a gzip header and trailer instead of a zlib
    // one.
    deflateInit2(&zs, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    zs.next_in = reinterpret_cast<Bytef *>(piece.data());
    zs.avail_in = static_cast<uInt>(piece.size());
    zs.next_out = reinterpret_cast<Bytef *>(buf.data());
    zs.avail_out = static_cast<uInt>(buf.size());
    // One Z_FINISH call is enough because the buffer can hold the whole compressed member.
    deflate(&zs, Z_FINISH);
    // The buffer is cut down to the bytes deflate actually wrote.
    buf.resize(zs.total_out);
    deflateEnd(&zs);
    out += buf;
  }
  return out;
}

std::vector<std::vector<std::string>> tsv(const std::string &text) { return ambrel_test::tsv_rows(text); }

// The pool table without the names: sequence, group, amplicon, pool, fixed.
std::vector<std::vector<std::string>> without_names(const std::string &poolTable) {
  // The first column, the name, is dropped from every non-empty row, the header included. This
  // lets outputs from differently named inputs be compared.
  auto rows = tsv(poolTable);
  for (auto &r : rows)
    if (!r.empty()) r.erase(r.begin());
  return rows;
}

// The renamed FASTA panel, run with and without pooling, sets what every other form must
// reproduce.
TEST(SchemeFiles, EveryDialectGivesTheGroupsAmpliconsAndPoolsOfTheRenamedFasta) {
  TempDir dir;
  dir.write("g.fa", genome_fasta());
  const std::vector<std::string> common = {"--genome=g.fa", "--amp-max=400", "--pool-table=-"};
  const std::vector<std::string> pooled = {"--seedless", "--pools=2,0"};
  // file is given last, after the options, and pool adds the search options.
  auto run = [&](const std::string &file, bool pool) {
    auto args = common;
    if (pool) args.insert(args.end(), pooled.begin(), pooled.end());
    args.push_back(file);
    return run_ambrel(args, in_dir(dir));
  };
  // Pools are compared for a few forms (the search takes a while); groups and
  // amplicons for all.
  auto unpooled = run(dir.write("renamed.fa", renamed_fasta()), false);
  auto expected = run(dir.path("renamed.fa"), true);
  ASSERT_EQ(expected.exitStatus, 0) << expected.err;
  const auto want = without_names(expected.out), wantUnpooled = without_names(unpooled.out);
  // The table holds the header plus one row per primer, 8 rows in all.
  ASSERT_EQ(want.size(), panel.rows.size() + 1);
  // The tiling neighbours are apart: P_1 and P_3 share a pool, P_2 has the other.
  EXPECT_EQ(want[1][3], want[7][3]);
  EXPECT_NE(want[1][3], want[3][3]);
  // Row 4 is P_2_LEFT_alt1. It joins group 2 and amplicon P_2, shares P_2_LEFT's pool and is not
  // fixed.
  EXPECT_EQ(want[4], (std::vector<std::string>{panel.rows[3].seq(), "2", "P_2", want[3][3], "no"}));
  // A scheme's pools come out numbered as it numbered them (the same split).
  auto wantPublished = want;
  // The search finds the same split, so only the pool labels can differ. The published numbers
  // replace them.
  for (size_t k = 0; k < panel.rows.size(); k++) wantPublished[k + 1][3] = std::to_string(panel.rows[k].pool);

  struct Case {
    std::string label, file, text;
    bool pool;
  };
  // Only two forms are pooled, because the search is slow. The rest are checked against the
  // unpooled table.
  const std::vector<Case> cases = {
      {"7-column BED", "s.bed", bed(true, false), true},
      {"7-column BED, versioned names", "v.bed", bed(true, true), false},
      {"6-column BED cut from the reference", "six.bed", bed(false, false), true},
      {"TSV table with a pool column", "t.tsv", table('\t'), false},
      {"CSV table", "t.csv", table(','), false},
      {"gzip FASTA", "renamed.fa.gz", gzip(renamed_fasta()), false},
      {"gzip 7-column BED, versioned names", "s.bed.gz", gzip(bed(true, true)), false},
      {"gzip 6-column BED", "six.bed.gz", gzip(bed(false, false)), false},
      {"gzip TSV table", "t.tsv.gz", gzip(table('\t')), false},
      {"gzip CSV table", "t.csv.gz", gzip(table(',')), false},
  };
  for (const Case &c : cases) {
    auto r = run(dir.write(c.file, c.text), c.pool);
    EXPECT_EQ(r.exitStatus, 0) << c.label << "\n" << r.err;
    EXPECT_EQ(without_names(r.out), c.pool ? wantPublished : wantUnpooled) << c.label;
    EXPECT_NE(r.err.find("3 primer-sets found\n"), std::string::npos) << c.label;
    // Users' names in every output.
    const std::string &first = c.label.find("versioned") != std::string::npos ? panel.rows[0].versioned
                               : c.file.find(".fa") != std::string::npos  ? panel.rows[0].renamed
                                                                          : panel.rows[0].name;
    // Row 1, column 0 is the first primer's name as the output gives it.
    EXPECT_EQ(tsv(r.out)[1][0], first) << c.label;
  }
}

// A gzip FASTA and a 2bit file with the same chromosome must give the same amplicon BED.
TEST(SchemeFiles, GzipGenomeIsReadLikeThePlainOne) {
  TempDir dir;
  dir.write("g.fa.gz", gzip(genome_fasta()));
  dir.write("g.2bit", genome_test::make_2bit({{"chr1", panel.genome}}));
  const std::string scheme = dir.write("s.bed", bed(false, false));
  for (const char *genome : {"--genome=g.fa.gz", "--genome=g.2bit"}) {
    auto r = run_ambrel({genome, "--amp-max=400", "--amplicons-bed=-", scheme}, in_dir(dir));
    EXPECT_EQ(r.exitStatus, 0) << genome << r.err;
    // 0-based, half-open, sorted, pool 0 before pooling, whatever the genome's format.
    EXPECT_EQ(r.out,
              "chr1\t100\t400\tP_1\t0\t+\n"
              "chr1\t300\t600\tP_2\t0\t+\n"
              "chr1\t500\t800\tP_3\t0\t+\n")
        << genome;
    // "lies at" appears only when a primer or amplicon is found away from its stated place, which
    // never happens here.
    EXPECT_EQ(r.err.find("lies at"), std::string::npos) << genome << r.err;
  }
}

// No genome is given, so the BED coordinates alone must show which amplicons overlap.
TEST(SchemeFiles, BedCoordinatesKeepOverlappingAmpliconsApartWithoutAGenome) {
  TempDir dir;
  auto r = run_ambrel({"--seedless", "--pools=2,0", "--pool-table=-", "--amplicons-bed=amp.bed",
                       dir.write("s.bed", bed(true, false))},
                      in_dir(dir));
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const std::string err = after_banner(r.err);
  EXPECT_NE(err.find("3 amplicons placed by the coordinates of " + dir.path("s.bed") + ", 2 overlaps\n"),
            std::string::npos)
      << err;
  // The published split is shown before the search.
  EXPECT_LT(err.find("Published pools of " + dir.path("s.bed") + ":\n"), err.find("OK, here goes"));
  auto rows = tsv(r.out);
  // These rows keep the names, so the pool is column 4: P_1 and P_3 together, P_2 apart.
  EXPECT_EQ(rows[1][4], rows[7][4]);
  EXPECT_NE(rows[1][4], rows[3][4]);
  auto amp = tsv(dir.read("amp.bed"));
  ASSERT_EQ(amp.size(), 3u);
  // amp.bed is sorted, so amp[0] is P_1 and amp[1] is P_2. Each must carry its primers' pool.
  EXPECT_EQ(amp[0][4], rows[1][4]);
  EXPECT_EQ(amp[1][4], rows[3][4]);
}

TEST(SchemeFiles, BadInputIsRefusedBeforeAnyWork) {
  TempDir dir;
  dir.write("g.fa", genome_fasta());
  // These sequences are arbitrary: each case fails on its rows before any sequence would be
  // checked against a genome.
  const std::string one = "chr1\t100\t120\tP_1_LEFT\t1\t+\tACGTACGTACGTACGTACGT\n";
  const std::string right = "chr1\t380\t400\tP_1_RIGHT\t1\t-\tTTGACCAGTCAGGATCCATG\n";
  struct Case {
    std::string label, text;
    std::vector<std::string> options;
    std::string message;  // after "<file> line "
  };
  // The case "1O0" uses a letter O. A LEFT with no matching RIGHT is reported at the LEFT's own
  // line.
  const std::vector<Case> cases = {
      {"too few columns", "chr1\t100\t120\tP_1_LEFT\t1\n", {},
       "1: too few columns (5; a scheme row has chrom, start, end, name, pool, strand and may have the sequence)\n"},
      {"coordinate not a number", "# c\nchr1\t1O0\t120\tP_1_LEFT\t1\t+\tACGT\n" + right, {},
       "2: the start 1O0 is not a number\n"},
      {"start not before end", one + "chr1\t400\t380\tP_1_RIGHT\t1\t-\tACGT\n", {},
       "2: the start 400 is not before the end 380\n"},
      {"unknown strand", one + "chr1\t380\t400\tP_1_RIGHT\t1\t*\tACGT\n", {}, "2: unknown strand * (+ or -)\n"},
      {"empty sequence", one + "chr1\t380\t400\tP_1_RIGHT\t1\t-\t\n", {}, "2: the sequence of P_1_RIGHT is empty\n"},
      {"LEFT without RIGHT", one + "chr1\t380\t400\tP_2_RIGHT\t1\t-\tACGT\n", {},
       "1: P_1_LEFT has no RIGHT primer in its amplicon P_1\n"},
      {"one name twice", one + right + one, {}, "3: the name P_1_LEFT is used again (first on line 1)\n"},
      // A zero byte ends a name, as in a FASTA header.
      {"a name that ends before it starts", one + "chr1\t380\t400\t" + std::string(1, '\0') + "P_1_RIGHT\t1\t-\tACGT\n",
       {}, "2: the primer has no name\n"},
      {"one name twice up to a zero byte", one + right + "chr1\t1\t20\tP_1_LEFT" + std::string(1, '\0') + "x\t1\t+\tACGT\n",
       {}, "3: the name P_1_LEFT is used again (first on line 1)\n"},
      {"FASTA among the rows", one + ">P_1_RIGHT\nACGT\n", {}, "2: a FASTA header among the rows of a scheme\n"},
      {"table row too short", "name\tseq\tpool\nX-F\tACGT\t1\nX-R\tACGT\n", {}, "3: too few columns (2 of the header's 3)\n"},
      {"chromosome not in the genome", "chr1\t100\t120\tP_1_LEFT\t1\t+\nchr9\t380\t400\tP_1_RIGHT\t1\t-\n",
       {"--genome=g.fa"}, "2: chromosome chr9 is not in the genome\n"},
  };
  for (const Case &c : cases) {
    const std::string file = dir.write("bad.bed", c.text);
    auto args = c.options;
    // "--pools=2,0,pool-" would write pool files if a run got that far. The folder listing at the
    // end shows none did.
    args.insert(args.begin(), "--pools=2,0,pool-");
    args.push_back(file);
    auto r = run_ambrel(args, in_dir(dir));
    EXPECT_EQ(r.exitStatus, 1) << c.label;
    EXPECT_EQ(r.out, "") << c.label;
    EXPECT_EQ(after_banner(r.err), file + " line " + c.message) << c.label;
  }
  // A 6-column scheme without --genome has nothing to cut its sequences from, so the run is
  // refused.
  const std::string six = dir.write("six.bed", "chr1\t100\t120\tP_1_LEFT\t1\t+\nchr1\t380\t400\tP_1_RIGHT\t1\t-\n");
  auto noGenome = run_ambrel({six}, in_dir(dir));
  EXPECT_EQ(noGenome.exitStatus, 1);
  EXPECT_EQ(after_banner(noGenome.err),
            six + " gives coordinates but no sequences: name the reference with --genome= to cut them from\n");
  // --scheme-out is refused for a FASTA panel.
  auto fastaOut = run_ambrel({"--scheme-out=x.bed", dir.write("p.fa", renamed_fasta())}, in_dir(dir));
  EXPECT_EQ(fastaOut.exitStatus, 1);
  EXPECT_NE(fastaOut.err.find("--scheme-out needs a scheme BED as the primer file\n"), std::string::npos);
  // Only the inputs remain: no pool files, no x.bed and no report from any refused run.
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"bad.bed", "g.fa", "p.fa", "six.bed"}));
}

// Every table output is read back: pools, rewritten scheme, amplicons, bonds and summary. The
// rewritten scheme must load again with the same groups.
TEST(SchemeFiles, TableOutputsReadBackAsWritten) {
  TempDir dir;
  dir.write("g.fa", genome_fasta());
  const std::string scheme = dir.write("s.bed", bed(true, false));
  auto r = run_ambrel({"--genome=g.fa", "--amp-max=400", "--seedless", "--pools=2,0", "--pool-table=pools.tsv",
                       "--scheme-out=new.bed", "--amplicons-bed=amp.bed", "--bonds-table=bonds.tsv",
                       "--summary-json=summary.json", "--print-bonds=3", scheme},
                      in_dir(dir));
  ASSERT_EQ(r.exitStatus, 0) << r.err;

  auto pools = tsv(dir.read("pools.tsv"));
  ASSERT_EQ(pools.size(), panel.rows.size() + 1);
  EXPECT_EQ(pools[0], (std::vector<std::string>{"name", "sequence", "group", "amplicon", "pool", "fixed"}));
  std::map<std::string, std::string> poolOf;
  for (size_t i = 1; i < pools.size(); i++) {
    EXPECT_EQ(pools[i][0], panel.rows[i - 1].name);
    EXPECT_EQ(pools[i][1], panel.rows[i - 1].seq());
    // poolOf maps each primer name to the pool it was given, and the later checks use it.
    poolOf[pools[i][0]] = pools[i][4];
  }

  // The scheme again, only column 5 changed; it loads again with the same groups.
  auto in = tsv(dir.read("s.bed")), out = tsv(dir.read("new.bed"));
  ASSERT_EQ(in.size(), out.size());
  // The comment line "# artic-bed-version v3.0" reads as a one-field row and must be copied
  // unchanged.
  EXPECT_EQ(out[0], in[0]);  // the comment line
  for (size_t l = 1; l < in.size(); l++) {
    EXPECT_EQ(out[l][4], poolOf[in[l][3]]);
    // Once its pool is checked, the pool is reset to the input's, so the rest of the row must
    // match exactly.
    out[l][4] = in[l][4];
    EXPECT_EQ(out[l], in[l]);
  }
  // The rewritten scheme is reloaded with no genome, and column 2, the group, must match the first
  // run.
  auto again = run_ambrel({"--pool-table=-", dir.path("new.bed")}, in_dir(dir));
  ASSERT_EQ(again.exitStatus, 0) << again.err;
  auto rows = tsv(again.out);
  for (size_t i = 1; i < rows.size(); i++) EXPECT_EQ(rows[i][2], pools[i][2]) << rows[i][0];

  auto amp = tsv(dir.read("amp.bed"));
  ASSERT_EQ(amp.size(), 3u);
  EXPECT_EQ(amp[0], (std::vector<std::string>{"chr1", "100", "400", "P_1", poolOf["P_1_LEFT"], "+"}));
  EXPECT_EQ(amp[2], (std::vector<std::string>{"chr1", "500", "800", "P_3", poolOf["P_3_LEFT"], "+"}));

  auto bonds = tsv(dir.read("bonds.tsv"));
  ASSERT_GE(bonds.size(), 2u);
  EXPECT_EQ(bonds[0], (std::vector<std::string>{"primer1", "primer2", "score", "pool1", "pool2", "same_pool"}));
  // last starts at 2^30, so the first score always passes the strongest-first check.
  int last = 1 << 30;
  for (size_t i = 1; i < bonds.size(); i++) {
    ASSERT_EQ(bonds[i].size(), 6u);
    int score = std::stoi(bonds[i][2]);
    // --print-bonds=3 keeps only scores of at least 3.
    EXPECT_GE(score, 3);
    EXPECT_LE(score, last);  // strongest first
    last = score;
    EXPECT_EQ(bonds[i][3], poolOf[bonds[i][0]]);
    EXPECT_EQ(bonds[i][5], bonds[i][3] == bonds[i][4] ? "yes" : "no");
  }

  auto j = nlohmann::json::parse(dir.read("summary.json"));
  EXPECT_EQ(j["primers"], 8);
  EXPECT_EQ(j["groups"], 3);
  EXPECT_EQ(j["genomeCheck"]["ampliconsFound"], 3);
  EXPECT_EQ(j["genomeCheck"]["overlaps"], 2);
  EXPECT_EQ(j["settings"]["primerFileForm"], "scheme-bed");
  ASSERT_EQ(j["pools"].size(), 2u);
  EXPECT_EQ(j["pools"][0]["groups"].get<int>() + j["pools"][1]["groups"].get<int>(), 3);
  long pairs = 0;
  for (const auto &h : j["histogram"]) pairs += h["pairs"].get<long>();
  // 8 primers give 8 * 9 / 2 = 36 pairs: 28 distinct pairs plus 8 of a primer with itself.
  EXPECT_EQ(pairs, 8 * 9 / 2);
  EXPECT_GT(j["search"]["moves"].get<long>(), 0);
  EXPECT_EQ(j["stopReason"], "proven-best");

  // A table that cannot be written: the message, status 1, nothing left behind.
  auto bad = run_ambrel({"--pool-table=" + dir.path("no/such/dir/p.tsv"), scheme}, in_dir(dir));
  EXPECT_EQ(bad.exitStatus, 1);
  EXPECT_NE(bad.err.find("Could not write to " + dir.path("no/such/dir/p.tsv") + "\n"), std::string::npos);
}

// The names in a folder, sorted.
std::vector<std::string> names_in(const std::string &folder) {
  std::vector<std::string> names;
  // filename() converts to std::string as the name is pushed.
  for (const auto &entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// --out-dir: one folder (made with the folders above it) holds every output
// under its standard name, the same bytes the per-file options write; an
// option naming one file still wins for that file.
TEST(OutDir, HoldsEveryOutputUnderItsStandardName) {
  TempDir dir;
  dir.write("g.fa", genome_fasta());
  const std::string scheme = dir.write("s.bed", bed(true, false));
  const std::vector<std::string> run = {"--genome=g.fa", "--amp-max=400", "--seedless", "--pools=2,0"};
  auto args = [&](std::vector<std::string> extra) {
    extra.insert(extra.begin(), run.begin(), run.end());
    extra.push_back(scheme);
    return extra;
  };
  // --bonds-table=mine.tsv takes the bonds table out of the folder. That is why bonds.tsv is
  // missing from the listing.
  auto r = run_ambrel(args({"--out-dir=runs/first", "--bonds-table=mine.tsv"}), in_dir(dir));
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(names_in(dir.path("runs/first")),
            (std::vector<std::string>{"amplicons.bed", "overlap-report-1.txt", "pool_1.fasta", "pool_2.fasta",
                                      "pools.tsv", "primer.bed", "report.html", "summary.json"}));
  EXPECT_FALSE(dir.exists("overlap-report-1.txt"));
  EXPECT_NE(r.err.find("Wrote runs/first/pool_1.fasta\nWrote runs/first/pool_2.fasta\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("This report has also been written to runs/first/overlap-report-1.txt"), std::string::npos);

  // The same run with each output named by its own option. The pool files take the "pool-" prefix
  // and are compared byte for byte with the folder's copies.
  auto each = run_ambrel(args({"--pools=2,0,pool-", "--pool-table=pools.tsv", "--scheme-out=primer.bed",
                               "--amplicons-bed=amplicons.bed", "--bonds-table=bonds.tsv"}),
                         in_dir(dir));
  ASSERT_EQ(each.exitStatus, 0) << each.err;
  for (const auto &[inDir, alone] : std::vector<std::pair<std::string, std::string>>{
           {"pool_1.fasta", "pool-1.txt"}, {"pool_2.fasta", "pool-2.txt"}, {"pools.tsv", "pools.tsv"},
           {"primer.bed", "primer.bed"}, {"amplicons.bed", "amplicons.bed"}, {"overlap-report-1.txt", "overlap-report-1.txt"}})
    EXPECT_EQ(dir.read("runs/first/" + inDir), dir.read(alone)) << inDir;
  EXPECT_EQ(dir.read("mine.tsv"), dir.read("bonds.tsv"));
  EXPECT_EQ(nlohmann::json::parse(dir.read("runs/first/summary.json"))["primers"], 8);
  // Without a search there is no reason it stopped.
  auto counts = run_ambrel({"--out-dir=counts", "--counts", scheme}, in_dir(dir));
  ASSERT_EQ(counts.exitStatus, 0) << counts.err;
  EXPECT_TRUE(nlohmann::json::parse(dir.read("counts/summary.json"))["stopReason"].is_null());

  // A FASTA panel has no scheme to write again.
  dir.write("p.fa", renamed_fasta());
  // There is no genome and no scheme, so the listing has no overlap report and no primer.bed, but
  // it does hold bonds.tsv.
  auto fasta = run_ambrel({"--out-dir=fa", "--pools=2,0", "--seedless", "p.fa"}, in_dir(dir));
  ASSERT_EQ(fasta.exitStatus, 0) << fasta.err;
  EXPECT_EQ(names_in(dir.path("fa")), (std::vector<std::string>{"amplicons.bed", "bonds.tsv", "pool_1.fasta",
                                                                "pool_2.fasta", "pools.tsv", "report.html",
                                                                "summary.json"}));
}

// A folder that holds an input, whose standard names could replace it, is
// refused before any work, as is one that cannot be made.
TEST(OutDir, RefusesAFolderHoldingAnInput) {
  TempDir dir;
  std::filesystem::create_directory(dir.path("sub"));
  dir.write("sub/g.fa", genome_fasta());
  dir.write("p.fa", renamed_fasta());
  dir.write("file", "");
  struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--out-dir=.", "p.fa"}, "Refusing to write into .: it holds the primer file\n"},
      {{"--out-dir=" + dir.path(), "p.fa"}, "Refusing to write into " + dir.path() + ": it holds the primer file\n"},
      {{"--out-dir=sub/", "--genome=sub/g.fa", "p.fa"}, "Refusing to write into sub/: it holds the genome\n"},
      {{"--out-dir=file/x", "p.fa"}, "Unable to make the folder file/x\n"},
  };
  for (const auto &c : cases) {
    auto r = run_ambrel(c.args, in_dir(dir));
    EXPECT_EQ(r.exitStatus, 1) << c.args[0];
    // ends_with is used because the banner comes before the message.
    EXPECT_TRUE(r.err.ends_with(c.err)) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // No refused run made a folder or a file at the top level.
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"file", "p.fa", "sub"}));
}

// The published tiling panel and its reference, when the shared data are
// beside the project.
const std::string kArtic = "/work/shared/data/artic-v3/";

// An empty read is taken to mean the shared data are absent, and the tests that need them skip.
bool have_artic() { return !ambrel_test::read_file(kArtic + "original/nCoV-2019.primer.bed").empty(); }

// No two amplicons of one pool share a base (amplicons.bed is sorted).
void expect_no_overlap_in_a_pool(const std::string &amplicons) {
  auto rows = tsv(amplicons);
  ASSERT_EQ(rows.size(), 98u);
  for (size_t a = 0; a < rows.size(); a++)
    for (size_t b = a + 1; b < rows.size() && std::stoul(rows[b][1]) < std::stoul(rows[a][2]); b++)
      EXPECT_NE(rows[a][4], rows[b][4]) << rows[a][3] << " and " << rows[b][3];
}

// The pooled scheme must differ from the original only in column 4, and every pool there must be 1
// or 2.
TEST(PublishedScheme, SixColumnBedWithTheReferenceSplitsWithoutOverlapsAndChangesOnlyThePools) {
  if (!have_artic()) GTEST_SKIP() << "no shared data";
  TempDir dir;
  const std::string original = kArtic + "original/nCoV-2019.primer.bed";
  auto r = run_ambrel({"--genome=" + kArtic + "MN908947.3.fa", "--amp-max=450", "--pools=2,1", "--scheme-out=new.bed",
                       "--amplicons-bed=amp.bed", original},
                      in_dir(dir));
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.err.find("98 primer-sets found\n"), std::string::npos);
  EXPECT_EQ(r.err.find("lies at"), std::string::npos);
  expect_no_overlap_in_a_pool(dir.read("amp.bed"));
  auto in = tsv(ambrel_test::read_file(original)), out = tsv(dir.read("new.bed"));
  ASSERT_EQ(in.size(), out.size());
  for (size_t l = 0; l < in.size(); l++) {
    EXPECT_TRUE(out[l][4] == "1" || out[l][4] == "2") << l;
    out[l][4] = in[l][4];
    EXPECT_EQ(out[l], in[l]) << l;
  }
}

TEST(PublishedScheme, SevenColumnBedWithoutAGenomeSplitsByItsCoordinates) {
  if (!have_artic()) GTEST_SKIP() << "no shared data";
  TempDir dir;
  // The 7-column form: every row's sequence cut from the reference here.
  std::string reference, line;
  // The reference is rebuilt as one string by joining every line that is not a header.
  std::istringstream fa(ambrel_test::read_file(kArtic + "MN908947.3.fa"));
  while (std::getline(fa, line))
    if (!line.empty() && line[0] != '>') reference += line;
  std::string seven;
  for (auto &row : tsv(ambrel_test::read_file(kArtic + "original/nCoV-2019.primer.bed"))) {
    // Columns 1 and 2 give a 0-based, half-open span, and '-' rows are reverse complemented as in
    // make_panel.
    std::string seq = reference.substr(std::stoul(row[1]), std::stoul(row[2]) - std::stoul(row[1]));
    if (row[5] == "-") seq = reverse_complement(seq);
    // Each original field is followed by a tab, so the cut sequence becomes column 7.
    for (auto &f : row) seven += f + "\t";
    seven += seq + "\n";
  }
  auto r = run_ambrel({"--pools=2,1", "--amplicons-bed=amp.bed", dir.write("seven.bed", seven)}, in_dir(dir));
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  // Without a genome the 98 amplicons are placed from their coordinates alone, and 97 overlaps are
  // counted among them.
  EXPECT_NE(r.err.find("98 amplicons placed by the coordinates of " + dir.path("seven.bed") + ", 97 overlaps\n"),
            std::string::npos);
  expect_no_overlap_in_a_pool(dir.read("amp.bed"));
}

}  // namespace
