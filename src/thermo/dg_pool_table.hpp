// deltaG for the pool splitter: a deltaG mapped to a half-kcal bucket and the
// triangular table of buckets for every primer pair, computed in parallel.
#pragma once

#include <cstdint>
#include <vector>

#include "primers/primer_set.hpp"
#include "thermo/dg_model.hpp"

// 0 for deltaG >= 0 (and +infinity, and NaN); otherwise -2 deltaG truncated,
// at most 16383. Bucket k holds deltaG in (-(k+1)/2, -k/2].
int32_t dg_bucket(float deltaG);

// Upper triangle with diagonal, row by row: entry (i, j), i <= j, at
// i*n - i*(i-1)/2 + (j - i). Diagonal 0; (i, j) = dg_bucket(pair_dG(forward i,
// reversed j)). Computed in parallel on the primers as passed (tags as the
// caller left them), with the "Precalculating dG... " progress on standard
// error unless showProgress is false. Empty when the memory cannot be had.
std::vector<int32_t> dg_pool_table(const DGTable &table, const PrimerSet &set, bool showProgress = true);
