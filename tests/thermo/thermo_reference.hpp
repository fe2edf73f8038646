// A base-by-base model of pair deltaG for the tests, free of any bit tricks:
// every alignment, every position, the lone-pair rule and the step sums
// written out as the model states them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "primers/primer.hpp"
#include "thermo/dg_model.hpp"

namespace thermo_test {

inline constexpr float inf = std::numeric_limits<float>::infinity();

// Base sets as masks: A = 1, C = 2, G = 4, T = 8.
inline unsigned base_set(char c) {
  const int code = base_code(static_cast<unsigned char>(c));  // 8A + 4C + 2G + 1T
  return (code >> 3 & 1) | (code >> 2 & 1) << 1 | (code >> 1 & 1) << 2 | (code & 1) << 3;
}

inline bool can_pair(unsigned s1, unsigned s2) {
  return ((s1 & 1) && (s2 & 8)) || ((s1 & 2) && (s2 & 4)) || ((s1 & 4) && (s2 & 2)) || ((s1 & 8) && (s2 & 1));
}

// Index bits of one base (0 = A, 1 = C, 2 = G, 3 = T): weak, G/T.
inline int weak_of(int x) { return x == 0 || x == 3; }
inline int gt_of(int x) { return x >= 2; }

// The alignment-by-alignment, base-by-base model, free of any bit tricks.
struct Reference {
  const DGTable &t;
  std::string seq1, seq2;
  bool four;  // price with the minimum over base choices, destabilising steps as 0

  unsigned set1(int p, int s) const {  // primer 1, base p - s places from its 3' end
    const int len1 = static_cast<int>(seq1.size());
    const int k = p - s;
    return k >= 0 && k < len1 ? base_set(seq1[len1 - 1 - k]) : 0;
  }
  unsigned set2(int p) const { return p >= 0 && p < static_cast<int>(seq2.size()) ? base_set(seq2[p]) : 0; }

  float stack(unsigned a1, unsigned b1, unsigned a2, unsigned b2) const {
    float m = four ? 0.0f : inf;
    for (int x0 = 0; x0 < 4; x0++)
      for (int x1 = 0; x1 < 4; x1++)
        for (int x2 = 0; x2 < 4; x2++)
          for (int x3 = 0; x3 < 4; x3++) {
            if (!(a1 >> x0 & 1) || !(b1 >> x1 & 1) || !(a2 >> x2 & 1) || !(b2 >> x3 & 1)) continue;
            const int index = 128 * weak_of(x0) + 64 * weak_of(x1) + 32 * gt_of(x0) + 16 * gt_of(x1) +
                              8 * weak_of(x2) + 4 * weak_of(x3) + 2 * gt_of(x2) + gt_of(x3);
            if (!four) return t.dG[index];
            m = std::min(m, t.dG[index]);
          }
    return m;
  }

  float alignment(int s) const {
    const int len2 = static_cast<int>(seq2.size());
    auto in_o = [&](int p) { return set1(p, s) && set2(p); };
    auto in_p = [&](int p) { return in_o(p) && can_pair(set1(p, s), set2(p)); };
    int hi = -1, lo = -1;
    for (int p = 0; p < len2; p++) {
      if (!in_p(p)) continue;
      const bool lone = p >= 1 && in_o(p + 1) && !in_p(p + 1) && !in_p(p - 1);
      if (lone) continue;
      if (lo < 0) lo = p;
      hi = p;
    }
    if (hi < 0) return inf;
    auto init = [&](int p) { return set1(p, s) & 6 ? t.dG[DG_INIT_GC] : t.dG[DG_INIT_AT]; };
    float v = init(hi);
    for (int F = hi - 1; F >= lo; F--) v = v + stack(set1(F + 1, s), set1(F, s), set2(F + 1), set2(F));
    return v + init(lo);
  }

  float best(int32_t &offset) const {
    const int len1 = static_cast<int>(seq1.size()), len2 = static_cast<int>(seq2.size());
    float b = inf;
    if (!len1 || !len2) return b;
    for (int q = 0; q <= len1 + len2 - 2; q++) {
      const float v = alignment(len2 - 1 - q);
      if (v < b) {
        b = v;
        offset = q;
      }
    }
    return b;
  }
};

inline bool has_degenerate(const std::string &s) {
  for (char c : s)
    if (is_degenerate_letter(static_cast<unsigned char>(c))) return true;
  return false;
}

// Bitwise float equality that also accepts two NaNs.
inline bool same_float(float a, float b) {
  return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

}  // namespace thermo_test
