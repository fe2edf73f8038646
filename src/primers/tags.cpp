// Tags on and off: the tag's bases go above the primer in the forward record
// (the new 5' end) and below it in the reversed record. A plain primer meeting
// a degenerate tag is converted to the four-plane form, and stays so.
#include "primers/tags.hpp"

namespace {

// Brings the primer's two records and the tag to one form. Returns the tag in
// that form (a copy; the stored tag never changes).
template <class W>
Primer<W> match_forms(Primer<W> &forward, Primer<W> &reversed, const Primer<W> &tag) {
  if (!tag.degenerate && !forward.degenerate) return tag;
  forward = to_four_plane(forward);
  reversed = to_four_plane(reversed);
  return to_four_plane(tag);
}

// Calls visit(forward, reversed, tag) for every primer that has a tag, with
// the three in one form.
template <class W, class Visit>
void for_each_tagged(const PrimerSet &set, PrimerArrays<W> &arrays, Visit visit) {
  for (int i = 0; i < set.numPrimers; i++) {
    int32_t ti = set.tagIndex[i];
    if (ti < 0 || static_cast<size_t>(ti) >= arrays.tags.size()) continue;
    Primer<W> &f = arrays.forward[i];
    Primer<W> &r = arrays.reversed[i];
    visit(f, r, match_forms(f, r, arrays.tags[ti]));
  }
}

template <class W>
void apply_tags_w(PrimerSet &set, PrimerArrays<W> &arrays) {
  for_each_tagged(set, arrays, [](Primer<W> &f, Primer<W> &r, const Primer<W> &t) {
    int p = primer_length(f);
    int tlen = primer_length(t);
    Primer<W> rt = reverse_primer(t);
    if (t.degenerate) {
      f.aBits |= shl(t.aBits, p);
      f.cBits |= shl(t.cBits, p);
      f.gBits |= shl(t.gBits, p);
      f.tBits |= shl(t.tBits, p);
      r.aBits = shl(r.aBits, tlen) | rt.aBits;
      r.cBits = shl(r.cBits, tlen) | rt.cBits;
      r.gBits = shl(r.gBits, tlen) | rt.gBits;
      r.tBits = shl(r.tBits, tlen) | rt.tBits;
    } else {
      f.atBits |= shl(t.atBits, p);
      f.gtBits |= shl(t.gtBits, p);
      f.validBits |= shl(t.validBits, p);
      r.atBits = shl(r.atBits, tlen) | rt.atBits;
      r.gtBits = shl(r.gtBits, tlen) | rt.gtBits;
      r.validBits = shl(r.validBits, tlen) | t.validBits;
    }
  });
}

template <class W>
void remove_tags_w(PrimerSet &set, PrimerArrays<W> &arrays) {
  for_each_tagged(set, arrays, [](Primer<W> &f, Primer<W> &r, const Primer<W> &t) {
    int len = primer_length(f);
    int tlen = primer_length(t);
    W mask = ~shl(occupied_bits(t), len - tlen);
    if (t.degenerate) {
      f.aBits &= mask;
      f.cBits &= mask;
      f.gBits &= mask;
      f.tBits &= mask;
      r.aBits = shr(r.aBits, tlen);
      r.cBits = shr(r.cBits, tlen);
      r.gBits = shr(r.gBits, tlen);
      r.tBits = shr(r.tBits, tlen);
    } else {
      f.atBits &= mask;
      f.gtBits &= mask;
      f.validBits &= mask;
      r.atBits = shr(r.atBits, tlen);
      r.gtBits = shr(r.gtBits, tlen);
      r.validBits = shr(r.validBits, tlen);
    }
  });
}

}  // namespace

void apply_tags(PrimerSet &set) {
  with_width(set, [&](auto &arrays) { apply_tags_w(set, arrays); });
}

void remove_tags(PrimerSet &set) {
  with_width(set, [&](auto &arrays) { remove_tags_w(set, arrays); });
}
