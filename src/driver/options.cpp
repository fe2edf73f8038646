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
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "common/console.hpp"
#include "common/memory_budget.hpp"
#include "driver/output_check.hpp"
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

namespace {

// A count of 0 to `most` in plain decimal digits; -1 for anything else.
int parse_count(const char *text, int most) {
  if (!*text) return -1;
  int n = 0;
  for (const char *c = text; *c; c++) {
    if (*c < '0' || *c > '9') return -1;
    n = 10 * n + (*c - '0');
    if (n > most) return -1;
  }
  return n;
}

}  // namespace

int parse_thread_count(const char *text) { return parse_count(text, MAX_THREADS); }

int parse_monitor_mismatches(const char *text) { return parse_count(text, monitorMaxMismatches); }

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
    if (!std::strcmp(argv[a], "--version") || !std::strcmp(argv[a], "-v")) return false;
    if (!std::strcmp(argv[a], "--quiet")) quiet = true;
  }
  return quiet;
}

uint64_t primer_file_limit(uint64_t memoryBudget) {
  constexpr uint64_t floor = 64'000'000;
  return std::max(memoryBudget ? memoryBudget : default_memory_budget(), floor);
}

uint64_t parse_memory_budget(const char *text) {
  // Decimal only: digits with a fraction and an exponent. strtod alone would
  // read "0x10" as sixteen.
  const char *c = text;
  size_t digits = 0;
  for (; std::isdigit(static_cast<unsigned char>(*c)); c++) digits++;
  if (*c == '.')
    for (c++; std::isdigit(static_cast<unsigned char>(*c)); c++) digits++;
  if (!digits) return 0;
  if (*c == 'e' || *c == 'E') {
    c++;
    if (*c == '+' || *c == '-') c++;
    if (!std::isdigit(static_cast<unsigned char>(*c))) return 0;
    while (std::isdigit(static_cast<unsigned char>(*c))) c++;
  }
  if (*c != '\0') return 0;
  const double gigabytes = std::strtod(text, nullptr);
  if (!(gigabytes > 0) || gigabytes > 1e9) return 0;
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
      "-h, -v (short for --help and --version; --version also prints \"ambrel VERSION\" on stdout)\n"
      "--threads=N (threads for every parallel stage; 0, the default, is one per core;\n"
      "  at most 4 per available core)\n"
      "--quiet (no banner, progress lines or elapsed times on stderr)\n"
      "--mismatches=K lets the genome check place primers with up to K mismatches\n"
      "  (none in a primer's last 3 bases; default 0)\n"
      "  In a FASTA genome an IUPAC letter matches a primer base it shares a base with;\n"
      "  N matches nothing\n"
      "--strict ends with status 1 when primers or amplicons are not found, overlapping\n"
      "  amplicons share a pool, or an argument was ignored\n"
      "--report=FILE.html (visual report of the run as one self-contained web page)\n"
      "--dg-model=duplex|span (with --dg: duplex prices the most stable duplex with loops and\n"
      "  dangling ends; span, the default, the span from the first to the last pair)\n"
      "--stall=SECONDS stops the pool search when the best has not improved for that long\n"
      "  (default without a time limit: 60 s, or as long as the best took to find, if longer;\n"
      "  5 s when no split can keep overlapping amplicons apart)\n"
      "--balance prefers even pools among splits of equal cost\n"
      "  (fewest groups apart, then total amplicon length; the sizes before and after are shown)\n"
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
      "--monitor-detail=FILE writes each genome's primers with mismatches or absent as TSV\n"
      "--background=GENOME searches this genome too for off-target products (.2bit or FASTA,\n"
      "  gzip or not; repeatable): primers of different amplicons facing each other\n"
      "--offtarget-max=LENGTH (longest off-target product; default the --amp-max length)\n"
      "--offtarget-table=FILE writes primer1, primer2, sequence, start, end, length, pool1,\n"
      "  pool2, same_pool per off-target product as TSV; the pool search keeps them apart\n"
      "--offtarget-sites=N (sites of one primer in one genome paired at most; default 10000)\n"
      "--out-dir=DIR writes every output into DIR: pool_1.fasta..., pools.tsv, primer.bed (for a\n"
      "  scheme), amplicons.bed, bonds.tsv, summary.json, report.html and the overlap report\n"
      "  (an option naming one file still wins for that file)\n"
      "--keep-pools keeps every primer whose input gives a pool (scheme column 5, a pool\n"
      "  column, @N:) in that pool; the search moves only the others\n"
      "--add=FILE adds the primers of FILE (FASTA, scheme BED or table; repeatable): those of\n"
      "  an existing amplicon join its pool, the others are placed as new amplicons\n"
      "--added-bonds=FILE writes every bond of an added primer within its pool as TSV\n"
      "--info-json=FILE names the scheme's info.json (default: info.json beside the scheme)\n"
      "--info-json-out=FILE writes it again with the new md5s (and version, when primers were added)\n"
      "An unknown option ends the run with status 1 before any work.\n",
      stdout);
}

