// Maintaining a validated scheme: primers added from other files (spike-ins
// for amplicons that drop out, new amplicons, a second scheme in the same
// tube), the pools the inputs give kept, and what the addition costs: the
// bonds of the added primers within their pools, the pool statistics before
// and after, the scheme written back with the added rows in its own naming,
// and its info.json with new checksums.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "driver/options.hpp"
#include "genome/amplicons.hpp"
#include "pooling/group_matrix.hpp"

struct PlacedProduct;

// Adds the primers of every --add= file to those of the primer file and, with
// --keep-pools, fixes the pools the inputs give; the set is loaded again from
// the joined rows. Also takes the md5 of the genome for --info-json-out.
// False after a message (a name already in the panel, a file that cannot be
// read, more pools kept than --pools asks for).
bool prepare_maintenance(BatchSettings &settings);

// True when primers were added to the primer file's.
inline bool primers_added(const BatchSettings &settings) {
  return settings.mainPrimers >= 0 && settings.mainPrimers < settings.set.numPrimers;
}

// With primers added and every group's pool fixed there is nothing to search:
// the kept pools, after a line saying so. Nothing otherwise (the search runs;
// without added primers it says "Can't move anything!" as ever). Also names,
// before any search, an added primer whose kept pool holds more groups than
// --max-count allows and an added amplicon that overlaps kept ones in every pool.
std::optional<std::vector<int32_t>> kept_pools_only(const BatchSettings &settings, const GroupMatrix &matrix);

// After pooling with added primers: the pool statistics before and after the
// addition and the bonds across the added files, on standard error, and the
// --added-bonds table. False when the table could not be written.
bool report_addition(BatchSettings &settings, const std::vector<int32_t> &pools, int numPools,
                     const AmpliconOverlaps &overlaps);

// The scheme BED of a run with added primers: every line of the primer file
// as it was (column 5 set to the new pool where it changed), each added row
// after the rows of its amplicon under the scheme's naming, new amplicons
// after the rest in order of position. Coordinates of added rows without
// their own come from the genome check's products.
std::string maintained_scheme_text(const BatchSettings &settings, const std::vector<int32_t> &pools,
                                   const std::vector<AmpliconPrimers> &amplicons,
                                   const std::vector<PlacedProduct> &products);

// --info-json-out: the info.json read, its text edited in place: the md5 of
// the new BED and of the reference, and with primers added the middle number
// of the version raised (the last set to 0). False after a message.
bool write_info_json(const BatchSettings &settings, const std::string &bedText);
