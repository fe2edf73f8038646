// Gathering a run's results into the visual report's record, and writing the
// page to its file.
#include "driver/run_report.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "common/console.hpp"
#include "common/output_file.hpp"
#include "driver/monitor_stage.hpp"
#include "driver/terminal.hpp"
#include "primers/tags.hpp"
#include "report/pool_report.hpp"
#include "report/report_html.hpp"

namespace {

// Strongest bonds drawn per pool.
constexpr int WORST_PER_POOL = 8;

// Returns the argument unchanged when it is non-empty and made only of the listed characters.
// Otherwise it wraps the argument in single quotes and writes each quote inside as '\'' (close,
// escaped quote, reopen), so it's becomes 'it'\''s'. An empty argument comes out as ''.
std::string shell_word(const std::string &arg) {
  if (!arg.empty() && arg.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_=.,/:@+%?") ==
                          std::string::npos)
    return arg;
  std::string quoted = "'";
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Formats the current UTC time as year-month-day and hours:minutes, followed by UTC. gmtime_r
// fills a local struct rather than shared storage, and the 40-byte buffer leaves room to spare.
std::string now_text() {
  char text[40];
  std::time_t t = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&t, &utc);
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &utc);
  return text;
}

// Without deltaG the values are plain bond scores. With deltaG, the temperature is shown in kelvin
// and in Celsius (310.15 K gives 37.00), then the Mg, monovalent cation and dNTP concentrations,
// and the duplex model is noted when the table uses it.
std::string value_settings(const RunRecord &run) {
  if (!run.measure.deltaG()) return "bond score";
  char text[200];
  std::snprintf(text, sizeof text,
                "deltaG at %.2f K (%.2f \xC2\xB0" "C), Mg %g mM, monovalent cation %g mM, dNTP %g mM",
                double(run.dgParams.temperature), double(run.dgParams.temperature) - 273.15,
                double(run.dgParams.magnesium), double(run.dgParams.monovalent), double(run.dgParams.dNTP));
  if (run.measure.table->duplex) return std::string(text) + ", duplex model";
  return text;
}

// A primer whose name pointer is null is shown as empty text.
const char *name_of(const PrimerSet &set, int32_t i) {
  const char *n = set.names[size_t(i)];
  return n ? n : "";
}

// ampliconOf maps each primer to the last amplicon that names it, or -1 for none. A negative
// primer count gives an empty map, so no primer is then listed as unpaired.
void gather_genome(ReportData &d, const RunRecord &run, const PrimerSet &set) {
  const AmpliconFindings &f = *run.findings;
  d.genomeChecked = true;
  d.sequences = f.sequences;
  const size_t numAmplicons = f.amplicons.size();
  std::vector<int32_t> ampliconOf(size_t(std::max(set.numPrimers, 0)), -1);
  for (size_t a = 0; a < numAmplicons; a++) {
    ReportAmplicon amplicon;
    amplicon.name = std::string(name_of(set, f.amplicons[a].forward)) + "/" + name_of(set, f.amplicons[a].reverse);
    // An amplicon's pool is its forward primer's pool.
    if (run.pools) amplicon.pool = run.pools[f.amplicons[a].forward];
    d.amplicons.push_back(std::move(amplicon));
    ampliconOf[size_t(f.amplicons[a].forward)] = ampliconOf[size_t(f.amplicons[a].reverse)] = int32_t(a);
  }
  // Bases are shown from 1 whatever the genome's form (a FASTA scan counts from 0).
  const uint32_t shown = f.fasta ? 1 : 0;
  for (const AmpliconProduct &p : f.products) {
    d.products.push_back({p.sequence, p.start + shown, p.end + shown, p.amplicon});
    // A product whose amplicon index lies outside the list is still kept but marks no amplicon as
    // found.
    if (p.amplicon >= 0 && size_t(p.amplicon) < numAmplicons) d.amplicons[size_t(p.amplicon)].found = true;
  }
  for (int32_t primer : f.primersNotFound) d.primersNotFound.push_back(name_of(set, primer));
  // Unpaired primers are listed only when at least one amplicon was formed.
  if (numAmplicons)
    for (int32_t i = 0; i < set.numPrimers; i++)
      if (ampliconOf[size_t(i)] < 0) d.primersNotPaired.push_back(name_of(set, i));
  // Amplicons that overlap another one of their pool.
  const std::vector<uint8_t> *overlaps = run.ampliconOverlaps;
  // The overlap table is row-major, numAmplicons by numAmplicons, and is read only when pools
  // exist and its size matches. With 3 amplicons it has 9 entries, and the pair (0, 2) is entry 2.
  // Only the upper triangle is read, and both amplicons of a flagged pair are marked when they
  // share a pool.
  if (run.pools && overlaps && overlaps->size() == numAmplicons * numAmplicons)
    for (size_t a = 0; a < numAmplicons; a++)
      for (size_t b = a + 1; b < numAmplicons; b++)
        if ((*overlaps)[a * numAmplicons + b] && d.amplicons[a].pool == d.amplicons[b].pool)
          d.amplicons[a].overlapsInPool = d.amplicons[b].overlapsInPool = true;
}

