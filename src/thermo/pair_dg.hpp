// The deltaG of a primer pair: the most stable antiparallel alignment of
// primer 1 (forward form) against primer 2 (reversed form), priced with the
// nearest-neighbour table. Pure, allocation-free and safe to call from threads.
#pragma once

#include <cstdint>

#include "primers/primer.hpp"
#include "thermo/dg_model.hpp"

// Lowest deltaG over every alignment that overlaps by at least one base, or
// +infinity when no alignment has a pair that survives the lone-pair filter.
// When bestOffset is given it receives the offset index of that alignment
// (0 = the two 3' ends facing); it is left untouched when nothing pairs. Ties
// go to the lowest offset index.
template <class W>
float pair_dG(const DGTable &table, const Primer<W> &primer1, const Primer<W> &primer2,
              int32_t *bestOffset = nullptr);

// One alignment, priced again (for the bond display).
struct DGAlignment {
  float dG;       // +infinity when nothing pairs at this alignment
  int32_t shift;  // the offset k at which draw_bond draws this alignment
};

// The alignment with the given offset index, as pair_dG prices it: for the
// offset index pair_dG reported, the same value to the last bit.
template <class W>
DGAlignment dg_at_offset(const DGTable &table, const Primer<W> &primer1, const Primer<W> &primer2,
                         int32_t offsetIndex);

// Stack price of the four-plane path: the minimum of 0 and of every table step
// that the base sets at positions F+1 and F of primer 1 (already shifted into
// primer 2's frame) and of primer 2 allow. Both records in four-plane form.
// Any empty base set gives 0.
template <class W>
float min_stack_dG(const DGTable &table, const Primer<W> &shifted1, const Primer<W> &primer2, int F);