namespace {

// What the pass over the arguments carries besides the settings.
struct ArgumentPass {
  BatchSettings &settings;
  bool primersFromStdin = false;
};

constexpr int GO_ON = -1;

// What follows an option's name: nothing ("--counts"), "=VALUE"
// ("--genome=PATH"), or either ("--pools", "--pools=3").
enum class Takes { Nothing, Value, Either };

// One option: its name, what follows it, and what it does with the value
// (nullptr when none was given). The action returns GO_ON or the exit status.
struct OptionEntry {
  const char *name;
  Takes takes;
  int (*apply)(ArgumentPass &pass, const char *arg, const char *value);
};

int show_help(ArgumentPass &, const char *, const char *) {
  print_help();
  return 0;
}

// The banner, already shown on standard error, holds the version line; this
// one on standard output is for scripts.
int show_version(ArgumentPass &, const char *, const char *) {
  std::puts("ambrel " AMBREL_VERSION);
  return 0;
}

int choose_dg_model(ArgumentPass &pass, const char *arg, const char *value) {
  if (std::strcmp(value, "duplex") && std::strcmp(value, "span")) {
    std::fprintf(stderr, "--dg-model takes duplex or span: %s\n", arg);
    return 1;
  }
  pass.settings.duplexModel = !std::strcmp(value, "duplex");
  return GO_ON;
}

int choose_dg(ArgumentPass &pass, const char *arg, const char *) {
  // Built at once; without its memory the run goes on with the score.
  BatchSettings &s = pass.settings;
  s.dgParams = parse_dg_option(arg);
  s.dgTable = build_dg_table(s.dgParams);
  if (s.dgTable && !usable_dg_table(*s.dgTable))
    std::fprintf(stderr, "Warning: the deltaG settings %s give no finite free energies\n", arg);
  return GO_ON;
}

int open_genome(ArgumentPass &pass, const char *, const char *value) {
  BatchSettings &s = pass.settings;
  close_stream(s.genomeStream);  // a later --genome= replaces an earlier one
  if (!std::strcmp(value, "-") && pass.primersFromStdin) return refuse_shared_stdin();
  if (!std::strcmp(value, "-") && s.monitorStream == stdin) return refuse_shared_stdin_monitor();
  s.genomeStream = open_named(value, "rb", stdin);
  if (!s.genomeStream) return 1;
  s.genomePath = value;
  s.genomeFile = identity_of(s.genomeStream);
  // A gzip genome is read inflated; a piped one is copied so that it can be
  // read twice (a scheme's sequences, then the scan).
  s.genomeStream = plain_stream(s.genomeStream, value, true);
  return s.genomeStream ? GO_ON : 1;
}

int open_monitor(ArgumentPass &pass, const char *, const char *value) {
  BatchSettings &s = pass.settings;
  close_stream(s.monitorStream);  // a later --monitor= replaces an earlier one
  if (!std::strcmp(value, "-") && (pass.primersFromStdin || s.genomeStream == stdin))
    return refuse_shared_stdin_monitor();
  s.monitorStream = open_named(value, "rb", stdin);
  if (!s.monitorStream) return 1;
  s.monitorPath = value;
  s.monitorFile = identity_of(s.monitorStream);
  return GO_ON;
}

// A background genome for the off-target search, opened (and inflated, or
// copied from a pipe) now, so that a missing file ends the run before work.
int open_background(ArgumentPass &pass, const char *, const char *value) {
  BatchSettings &s = pass.settings;
  if (!std::strcmp(value, "-") && (pass.primersFromStdin || s.genomeStream == stdin || s.monitorStream == stdin))
    return refuse_shared_stdin();
  BatchSettings::Background b{value, open_named(value, "rb", stdin), {}};
  if (!b.stream) return 1;
  b.file = identity_of(b.stream);
  b.stream = plain_stream(b.stream, value, true);
  if (!b.stream) return 1;
  s.backgrounds.push_back(std::move(b));
  return GO_ON;
}

// A whole number of at least `least` after the option's "=", else -1.
int count_at_least(const char *value, int least) {
  char *end = nullptr;
  const long v = std::strtol(value, &end, 10);
  return end != value && *end == '\0' && v >= least && v <= INT32_MAX ? static_cast<int>(v) : -1;
}

int set_offtarget_max(ArgumentPass &pass, const char *arg, const char *value) {
  pass.settings.offtargetMax = count_at_least(value, 1);
  if (pass.settings.offtargetMax > 0) return GO_ON;
  std::fprintf(stderr, "--offtarget-max takes a number of bases above 0: %s\n", arg);
  return 1;
}

int set_offtarget_sites(ArgumentPass &pass, const char *arg, const char *value) {
  pass.settings.offtargetSites = count_at_least(value, 1);
  if (pass.settings.offtargetSites > 0) return GO_ON;
  std::fprintf(stderr, "--offtarget-sites takes a number of sites above 0: %s\n", arg);
  return 1;
}

int set_monitor_mismatches(ArgumentPass &pass, const char *arg, const char *value) {
  pass.settings.monitorMismatches = parse_monitor_mismatches(value);
  if (pass.settings.monitorMismatches >= 0) return GO_ON;
  std::fprintf(stderr, "--max-mismatches takes a number from 0 to %d: %s\n", monitorMaxMismatches, arg);
  return 1;
}

int check_multiplx(ArgumentPass &pass, const char *, const char *value) {
  // Only checked here: the file is written (whole) after the genome stage.
  if (!output_path_writable(value)) {
    std::fprintf(stderr, "Unable to open %s\n", value);
    return 1;
  }
  pass.settings.multiplxPath = std::string(value);
  return GO_ON;
}

int set_threads(ArgumentPass &pass, const char *arg, const char *value) {
  pass.settings.numThreads = parse_thread_count(value);
  if (pass.settings.numThreads >= 0) return GO_ON;
  std::fprintf(stderr, "--threads takes a number from 1 to %d, or 0 for one thread per core: %s\n", MAX_THREADS, arg);
  return 1;
}

int set_memory(ArgumentPass &pass, const char *arg, const char *value) {
  pass.settings.memoryBudget = parse_memory_budget(value);
  if (pass.settings.memoryBudget) return GO_ON;
  std::fprintf(stderr, "--memory takes a number of gigabytes above 0: %s\n", arg);
  return 1;
}

int refuse_interactive(ArgumentPass &, const char *, const char *) {
  std::fputs("--interactive starts the dialogue only as the one argument\n", stderr);
  return 1;
}

// A setting taken from the value as it stands.
template <auto field>
int set_text(ArgumentPass &pass, const char *, const char *value) {
  pass.settings.*field = std::string(value);
  return GO_ON;
}

// A flag set (or cleared) by the option.
template <auto field, bool on>
int set_flag(ArgumentPass &pass, const char *, const char *) {
  pass.settings.*field = on;
  return GO_ON;
}

// --add=FILE: opened now, so that no output can be written over it, and
// read once the primer file is loaded.
int open_added(ArgumentPass &pass, const char *, const char *value) {
  BatchSettings &s = pass.settings;
  if (!std::strcmp(value, "-") && (pass.primersFromStdin || s.genomeStream == stdin || s.monitorStream == stdin))
    return refuse_shared_stdin();
  FILE *f = open_named(value, "rb", stdin);
  if (!f) return 1;
  s.addPaths.push_back(value);
  s.addFiles.push_back(identity_of(f));
  s.addStreams.push_back(f);
  return GO_ON;
}

const OptionEntry OPTIONS[] = {
    {"--help", Takes::Nothing, show_help},
    {"/help", Takes::Nothing, show_help},
    {"/?", Takes::Nothing, show_help},
    {"-h", Takes::Nothing, show_help},
    {"--version", Takes::Nothing, show_version},
    {"-v", Takes::Nothing, show_version},
    {"--interactive", Takes::Nothing, refuse_interactive},
    {"--counts", Takes::Nothing, set_flag<&BatchSettings::showCounts, true>},
    {"--self-omit", Takes::Nothing, set_flag<&BatchSettings::selfOmit, true>},
    {"--print-bonds", Takes::Value,
     [](ArgumentPass &pass, const char *, const char *value) {
       pass.settings.bondThreshold = leading_float(value);
       pass.settings.printBonds = true;
       return GO_ON;
     }},
    {"--dg-model", Takes::Value, choose_dg_model},
    {"--dg", Takes::Either, choose_dg},
    {"--amp-max", Takes::Value,
     [](ArgumentPass &pass, const char *, const char *value) {
       pass.settings.ampMax = leading_int(value);
       pass.settings.ampMaxGiven = true;
       return GO_ON;
     }},
    {"--max-count", Takes::Value,
     [](ArgumentPass &pass, const char *, const char *value) {
       pass.settings.maxCount = leading_int(value);
       return GO_ON;
     }},
    {"--stall", Takes::Value,
     [](ArgumentPass &pass, const char *, const char *value) {
       pass.settings.stallSeconds = leading_float(value);
       return GO_ON;
     }},
    {"--balance", Takes::Nothing, set_flag<&BatchSettings::balance, true>},
    {"--seedless", Takes::Nothing, set_flag<&BatchSettings::seedless, true>},
    {"--suggest-pools", Takes::Nothing, set_flag<&BatchSettings::suggestPools, true>},
    {"--scan-variants", Takes::Nothing, set_flag<&BatchSettings::skipVariants, false>},
    {"--pools", Takes::Either,
     [](ArgumentPass &pass, const char *, const char *value) {
       if (value)
         parse_pools_option(value, pass.settings);
       else
         pass.settings.numPools = -1;
       return GO_ON;
     }},
    {"--genome", Takes::Value, open_genome},
    {"--pool-table", Takes::Value, set_text<&BatchSettings::poolTable>},
    {"--scheme-out", Takes::Value, set_text<&BatchSettings::schemeOut>},
    {"--amplicons-bed", Takes::Value, set_text<&BatchSettings::ampliconsBed>},
    {"--bonds-table", Takes::Value, set_text<&BatchSettings::bondsTable>},
    {"--summary-json", Takes::Value, set_text<&BatchSettings::summaryJson>},
    {"--monitor", Takes::Value, open_monitor},
    {"--max-mismatches", Takes::Value, set_monitor_mismatches},
    {"--monitor-table", Takes::Value, set_text<&BatchSettings::monitorTable>},
    {"--monitor-amplicons", Takes::Value, set_text<&BatchSettings::monitorAmplicons>},
    {"--monitor-detail", Takes::Value, set_text<&BatchSettings::monitorDetail>},
    {"--out-dir", Takes::Value, set_text<&BatchSettings::outDir>},
    {"--multiplx", Takes::Value, check_multiplx},
    {"--threads", Takes::Value, set_threads},
    {"--quiet", Takes::Nothing, set_flag<&BatchSettings::quiet, true>},  // the banner was left out at the start already
    {"--memory", Takes::Value, set_memory},
    {"--mismatches", Takes::Value,
     [](ArgumentPass &pass, const char *, const char *value) {
       pass.settings.mismatches = std::clamp(leading_int(value), 0, maxMismatches);
       return GO_ON;
     }},
    {"--strict", Takes::Nothing, set_flag<&BatchSettings::strict, true>},
    {"--background", Takes::Value, open_background},
    {"--offtarget-max", Takes::Value, set_offtarget_max},
    {"--offtarget-sites", Takes::Value, set_offtarget_sites},
    {"--offtarget-table", Takes::Value, set_text<&BatchSettings::offtargetTable>},
    {"--report", Takes::Value, set_text<&BatchSettings::reportPath>},
    {"--keep-pools", Takes::Nothing, set_flag<&BatchSettings::keepPools, true>},
    {"--add", Takes::Value, open_added},
    {"--added-bonds", Takes::Value, set_text<&BatchSettings::addedBonds>},
    {"--info-json-out", Takes::Value, set_text<&BatchSettings::infoJsonOut>},
    {"--info-json", Takes::Value,
     [](ArgumentPass &pass, const char *, const char *value) {
       pass.settings.infoJson = std::string(value);
       pass.settings.infoJsonFile = identity_of(std::string(value));
       return GO_ON;
     }},
};

// The option an argument names, with its value (nullptr when none), or nullptr.
const OptionEntry *find_option(const char *arg, const char *&value) {
  for (const OptionEntry &option : OPTIONS) {
    const size_t len = std::strlen(option.name);
    if (std::strncmp(arg, option.name, len)) continue;
    value = arg[len] == '=' ? arg + len + 1 : nullptr;
    if (arg[len] == '\0' && option.takes != Takes::Value) return &option;
    if (arg[len] == '=' && option.takes != Takes::Nothing) return &option;
  }
  return nullptr;
}

// "--" and a name, or "-" and a letter; "-" alone names standard input.
bool looks_like_option(const char *arg) {
  return arg[0] == '-' && (arg[1] == '-' || std::isalpha(static_cast<unsigned char>(arg[1])));
}

// The edit distance of two words, a swap of neighbours counting as one edit.
size_t edit_distance(const std::string &a, const std::string &b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); i++) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); j++) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); i++)
    for (size_t j = 1; j <= b.size(); j++) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

