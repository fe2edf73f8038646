// Maintaining a validated scheme end to end: spike-ins added to the amplicons
// of a kept tiling scheme, new amplicons placed among its kept pools, a
// second scheme mixed into the same tube, the refusals, and the scheme and
// info.json written back.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "common/md5.hpp"
#include "run_program.hpp"

namespace {

using ambrel_test::in_dir;
using ambrel_test::reverse_complement;
using ambrel_test::run_ambrel;
using ambrel_test::TempDir;

// Six tiling amplicons of 400 bases on a 2,600-base reference, neighbours
// overlapping, published in two pools (odd amplicons in pool 1), with a
// header comment as the field's BEDs carry.
struct Tiling {
  std::string genome;
  std::string bed;
};

std::string bed_row(const std::string &chrom, uint32_t start, uint32_t end, const std::string &name,
                    const std::string &pool, char strand, const std::string &bases) {
  return chrom + "\t" + std::to_string(start) + "\t" + std::to_string(end) + "\t" + name + "\t" + pool + "\t" +
         std::string(1, strand) + "\t" + bases + "\n";
}

// The LEFT primer at `start` and the RIGHT primer ending at `end`, 22 bases each.
std::string amplicon_rows(const std::string &genome, const std::string &chrom, const std::string &stem, uint32_t start,
                          uint32_t end, const std::string &pool, const std::string &suffix = "") {
  return bed_row(chrom, start, start + 22, stem + "_LEFT" + suffix, pool, '+', genome.substr(start, 22)) +
         bed_row(chrom, end - 22, end, stem + "_RIGHT" + suffix, pool, '-', reverse_complement(genome.substr(end - 22, 22)));
}

Tiling make_tiling(unsigned seed = 23) {
  Tiling t;
  std::mt19937 rng(seed);
  t.genome = ambrel_test::random_bases(rng, 2600);
  t.bed = "# artic-bed-version=v3.0\n";
  for (uint32_t a = 0; a < 6; a++) {
    const uint32_t start = 50 + 350 * a;
    t.bed += amplicon_rows(t.genome, "REF", "T_" + std::to_string(a + 1), start, start + 400, std::to_string(a % 2 + 1));
  }
  return t;
}

// The lines of a text that hold `word`.
std::vector<std::string> lines_with(const std::string &text, const std::string &word) {
  std::vector<std::string> found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find(word) != std::string::npos) found.push_back(line);
  return found;
}

