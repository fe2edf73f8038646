// The monitoring stage: streams the genomes through the panel monitor, then
// writes the per-primer, per-amplicon and per-genome tables whole, and says
// in one line on standard error what the genomes do to the panel.
#include "driver/monitor_stage.hpp"

#include <cstdio>
#include <optional>

#include "common/output_file.hpp"

namespace {

// "N genomes: P of M primers with mismatches in some genome, A of B
// amplicons at risk in some genome", and a note on genomes without bases.
void say_outcome(const MonitorOutcome &o) {
  int primersHit = 0, ampliconsAtRisk = 0;
  for (const MonitorTally::Primer &p : o.tally.primers) primersHit += p.worst > 0;
  for (const MonitorTally::Amplicon &a : o.tally.amplicons) ampliconsAtRisk += a.atRisk > 0;
  std::fprintf(stderr, "%lld genomes: %d of %zu primers with mismatches or absent in some genome, %d of %zu amplicons at risk in some genome\n",
               static_cast<long long>(o.tally.genomes), primersHit, o.tally.primers.size(), ampliconsAtRisk,
               o.tally.amplicons.size());
  if (o.tally.emptyGenomes > 0)
    std::fprintf(stderr, "%lld genomes have no bases: every primer counts as absent in them\n",
                 static_cast<long long>(o.tally.emptyGenomes));
}

}  // namespace

int run_monitor_stage(BatchSettings &settings, MonitorOutcome &outcome) {
  if (!settings.monitorStream) return -1;
  FILE *genomes = settings.monitorStream;
  settings.monitorStream = nullptr;  // monitor_genomes closes it
  outcome.panel = prepare_monitor_panel(settings.set, settings.monitorMismatches);
  // The detail rows are written as the genomes pass; the file takes its name
  // only when every genome was read.
  std::optional<OutputFile> detail;
  if (settings.monitorDetail) {
    detail.emplace(*settings.monitorDetail);
    if (!*detail) {
      if (genomes != stdin) std::fclose(genomes);
      return 1;
    }
  }
  MonitorSettings ms;
  ms.maxMismatches = settings.monitorMismatches;
  ms.showProgress = !settings.quiet;
  ms.detail = detail ? detail->stream() : nullptr;
  if (!monitor_genomes(genomes, settings.monitorPath.c_str(), outcome.panel, ms, outcome.tally)) return 1;
  outcome.ran = true;
  say_outcome(outcome);
  bool ok = !detail || detail->finish();
  const MonitorPanel &panel = outcome.panel;
  const MonitorTally &tally = outcome.tally;
  // Without a file named for either table, the primers' table is the report
  // on standard output.
  std::optional<std::string> primerTable = settings.monitorTable;
  if (!primerTable && !settings.monitorAmplicons) primerTable = "-";
  if (primerTable)
    ok = write_whole(*primerTable, [&](FILE *out) { write_monitor_primers(out, panel, tally, settings.set); }) && ok;
  if (settings.monitorAmplicons)
    ok = write_whole(*settings.monitorAmplicons, [&](FILE *out) { write_monitor_amplicons(out, panel, tally); }) && ok;
  return ok ? -1 : 1;
}
