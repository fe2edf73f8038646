// Integer bond score of two primers: the best balance of complementary minus
// non-complementary facing bases over every antiparallel alignment, never below 0.
// Bit-parallel, one template for both word widths, inline for the hot loops.
#pragma once

#include <type_traits>

#include "primers/primer.hpp"

namespace pair_walk {

// The words of one primer in the form the pair test needs: the plain form
// (at, gt, valid) when both primers are plain, else the four planes.
template <class W>
struct PlainWords {
  W at, gt, valid;
  W occupied() const { return valid; }
  PlainWords shifted_left(int n) const { return {W(at << n), W(gt << n), W(valid << n)}; }
  PlainWords shifted_right(int n) const { return {W(at >> n), W(gt >> n), W(valid >> n)}; }
  PlainWords shifted(int n) const { return n >= 0 ? shifted_left(n) : shifted_right(-n); }
  // Facing positions that pair: equal A/T bits and different G/T bits (A-T, C-G).
  W pairs_with(const PlainWords &second) const { return ~(at ^ second.at) & (gt ^ second.gt); }
};

template <class W>
struct PlaneWords {
  W a, c, g, t;
  W occupied() const { return a | c | g | t; }
  PlaneWords shifted_left(int n) const { return {W(a << n), W(c << n), W(g << n), W(t << n)}; }
  PlaneWords shifted_right(int n) const { return {W(a >> n), W(c >> n), W(g >> n), W(t >> n)}; }
  PlaneWords shifted(int n) const { return n >= 0 ? shifted_left(n) : shifted_right(-n); }
  // A position pairs when any base it may stand for pairs with any base facing it.
  W pairs_with(const PlaneWords &second) const {
    return (a & second.t) | (c & second.g) | (g & second.c) | (t & second.a);
  }
};

template <class W>
PlainWords<W> plain_words(const Primer<W> &p) { return {p.atBits, p.gtBits, p.validBits}; }

template <class W>
PlaneWords<W> plane_words(const Primer<W> &p) {
  Primer<W> q = to_four_plane(p);
  return {q.aBits, q.cBits, q.gBits, q.tBits};
}

// Calls visit(k, overlap, match, placed), or visit(k, overlap, match) for a
// visitor that does not look at the placed words.
template <class Visit, class W, class Words>
inline void visit_placement(Visit &visit, int k, W overlap, W match, const Words &placed) {
  if constexpr (std::is_invocable_v<Visit &, int, W, W, const Words &>)
    visit(k, overlap, match, placed);
  else
    visit(k, overlap, match);
}

// Visits the offsets k = L2-1, L2-2, ... (bit i of `first` against bit i+k of
// `second`) until the first one whose overlap is empty, calling
// visit(k, overlap, match, placed) with both masks in `second`'s bit order and
// `first` as placed at that offset (see visit_placement).
// While a left shift by k would still push bits of `first` off the top of the
// word, each placement is made afresh from the unshifted words (all shifts are
// below the width, as k <= L2-1 < width). From then on no bit has been lost, so
// the next placement is the previous one shifted right by one.
template <class W, class Words, class Visit>
inline void walk_words(const Words &first, const Words &second, Visit &&visit) {
  const W u2 = second.occupied();
  const int len1 = highest_bit(first.occupied()) + 1;
  int k = highest_bit(u2);
  for (; k >= 0 && k + len1 > word_bits<W>; --k) {
    const Words placed = first.shifted_left(k);
    const W overlap = u2 & placed.occupied();
    if (!overlap) return;
    visit_placement(visit, k, overlap, W(overlap & placed.pairs_with(second)), placed);
  }
  Words placed = k >= 0 ? first.shifted_left(k) : first.shifted_right(-k);
  for (;; --k) {
    const W overlap = u2 & placed.occupied();
    if (!overlap) return;
    visit_placement(visit, k, overlap, W(overlap & placed.pairs_with(second)), placed);
    placed = placed.shifted_right(1);
  }
}

// The walk over a pair of primers, in the plain form when both are plain and
// in the four-plane form otherwise.
template <class W, class Visit>
inline void walk_offsets(const Primer<W> &first, const Primer<W> &second, Visit &&visit) {
  if (!first.degenerate && !second.degenerate)
    walk_words<W>(plain_words(first), plain_words(second), visit);
  else
    walk_words<W>(plane_words(first), plane_words(second), visit);
}

// The low 64 bits of every word, for primers whose bases all lie there.
template <class W>
Primer<uint64_t> low_words(const Primer<W> &p) {
  Primer<uint64_t> q;
  q.aBits = uint64_t(p.aBits);
  q.cBits = uint64_t(p.cBits);
  q.gBits = uint64_t(p.gBits);
  q.tBits = uint64_t(p.tBits);
  q.degenerate = p.degenerate;
  return q;
}

}  // namespace pair_walk

// Score of `first` (from `forward`: 3' base at bit 0) against `second` (from
// `reversed`: 5' base at bit 0). Symmetric in the pair of primers, 0 to the
// shorter length; allocates nothing and is safe to call from any thread.
template <class W>
inline int pair_score(Primer<W> first, Primer<W> second) {
  if constexpr (word_bits<W> > 64) {
    // Short primers of a wide set: the 64-bit walk gives the same values, since
    // bits pushed off the top of its words could only face bits at or above 64,
    // where neither primer has a base.
    if (!((occupied_bits(first) | occupied_bits(second)) >> 64))
      return pair_score(pair_walk::low_words(first), pair_walk::low_words(second));
  }
  int best = 0;
  pair_walk::walk_offsets(first, second, [&best](int, W overlap, W match) {
    const int value = 2 * popcount(match) - popcount(overlap);
    if (value > best) best = value;
  });
  return best;
}
