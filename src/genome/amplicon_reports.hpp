// The genome check's reports on standard error: the primer-sets formed, the
// primers and amplicons not found, the overlapping products and the closing
// lines. Once there is something worth keeping they are copied into the first
// free overlap-report-N.txt; colour goes to the terminal only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "common/output_file.hpp"
#include "common/stage_clock.hpp"
#include "genome/primer_lookup.hpp"
#include "primers/primer_set.hpp"

struct AmpliconFindings;

// The report of one run of the check.
struct AmpliconReport {
  bool colour = false;  // the terminal takes colour sequences
  // The report file appears whole or not at all; `file` is its stream while
  // it is being written (nullptr when it could not be created).
  std::optional<OutputFile> output;
  FILE *file = nullptr;
  std::string folder;    // where the file goes; empty: the current directory
  std::string fileName;  // the folder (when given) and overlap-report-N.txt
  int overlapCount = 0;
  bool missingPrimers = false;  // the primers report named some
};

// Opens the report file with the first free number in its folder, once. When it cannot be
// created (a read-only folder), "Could not write to" says so and the texts
// go to standard error only.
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

// Finishes the report file, if one was begun, with its name and the time
// since `start` (unless showTime is false; or, when it could not be written
// whole, "Could not write to" and no file), then the likely causes of missing
// primers. False when a report file was begun but not written.
bool close_report(AmpliconReport &report, StageStart start, bool skipVariants, bool showTime = true);
