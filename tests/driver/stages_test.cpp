// The batch stages end to end: what each option makes the program run, on
// which stream, in which order, compared with the same stage called directly
// on the same primer file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "genome/amplicons.hpp"
#include "pooling/group_matrix.hpp"
#include "pooling/pool_stats.hpp"
#include "primers/primer_file.hpp"
#include "primers/tags.hpp"
#include "run_program.hpp"
#include "scoring/score_reports.hpp"
#include "thermo/dg_model.hpp"
#include "thermo/dg_reports.hpp"

namespace {

using ambrel_test::run_ambrel;
using ambrel_test::RunOptions;
using ambrel_test::TempDir;

// Two amplicons with a tag pair: the tags change the counts.
const char *kTagged =
    ">tagF\nACACTGACGACATGG\n>tagR\nTACGGTAGCAGAGAC\n"
    ">amp1F\nACGTTGCAAGGCTTCAGTCA\n>amp1R\nTTGACCGATCGGATACCTGA\n"
    ">amp2F\nGGATCCTTAGCAGTCAGGTAC\n>amp2R\nCATGCAAGTCGTTAGGACTT\n";

// Only A and C: no two of these primers can pair, so every pool search ends
// at its first, perfect, assignment.
const char *kInert =
    ">a1F\nACCACAACCACACAAC\n>a1R\nCACCAACACCAAACCA\n"
    ">a2F\nAACCCACACAACCAAC\n>a2R\nCCAACACAACCACCAA\n"
    ">a3F\nACACCCAACACAACCA\n>a3R\nCAACCACACCCAACAA\n";

// As kInert, but a2F pairs with the others: the suggestion is 2 pools.
const char *kOneBond =
    ">a1F\nACCACAACCACACAAC\n>a1R\nCACCAACACCAAACCA\n"
    ">a2F\nGTTGTGTGGTTGTGGT\n>a2R\nCCAACACAACCACCAA\n"
    ">a3F\nACACCCAACACAACCA\n>a3R\nCAACCACACCCAACAA\n";

// The output of a report called here on the same file: `report` gets the
// loaded set and an output stream, which it closes.
std::string direct(const TempDir &dir, const std::string &fasta, bool tagged,
                   const std::function<void(PrimerSet &, FILE *)> &report) {
  // The set is loaded from a fresh read stream on the file. The EXPECT_GT below records a failure
  // when nothing was loaded, but the report still runs.
  PrimerSet set;
  load_primers(set, std::fopen(fasta.c_str(), "rb"));
  EXPECT_GT(set.numPrimers, 0);
  // Tags are applied only around the report call, and removed again before the set is freed.
  if (tagged) apply_tags(set);
  std::string out = dir.path("direct.txt");
  // Every call writes the same direct.txt, so the output is read back straight after the report. A
  // later call overwrites it. The report must close the stream so its buffered text is on disk
  // before read_file.
  report(set, std::fopen(out.c_str(), "w"));
  if (tagged) remove_tags(set);
  free_primers(set);
  return ambrel_test::read_file(out);
}

// Counts every match, overlapping ones too, because each search restarts one character past the
// last hit: "aa" occurs 3 times in "aaaa". An empty `what` matches at every position from 0 to
// text.size(), so it counts text.size() + 1.
size_t count_of(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
  return n;
}

// The program's --counts output must equal the score counts of the tagged set. The tagged and
// untagged tables differ, so a run that skipped the tags would fail here.
TEST(Counts, ScoreTableCountsTheTaggedPrimers) {
  TempDir dir;
  std::string fa = dir.write("p.fa", kTagged);
  auto r = run_ambrel({"--counts", fa});
  EXPECT_EQ(r.exitStatus, 0);
  std::string tagged = direct(dir, fa, true, [](PrimerSet &s, FILE *f) { print_score_counts(f, s); });
  std::string untagged = direct(dir, fa, false, [](PrimerSet &s, FILE *f) { print_score_counts(f, s); });
  EXPECT_EQ(r.out, tagged);
  EXPECT_NE(tagged, untagged);
}

// The earlier bare --dg must not win. The expected table comes from the two values given (330 and
// 1.5) plus 50 and 0 for the other fields. The table from default DGParams must differ, which
// shows the settings reach the counts.
TEST(Counts, DeltaGTableUsesTheSettingsOfTheLastDgOption) {
  TempDir dir;
  std::string fa = dir.write("p.fa", kTagged);
  auto r = run_ambrel({"--dg", "--counts", "--dg=330,1.5", fa});
  EXPECT_EQ(r.exitStatus, 0);
  DGParams settings{330.0f, 1.5f, 50.0f, 0.0f};
  auto table = build_dg_table(settings);
  auto defaults = build_dg_table(DGParams{});
  std::string want = direct(dir, fa, true, [&](PrimerSet &s, FILE *f) { count_dg_ranges(*table, f, s); });
  std::string other = direct(dir, fa, true, [&](PrimerSet &s, FILE *f) { count_dg_ranges(*defaults, f, s); });
  EXPECT_EQ(r.out, want);
  EXPECT_NE(want, other);
}

// With --self-omit, the output is the pool-stats heading and stats followed by the primer-pair
// counts between groups. This is built from two direct calls on the untagged set, joined in that
// order.
TEST(Counts, SelfOmitShowsTheSetAsOnePoolOfGroups) {
  TempDir dir;
  std::string fa = dir.write("p.fa", kTagged);
  auto r = run_ambrel({"--counts", "--self-omit", fa});
  EXPECT_EQ(r.exitStatus, 0);
  // Under the heading that says what it counts, then the primer pairs between groups.
  std::string stats = direct(dir, fa, false, [](PrimerSet &s, FILE *f) {
    GroupMatrix m;
    build_group_matrix(m, nullptr, nullptr, s);
    // Every primer goes in pool 0, so the whole set is reported as a single pool.
    std::vector<int32_t> pools(s.numPrimers, 0);
    print_pool_stats_heading(f, false);
    print_pool_stats(pools.data(), m.pairValue.data(), f, s);  // closes f
    free_group_matrix(m);
  });
  stats += direct(dir, fa, false, [](PrimerSet &s, FILE *f) {
    GroupMatrix m;
    std::vector<int64_t> betweenGroups;
    // The two extra arguments make build_group_matrix also fill betweenGroups, which the next call
    // prints.
    build_group_matrix(m, nullptr, nullptr, s, true, &betweenGroups);
    print_primer_pair_counts(betweenGroups, false, f, s);
    // direct expects the report to close its stream, and this report does not, so the lambda
    // closes it after the counts.
    std::fclose(f);
    free_group_matrix(m);
  });
  EXPECT_FALSE(stats.empty());
  EXPECT_EQ(r.out, stats);
}

// 5.9 must act as 5. The output for 6 differs, so the match shows the value was cut down rather
// than rounded up.
TEST(Bonds, ScoreThresholdIsCutTowardZero) {
  TempDir dir;
  std::string fa = dir.write("p.fa", kTagged);
  auto r = run_ambrel({"--print-bonds=5.9", fa});
  EXPECT_EQ(r.exitStatus, 0);
  std::string want = direct(dir, fa, true, [](PrimerSet &s, FILE *f) { print_bonds(f, 5, nullptr, s); });
  std::string higher = direct(dir, fa, true, [](PrimerSet &s, FILE *f) { print_bonds(f, 6, nullptr, s); });
  EXPECT_EQ(r.out, want);
  EXPECT_NE(want, higher);
}

TEST(Bonds, ScoreThresholdsBeyondAnyScoreListNothing) {
  TempDir dir;
  std::string fa = dir.write("p.fa", kTagged);
  // 1e39 lies beyond the float range and 1e30 does not. Both must run cleanly and list no bonds.
  for (const char *t : {"--print-bonds=1e30", "--print-bonds=1e39"}) {
    auto r = run_ambrel({t, fa});
    EXPECT_EQ(r.exitStatus, 0) << t;
    EXPECT_EQ(r.out, "") << t;
  }
  // Words and hexadecimal are not decimal numbers: they read as 0.
  std::string atZero = run_ambrel({"--print-bonds=0", fa}).out;
  EXPECT_FALSE(atZero.empty());
  // Each of these spellings must give exactly the output of a threshold of 0.
  for (const char *t : {"--print-bonds=nan", "--print-bonds=inf", "--print-bonds=0x3"})
    EXPECT_EQ(run_ambrel({t, fa}).out, atZero) << t;
  // Below every score: every pair is listed.
  auto all = run_ambrel({"--print-bonds=-1e30", fa});
  // A threshold of -1000 stands for any value below every score: both list every pair, so the two
  // outputs must match.
  std::string want = direct(dir, fa, true, [](PrimerSet &s, FILE *f) { print_bonds(f, -1000, nullptr, s); });
  EXPECT_EQ(all.out, want);
}

// In --dg mode, the threshold -4.5 goes to print_dg_bonds unchanged as a float, with the default
// table.
TEST(Bonds, DeltaGThresholdIsKeptAsGiven) {
  TempDir dir;
  std::string fa = dir.write("p.fa", kTagged);
  auto r = run_ambrel({"--dg", "--print-bonds=-4.5", fa});
  EXPECT_EQ(r.exitStatus, 0);
  auto table = build_dg_table(DGParams{});
  std::string want = direct(dir, fa, true, [&](PrimerSet &s, FILE *f) { print_dg_bonds(f, nullptr, *table, -4.5f, s); });
  EXPECT_FALSE(want.empty());
  EXPECT_EQ(r.out, want);
}

// The third field "-" sends every pool to standard output. Each of the three banners and each of
// the six primer names must appear exactly once.
TEST(Pools, HyphenPrefixWritesEveryPoolToStandardOutputWithItsBanner) {
  TempDir dir;
  std::string fa = dir.write("p.fa", kInert);
  auto r = run_ambrel({"--pools=3,0,-", "--seedless", fa});
  EXPECT_EQ(r.exitStatus, 0);
  for (const char *banner : {"--- Pool 1 of 3 ---", "--- Pool 2 of 3 ---", "--- Pool 3 of 3 ---"})
    EXPECT_EQ(count_of(r.out, banner), 1u) << banner;
  for (const char *name : {">a1F\n", ">a1R\n", ">a2F\n", ">a2R\n", ">a3F\n", ">a3R\n"})
    EXPECT_EQ(count_of(r.out, name), 1u) << name;
  // Forward and reverse primer of an amplicon travel together.
  EXPECT_EQ(r.out.find(">a1R\n"), r.out.find(">a1F\n") + 22);
}

// Without a third field, nothing is written to stdout or to the work directory. With "out-", the
// pools go to out-1.txt and out-2.txt, whose six ">a" headers cover all the primers.
TEST(Pools, PrefixNamesOneFilePerPoolAndNoPrefixWritesNone) {
  TempDir dir;
  std::string fa = dir.write("p.fa", kInert);
  RunOptions opt;
  opt.workDir = dir.path();
  auto none = run_ambrel({"--pools=2", "--seedless", fa}, opt);
  EXPECT_EQ(none.exitStatus, 0);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(dir.list(), std::vector<std::string>{"p.fa"});

  auto files = run_ambrel({"--pools=2,0,out-", "--seedless", fa}, opt);
  EXPECT_EQ(files.exitStatus, 0);
  EXPECT_EQ(files.out, "");
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"out-1.txt", "out-2.txt", "p.fa"}));
  std::string both = dir.read("out-1.txt") + dir.read("out-2.txt");
  EXPECT_EQ(count_of(both, ">a"), 6u);
}

