// Which amplicons of a primer set overlap in the genome: the genome check
// fills this record and the group matrix keeps overlapping amplicons apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct AmpliconOverlaps {
  std::vector<uint8_t> ampliconOverlaps;  // numAmplicons x numAmplicons, row-major, 1 where two overlap; empty: unknown
  std::vector<int32_t> ampliconOf;        // per primer: its amplicon, or -1
  int numAmplicons = 0;
};

// True when the record tells which amplicons overlap.
inline bool overlaps_known(const AmpliconOverlaps &overlaps) {
  return overlaps.numAmplicons > 0 && !overlaps.ampliconOf.empty() &&
         overlaps.ampliconOverlaps.size() ==
             static_cast<size_t>(overlaps.numAmplicons) * static_cast<size_t>(overlaps.numAmplicons);
}