// Spike-ins named in another form join their amplicons' pools, nothing is
// searched, and the scheme comes back with every input line as it was and
// each added row after its amplicon under the scheme's naming (_alt<k> here,
// since the scheme's own names have no suffix).
TEST(MaintainScheme, SpikeInsJoinTheirAmpliconsPoolsAndNothingMoves) {
  TempDir dir;
  const Tiling t = make_tiling();
  const std::string scheme = dir.write("primer.bed", t.bed);
  // A second LEFT for amplicon 2 (pool 2) and a second RIGHT for amplicon 5 (pool 1).
  const std::string left2 = bed_row("REF", 405, 427, "T_2_LEFT_v2", "2", '+', t.genome.substr(405, 22));
  const std::string right5 =
      bed_row("REF", 1820, 1842, "T_5_RIGHT_new", "1", '-', reverse_complement(t.genome.substr(1820, 22)));
  const std::string added = dir.write("new.bed", left2 + right5);
  auto r = run_ambrel({"--keep-pools", "--add=" + added, "--pools=2", "--scheme-out=" + dir.path("out.bed"),
                       "--added-bonds=" + dir.path("added.tsv"), scheme},
                      in_dir(dir));
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.err.find("Added 2 primers from " + added + ": 2 join amplicons of " + scheme + ", 0 form new amplicons\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("Every primer keeps its pool: nothing to search\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Pools before and after the addition (primers, strongest bond by score):\nPool 1: 6 primers, "),
            std::string::npos)
      << r.err;

  std::string expected;
  std::istringstream in(t.bed);
  for (std::string line; std::getline(in, line);) {
    expected += line + "\n";
    if (line.find("T_2_RIGHT") != std::string::npos)
      expected += bed_row("REF", 405, 427, "T_2_LEFT_alt1", "2", '+', t.genome.substr(405, 22));
    if (line.find("T_5_RIGHT") != std::string::npos)
      expected += bed_row("REF", 1820, 1842, "T_5_RIGHT_alt1", "1", '-', reverse_complement(t.genome.substr(1820, 22)));
  }
  EXPECT_EQ(dir.read("out.bed"), expected);

  // Every bond of an added primer within its pool (no threshold: all),
  // strongest first; the partners share the added primer's pool.
  const std::string table = dir.read("added.tsv");
  ASSERT_EQ(table.rfind("added\tpartner\tpool\tvalue\n", 0), 0u) << table;
  const auto left = lines_with(table, "T_2_LEFT_v2\t"), right = lines_with(table, "T_5_RIGHT_new\t");
  // Partners from the added primer's own pool only: the two added primers
  // share none.
  EXPECT_FALSE(left.empty());
  EXPECT_FALSE(right.empty());
  EXPECT_TRUE(lines_with(table, "T_5_RIGHT_new\tT_2_LEFT_v2").empty() && lines_with(table, "T_2_LEFT_v2\tT_5_RIGHT_new").empty());
  for (const std::string &line : left) EXPECT_NE(line.find("\t2\t"), std::string::npos) << line;
  for (const std::string &line : right) EXPECT_NE(line.find("\t1\t"), std::string::npos) << line;
  int last = 1 << 30;
  std::istringstream rows(table.substr(table.find('\n') + 1));
  for (std::string line; std::getline(rows, line);) {
    const int value = std::stoi(line.substr(line.rfind('\t') + 1));
    EXPECT_LE(value, last) << table;
    last = value;
  }

  // The same table and figures at any number of threads.
  for (const char *threads : {"1", "2"}) {
    ambrel_test::RunOptions options = in_dir(dir);
    options.env.push_back({"OMP_NUM_THREADS", threads});
    const auto again = run_ambrel({"--quiet", "--keep-pools", "--add=" + added, "--pools=2",
                                   "--added-bonds=" + dir.path("again.tsv"), scheme},
                                  options);
    EXPECT_EQ(dir.read("again.tsv"), table) << threads << " threads";
    EXPECT_NE(again.err.find(r.err.substr(r.err.find("Pools before and after"))), std::string::npos)
        << threads << " threads\n" << again.err;
  }

  // A threshold beyond every bond lists none.
  r = run_ambrel({"--keep-pools", "--add=" + added, "--pools=2", "--print-bonds=99",
                  "--added-bonds=" + dir.path("none.tsv"), scheme},
                 in_dir(dir));
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(dir.read("none.tsv"), "added\tpartner\tpool\tvalue\n");
}

// What is refused, with its message and status 1, before anything is written.
TEST(MaintainScheme, RefusalsLeaveNothingWritten) {
  TempDir dir;
  const Tiling t = make_tiling();
  const std::string scheme = dir.write("primer.bed", t.bed);
  std::string bed3 = t.bed;
  for (const char *row : {"T_6_LEFT\t2", "T_6_RIGHT\t2"}) bed3[bed3.find(row) + std::strlen(row) - 1] = '3';
  const std::string threePools = dir.write("three.bed", bed3);
  const std::string twin = dir.write("twin.bed", bed_row("REF", 405, 427, "T_3_LEFT", "2", '+', t.genome.substr(405, 22)));
  struct Case {
    const char *what;
    std::vector<std::string> args;
    std::string output, message;
  };
  const std::string out = dir.path("out.bed");
  const Case cases[] = {
      {"a name already in the panel", {"--keep-pools", "--add=" + twin, "--pools=2", scheme}, out,
       twin + " line 1: T_3_LEFT is already in the panel (" + scheme + " line 6)\n"},
      {"kept pools beyond --pools", {"--keep-pools", "--pools=2", threePools}, out,
       "--keep-pools: the input uses 3 pools, more than the 2 that --pools asks for\n"},
      {"every primer fixed and none added", {"--keep-pools", "--pools=2", scheme}, out, "Can't move anything!\n"},
      {"the added file as an output", {"--add=" + twin, "--pools=2", scheme}, twin,
       "Refusing to write to " + twin + ": it is an added primer file\n"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "--scheme-out=" + c.output);
    const std::string before = ambrel_test::read_file(twin);
    const auto r = run_ambrel(args, in_dir(dir));
    EXPECT_EQ(r.exitStatus, 1) << c.what << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << "\n" << r.err;
    EXPECT_FALSE(std::ifstream(out).good()) << c.what;
    EXPECT_EQ(ambrel_test::read_file(twin), before) << c.what;
  }
}

