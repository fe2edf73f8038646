// End-to-end runs of the genome check: --genome= from a file and from
// standard input, --amp-max=, --multiplx=, --scan-variants, and overlapping
// amplicons kept apart by the pool search (a pair, and a whole tiling panel).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <random>

#include "genome_fixtures.hpp"
#include "run_program.hpp"

namespace {

using ambrel_test::random_bases;
using ambrel_test::reverse_complement;
using ambrel_test::in_dir;
using ambrel_test::run_ambrel;
using ambrel_test::RunOptions;
using ambrel_test::TempDir;
using genome_test::GenomeRecord;
using genome_test::make_2bit;
using genome_test::make_fasta;
using genome_test::plant;
using genome_test::scan_messages;

const std::string XF = "ACGTTGCAAGGCTTACCGTA", XR = "TTGACCAGTCAGGATCCATG";
const std::string YF = "GGATCCTTAGCAGTCAAGTC", YR = "CATTGCAGGTACCTAGGATC";
const std::string ZF = "GTCAGTCCATGGAACTTGCA", ZR = "TGCATGCATGCATGCATTAA";
const std::string primers = ">X-F\n" + XF + "\n>X-R\n" + XR + "\n>Y-F\n" + YF + "\n>Y-R\n" + YR + "\n";
const std::string loaded = "4 primers + 0 tags\nShortest primer length is 20 bases; longest is 20\n";

// X = 51..220 and Y = 151..320 overlap on chr1; on chr2 they lie apart.
std::vector<GenomeRecord> genome() {
  return {{"chr1", plant(600, 1, {{50, XF}, {200, reverse_complement(XR)}, {150, YF}, {300, reverse_complement(YR)}})},
          {"chr2", random_bases(100, 2)}};
}

const std::string overlapBlock =
    "2 primer-sets found\n"
    "Parallelising scan (all 2 chromosomes simultaneously)\n"
    "\rGenome scan complete (1 second)         \n"
    "All 4 primers were found in the genome\n"
    "Overlapping amplicons:\n"
    "Y-F:Y-R (chr1:151+320) / X-F:X-R (51+220)\n"
    "All amplicons were found in the genome\n"
    "Longest amplicon found: 170 bp\n"
    "1 overlaps found\n"
    "This report has also been written to overlap-report-1.txt (1 second)\n"
    "(All primers were found in the genome.)\n";

TEST(GenomeCli, TwoBitGenomeFileIsCheckedAndReported) {
  TempDir dir;
  dir.write("g.2bit", make_2bit(genome()));
  auto r = run_ambrel({"--genome=g.2bit", "--multiplx=locs.txt", dir.write("p.fa", primers)}, in_dir(dir));
  EXPECT_EQ(scan_messages(r.err), loaded + overlapBlock);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(dir.read("overlap-report-1.txt"),
            "Overlapping amplicons:\nY-F:Y-R (chr1:151+320) / X-F:X-R (51+220)\n1 overlaps found\n");
  std::string chr1 = genome()[0].bases;
  EXPECT_EQ(dir.read("locs.txt"), "X\t" + XF + "\t" + XR + "\t" + chr1.substr(50, 170) + "\nY\t" + YF + "\t" + YR +
                                      "\t" + chr1.substr(150, 170) + "\n");
}

// An overlap report that cannot be written whole is said ("Could not write
// to") instead of "This report has also been written to", leaves no file,
// and fails the run; the texts still reach standard error.
TEST(GenomeCli, OverlapReportThatCannotBeWrittenIsSaidAndFailsTheRun) {
  TempDir dir;
  std::string g = dir.write("g.2bit", make_2bit(genome()));
  std::string p = dir.write("p.fa", primers);
  std::string withoutFileLine = overlapBlock;
  withoutFileLine.replace(withoutFileLine.find("This report"), std::string("This report has also been written to "
                                                                           "overlap-report-1.txt (1 second)\n")
                                                                   .size(),
                          "");
  // A folder that takes no new file, whoever runs the test.
  RunOptions procDir = in_dir(dir);
  procDir.workDir = "/proc";
  auto readOnly = run_ambrel({"--genome=" + g, p}, procDir);
  std::string created = withoutFileLine;
  created.insert(created.find("Overlapping amplicons:"), "Could not write to overlap-report-1.txt\n");
  EXPECT_EQ(scan_messages(readOnly.err), loaded + created);
  EXPECT_EQ(readOnly.exitStatus, 1);

  // A file size limit of 0: the text cannot be written (as on a full disk).
  auto full = ambrel_test::run_program(
      "/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 0; exec \"$0\" \"$@\"", ambrel_test::ambrel_path(), "--genome=" + g, p},
      in_dir(dir));
  std::string cut = withoutFileLine;
  cut.insert(cut.find("(All primers"), "Could not write to overlap-report-1.txt\n");
  EXPECT_EQ(scan_messages(full.err), loaded + cut);
  EXPECT_EQ(full.exitStatus, 1);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"g.2bit", "p.fa"}));
}