// The long option an unknown one most likely meant, as it is written
// ("--pools", "--genome="), or nothing. A single letter ("-t") means the one
// option that starts with it; a longer word, the option within a few edits of
// it (about one per three letters), else the one option it begins.
std::optional<std::string> nearest_option(const char *arg) {
  std::string word(arg, std::strcspn(arg, "="));
  if (word[1] != '-') word = std::string("-") + word;  // "-threads" as "--threads"
  const size_t letters = word.size() - 2;
  const OptionEntry *closest = nullptr, *starting = nullptr;
  size_t bestDistance = std::max<size_t>(1, letters / 3) + 1;
  int numStarting = 0;
  for (const OptionEntry &option : OPTIONS) {
    const std::string name = option.name;
    if (name.compare(0, 2, "--") || name == "--interactive") continue;
    if (letters && name.compare(0, word.size(), word) == 0) numStarting++, starting = &option;
    const size_t distance = letters > 1 ? edit_distance(word, name) : bestDistance;
    if (distance < bestDistance) bestDistance = distance, closest = &option;
  }
  const OptionEntry *best = closest ? closest : numStarting == 1 ? starting : nullptr;
  if (!best) return std::nullopt;
  return std::string(best->name) + (best->takes == Takes::Value ? "=" : "");
}