// The monitoring tallies as the report draws them: primers along the
// reference, amplicons with their place on it.
ReportMonitor monitor_of(const MonitorOutcome &o) {
  ReportMonitor m;
  const MonitorPanel &panel = o.panel;
  m.ran = true;
  m.genomes = static_cast<uint64_t>(o.tally.genomes);
  m.maxMismatches = panel.maxMismatches;
  m.reference = panel.referenceName;
  m.referenceLength = panel.referenceLength;
  // Primers follow the panel's order. An order entry that has no tally is skipped rather than read
  // out of range.
  for (int32_t p : panel.order) {
    const size_t i = static_cast<size_t>(p);
    if (i >= o.tally.primers.size()) continue;
    const MonitorTally::Primer &t = o.tally.primers[i];
    m.primers.push_back({panel.names[i], panel.referenceFound[i] != 0, panel.reference[i].position,
                         static_cast<uint64_t>(t.exact), static_cast<uint64_t>(t.mm1), static_cast<uint64_t>(t.mm2),
                         static_cast<uint64_t>(t.mm3plus), static_cast<uint64_t>(t.absent),
                         static_cast<uint64_t>(t.endHit)});
  }
  // Amplicons are taken only as far as both the panel's list and the tally's list reach.
  for (size_t a = 0; a < panel.amplicons.size() && a < o.tally.amplicons.size(); a++) {
    const MonitorPanel::Amplicon &amp = panel.amplicons[a];
    m.amplicons.push_back({amp.name, amp.placed, amp.refStart, amp.refEnd,
                           static_cast<uint64_t>(o.tally.amplicons[a].atRisk),
                           static_cast<uint64_t>(o.tally.amplicons[a].absent)});
  }
  return m;
}

// Stages whose pointers are null in the run leave their parts of the record at their defaults.
ReportData gather(const RunRecord &run, PrimerSet &set) {
  ReportData d;
  d.version = PROGRAM_VERSION_LINE;
  d.date = now_text();
  d.invocation = run.invocation;
  d.dialogue = run.dialogue;
  d.inputFiles = run.inputFiles;
  d.numPrimers = set.numPrimers;
  d.deltaG = run.measure.deltaG();
  d.valueSettings = value_settings(run);
  // A matrix without pair values is treated as no matrix.
  const GroupMatrix *m = run.matrix && !run.matrix->pairValue.empty() ? run.matrix : nullptr;
  // Groups are counted as the entries whose leader is -1, so leaders [-1, 0, -1, 2] give 2 groups.
  // A count of -1 means there is no matrix.
  d.numGroups = m ? int(std::count(m->groupLeader.begin(), m->groupLeader.end(), -1)) : -1;
  if (run.findings) gather_genome(d, run, set);
  d.interrupted = run.interrupted;
  if (run.pools && run.numPools > 0) {
    // Tags are applied around both pool descriptions and removed before the heatmap, so the set
    // leaves in the untagged state it came in.
    apply_tags(set);
    d.pools = describe_pools(set, run.pools, run.numPools, m ? m->groupLeader.data() : nullptr,
                             run.measure.table, WORST_PER_POOL);
    if (run.givenPools && run.numGivenPools > 0)
      d.givenPools = describe_pools(set, run.givenPools, run.numGivenPools, m ? m->groupLeader.data() : nullptr,
                                    run.measure.table, WORST_PER_POOL);
    remove_tags(set);
    if (m) d.heatmap = heatmap_of(*m, run.pools, set);
  }
  if (run.monitor) d.monitor = monitor_of(*run.monitor);
  if (run.offtarget) {
    d.offtargetSearched = true;
    // Each off-target product's start is shifted by 1 and its end is kept as given. Pools are -1
    // when the run has none. The last field is true only when the genome check named sequences and
    // the product lies in genome 0.
    for (const OfftargetProduct &o : run.offtarget->products) {
      const OfftargetGenome &g = run.offtarget->genomes[size_t(o.genome)];
      d.offtarget.push_back({name_of(set, o.primer1), name_of(set, o.primer2), g.name, g.sequences[size_t(o.sequence)],
                             o.start + 1, o.end, run.pools ? run.pools[o.primer1] : -1,
                             run.pools ? run.pools[o.primer2] : -1,
                             run.findings && !run.findings->sequences.empty() && o.genome == 0});
    }
  }
  return d;
}

}  // namespace

// Arguments are joined with single spaces, and argv[0] is replaced by program_base_name(). For
// example, {prog, -o, a b} gives the base name, then -o 'a b'.
std::string command_line_text(int argc, char **argv) {
  std::string text;
  for (int a = 0; a < argc; a++) {
    if (a) text += ' ';
    text += shell_word(a ? argv[a] : program_base_name());
  }
  return text;
}

bool write_run_report(const std::string &path, const RunRecord &run, PrimerSet &set) {
  // The record is gathered before the file is opened, so the output holds only the finished page.
  ReportData data = gather(run, set);
  OutputFile file(path);
  if (!file) return false;  // it has said so
  write_html_report(file.stream(), data);
  // Whether the page counts as written is decided by finish(), not by the write call.
  return file.finish();
}
