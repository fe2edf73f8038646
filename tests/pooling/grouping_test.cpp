// Primer groups: the pool prefix, the name and sequence links, connected
// components, the fold of the pair table and the warnings.
#include <gtest/gtest.h>

#include <climits>

#include "fixtures.hpp"
#include "pooling/grouping.hpp"

using namespace pool_test;

namespace {

const char *kNoPairs =
    "WARNING: No primers are paired!\nPlease end your forward primers with -F\n"
    "and your reverse primers with -R or -B as instructed\n";

// Distinct 20-base sequences, one per letter, so that only names link them
// unless a case reuses one on purpose.
std::string seq(char which) {
  static std::vector<std::string> pool = [] {
    std::mt19937 rng(7);
    std::vector<std::string> v;
    for (int i = 0; i < 26; i++) v.push_back(random_bases(rng, 20));
    return v;
  }();
  return pool[which - 'a'];
}

struct GroupCase {
  const char *name;
  std::string fasta;
  std::vector<int32_t> leaders;
  std::string warnings;
};

class Grouping : public testing::TestWithParam<GroupCase> {};

TEST_P(Grouping, FindsComponentsAndWarns) {
  const GroupCase &c = GetParam();
  PrimerSet set = primers_from_text(c.fasta);
  ASSERT_GT(set.numPrimers, 0);
  const int n = set.numPrimers;
  std::vector<int32_t> table(pair_table_size(n), 1);
  std::vector<int32_t> fixedPool(n);
  for (int i = 0; i < n; i++) fixedPool[i] = fixed_pool_of(set.names[i]);
  testing::internal::CaptureStderr();
  std::vector<int32_t> leaders = group_primers(table.data(), fixedPool.data(), set);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warnings);
  EXPECT_EQ(leaders, c.leaders);

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int count = count_primer_groups(set);
  testing::internal::GetCapturedStderr();
  int expected = 0;
  for (int32_t l : c.leaders) expected += l == -1;
  EXPECT_EQ(count, expected);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Primer-group count is " + std::to_string(expected) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Grouping,
    testing::Values(
        GroupCase{"TwoPairs", fasta_of({{"X-F", seq('a')}, {"X-R", seq('b')}, {"Y-F", seq('c')}, {"Y-R", seq('d')}}),
                  {-1, 0, -1, 2}, ""},
        GroupCase{"LonePrimerWarned", fasta_of({{"X-F", seq('a')}, {"X-R", seq('b')}, {"Z", seq('c')}}),
                  {-1, 0, -1}, "Warning: ungrouped primer Z\n"},
        GroupCase{"NothingPaired", fasta_of({{"A-F", seq('a')}, {"B-R", seq('b')}}), {-1, -1}, kNoPairs},
        GroupCase{"SinglePrimer", fasta_of({{"A-F", seq('a')}}), {-1}, kNoPairs},
        GroupCase{"ForwardReverseAndProbe",
                  fasta_of({{"ABC-F", seq('a')}, {"ABC-R", seq('b')}, {"ABC-P", seq('c')}}), {-1, 0, 0}, ""},
        GroupCase{"SamePrefixGrouped", fasta_of({{"@1:X-F", seq('a')}, {"@1:X-R", seq('b')}}), {-1, 0}, ""},
        GroupCase{"DifferentPrefixesNotGrouped", fasta_of({{"@1:X-F", seq('a')}, {"@2:X-R", seq('b')}}), {-1, -1},
                  kNoPairs},
        GroupCase{"PrefixChangesLength", fasta_of({{"@1:X-F", seq('a')}, {"X-R", seq('b')}}), {-1, -1}, kNoPairs},
        GroupCase{"CaseMatters", fasta_of({{"abc-F", seq('a')}, {"ABC-R", seq('b')}}), {-1, -1}, kNoPairs},
        GroupCase{"LengthsDiffer", fasta_of({{"ABC-F", seq('a')}, {"ABCD-R", seq('b')}}), {-1, -1}, kNoPairs},
        GroupCase{"SameSequenceJoinsNameGroups",
                  fasta_of({{"A-F", seq('a')}, {"C-F", seq('c')}, {"C-R", seq('d')}, {"A-R", seq('c')}}),
                  {-1, 0, 0, 0}, ""},
        GroupCase{"SameSequenceOneFixed", fasta_of({{"@1:P", seq('a')}, {"Q1", seq('a')}, {"Q2", seq('b')}}),
                  {-1, 0, 0}, ""},
        GroupCase{"SameSequenceBothFixedNotLinked",
                  fasta_of({{"@1:Pa", seq('a')}, {"@1:Qbb", seq('a')}}), {-1, -1}, kNoPairs},
        GroupCase{"SameSequenceDifferentTagsNotLinked",
                  ">tagF\nACGTAC\n>M-F\n" + seq('a') + "\n>Nx\n" + seq('a') + "\n", {-1, -1}, kNoPairs}),
    [](const testing::TestParamInfo<GroupCase> &info) { return std::string(info.param.name); });

