// Primer groups: the name and sequence links, their connected components, the
// fold of the pair table onto each group's leader, and the grouping warnings.
#include "pooling/grouping.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "common/console.hpp"
#include "pooling/group_matrix.hpp"

namespace {

template <class W>
bool same_encoding(const Primer<W> &a, const Primer<W> &b) {
  if (a.degenerate != b.degenerate) return false;
  if (a.atBits != b.atBits || a.gtBits != b.gtBits || a.validBits != b.validBits) return false;
  return !a.degenerate || a.tBits == b.tBits;  // the plain form leaves its fourth word unused
}

// Orders encodings so that same_encoding holds exactly within runs of equals.
template <class W>
bool encoding_before(const Primer<W> &a, const Primer<W> &b) {
  if (a.degenerate != b.degenerate) return a.degenerate < b.degenerate;
  if (a.atBits != b.atBits) return a.atBits < b.atBits;
  if (a.gtBits != b.gtBits) return a.gtBits < b.gtBits;
  if (a.validBits != b.validBits) return a.validBits < b.validBits;
  return a.degenerate && a.tBits < b.tBits;
}

int find_root(std::vector<int32_t> &parent, int i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

// Joins the components of i and j; the root of a component is its lowest member.
void join(std::vector<int32_t> &parent, int i, int j) {
  int ri = find_root(parent, i), rj = find_root(parent, j);
  if (ri < rj) parent[rj] = ri;
  else if (rj < ri) parent[ri] = rj;
}

// Label of every primer: the lowest primer number of its connected component
// under the links. Links are found by sorting instead of testing every pair:
// names link within runs of equal length and equal bytes but the last; equal
// sequences (with the same tag) link within a run when one of the two is free,
// so a run with a free copy is one component and a run of fixed copies none.
// False when memory runs out.
bool component_labels(const int32_t *fixedPool, const PrimerSet &set, std::vector<int32_t> &label) {
  const int n = set.numPrimers;
  std::vector<size_t> nameLen;
  std::vector<int32_t> order;
  if (!try_resize(label, n) || !try_resize(nameLen, n) || !try_resize(order, n)) return false;
  std::iota(label.begin(), label.end(), 0);
  auto name_of = [&](int i) { return rule_name(set, i) ? rule_name(set, i) : ""; };
  for (int i = 0; i < n; i++) nameLen[i] = std::strlen(name_of(i));

  // Name rule: the same length in bytes, equal in every byte but the last.
  auto stem_compare = [&](int i, int j) {
    if (nameLen[i] != nameLen[j]) return nameLen[i] < nameLen[j] ? -1 : 1;
    return nameLen[i] <= 1 ? 0 : std::memcmp(name_of(i), name_of(j), nameLen[i] - 1);
  };
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int i, int j) { return stem_compare(i, j) < 0; });
  for (int a = 1; a < n; a++)
    if (stem_compare(order[a - 1], order[a]) == 0) join(label, order[a - 1], order[a]);

  // Sequence rule: the same tag and encoding, at most one of the two fixed.
  with_width(set, [&](const auto &arrays) {
    const auto &fw = arrays.forward;
    auto same = [&](int i, int j) { return set.tagIndex[i] == set.tagIndex[j] && same_encoding(fw[i], fw[j]); };
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int i, int j) {
      if (set.tagIndex[i] != set.tagIndex[j]) return set.tagIndex[i] < set.tagIndex[j];
      return encoding_before(fw[i], fw[j]);
    });
    for (int a = 0; a < n;) {
      int b = a + 1;
      while (b < n && same(order[a], order[b])) b++;
      int freeCopy = -1;
      for (int c = a; c < b && freeCopy < 0; c++)
        if (fixedPool[order[c]] == -1) freeCopy = order[c];
      if (freeCopy >= 0)
        for (int c = a; c < b; c++) join(label, freeCopy, order[c]);
      a = b;
    }
  });
  for (int i = 0; i < n; i++) label[i] = find_root(label, i);
  return true;
}

void print_no_pairs_warning() {
  std::fputs(
      "WARNING: No primers are paired!\nPlease end your forward primers with -F\n"
      "and your reverse primers with -R or -B as instructed\n",
      stderr);
}

