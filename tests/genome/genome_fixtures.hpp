// Fixtures for the genome tests, made by the tests themselves: a small .2bit
// writer (either byte order, N blocks from N runs, mask blocks from lower
// case), FASTA text, planted sites, the scan's progress taken out and a slow
// letter-by-letter reference for the primer placements.
#pragma once

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "test_support.hpp"

namespace genome_test {

struct GenomeRecord {
  std::string name;
  std::string bases;  // ACGT in either case; N/n runs become N blocks
};

// The .2bit image of the records. Lower-case runs become mask blocks; bases
// inside N blocks are stored as T (code 0). Version 1 writes 64-bit record
// offsets in the index (the form for genomes over 4 GiB).
std::string make_2bit(const std::vector<GenomeRecord> &records, bool bigEndian = false, uint32_t version = 0);

// The same records as FASTA text with `width` bases per line (0: one line).
std::string make_fasta(const std::vector<GenomeRecord> &records, size_t width = 60, const char *eol = "\n");

// Byte position of record `i`'s sequence record in make_2bit's image (its
// DNA size field), and of the offset field of its index entry.
size_t record_offset(const std::vector<GenomeRecord> &records, size_t i);
size_t index_offset_field(const std::vector<GenomeRecord> &records, size_t i);

// Writes a 32-bit value into an image at `pos` in the given byte order.
void put32(std::string &image, size_t pos, uint32_t value, bool bigEndian = false);

// Switches the current directory for the lifetime of the object.
class ChangeDir {
 public:
  explicit ChangeDir(const std::string &dir);
  ~ChangeDir();

 private:
  std::string previous;
};

FILE *open_read(const std::string &path);

// Standard error of a .2bit scan without its progress prints (which appear
// whenever the clock passes a whole second during the scan): everything
// between the last line end and "\rGenome scan complete".
std::string without_progress(const std::string &err);

// A run's standard error without the start-up banner and the scan's progress.
std::string scan_messages(const std::string &err);

// `n` random bases with each site's bases written over them at its position.
std::string plant(size_t n, unsigned seed, const std::vector<std::pair<size_t, std::string>> &sites);

// A primer as the reference sees it: its letters (IUPAC), its amplicon and
// the event codes of its two orientations.
struct RefPrimer {
  std::string bases;
  int32_t amplicon;
  int32_t asWritten, revComp;  // event codes
};

// One event as compared: end, start, amplicon, code, mismatches.
using RefEvent = std::tuple<int32_t, uint32_t, int32_t, int32_t, int32_t>;
using RefEvents = std::vector<std::vector<RefEvent>>;  // per scanned sequence

// Letter by letter: every place where the primer's looked-at bases (its last
// 32 as written, its first 32 reverse-complemented) lie over known bases with
// at most k differences, none of them at the primer's last 3 bases; sorted,
// positions counted from `firstPos`.
RefEvents reference(const std::vector<GenomeRecord> &genome, const std::vector<RefPrimer> &primers, int k,
                    uint32_t firstPos);

// A random panel's primer `a`, forward (side 0) or reverse: appended to the
// FASTA text and to the reference's list.
void add_primer(std::string &text, std::vector<RefPrimer> &refs, const std::string &p, int a, int side);

// One concrete sequence a degenerate primer stands for, drawn with `rng`.
std::string concrete_variant(std::string p, std::mt19937 &rng);

}  // namespace genome_test
