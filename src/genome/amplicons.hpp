// The amplicon stage: pairs forward and reverse primers into amplicons by
// name, has the genome scanned, turns each sequence's primer matches into
// products, reports missing primers/amplicons and overlapping products, and
// tells the caller which amplicons overlap (so they can be kept apart).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "genome/amplicon_hints.hpp"
#include "genome/primer_lookup.hpp"
#include "primers/primer_set.hpp"

// Pairs each primer named ...F/...f with the first suitable ...R/r/B/b of the
// same stem. Returns the amplicons in the order formed; ampliconOf gets, per
// primer, its amplicon or -1. Empty when memory runs out (ampliconOf empty too).
std::vector<AmpliconPrimers> pair_amplicons(const PrimerSet &set, std::vector<int32_t> &ampliconOf);

// A product formed in the genome: the sequence (index into the names of the
// scanned sequences), its first and last base as the messages give them, and
// its amplicon.
struct AmpliconProduct {
  int32_t sequence;
  uint32_t start;
  uint32_t end;
  int32_t amplicon;
};

// What the genome check found, for reports beyond its own messages.
struct AmpliconFindings {
  std::vector<AmpliconPrimers> amplicons;  // forward and reverse primer of each
  std::vector<std::string> sequences;      // names of the sequences scanned
  std::vector<AmpliconProduct> products;   // in the order of the walk
  std::vector<int32_t> primersNotFound;    // primers of amplicons never matched, in primer order
};

// Runs the whole genome check. Returns numAmplicons x numAmplicons bytes
// (row-major, 1 where two amplicons overlap), or an empty vector when no
// amplicon was formed, the genome could not be read, or memory ran out.
// ampMax 0 means no length limit. `out` (or nullptr) receives one line per
// product, in MultiPLX format when `multiplx`, else as locations. Closes the
// genome stream, and `out` unless it is stdout. `findings`, when given,
// receives the amplicons, sequences, products and missing primers. With
// `mismatches` above 0 primers are also placed where they differ from the
// genome in at most that many bases, none of them among their last 3 bases
// at the 3' end. `summary` (if given) receives what the stage found, for the
// caller's exit status and hints.
std::vector<uint8_t> check_amplicons(FILE *genome, std::vector<int32_t> &ampliconOf, int &numAmplicons, int ampMax,
                                     FILE *out, bool multiplx, PrimerSet &set, bool skipVariants,
                                     AmpliconFindings *findings = nullptr, int mismatches = 0,
                                     AmpliconCheckSummary *summary = nullptr);
