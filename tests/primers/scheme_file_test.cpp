// Recognising a primer file by its content, and the mapping of scheme names
// onto the grouping and pairing name rule, as tables of cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "primers/primer_file.hpp"
#include "primers/scheme_file.hpp"

namespace {

TEST(SchemeFile, FormIsRecognisedByContent) {
  struct Case {
    const char *label;
    std::string text;
    PrimerFileKind kind;
  };
  const std::vector<Case> cases = {
      {"FASTA", ">a-F\nACGT\n", PrimerFileKind::Fasta},
      {"FASTA after a byte-order mark and blank lines", "\xEF\xBB\xBF\n  \r\n>a-F\nACGT\n", PrimerFileKind::Fasta},
      {"FASTA without a header", "ACGTACGT\n", PrimerFileKind::Fasta},
      {"empty file", "", PrimerFileKind::Fasta},
      {"scheme BED behind a comment", "# artic-bed-version v3.0\nchr1\t1\t20\tX_1_LEFT\t1\t+\n",
       PrimerFileKind::SchemeBed},
      {"TSV table", "name\tpool\tseq\tlength\nX\t1\tACGT\t4\n", PrimerFileKind::PrimerTable},
      {"CSV table, other case", "Name,Sequence\r\nX,ACGT\r\n", PrimerFileKind::PrimerTable},
  };
  for (const Case &c : cases) EXPECT_EQ(detect_primer_file(c.text), c.kind) << c.label;
}

TEST(SchemeFile, SchemeNamesMapOntoTheGroupingAndPairingRule) {
  struct Case {
    const char *label;
    std::vector<std::string> names;
    std::vector<std::string> rule;
  };
  const std::vector<Case> cases = {
      {"main pair and alternates",
       {"nCoV-2019_7_LEFT", "nCoV-2019_7_LEFT_alt0", "nCoV-2019_7_RIGHT", "nCoV-2019_7_RIGHT_alt5"},
       {"nCoV-2019_7_F", "nCoV-2019_7_G", "nCoV-2019_7_R", "nCoV-2019_7_H"}},
      {"versioned names: the lowest index is the main primer",
       {"26b5d1c9_2_LEFT_2", "26b5d1c9_2_LEFT_1", "26b5d1c9_2_RIGHT_1"},
       {"26b5d1c9_2_G", "26b5d1c9_2_F", "26b5d1c9_2_R"}},
      {"only alternates: the lowest index leads",
       {"S_1_LEFT_alt3", "S_1_LEFT_alt1", "S_1_RIGHT"},
       {"S_1_G", "S_1_F", "S_1_R"}},
      {"names outside the scheme form stay as they are",
       {"X-F", "SARS-CoV-2_12_RIGHT", "SARS-CoV-2_12_LEFT", "LEFTY"},
       {"X-F", "SARS-CoV-2_12_R", "SARS-CoV-2_12_F", "LEFTY"}},
  };
  for (const Case &c : cases) {
    Scheme scheme;
    scheme.kind = PrimerFileKind::PrimerTable;
    for (const std::string &n : c.names) scheme.rows.push_back({0, n, "ACGT", "", 0, 0, 0, "", 0, 0, ""});
    std::vector<std::string> rule;
    ASSERT_TRUE(scheme_rule_names(scheme, rule)) << c.label;
    EXPECT_EQ(rule, c.rule) << c.label;
  }
}

// Table names are the users' text: letters such as "û" (0xC3 0xBB) or "ſ"
// (0xC5 0xBF) carry the bytes of a byte-order mark, and a field may hold a
// line end or edge blanks. Every row keeps its primer, its own name and its
// rule name as it is.
TEST(SchemeFile, TableNamesWithAnyBytesKeepTheirPrimersAndRuleNames) {
  const std::vector<std::string> names = {
      "cr\xC3\xBB"
      "e_1_LEFT",
      "cr\xC3\xBB"
      "e_1_RIGHT",
      "\xEF\xBB\xBF",
      "a\rb",
      "100%",
      "%25",
      " ",
      "\xC5\xBF_2_LEFT",
      "\xC5\xBF_2_RIGHT"};
  Scheme scheme;
  scheme.kind = PrimerFileKind::PrimerTable;
  for (size_t i = 0; i < names.size(); i++)
    scheme.rows.push_back({static_cast<int>(i) + 2, names[i], "ACGTACGTAC", "", 0, 0, 0, "", 0, 0, ""});
  PrimerSet set;
  load_scheme_primers(set, scheme);
  ASSERT_EQ(set.numPrimers, static_cast<int32_t>(names.size()));
  std::vector<std::string> expected;
  ASSERT_TRUE(scheme_rule_names(scheme, expected));
  EXPECT_EQ(expected[0],
            "cr\xC3\xBB"
            "e_1_F");
  EXPECT_EQ(expected[8], "\xC5\xBF_2_R");
  for (size_t i = 0; i < names.size(); i++) {
    EXPECT_STREQ(set.names[i], names[i].c_str());
    EXPECT_STREQ(set.ruleNames[i], expected[i].c_str());
  }
  free_primers(set);
}

TEST(SchemeFile, PoolFieldsEndInTheirNumber) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"1", 1}, {"nCoV-2019_2", 2}, {"pool12", 12}, {"A", 0}, {"", 0}};
  for (const auto &[field, number] : cases) EXPECT_EQ(trailing_number(field), number) << field;
}

}  // namespace
