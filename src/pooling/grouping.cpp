// Primer groups: the name and sequence links, their connected components, the
// fold of the pair table onto each group's leader, and the grouping warnings.
#include "pooling/grouping.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "driver/console.hpp"

namespace {

// Names of equal length that differ at most in their last byte.
bool names_linked(const char *a, size_t lenA, const char *b, size_t lenB) {
  if (lenA != lenB) return false;
  if (lenA <= 1) return true;
  return std::memcmp(a, b, lenA - 1) == 0;
}

template <class W>
bool same_encoding(const Primer<W> &a, const Primer<W> &b) {
  if (a.degenerate != b.degenerate) return false;
  if (a.atBits != b.atBits || a.gtBits != b.gtBits || a.validBits != b.validBits) return false;
  return !a.degenerate || a.tBits == b.tBits;  // the plain form leaves its fourth word unused
}

int find_root(std::vector<int32_t> &parent, int i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

// Label of every primer: the lowest primer number of its connected component
// under the name and sequence links. False when memory runs out.
bool component_labels(const int32_t *fixedPool, const PrimerSet &set, std::vector<int32_t> &label) {
  const int n = set.numPrimers;
  std::vector<size_t> nameLen;
  if (!try_resize(label, n) || !try_resize(nameLen, n)) return false;
  std::iota(label.begin(), label.end(), 0);
  for (int i = 0; i < n; i++) nameLen[i] = set.names[i] ? std::strlen(set.names[i]) : 0;
  auto name_of = [&](int i) { return set.names[i] ? set.names[i] : ""; };
  for (int i = 0; i < n; i++) {
    for (int j = i + 1; j < n; j++) {
      int ri = find_root(label, i), rj = find_root(label, j);
      if (ri == rj) continue;  // already joined: the link would change nothing
      bool linked = names_linked(name_of(i), nameLen[i], name_of(j), nameLen[j]) ||
                    ((fixedPool[i] == -1 || fixedPool[j] == -1) && same_primer(set, i, j));
      if (!linked) continue;
      // The root of every component is its lowest member, so the smaller root wins.
      if (ri < rj) label[rj] = ri;
      else label[ri] = rj;
    }
  }
  for (int i = 0; i < n; i++) label[i] = find_root(label, i);
  return true;
}

void print_no_pairs_warning() {
  std::fputs(
      "WARNING: No primers are paired!\nPlease end your forward primers with -F\n"
      "and your reverse primers with -R or -B as instructed\n",
      stderr);
}

// Leader array from the component labels, folding the pair table (when given)
// member by member in increasing order, then the warnings. Empty on no memory.
std::vector<int32_t> leaders_of(const std::vector<int32_t> &label, int32_t *pairTable, const PrimerSet &set) {
  const int n = set.numPrimers;
  std::vector<int32_t> leader;
  std::vector<uint8_t> paired;
  if (!try_resize(leader, n) || !try_resize(paired, n)) return {};
  std::fill(leader.begin(), leader.end(), -1);
  bool anyFolded = false;
  for (int k = 0; k < n; k++) {
    if (leader[k] != -1) continue;
    for (int l = k + 1; l < n; l++) {
      if (leader[l] != -1 || label[k] != label[l]) continue;
      if (pairTable) fold_into_leader(pairTable, n, k, l);
      leader[l] = k;
      paired[k] = paired[l] = 1;
      anyFolded = true;
    }
  }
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

void fold_into_leader(int32_t *pairTable, int n, int k, int l) {
  pairTable[pair_index(k, l, n)] = 0;
  for (int m = 0; m < n; m++) {
    if (m == k || m == l) continue;
    int32_t &toLeader = pairTable[pair_index(k, m, n)];
    int32_t &fromMember = pairTable[pair_index(l, m, n)];
    if (fromMember > toLeader) toLeader = fromMember;
    fromMember = 0;
  }
}

std::vector<int32_t> group_primers(int32_t *pairTable, const int32_t *fixedPool, const PrimerSet &set) {
  if (!pairTable) return {};
  if (set.numPrimers <= 0) {
    print_no_pairs_warning();
    return {};
  }
  std::vector<int32_t> label;
  if (!component_labels(fixedPool, set, label)) return {};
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
    for (int i = 0; i < n; i++) fixedPool[i] = fixed_pool_of(set.names[i]);
    std::vector<int32_t> label;
    if (component_labels(fixedPool.data(), set, label)) {
      std::vector<int32_t> leader = leaders_of(label, nullptr, set);
      for (int32_t l : leader) count += (l == -1);
    }
  }
  std::printf("Primer-group count is %d\n", count);
  return count;
}