// New amplicons added to a kept two-pool tiling: each overlaps one kept
// amplicon and goes to the other pool; the scheme gets them after its own
// rows in order of position.
TEST(MaintainScheme, NewAmpliconsArePlacedApartFromWhatTheyOverlap) {
  TempDir dir;
  const Tiling t = make_tiling();
  const std::string scheme = dir.write("primer.bed", t.bed);
  // N_1 overlaps only amplicon 3 (pool 1), N_2 only amplicon 2 (pool 2).
  const std::string newRows =
      amplicon_rows(t.genome, "REF", "N_1", 1000, 1100, "") + amplicon_rows(t.genome, "REF", "N_2", 460, 560, "");
  const std::string addedBed = dir.write("new.bed", newRows);
  auto r = run_ambrel({"--seedless", "--keep-pools", "--add=" + addedBed, "--pools=2,0", "--strict",
                       "--scheme-out=" + dir.path("out.bed"), scheme},
                      in_dir(dir));
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.err.find("0 join amplicons of " + scheme + ", 4 form new amplicons\n"), std::string::npos) << r.err;
  const std::string expected = t.bed + amplicon_rows(t.genome, "REF", "N_2", 460, 560, "1") +
                               amplicon_rows(t.genome, "REF", "N_1", 1000, 1100, "2");
  EXPECT_EQ(dir.read("out.bed"), expected);
}

// Two schemes in one tube, both kept: nothing moves, and the run says what
// the mix costs.
TEST(MaintainScheme, MergingTwoKeptSchemesMovesNothingAndReportsTheBondsAcross) {
  TempDir dir;
  const Tiling t = make_tiling(), other = make_tiling(41);
  const std::string scheme = dir.write("primer.bed", t.bed);
  std::string second = other.bed;
  for (size_t at; (at = second.find("T_")) != std::string::npos;) second.replace(at, 2, "U_");
  for (size_t at; (at = second.find("REF\t")) != std::string::npos;) second.replace(at, 4, "REF2\t");
  const std::string otherPath = dir.write("other.bed", second);
  auto r = run_ambrel({"--keep-pools", "--add=" + otherPath, "--pools=2", "--scheme-out=" + dir.path("out.bed"), scheme},
                      in_dir(dir));
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.err.find("Every primer keeps its pool: nothing to search\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Across " + scheme + " and " + otherPath + ": strongest bond "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(", 0 overlapping amplicon pairs in one pool\n"), std::string::npos) << r.err;
  std::string comment = "# artic-bed-version=v3.0\n";
  EXPECT_EQ(dir.read("out.bed"), t.bed + second.substr(comment.size()));
}

