// The overlap graph of a panel's groups, two-coloured by a breadth-first walk
// (an edge within one colour closes an odd cycle), or searched greedily for a
// set of groups that all overlap each other.
#include "pooling/overlap_conflicts.hpp"

#include <algorithm>
#include <deque>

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
