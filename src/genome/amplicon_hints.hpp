// What the genome check found beyond its reports, for the caller's exit
// status, and the hints printed after the reports where their text leaves a
// user guessing: amplicons longer than --amp-max, primers never looked up.
#pragma once

#include <cstdint>
#include <vector>

#include "genome/primer_lookup.hpp"

struct AmpliconCheckSummary {
  bool attempted = false;  // primer-sets were formed and a scan was tried
  bool scanned = false;    // at least one genome sequence was scanned
  int amplicons = 0;
  int productsFound = 0;
  int productsWithMismatches = 0;
  int primersNotFound = 0;     // of the primers looked up
  int primersNotSearched = 0;  // in no primer-set, so never looked up
  std::vector<AmpliconPrimers> unplaced;  // amplicons without a product
  bool reportNotWritten = false;  // the overlap report file could not be written whole
};

// Amplicons not found within ampMax whose primers form a product farther
// apart on one sequence: how many, the shortest such product, and the
// --amp-max that finds every one of them.
struct LongerProducts {
  int amplicons = 0;
  uint32_t shortest = 0;
  uint32_t suggested = 0;
};

// `events` are the scan's lists, each sorted by end position; a product runs
// from a start event to the next event of its amplicon when that has the
// opposite code, as the product walk forms them.
LongerProducts longer_products(const std::vector<EventList> &events, size_t sequences,
                               const std::vector<uint8_t> &ampliconFound, int ampMax);

// The hints on standard error, after the stage's reports.
void print_amplicon_hints(const AmpliconCheckSummary &summary, const LongerProducts &longer, int ampMax,
                          int mismatches);
