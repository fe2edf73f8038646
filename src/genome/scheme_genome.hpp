// What a scheme BED's coordinates say about the genome: primer sequences cut
// from the reference (FASTA or .2bit) for the 6-column form, and the amplicons
// with their overlaps, straight from the coordinates, without a genome scan.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "primers/primer_set.hpp"
#include "primers/scheme_file.hpp"

// Fills the empty sequences of the scheme's rows from the reference, reverse
// complemented on the '-' strand, and leaves the stream at its start. False
// after a message naming the row when its chromosome is not in the genome or
// the row runs past the chromosome's end, or when the genome cannot be read.
bool cut_scheme_sequences(FILE *genome, Scheme &scheme);

// One amplicon of the scheme: where its main pair lies.
struct SchemeAmplicon {
  std::string chrom;
  uint32_t start = 0;  // 0-based start of the main LEFT primer
  uint32_t end = 0;    // end (exclusive) of the main RIGHT primer
  int32_t forward = -1, reverse = -1;  // primer numbers of the main pair
};

// The amplicons of a loaded scheme numbered as the genome check numbers them
// (pair_amplicons), with ampliconOf per primer, the number of overlapping
// pairs and, with `overlapTable`, the overlap table (numAmplicons x
// numAmplicons bytes, 1 where two amplicons share a base).
struct SchemeLayout {
  std::vector<SchemeAmplicon> amplicons;
  std::vector<int32_t> ampliconOf;
  std::vector<uint8_t> ampliconOverlaps;  // empty without overlapTable
  int overlaps = 0;  // pairs of amplicons that overlap
};
SchemeLayout scheme_layout(const Scheme &scheme, const PrimerSet &set, bool overlapTable);
