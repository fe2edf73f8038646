// Checking a panel against many genomes at once: for every genome of a FASTA
// stream and every primer, the best ungapped site on either strand (fewest
// mismatches, then fewest among the primer's last 5 bases), tallied per primer
// and per amplicon while the genomes stream past, so that memory does not grow
// with their number.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "primers/primer_set.hpp"

// Bases at the 3' end whose mismatches put a primer at risk.
inline constexpr int monitorEndBases = 5;
// Largest --max-mismatches accepted.
inline constexpr int monitorMaxMismatches = 32;

// One base of a genome or primer as its IUPAC set (8 A + 4 C + 2 G + 1 T).
// A genome's N (and any other letter that names no base) is kept as a base
// of its own, noBase, which shares nothing with any primer letter.
inline constexpr uint8_t noBase = 0x10;

// The best site of one primer in one genome. `mismatches` above the limit
// means absent; the site is then not given.
struct PrimerSite {
  int32_t mismatches = 0;
  int32_t endMismatches = 0;  // among the primer's last 5 bases (its 3' end)
  uint32_t position = 0;      // first genome base covered, from 0 (bases only, gaps dropped)
  char strand = '+';          // '+': the primer as written; '-': its reverse complement
};

// A panel prepared for the search: each primer's bases in both orientations,
// the amplicons with their LEFT and RIGHT primers, and where each primer lies
// on the reference (the first genome with bases).
struct MonitorPanel {
  int maxMismatches = 6;
  std::vector<std::string> names;             // per primer, as the user wrote them
  std::vector<std::vector<uint8_t>> forward;  // per primer: its IUPAC sets, 5' to 3'
  std::vector<std::vector<uint8_t>> reverse;  // the reverse complement, as it reads on the '+' strand
  struct Amplicon {
    std::string name;
    int32_t forward = -1, reverse = -1;  // the main pair
    std::vector<int32_t> left, right;    // every primer of each side, alternates included
    uint32_t refStart = 0, refEnd = 0;   // on the reference: first and last base of the main pair's product
    bool placed = false;
  };
  std::vector<Amplicon> amplicons;
  // Per primer, its best site on the reference (found whatever its number of
  // mismatches; not found only when the primer is longer than the reference).
  std::vector<PrimerSite> reference;
  std::vector<uint8_t> referenceFound;
  std::vector<int32_t> order;  // primers by reference position (unplaced last)
  bool hasReference = false;
  std::string referenceName;
  uint32_t referenceLength = 0;
};

// The panel of `set` (tags left off, as the genome scan reads primers). The
// amplicons are the pairs the genome check forms (a name ending in F with its
// partner ending in R or B), each with the primers whose names differ from
// its forward primer's only in the last character.
MonitorPanel prepare_monitor_panel(const PrimerSet &set, int maxMismatches);

// Takes `genome` (IUPAC sets, noBase for unknown bases) as the reference:
// places every primer at its best site there, orders the primers along it,
// and tells each amplicon's LEFT primers (on the strand of its forward
// primer) from its RIGHT ones.
void set_monitor_reference(MonitorPanel &panel, const std::vector<uint8_t> &genome, const std::string &name);

// Working memory of one thread's search, reused from genome to genome.
struct MonitorScratch {
  std::vector<uint64_t> planes;  // 16 bit planes (one per IUPAC set) of the genome's positions
  size_t words = 0;
  bool built = false;
  uint32_t setsBuilt = 0;  // bit s: plane s is made
  std::vector<uint32_t> candidates;
};

// The best site of every primer in `genome` (sites never run off its ends).
// Exact: each primer is first tried where the reference says it lies; a site
// there only bounds the answer, and the whole genome is then searched, bit-
// parallel, for any site that could beat it.
void find_best_sites(const MonitorPanel &panel, const std::vector<uint8_t> &genome, std::vector<PrimerSite> &sites,
                     MonitorScratch &scratch);

// Mismatches of a primer placed at `site`, as positions from its 3' end (1 is
// the last base), ascending.
std::vector<int> mismatch_positions(const MonitorPanel &panel, int primer, const std::vector<uint8_t> &genome,
                                    const PrimerSite &site);

// The tallies of a monitoring run.
struct MonitorTally {
  struct Primer {
    int64_t exact = 0, mm1 = 0, mm2 = 0, mm3plus = 0, absent = 0;
    int64_t endHit = 0;        // present, with a mismatch among the last 5 bases
    int32_t worst = 0;         // most mismatches seen (limit + 1: absent)
    std::string worstGenome;   // the first genome with that many
  };
  int64_t genomes = 0;
  int64_t emptyGenomes = 0;  // genomes without a base
  std::vector<Primer> primers;
  struct Amplicon {
    int64_t atRisk = 0, absent = 0;
  };
  std::vector<Amplicon> amplicons;
};

// Adds one genome's sites to the tallies.
void tally_genome(const MonitorPanel &panel, const std::string &name, const std::vector<PrimerSite> &sites,
                  MonitorTally &tally);

// Settings of a run over a genome stream.
struct MonitorSettings {
  int maxMismatches = 6;
  bool showProgress = true;
  // Or nullptr: one row per genome and primer that has mismatches there or is
  // absent: genome, primer, mismatches ("absent"), strand, position (from 1),
  // and the mismatches as positions from the 3' end (1: the last base).
  FILE *detail = nullptr;
};

// Streams the genomes of `genomes` (FASTA, plain or gzip, closed here) and
// tallies every primer and amplicon of `panel`, filled in as the reference
// comes by. Returns false after a message on standard error when the stream
// is not FASTA, holds no genome, or cannot be read whole (a damaged or cut
// gzip): the tallies are then not to be used.
bool monitor_genomes(FILE *genomes, const char *what, MonitorPanel &panel, const MonitorSettings &settings,
                     MonitorTally &tally);

// The tables: per primer (input order) and per amplicon, tab-separated with
// a header row.
void write_monitor_primers(FILE *out, const MonitorPanel &panel, const MonitorTally &tally, const PrimerSet &set);
void write_monitor_amplicons(FILE *out, const MonitorPanel &panel, const MonitorTally &tally);
