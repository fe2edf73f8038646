// The genome scan over FASTA and .2bit genomes: which positions reach the
// lookup, how unknown bases reset the window, variant skipping, the thread
// team, and corrupt or empty genomes.
#include <gtest/gtest.h>
#include <omp.h>

#include <random>

#include "genome/amplicons.hpp"
#include "genome/genome_scan.hpp"
#include "genome/primer_lookup.hpp"
#include "genome_fixtures.hpp"
#include "run_program.hpp"

using namespace ambrel_test;
using namespace genome_test;

namespace {

struct Event {
  int32_t end;
  uint32_t start;
  int32_t amplicon, code;
  std::string name;
  bool operator==(const Event &) const = default;
};

struct ScanResult {
  std::vector<std::string> names;
  std::vector<std::vector<Event>> events;  // per sequence number
  std::string err;
};

class Scan : public ::testing::Test {
 protected:
  PrimerSet set;
  TempDir dir;
  void primers(const std::string &text) {
    set = primers_from_text(text);
    std::vector<int32_t> of;
    StderrCapture quiet;
    ASSERT_TRUE(build_lookup_table(pair_amplicons(set, of), set));
  }
  ScanResult scan(const std::string &fileName, const std::string &contents, bool skipVariants = true) {
    return scan_stream(open_read(dir.write(fileName, contents)), skipVariants);
  }
  // The same through a stream that is not a file (it cannot be mapped).
  ScanResult scan_in_memory(std::string contents) {
    return scan_stream(fmemopen(contents.data(), contents.size(), "r"), true);
  }
  ScanResult scan_stream(FILE *f, bool skipVariants) {
    primerHits.assign(static_cast<size_t>(set.numPrimers), 0);
    ScanResult r;
    {
      StderrCapture err;
      for (auto &n : scan_genome(f, skipVariants)) r.names.push_back(n.data());
      r.err = without_progress(err.text());
    }
    std::fclose(f);
    for (size_t s = 0; s < r.names.size(); s++) {
      r.events.emplace_back();
      for (auto &e : eventLists[s].events) r.events.back().push_back({e.end, e.start, e.amplicon, e.code, e.name});
    }
    return r;
  }
  // Positions (ends) of the events with a code.
  static std::vector<int32_t> ends(const std::vector<Event> &ev, int32_t code) {
    std::vector<int32_t> r;
    for (auto &e : ev)
      if (e.code == code) r.push_back(e.end);
    return r;
  }
  void TearDown() override {
    free_lookup_state();
    omp_set_num_threads(2);
  }
};

// A genome with planted primer matches on both strands, N runs and lower case.
std::vector<GenomeRecord> planted_genome(const std::string &f, const std::string &r) {
  std::string a = random_bases(300, 1), b = random_bases(257, 2), c = random_bases(90, 3);
  a.replace(40, f.size(), f);
  a.replace(150, r.size(), reverse_complement(r));
  a.replace(200, 12, "NNNNNNNNNNNN");
  b.replace(10, r.size(), r);
  b.replace(100, f.size(), reverse_complement(f));
  for (size_t i = 120; i < 160; i++) b[i] = static_cast<char>(b[i] | 0x20);
  c.replace(60, f.size(), f);
  return {{"chr1", a}, {"chr2 description", b}, {"chr3_alt", c}, {"chrEmpty", ""}, {"chr4", c.substr(0, 83)}};
}

const std::string F = "ACGTTGCAAGGCTTACCGTA", R = "TTGACCAGTCAGGATCCATG";

TEST_F(Scan, FastaAndTwoBitGiveTheSameEventsWithPositionsOneLower) {
  primers(">X-F\n" + F + "\n>X-R\n" + R + "\n");
  auto genome = planted_genome(F, R);
  auto two = scan("g.2bit", make_2bit(genome));
  auto twoBig = scan("gb.2bit", make_2bit(genome, true));
  std::vector<GenomeRecord> fastaGenome = genome;
  auto fa = scan("g.fa", make_fasta(fastaGenome, 60));
  auto one = scan("one.fa", make_fasta(fastaGenome, 0));
  auto crlf = scan("crlf.fa", make_fasta(fastaGenome, 61, "\r\n"));
  auto cr = scan("cr.fa", make_fasta(fastaGenome, 59, "\r"));  // old Mac line ends
  EXPECT_EQ(two.names, (std::vector<std::string>{"chr1", "chr2 description", "chrEmpty", "chr4"}));
  EXPECT_EQ(fa.names, (std::vector<std::string>{"chr1", "chr2", "chrEmpty", "chr4"}));
  ASSERT_EQ(two.events.size(), 4u);
  EXPECT_EQ(ends(two.events[0], 1), (std::vector<int32_t>{60}));
  EXPECT_EQ(ends(two.events[0], -1), (std::vector<int32_t>{170}));
  EXPECT_EQ(ends(two.events[1], 2), (std::vector<int32_t>{30}));
  EXPECT_EQ(ends(two.events[1], -2), (std::vector<int32_t>{120}));
  EXPECT_EQ(two.events, twoBig.events);
  EXPECT_EQ(fa.events, one.events);
  EXPECT_EQ(fa.events, crlf.events);
  EXPECT_EQ(cr.names, fa.names);
  EXPECT_EQ(fa.events, cr.events);
  for (auto &list : fa.events)
    for (auto &e : list) e.end++, e.start++;
  EXPECT_EQ(fa.events, two.events);
}

TEST_F(Scan, UnknownBasesResetTheWindowButCountAsPositions) {
  // Every base matches the one-base primer N; the two-base primer NN needs two.
  primers(">a-F\nN\n>a-R\nNN\n");
  std::string bases = random_bases(130, 4);
  bases.replace(100, 10, std::string(10, 'N'));
  auto two = scan("n.2bit", make_2bit({{"s", bases}}));
  std::vector<int32_t> expected;
  for (int32_t p = 1; p <= 100; p++) expected.push_back(p);
  for (int32_t p = 111; p <= 130; p++) expected.push_back(p);
  EXPECT_EQ(ends(two.events[0], 1), expected);
  auto pairs = ends(two.events[0], 2);
  EXPECT_EQ(std::count(pairs.begin(), pairs.end(), 111), 0);
  EXPECT_EQ(std::count(pairs.begin(), pairs.end(), 112), 1);
  // FASTA: the same, 0-based.
  auto fa = scan("n.fa", ">s\n" + bases + "\n");
  for (auto &p : expected) p--;
  EXPECT_EQ(ends(fa.events[0], 1), expected);
}

// A FASTA file is scanned in place when it can be mapped, and through its
// stream otherwise: both cut lines into the same pieces of at most 255
// characters (a piece that starts with '>' is a header, even inside a long
// line; a NUL ends the bases of its piece) and read the same bases.
TEST_F(Scan, MappedAndStreamedFastaReadTheSameBases) {
  using namespace std::string_literals;
  primers(">a-F\nN\n>a-R\nNNA\n");  // every base, and every A after two known bases
  const std::string b = random_bases(900, 5);
  auto with = [](std::string s, size_t at, const std::string &what) { return s.replace(at, what.size(), what); };
  const std::vector<std::string> st = {"s", "t"}, s = {"s"};
  const struct {
    const char *name;
    std::string text;
    std::vector<std::string> names;
  } cases[] = {
      {"'>' starting the second piece of a line", ">s\n" + with(b, 255, ">t x") + "\n", st},
      {"'>' starting the third piece of a line", ">s\n" + with(b, 510, ">t\tx") + "\n", st},
      {"'>' inside a piece", ">s\n" + with(b, 300, ">") + "\n", s},
      {"NUL bytes", ">s\n" + with(with(b, 100, "\0"s), 600, "\0"s) + "\n>t\nAC\0GT\nACGTA\n", st},
      {"CR and CR LF line ends", ">s\r" + b.substr(0, 300) + "\r" + b.substr(300) + "\r\n>t\r\nAAACGTA\r\n", st},
      {"header over 255 characters", ">" + std::string(300, 'h') + " d\n" + b + "\n>t\n" + b + "\n",
       {std::string(255, 'h'), "t"}},
      {"header with a NUL", ">s\0x\n"s + b.substr(0, 100) + "\n" + b.substr(100) + "\n>t\nAAAA\n", st},
      {"line of exactly 255 characters", ">s\n" + b.substr(0, 255) + "\n>t\n" + b.substr(255) + "\n", st},
      {"variant skipped, N runs", ">s_alt\n" + b.substr(0, 200) + "\n>t\n" + with(b, 400, "NNNNN") + "\n", {"t"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto mapped = scan("g.fa", c.text);
    auto streamed = scan_in_memory(c.text);
    EXPECT_EQ(mapped.names, c.names);
    EXPECT_EQ(streamed.names, c.names);
    EXPECT_EQ(mapped.events, streamed.events);
    EXPECT_EQ(mapped.err, streamed.err);
    ASSERT_FALSE(mapped.events.empty());
    EXPECT_GT(mapped.events[0].size(), 100u);
  }
}

TEST_F(Scan, FastaLettersForSeveralBasesMatchWhereTheyShareOneAndWhiteSpaceIsSkipped) {
  // The genome reads C C A C G R Y U C C: R is A or G, Y is C or T, U is T.
  const std::string genome = ">s\nCC AC\tGRY\r\nUCC\n";
  struct Case {
    const char *primer;
    std::vector<int32_t> ends;  // of the as-written matches
  } cases[] = {
      {"ACGGCT", {7}},  // G in R, C in Y
      {"ACGATT", {7}},  // A in R, T in Y
      {"ACGRYT", {7}},  // the same codes
      {"ACGNNT", {7}},  // a primer N takes any letter
      {"ACGTTT", {}},   // T is not in R
      {"ACGCGT", {}},   // C is not in R, G not in Y
  };
  for (const Case &c : cases) {
    primers(std::string(">X-F\n") + c.primer + "\n>X-R\nGGGGGGGG\n");
    auto fa = scan("iupac.fa", genome);
    ASSERT_EQ(fa.events.size(), 1u) << c.primer;
    EXPECT_EQ(ends(fa.events[0], 1), c.ends) << c.primer;
  }
}

TEST_F(Scan, GenomeNMatchesNothingNotEvenAPrimerN) {
  primers(">X-F\nACGNAT\n>X-R\nGGGGGGGG\n");
  auto fa = scan("n.fa", ">s\nACGNATACGRAT\n");
  ASSERT_EQ(fa.events.size(), 1u);
  EXPECT_EQ(ends(fa.events[0], 1), (std::vector<int32_t>{11}));
}

TEST_F(Scan, VariantSequencesAreSkippedUnlessAskedFor) {
  primers(">X-F\n" + F + "\n>X-R\n" + R + "\n");
  std::string g = ">chr1_alt\nACGT\nACGT\n>chr2\n" + F + "\n>chrX-y\n" + F + "\n";
  auto skip = scan("v.fa", g);
  EXPECT_EQ(skip.names, (std::vector<std::string>{"chr2"}));
  EXPECT_EQ(skippedVariants, 2);
  EXPECT_EQ(ends(skip.events[0], 1), (std::vector<int32_t>{19}));
  auto all = scan("v.fa", g, false);
  EXPECT_EQ(all.names, (std::vector<std::string>{"chr1_alt", "chr2", "chrX-y"}));
  EXPECT_EQ(skippedVariants, 0);
  auto two = scan("v.2bit", make_2bit({{"chr1_alt", "ACGT"}, {"chr2", F}, {"chrX-y", F}}));
  EXPECT_EQ(two.names, (std::vector<std::string>{"chr2"}));
  EXPECT_EQ(skippedVariants, 2);
  EXPECT_EQ(ends(two.events[0], 1), (std::vector<int32_t>{20}));
  // Accessions and other references with '_' or '-' are main sequences.
  auto accessions = scan("a.fa", ">NC_045512.2\nACGT\n>KJ642613.1_masked\nACGT\n>drc_2018_man_ref\nACGT\n"
                                 ">chr6_cox_hap2\nACGT\n>chrUn_GL000195v1\nACGT\n>seq-alt\nACGT\n>x_fix\nACGT\n");
  EXPECT_EQ(accessions.names, (std::vector<std::string>{"NC_045512.2", "KJ642613.1_masked", "drc_2018_man_ref"}));
  EXPECT_EQ(skippedVariants, 4);
}

TEST_F(Scan, ResultsDoNotDependOnTheNumberOfThreads) {
  primers(">X-F\n" + F + "\n>X-R\n" + R + "\n>Y-F\nN\n>Y-R\nGATTACA\n");
  std::vector<GenomeRecord> genome;
  for (int s = 0; s < 9; s++) {
    std::string b = random_bases(2000 + 37 * s, 10 + s);
    b.replace(100 + s, F.size(), F);
    b.replace(900, 5, "NNNNN");
    genome.push_back({"seq" + std::to_string(s) + (s == 4 ? "_alt" : ""), b});
  }
  std::string image = make_2bit(genome);
  omp_set_num_threads(1);
  auto one = scan("t.2bit", image);
  omp_set_num_threads(2);
  auto two = scan("t.2bit", image);
  EXPECT_EQ(one.names.size(), 8u);
  EXPECT_EQ(one.names, two.names);
  EXPECT_EQ(one.events, two.events);
  EXPECT_EQ(one.err, "\rGenome scan complete (1 second)         \n");
  EXPECT_EQ(two.err,
            "Parallelising scan (up to 2 chromosomes simultaneously)\n\rGenome scan complete (1 second)         \n");
  omp_set_num_threads(16);
  auto many = scan("t.2bit", image);
  EXPECT_EQ(many.events, one.events);
  EXPECT_EQ(many.err.rfind("Parallelising scan (all 9 chromosomes simultaneously)\n\rGenome scan complete", 0), 0u)
      << many.err;
}

TEST_F(Scan, SizesNotAMultipleOfFourAreScannedToTheLastBase) {
  primers(">a-F\nN\n>a-R\nGGGGGGGGGG\n");
  for (size_t n : {0, 1, 5, 7, 22}) {
    auto two = scan("s.2bit", make_2bit({{"s", random_bases(n, 7)}, {"t", "A"}}));
    ASSERT_EQ(two.names.size(), 2u);
    auto e = ends(two.events[0], 1);
    EXPECT_EQ(e.size(), n);
    if (n) {
      EXPECT_EQ(e.back(), static_cast<int32_t>(n));
    }
  }
}

TEST_F(Scan, UnreadableGenomesGiveNoNames) {
  primers(">X-F\n" + F + "\n>X-R\n" + R + "\n");
  struct Case {
    const char *name;
    std::string contents;
    std::string err;
  } cases[] = {
      {"FastaWithoutSequences", "\n\nACGT\n",
       "FASTA file with no sequences??\nInvalid signature (is this really a .2bit genome file?)\n"},
      {"EmptyFile", "", "Read error\nInvalid signature (is this really a .2bit genome file?)\n"},
      {"NotAGenome", "hello world", "Invalid signature (is this really a .2bit genome file?)\n"},
      {"FastaOfVariantsOnly", ">chr1_KI270706v1_random\nACGT\n",
       "Reading genome from FASTA file\n(slower than .2bit; may take time)\nEnd of FASTA genome scan\n"},
  };
  for (const Case &c : cases) {
    auto r = scan(std::string(c.name) + ".g", c.contents);
    EXPECT_TRUE(r.names.empty()) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
}

TEST_F(Scan, TwoBitEndingInsideThePackedBasesFailsTheScanNamingTheSequence) {
  primers(">X-F\n" + F + "\n>X-R\n" + R + "\n");
  std::vector<GenomeRecord> genome = {{"chr1", random_bases(40, 1)}, {"chr2", random_bases(4000, 2)}};
  for (size_t cut : {500, 1}) {  // even one byte short is no shorter sequence
    std::string image = make_2bit(genome);
    image.resize(image.size() - cut);
    omp_set_num_threads(1);
    auto r = scan("cut.2bit", image);
    EXPECT_TRUE(r.names.empty());
    char expected[200];
    std::snprintf(expected, sizeof expected,
                  "\nError reading 1000 bytes (current pointer is &%lx)\nCorrupt genome file?\n"
                  "Sequence chr2 needs 1000 bytes of packed bases but the file holds only %zu\n",
                  static_cast<unsigned long>(record_offset(genome, 1) + 16), 1000 - cut);
    EXPECT_NE(r.err.find(expected), std::string::npos) << r.err;
  }
}

TEST_F(Scan, CorruptEntriesAreSkippedAndTheScanGoesOn) {
  primers(">X-F\n" + F + "\n>X-R\n" + R + "\n");
  std::vector<GenomeRecord> genome = {{"chr1", F}, {"chr2", "ACGTNNNNACGT"}, {"chr3", F}};
  std::string image = make_2bit(genome);
  put32(image, record_offset(genome, 1) + 12, 0);  // chr2's N block of length 0
  auto r = scan("z.2bit", image);
  EXPECT_EQ(r.names, (std::vector<std::string>{"chr1", "chr3"}));
  EXPECT_NE(r.err.find("read_2bit_nBases: N block 0 of sequence chr2 has length 0"), std::string::npos);
  EXPECT_EQ(ends(r.events[1], 1), (std::vector<int32_t>{20}));
}

}  // namespace

namespace {

// The shared reference edge-case genome, when present: its .2bit forms (both
// byte orders) and its FASTA form reach the lookup at the same bases.
TEST_F(Scan, ReferenceEdgeGenomeScansAlikeInAllThreeForms) {
  const std::string dirPath = "/work/shared/data/twobit-edge/";
  using ambrel_test::read_file;
  std::string le = read_file(dirPath + "edge.le.2bit"), be = read_file(dirPath + "edge.be.2bit"), fa = read_file(dirPath + "edge.fa");
  if (le.empty() || be.empty() || fa.empty()) GTEST_SKIP() << "reference data absent";
  primers(">a-F\nN\n>a-R\nGGGGGGGGGGGG\n");
  auto l = scan("le.2bit", le, false), b = scan("be.2bit", be, false), f = scan("edge.fa", fa, false);
  ASSERT_EQ(l.names.size(), 10u);
  EXPECT_EQ(l.names, b.names);
  EXPECT_EQ(l.events, b.events);
  EXPECT_EQ(f.names[1], "masked");
  EXPECT_EQ(f.names[4], "one");
  for (size_t s = 0; s < l.names.size(); s++) {
    if (l.names[s] == "iupac") continue;  // FASTA reads IUPAC letters as T; .2bit stores them as N
    auto fromFasta = ends(f.events[s], 1);
    for (auto &p : fromFasta) p++;
    EXPECT_EQ(ends(l.events[s], 1), fromFasta) << l.names[s];
  }
  EXPECT_EQ(ends(l.events[0], 1).size(), 1003u - 32u);
}

}  // namespace
