// The overlap graph of a panel's groups, two-coloured by a breadth-first walk
// (an edge within one colour closes an odd cycle), or searched greedily for a
// set of groups that all overlap each other.
#include "pooling/overlap_conflicts.hpp"

#include <algorithm>
#include <deque>

#include "primers/pair_table.hpp"

namespace {

// Groups as the vertices, each with one amplicon that stands for it.
struct OverlapGraph {
  std::vector<std::vector<int32_t>> next;  // sorted neighbours
  std::vector<int32_t> amplicon;           // an amplicon of each vertex
};

int32_t leader_of(const std::vector<int32_t> &groupLeader, int32_t primer) {
  if (primer < 0 || static_cast<size_t>(primer) >= groupLeader.size()) return primer;
  return groupLeader[static_cast<size_t>(primer)] < 0 ? primer : groupLeader[static_cast<size_t>(primer)];
}

}  // namespace

OverlapConflict unavoidable_overlaps(const AmpliconOverlaps &overlaps, const std::vector<int32_t> &groupLeader,
                                     int numPools) {
  OverlapConflict none;
  if (!overlaps_known(overlaps) || numPools < 2) return none;
  const size_t A = static_cast<size_t>(overlaps.numAmplicons);
  // Each amplicon's vertex: the group of its first primer.
  std::vector<int32_t> vertexOf(A, -1), vertexOfLeader(overlaps.ampliconOf.size(), -1);
  OverlapGraph g;
  for (size_t i = 0; i < overlaps.ampliconOf.size(); i++) {
    const int32_t a = overlaps.ampliconOf[i];
    if (a < 0 || static_cast<size_t>(a) >= A || vertexOf[static_cast<size_t>(a)] >= 0) continue;
    const int32_t leader = leader_of(groupLeader, static_cast<int32_t>(i));
    if (leader < 0 || static_cast<size_t>(leader) >= vertexOfLeader.size()) continue;
    int32_t &v = vertexOfLeader[static_cast<size_t>(leader)];
    if (v < 0) {
      v = static_cast<int32_t>(g.amplicon.size());
      g.amplicon.push_back(a);
      g.next.emplace_back();
    }
    vertexOf[static_cast<size_t>(a)] = v;
  }
  for (size_t a = 0; a < A; a++)
    for (size_t b = a + 1; b < A; b++) {
      if (!overlaps.ampliconOverlaps[a * A + b]) continue;
      const int32_t u = vertexOf[a], v = vertexOf[b];
      if (u < 0 || v < 0) continue;
      if (u == v) return {{static_cast<int32_t>(a), static_cast<int32_t>(b)}, false};  // one group, one pool
      g.next[static_cast<size_t>(u)].push_back(v);
      g.next[static_cast<size_t>(v)].push_back(u);
    }
  const size_t V = g.next.size();
  for (auto &n : g.next) {
    std::sort(n.begin(), n.end());
    n.erase(std::unique(n.begin(), n.end()), n.end());
  }
  auto adjacent = [&](int32_t u, int32_t v) {
    const auto &n = g.next[static_cast<size_t>(u)];
    return std::binary_search(n.begin(), n.end(), v);
  };

  if (numPools == 2) {
    std::vector<int32_t> colour(V, -1), parent(V, -1), depth(V, 0);
    for (size_t s = 0; s < V; s++) {
      if (colour[s] >= 0) continue;
      colour[s] = 0;
      std::deque<int32_t> queue{static_cast<int32_t>(s)};
      while (!queue.empty()) {
        const int32_t u = queue.front();
        queue.pop_front();
        for (int32_t v : g.next[static_cast<size_t>(u)]) {
          if (colour[static_cast<size_t>(v)] < 0) {
            colour[static_cast<size_t>(v)] = 1 - colour[static_cast<size_t>(u)];
            parent[static_cast<size_t>(v)] = u;
            depth[static_cast<size_t>(v)] = depth[static_cast<size_t>(u)] + 1;
            queue.push_back(v);
          } else if (colour[static_cast<size_t>(v)] == colour[static_cast<size_t>(u)]) {
            // The two tree paths up to where they meet, and the edge u-v.
            std::vector<int32_t> up, down;
            int32_t x = u, y = v;
            while (x != y) {
              if (depth[static_cast<size_t>(x)] >= depth[static_cast<size_t>(y)]) {
                up.push_back(x);
                x = parent[static_cast<size_t>(x)];
              } else {
                down.push_back(y);
                y = parent[static_cast<size_t>(y)];
              }
            }
            up.push_back(x);
            up.insert(up.end(), down.rbegin(), down.rend());
            OverlapConflict cycle;
            cycle.cycle = true;
            for (int32_t w : up) cycle.amplicons.push_back(g.amplicon[static_cast<size_t>(w)]);
            // Told from its lowest amplicon, towards the lower of its two neighbours.
            std::vector<int32_t> &c = cycle.amplicons;
            std::rotate(c.begin(), std::min_element(c.begin(), c.end()), c.end());
            if (c.size() > 2 && c.back() < c[1]) std::reverse(c.begin() + 1, c.end());
            return cycle;
          }
        }
      }
    }
    return none;
  }

  // More pools: grow a set of mutual overlaps from each vertex, neighbours of
  // most overlaps first.
  const size_t need = static_cast<size_t>(numPools) + 1;
  std::vector<int32_t> order(V);
  for (size_t v = 0; v < V; v++) order[v] = static_cast<int32_t>(v);
  auto degree = [&](int32_t v) { return g.next[static_cast<size_t>(v)].size(); };
  std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return degree(a) > degree(b); });
  for (int32_t s : order) {
    if (degree(s) + 1 < need) break;
    std::vector<int32_t> candidates = g.next[static_cast<size_t>(s)];
    std::stable_sort(candidates.begin(), candidates.end(), [&](int32_t a, int32_t b) { return degree(a) > degree(b); });
    std::vector<int32_t> clique{s};
    for (int32_t c : candidates) {
      if (std::all_of(clique.begin(), clique.end(), [&](int32_t m) { return adjacent(c, m); })) clique.push_back(c);
      if (clique.size() == need) {
        OverlapConflict all;
        for (int32_t w : clique) all.amplicons.push_back(g.amplicon[static_cast<size_t>(w)]);
        std::sort(all.amplicons.begin(), all.amplicons.end());
        return all;
      }
    }
  }
  return none;
}

