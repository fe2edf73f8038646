// The genome check's reports: primer-sets, primers and amplicons not found,
// the closing lines, and the report file they are copied into.
#include "genome/amplicon_reports.hpp"

#include <algorithm>
#include <cstdarg>

#include "common/stage_clock.hpp"
#include "common/terminal_style.hpp"
#include "genome/amplicons.hpp"
#include "genome/genome_scan.hpp"

// Does nothing once a file is open. Otherwise it tries overlap-report-1.txt, -2 and so on in the
// folder, and takes the first name that fopen cannot open for reading. It then creates that file
// through OutputFile and keeps its stream in `file`.
void open_report_file(AmpliconReport &report) {
  if (report.output) return;
  for (int k = 1;; k++) {
    char name[30];
    std::snprintf(name, sizeof name, "overlap-report-%d.txt", k);
    report.fileName = report.folder.empty() ? name : report.folder + "/" + name;
    FILE *probe = std::fopen(report.fileName.c_str(), "r");
    if (!probe) break;
    std::fclose(probe);
  }
  report.output.emplace(report.fileName);
  report.file = report.output->stream();
}

// Colour goes to standard error only, and only when the report was told the terminal takes it. The
// report file never receives these sequences.
void start_colour(const AmpliconReport &report, int foreground, int background, bool bold) {
  if (report.colour) write_colour(stderr, foreground, background, bold);
}

void end_colour(const AmpliconReport &report) {
  if (report.colour) std::fputs(ATTRIBUTES_OFF_SEQUENCE, stderr);
}

// The same format is written twice, so the file gets a va_copy of the arguments: a va_list already
// used up by vfprintf cannot be passed again.
void report_printf(AmpliconReport &report, const char *format, ...) {
  va_list args;
  va_start(args, format);
  if (report.file) {
    va_list copy;
    va_copy(copy, args);
    std::vfprintf(report.file, format, copy);
    va_end(copy);
  }
  std::vfprintf(stderr, format, args);
  va_end(args);
}

// The count and the unmatched primers go to standard error only, never into the report file. The
// heading is printed once, before the first primer whose ampliconOf is -1.
bool report_primer_sets(const AmpliconReport &report, int numSets, const std::vector<int32_t> &ampliconOf,
                        const PrimerSet &set) {
  start_colour(report, 36, 40, true);
  std::fprintf(stderr, "%d primer-sets found\n", numSets);
  end_colour(report);
  if (numSets == 0) {
    std::fputs("Please end your forward primers with -F\nand your reverse primers with -R or -B as instructed\n", stderr);
    return false;
  }
  bool headed = false;
  for (size_t i = 0; i < ampliconOf.size(); i++) {
    if (ampliconOf[i] != -1) continue;
    if (!headed)
      std::fputs("The following primers were not matched into amplicon sets:\n(should you check the spelling and "
                 "capitalisation?)\n",
                 stderr);
    headed = true;
    std::fprintf(stderr, "%s\n", set.names[i]);
  }
  return true;
}

// Works on the shared lookupTable and primerHits. The found count is taken before the loop marks
// missing primers as hit. A primer with several table entries is named only once, because its
// first entry sets hits to 1. The report file opens at the first missing primer, with the
// skipped-variants note after the heading when there were any. n counts every primer, including
// those never looked up.
int report_primers_found(AmpliconReport &report, const PrimerSet &set, AmpliconFindings *findings) {
  const int32_t n = std::max(set.numPrimers, 0);
  // Entries of primers never hit come first, in primer order.
  std::sort(lookupTable.begin(), lookupTable.end(), [](const LookupEntry &x, const LookupEntry &y) {
    int32_t hx = primerHits[static_cast<size_t>(x.primer)], hy = primerHits[static_cast<size_t>(y.primer)];
    return hx != hy ? hx < hy : x.primer < y.primer;
  });
  int found = 0;
  for (int32_t h : primerHits) found += h != 0;
  for (const LookupEntry &entry : lookupTable) {
    int32_t &hits = primerHits[static_cast<size_t>(entry.primer)];
    if (hits != 0) continue;
    if (!report.missingPrimers) {
      open_report_file(report);
      report_printf(report, "The following primers were not found in the genome:\n");
      if (skippedVariants != 0)
        report_printf(report,
                      "\n(Note: %d sequences NOT SCANNED because their names looked like variants.\n- or _ in "
                      "sequence names means variant chromosomes in hg38, which we ignore.\nChange your genome's "
                      "sequence names if that's a problem.)\n\n",
                      skippedVariants);
      report.missingPrimers = true;
    }
    report_printf(report, "%s\n", entry.name);
    if (findings) findings->primersNotFound.push_back(entry.primer);
    hits = 1;
  }
  if (found == n)
    report_printf(report, "All %d primers were found in the genome\n", n);
  else
    report_printf(report, "%d of %d primers were found in the genome\n", found, n);
  return found;
}

