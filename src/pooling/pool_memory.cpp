// Sizes of the pooling tables, from the same element types and formulas the
// stages allocate with.
#include "pooling/pool_memory.hpp"

#include <algorithm>

#include "pooling/group_matrix.hpp"
#include "pooling/group_profiles.hpp"
#include "pooling/pool_cost.hpp"
#include "primers/pair_table.hpp"

uint64_t pooling_memory_needed(int numPrimers, int numPools, int searchThreads) {
  if (numPrimers <= 0) return 0;
  const uint64_t n = static_cast<uint64_t>(numPrimers);
  using Value = decltype(GroupMatrix::pairValue)::value_type;
  // The pair table, groupLeader and fixedPool, and the grouping's and the
  // suggestion's few arrays of one integer per primer.
  uint64_t bytes = pair_table_size(numPrimers) * sizeof(Value) + 8 * n * sizeof(int32_t);
  if (numPools >= 2) {
    const uint64_t P = static_cast<uint64_t>(numPools);
    const uint64_t square = n * n * sizeof(Value);
    bytes += n * (P - 1) * sizeof(int32_t);                   // the move list
    bytes += square <= SQUARE_TABLE_BUDGET ? square : 0;      // contiguous copy of the values
    const uint64_t perThread = n * P * sizeof(BondProfile)   // profiles
                               + 4 * n * sizeof(int32_t)     // pools, best pools, move chain
                               + P * sizeof(int32_t);
    bytes += static_cast<uint64_t>(std::max(searchThreads, 1)) * perThread + n * sizeof(int32_t);
  }
  return bytes;
}

uint64_t group_search_memory_needed(int numPrimers, int numGroups, int numPools, int searchThreads, int cellBytes) {
  if (numPrimers <= 0 || numPools < 2) return pooling_memory_needed(numPrimers, numPools, searchThreads);
  const uint64_t n = static_cast<uint64_t>(numPrimers), m = static_cast<uint64_t>(std::max(numGroups, 0));
  const uint64_t P = static_cast<uint64_t>(numPools);
  using Value = decltype(GroupMatrix::pairValue)::value_type;
  uint64_t bytes = pair_table_size(numPrimers) * sizeof(Value) + 8 * n * sizeof(int32_t);
  bytes += n * (P - 1) * sizeof(int32_t);                                // the move list
  bytes += group_table_cells_bytes(numGroups, cellBytes);                // the leaders' values
  bytes += 2 * n * sizeof(int32_t) + 6 * m * sizeof(int32_t);            // the table's groups and members
  const uint64_t perThread = group_profiles_bytes(numGroups, numPools)  // profiles and best moves
                             + 4 * n * sizeof(int32_t) + P * sizeof(int32_t);
  bytes += static_cast<uint64_t>(std::max(searchThreads, 1)) * perThread + n * sizeof(int32_t);
  return bytes;
}
