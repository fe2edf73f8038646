// A first guess at the number of pools: groups are placed greedily into the
// first pool where their worst bond stays below a fixed threshold.
#pragma once

#include "pooling/group_matrix.hpp"
#include "primers/primer_set.hpp"

struct DGTable;

// Suggested number of pools (at least what the @-prefixes need), or 0 when the
// matrix is missing or memory runs out. The deltaG table only picks the threshold.
// Memory is a few integers per primer, plus, for a block of 256 columns at a
// time, the primers before each group that bond with it above the threshold;
// time is one pass over the table's rows per block and over the primers per
// group. With showProgress, a run of more than 2 seconds shows progress lines.
int suggest_pools(const DGTable *table, const PrimerSet &set, const GroupMatrix &matrix, bool showProgress = true);