// The folder part of a file name ("." when it has none).
std::string folder_of(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// --out-dir=DIR: every output not named on its own goes into DIR under its
// standard name. DIR is made (with the folders above it) unless it holds an
// input, whose outputs could then replace it. False after the message.
bool place_outputs_in(const std::string &dir, BatchSettings &settings) {
  const FileIdentity folder = identity_of(dir);
  const std::pair<const std::string *, const char *> inputs[] = {{&settings.primerPath, "the primer file"},
                                                                 {&settings.genomePath, "the genome"}};
  for (const auto &[path, what] : inputs)
    if (!path->empty() && *path != "-" && same_file(folder, identity_of(folder_of(*path)))) {
      std::fprintf(stderr, "Refusing to write into %s: it holds %s\n", dir.c_str(), what);
      return false;
    }
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error || !std::filesystem::is_directory(dir)) {
    std::fprintf(stderr, "Unable to make the folder %s\n", dir.c_str());
    return false;
  }
  const std::string in = dir + "/";
  if (!settings.poolPrefix) {
    settings.poolPrefix = in + "pool_";
    settings.poolSuffix = ".fasta";
  }
  if (!settings.poolTable) settings.poolTable = in + "pools.tsv";
  if (!settings.schemeOut && settings.scheme.kind == PrimerFileKind::SchemeBed) settings.schemeOut = in + "primer.bed";
  if (!settings.ampliconsBed) settings.ampliconsBed = in + "amplicons.bed";
  if (!settings.bondsTable) settings.bondsTable = in + "bonds.tsv";
  if (!settings.summaryJson) settings.summaryJson = in + "summary.json";
  if (!settings.reportPath) settings.reportPath = in + "report.html";
  if (!settings.offtargetTable && wants_offtarget(settings)) settings.offtargetTable = in + "offtarget.tsv";
  settings.overlapReportDir = dir;
  return true;
}

