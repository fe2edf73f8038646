// The genome check's reports on standard error: the primer-sets formed, the
// primers and amplicons not found, the overlapping products and the closing
// lines. Once there is something worth keeping they are copied into the first
// free overlap-report-N.txt; colour goes to the terminal only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

#include "genome/primer_lookup.hpp"
#include "primers/primer_set.hpp"

struct AmpliconFindings;

// The report of one run of the check.
struct AmpliconReport {
  bool colour = false;        // the terminal takes colour sequences
  FILE *file = nullptr;       // the report file, once opened
  char fileName[30] = {};
  int overlapCount = 0;
  bool missingPrimers = false;  // the primers report named some
};

// Opens the report file with the first free number, if not yet open.
void open_report_file(AmpliconReport &report);

// Colour on standard error (foreground, background, bold) and back to plain.
void start_colour(const AmpliconReport &report, int foreground, int background, bool bold);
void end_colour(const AmpliconReport &report);

// Prints on standard error and, when the report file is open, into it.
[[gnu::format(printf, 2, 3)]] void report_printf(AmpliconReport &report, const char *format, ...);

// "N primer-sets found", then the primers in no set; with no set at all the
// advice on naming instead. False when there is no set.
bool report_primer_sets(const AmpliconReport &report, int numSets, const std::vector<int32_t> &ampliconOf,
                        const PrimerSet &set);

// The primers the scan never matched (from the lookup table, whose entries of
// primers without hits come first after sorting) and the number found; each
// missing primer is counted as hit afterwards. Returns the number found.
int report_primers_found(AmpliconReport &report, const PrimerSet &set, AmpliconFindings *findings);

// The amplicons without a product (or that all were found), the longest
// product and the overlap count.
void report_amplicons_found(AmpliconReport &report, const std::vector<AmpliconPrimers> &amplicons,
                            const std::vector<uint8_t> &ampliconFound, int ampMax, int longest, const PrimerSet &set);

// Closes the report file, if one was opened, with its name, the time since
// `start` and the likely causes of missing primers.
void close_report(AmpliconReport &report, time_t start, bool skipVariants);
