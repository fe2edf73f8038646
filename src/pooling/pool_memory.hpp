// What the pooling stages hold at their peak for a panel of a given size, so
// that a run too large for its memory budget is refused before any table is
// built rather than failing (or being killed) part of the way through.
#pragma once

#include <cstdint>

// Bytes held at once by the group matrix (its pair table and per-primer
// arrays) with the pool-number suggestion and, when numPools is 2 or more, the
// pool search with `searchThreads` threads working on the primer table (move
// list, square copy of the values when the search makes one, and each
// thread's assignment tables): what every run needs at the least.
uint64_t pooling_memory_needed(int numPrimers, int numPools, int searchThreads);

// The same when the search keeps its values per group (group_profiles.hpp):
// the square of numGroups^2 cells of cellBytes each (pass 0 to leave it out)
// and each thread's group profiles instead of its primer profiles. The search
// does so when this fits in the budget.
uint64_t group_search_memory_needed(int numPrimers, int numGroups, int numPools, int searchThreads, int cellBytes);
