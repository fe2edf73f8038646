// Loads the published panel in the shared data folder, when it is present, and
// checks that every primer comes back letter for letter under its name.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "primers/primer_file.hpp"
#include "primers/primer_output.hpp"

namespace {

const char *kPanel = "/work/shared/data/artic-v3/primers.fa";

TEST(RealPanel, PublishedPanelLoadsEveryPrimerUnchanged) {
  std::ifstream in(kPanel);
  if (!in) GTEST_SKIP() << "no shared data folder";
  std::vector<std::pair<std::string, std::string>> records;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] == '>')
      records.push_back({line.substr(1), ""});
    else if (!records.empty())
      records.back().second += line;
  }
  PrimerSet set;
  testing::internal::CaptureStderr();
  load_primers(set, std::fopen(kPanel, "rb"));
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(set.numPrimers, static_cast<int>(records.size()));
  EXPECT_EQ(err.substr(0, err.find('\n') + 1), std::to_string(records.size()) + " primers + 0 tags\n");
  EXPECT_FALSE(is_wide(set));
  for (int i = 0; i < set.numPrimers; i++) {
    EXPECT_EQ(set.names[i], records[i].first);
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    print_bases(i, f, set);
    std::fclose(f);
    EXPECT_EQ(std::string(buf, len), records[i].second);
    std::free(buf);
    EXPECT_EQ(set.tagIndex[i], -1);
  }
}

}  // namespace
