// The monitoring stage of a batch run (--monitor=): the panel checked against
// every genome of a FASTA file, its tables written, and what it found kept
// for the summary and the visual report.
#pragma once

#include "driver/options.hpp"
#include "genome/monitor.hpp"

struct MonitorOutcome {
  bool ran = false;  // the genomes were read whole
  MonitorPanel panel;
  MonitorTally tally;
};

// Runs the stage when --monitor= was given. Returns -1 to go on, or 1 when
// the genomes could not be read whole (nothing is then written) or a table
// could not be written whole.
int run_monitor_stage(BatchSettings &settings, MonitorOutcome &outcome);