// kInert has no pairing primers, so the suggestion is 1 pool. Each of the three forms must stop
// with exit 0, empty stdout, and stderr ending in the two-line message.
TEST(Pools, ASuggestionOfOnePoolEndsTheRunQuietly) {
  TempDir dir;
  std::string fa = dir.write("p.fa", kInert);
  for (const char *form : {"--pools", "--pools=?", "--pools=?,0,-"}) {
    auto r = run_ambrel({form, fa});
    EXPECT_EQ(r.exitStatus, 0) << form;
    EXPECT_EQ(r.out, "") << form;
    std::string tail = "Computer suggestion is 1 pools.\nCannot divide into fewer than 2 pools, so we've finished\n";
    ASSERT_GE(r.err.size(), tail.size());
    EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail) << form;
  }
}

// kOneBond yields a suggestion of 2. With "?", the search uses it and prints "Pool 2 of 2". With
// an explicit 3 plus --suggest-pools, the suggestion is still printed once, but 3 pools are made.
TEST(Pools, SuggestedNumberIsUsedUnlessTheUserGaveOne) {
  TempDir dir;
  std::string fa = dir.write("p.fa", kOneBond);
  auto suggested = run_ambrel({"--pools=?,0,-", "--seedless", fa});
  EXPECT_EQ(suggested.exitStatus, 0);
  EXPECT_EQ(count_of(suggested.err, "Computer suggestion is 2 pools.\n"), 1u);
  EXPECT_EQ(count_of(suggested.out, "--- Pool 2 of 2 ---"), 1u);

  auto given = run_ambrel({"--suggest-pools", "--pools=3,0,-", "--seedless", fa});
  EXPECT_EQ(given.exitStatus, 0);
  EXPECT_EQ(count_of(given.err, "Computer suggestion is 2 pools.\n"), 1u);
  EXPECT_EQ(count_of(given.out, "--- Pool 3 of 3 ---"), 1u);

  // Only a suggestion: no search.
  auto only = run_ambrel({"--suggest-pools", fa});
  EXPECT_EQ(only.exitStatus, 0);
  EXPECT_EQ(only.out, "");
  EXPECT_EQ(count_of(only.err, "Computer suggestion is 2 pools.\n"), 1u);
  EXPECT_EQ(count_of(only.err, "here goes"), 0u);
}

