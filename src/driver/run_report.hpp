// The visual report of a batch run or a dialogue attempt: gathers what the run
// produced (settings, genome findings, pools, group matrix) into the report's
// record and writes the page to the file the user named.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/pair_measure.hpp"
#include "genome/amplicons.hpp"
#include "genome/offtarget.hpp"
#include "pooling/group_matrix.hpp"
#include "primers/primer_set.hpp"
#include "thermo/dg_model.hpp"

// What a run leaves for its report; pointers are null for stages that did
// not run.
struct MonitorOutcome;

struct RunRecord {
  std::string invocation;  // the command line, or the dialogue's answers
  bool dialogue = false;
  std::vector<std::string> inputFiles;
  PairMeasure measure;  // the score, or deltaG from a table built for dgParams
  DGParams dgParams;
  const AmpliconFindings *findings = nullptr;  // genome check
  const std::vector<uint8_t> *ampliconOverlaps = nullptr;
  const GroupMatrix *matrix = nullptr;  // with pools
  const int32_t *pools = nullptr;
  int numPools = 0;
  bool interrupted = false;  // Control-C stopped the pool search
  // Pools the input file came with (a pool column), per primer from 0; shown
  // beside the run's own. Null when the input had none.
  const int32_t *givenPools = nullptr;
  int numGivenPools = 0;
  const MonitorOutcome *monitor = nullptr;  // the panel against many genomes (--monitor=)
  const OfftargetFindings *offtarget = nullptr;  // off-target products, when searched for
};

// The command line as one line of text, arguments that need it in single quotes.
std::string command_line_text(int argc, char **argv);

// Gathers the record and writes the page to `path` ("-": standard output),
// whole or not at all. The set must be untagged. Returns false after "Could
// not write to <path>" when the page could not be written.
bool write_run_report(const std::string &path, const RunRecord &run, PrimerSet &set);
