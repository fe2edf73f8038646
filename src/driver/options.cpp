// Command-line options: numbers at the start of a text, the --dg and --pools=
// forms, the help text, and the left-to-right pass that loads the primer file.
#include "driver/options.hpp"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/console.hpp"
#include "driver/run_report.hpp"
#include "genome/mismatch_lookup.hpp"
#include "genome/monitor.hpp"
#include "primers/compressed_input.hpp"
#include "primers/primer_file.hpp"
#include "primers/scheme_file.hpp"
#include "thermo/duplex_model.hpp"

namespace {

bool starts_with(const char *text, const char *prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The value of an option written "NAME=VALUE": the text after `name` (which
// ends in "=") when the argument starts with it, else nullptr.
const char *option_value(const char *arg, const char *name) {
  return starts_with(arg, name) ? arg + std::strlen(name) : nullptr;
}

// Opens a file named on the command line, "-" meaning the given standard
// stream; nullptr after printing "Unable to open" when it cannot be opened.
FILE *open_named(const char *path, const char *mode, FILE *standard) {
  if (!std::strcmp(path, "-")) return standard;
  FILE *f = std::fopen(path, mode);
  if (!f) std::fprintf(stderr, "Unable to open %s\n", path);
  return f;
}

// A table with an infinite or undefined entry rates nothing: the
// concentrations give no salt (all zero, or a negative sodium equivalent), or
// the temperature is not a number. Such a run goes on (no pair reaches a
// deltaG threshold), but the user is told why.
bool usable_dg_table(const DGTable &table) {
  for (float dG : table.dG)
    if (!std::isfinite(dG)) return false;
  return true;
}

// The primer file is read whole (and its stream closed) when it is met, so
// standard input cannot also hold the genome.
int refuse_shared_stdin() {
  std::fputs("Standard input cannot hold both the primer file and the genome\n", stderr);
  return 1;
}

// The genomes to monitor are read as a stream of their own, beside the
// primer file and the genome.
int refuse_shared_stdin_monitor() {
  std::fputs("Standard input cannot hold the genomes to monitor together with another input\n", stderr);
  return 1;
}

void close_stream(FILE *&f) {
  if (f && f != stdin && f != stdout) std::fclose(f);
  f = nullptr;
}

}  // namespace

int leading_int(const char *text) {
  long v = std::strtol(text, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return (int)v;
}

float leading_float(const char *text) {
  // Only the decimal form is read: strtod alone would also take hexadecimal
  // ("0x3"), "inf" and "nan", which the dialogue refuses.
  const char *p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) p++;
  const char *start = p;
  if (*p == '+' || *p == '-') p++;
  const char *digits = p;
  while (std::isdigit(static_cast<unsigned char>(*p))) p++;
  size_t whole = static_cast<size_t>(p - digits);
  if (*p == '.') {
    p++;
    while (std::isdigit(static_cast<unsigned char>(*p))) p++;
  }
  if (whole == 0 && p - digits <= 1) return 0.0f;  // no digit at all
  if (*p == 'e' || *p == 'E') {
    const char *e = p + 1;
    if (*e == '+' || *e == '-') e++;
    if (std::isdigit(static_cast<unsigned char>(*e))) {
      while (std::isdigit(static_cast<unsigned char>(*e))) e++;
      p = e;
    }
  }
  double v = std::strtod(std::string(start, p).c_str(), nullptr);
  if (v > FLT_MAX) return INFINITY;
  if (v < -FLT_MAX) return -INFINITY;
  return (float)v;
}

double leading_minutes(const char *text) {
  // Digits with a point in them are a fraction of minutes; anything else is
  // read as a whole number, as it always was (so "-1" and "x" keep their meaning).
  const char *c = text;
  int digits = 0;
  while (*c >= '0' && *c <= '9') c++, digits++;
  if (*c != '.') return leading_int(text);
  for (c++; *c >= '0' && *c <= '9'; c++) digits++;
  if (!digits) return leading_int(text);
  const double minutes = std::strtod(std::string(text, c).c_str(), nullptr);
  return minutes < INT_MAX ? minutes : INT_MAX;
}

DGParams parse_dg_option(const char *arg) {
  DGParams dg;  // 318.15 K, Mg 0, cation 50, dNTP 0
  const char *p = option_value(arg, "--dg=");
  if (!p) return dg;
  dg.temperature = leading_float(p);
  float *later[] = {&dg.magnesium, &dg.monovalent, &dg.dNTP};
  for (float *field : later) {
    p = std::strchr(p, ',');
    if (!p) break;
    *field = leading_float(++p);  // an empty field is 0, as an empty temperature is
  }
  return dg;
}

int parse_thread_count(const char *text) {
  if (!*text) return -1;
  int n = 0;
  for (const char *c = text; *c; c++) {
    if (*c < '0' || *c > '9') return -1;
    n = 10 * n + (*c - '0');
    if (n > MAX_THREADS) return -1;
  }
  return n;
}

int parse_monitor_mismatches(const char *text) {
  if (!*text) return -1;
  int n = 0;
  for (const char *c = text; *c; c++) {
    if (*c < '0' || *c > '9') return -1;
    n = 10 * n + (*c - '0');
    if (n > monitorMaxMismatches) return -1;
  }
  return n;
}

void parse_pools_option(const char *text, BatchSettings &settings) {
  settings.numPools = text[0] == '?' ? -1 : leading_int(text);
  const char *comma = std::strchr(text, ',');
  if (!comma) return;
  settings.timeLimitMinutes = leading_minutes(comma + 1);
  comma = std::strchr(comma + 1, ',');
  if (comma) settings.poolPrefix = std::string(comma + 1);
}

bool banner_silenced(int argc, char **argv) {
  bool quiet = false;
  for (int a = 1; a < argc; a++) {
    if (!std::strcmp(argv[a], "--version")) return false;
    if (!std::strcmp(argv[a], "--quiet")) quiet = true;
  }
  return quiet;
}

uint64_t parse_memory_budget(const char *text) {
  if (!std::isdigit(static_cast<unsigned char>(text[0])) && text[0] != '.') return 0;
  char *end = nullptr;
  const double gigabytes = std::strtod(text, &end);
  if (*end != '\0' || !(gigabytes > 0) || gigabytes > 1e9) return 0;
  const double bytes = gigabytes * 1e9;
  return bytes < 1 ? 1 : static_cast<uint64_t>(bytes);
}

std::optional<uint64_t> environment_memory_budget() {
  const char *value = std::getenv("AMBREL_MEMORY");
  if (!value || !*value) return 0;
  const uint64_t budget = parse_memory_budget(value);
  if (!budget) {
    std::fprintf(stderr, "AMBREL_MEMORY takes a number of gigabytes above 0: %s\n", value);
    return std::nullopt;
  }
  return budget;
}

void print_help() {
  std::printf("%s [options] FASTA-file\n", program_base_name());
  std::fputs(
      "Options can include any of:\n"
      "--counts  (show score or deltaG-range pair counts for whole input)\n"
      "--self-omit (omits self-interaction and pair-interaction in --counts)\n"
      "--print-bonds=THRESHOLD e.g. --print-bonds=1\n"
      "--dg[=KELVIN[,mg[,cation[,dNTP]]]] to use dG instead of score\n"
      "--suggest-pools suggests a number for --pools (or use --pools=?)\n"
      "--pools[=NUM[,MINS[,PREFIX]]] e.g. --pools=2,1,poolfile-\n"
      "(Set prefix to a single hyphen (-) to write all to stdout)\n"
      "--max-count=NUM (groups per pool)\n"
      "--genome=PATH to check amplicons for overlaps in the genome (.2bit or .fa)\n"
      "--scan-variants scans variant sequences in the genome too (_ and - in names)\n"
      "--amp-max=LENGTH sets max amplicon length for the overlap check (default 220)\n"
      "--multiplx=FILE (write MultiPLX input after the --genome stage)\n"
      "--seedless (don't seed random number generator)\n"
      "More options:\n"
      "--threads=N (threads for every parallel stage; 0, the default, is one per core)\n"
      "--quiet (no banner, progress lines or elapsed times on stderr)\n"
      "--mismatches=K lets the genome check place primers with up to K mismatches\n"
      "  (none in a primer's last 3 bases; default 0)\n"
      "--strict ends with status 1 when primers or amplicons are not found, overlapping\n"
      "  amplicons share a pool, or an argument was ignored\n"
      "--report=FILE.html (visual report of the run as one self-contained web page)\n"
      "--dg-model=duplex|span (with --dg: duplex prices the most stable duplex with loops and\n"
      "  dangling ends; span, the default, the span from the first to the last pair)\n"
      "--stall=SECONDS stops the pool search when the best has not improved for that long\n"
      "--balance prefers even pools among splits of equal cost\n"
      "--memory=GB (memory the pair table and pool search may take; a larger panel is refused\n"
      "  at the start; default three quarters of the physical memory)\n"
      "--pool-table=FILE writes name, sequence, group, amplicon, pool, fixed as TSV (- for stdout)\n"
      "--scheme-out=FILE writes the scheme BED again with the new pools in column 5\n"
      "--amplicons-bed=FILE writes every amplicon as BED6 (chrom, start, end, name, pool, strand)\n"
      "--bonds-table=FILE writes the pairs at or beyond --print-bonds (or every bond) as TSV\n"
      "--summary-json=FILE writes counts, genome check, pools and search as one JSON object\n"
      "--monitor=GENOMES checks every primer and amplicon against each genome of a FASTA file\n"
      "  (gzip or not, - for stdin): best site on either strand, mismatches, 3' end hits\n"
      "--max-mismatches=K (with --monitor: beyond K mismatches a primer is absent; default 6)\n"
      "--monitor-table=FILE writes per primer: genomes, exact, mm1, mm2, mm3plus, absent,\n"
      "  mm_last5, worst_genome as TSV (without it or --monitor-amplicons: to stdout)\n"
      "--monitor-amplicons=FILE writes per amplicon: genomes, at_risk, absent as TSV\n"
      "--monitor-detail=FILE writes each genome's primers with mismatches or absent as TSV\n",
      stdout);
}

int read_arguments(int argc, char **argv, BatchSettings &settings) {
  bool primersFromStdin = false;
  settings.commandLine = command_line_text(argc, argv);
  for (int a = 1; a < argc; a++) {
    const char *arg = argv[a];
    if (!std::strcmp(arg, "--help") || !std::strcmp(arg, "/help") || !std::strcmp(arg, "/?")) {
      print_help();
      return 0;
    } else if (!std::strcmp(arg, "--version")) {
      return 0;
    } else if (!std::strcmp(arg, "--counts")) {
      settings.showCounts = true;
    } else if (!std::strcmp(arg, "--self-omit")) {
      settings.selfOmit = true;
    } else if (const char *value = option_value(arg, "--print-bonds=")) {
      settings.bondThreshold = leading_float(value);
      settings.printBonds = true;
    } else if (const char *value = option_value(arg, "--dg-model=")) {
      if (!std::strcmp(value, "duplex") || !std::strcmp(value, "span")) {
        settings.duplexModel = !std::strcmp(value, "duplex");
      } else {
        std::fprintf(stderr, "--dg-model takes duplex or span: %s\n", arg);
        return 1;
      }
    } else if (starts_with(arg, "--dg")) {
      // Built at once; without its memory the run goes on with the score.
      settings.dgParams = parse_dg_option(arg);
      settings.dgTable = build_dg_table(settings.dgParams);
      if (settings.dgTable && !usable_dg_table(*settings.dgTable))
        std::fprintf(stderr, "Warning: the deltaG settings %s give no finite free energies\n", arg);
    } else if (const char *value = option_value(arg, "--amp-max=")) {
      settings.ampMax = leading_int(value);
    } else if (const char *value = option_value(arg, "--max-count=")) {
      settings.maxCount = leading_int(value);
    } else if (const char *value = option_value(arg, "--stall=")) {
      settings.stallSeconds = leading_float(value);
    } else if (!std::strcmp(arg, "--balance")) {
      settings.balance = true;
    } else if (!std::strcmp(arg, "--seedless")) {
      settings.seedless = true;
    } else if (!std::strcmp(arg, "--suggest-pools")) {
      settings.suggestPools = true;
    } else if (!std::strcmp(arg, "--scan-variants")) {
      settings.skipVariants = false;
    } else if (!std::strcmp(arg, "--pools")) {
      settings.numPools = -1;
    } else if (const char *value = option_value(arg, "--pools=")) {
      parse_pools_option(value, settings);
    } else if (const char *value = option_value(arg, "--genome=")) {
      close_stream(settings.genomeStream);  // a later --genome= replaces an earlier one
      if (!std::strcmp(value, "-") && primersFromStdin) return refuse_shared_stdin();
      if (!std::strcmp(value, "-") && settings.monitorStream == stdin) return refuse_shared_stdin_monitor();
      settings.genomeStream = open_named(value, "rb", stdin);
      if (!settings.genomeStream) return 1;
      settings.genomePath = value;
      settings.genomeFile = identity_of(settings.genomeStream);
      // A gzip genome is read inflated; a piped one is copied so that it can
      // be read twice (a scheme's sequences, then the scan).
      settings.genomeStream = plain_stream(settings.genomeStream, value, true);
      if (!settings.genomeStream) return 1;
    } else if (const char *value = option_value(arg, "--pool-table=")) {
      settings.poolTable = value;
    } else if (const char *value = option_value(arg, "--scheme-out=")) {
      settings.schemeOut = value;
    } else if (const char *value = option_value(arg, "--amplicons-bed=")) {
      settings.ampliconsBed = value;
    } else if (const char *value = option_value(arg, "--bonds-table=")) {
      settings.bondsTable = value;
    } else if (const char *value = option_value(arg, "--summary-json=")) {
      settings.summaryJson = value;
    } else if (const char *value = option_value(arg, "--monitor=")) {
      close_stream(settings.monitorStream);  // a later --monitor= replaces an earlier one
      if (!std::strcmp(value, "-") && (primersFromStdin || settings.genomeStream == stdin))
        return refuse_shared_stdin_monitor();
      settings.monitorStream = open_named(value, "rb", stdin);
      if (!settings.monitorStream) return 1;
      settings.monitorPath = value;
      settings.monitorFile = identity_of(settings.monitorStream);
    } else if (const char *value = option_value(arg, "--max-mismatches=")) {
      settings.monitorMismatches = parse_monitor_mismatches(value);
      if (settings.monitorMismatches < 0) {
        std::fprintf(stderr, "--max-mismatches takes a number from 0 to %d: %s\n", monitorMaxMismatches, arg);
        return 1;
      }
    } else if (const char *value = option_value(arg, "--monitor-table=")) {
      settings.monitorTable = value;
    } else if (const char *value = option_value(arg, "--monitor-amplicons=")) {
      settings.monitorAmplicons = value;
    } else if (const char *value = option_value(arg, "--monitor-detail=")) {
      settings.monitorDetail = value;
    } else if (const char *value = option_value(arg, "--multiplx=")) {
      // Only checked here: the file is written (whole) after the genome stage.
      if (!output_path_writable(value)) {
        std::fprintf(stderr, "Unable to open %s\n", value);
        return 1;
      }
      settings.multiplxPath = std::string(value);
    } else if (const char *value = option_value(arg, "--threads=")) {
      settings.numThreads = parse_thread_count(value);
      if (settings.numThreads < 0) {
        std::fprintf(stderr, "--threads takes a number from 1 to %d, or 0 for one thread per core: %s\n",
                     MAX_THREADS, arg);
        return 1;
      }
    } else if (!std::strcmp(arg, "--quiet")) {
      settings.quiet = true;  // the banner was left out at the start already
    } else if (const char *value = option_value(arg, "--memory=")) {
      settings.memoryBudget = parse_memory_budget(value);
      if (!settings.memoryBudget) {
        std::fprintf(stderr, "--memory takes a number of gigabytes above 0: %s\n", arg);
        return 1;
      }
    } else if (const char *value = option_value(arg, "--mismatches=")) {
      settings.mismatches = std::clamp(leading_int(value), 0, maxMismatches);
    } else if (!std::strcmp(arg, "--strict")) {
      settings.strict = true;
    } else if (const char *value = option_value(arg, "--report=")) {
      settings.reportPath = std::string(value);
    } else if (settings.primerFileGiven) {
      std::fprintf(stderr, "Ignoring extra argument %s\n", arg);
      settings.ignoredArguments++;
    } else {
      if (!std::strcmp(arg, "-")) {
        if (settings.genomeStream == stdin) return refuse_shared_stdin();
        if (settings.monitorStream == stdin) return refuse_shared_stdin_monitor();
        primersFromStdin = true;
      }
      FILE *f = open_named(arg, "rb", stdin);
      if (!f) return 1;
      settings.primerFileGiven = true;
      settings.primerPath = arg;
      settings.primerFile = identity_of(f);
      load_primer_file(settings.set, settings.scheme, f, arg);
    }
  }
  if (settings.dgTable && settings.duplexModel) choose_duplex_model(*settings.dgTable, settings.dgParams);
  if (settings.multiplxPath && output_is_an_input(*settings.multiplxPath, settings)) return 1;
  if (settings.reportPath && output_is_an_input(*settings.reportPath, settings)) return 1;
  for (const auto *path : {&settings.monitorTable, &settings.monitorAmplicons, &settings.monitorDetail})
    if (*path && output_is_an_input(**path, settings)) return 1;
  return -1;
}

bool output_is_an_input(const std::string &path, const BatchSettings &settings) {
  if (path == "-") return false;
  const FileIdentity out = identity_of(path);
  const char *what = same_file(out, settings.primerFile)    ? "the primer file"
                     : same_file(out, settings.genomeFile)  ? "the genome"
                     : same_file(out, settings.monitorFile) ? "the genomes to monitor"
                                                            : nullptr;
  if (!what) return false;
  std::fprintf(stderr, "Refusing to write to %s: it is %s\n", path.c_str(), what);
  return true;
}

void close_streams(BatchSettings &settings) {
  close_stream(settings.genomeStream);
  close_stream(settings.monitorStream);
}