TEST(GenomeCli, GenomeFromStandardInputInEitherFormat) {
  TempDir dir;
  std::string p = dir.write("p.fa", primers);
  auto two = run_ambrel({"--genome=-", "--multiplx=-", p}, in_dir(dir, make_2bit(genome(), true)));
  EXPECT_EQ(scan_messages(two.err), loaded + overlapBlock);
  std::string chr1 = genome()[0].bases;
  EXPECT_EQ(two.out, "X\t" + XF + "\t" + XR + "\t" + chr1.substr(50, 170) + "\nY\t" + YF + "\t" + YR + "\t" +
                         chr1.substr(150, 170) + "\n");
  EXPECT_EQ(two.exitStatus, 0);
  TempDir dir2;
  auto fa = run_ambrel({"--genome=-", p}, in_dir(dir2, make_fasta(genome())));
  EXPECT_NE(scan_messages(fa.err).find("chr1\nchr2\nEnd of FASTA genome scan\nAll 4 primers were found in the genome\n"
                                      "Overlapping amplicons:\nY-F:Y-R (chr1:151+320) / X-F:X-R (51+220)\n"),
            std::string::npos)
      << fa.err;
  EXPECT_EQ(fa.exitStatus, 0);
}

TEST(GenomeCli, AmpMaxLimitsTheProductLength) {
  TempDir dir;
  dir.write("g.2bit", make_2bit(genome()));
  auto r = run_ambrel({"--genome=g.2bit", "--amp-max=169", dir.write("p.fa", primers)}, in_dir(dir));
  EXPECT_NE(scan_messages(r.err).find("All 4 primers were found in the genome\n"
                                     "Amplicons not found in genome:\nX-F/X-R\nY-F/Y-R\n"
                                     "2 of 2 amplicons not found in genome (with length <=169)\n"
                                     "Longest amplicon found: 0 bp\n0 overlaps found\n"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(dir.exists("overlap-report-1.txt"));
}

TEST(GenomeCli, ScanVariantsFindsPrimersOnVariantSequences) {
  TempDir dir;
  auto g = genome();
  g.push_back({"chr1_alt", plant(300, 3, {{10, ZF}, {100, reverse_complement(ZR)}})});
  dir.write("g.2bit", make_2bit(g));
  std::string p = dir.write("p.fa", primers + ">Z-F\n" + ZF + "\n>Z-R\n" + ZR + "\n");
  auto skip = run_ambrel({"--genome=g.2bit", p}, in_dir(dir));
  EXPECT_NE(scan_messages(skip.err).find("The following primers were not found in the genome:\n\n(Note: 1 sequences"),
            std::string::npos)
      << skip.err;
  TempDir dir2;
  dir2.write("g.2bit", make_2bit(g));
  auto scan = run_ambrel({"--scan-variants", "--genome=g.2bit", p}, in_dir(dir2));
  EXPECT_NE(scan_messages(scan.err).find("All 6 primers were found in the genome\n"), std::string::npos) << scan.err;
}

// Which pool (1 or 2) each of the named primers is written in.
std::string pools_of(const std::string &out, const std::vector<std::string> &names) {
  size_t pool2 = out.find("--- Pool 2 of 2 ---");
  std::string r;
  for (auto &n : names) {
    size_t at = out.find(">" + n + "\n");
    r += at == std::string::npos ? '?' : at < pool2 ? '1' : '2';
  }
  return r;
}

TEST(GenomeCli, OverlappingAmpliconsEndInDifferentPools) {
  // Primers of A and C only cannot pair with one another, so every split
  // without an overlap is perfect and the search stops at once.
  const std::string af = "CCACAAAACCACAAAACCAC", ar = "AAACAAAAAAAACCAAAACC";
  const std::string bf = "ACCAACACCACACCCCCACC", br = "AACACCACCCACAAAAACCC";
  const std::string cf = "CCACCACAACCACCACCCAA", cr = "ACCAAACAACCCCAAACCAA";
  const std::string p3 =
      ">X-F\n" + af + "\n>X-R\n" + ar + "\n>Y-F\n" + bf + "\n>Y-R\n" + br + "\n>Z-F\n" + cf + "\n>Z-R\n" + cr + "\n";
  const std::vector<std::string> names = {"X-F", "X-R", "Y-F", "Y-R"};
  // Without a genome this seedless search leaves X and Y in one pool ...
  TempDir plain;
  auto alone = run_ambrel({"--seedless", "--pools=2,0,-", plain.write("p.fa", p3)}, in_dir(plain));
  std::string together = pools_of(alone.out, names);
  EXPECT_EQ(together, std::string(4, together[0]));
  // ... and keeps them apart once their products overlap in the genome.
  TempDir dir;
  std::string chr1 = plant(600, 1, {{50, af}, {200, reverse_complement(ar)}, {150, bf}, {300, reverse_complement(br)}});
  dir.write("g.2bit", make_2bit({{"chr1", chr1}}));
  auto r = run_ambrel({"--genome=g.2bit", "--seedless", "--pools=2,0,-", dir.write("p.fa", p3)}, in_dir(dir));
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_NE(r.err.find("1 overlaps found\n"), std::string::npos);
  std::string where = pools_of(r.out, names);
  EXPECT_EQ(where[0], where[1]);
  EXPECT_EQ(where[2], where[3]);
  EXPECT_NE(where[0], where[2]) << r.out;
}

TEST(GenomeCli, TilingPanelSplitsIntoTwoPoolsWithoutOverlaps) {
  // 100 amplicons of 170 bases starting every 120 bases: each overlaps its
  // neighbours, so the only good split alternates along the genome. The
  // primers use A and C only and cannot pair, so that split is perfect and
  // the search ends by itself once it has it.
  const int count = 100;
  std::mt19937 rng(7);
  auto ac_primer = [&] {
    std::string p;
    for (int i = 0; i < 20; i++) p += "AC"[rng() % 2];
    return p;
  };
  std::string fasta;
  std::vector<std::pair<size_t, std::string>> sites;
  std::vector<std::string> names;
  for (int i = 0; i < count; i++) {
    const std::string stem = std::string("amp") + (i < 10 ? "0" : "") + std::to_string(i);
    const std::string f = ac_primer(), r = ac_primer();
    const size_t start = 50 + 120 * static_cast<size_t>(i);
    sites.push_back({start, f});
    sites.push_back({start + 150, reverse_complement(r)});
    fasta += ">" + stem + "-F\n" + f + "\n>" + stem + "-R\n" + r + "\n";
    names.push_back(stem + "-F");
  }
  TempDir dir;
  dir.write("g.2bit", make_2bit({{"chr1", plant(50 + 120 * count + 200, 3, sites)}}));
  auto r = run_ambrel({"--genome=g.2bit", "--seedless", "--pools=2,1,-", dir.write("p.fa", fasta)}, in_dir(dir));
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_NE(r.err.find("99 overlaps found\n"), std::string::npos) << r.err;
  const std::string where = pools_of(r.out, names);
  for (int i = 0; i + 1 < count; i++) EXPECT_NE(where[i], where[i + 1]) << where;
  // The closing statistics: a perfect split, reached well within the minute.
  EXPECT_NE(r.err.find("0\t10100\tPool sizes: 50|50 products\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("(1min"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("WARNING"), std::string::npos) << r.err;
}

// A genome of which nothing can be scanned abandons the check; the pools are
// still made, but the run ends with status 1 and says so on its last line.
TEST(GenomeCli, UnreadableGenomeStillPoolsButEndsWithStatusOne) {
  const std::string closing = "The pools were made without the amplicon check: no genome sequence could be scanned\n";
  std::string truncated = make_2bit(genome());
  truncated.resize(truncated.size() - 20);
  std::mt19937 rng(5);
  std::string noise(4000, '\0');
  for (char &c : noise) c = static_cast<char>(rng());
  noise[0] = 'Q';  // not a FASTA start
  struct Case {
    const char *name;
    std::string contents;  // empty: a folder
    const char *message;
  } cases[] = {
      {"Truncated2bit", truncated, "Corrupt genome file?\n"},
      {"RandomBytes", noise, "Invalid signature (is this really a .2bit genome file?)\n"},
      {"PlainText", "just some notes\nabout a genome\n", "Invalid signature (is this really a .2bit genome file?)\n"},
      {"Folder", "", "Read error\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.contents.empty())
      ASSERT_EQ(::mkdir(dir.path("g").c_str(), 0755), 0);
    else
      dir.write("g", c.contents);
    auto r = run_ambrel({"--genome=g", "--pools=2,0,pool-", dir.write("p.fa", primers)}, in_dir(dir));
    std::string err = scan_messages(r.err);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_NE(err.find("No genome sequences could be scanned, so the amplicon check was abandoned\n"),
              std::string::npos);
    ASSERT_GE(err.size(), closing.size());
    EXPECT_EQ(err.substr(err.size() - closing.size()), closing);
    EXPECT_NE(dir.read("pool-2.txt").find(">"), std::string::npos);
    EXPECT_EQ(r.exitStatus, 1);
  }
  // Without pools the run says that no check was made.
  TempDir dir;
  dir.write("g", "just some notes\n");
  auto r = run_ambrel({"--genome=g", dir.write("p.fa", primers)}, in_dir(dir));
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find("No amplicon check was made: no genome sequence could be scanned\n"), std::string::npos);
}

}  // namespace

namespace {

// On a terminal that takes escape sequences the counts are coloured on
// standard error only; the report file stays plain text.
TEST(GenomeCli, ColourGoesToTheTerminalNotToTheReportFile) {
  TempDir dir;
  dir.write("g.2bit", make_2bit(genome()));
  ambrel_test::PtyOptions opt;
  opt.streams = ambrel_test::PtyErr;
  opt.workDir = dir.path();
  opt.env = {{"TERM", "xterm"}, {"OMP_NUM_THREADS", "1"}};
  auto r = ambrel_test::run_ambrel_pty({"--genome=g.2bit", dir.write("p.fa", primers)}, opt);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_NE(r.terminal.find("\33[36;40;1m2 primer-sets found\n\33[0m"), std::string::npos) << r.terminal;
  EXPECT_NE(r.terminal.find("\33[32;40mAll amplicons were found in the genome\n\33[0m"), std::string::npos);
  EXPECT_NE(r.terminal.find("\33[36;40;1m1 overlaps found\n\33[0m"), std::string::npos);
  EXPECT_NE(r.terminal.find("\rGenome scan complete (1 second)\33[K\n"), std::string::npos);
  EXPECT_FALSE(ambrel_test::has_escape(dir.read("overlap-report-1.txt")));
}

}  // namespace

namespace {

// A 40-base reverse primer with a degenerate base among its first 8 (outside
// the 32 bases the lookup reads as written, inside the ones it reads
// reverse-complemented): the amplicon is found whichever base the genome has.
TEST(GenomeCli, LongDegeneratePrimerIsPlacedByEveryBaseItStandsFor) {
  const std::string F = "GGATCCTTAGCAGTCAAGTC", R = "CATRGCAGGTACCTAGGATCCATTGCAGGTACCTAGGACT";
  for (char base : {'A', 'G'}) {
    SCOPED_TRACE(base);
    std::string plainR = R;
    plainR[3] = base;
    TempDir dir;
    dir.write("g.fa", make_fasta({{"chr1", plant(300, 3, {{20, F}, {150, reverse_complement(plainR)}})}}, 60));
    auto r = run_ambrel({"--genome=g.fa", dir.write("p.fa", ">A-F\n" + F + "\n>A-R\n" + R + "\n")}, in_dir(dir));
    EXPECT_EQ(scan_messages(r.err),
              "2 primers + 0 tags\nShortest primer length is 20 bases; longest is 40\n1 primer-sets found\n"
              "The genome-overlap search function currently supports max 32 bases,\nso it'll look at only the last 32 "
              "bases of longer primers:\nA-R\n"
              "Reading genome from FASTA file\n(slower than .2bit; may take time)\nchr1\nEnd of FASTA genome scan\n"
              "All 2 primers were found in the genome\n"
              "All amplicons were found in the genome\nLongest amplicon found: 170 bp\n0 overlaps found\n");
    EXPECT_EQ(r.exitStatus, 0);
  }
}

}  // namespace

// A chromosome longer than a scan piece (1,048,576 bases) is scanned in
// pieces by both threads: products across the piece boundaries, an overlap
// there, a product on the other strand after an N run at the next boundary
// and one found only with a mismatch give the same report, MultiPLX lines
// and overlap report file at one thread and at two, in both genome forms.
TEST(GenomeCli, LongChromosomeGivesTheSameReportsAtOneThreadAndAtTwo) {
  const size_t boundary = size_t(1) << 20;
  std::string yfChanged = YF;
  yfChanged[6] = yfChanged[6] == 'A' ? 'C' : 'A';
  std::string chr1 = plant(3 * boundary - 1000, 5,
                           {{boundary - 16, XF},
                            {boundary + 124, reverse_complement(XR)},
                            {boundary + 74, YF},
                            {boundary + 224, reverse_complement(YR)},
                            {2 * boundary - 12, XR},
                            {2 * boundary + 138, reverse_complement(XF)},
                            {2 * boundary + 500000, yfChanged},
                            {2 * boundary + 500150, reverse_complement(YR)}});
  chr1.replace(2 * boundary - 40, 25, std::string(25, 'N'));
  const std::vector<GenomeRecord> g = {{"chr1", chr1}, {"chr2", random_bases(5000, 6)}};
  struct Form {
    const char *file;
    std::string contents;
    const char *overlap;  // positions from 1 in either form
  } forms[] = {{"g.2bit", make_2bit(g), "Y-F:Y-R (chr1:1048651+1048820) / X-F:X-R (1048561+1048720)\n"},
               {"g.fa", make_fasta(g), "Y-F:Y-R (chr1:1048651+1048820) / X-F:X-R (1048561+1048720)\n"}};
  for (const Form &form : forms) {
    for (const char *mismatches : {"--mismatches=0", "--mismatches=1"}) {
      SCOPED_TRACE(std::string(form.file) + " " + mismatches);
      std::string err[2], locs[2];
      for (int t = 0; t < 2; t++) {
        TempDir dir;
        dir.write(form.file, form.contents);
        auto r = run_ambrel({std::string("--genome=") + form.file, mismatches, t ? "--threads=2" : "--threads=1",
                             "--multiplx=locs.txt", dir.write("p.fa", primers)},
                            in_dir(dir));
        EXPECT_EQ(r.exitStatus, 0);
        EXPECT_EQ(dir.read("overlap-report-1.txt"),
                  std::string("Overlapping amplicons:\n") + form.overlap + "1 overlaps found\n");
        err[t] = scan_messages(r.err);
        locs[t] = dir.read("locs.txt");
      }
      // Two threads say so before the scan; nothing else differs.
      const std::string parallel = "Parallelising scan (all 2 chromosomes simultaneously)\n";
      if (err[1].find(parallel) != std::string::npos) err[1].erase(err[1].find(parallel), parallel.size());
      EXPECT_EQ(err[1], err[0]);
      EXPECT_EQ(locs[1], locs[0]);
      const bool withMismatch = std::string(mismatches) == "--mismatches=1";
      EXPECT_EQ(std::count(locs[0].begin(), locs[0].end(), '\n'), withMismatch ? 4 : 3) << locs[0];
    }
  }
}
