// The pool search's storage at the group level: the values between group
// leaders in a square matrix of one- or two-byte cells, and per search thread
// the profile of every free group against every pool, kept move by move from
// a few counted levels, with each group's best move ready for the next step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pooling/group_matrix.hpp"
#include "pooling/pool_cost.hpp"

// The leader-by-leader values of a group matrix, row g holding group g against
// every group, with what a leader's profiles need beyond them: its members and
// its own values with them. Groups are numbered in leader order.
struct GroupTable {
  int numGroups = 0;                 // 0: not built
  std::vector<int32_t> leader;       // per group: its leader primer
  std::vector<int32_t> groupOf;      // per primer: its group
  std::vector<int32_t> memberStart;  // per group + 1: its members in `members`
  std::vector<int32_t> members;      // primers other than the leader, increasing within a group
  std::vector<int32_t> ownStart;     // per group + 1: its entries in `ownValues`
  std::vector<int32_t> ownValues;    // the leader's values above 0 with its own members
  std::vector<int32_t> moverRank;    // per group: place among the free groups, or -1 when fixed
  std::vector<int32_t> moverGroup;   // per place: the group
  std::vector<uint8_t> narrow;       // numGroups^2 cells when every value fits a byte (kNarrowOverlap: overlap)
  std::vector<uint16_t> wide;        // numGroups^2 cells otherwise
};

inline constexpr uint8_t kNarrowOverlap = 255;

// Bytes of the square matrix for this many groups, one or two bytes a cell.
uint64_t group_table_cells_bytes(int numGroups, int cellBytes);

// Builds the table from a built group matrix. False (and an empty table) when
// the matrix does not have the folded form the table assumes (members' values
// with other groups 0, no value below 0 or above 65535), when the square
// would take more than `budget` bytes (0: no limit), or when memory runs out;
// the search then works on the primer table.
bool build_group_table(GroupTable &table, const GroupMatrix &matrix, uint64_t budget);

// The exact counts of the highest levels of the values between one free group
// and the primers of one pool: count[i] values at level top - i, exact for
// i < known; the profile is read from the first three. `stale` zeros (members
// in the pool when the profile was last made from scratch) and `ownIn` (the
// group's own values were in this pool then) keep what the primer-level
// profiles hold, which only a new start or an emptied top level refreshes.
// The counts are exact, while a primer-level count that reached 0xFFFF stays
// there; the two could part only with over 65,535 values of one level against
// one pool.
inline constexpr int kWindowLevels = 6;
struct LevelWindow {
  int16_t top = 0;
  uint8_t known = kWindowLevels;
  uint8_t ownIn = 0;
  uint32_t stale = 0;
  uint32_t count[kWindowLevels] = {};
};

// One search thread's group-level profiles and best-move cache.
struct GroupProfiles {
  int numPools = 0;
  int maxCount = 0;
  std::vector<int32_t> poolOf;        // per group
  std::vector<int32_t> memberCount;   // per pool: primers in it that are not leaders
  std::vector<LevelWindow> windows;   // [pool * movers + place]
  std::vector<int16_t> floors;        // the same: lowest level the window counts
  std::vector<BondProfile> profiles;  // [place * numPools + pool]
  std::vector<uint64_t> bestGain;     // per place: its best move's gain
  std::vector<int32_t> bestStep;      // per place: its best move
  std::vector<int32_t> tree;          // max tree over places: the first with the largest gain
  std::vector<int32_t> dirty;         // places whose best move needs a look
  std::vector<uint8_t> isDirty;
  bool allDirty = true;
};

// Bytes one search thread holds in GroupProfiles.
uint64_t group_profiles_bytes(int numGroups, int numPools);

// Sizes the profiles for a table and numPools pools; false when memory runs out.
bool size_group_profiles(GroupProfiles &profiles, const GroupTable &table, int numPools, int maxCount);

// Makes every profile from scratch for the pools in `assignment` (drawn by
// draw_pools), as randomise_pools makes them on the primer table.
void fill_group_profiles(const GroupTable &table, const PoolAssignment &assignment, GroupProfiles &profiles);

// move_group on the group level: the same move m, the same pools and counts
// in `assignment`, and the same profiles for every free group.
void move_group(int m, const GroupTable &table, PoolAssignment &assignment, GroupProfiles &profiles);

// best_move on the group level: the same move (the first in move order with
// the largest gain), from the groups' kept best moves.
int best_move(const GroupTable &table, GroupProfiles &profiles, const PoolAssignment &assignment, uint64_t &gain);