// The field's BED as written now: header comments, an eighth column of
// attributes, probes, primer numbers from 0 and several chromosomes come
// back unchanged, and a probe shares its amplicon's pool.
TEST(MaintainScheme, FieldBedsComeBackUnchanged) {
  TempDir dir;
  const Tiling t = make_tiling();
  std::string bed = "# artic-bed-version=v3.0\n# description=test scheme\n";
  auto row8 = [](const std::string &row, const std::string &attributes) {
    return row.substr(0, row.size() - 1) + "\t" + attributes + "\n";
  };
  bed += row8(bed_row("A", 50, 72, "S_0_LEFT_0", "1", '+', t.genome.substr(50, 22)), "pc=1.0;gc=0.5");
  bed += row8(bed_row("A", 100, 122, "S_0_PROBE_0", "1", '+', t.genome.substr(100, 22)), "pc=1.0");
  bed += row8(bed_row("A", 428, 450, "S_0_RIGHT_0", "1", '-', reverse_complement(t.genome.substr(428, 22))), "pc=1.0");
  bed += bed_row("B", 400, 422, "S_1_LEFT_0", "2", '+', t.genome.substr(400, 22));
  bed += bed_row("B", 778, 800, "S_1_RIGHT_0", "2", '-', reverse_complement(t.genome.substr(778, 22)));
  bed += bed_row("B", 760, 782, "S_1_RIGHT_alt", "2", '-', reverse_complement(t.genome.substr(760, 22)));
  const std::string scheme = dir.write("primer.bed", bed);
  const std::string spike = dir.write("spike.bed", bed_row("B", 380, 402, "S_1_LEFT_x", "2", '+', t.genome.substr(380, 22)));
  auto r = run_ambrel({"--keep-pools", "--add=" + spike, "--pools=2", "--scheme-out=" + dir.path("out.bed"),
                       "--pool-table=" + dir.path("pools.tsv"), scheme},
                      in_dir(dir));
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  // The scheme numbers its alternates _<k>: the added primer takes the next.
  EXPECT_EQ(dir.read("out.bed"),
            bed + bed_row("B", 380, 402, "S_1_LEFT_1", "2", '+', t.genome.substr(380, 22)));
  const std::string pools = dir.read("pools.tsv");
  EXPECT_NE(pools.find("S_0_PROBE_0\t" + t.genome.substr(100, 22) + "\t1\t"), std::string::npos) << pools;
}

// info.json written again: the md5 of the new BED and of the reference, the
// version's middle number raised, every other byte as it was.
TEST(MaintainScheme, InfoJsonGetsNewChecksumsAndVersion) {
  TempDir dir;
  const Tiling t = make_tiling();
  const std::string scheme = dir.write("primer.bed", t.bed);
  const std::string reference = ">REF\n" + t.genome + "\n";
  const std::string genome = dir.write("ref.fa", reference);
  const std::string info = "{\n    \"schemeversion\": \"v2.0.3\",\n    \"primer_bed_md5\": \"0\",\n"
                           "    \"reference_fasta_md5\": \"1\",\n    \"authors\": [\"a\", \"b\"]\n}\n";
  dir.write("info.json", info);
  const std::string added = dir.write("new.bed", bed_row("REF", 405, 427, "T_2_LEFT_alt1", "2", '+', t.genome.substr(405, 22)));
  auto r = run_ambrel({"--keep-pools", "--add=" + added, "--pools=2", "--genome=" + genome, "--amp-max=450",
                       "--scheme-out=" + dir.path("out.bed"), "--info-json-out=" + dir.path("new.json"), scheme},
                      in_dir(dir));
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const std::string expected = "{\n    \"schemeversion\": \"v2.1.0\",\n    \"primer_bed_md5\": \"" +
                               md5_hex(dir.read("out.bed")) + "\",\n    \"reference_fasta_md5\": \"" +
                               md5_hex(reference) + "\",\n    \"authors\": [\"a\", \"b\"]\n}\n";
  EXPECT_EQ(dir.read("new.json"), expected);
  // Without --scheme-out there is no new BED to take the md5 of.
  r = run_ambrel({"--add=" + added, "--info-json-out=" + dir.path("other.json"), scheme}, in_dir(dir));
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find("--info-json-out needs --scheme-out: its md5 is that of the new scheme\n"), std::string::npos)
      << r.err;
}

// A kept pool already over --max-count takes its spike-ins all the same, and
// says so.
TEST(MaintainScheme, AFullPoolIsReportedNotLeft) {
  TempDir dir;
  const Tiling t = make_tiling();
  std::string bed = t.bed;
  // Amplicons 1, 3, 5 and 6 in pool 1.
  for (const char *stem : {"T_6_LEFT\t2", "T_6_RIGHT\t2"}) {
    const size_t at = bed.find(stem);
    bed[at + std::strlen(stem) - 1] = '1';
  }
  const std::string scheme = dir.write("primer.bed", bed);
  const std::string added = dir.write("new.bed", bed_row("REF", 55, 77, "T_1_LEFT_alt1", "1", '+', t.genome.substr(55, 22)));
  auto r = run_ambrel({"--keep-pools", "--add=" + added, "--pools=2", "--max-count=3", scheme}, in_dir(dir));
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.err.find("T_1_LEFT_alt1 stays in pool 1, which holds 4 kept groups, over --max-count=3\n"),
            std::string::npos)
      << r.err;
}

}  // namespace