// Each refused case exits 1, prints the group count and minimum on stdout, and ends stderr with
// the refusal.
TEST(Pools, MaxCountBelowWhatThePoolsNeedIsRefusedWithAdvice) {
  TempDir dir;
  std::string fa = dir.write("p.fa", kOneBond);
  const std::string refusal = "Can't do that: --max-count is too low!\n";
  const std::string smallPools =
      "I suggest max 10 groups per pool for room to manoeuvre\n"
      "(I suggest don't worry about percentages with these small pools)\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      // 3 groups in 2 pools need at least 2 per pool.
      {{"--pools=2", "--max-count=1", fa},
       "Primer-group count is 3\nWith these parameters, we must allow at least 2 per pool, so:\n" + smallPools},
      // With the suggested number, twice that.
      {{"--pools=?", "--max-count=3", fa},
       "Primer-group count is 3\nWith these parameters, we must allow at least 4 per pool, so:\n" + smallPools},
  };
  // 3 groups in 2 pools need 2 per pool, so --max-count=1 is refused. With "?", the stated minimum
  // is 4, so --max-count=3 is refused too.
  for (const auto &c : cases) {
    auto r = run_ambrel(c.args);
    EXPECT_EQ(r.exitStatus, 1) << c.args[0];
    EXPECT_EQ(r.out, c.out) << c.args[0];
    ASSERT_GE(r.err.size(), refusal.size());
    EXPECT_EQ(r.err.substr(r.err.size() - refusal.size()), refusal) << c.args[0];
  }
  // Enough room: the search runs.
  auto ok = run_ambrel({"--pools=2,0,-", "--max-count=2", "--seedless", fa});
  EXPECT_EQ(ok.exitStatus, 0);
  EXPECT_EQ(count_of(ok.out, "--- Pool 2 of 2 ---"), 1u);
}