// Folds every group onto its leader in one pass over the table's rows: each
// value between two primers of different groups is moved onto the entry of
// their two leaders (which keeps the largest), and every entry of a member
// with another primer ends 0; diagonals stay. The leaders' entries take part
// only as targets, so the order of the visits does not matter, and the result
// is that of folding member after member onto its leader. Rows are read in
// tiles of a few rows by a few thousand columns: a target in a column (a
// group whose leader comes before the leader of the row's group) is then
// visited for neighbouring rows together, which keeps panels that list all
// forward primers before all reverse ones from striding down the table.
void fold_onto_leaders(int32_t *pairTable, int n, const std::vector<int32_t> &head) {
  constexpr int kTileRows = 64, kTileColumns = 4096;
  for (int x0 = 0; x0 < n; x0 += kTileRows) {
    const int x1 = std::min(n, x0 + kTileRows);
    for (int y0 = x0 + 1; y0 < n; y0 += kTileColumns) {
      const int y1 = std::min(n, y0 + kTileColumns);
      for (int x = x0; x < x1; x++) {
        int32_t *row = pair_row(pairTable, x, n);
        const int hx = head[x];
        const bool xLeads = hx == x;
        for (int y = std::max(y0, x + 1); y < y1; y++) {
          const int hy = head[y];
          if (xLeads && hy == y) continue;  // two leaders: the entry is itself a target
          const int32_t v = row[y];
          row[y] = 0;
          if (hx == hy) continue;  // within a group the fold keeps nothing
          int32_t &target = pairTable[pair_index(hx, hy, n)];
          if (v > target) target = v;
        }
      }
    }
  }
}

// How many pairs of primers in different components have each value, from
// the table as it is before the fold.
void count_between_groups(const int32_t *pairTable, const std::vector<int32_t> &label, int n,
                          std::vector<int64_t> &counts) {
  counts.assign(static_cast<size_t>(OVERLAP_VALUE) + 1, 0);
  for (int i = 0; i < n; i++) {
    const int32_t *row = pair_row(pairTable, i, n);
    for (int j = i + 1; j < n; j++)
      if (label[i] != label[j]) counts[std::clamp<int32_t>(row[j], 0, OVERLAP_VALUE)]++;
  }
}

// Leader array from the component labels, folding the pair table (when given)
// onto the leaders; then the warnings. Empty when memory runs out.
std::vector<int32_t> leaders_of(const std::vector<int32_t> &label, int32_t *pairTable, const PrimerSet &set) {
  const int n = set.numPrimers;
  std::vector<int32_t> leader;
  std::vector<uint8_t> paired;
  if (!try_resize(leader, n) || !try_resize(paired, n)) return {};
  bool anyFolded = false;
  for (int l = 0; l < n; l++) {
    leader[l] = label[l] == l ? -1 : label[l];
    if (label[l] == l) continue;
    paired[label[l]] = paired[l] = 1;
    anyFolded = true;
  }
  if (pairTable && anyFolded) fold_onto_leaders(pairTable, n, label);
  if (!anyFolded) {
    print_no_pairs_warning();
  } else {
    for (int i = 0; i < n; i++)
      if (!paired[i]) std::fprintf(stderr, "Warning: ungrouped primer %s\n", set.names[i] ? set.names[i] : "");
  }
  return leader;
}

}  // namespace

int32_t fixed_pool_of(const char *name) {
  if (!name || name[0] != '@' || name[1] < '0' || name[1] > '9') return -1;
  // A pool number too large for 32 bits is held at the largest one, so that it
  // asks for an impossible number of pools instead of wrapping to a small one.
  int64_t number = 0;
  const char *p = name + 1;
  for (; *p >= '0' && *p <= '9'; p++) {
    number = number * 10 + (*p - '0');
    if (number > INT32_MAX) number = INT32_MAX;
  }
  if (*p != ':') return -1;
  return static_cast<int32_t>(number - 1);
}

bool same_primer(const PrimerSet &set, int i, int j) {
  if (set.tagIndex[i] != set.tagIndex[j]) return false;
  return with_width(set, [&](const auto &arrays) { return same_encoding(arrays.forward[i], arrays.forward[j]); });
}

std::vector<int32_t> group_primers(int32_t *pairTable, const int32_t *fixedPool, const PrimerSet &set,
                                   std::vector<int64_t> *betweenGroups) {
  if (!pairTable) return {};
  if (set.numPrimers <= 0) {
    print_no_pairs_warning();
    return {};
  }
  std::vector<int32_t> label;
  if (!component_labels(fixedPool, set, label)) return {};
  if (betweenGroups) count_between_groups(pairTable, label, set.numPrimers, *betweenGroups);
  return leaders_of(label, pairTable, set);
}

int count_primer_groups(const PrimerSet &set) {
  const int n = set.numPrimers;
  int count = 0;
  if (n <= 0) {
    print_no_pairs_warning();
  } else {
    // The pair values are of no interest here, so the groups are found without
    // a pair table to fold.
    std::vector<int32_t> fixedPool;
    if (check_alloc("pool-split", __LINE__, {try_resize(fixedPool, n)})) return n;
    for (int i = 0; i < n; i++) fixedPool[i] = fixed_pool_of(rule_name(set, i));
    std::vector<int32_t> label;
    if (component_labels(fixedPool.data(), set, label)) {
      std::vector<int32_t> leader = leaders_of(label, nullptr, set);
      for (int32_t l : leader) count += (l == -1);
    }
  }
  std::printf("Primer-group count is %d\n", count);
  return count;
}
