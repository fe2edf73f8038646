// A slow, direct pair score to check the bit-parallel one against: one base
// at a time over every antiparallel alignment of two sequences (5' to 3').
#pragma once

#include <algorithm>
#include <string>

#include "primers/primer.hpp"

namespace scoring_test {

// Bases an IUPAC letter may stand for, as a mask A=8 C=4 G=2 T=1.
inline int bases_of(char c) { return base_code(static_cast<unsigned char>(c)); }

inline bool can_pair(char x, char y) {
  int bx = bases_of(x), by = bases_of(y);
  // complement of a set: swap A<->T and C<->G
  int cy = ((by & 8) ? 1 : 0) | ((by & 1) ? 8 : 0) | ((by & 4) ? 2 : 0) | ((by & 2) ? 4 : 0);
  return (bx & cy) != 0;
}

// Direct definition: slide the two strands antiparallel, count +1 for every
// facing pair that can pair and -1 for every other, keep the best, at least 0.
inline int reference_score(const std::string &a, const std::string &b) {
  const int l1 = int(a.size()), l2 = int(b.size());
  int best = 0;
  for (int k = l2 - 1; k >= -(l1 - 1); --k) {
    int value = 0;
    for (int i = 0; i < l1; ++i) {
      int j = i + k;  // base i from the 3' end of a faces base j from the 5' end of b
      if (j < 0 || j >= l2) continue;
      value += can_pair(a[l1 - 1 - i], b[j]) ? 1 : -1;
    }
    best = std::max(best, value);
  }
  return best;
}

}  // namespace scoring_test
