// Histograms of the pair values inside pools, in score and deltaG form, short
// (all pools together, for the search's progress) and full (one per pool), and
// the line of pool sizes.
#include "pooling/pool_stats.hpp"

#include <algorithm>
#include <functional>

#include "common/console.hpp"
#include "pooling/group_matrix.hpp"
#include "pooling/grouping.hpp"
#include "scoring/pair_score.hpp"

namespace {

constexpr int kBuckets = OVERLAP_VALUE + 1;  // deltaG buckets 0..16383, then the overlap value
constexpr int kShownBuckets = 20;

void close_unless_standard(FILE *out) {
  if (out != stdout && out != stderr) std::fclose(out);
}

// Score histogram: one level per possible bond score of the set's width (a
// score can reach the full width when two primers pair along their whole
// length); anything above that is an overlap mark.
int score_levels(const PrimerSet &set) { return (is_wide(set) ? 128 : 64) + 1; }

// Calls visit(value) for every pair i <= j of primers that are both in a pool
// accepted by `inPool`; without a table the value is the pair's bond score.
template <class InPool, class Visit>
void for_pairs_in_pools(const int32_t *pools, const int32_t *table, const PrimerSet &set, InPool &&inPool,
                        Visit &&visit) {
  const int n = set.numPrimers;
  if (table) {
    size_t e = 0;
    for (int i = 0; i < n; i++) {
      if (!inPool(pools[i])) {
        e += static_cast<size_t>(n - i);
        continue;
      }
      for (int j = i; j < n; j++, e++)
        if (pools[j] == pools[i]) visit(table[e]);
    }
    return;
  }
  with_width(set, [&](const auto &arrays) {
    for (int i = 0; i < n; i++) {
      if (!inPool(pools[i])) continue;
      for (int j = i; j < n; j++)
        if (pools[j] == pools[i]) visit(pair_score(arrays.forward[i], arrays.reversed[j]));
    }
  });
}

struct ScoreCounts {
  std::vector<int64_t> level;
  int64_t overlaps = 0;
  int top = 0;  // highest level counted, 0 when none
};

template <class InPool>
bool count_scores(const int32_t *pools, const int32_t *table, const PrimerSet &set, InPool &&inPool,
                  ScoreCounts &counts) {
  const int levels = score_levels(set);
  counts.level.assign(levels, 0);
  counts.overlaps = 0;
  counts.top = 0;
  for_pairs_in_pools(pools, table, set, inPool, [&](int32_t v) {
    if (v >= levels || v < 0) {
      counts.overlaps++;
    } else {
      counts.level[v]++;
      if (v > counts.top) counts.top = v;
    }
  });
  return true;
}

// First bucket to print: the 20th non-empty one from the strongest bond down,
// or bucket 0 when fewer than 20 buckets above 0 are non-empty.
int first_shown_bucket(const std::vector<int64_t> &hist) {
  int seen = 0;
  for (int b = kBuckets - 2; b >= 1; b--)
    if (hist[b] && ++seen == kShownBuckets) return b;
  return 0;
}

// Bucket b stands for a deltaG of -b/2 (bucket 0 prints as "0", not "-0").
double bucket_dg(int b) { return static_cast<double>(-b) / 2; }

int largest_pool(const int32_t *pools, int n) {
  int32_t largest = 0;
  for (int i = 0; i < n; i++) largest = std::max(largest, pools[i]);
  return largest;
}

}  // namespace

int print_pool_summary(const int32_t *pools, const int32_t *table, const PrimerSet &set) {
  ScoreCounts counts;
  count_scores(pools, table, set, [](int32_t) { return true; }, counts);
  std::fprintf(stderr, "%s%d\t%ld", "", 0, static_cast<long>(counts.level[0]));
  for (int v = 1; v <= counts.top; v++) std::fprintf(stderr, "%s%d\t%ld", "\n", v, static_cast<long>(counts.level[v]));
  if (counts.overlaps) std::fprintf(stderr, "%sOverlaps\t%ld", "\n", static_cast<long>(counts.overlaps));
  return static_cast<int>(counts.overlaps);
}

