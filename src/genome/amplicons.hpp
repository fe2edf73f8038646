// The amplicon stage: pairs forward and reverse primers into amplicons by
// name, has the genome scanned, turns each sequence's primer matches into
// products, reports missing primers/amplicons and overlapping products, and
// tells the caller which amplicons overlap (so they can be kept apart).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "genome/amplicon_hints.hpp"
#include "genome/genome_scan.hpp"
#include "genome/primer_lookup.hpp"
#include "primers/amplicon_overlaps.hpp"
#include "primers/primer_set.hpp"

// Pairs each primer named ...F/...f with the first suitable ...R/r/B/b of the
// same stem. Returns the amplicons in the order formed; ampliconOf gets, per
// primer, its amplicon or -1. Empty when memory runs out (ampliconOf empty too).
std::vector<AmpliconPrimers> pair_amplicons(const PrimerSet &set, std::vector<int32_t> &ampliconOf);

// The primers of amplicons that pairing left out but that belong to an
// amplicon's group (the name of its forward primer but the last character),
// on the side `sides` gives them (per primer: +1 forward or LEFT, -1 reverse
// or RIGHT, 0 neither): a scheme's alternates. Each is given its amplicon in
// ampliconOf. Empty when `sides` does not cover every primer.
std::vector<LookedUpPrimer> amplicon_alternates(const PrimerSet &set, const std::vector<AmpliconPrimers> &amplicons,
                                                std::vector<int32_t> &ampliconOf, const std::vector<int8_t> &sides);

// A primer match found by the scan: the primer, the sequence (as in
// AmpliconProduct), its first and last base as the scan numbers them, the
// strand it lies on ('+' as written, '-' reverse-complemented) and the bases
// that differ from the primer.
struct PrimerMatch {
  int32_t primer;
  int32_t sequence;
  uint32_t start;
  uint32_t end;
  char strand;
  int32_t mismatches;
};

// A product formed in the genome: the sequence (index into the names of the
// scanned sequences), its first and last base as the scan numbers them
// (counted from 1 in a .2bit genome, from 0 in a FASTA one; the messages show
// both from 1), its amplicon, and
// the strand of its start primer ('+' or '-').
struct AmpliconProduct {
  int32_t sequence;
  uint32_t start;
  uint32_t end;
  int32_t amplicon;
  char strand = '+';
  bool mainPair = true;  // formed by the amplicon's main forward and reverse primer
};

// What the genome check found, for reports beyond its own messages.
struct AmpliconFindings {
  std::vector<AmpliconPrimers> amplicons;  // forward and reverse primer of each
  std::vector<LookedUpPrimer> alternates;  // the further primers looked up with them
  std::vector<std::string> sequences;      // names of the sequences scanned
  // In the order of the walk; of an amplicon whose main pair forms a
  // product, only the main pair's (alternates' products count for overlaps).
  std::vector<AmpliconProduct> products;
  std::vector<int32_t> primersNotFound;    // primers of amplicons never matched, in primer order
  std::vector<PrimerMatch> matches;        // with keepMatches: every primer match, per sequence in position order
  bool fasta = false;                      // the genome was FASTA (positions from 0)
};

// How the genome check runs: the longest product it accepts (0: no limit),
// the form of the products file, whether variant sequences (names with - or
// _) are skipped, and the mismatches a placement may have: above 0, primers
// are also placed where they differ from the genome in at most that many
// bases, none of them among their last 3 bases at the 3' end. Without
// showProgress the scan's progress and the elapsed time are left out of the
// report on standard error. `genomeName` (or nullptr) names the genome file
// in the scan's messages; `reportFolder` (or nullptr: the current directory)
// takes the overlap report.
struct AmpliconCheckSettings {
  int ampMax = 0;
  bool multiplx = false;  // the products file in MultiPLX form, else as locations
  bool skipVariants = false;
  int mismatches = 0;
  bool showProgress = true;
  const char *genomeName = nullptr;
  const char *reportFolder = nullptr;
  // Called once the products are walked, while the scan's event lists (all
  // sites of every primer) still exist: the off-target search rides on the
  // same scan. Given the sequences' names and whether the genome is FASTA.
  std::function<void(const std::vector<SeqName> &, bool)> afterWalk = nullptr;
  // Per primer, its side for amplicon_alternates (empty: no alternates);
  // alternates are looked up with their amplicon, and any forward primer of
  // an amplicon forms a product with any reverse one.
  std::vector<int8_t> sides{};
  // Sequences scanned even when their names look like variants (those a
  // scheme places its primers on).
  std::vector<std::string> namedSequences{};
  bool keepMatches = false;  // the findings get every primer match
};

// Runs the whole genome check. Returns which amplicons overlap: ampliconOf
// per primer, numAmplicons, and the overlap table, empty when no amplicon was
// formed, the genome could not be read, or memory ran out. `out` (or nullptr)
// receives one line per product; the caller owns `out` (and checks its
// close). Closes the genome stream. `findings`, when given, receives the
// amplicons, sequences, products and missing primers; `summary` (if given)
// what the stage found, for the caller's exit status and hints.
AmpliconOverlaps check_amplicons(FILE *genome, FILE *out, PrimerSet &set, const AmpliconCheckSettings &settings,
                                 AmpliconFindings *findings = nullptr, AmpliconCheckSummary *summary = nullptr);
