// Drawings of duplexes: overhangs on either side, bulges on either strand,
// internal loops, degenerate letters, and nothing for a duplex without pairs.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "thermo/duplex_display.hpp"

namespace {

// Draws into a memory stream opened with open_memstream. text and size are final only after
// fclose, and the caller then frees the buffer.
std::string drawn(const std::string &a, const std::string &b, std::vector<std::pair<int, int>> pairs) {
  const DuplexOligo oa = duplex_oligo(a.data(), a.size()), ob = duplex_oligo(b.data(), b.size());
  Duplex d;
  d.dG = -1.0f;
  d.pairs = std::move(pairs);
  char *text = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&text, &size);
  draw_duplex(out, oa, ob, d);
  std::fclose(out);
  std::string s(text, size);
  std::free(text);
  return s;
}

// pairs holds (index in a, index in b), both counted from 5' to 3'.
struct Case {
  const char *name;
  const char *a, *b;
  std::vector<std::pair<int, int>> pairs;
  const char *expected;
};

// The bottom strand b is printed reversed under a. A bar marks each paired column, and '-' fills
// the strand opposite a bulge. In the one-base bulge, the pairs jump from (1, 2) to (3, 1),
// leaving a's A at index 2 facing a gap.
TEST(DuplexDisplay, DrawsBothStrandsAntiparallelWithBarsUnderPairs) {
  const Case cases[] = {
      {"perfect", "GCGC", "GCGC", {{0, 3}, {1, 2}, {2, 1}, {3, 0}}, "5' GCGC 3'\n   ||||\n3' CGCG 5'\n"},
      {"overhangs on both sides of both strands", "TTGCA", "GGTGCA", {{2, 4}, {3, 3}, {4, 2}},
       "5' TTGCA 3'\n     |||\n3'  ACGTGG 5'\n"},
      {"b's 3' end longer than a's 5' end", "GC", "GCAAA", {{0, 1}, {1, 0}}, "5'    GC 3'\n      ||\n3' AAACG 5'\n"},
      {"bulge of one on the top strand", "GCAGC", "GCGC", {{0, 3}, {1, 2}, {3, 1}, {4, 0}},
       "5' GCAGC 3'\n   || ||\n3' CG-CG 5'\n"},
      {"bulge of two on the bottom strand", "GCGC", "GCTTGC", {{0, 5}, {1, 4}, {2, 1}, {3, 0}},
       "5' GC--GC 3'\n   ||  ||\n3' CGTTCG 5'\n"},
      {"internal loop 2x3", "GCAAGC", "GCCCCGC", {{0, 6}, {1, 5}, {4, 1}, {5, 0}},
       "5' GCAA-GC 3'\n   ||   ||\n3' CGCCCCG 5'\n"},
      {"degenerate letters as written", "GCNGC", "GCRGC", {{0, 4}, {1, 3}, {2, 2}, {3, 1}, {4, 0}},
       "5' GCNGC 3'\n   |||||\n3' CGRCG 5'\n"},
      {"no pairs: nothing", "AAAA", "AAAA", {}, ""},
  };
  // A case with no pairs must draw nothing at all.
  for (const Case &c : cases) EXPECT_EQ(drawn(c.a, c.b, c.pairs), c.expected) << c.name;
}

}  // namespace