namespace {

// The overlaps between leaders as adjacency sets, from which conflicts take
// their pairs away as they are found.
using PairSets = std::vector<std::vector<int32_t>>;

bool joined(const PairSets &next, int32_t u, int32_t v) {
  return std::binary_search(next[u].begin(), next[u].end(), v);
}

void take_pair(PairSets &next, int32_t u, int32_t v) {
  next[u].erase(std::lower_bound(next[u].begin(), next[u].end(), v));
  next[v].erase(std::lower_bound(next[v].begin(), next[v].end(), u));
}

// An odd cycle of the remaining pairs as its vertices in order, or empty:
// a breadth-first 2-colouring; an edge within one colour and the two tree
// paths to where they meet close the cycle.
std::vector<int32_t> odd_cycle(const PairSets &next) {
  const int32_t V = static_cast<int32_t>(next.size());
  std::vector<int32_t> colour(static_cast<size_t>(V), -1), parent(static_cast<size_t>(V), -1), depth(colour);
  std::deque<int32_t> queue;
  for (int32_t s = 0; s < V; s++) {
    if (colour[s] >= 0 || next[s].empty()) continue;
    colour[s] = 0, depth[s] = 0;
    queue.assign(1, s);
    while (!queue.empty()) {
      const int32_t u = queue.front();
      queue.pop_front();
      for (int32_t v : next[u]) {
        if (colour[v] < 0) {
          colour[v] = 1 - colour[u], parent[v] = u, depth[v] = depth[u] + 1;
          queue.push_back(v);
        } else if (colour[v] == colour[u]) {
          std::vector<int32_t> left{u}, right{v};
          while (left.back() != right.back()) {
            if (depth[left.back()] >= depth[right.back()]) left.push_back(parent[left.back()]);
            else right.push_back(parent[right.back()]);
          }
          right.pop_back();
          left.insert(left.end(), right.rbegin(), right.rend());
          return left;
        }
      }
    }
  }
  return {};
}

// `size` vertices that all share pairs, grown greedily from each vertex in
// turn, or empty.
std::vector<int32_t> clique_of(const PairSets &next, size_t size) {
  for (int32_t s = 0; s < static_cast<int32_t>(next.size()); s++) {
    if (next[s].size() + 1 < size) continue;
    std::vector<int32_t> clique{s};
    for (int32_t v : next[s]) {
      if (std::all_of(clique.begin(), clique.end(), [&](int32_t c) { return joined(next, c, v); })) clique.push_back(v);
      if (clique.size() == size) return clique;
    }
  }
  return {};
}

}  // namespace

int32_t overlap_pairs_floor(const GroupMatrix &matrix, int n, int numPools) {
  if (numPools < 2 || matrix.pairValue.size() != pair_table_size(n)) return 0;
  PairSets next(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) {
    if (matrix.groupLeader[i] != -1) continue;
    for (int j = i + 1; j < n; j++) {
      if (matrix.groupLeader[j] != -1 || matrix.pairValue[pair_index(i, j, n)] != OVERLAP_VALUE) continue;
      if (matrix.fixedPool[i] != -1 && matrix.fixedPool[i] == matrix.fixedPool[j]) continue;
      next[i].push_back(j), next[j].push_back(i);
    }
  }
  for (auto &v : next) std::sort(v.begin(), v.end());
  int32_t found = 0;
  for (;;) {
    const std::vector<int32_t> conflict =
        numPools == 2 ? odd_cycle(next) : clique_of(next, static_cast<size_t>(numPools) + 1);
    if (conflict.empty()) return found;
    found++;
    const size_t k = conflict.size();
    if (numPools == 2) {
      for (size_t c = 0; c < k; c++) take_pair(next, conflict[c], conflict[(c + 1) % k]);
    } else {
      for (size_t a = 0; a < k; a++)
        for (size_t b = a + 1; b < k; b++) take_pair(next, conflict[a], conflict[b]);
    }
  }
}
