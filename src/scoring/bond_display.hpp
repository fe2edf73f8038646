// Drawing of one primer-primer bond as text: how many alignments were tried and
// how many of them pair at all, and the two primers drawn antiparallel at an
// offset with a mark under every facing pair. Both widths, identical output.
#pragma once

#include <cstdio>

#include "primers/primer.hpp"

// Writes "Positions tried: %d\nBonding positions: %d%s\n" for the pair, with
// "  (worst one shown here)" when two or more offsets have a complementary pair.
template <class W>
void print_positions_tried(FILE *out, Primer<W> first, Primer<W> second);

// Writes the three lines that draw `first` (5' to 3') over `second` (3' to 5')
// at offset k, with "|" under complementary and "x" under other facing pairs.
// Writes nothing at an offset where no bases face each other.
template <class W>
void draw_bond(FILE *out, int k, Primer<W> first, Primer<W> second);

// Writes the whole block for a pair in score mode: the names (a null or empty
// name prints as "(no name)"), the position summary, and a drawing for every
// offset whose value equals `score`, then an empty line.
template <class W>
void print_bond(FILE *out, const char *firstName, const char *secondName, int score, Primer<W> first,
                Primer<W> second);

extern template void print_positions_tried<uint64_t>(FILE *, Primer64, Primer64);
extern template void print_positions_tried<u128>(FILE *, Primer128, Primer128);
extern template void draw_bond<uint64_t>(FILE *, int, Primer64, Primer64);
extern template void draw_bond<u128>(FILE *, int, Primer128, Primer128);
extern template void print_bond<uint64_t>(FILE *, const char *, const char *, int, Primer64, Primer64);
extern template void print_bond<u128>(FILE *, const char *, const char *, int, Primer128, Primer128);
