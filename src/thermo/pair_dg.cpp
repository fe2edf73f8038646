// Pair deltaG: every antiparallel alignment of two primers priced with the
// nearest-neighbour table, written once for both word widths. Overlap, pairing
// and the lone-pair filter are whole-word operations; only the steps inside
// the chosen duplex are looked up one by one.
#include "thermo/pair_dg.hpp"

#include <limits>

namespace {

constexpr float infinity = std::numeric_limits<float>::infinity();

// Primer 1's planes placed at shift s in primer 2's frame: an unbounded shift
// cut to the word, so bits pushed past the top are simply gone.
template <class W>
Primer<W> placed(const Primer<W> &p, int s) {
  Primer<W> q;
  q.degenerate = p.degenerate;
  if (s >= 0) {
    q.aBits = shl(p.aBits, s);
    q.cBits = shl(p.cBits, s);
    q.gBits = shl(p.gBits, s);
    q.tBits = shl(p.tBits, s);
  } else {
    q.aBits = shr(p.aBits, -s);
    q.cBits = shr(p.cBits, -s);
    q.gBits = shr(p.gBits, -s);
    q.tBits = shr(p.tBits, -s);
  }
  return q;
}

template <class W>
unsigned bits2(W w, int F) {
  return static_cast<unsigned>(w >> F) & 3u;
}

template <class W>
bool bit(W w, int p) {
  return static_cast<unsigned>(w >> p) & 1u;
}

// Lone-pair filter: drop a pair whose upper neighbour is an overlapping
// mismatch and whose lower neighbour is not a pair.
template <class W>
W kept_pairs(W overlap, W pairs) {
  return pairs & ~(((overlap & ~pairs) >> 1) & (~pairs << 1));
}

// deltaG of one alignment, +infinity when no pair survives the filter. `a` is
// primer 1 already placed, `b` primer 2; both plain (Four = false) or both in
// four-plane form. `overlap` is their common occupancy, not empty.
template <class W, bool Four>
float price_alignment(const DGTable &t, const Primer<W> &a, const Primer<W> &b, W overlap) {
  W pairs;
  if constexpr (Four)
    pairs = (a.aBits & b.tBits) | (a.cBits & b.gBits) | (a.gBits & b.cBits) | (a.tBits & b.aBits);
  else
    pairs = overlap & ~(a.atBits ^ b.atBits) & (a.gtBits ^ b.gtBits);
  const W kept = kept_pairs(overlap, pairs);
  if (!kept) return infinity;
  const int hi = highest_bit(kept), lo = lowest_bit(kept);
  // Initiation: G.C when primer 1 has (or, degenerate, may have) C or G there.
  auto init = [&](int p) {
    bool strong;
    if constexpr (Four)
      strong = bit(W(a.cBits | a.gBits), p);
    else
      strong = !bit(a.atBits, p);
    return strong ? t.dG[DG_INIT_GC] : t.dG[DG_INIT_AT];
  };
  float v = init(hi);
  for (int F = hi - 1; F >= lo; F--) {
    if constexpr (Four) {
      v = v + min_stack_dG(t, a, b, F);
    } else {
      const unsigned index = bits2(a.atBits, F) << 6 | bits2(a.gtBits, F) << 4 |
                             bits2(b.atBits, F) << 2 | bits2(b.gtBits, F);
      v = v + t.dG[index];
    }
  }
  v = v + init(lo);
  return v;
}

template <class W, bool Four>
float best_alignment(const DGTable &t, const Primer<W> &p1, const Primer<W> &p2, int32_t *bestOffset) {
  const W occ1 = occupied_bits(p1), occ2 = occupied_bits(p2);
  const int top2 = highest_bit(occ2);
  float best = infinity;
  for (int q = 0;; q++) {
    const int s = top2 - q;
    const Primer<W> a = placed(p1, s);
    const W overlap = (s >= 0 ? shl(occ1, s) : shr(occ1, -s)) & occ2;
    if (!overlap) break;
    const float v = price_alignment<W, Four>(t, a, p2, overlap);
    if (v < best) {
      best = v;
      if (bestOffset) *bestOffset = q;
    }
  }
  return best;
}

}  // namespace

template <class W>
float min_stack_dG(const DGTable &t, const Primer<W> &a, const Primer<W> &b, int F) {
  // Base sets of the four places as 4-bit masks, bit 0 = A, 1 = C, 2 = G, 3 = T.
  auto set_at = [](const Primer<W> &p, int pos) -> unsigned {
    return unsigned(bit(p.aBits, pos)) | unsigned(bit(p.cBits, pos)) << 1 | unsigned(bit(p.gBits, pos)) << 2 |
           unsigned(bit(p.tBits, pos)) << 3;
  };
  const unsigned sets[4] = {set_at(a, F + 1), set_at(a, F), set_at(b, F + 1), set_at(b, F)};
  // partial[k][x]: the index bits base x (A, C, G, T) sets at place k; place 1
  // carries weights 128 (weak) and 32 (G/T), place 2 64 and 16, place 3 8 and 2,
  // place 4 4 and 1.
  static constexpr unsigned partial[4][4] = {
      {128, 0, 32, 160}, {64, 0, 16, 80}, {8, 0, 2, 10}, {4, 0, 1, 5}};
  // The minimum is the same in any visiting order (a NaN entry never wins a
  // comparison), so the places are visited by plain nested loops.
  float m = 0.0f;
  for (int x0 = 0; x0 < 4; x0++) {
    if (!(sets[0] >> x0 & 1)) continue;
    for (int x1 = 0; x1 < 4; x1++) {
      if (!(sets[1] >> x1 & 1)) continue;
      for (int x2 = 0; x2 < 4; x2++) {
        if (!(sets[2] >> x2 & 1)) continue;
        for (int x3 = 0; x3 < 4; x3++) {
          if (!(sets[3] >> x3 & 1)) continue;
          const float v = t.dG[partial[0][x0] + partial[1][x1] + partial[2][x2] + partial[3][x3]];
          if (v < m) m = v;
        }
      }
    }
  }
  return m;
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
  const int s = highest_bit(occupied_bits(primer2)) - offsetIndex;
  const bool four = primer1.degenerate || primer2.degenerate;
  const Primer<W> p1 = four ? to_four_plane(primer1) : primer1;
  const Primer<W> p2 = four ? to_four_plane(primer2) : primer2;
  const W occ1 = occupied_bits(p1);
  const W overlap = (s >= 0 ? shl(occ1, s) : shr(occ1, -s)) & occupied_bits(p2);
  if (!overlap) return {infinity, s};
  const Primer<W> a = placed(p1, s);
  const float v = four ? price_alignment<W, true>(t, a, p2, overlap) : price_alignment<W, false>(t, a, p2, overlap);
  return {v, s};
}

#define AMBREL_PAIR_DG_WIDTH(W)                                                                       \
  template float pair_dG<W>(const DGTable &, const Primer<W> &, const Primer<W> &, int32_t *);       \
  template DGAlignment dg_at_offset<W>(const DGTable &, const Primer<W> &, const Primer<W> &, int32_t); \
  template float min_stack_dG<W>(const DGTable &, const Primer<W> &, const Primer<W> &, int);

AMBREL_PAIR_DG_WIDTH(uint64_t)
AMBREL_PAIR_DG_WIDTH(u128)
