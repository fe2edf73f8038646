// End-to-end runs with --report=: the page is read back and checked against
// the run's own outputs (pool files, the whole-file counts of each pool),
// the run's other output stays as it is, user text is escaped, and a page
// that cannot be written fails the run.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "genome_fixtures.hpp"
#include "page_text.hpp"
#include "run_program.hpp"

namespace {

using ambrel_test::random_bases;
using ambrel_test::reverse_complement;
using ambrel_test::in_dir;
using ambrel_test::run_ambrel;
using ambrel_test::RunOptions;
using ambrel_test::RunResult;
using ambrel_test::TempDir;
using genome_test::make_2bit;
using genome_test::plant;
using report_test::counts_of_table;
using report_test::values_after;

const std::string TAG = ">tagF\nACACTGACGACATGGTTCTACA\n";
const std::string XF = "ACGTTGCAAGGCTTACCGTA", XR = "TTGACCAGTCAGGATCCATG";
const std::string YF = "GGATCCTTAGCAGTCAAGTC", YR = "CATTGCAGGTACCTAGGATC";
const std::string PANEL = TAG + ">X-F\n" + XF + "\n>X-R\n" + XR + "\n>Y-F\n" + YF + "\n>Y-R\n" + YR + "\n";

// X (chr1 51..220) and Y (151..320) overlap, so the only split without an
// overlap (a perfect one, which ends the search at once) puts them in
// different pools.
std::string genome() {
  return make_2bit(
      {{"chr1", plant(600, 1, {{50, XF}, {200, reverse_complement(XR)}, {150, YF}, {300, reverse_complement(YR)}})},
       {"chr2", random_bases(100, 2)}});
}

// Standard error without the lines that carry a speed (moves per second).
std::string steady(const std::string &err) {
  std::istringstream in(err);
  std::string line, kept;
  while (std::getline(in, line)) {
    if (line.find("/sec") != std::string::npos) continue;
    // Progress lines (rewritten in place) appear only when a stage runs long.
    if (const size_t cr = line.rfind('\r'); cr != std::string::npos) line.erase(0, cr + 1);
    // A busy machine may take a second longer in one run than in the other.
    for (size_t at = line.find(" ("); at != std::string::npos; at = line.find(" (", at + 1)) {
      const size_t end = line.find(')', at);
      if (end != std::string::npos && line.find("sec", at) < end) line.erase(at, end + 1 - at);
    }
    kept += line + "\n";
  }
  return kept;
}

std::string fact(const std::string &page, const std::string &key) {
  std::vector<std::string> v = values_after(page, "data-fact=\"" + key + "\">", '<');
  return v.size() == 1 ? v[0] : std::to_string(v.size()) + " facts";
}

// Value -> count of the bars of pool `pool`'s histogram (this run's pools).
std::map<int, uint64_t> histogram(const std::string &page, int pool) {
  std::map<int, uint64_t> counts;
  const std::string start = "class=\"histogram\" data-pool=\"" + std::to_string(pool) + "\" data-source=\"run\"";
  size_t at = page.find(start);
  if (at == std::string::npos) return counts;
  const std::string svg = page.substr(at, page.find("</svg>", at) - at);
  std::vector<std::string> values = values_after(svg, "<rect class=\"bar\" data-value=\"", '"');
  std::vector<std::string> numbers = values_after(svg, "data-count=\"", '"');
  for (size_t k = 0; k < values.size() && k < numbers.size(); k++) counts[std::stoi(values[k])] = std::stoull(numbers[k]);
  return counts;
}

std::vector<std::string> names_in(const std::string &fasta) { return values_after(fasta, ">", '\n'); }

TEST(ReportCli, PageAgreesWithThePoolFilesAndTheCountsOfEachPool) {
  for (bool deltaG : {false, true}) {
    // The same run with and without the report, each in a folder of its own
    // (the genome check numbers its report files by what the folder holds).
    TempDir dir, other;
    std::vector<std::string> args = {"--genome=g.2bit", "--seedless", "--pools=2,0,pool-"};
    if (deltaG) args.insert(args.begin(), "--dg");
    other.write("g.2bit", genome());
    std::vector<std::string> plainArgs = args;
    plainArgs.push_back(other.write("p.fa", PANEL));
    const RunResult plain = run_ambrel(plainArgs, in_dir(other));
    dir.write("g.2bit", genome());
    const std::string p = dir.write("p.fa", PANEL);
    args.push_back("--report=r.html");
    args.push_back(p);
    const RunResult r = run_ambrel(args, in_dir(dir));
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, plain.out);
    EXPECT_EQ(steady(r.err), steady(plain.err));

    const std::string page = dir.read("r.html");
    // The same page at one thread (but for the minute it was written).
    RunOptions oneThread = in_dir(dir);
    oneThread.env = {{"OMP_NUM_THREADS", "1"}};
    ASSERT_EQ(run_ambrel(args, oneThread).exitStatus, 0);
    auto undated = [](std::string text) {
      const size_t at = text.find("data-fact=\"date\">");
      return at == std::string::npos ? text : text.erase(at, text.find('<', at) - at);
    };
    EXPECT_EQ(undated(dir.read("r.html")), undated(page));
    EXPECT_EQ(fact(page, "primers"), "4");
    EXPECT_EQ(fact(page, "groups"), "2");
    EXPECT_EQ(fact(page, "amplicons"), "2");
    EXPECT_EQ(fact(page, "amplicons-found"), "2");
    EXPECT_EQ(fact(page, "pools"), "2");
    EXPECT_EQ(fact(page, "values").rfind(deltaG ? "deltaG at 318.15 K" : "bond score", 0), 0u);
    EXPECT_EQ(fact(page, "files"), p + ", g.2bit");

    // One bar per amplicon, in the pool its primers were written to.
    std::vector<std::string> pools[2] = {names_in(dir.read("pool-1.txt")), names_in(dir.read("pool-2.txt"))};
    auto written_pool = [&](const std::string &name) {
      for (int k = 0; k < 2; k++)
        if (std::find(pools[k].begin(), pools[k].end(), name) != pools[k].end()) return std::to_string(k + 1);
      return std::string("?");
    };
    std::vector<std::string> bars = values_after(page, "<rect class=\"amplicon", '>');
    ASSERT_EQ(bars.size(), 2u);
    std::map<std::string, std::string> poolOf;
    for (const std::string &bar : bars)
      poolOf[values_after(bar, "data-amplicon=\"", '"').at(0)] = values_after(bar, "data-pool=\"", '"').at(0);
    EXPECT_EQ(poolOf, (std::map<std::string, std::string>{{"X-F/X-R", written_pool("X-F")},
                                                           {"Y-F/Y-R", written_pool("Y-F")}}));
    EXPECT_NE(poolOf["X-F/X-R"], poolOf["Y-F/Y-R"]);
    EXPECT_EQ(page.find("amplicon overlap"), std::string::npos);  // none overlaps within its pool

    // Each pool's histogram is the whole-file counts of that pool's primers
    // (with the tag the panel puts on them).
    for (int k = 1; k <= 2; k++) {
      const std::string file = dir.write("counts-" + std::to_string(k) + ".fa",
                                         TAG + dir.read("pool-" + std::to_string(k) + ".txt"));
      RunResult counts = run_ambrel(deltaG ? std::vector<std::string>{"--dg", "--counts", file}
                                           : std::vector<std::string>{"--counts", file},
                                    in_dir(dir));
      ASSERT_EQ(counts.exitStatus, 0);
      EXPECT_EQ(histogram(page, k), counts_of_table(counts.out, deltaG)) << "pool " << k << (deltaG ? " deltaG" : "");
      EXPECT_FALSE(histogram(page, k).empty());
    }
  }
}

