// One encoded primer or tag: four bit words, one bit per base, in a width of
// 64 or 128 bits. The plain form holds A/T, G/T and "any base" planes; the
// four-plane form holds one plane per nucleotide for IUPAC degenerate bases.
// Every operation here is one template over the word type.
#pragma once

#include <cstddef>
#include <cstdint>

#include "primers/bits.hpp"

template <class W>
struct Primer {
  using Word = W;
  // Plain form (degenerate == 0): atBits, gtBits, validBits, and an unused word.
  // Four-plane form (degenerate == 1): aBits, cBits, gBits, tBits.
  union {
    struct {
      W atBits, gtBits, validBits, unusedBits;
    };
    struct {
      W aBits, cBits, gBits, tBits;
    };
  };
  int32_t degenerate;

  constexpr Primer() : atBits(0), gtBits(0), validBits(0), unusedBits(0), degenerate(0) {}
};

using Primer64 = Primer<uint64_t>;
using Primer128 = Primer<u128>;

// IUPAC letters in code order: code = 8A + 4C + 2G + 1T, letter = this[code - 1].
inline constexpr char iupacByCode[] = "TGKCYSBAWRDMHVN";

// Code (1..15) of an accepted letter in either case, 0 for any other byte.
constexpr int base_code(unsigned char c) {
  switch (c | 0x20) {
    case 't': return 1;
    case 'g': return 2;
    case 'k': return 3;
    case 'c': return 4;
    case 'y': return 5;
    case 's': return 6;
    case 'b': return 7;
    case 'a': return 8;
    case 'w': return 9;
    case 'r': return 10;
    case 'd': return 11;
    case 'm': return 12;
    case 'h': return 13;
    case 'v': return 14;
    case 'n': return 15;
    default: return 0;
  }
}

// True for the letters that force the four-plane form.
constexpr bool is_degenerate_letter(unsigned char c) {
  int code = base_code(c);
  return code != 0 && code != 1 && code != 2 && code != 4 && code != 8;
}

// Bits that hold a base: validBits, or the union of the four planes.
template <class W>
constexpr W occupied_bits(const Primer<W> &p) {
  return p.degenerate ? (p.aBits | p.cBits | p.gBits | p.tBits) : p.validBits;
}

// The IUPAC code (8 A + 4 C + 2 G + 1 T) of the base at bit `pos`, in either
// form; 0 where the record holds no base (also at or above the word width).
template <class W>
inline int base_code_at(const Primer<W> &p, int pos) {
  if (p.degenerate)
    return 8 * int(shr(p.aBits, pos) & 1) + 4 * int(shr(p.cBits, pos) & 1) + 2 * int(shr(p.gBits, pos) & 1) +
           int(shr(p.tBits, pos) & 1);
  if (!(shr(p.validBits, pos) & 1)) return 0;
  const bool at = shr(p.atBits, pos) & 1, gt = shr(p.gtBits, pos) & 1;
  return at ? (gt ? 1 : 8) : (gt ? 2 : 4);
}

template <class W>
constexpr int primer_length(const Primer<W> &p) {
  return popcount(occupied_bits(p));
}

// The four-plane form of a plain record (a four-plane record is returned as is).
template <class W>
constexpr Primer<W> to_four_plane(const Primer<W> &p) {
  if (p.degenerate) return p;
  Primer<W> q;
  W at = p.atBits, gt = p.gtBits, v = p.validBits;
  q.aBits = at & v & ~gt;
  q.cBits = v & ~at & ~gt;
  q.gBits = gt & v & ~at;
  q.tBits = at & gt & v;
  q.degenerate = 1;
  return q;
}

// Encodes `len` bytes of sequence text in forward order: the first accepted
// letter ends at the highest bit, the last at bit 0. Bytes that are not one of
// the 15 IUPAC letters are skipped (the loader warns about them). The caller
// guarantees that no more than the word width of letters are accepted.
template <class W>
Primer<W> encode_primer(const char *text, size_t len) {
  bool four = false;
  for (size_t i = 0; i < len; i++)
    if (is_degenerate_letter(static_cast<unsigned char>(text[i]))) {
      four = true;
      break;
    }
  Primer<W> p;
  p.degenerate = four;
  for (size_t i = 0; i < len; i++) {
    int code = base_code(static_cast<unsigned char>(text[i]));
    if (!code) continue;
    if (four) {
      p.aBits = (p.aBits << 1) | W((code >> 3) & 1);
      p.cBits = (p.cBits << 1) | W((code >> 2) & 1);
      p.gBits = (p.gBits << 1) | W((code >> 1) & 1);
      p.tBits = (p.tBits << 1) | W(code & 1);
    } else {
      // A = 8, C = 4, G = 2, T = 1
      p.atBits = (p.atBits << 1) | W(code == 8 || code == 1);
      p.gtBits = (p.gtBits << 1) | W(code == 2 || code == 1);
      p.validBits = (p.validBits << 1) | W(1);
    }
  }
  return p;
}

// The same record with its bases in reversed bit order: 5' base at bit 0.
template <class W>
constexpr Primer<W> reverse_primer(const Primer<W> &f) {
  Primer<W> r;
  r.degenerate = f.degenerate;
  W occ = occupied_bits(f);
  if (!occ) return r;
  int len = highest_bit(occ) + 1;
  if (f.degenerate) {
    r.aBits = reverse_low(f.aBits, len);
    r.cBits = reverse_low(f.cBits, len);
    r.gBits = reverse_low(f.gBits, len);
    r.tBits = reverse_low(f.tBits, len);
  } else {
    r.atBits = reverse_low(f.atBits, len);
    r.gtBits = reverse_low(f.gtBits, len);
    r.validBits = f.validBits;
  }
  return r;
}
