// Pair deltaG: every antiparallel alignment of two primers priced with the
// nearest-neighbour table, written once for both word widths. Overlap, pairing
// and the lone-pair filter are whole-word operations; the steps inside the
// chosen duplex are looked up from small per-position codes made once per pair.
#include "thermo/pair_dg.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "scoring/pair_score.hpp"

namespace {

constexpr float infinity = std::numeric_limits<float>::infinity();

// Bit p of w; 0 for a position at or above the width (the base past a
// primer's end when it fills the word).
template <class W>
unsigned bit(W w, int p) {
  return static_cast<unsigned>(shr(w, p)) & 1u;
}

// Base set of position p as a 4-bit mask: bit 0 A, 1 C, 2 G, 3 T (the IUPAC
// code's bits in reverse order).
template <class W>
unsigned base_set(const Primer<W> &p, int pos) {
  const unsigned code = static_cast<unsigned>(base_code_at(p, pos));
  return (code >> 3 & 1) | (code >> 2 & 1) << 1 | (code >> 1 & 1) << 2 | (code & 1) << 3;
}

// Lone-pair filter: drop a pair whose upper neighbour is an overlapping
// mismatch and whose lower neighbour is not a pair.
template <class W>
W kept_pairs(W overlap, W pairs) {
  return pairs & ~(((overlap & ~pairs) >> 1) & (~pairs << 1));
}

// partial[k][x]: the index bits base x (A, C, G, T) sets at place k; place 1
// carries weights 128 (weak) and 32 (G/T), place 2 64 and 16, place 3 8 and 2,
// place 4 4 and 1.
constexpr unsigned partial[4][4] = {{128, 0, 32, 160}, {64, 0, 16, 80}, {8, 0, 2, 10}, {4, 0, 1, 5}};

// Minimum of 0 and of the table over every choice of one base per place. The
// minimum is the same in any visiting order (a NaN entry never wins a
// comparison), so single bases take a direct lookup and sets nested loops.
float min_stack_of_sets(const DGTable &t, unsigned s0, unsigned s1, unsigned s2, unsigned s3) {
  float m = 0.0f;
  if (!((s0 & (s0 - 1)) | (s1 & (s1 - 1)) | (s2 & (s2 - 1)) | (s3 & (s3 - 1)))) {
    if (!(s0 && s1 && s2 && s3)) return m;
    const float v = t.dG[partial[0][__builtin_ctz(s0)] + partial[1][__builtin_ctz(s1)] +
                         partial[2][__builtin_ctz(s2)] + partial[3][__builtin_ctz(s3)]];
    return v < m ? v : m;
  }
  for (int x0 = 0; x0 < 4; x0++) {
    if (!(s0 >> x0 & 1)) continue;
    for (int x1 = 0; x1 < 4; x1++) {
      if (!(s1 >> x1 & 1)) continue;
      for (int x2 = 0; x2 < 4; x2++) {
        if (!(s2 >> x2 & 1)) continue;
        for (int x3 = 0; x3 < 4; x3++) {
          if (!(s3 >> x3 & 1)) continue;
          const float v = t.dG[partial[0][x0] + partial[1][x1] + partial[2][x2] + partial[3][x3]];
          if (v < m) m = v;
        }
      }
    }
  }
  return m;
}

// Per-position codes of one primer, made once per pair so that a step costs
// two byte loads and a table lookup whatever the shift. Positions are the
// primer's own bit numbers (primer 1 forward, primer 2 reversed).
//   step[k] = 8 w(k+1) + 4 w(k) + 2 g(k+1) + g(k): the window's half of a step
//     index, for primer 1 already shifted up by 4 into the high half. In
//     four-plane form w = A|T and g = G|T, which is exact where both places
//     hold one base;
//   set[k] (four-plane form): the base set of position k;
//   multi[k] (four-plane form): 1 when position k or k+1 does not hold
//     exactly one base, so the step needs the minimum over base choices.
// The arrays have room for the 8-byte stores that fill them.
template <class W>
struct PrimerCodes {
  uint8_t step[word_bits<W> + 8];
  uint8_t set[word_bits<W> + 8];
  uint8_t multi[word_bits<W> + 8];
};

template <class W>
struct PairCodes {
  PrimerCodes<W> first, second;
};

// spread[b]: bit j of b moved to bit 0 of byte j.
constexpr auto make_spread() {
  struct Table {
    uint64_t v[256];
  } t{};
  for (int b = 0; b < 256; b++)
    for (int j = 0; j < 8; j++)
      if (b >> j & 1) t.v[b] |= uint64_t(1) << (8 * j);
  return t;
}
constexpr auto spread = make_spread();

uint64_t spread8(uint64_t bits) { return spread.v[bits & 0xff]; }

static_assert(std::endian::native == std::endian::little, "codes are stored 8 per little-endian word");

void store8(uint8_t *to, uint64_t bytes) { std::memcpy(to, &bytes, 8); }

// Eight positions at a time: base .. base+7 from the planes shifted down by
// base (bits past the word read as 0, i.e. no base).
template <class W, bool Four>
void fill_codes(const Primer<W> &p, int len, int stepShift, PrimerCodes<W> &code) {
  W weak = p.atBits, gt = p.gtBits, multi = 0;
  if constexpr (Four) {
    weak = p.aBits | p.tBits;
    gt = p.gBits | p.tBits;
    const W a = p.aBits, c = p.cBits, g = p.gBits, t = p.tBits;
    const W one = (a ^ c ^ g ^ t) & ~((a & c) | (a & g) | (a & t) | (c & g) | (c & t) | (g & t));
    multi = ~one | ~one >> 1;
  }
  for (int base = 0; base < len; base += 8) {
    const uint64_t w = uint64_t(shr(weak, base)), g = uint64_t(shr(gt, base));
    // Each byte holds a 4-bit code, so shifting the word by 4 moves each code
    // into the high half of its own byte.
    store8(code.step + base, (spread8(w) << 2 | spread8(w >> 1) << 3 | spread8(g) | spread8(g >> 1) << 1) << stepShift);
    if constexpr (Four) {
      const uint64_t a = uint64_t(shr(p.aBits, base)), c = uint64_t(shr(p.cBits, base));
      const uint64_t gg = uint64_t(shr(p.gBits, base)), t = uint64_t(shr(p.tBits, base));
      store8(code.set + base, spread8(a) | spread8(c) << 1 | spread8(gg) << 2 | spread8(t) << 3);
      store8(code.multi + base, spread8(uint64_t(shr(multi, base))));
    }
  }
}

// Price of the step (F+1, F) at shift s, from the codes of primer 1 at its
// own position k = F - s and of primer 2 at F.
template <class W, bool Four>
float step_price(const DGTable &t, const PairCodes<W> &c, int k, int F) {
  const float v = t.dG[unsigned(c.first.step[k] | c.second.step[F])];
  if constexpr (Four) {
    if (c.first.multi[k] | c.second.multi[F])
      return min_stack_of_sets(t, c.first.set[k + 1], c.first.set[k], c.second.set[F + 1], c.second.set[F]);
    return v < 0.0f ? v : 0.0f;  // as min_stack_of_sets for single bases
  }
  return v;
}

// The words the alignment walk moves: the plain form, or the four planes.
template <class W, bool Four>
using WalkWords = std::conditional_t<Four, pair_walk::PlaneWords<W>, pair_walk::PlainWords<W>>;

template <class W, bool Four>
WalkWords<W, Four> walk_words_of(const Primer<W> &p) {
  if constexpr (Four)
    return {p.aBits, p.cBits, p.gBits, p.tBits};
  else
    return pair_walk::plain_words(p);
}

// deltaG of one alignment at shift s, +infinity when no pair survives the
// filter. `a` is primer 1 placed by the walk (plain words when Four is false,
// else its four planes); `overlap` is its common occupancy with primer 2, not
// empty, and `match` the facing positions that pair.
template <class W, bool Four>
[[gnu::always_inline]] inline float price_alignment(const DGTable &t, const PairCodes<W> &c,
                                                    const WalkWords<W, Four> &a, W overlap, W match, int s) {
  const W kept = kept_pairs(overlap, match);
  if (!kept) return infinity;
  const int hi = highest_bit(kept), lo = lowest_bit(kept);
  // Initiation: G.C when primer 1 has (or, degenerate, may have) C or G there.
  auto init = [&](int p) {
    bool strong;
    if constexpr (Four)
      strong = bit(W(a.c | a.g), p);
    else
      strong = !bit(a.at, p);
    return strong ? t.dG[DG_INIT_GC] : t.dG[DG_INIT_AT];
  };
  const float initHi = init(hi), initLo = init(lo);
  float v = initHi;
  for (int F = hi - 1, k = hi - 1 - s; F >= lo; F--, k--) v = v + step_price<W, Four>(t, c, k, F);
  v = v + initLo;
  return v;
}

template <class W, bool Four>
void make_codes(const Primer<W> &p1, const Primer<W> &p2, PairCodes<W> &c) {
  fill_codes<W, Four>(p1, highest_bit(occupied_bits(p1)) + 1, 4, c.first);
  fill_codes<W, Four>(p2, highest_bit(occupied_bits(p2)) + 1, 0, c.second);
}

template <class W, bool Four>
float best_alignment(const DGTable &t, const Primer<W> &p1, const Primer<W> &p2, int32_t *bestOffset) {
  const W occ1 = occupied_bits(p1), occ2 = occupied_bits(p2);
  if (!occ1 || !occ2) return infinity;
  PairCodes<W> c;
  make_codes<W, Four>(p1, p2, c);
  const int top2 = highest_bit(occ2);
  float best = infinity;
  // The pair score's walk: primer 1 placed at every shift s from top2 down
  // while it still overlaps primer 2.
  pair_walk::walk_words<W>(walk_words_of<W, Four>(p1), walk_words_of<W, Four>(p2),
                           [&](int s, W overlap, W match, const WalkWords<W, Four> &placed) {
                             const float v = price_alignment<W, Four>(t, c, placed, overlap, match, s);
                             if (v < best) {
                               best = v;
                               if (bestOffset) *bestOffset = top2 - s;
                             }
                           });
  return best;
}

// One alignment at shift s, priced as best_alignment prices it.
template <class W, bool Four>
float price_at_shift(const DGTable &t, const Primer<W> &p1, const Primer<W> &p2, W overlap, int s) {
  PairCodes<W> c;
  make_codes<W, Four>(p1, p2, c);
  const WalkWords<W, Four> placed = walk_words_of<W, Four>(p1).shifted(s);
  const W match = overlap & placed.pairs_with(walk_words_of<W, Four>(p2));
  return price_alignment<W, Four>(t, c, placed, overlap, match, s);
}

}  // namespace