TEST(FixedPool, ReadsTheAtPrefix) {
  struct {
    const char *name;
    int32_t pool;
  } cases[] = {
      {"@1:X-F", 0},  {"@12:X", 11},   {"@0:X-F", -1},     {"@00:X", -1}, {"@x:X", -1},
      {"@:X", -1},    {"@3-X", -1},    {"X-F", -1},        {"", -1},      {"@3", -1},
      {"@3:", 2},     {"a@3:X", -1},   {"@2147483647:X", INT32_MAX - 1},
      // Too large for 32 bits: held at the largest pool rather than wrapping to a small one.
      {"@4294967297:X", INT32_MAX - 1}, {"@99999999999999999999999:X", INT32_MAX - 1},
  };
  for (const auto &c : cases) EXPECT_EQ(fixed_pool_of(c.name), c.pool) << c.name;
}

TEST(FoldIntoLeader, LeaderEntryHoldsWorstCrossValue) {
  // Groups A = {0: A-F, 1: A-R} and B = {2: B-F, 3: B-R}.
  const int n = 4;
  std::vector<int32_t> table = table_of(n, [](int i, int j) { return 10 * i + j; });
  table[pair_index(0, 0, n)] = 5;
  table[pair_index(3, 3, n)] = 6;
  PrimerSet set =
      primers_from_text(fasta_of({{"A-F", seq('a')}, {"A-R", seq('b')}, {"B-F", seq('c')}, {"B-R", seq('d')}}));
  std::vector<int32_t> fixedPool(n, -1);
  std::vector<int32_t> leaders = group_primers(table.data(), fixedPool.data(), set);
  ASSERT_EQ(leaders, (std::vector<int32_t>{-1, 0, -1, 2}));
  // Cross values were 02, 03, 12, 13: the leaders' entry keeps the largest.
  EXPECT_EQ(table[pair_index(0, 2, n)], 13);
  for (auto [i, j] : {std::pair{0, 1}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}) EXPECT_EQ(table[pair_index(i, j, n)], 0);
  EXPECT_EQ(table[pair_index(0, 0, n)], 5);  // diagonals untouched
  EXPECT_EQ(table[pair_index(3, 3, n)], 6);
}

// Folds member l's entries onto leader k (k < l) of a triangular table, one
// member at a time: the plain definition of the fold.
void fold_into_leader(int32_t *pairTable, int n, int k, int l) {
  pairTable[pair_index(k, l, n)] = 0;
  for (int m = 0; m < n; m++) {
    if (m == k || m == l) continue;
    int32_t &toLeader = pairTable[pair_index(k, m, n)];
    int32_t &fromMember = pairTable[pair_index(l, m, n)];
    if (fromMember > toLeader) toLeader = fromMember;
    fromMember = 0;
  }
}

// The linking rule applied to every pair, components by repeated relabelling,
// and the fold in the order k = 0.., l = k+1..: the plain definition.
std::vector<int32_t> reference_groups(const PrimerSet &set, const std::vector<int32_t> &fixedPool,
                                      std::vector<int32_t> &table) {
  const int n = set.numPrimers;
  std::vector<int32_t> label(n), leader(n, -1);
  for (int i = 0; i < n; i++) label[i] = i;
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++) {
      std::string a = set.names[i], b = set.names[j];
      bool byName = a.size() == b.size() && (a.size() <= 1 || a.compare(0, a.size() - 1, b, 0, b.size() - 1) == 0);
      bool bySequence = same_primer(set, i, j) && (fixedPool[i] == -1 || fixedPool[j] == -1);
      if (!(byName || bySequence) || label[i] == label[j]) continue;
      int from = std::max(label[i], label[j]), to = std::min(label[i], label[j]);
      for (int32_t &l : label)
        if (l == from) l = to;
    }
  for (int k = 0; k < n; k++)
    for (int l = k + 1; l < n; l++)
      if (leader[k] == -1 && leader[l] == -1 && label[k] == label[l]) {
        fold_into_leader(table.data(), n, k, l);
        leader[l] = k;
      }
  return leader;
}

