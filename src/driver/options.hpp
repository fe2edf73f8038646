// The batch settings and how they are read from the command line: options and
// one primer file, taken strictly left to right, the primer file loaded as
// soon as it is met.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/output_file.hpp"
#include "driver/pair_measure.hpp"
#include "primers/primer_set.hpp"
#include "primers/scheme_file.hpp"
#include "thermo/dg_model.hpp"

struct BatchSettings {
  bool showCounts = false;
  bool selfOmit = false;
  bool printBonds = false;
  float bondThreshold = 0.0f;
  std::unique_ptr<DGTable> dgTable;  // built for --dg: deltaG instead of the score
  DGParams dgParams;                 // the settings dgTable was built from
  bool duplexModel = false;          // --dg-model=duplex: the duplex model prices every pair
  int ampMax = 220;
  bool ampMaxGiven = false;  // --amp-max= given: a scheme's own lengths do not set it
  int maxCount = 0;  // 0: no maximum
  bool seedless = false;
  bool suggestPools = false;
  bool skipVariants = true;
  int numPools = 0;  // 0: no pooling; -1: the suggested number
  double timeLimitMinutes = 0;  // 0: no limit
  double stallSeconds = 0;      // 0: no stall limit
  bool balance = false;
  std::optional<std::string> poolPrefix;  // "-": all pools to standard output
  std::string poolSuffix = ".txt";        // pool file p is poolPrefix + p + poolSuffix
  FILE *genomeStream = nullptr;
  // Written only after the genome stage, so that naming a file here changes
  // nothing until there is something to write into it.
  std::optional<std::string> multiplxPath;  // "-": standard output
  uint64_t memoryBudget = 0;  // --memory=: bytes the pair table and pool search may take; 0: the default
  int numThreads = 0;  // --threads=: threads of every parallel stage; 0: one per core
  bool quiet = false;  // --quiet: no progress lines or elapsed times on standard error
  bool primerFileGiven = false;
  int mismatches = 0;            // genome check: mismatches allowed per primer placement
  bool strict = false;           // status 1 when the genome check or the arguments leave problems
  int ignoredArguments = 0;      // "Ignoring extra argument" given
  std::optional<std::string> reportPath;  // --report=: the visual report, written after the run
  std::string commandLine;                // for the report
  std::string primerPath, genomePath;     // as named on the command line
  // The files read, so that no output can be written over them.
  FileIdentity primerFile;
  FileIdentity genomeFile;
  int32_t giveUpMoves = 0;  // the pool search's fruitless moves before it stops (0: its default)
  PrimerSet set;
  Scheme scheme;  // the rows of a scheme BED or primer table (kind Fasta otherwise)
  // Table outputs, each a file name or "-" for standard output.
  std::optional<std::string> poolTable;     // --pool-table=
  std::optional<std::string> schemeOut;     // --scheme-out=
  std::optional<std::string> ampliconsBed;  // --amplicons-bed=
  std::optional<std::string> bondsTable;    // --bonds-table=
  std::optional<std::string> summaryJson;   // --summary-json=
  // --out-dir=: the folder that takes every output not named on its own.
  std::optional<std::string> outDir;
  std::string overlapReportDir;  // where the genome check's overlap report goes; empty: here
  // Checking the panel against many genomes.
  FILE *monitorStream = nullptr;           // --monitor=: the genomes, one FASTA record each
  std::string monitorPath;
  FileIdentity monitorFile;
  int monitorMismatches = 6;               // --max-mismatches=: beyond this a primer is absent
  std::optional<std::string> monitorTable;      // --monitor-table=
  std::optional<std::string> monitorAmplicons;  // --monitor-amplicons=
  std::optional<std::string> monitorDetail;     // --monitor-detail=
  // Maintaining a validated scheme: its pools kept, primers added to it.
  bool keepPools = false;                  // --keep-pools
  std::vector<std::string> addPaths;       // --add=, in order
  std::vector<FILE *> addStreams;          // open until the primers are added
  std::vector<FileIdentity> addFiles;
  std::optional<std::string> addedBonds;   // --added-bonds=
  std::optional<std::string> infoJson;     // --info-json=; default: info.json beside a scheme
  FileIdentity infoJsonFile;
  std::optional<std::string> infoJsonOut;  // --info-json-out=
  std::string referenceMd5;                // of the genome, for --info-json-out
  int mainPrimers = -1;                    // with --add: primers 0..mainPrimers-1 are the primer file's
  // Off-target products: background genomes searched besides the genome,
  // the longest product (-1: the amplicons' own --amp-max), the sites of one
  // primer paired at most, and the table of products.
  struct Background {
    std::string path;
    FILE *stream = nullptr;
    FileIdentity file;
  };
  std::vector<Background> backgrounds;          // --background=, in the order given
  int offtargetMax = -1;                        // --offtarget-max=
  int offtargetSites = 0;                       // --offtarget-sites=; 0: the default cap
  std::optional<std::string> offtargetTable;    // --offtarget-table=
};

