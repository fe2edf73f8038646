// The report's view of the pools: a parallel pass over the pairs within each
// pool for the histograms and the strongest bonds, whose drawings are taken
// from the bond listing's own printers.
#include "report/pool_report.hpp"

#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <tuple>

#include "pooling/grouping.hpp"
#include "scoring/bond_display.hpp"
#include "scoring/pair_score.hpp"
#include "thermo/dg_pool_table.hpp"
#include "thermo/dg_reports.hpp"
#include "thermo/duplex_display.hpp"
#include "thermo/pair_dg.hpp"
#include "thermo/pair_rating.hpp"

namespace {

// A bonding pair: ordered as the bond listing orders it (key = -score, or
// deltaG; then i, then j).
struct Candidate {
  // key sorts the stronger pair first: the negated score, or a deltaG that is more negative when
  // stronger. offset is filled by the rating call for drawing a deltaG bond, and value is the
  // histogram bucket.
  float key;
  int32_t i, j, offset, value;
};
// Ties on key fall to i, then j, so distinct pairs never compare equal.
bool listed_before(const Candidate &a, const Candidate &b) { return std::tie(a.key, a.i, a.j) < std::tie(b.key, b.i, b.j); }

// Keeps the `limit` first candidates in listing order.
void keep_first(std::vector<Candidate> &list, size_t limit) {
  if (list.size() <= limit) return;
  // nth_element moves the limit first candidates to the front but leaves them unsorted; drawings
  // sorts them later.
  std::nth_element(list.begin(), list.begin() + long(limit), list.end(), listed_before);
  list.resize(limit);
}

// Per pool: histogram and strongest candidates.
struct PoolTally {
  std::vector<uint64_t> counts;
  std::vector<Candidate> worst;
};

// The printer's text, captured.
template <class Print>
std::string captured(Print &&print) {
  char *buffer = nullptr;
  size_t size = 0;
  // open_memstream collects what print writes into a malloc'd buffer, whose pointer and size are
  // final only after fclose. The text is then copied and the buffer freed. If the stream cannot
  // open, the text is empty.
  FILE *f = open_memstream(&buffer, &size);
  if (!f) return {};
  print(f);
  std::fclose(f);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

template <class W>
void tally(const PrimerArrays<W> &arrays, const PairRating &rate, int32_t n, const int32_t *pools, int numPools,
           size_t limit, std::vector<PoolTally> &total) {
#pragma omp parallel
  {
    // Each thread tallies into its own per-pool copies and merges them under the critical section,
    // so the pair loop needs no locking. total must already hold numPools entries.
    std::vector<PoolTally> mine(static_cast<size_t>(numPools));
#pragma omp for schedule(dynamic, 8)
    // Row i has n - i pairs, so rows shrink as i grows; dynamic chunks keep the threads evenly
    // loaded.
    for (int32_t i = 0; i < n; i++) {
      const int32_t p = pools[i];
      if (p < 0 || p >= numPools) continue;
      PoolTally &t = mine[size_t(p)];
      // j starts at i, so each pair is rated once, and each primer is also rated against itself.
      for (int32_t j = i; j < n; j++) {
        if (pools[j] != p) continue;
        Candidate c{0, i, j, 0, 0};
        const float value = rate(arrays, i, j, &c.offset);
        if (rate.deltaG()) {
          // In deltaG mode the histogram counts buckets, while key keeps the exact deltaG for
          // ordering.
          c.value = dg_bucket(value);
          c.key = value;
        } else {
          c.value = static_cast<int32_t>(value);
          c.key = -value;
        }
        if (size_t(c.value) >= t.counts.size()) t.counts.resize(size_t(c.value) + 1);
        t.counts[size_t(c.value)]++;
        // key < 0 means a positive score or a negative deltaG.
        if (c.key < 0) {  // a bond at all
          t.worst.push_back(c);
          // Trimming once the list reaches 4 * limit + 64 bounds its memory. It loses nothing,
          // because a candidate outside the first limit of a subset cannot be among the first
          // limit of the whole.
          if (t.worst.size() >= 4 * limit + 64) keep_first(t.worst, limit);
        }
      }
    }
#pragma omp critical
    for (size_t p = 0; p < mine.size(); p++) {
      PoolTally &to = total[p], &from = mine[p];
      if (from.counts.size() > to.counts.size()) to.counts.resize(from.counts.size());
      for (size_t v = 0; v < from.counts.size(); v++) to.counts[v] += from.counts[v];
      to.worst.insert(to.worst.end(), from.worst.begin(), from.worst.end());
      keep_first(to.worst, limit);
    }
  }
}

template <class W>
std::vector<ReportBond> drawings(const PrimerArrays<W> &arrays, const PairRating &rate, const PrimerSet &set,
                                 std::vector<Candidate> worst) {
  const DGTable *table = rate.table;
  // Sorted here, since keep_first leaves its result unordered.
  std::sort(worst.begin(), worst.end(), listed_before);
  std::vector<ReportBond> bonds;
  for (const Candidate &c : worst) {
    ReportBond b;
    const char *n1 = set.names[size_t(c.i)], *n2 = set.names[size_t(c.j)];
    b.first = n1 ? n1 : "";
    b.second = n2 ? n2 : "";
    const Primer<W> &f = arrays.forward[size_t(c.i)], &r = arrays.reversed[size_t(c.j)];
    char value[40];
    if (table) {
      // In this mode key is the deltaG itself; %.3g keeps three significant digits, so -12.3456
      // prints as dG = -12.3.
      std::snprintf(value, sizeof value, "dG = %.3g", double(c.key));
      b.drawing = captured([&](FILE *out) {
        if (table->duplex)
          print_duplex_bond(n1, n2, out, *table->duplex, rate.oligos[size_t(c.i)], rate.oligos[size_t(c.j)]);
        else
          print_dg_bond(n1, n2, out, *table, c.offset, f, r);
      });
    } else {
      std::snprintf(value, sizeof value, "score %d", c.value);
      b.drawing = captured([&](FILE *out) { print_bond(out, n1, n2, c.value, f, r); });
    }
    b.value = value;
    bonds.push_back(std::move(b));
  }
  return bonds;
}

}  // namespace

std::vector<ReportPool> describe_pools(const PrimerSet &set, const int32_t *pools, int numPools,
                                       const int32_t *groupLeader, const DGTable *table, int worstPerPool) {
  const int32_t n = std::max(set.numPrimers, 0);
  numPools = std::max(numPools, 0);
  std::vector<ReportPool> result(static_cast<size_t>(numPools));
  for (int32_t i = 0; i < n; i++) {
    const int32_t p = pools[i];
    if (p < 0 || p >= numPools) continue;
    result[size_t(p)].primers++;
    // A primer counts as a group when it leads one (groupLeader < 0), or when there is no grouping
    // at all.
    if (!groupLeader || groupLeader[i] < 0) result[size_t(p)].groups++;
  }
  std::vector<PoolTally> total(static_cast<size_t>(numPools));
  const size_t limit = size_t(std::max(worstPerPool, 0));
  const PairRating rate(table, set);
  with_width(set, [&](const auto &arrays) {
    tally(arrays, rate, n, pools, numPools, limit, total);
    for (size_t p = 0; p < total.size(); p++) {
      for (size_t v = 0; v < total[p].counts.size(); v++)
        result[p].histogram.push_back({int32_t(v), total[p].counts[v]});
      result[p].worst = drawings(arrays, rate, set, total[p].worst);
    }
  });
  return result;
}

ReportHeatmap heatmap_of(const GroupMatrix &matrix, const int32_t *pools, const PrimerSet &set) {
  ReportHeatmap h;
  const int32_t n = std::max(set.numPrimers, 0);
  // An empty or mismatched matrix yields an empty heatmap, which heatmap_section skips. Otherwise
  // h.pairValue points into matrix, so matrix must outlive h.
  if (matrix.pairValue.empty() || matrix.groupLeader.size() != size_t(n)) return h;
  h.pairValue = matrix.pairValue.data();
  h.numPrimers = n;
  std::vector<std::string> names(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; i++) {
    // A negative groupLeader marks a primer that leads its own group. Each group's name is its
    // members' names joined with '/' in primer order, stored at the leader's index.
    const int32_t leader = matrix.groupLeader[size_t(i)] < 0 ? i : matrix.groupLeader[size_t(i)];
    std::string &name = names[size_t(leader)];
    if (!name.empty()) name += '/';
    name += set.names[size_t(i)] ? set.names[size_t(i)] : "";
  }
  std::vector<std::pair<int32_t, int32_t>> order;  // (pool, leader)
  for (int32_t i = 0; i < n; i++)
    if (matrix.groupLeader[size_t(i)] < 0) order.push_back({pools ? pools[i] : 0, i});
  std::sort(order.begin(), order.end());
  for (const auto &[pool, leader] : order) {
    h.leader.push_back(leader);
    h.pool.push_back(pool);
    h.name.push_back(std::move(names[size_t(leader)]));
  }
  return h;
}