template <class W>
float min_stack_dG(const DGTable &t, const Primer<W> &a, const Primer<W> &b, int F) {
  return min_stack_of_sets(t, base_set(a, F + 1), base_set(a, F), base_set(b, F + 1), base_set(b, F));
}

template <class W>
float pair_dG(const DGTable &t, const Primer<W> &primer1, const Primer<W> &primer2, int32_t *bestOffset) {
  if (!primer1.degenerate && !primer2.degenerate)
    return best_alignment<W, false>(t, primer1, primer2, bestOffset);
  return best_alignment<W, true>(t, to_four_plane(primer1), to_four_plane(primer2), bestOffset);
}

template <class W>
DGAlignment dg_at_offset(const DGTable &t, const Primer<W> &primer1, const Primer<W> &primer2,
                         int32_t offsetIndex) {
  const W occ1 = occupied_bits(primer1), occ2 = occupied_bits(primer2);
  const int s = highest_bit(occ2) - offsetIndex;
  const W overlap = (s >= 0 ? shl(occ1, s) : shr(occ1, -s)) & occ2;
  // An offset index outside 0 .. len1+len2-2 has no overlap and no price.
  if (!overlap) return {infinity, s};
  if (!primer1.degenerate && !primer2.degenerate) return {price_at_shift<W, false>(t, primer1, primer2, overlap, s), s};
  return {price_at_shift<W, true>(t, to_four_plane(primer1), to_four_plane(primer2), overlap, s), s};
}

#define AMBREL_PAIR_DG_WIDTH(W)                                                                       \
  template float pair_dG<W>(const DGTable &, const Primer<W> &, const Primer<W> &, int32_t *);       \
  template DGAlignment dg_at_offset<W>(const DGTable &, const Primer<W> &, const Primer<W> &, int32_t); \
  template float min_stack_dG<W>(const DGTable &, const Primer<W> &, const Primer<W> &, int);

AMBREL_PAIR_DG_WIDTH(uint64_t)
AMBREL_PAIR_DG_WIDTH(u128)
