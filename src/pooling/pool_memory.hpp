// What the pooling stages hold at their peak for a panel of a given size, so
// that a run too large for its memory budget is refused before any table is
// built rather than failing (or being killed) part of the way through.
#pragma once

#include <cstdint>

// Bytes held at once by the group matrix (its pair table and per-primer
// arrays) with the pool-number suggestion and, when numPools is 2 or more, the
// pool search with `searchThreads` threads (move list, square copy of the
// values when the search makes one, and each thread's assignment tables).
uint64_t pooling_memory_needed(int numPrimers, int numPools, int searchThreads);