TEST(ReportCli, SettingsNameTheDuplexModel) {
  for (const char *model : {"--dg-model=duplex", "--dg-model=span"}) {
    TempDir dir;
    const std::string p = dir.write("p.fa", PANEL);
    const RunResult r = run_ambrel({"--dg", model, "--seedless", "--pools=2,0", "--report=r.html", p}, in_dir(dir));
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const std::string values = fact(dir.read("r.html"), "values");
    EXPECT_EQ(values.rfind("deltaG at 318.15 K", 0), 0u) << values;
    const std::string tail = ", duplex model";
    EXPECT_EQ(values.size() > tail.size() && values.compare(values.size() - tail.size(), tail.size(), tail) == 0,
              std::string(model) == "--dg-model=duplex")
        << values;
  }
}

TEST(ReportCli, NamesFromTheUserShowAsTextAndNothingRuns) {
  TempDir dir;
  const std::string p = dir.write("<script>alert(1)<script>.fa",
                                  TAG + ">\"onload=alert(1) <b>X-F\n" + XF + "\n>\"onload=alert(1) <b>X-R\n" + XR +
                                      "\n>Y-F\n" + YF + "\n>Y-R\n" + YR + "\n");
  RunResult r = run_ambrel({"--seedless", "--pools=2,0", "--report=r.html", p}, in_dir(dir));
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const std::string page = dir.read("r.html");
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_EQ(page.find("\"onload"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;script&gt;.fa"), std::string::npos);
  EXPECT_NE(page.find("&quot;onload=alert(1) &lt;b&gt;X-F"), std::string::npos);
}

TEST(ReportCli, APageThatCannotBeWrittenFailsTheRun) {
  TempDir dir;
  const std::string p = dir.write("p.fa", PANEL);
  const RunResult plain = run_ambrel({"--counts", p}, in_dir(dir));
  // A page that cannot be made is refused before any work; one whose writes
  // fail is found when it is written, after the run.
  for (std::string target : {dir.path("no-such-folder/r.html"), std::string("/dev/full")}) {
    RunResult r = run_ambrel({"--counts", "--report=" + target, p}, in_dir(dir));
    EXPECT_EQ(r.exitStatus, 1) << target;
    EXPECT_EQ(r.out, target == "/dev/full" ? plain.out : "") << target;
    EXPECT_EQ(r.err, plain.err + "Could not write to " + target + "\n") << target;
  }
  EXPECT_FALSE(dir.exists("no-such-folder"));
  // Without pools the page still has the run's facts.
  RunResult r = run_ambrel({"--counts", "--report=r.html", p}, in_dir(dir));
  EXPECT_EQ(r.exitStatus, 0);
  const std::string page = dir.read("r.html");
  EXPECT_EQ(fact(page, "pools"), "not pooled");
  EXPECT_EQ(fact(page, "primers"), "4");
}

}  // namespace