// The primer file: the first argument that is no option. Later ones are
// noted and skipped.
int take_primer_file(ArgumentPass &pass, const char *arg) {
  BatchSettings &s = pass.settings;
  if (s.primerFileGiven) {
    std::fprintf(stderr, "Ignoring extra argument %s\n", arg);
    s.ignoredArguments++;
    return GO_ON;
  }
  if (!std::strcmp(arg, "-")) {
    if (s.genomeStream == stdin) return refuse_shared_stdin();
    if (s.monitorStream == stdin) return refuse_shared_stdin_monitor();
    pass.primersFromStdin = true;
  }
  FILE *f = open_named(arg, "rb", stdin);
  if (!f) return 1;
  s.primerFileGiven = true;
  s.primerPath = arg;
  s.primerFile = identity_of(f);
  load_primer_file(s.set, s.scheme, f, arg, primer_file_limit(s.memoryBudget));
  return GO_ON;
}

// The line of an argument that looks like an option ("--" or "-" and a
// letter) but names none: "Unknown option ARG", with the nearest option's
// name in "(did you mean --NAME?)" when one is close. Empty for an option.
std::string unknown_option_message(const char *arg) {
  const char *value = nullptr;
  if (!looks_like_option(arg) || find_option(arg, value)) return "";
  const std::optional<std::string> nearest = nearest_option(arg);
  return std::string("Unknown option ") + arg + (nearest ? " (did you mean " + *nearest + "?)" : "");
}

}  // namespace