// Missing amplicons are named as forward/reverse, and their count goes into the report. The
// all-found line, the longest product and the 100000 bp caution go to standard error only. The
// overlap count is written to both.
void report_amplicons_found(AmpliconReport &report, const std::vector<AmpliconPrimers> &amplicons,
                            const std::vector<uint8_t> &ampliconFound, int ampMax, int longest, const PrimerSet &set) {
  const int s = static_cast<int>(amplicons.size());
  int missing = 0;
  for (uint8_t f : ampliconFound) missing += !f;
  if (missing) {
    start_colour(report, 31, 40, true);
    report_printf(report, "Amplicons not found in genome:\n");
    end_colour(report);
    for (size_t a = 0; a < amplicons.size(); a++)
      if (!ampliconFound[a])
        report_printf(report, "%s/%s\n", set.names[static_cast<size_t>(amplicons[a].forward)],
                      set.names[static_cast<size_t>(amplicons[a].reverse)]);
    start_colour(report, 31, 40, true);
    if (ampMax)
      report_printf(report, "%d of %d amplicons not found in genome (with length <=%d)\n", missing, s, ampMax);
    else
      report_printf(report, "%d of %d amplicons not found in genome\n", missing, s);
    end_colour(report);
  } else {
    start_colour(report, 32, 40, false);
    std::fputs("All amplicons were found in the genome\n", stderr);
    end_colour(report);
  }
  std::fprintf(stderr, "Longest amplicon found: %d bp\n", longest);
  if (longest >= 100000)
    std::fputs("  - this might include coincidental matches on other chromosomes;\n    try setting a sensible "
               "--amp-max\n",
               stderr);
  start_colour(report, 36, 40, true);
  report_printf(report, "%d overlaps found\n", report.overlapCount);
  end_colour(report);
}

// With no file begun there is nothing to finish, and the result is true. Clearing `file` first
// keeps later report_printf calls off the finished stream. The advice on missing primers follows
// whether or not the file was written.
bool close_report(AmpliconReport &report, StageStart start, bool skipVariants, bool showTime) {
  if (!report.output) return true;
  report.file = nullptr;
  // A report cut short (a full disk) is removed, not named as written.
  const bool written = report.output->finish();
  if (written) {
    std::fprintf(stderr, "This report has also been written to %s", report.fileName.c_str());
    if (showTime) print_elapsed_since(start);
    std::fputs("\n", stderr);
  }
  if (report.missingPrimers) {
    start_colour(report, 37, 41, true);
    std::fputs("SOME PRIMERS WERE NOT FOUND: see start of the above.\n", stderr);
    end_colour(report);
    std::fputs("Possible causes:\n  - Mistakes in the primer file?\n  - Wrong reference genome?\n", stderr);
    if (skipVariants) std::fputs("  - Shouldn't be ignoring \"variant\" chromosome names in reference genome?\n", stderr);
    std::fputs("  - Trying to use mRNA primers on a complete genome?\n    (If using mRNA, you'll need an exon-only "
               "version of the genome)\n",
               stderr);
  } else {
    start_colour(report, 32, 40, false);
    std::fputs("(All primers were found in the genome.)\n", stderr);
    end_colour(report);
  }
  return written;
}
