// Pool numbers as the input gave them: a split found by the search is the same
// split under any numbering of its pools, so it is shown and returned with the
// numbering that keeps the most primers in the pool their input named (a
// scheme's pool column, a primer table's pool column).
#pragma once

#include <cstdint>
#include <vector>

// The new number of each pool (index: the search's number, from 0) that
// agrees best with `given` (per primer: its pool from 0, or -1 for none):
// the most primers whose pool number stays as given; among equal agreements,
// as many pools as can keep their number. The identity when nothing is given.
std::vector<int32_t> pool_numbers_as_given(const int32_t *pools, int n, int numPools,
                                           const std::vector<int32_t> &given);

// `pools` renumbered by `numbering` (from pool_numbers_as_given).
void renumber_pools(int32_t *pools, int n, const std::vector<int32_t> &numbering);
