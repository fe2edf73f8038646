// Text drawing of a primer-primer bond: the summary of alignments tried and the
// antiparallel drawing with pairing marks, written once for both widths.
#include "scoring/bond_display.hpp"

#include <algorithm>

#include "scoring/pair_score.hpp"

namespace {

// The letter of the base at `bit`; '?' where the primer has none.
template <class W>
char base_letter(const Primer<W> &planes, int bit) {
  const int code = base_code_at(planes, bit);
  return code ? iupacByCode[code - 1] : '?';
}

// Bases from bit len-1 down to bit 0.
template <class W>
void put_bases(FILE *out, const Primer<W> &planes, int len) {
  for (int bit = len - 1; bit >= 0; --bit) fputc(base_letter(planes, bit), out);
}

void put_spaces(FILE *out, long long count) {
  for (long long i = 0; i < count; ++i) fputc(' ', out);
}

const char *shown_name(const char *name) { return (name && *name) ? name : "(no name)"; }

}  // namespace

template <class W>
void print_positions_tried(FILE *out, Primer<W> first, Primer<W> second) {
  int tried = 0, bonding = 0;
  pair_walk::walk_offsets(first, second, [&](int, W, W match) {
    ++tried;
    if (match) ++bonding;
  });
  fprintf(out, "Positions tried: %d\nBonding positions: %d%s\n", tried, bonding,
          bonding >= 2 ? "  (worst one shown here)" : "");
}

template <class W>
void draw_bond(FILE *out, int k, Primer<W> first, Primer<W> second) {
  W overlap = 0, match = 0;
  pair_walk::walk_offsets(first, second, [&](int offset, W o, W m) {
    if (offset == k) {
      overlap = o;
      match = m;
    }
  });
  // An offset where nothing faces has no drawing (and a far-off one would
  // otherwise ask for an indent of billions of blanks).
  if (!overlap) return;
  const long long len1 = highest_bit(occupied_bits(first)) + 1;
  const long long len2 = highest_bit(occupied_bits(second)) + 1;
  const long long top = highest_bit(overlap);
  const long long indent1 = std::max(0LL, len2 - len1 - k);
  const long long indent3 = std::max(0LL, len1 - len2 + k);

  const Primer<W> planes1 = to_four_plane(first), planes2 = to_four_plane(second);
  put_spaces(out, indent1);
  fputs("5'-", out);
  put_bases(out, planes1, int(len1));
  fputs("-3'\n", out);

  put_spaces(out, indent3 + 3 + (len2 - 1 - top));
  for (int bit = int(top); bit >= lowest_bit(overlap); --bit) {
    const bool facing = shr(overlap, bit) & 1, pairs = shr(match, bit) & 1;
    fputc(!facing ? ' ' : pairs ? '|' : 'x', out);
  }
  fputc('\n', out);

  put_spaces(out, indent3);
  fputs("3'-", out);
  put_bases(out, planes2, int(len2));
  fputs("-5'\n", out);
}

template <class W>
void print_bond(FILE *out, const char *firstName, const char *secondName, int score, Primer<W> first,
                Primer<W> second) {
  fprintf(out, "%s versus %s\n", shown_name(firstName), shown_name(secondName));
  print_positions_tried(out, first, second);
  pair_walk::walk_offsets(first, second, [&](int k, W overlap, W match) {
    const int matches = popcount(match);
    if (2 * matches - popcount(overlap) != score) return;
    fprintf(out, "Matches = %d\nScore = %d\n", matches, score);
    draw_bond(out, k, first, second);
  });
  fputc('\n', out);
}

template void print_positions_tried<uint64_t>(FILE *, Primer64, Primer64);
template void print_positions_tried<u128>(FILE *, Primer128, Primer128);
template void draw_bond<uint64_t>(FILE *, int, Primer64, Primer64);
template void draw_bond<u128>(FILE *, int, Primer128, Primer128);
template void print_bond<uint64_t>(FILE *, const char *, const char *, int, Primer64, Primer64);
template void print_bond<u128>(FILE *, const char *, const char *, int, Primer128, Primer128);
