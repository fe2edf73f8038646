// One check of every output path of a batch run against the files it reads and
// against each other, made before the work that would end in writing them.
#include "driver/output_check.hpp"

#include <cstdio>
#include <vector>

#include "common/output_file.hpp"

namespace {

// One output path with the option that names it, so a clash between two outputs can name the
// option that claimed the file first.
struct NamedOutput {
  const char *option;
  std::string path;
  bool checkWritable;  // pool files and the MultiPLX file keep their own handling
};

// Collects the outputs to check. An absent path or "-" is skipped. A pool prefix expands to one
// file per pool, numbered from 1: prefix "pool", suffix ".txt" and 2 pools give pool1.txt and
// pool2.txt, and 0 pools give none.
std::vector<NamedOutput> run_outputs(const BatchSettings &settings, int numPools) {
  std::vector<NamedOutput> outputs;
  auto add = [&](const char *option, const std::optional<std::string> &path, bool checkWritable) {
    if (path && *path != "-") outputs.push_back({option, *path, checkWritable});
  };
  add("--multiplx", settings.multiplxPath, false);
  add("--report", settings.reportPath, true);
  add("--pool-table", settings.poolTable, true);
  add("--scheme-out", settings.schemeOut, true);
  add("--amplicons-bed", settings.ampliconsBed, true);
  add("--bonds-table", settings.bondsTable, true);
  add("--summary-json", settings.summaryJson, true);
  add("--monitor-table", settings.monitorTable, true);
  add("--monitor-amplicons", settings.monitorAmplicons, true);
  add("--monitor-detail", settings.monitorDetail, true);
  add("--added-bonds", settings.addedBonds, true);
  add("--info-json-out", settings.infoJsonOut, true);
  add("--offtarget-table", settings.offtargetTable, true);
  if (settings.poolPrefix && *settings.poolPrefix != "-")
    for (int p = 1; p <= numPools; p++)
      outputs.push_back({"--pools", *settings.poolPrefix + std::to_string(p) + settings.poolSuffix, false});
  return outputs;
}

}  // namespace

// Compares file identities rather than spellings. The first match in this order names the input:
// primer file, genome, monitored genomes, added primer files, info.json, backgrounds.
bool output_is_an_input(const std::string &path, const BatchSettings &settings) {
  if (path == "-") return false;
  const FileIdentity out = identity_of(path);
  const char *what = same_file(out, settings.primerFile)    ? "the primer file"
                     : same_file(out, settings.genomeFile)  ? "the genome"
                     : same_file(out, settings.monitorFile) ? "the genomes to monitor"
                                                            : nullptr;
  for (const FileIdentity &added : settings.addFiles)
    if (!what && same_file(out, added)) what = "an added primer file";
  if (!what && same_file(out, settings.infoJsonFile)) what = "the info.json read";
  for (const BatchSettings::Background &b : settings.backgrounds)
    if (!what && same_file(out, b.file)) what = "a background genome";
  if (!what) return false;
  std::fprintf(stderr, "Refusing to write to %s: it is %s\n", path.c_str(), what);
  return true;
}

// Checks in three passes, stopping at the first failure: read files first, then clashes between
// outputs, then writability. No writability probe runs while a refusal is still due.
bool outputs_refused(const BatchSettings &settings, int numPools) {
  const std::vector<NamedOutput> outputs = run_outputs(settings, numPools);
  for (const NamedOutput &o : outputs)
    if (output_is_an_input(o.path, settings)) return true;
  std::vector<PathKey> keys;
  for (const NamedOutput &o : outputs) keys.push_back(path_key(o.path));
  // Each unordered pair is compared once (b below a). The message names the later path and the
  // earlier output's option.
  for (size_t a = 0; a < outputs.size(); a++)
    for (size_t b = 0; b < a; b++)
      if (same_place(keys[a], keys[b])) {
        std::fprintf(stderr, "Refusing to write to %s: %s writes it too\n", outputs[a].path.c_str(),
                     outputs[b].option);
        return true;
      }
  // Only outputs marked checkWritable are probed here. The MultiPLX and pool files are left out.
  for (const NamedOutput &o : outputs)
    if (o.checkWritable && !output_path_writable(o.path)) {
      std::fprintf(stderr, "Could not write to %s\n", o.path.c_str());
      return true;
    }
  return false;
}
