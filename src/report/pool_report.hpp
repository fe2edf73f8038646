// What the visual report shows of the pools: per pool its size, the histogram
// of the bond values of every pair of its primers with their strongest bonds
// drawn as in the bond listing, and the groups in pool order for the heatmap.
#pragma once

#include <cstdint>
#include <vector>

#include "pooling/group_matrix.hpp"
#include "primers/primer_set.hpp"
#include "report/report_html.hpp"
#include "thermo/dg_model.hpp"

// One ReportPool per pool 0..numPools-1. Every pair i <= j of primers sharing
// a pool is rated as the whole-file counts rate it (tags as they are on the
// set): the bond score, or with a deltaG table the deltaG bucket. `worst` holds
// up to worstPerPool bonding pairs, strongest first in the bond listing's
// order. groupLeader (or null: every primer its own group) counts the groups.
// Runs in parallel; the result does not depend on the number of threads.
std::vector<ReportPool> describe_pools(const PrimerSet &set, const int32_t *pools, int numPools,
                                       const int32_t *groupLeader, const DGTable *table, int worstPerPool);

// The groups of the matrix ordered by pool (then by leader), each named by
// its primers ("X-F/X-R"), over the matrix's table (which must outlive the
// result). pools may be null (one pool).
ReportHeatmap heatmap_of(const GroupMatrix &matrix, const int32_t *pools, const PrimerSet &set);
