// Fuzz target: the pool search on a random group matrix. The bytes choose the
// number of primers and pools, the groups (forward/reverse pairs), forced
// pools, a maximum group count and every group-pair value (overlap marks
// included); the search, bounded by moves, must return pools in which every
// group sits whole in one pool, forced pools are kept, no pool holds more
// groups than allowed, the cost it reports is that of the pools it returns,
// and with two pools no overlap is left in a pool when some split avoids all.
#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "pooling/group_matrix.hpp"
#include "pooling/pool_search.hpp"
#include "primers/pair_table.hpp"
#include "primers/primer_file.hpp"

namespace {

// Reads the bytes one at a time; 0 once they run out.
struct Bytes {
  const uint8_t *data;
  size_t size;
  size_t at = 0;
  uint8_t next() { return at < size ? data[at++] : 0; }
};

// Whether some split of the groups into two pools keeps every overlapping
// pair apart, keeps forced groups in their pools and puts at most maxCount
// groups (0: any number) in each pool. Tries every split: at most 2^16.
bool overlap_free_split_exists(const GroupMatrix &matrix, int n, int maxCount) {
  std::vector<int> leaders;
  for (int k = 0; k < n; k++)
    if (matrix.groupLeader[k] == -1) leaders.push_back(k);
  const int g = static_cast<int>(leaders.size());
  std::vector<uint32_t> overlapping(static_cast<size_t>(g), 0);
  uint32_t forcedTo0 = 0, forcedTo1 = 0;
  for (int b = 0; b < g; b++) {
    for (int a = 0; a < b; a++)
      if (matrix.pairValue[pair_index(leaders[a], leaders[b], n)] >= OVERLAP_VALUE) {
        overlapping[a] |= 1u << b;
        overlapping[b] |= 1u << a;
      }
    const int forced = matrix.fixedPool[leaders[b]];
    if (forced == 0) forcedTo0 |= 1u << b;
    if (forced == 1) forcedTo1 |= 1u << b;
  }
  for (uint32_t inPool1 = 0; inPool1 < (1u << g); inPool1++) {
    if ((inPool1 & forcedTo0) || (inPool1 & forcedTo1) != forcedTo1) continue;
    const int size1 = __builtin_popcount(inPool1);
    if (maxCount && (size1 > maxCount || g - size1 > maxCount)) continue;
    bool apart = true;
    for (int a = 0; a < g && apart; a++) {
      const uint32_t side = (inPool1 >> a & 1) ? inPool1 : ~inPool1;
      apart = (overlapping[a] & side) == 0;
    }
    if (apart) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Bytes in{data, size};
  const int groups = 2 + in.next() % 15;
  const int numPools = 2 + in.next() % 4;
  const uint8_t flags = in.next();
  int maxCount = (flags & 1) ? (groups + numPools - 1) / numPools + in.next() % 3 : 0;
  omp_set_num_threads((flags & 2) ? 2 : 1);

  // Groups of two primers (X<g>F and X<g>R) or lone primers, some forced
  // into a pool by an "@p:" prefix.
  std::string fasta;
  for (int g = 0; g < groups; g++) {
    const uint8_t kind = in.next();
    std::string prefix = (kind & 3) == 0 ? "@" + std::to_string(1 + (kind >> 2) % numPools) + ":" : "";
    std::string stem = prefix + "X" + std::to_string(g);
    std::string bases = "ACGTACGTAC";
    bases[g % 10] = "ACGT"[kind & 3];
    fasta += ">" + stem + "F\n" + bases + "\n";
    if (kind & 16) fasta += ">" + stem + "R\n" + bases + "TT\n";
  }
  std::vector<char> store;
  PrimerSet set;
  load_primers(set, stream_over(reinterpret_cast<const uint8_t *>(fasta.data()), fasta.size(), store));
  require(set.numPrimers >= groups, "the generated primers load");
  GroupMatrix matrix;
  build_group_matrix(matrix, nullptr, nullptr, set);
  require(!matrix.pairValue.empty(), "the matrix is built");
  const int n = set.numPrimers;
  // Forced pools under a maximum may stop the program with the abort signal,
  // as designed (the random start cannot place them): kept apart.
  if (matrix.poolsNeeded > 0) maxCount = 0;

  // Every value between two leaders from the bytes: mostly small, some
  // overlap marks.
  for (int j = 1; j < n; j++)
    for (int i = 0; i < j; i++) {
      if (matrix.groupLeader[i] != -1 || matrix.groupLeader[j] != -1) continue;
      const uint8_t v = in.next();
      matrix.pairValue[pair_index(i, j, n)] = v >= 240 ? OVERLAP_VALUE : v % 20;
    }

  PoolSearchOptions options;
  options.giveUpMoves = 1000;  // a short search: the fuzzer wants many runs
  PoolSearchOutcome outcome;
  std::vector<int32_t> pools = optimise_pools(numPools, 0, true, nullptr, maxCount, set, matrix, options, &outcome);
  if (matrix.poolsNeeded > numPools) {
    require(pools.empty(), "no pools when forced pools exceed the count");
  } else if (!pools.empty()) {
    require(pools.size() == static_cast<size_t>(n), "one pool per primer");
    std::vector<int> groupsIn(static_cast<size_t>(numPools), 0);
    for (int k = 0; k < n; k++) {
      require(pools[k] >= 0 && pools[k] < numPools, "pool in range");
      const int leader = matrix.groupLeader[k] == -1 ? k : matrix.groupLeader[k];
      require(pools[k] == pools[leader], "a group stays in one pool");
      // A group goes where its leader is forced (two copies of one oligo form
      // one group even when their names force different pools).
      if (matrix.groupLeader[k] != -1) continue;
      if (matrix.fixedPool[k] != -1) require(pools[k] == matrix.fixedPool[k], "forced pools are kept");
      groupsIn[pools[k]]++;
    }
    if (maxCount)
      for (int c : groupsIn) require(c <= maxCount, "no pool beyond the maximum group count");
    require(outcome.cost == total_cost(pools.data(), matrix.pairValue.data(), set),
            "the reported cost is that of the returned pools");
    if (numPools == 2 && overlap_free_split_exists(matrix, n, maxCount))
      require(profile_top(outcome.cost) < OVERLAP_VALUE, "no overlap kept when a split avoids them all");
  }
  free_group_matrix(matrix);
  free_primers(set);
  return 0;
}