TEST(GroupPrimers, MatchesThePlainDefinitionOnRandomPanels) {
  // Short names over a tiny alphabet and a few shared sequences make long
  // chains of name and sequence links, some through fixed primers.
  std::mt19937 rng(13);
  for (int trial = 0; trial < 30; trial++) {
    const int n = 2 + static_cast<int>(rng() % 40);
    std::vector<std::string> seqs = {"ACGTTGCAAC", "TTGACCAGTA", "GATTACAGAT", "CCATGGNACT"};
    std::string text = trial % 2 ? ">tagF\nGGGACT\n" : "";
    for (int i = 0; i < n; i++) {
      std::string name;
      if (rng() % 4 == 0) {
        name += '@';
        name += static_cast<char>('0' + rng() % 3);
        name += ':';
      }
      int len = static_cast<int>(rng() % 4);
      for (int c = 0; c < len; c++) name += "abF"[rng() % 3];
      std::string seq = rng() % 3 ? random_bases(rng, 12) : seqs[rng() % seqs.size()];
      text += '>';
      text += name;
      text += '\n';
      text += seq;
      text += '\n';
    }
    PrimerSet set = primers_from_text(text);
    ASSERT_EQ(set.numPrimers, n);
    std::vector<int32_t> fixedPool(n);
    for (int i = 0; i < n; i++) fixedPool[i] = fixed_pool_of(set.names[i]);
    std::vector<int32_t> table = table_of(n, [&](int, int) { return static_cast<int>(rng() % 20); });
    for (int i = 0; i < n; i++) table[pair_index(i, i, n)] = static_cast<int>(rng() % 5);
    std::vector<int32_t> expectedTable = table;
    std::vector<int32_t> expected = reference_groups(set, fixedPool, expectedTable);
    testing::internal::CaptureStderr();
    std::vector<int32_t> leaders = group_primers(table.data(), fixedPool.data(), set);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(leaders, expected) << "trial " << trial;
    EXPECT_EQ(table, expectedTable) << "trial " << trial;
  }
}

// Panels of a few thousand primers in the layouts primer files use: each
// amplicon's primers together, all forward primers before all reverse ones,
// probes, and oligos shared between amplicons (which join their groups), so
// that the fold's targets lie both along rows and down columns, across many
// rows and columns of the table.
TEST(GroupPrimers, FoldMatchesMemberByMemberFoldInLargeLayouts) {
  struct Layout {
    const char *name;
    int amplicons;
    bool forwardFirst;  // every -F record, then every -R record
    bool probes;        // a -P record after each amplicon's -R
    int sharedEvery;    // every so many amplicons reuse the first amplicon's forward sequence (0: none)
  };
  const Layout layouts[] = {
      {"adjacent pairs", 2100, false, false, 0},
      {"forward primers first", 2100, true, false, 0},
      {"probes and shared oligos", 400, false, true, 9},
      {"forward first with shared oligos", 500, true, false, 13},
  };
  std::mt19937 rng(29);
  for (const Layout &layout : layouts) {
    std::vector<std::pair<std::string, std::string>> forward, reverse, records;
    std::string shared = random_bases(rng, 22);
    for (int a = 0; a < layout.amplicons; a++) {
      const std::string name = "amp" + std::to_string(a);
      const bool share = layout.sharedEvery && a % layout.sharedEvery == 0;
      forward.push_back({name + "-F", share ? shared : random_bases(rng, 18 + static_cast<int>(rng() % 8))});
      reverse.push_back({name + "-R", random_bases(rng, 18 + static_cast<int>(rng() % 8))});
      if (layout.forwardFirst) continue;
      records.push_back(forward.back());
      records.push_back(reverse.back());
      if (layout.probes) records.push_back({name + "-P", random_bases(rng, 24)});
    }
    if (layout.forwardFirst) {
      records = forward;
      records.insert(records.end(), reverse.begin(), reverse.end());
    }
    PrimerSet set = primers_from_text(fasta_of(records));
    const int n = set.numPrimers;
    ASSERT_EQ(n, static_cast<int>(records.size())) << layout.name;
    std::vector<int32_t> fixedPool(n, -1);
    std::vector<int32_t> table = table_of(n, [&](int, int) { return static_cast<int>(rng() % 40); });
    std::vector<int32_t> expectedTable = table;
    std::vector<int32_t> expected = reference_groups(set, fixedPool, expectedTable);
    testing::internal::CaptureStderr();
    std::vector<int32_t> leaders = group_primers(table.data(), fixedPool.data(), set);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(leaders, expected) << layout.name;
    EXPECT_TRUE(table == expectedTable) << layout.name;  // 2-4 million entries: no listing of them
  }
}

TEST(GroupPrimers, NoTableGivesNothingAndPrintsNothing) {
  PrimerSet set = primers_from_text(fasta_of({{"A-F", seq('a')}, {"A-R", seq('b')}}));
  std::vector<int32_t> fixedPool(2, -1);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(group_primers(nullptr, fixedPool.data(), set).empty());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(GroupPrimers, WideSetComparesFullSequences) {
  // 70-base primers that differ only in their first base: the 128-bit width.
  std::mt19937 rng(3);
  std::string tail = random_bases(rng, 69);
  PrimerSet set = primers_from_text(fasta_of({{"Pa", "A" + tail}, {"Qbb", "C" + tail}, {"Rccc", "A" + tail}}));
  ASSERT_TRUE(is_wide(set));
  EXPECT_FALSE(same_primer(set, 0, 1));
  EXPECT_TRUE(same_primer(set, 0, 2));
}

TEST(GroupPrimers, DegenerateCopiesMatchOnAllFourPlanes) {
  PrimerSet set = primers_from_text(fasta_of({{"Pa", "ACGTNACGTA"}, {"Qbb", "ACGTNACGTA"}, {"Rccc", "ACGTKACGTA"}}));
  EXPECT_TRUE(same_primer(set, 0, 1));
  EXPECT_FALSE(same_primer(set, 0, 2));
}

}  // namespace
