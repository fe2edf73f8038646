// The parallel pool search: every thread climbs from random assignments by the
// single best group move, shakes or restarts at local optima, and shares one
// best solution; Control-C, a time limit or a long fruitless stretch ends it.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "pooling/group_matrix.hpp"
#include "primers/primer_set.hpp"

struct DGTable;

// 0 while a search runs, 1 after Control-C, 2 after a thread gave up.
extern std::atomic<int> stopTrials;

// Divides the groups of `matrix` into numPools pools (at least 2). minutes 0:
// no time limit; predictable: one thread and a fixed seed; maxCount 0: no
// limit on groups per pool; the deltaG table only selects the statistics form.
// Returns the pool of every primer, or an empty vector.
std::vector<int32_t> optimise_pools(int numPools, int minutes, bool predictable, const DGTable *table, int maxCount,
                                    const PrimerSet &set, const GroupMatrix &matrix);
