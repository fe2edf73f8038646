// Primer schemes and primer tables as the field publishes them: a primer file
// is recognised by its content (FASTA, a scheme BED of 6 or 7 columns, or a
// table with a header row naming name and seq columns), and scheme names
// (<stem>_LEFT, <stem>_RIGHT_alt2, <stem>_LEFT_1, ...) are mapped onto the name
// rule that groups and pairs primers, while outputs keep the users' names.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "primers/primer_set.hpp"

enum class PrimerFileKind { Fasta, SchemeBed, PrimerTable };

// One primer row of a scheme BED or primer table.
struct SchemeRow {
  int line = 0;          // 1-based line of the file
  std::string name;      // the user's name
  std::string sequence;  // as given; empty until cut from the reference
  std::string chrom;     // BED only
  uint32_t start = 0;    // BED only: 0-based, half-open
  uint32_t end = 0;
  char strand = 0;       // BED only: '+' or '-'
  std::string pool;      // the pool field as written; empty without one
  int32_t poolNumber = 0;  // the number the pool field ends in; 0 when none
  int source = 0;        // 0: the primer file; k: the k-th added file (Scheme::addedPaths)
  std::string text;      // an added BED row: its line as read
};

struct Scheme {
  PrimerFileKind kind = PrimerFileKind::Fasta;
  std::string path;                // as named on the command line
  std::vector<SchemeRow> rows;     // one per primer, in file order
  std::vector<std::string> lines;  // BED: every line of the file, without line ends
  char separator = '\t';
  int poolColumn = -1;             // column of the pool (0-based), -1 when none
  std::vector<std::string> addedPaths;  // files whose rows were added to the primer file's (source 1, 2, ...)
  // The rows are added to a panel: a pool beyond one pool per row of this
  // file is no mistake (a spike-in for pool 2 alone).
  bool poolsOfAPanel = false;

  bool has_coordinates() const { return kind == PrimerFileKind::SchemeBed; }
  // Every row names a pool by number (the published split can be shown).
  bool has_pools() const;
  // Some rows still need their sequence cut from the reference.
  bool needs_sequences() const;
};

// What a file's text holds: FASTA when its first line that is not blank
// (after an optional byte-order mark) starts with '>', or when that line has
// no tab or comma (as a FASTA file without headers); a primer table when that
// line names a name and a seq (or sequence) column; otherwise a scheme BED.
// '#' comment lines before it are passed over.
PrimerFileKind detect_primer_file(const std::string &text);

// Reads a scheme BED or primer table into `scheme`. On a bad row prints
// "<path> line <n>: <what>" on standard error and returns false.
bool parse_scheme(const std::string &text, Scheme &scheme);

// Reads a FASTA text (of an added file) into rows with names and sequences,
// checked as the rows of a table are; tag records are refused.
bool parse_fasta_rows(const std::string &text, Scheme &scheme);

// The rule names of the rows: a scheme name <stem>_LEFT... / <stem>_RIGHT...
// becomes <stem>_F for its amplicon's main LEFT primer (no alternate suffix,
// else the lowest index), <stem>_R for the main RIGHT primer, and <stem>_<c>
// with another letter for each alternate, so that an amplicon's primers form
// one group and its main pair is the pair the genome check pairs. Other names
// stay as they are. A <stem>_PROBE... row joins its amplicon's group under
// another letter (counted in bonds, never an amplicon end). False after a message for an amplicon with LEFT primers
// but no RIGHT (or the other way round) or too many alternates.
bool scheme_rule_names(const Scheme &scheme, std::vector<std::string> &ruleNames);

// Builds the primer set from rows that all have their sequences: the names
// are the users', the rule names those of scheme_rule_names. The loader's
// counts and messages are those of a FASTA file of the same primers. On
// failure numPrimers is -1 (after a message). With `keepPools` every row whose
// pool field (or "@N:" name prefix) gives a pool has that pool fixed, and so
// do the rows of its amplicon, added ones included; the rule names then carry
// the "@N:" prefix that fixes a pool.
void load_scheme_primers(PrimerSet &set, const Scheme &scheme, bool keepPools = false);

// The parts of a scheme name <stem>_LEFT_<k>, <stem>_RIGHT_alt<k>,
// <stem>_PROBE...: false for a name of another form.
struct SchemeNameParts {
  std::string stem;
  std::string side;    // "LEFT", "RIGHT" or "PROBE"
  std::string suffix;  // what follows the side, with its separator ("_1", "_alt2", "")
  long index = 0;      // the number the suffix ends in (0 when none)
};
bool scheme_name_parts(const std::string &name, SchemeNameParts &parts);

// Loads the primer file named `path` from `stream` (closed here) whatever its
// form: gzip is inflated, FASTA goes to load_primers exactly as before, a
// scheme or table is parsed and, when every row has a sequence, loaded. A
// 6-column BED leaves the set empty (numPrimers 0) with scheme.needs_sequences()
// until the sequences are cut from the reference. A pipe (standard input
// included) is read whole first. The plain text may take at most `limit` bytes
// (0: no limit but the free space for a temporary copy). numPrimers -1 on
// failure.
void load_primer_file(PrimerSet &set, Scheme &scheme, FILE *stream, const char *path, uint64_t limit = 0);

// The pool (from 1) that an "@N:" name prefix gives, or 0; `bare` gets the
// name without the prefix.
int32_t name_pool(const std::string &name, std::string *bare = nullptr);

// The number at the end of a pool field ("2", "nCoV-2019_2", "pool2"), or 0.
int32_t trailing_number(const std::string &field);