int read_arguments(int argc, char **argv, BatchSettings &settings) {
  settings.commandLine = command_line_text(argc, argv);
  // A misspelt option stops the run before anything is read or written.
  for (int a = 1; a < argc; a++) {
    const std::string unknown = unknown_option_message(argv[a]);
    if (unknown.empty()) continue;
    std::fprintf(stderr, "%s\n", unknown.c_str());
    return 1;
  }
  ArgumentPass pass{settings};
  for (int a = 1; a < argc; a++) {
    const char *value = nullptr;
    const OptionEntry *option = find_option(argv[a], value);
    const int status = option ? option->apply(pass, argv[a], value) : take_primer_file(pass, argv[a]);
    if (status != GO_ON) return status;
  }
  if (settings.dgTable && settings.duplexModel) choose_duplex_model(*settings.dgTable, settings.dgParams);
  if (settings.outDir && settings.primerFileGiven && !place_outputs_in(*settings.outDir, settings)) return 1;
  // A scheme's info.json lies beside its primer.bed.
  if (settings.infoJsonOut && !settings.infoJson && settings.primerFileGiven && settings.primerPath != "-") {
    const std::string beside = folder_of(settings.primerPath) + "/info.json";
    if (std::filesystem::exists(beside)) {
      settings.infoJson = beside;
      settings.infoJsonFile = identity_of(beside);
    }
  }
  // Pool files are checked here when their number is known and sane; a
  // suggested number is checked once the suggestion is made.
  const int poolFiles = settings.numPools > 0 && settings.numPools <= settings.set.numPrimers ? settings.numPools : 0;
  if (outputs_refused(settings, poolFiles)) return 1;
  return GO_ON;
}

void close_streams(BatchSettings &settings) {
  for (FILE *&added : settings.addStreams) close_stream(added);
  close_stream(settings.genomeStream);
  close_stream(settings.monitorStream);
  for (BatchSettings::Background &b : settings.backgrounds) close_stream(b.stream);
}