int print_pool_summary_dg(const int32_t *pools, const int32_t *table, FILE *out, const PrimerSet &set) {
  std::vector<int64_t> hist;
  if (!try_resize(hist, kBuckets)) return 0;
  for_pairs_in_pools(pools, table, set, [](int32_t) { return true; }, [&](int32_t v) {
    hist[std::clamp<int32_t>(v, 0, kBuckets - 1)]++;
  });
  const char *prefix = "";
  for (int b = first_shown_bucket(hist); b < kBuckets - 1; b++) {
    if (!hist[b]) continue;
    std::fprintf(out, "%s%.3g\t%ld", prefix, bucket_dg(b), static_cast<long>(hist[b]));
    prefix = "\n";
  }
  const int64_t overlaps = hist[kBuckets - 1];
  if (overlaps) std::fprintf(out, "%sOverlaps\t%ld", prefix, static_cast<long>(overlaps));
  close_unless_standard(out);
  return static_cast<int>(overlaps);
}

void print_pool_stats(const int32_t *pools, const int32_t *table, FILE *out, const PrimerSet &set) {
  const int numPools = 1 + largest_pool(pools, set.numPrimers);
  ScoreCounts counts;
  for (int p = 0; p < numPools; p++) {
    std::fprintf(out, "Pool %d:\n", p + 1);
    count_scores(pools, table, set, [p](int32_t q) { return q == p; }, counts);
    for (int v = 0; v <= counts.top; v++) std::fprintf(out, "%d\t%ld\n", v, static_cast<long>(counts.level[v]));
    if (counts.overlaps) std::fprintf(out, "Overlaps\t%ld\n", static_cast<long>(counts.overlaps));
  }
  close_unless_standard(out);
}

void print_pool_stats_dg(const int32_t *pools, const int32_t *table, FILE *out, const PrimerSet &set) {
  std::vector<int64_t> hist;
  if (check_alloc(is_wide(set) ? "128" : "64", __LINE__, {try_resize(hist, kBuckets)})) return;
  const int numPools = 1 + largest_pool(pools, set.numPrimers);
  for (int p = 0; p < numPools; p++) {
    std::fprintf(out, "Pool %d:\n", p + 1);
    std::fill(hist.begin(), hist.end(), 0);
    for_pairs_in_pools(pools, table, set, [p](int32_t q) { return q == p; }, [&](int32_t v) {
      hist[std::clamp<int32_t>(v, 0, kBuckets - 1)]++;
    });
    for (int b = first_shown_bucket(hist); b < kBuckets - 1; b++)
      if (hist[b]) std::fprintf(out, "%.3g\t%ld\n", bucket_dg(b), static_cast<long>(hist[b]));
    if (hist[kBuckets - 1]) std::fprintf(out, "Overlaps\t%ld\n", static_cast<long>(hist[kBuckets - 1]));
  }
  close_unless_standard(out);
}

void print_pool_stats_heading(FILE *out, bool deltaG) {
  std::fprintf(out,
               "Pairs of primer groups in one pool by the %s of their strongest bond (a pair of groups counts once; "
               "every other pair of primers counts at 0):\n",
               deltaG ? "deltaG (kcal/mol)" : "score");
}

void print_primer_pair_counts(const std::vector<int64_t> &betweenGroups, bool deltaG, FILE *out,
                              const PrimerSet &set) {
  if (betweenGroups.size() != static_cast<size_t>(kBuckets)) return;
  std::fprintf(out, "Pairs of primers of different groups by %s, as --counts counts primer pairs:\n",
               deltaG ? "deltaG (kcal/mol)" : "score");
  if (deltaG) {
    for (int b = first_shown_bucket(betweenGroups); b < kBuckets - 1; b++)
      if (betweenGroups[b]) std::fprintf(out, "%.3g\t%ld\n", bucket_dg(b), static_cast<long>(betweenGroups[b]));
    return;
  }
  const int levels = score_levels(set);
  int top = 0;
  for (int v = 0; v < levels && v < kBuckets; v++)
    if (betweenGroups[v]) top = v;
  for (int v = 0; v <= top; v++) std::fprintf(out, "%d\t%ld\n", v, static_cast<long>(betweenGroups[v]));
}

std::vector<int32_t> count_pool_sizes(const int32_t *pools, int n, int numPools, const int32_t *groupLeader) {
  std::vector<int32_t> sizes;
  if (numPools <= 0 || !try_resize(sizes, numPools)) return {};
  for (int i = 0; i < n; i++)
    if (groupLeader[i] == -1 && pools[i] >= 0 && pools[i] < numPools) sizes[pools[i]]++;
  std::sort(sizes.begin(), sizes.end(), std::greater<int32_t>());
  return sizes;
}

void print_pool_sizes(const int32_t *sizes, int numPools) {
  std::fputs("\tPool sizes: ", stderr);
  for (int p = 0; p < numPools; p++) std::fprintf(stderr, p ? "|%d" : "%d", sizes[p]);
  std::fputs(" products\n", stderr);
}