namespace {

// An added amplicon that overlaps a kept one in each pool is named before the
// search, and --strict ends with status 1 for the overlap left in a pool.
TEST(MaintainScheme, AnUnavoidableOverlapIsNamedAndStrictFails) {
  TempDir dir;
  const Tiling t = make_tiling();
  const std::string scheme = dir.write("primer.bed", t.bed);
  // Across amplicons 2 (pool 2) and 3 (pool 1).
  const std::string added = dir.write("new.bed", amplicon_rows(t.genome, "REF", "N_1", 700, 1120, ""));
  auto r = run_ambrel({"--seedless", "--stall=1", "--keep-pools", "--add=" + added, "--pools=2,0", "--strict", scheme}, in_dir(dir));
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  EXPECT_NE(r.err.find("N_1_LEFT/N_1_RIGHT overlaps kept amplicons in every pool: one overlap is unavoidable\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("Ending with status 1 (--strict): 1 overlapping amplicon pairs in one pool\n"), std::string::npos)
      << r.err;

  // A third pool asked for takes it, apart from both.
  r = run_ambrel({"--seedless", "--keep-pools", "--add=" + added, "--pools=3,0", "--strict",
                  "--scheme-out=" + dir.path("out.bed"), scheme},
                 in_dir(dir));
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(dir.read("out.bed"), t.bed + amplicon_rows(t.genome, "REF", "N_1", 700, 1120, "3"));
}

// Added primers in FASTA form have no coordinates: the genome check places
// the new amplicon, kept apart from what it overlaps, and the scheme written
// back takes its rows from the product found.
TEST(MaintainScheme, FastaPrimersArePlacedByTheGenomeCheck) {
  TempDir dir;
  const Tiling t = make_tiling();
  const std::string scheme = dir.write("primer.bed", t.bed);
  const std::string genome = dir.write("ref.fa", ">REF\n" + t.genome + "\n");
  const std::string left = t.genome.substr(460, 22), right = reverse_complement(t.genome.substr(538, 22));
  const std::string added = dir.write("new.fa", ">N_1_LEFT\n" + left + "\n>N_1_RIGHT\n" + right + "\n");
  auto r = run_ambrel({"--seedless", "--keep-pools", "--add=" + added, "--genome=" + genome, "--amp-max=450",
                       "--pools=2,0", "--scheme-out=" + dir.path("out.bed"), scheme},
                      in_dir(dir));
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(dir.read("out.bed"), t.bed + bed_row("REF", 460, 482, "N_1_LEFT", "1", '+', left) +
                                     bed_row("REF", 538, 560, "N_1_RIGHT", "1", '-', right));
}

}  // namespace

namespace {

// A FASTA panel whose pools are fixed by "@N:": an added primer of the same
// name but for its last letter joins its group's pool.
TEST(MaintainScheme, AnAddedFastaPrimerJoinsThePoolItsGroupsPrefixGives) {
  TempDir dir;
  std::mt19937 rng(5);
  auto bases = [&] { return ambrel_test::random_bases(rng, 20); };
  const std::string panel = dir.write("panel.fa", ">@1:a1F\n" + bases() + "\n>@1:a1R\n" + bases() + "\n>@2:a2F\n" +
                                                      bases() + "\n>@2:a2R\n" + bases() + "\n");
  const std::string added = dir.write("spike.fa", ">a2X\n" + bases() + "\n");
  auto r = run_ambrel({"--add=" + added, "--pools=2", "--pool-table=" + dir.path("pools.tsv"), panel}, in_dir(dir));
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.err.find("Every primer keeps its pool: nothing to search\n"), std::string::npos) << r.err;
  const auto rows = lines_with(dir.read("pools.tsv"), "a2X\t");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NE(rows[0].find("\t2\tyes"), std::string::npos) << rows[0];
}

}  // namespace