// True when the run searches for off-target products: a background genome,
// the table or the product length was asked for.
inline bool wants_offtarget(const BatchSettings &s) {
  return !s.backgrounds.empty() || s.offtargetTable || s.offtargetMax >= 0 || s.offtargetSites > 0;
}

// How the run rates pairs: deltaG with --dg (its table built), else the score.
inline PairMeasure pair_measure(const BatchSettings &settings) { return {settings.dgTable.get()}; }

// Reads a decimal integer at the start of the text as strtol does (blanks,
// sign, digits; the rest ignored; 0 when there is no number), kept within the
// range of int.
int leading_int(const char *text);
// Same for a decimal floating-point number (fraction and exponent allowed;
// no hexadecimal, "inf" or "nan"); beyond the range of float it is infinite.
float leading_float(const char *text);

// The MINS of --pools=: a decimal fraction such as "0.25" when the text starts
// with digits and a point, else leading_int of the text.
double leading_minutes(const char *text);

// The settings of an argument beginning "--dg": defaults for "--dg" itself;
// after "=", up to four comma-separated fields (kelvin, Mg, cation, dNTP).
// The temperature is always read from the first field; later fields that are
// missing keep their defaults, empty ones are 0; further fields are ignored.
DGParams parse_dg_option(const char *arg);

// The number after "--threads=": 0 (one thread per core) to MAX_THREADS in
// plain decimal digits; -1 for anything else.
inline constexpr int MAX_THREADS = 1024;
int parse_thread_count(const char *text);

// The number of bytes in the text after "--memory=": a plain decimal number of
// gigabytes (10^9 bytes) above 0 and at most 10^9 (digits, a fraction and an
// exponent; no hexadecimal); 0 for anything else.
uint64_t parse_memory_budget(const char *text);

// How much text a primer file may hold, read whole (inflated, or copied from
// a pipe): the memory budget (0: the default one), but never less than 64 MB,
// which hold two million primers, so that a budget for the pair table does
// not refuse a panel that needs no table. A gzip bomb stops there.
uint64_t primer_file_limit(uint64_t memoryBudget);

// The budget that the environment variable AMBREL_MEMORY names, read as the
// value of --memory= is: 0 when the variable is not set (or empty); nothing,
// after "AMBREL_MEMORY takes a number of gigabytes above 0: VALUE" on standard
// error, when it holds anything else.
std::optional<uint64_t> environment_memory_budget();

// Applies the text after "--pools=": NUM[,MINS[,PREFIX]].
void parse_pools_option(const char *text, BatchSettings &settings);

// True when the arguments ask for --quiet (wherever it stands) and not for
// --version (or -v): the start-up banner is then left out.
bool banner_silenced(int argc, char **argv);

// The help text on standard output.
void print_help();

// Takes the arguments argv[1..argc-1] in order into `settings`, loading the
// primer file when it is met. An argument that looks like an option ("--" or
// "-" and a letter) but names none ends the run first, before any file is
// read: "Unknown option ARG", with "(did you mean --NAME?)" when an option is
// close. With --out-dir= the outputs not named on their own are placed in
// that folder, which is made. Returns -1 to go on with the batch stages, or
// the exit status when the run ends here (help, version: 0; an unknown
// option; --interactive beside other arguments; a file that cannot be opened
// or, for --multiplx=, created; standard input named for both the primer
// file and the genome; a --threads, --memory or --dg-model value not known;
// an output that is a file read or written by another output, or a table
// that cannot be written; an
// --out-dir= folder that holds an input or cannot be made: 1, after the
// message). With --dg and --dg-model=duplex (in either order) the table gets
// the duplex model.
int read_arguments(int argc, char **argv, BatchSettings &settings);

// The number after "--max-mismatches=": 0 to monitorMaxMismatches in plain
// decimal digits; -1 for anything else.
int parse_monitor_mismatches(const char *text);

// Closes the genome streams if they are still open.
void close_streams(BatchSettings &settings);