// Each genome line holds one amplicon: 10 Ts, the forward primer, 10 Gs, then the reverse
// complement of the reverse primer (a1R CACCAACACCAAACCA appears as TGGTTTGGTGTTGGTG).
TEST(Genome, StageRunsBeforePoolingAndWritesTheMultiplxFile) {
  TempDir dir;
  std::string fa = dir.write("p.fa", kInert);
  // A small genome holding the three amplicons, each reverse primer as its
  // reverse complement some bases after the forward one.
  std::string genome = dir.write("g.fa",
                                 ">chr1\n"
                                 "TTTTTTTTTTACCACAACCACACAACGGGGGGGGGGTGGTTTGGTGTTGGTGTTTTTTTTTTT\n"
                                 "AACCCACACAACCAACGGGGGGGGGGTTGGTGGTTGTGTTGGTTTTTTTTTTTTTTTTTTTTT\n"
                                 "ACACCCAACACAACCAGGGGGGGGGGTTGTTGGGTGTGGTTGTTTTTTTTTTTTTTTTTTTTT\n");
  std::string mx = dir.path("mx.txt");
  auto r = run_ambrel({"--genome=" + genome, "--multiplx=" + mx, "--pools=2,0,-", "--seedless", fa});
  EXPECT_EQ(r.exitStatus, 0);

  int numAmplicons = 0;
  std::string want = direct(dir, fa, false, [&](PrimerSet &s, FILE *f) {
    // For the multiplx file to match, these settings must be the ones the program uses for
    // --genome with --multiplx.
    AmpliconCheckSettings settings;
    settings.ampMax = 220;
    settings.multiplx = true;
    settings.skipVariants = true;
    numAmplicons = check_amplicons(std::fopen(genome.c_str(), "rb"), f, s, settings).numAmplicons;
    std::fclose(f);
  });
  EXPECT_EQ(numAmplicons, 3);
  EXPECT_FALSE(want.empty());
  // The file written by --multiplx must equal the direct amplicon check, and the run must still go
  // on to write both pools.
  EXPECT_EQ(ambrel_test::read_file(mx), want);
  EXPECT_EQ(count_of(r.out, "--- Pool 2 of 2 ---"), 1u);
}

}  // namespace
