// The genome scan: reads every base of a .2bit or FASTA genome (in parallel,
// one sequence per thread at a time and long sequences in pieces, in place
// when the file can be mapped) and offers each 32-base window to the primer
// lookup.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

struct MismatchTable;

// One scanned sequence's name, NUL-terminated; index = sequence number.
using SeqName = std::array<char, 256>;

// Sequences not scanned by the last scan because their names look like
// variants ('_' or '-'). Reset at the start of every scan.
extern int skippedVariants;

// Bases of a piece: a sequence longer than this is scanned in pieces that
// every thread of the team takes, and its events are joined in position
// order, exactly as one thread scanning it whole records them.
inline constexpr uint32_t scanPieceBases = uint32_t(1) << 20;

// Whether a genome file whose first byte is `first` (EOF: none) is read as
// FASTA: a line end, a byte of a UTF-8 byte-order mark, or '>'; anything else
// is taken for .2bit.
inline bool starts_like_fasta(int first) {
  return first == '\r' || first == '\n' || first == 0xEF || first == 0xBB || first == 0xBF || first == '>';
}

// Scans the genome (format chosen by the first byte) and returns the names of
// the sequences scanned, or an empty vector when the genome cannot be read.
// The lookup state (primer_lookup.hpp) must be built before the call; the
// event lists are created here.
// With a mismatch table, primers are placed with its mismatches instead of
// exactly (the exact lookup state is then not used). Without showProgress the
// scan writes only its errors on standard error: no sequence names, progress
// or elapsed time. A genome file that becomes shorter while it is scanned
// (another program cutting it) gives no names, after a message naming it
// as `genomeName` when given. `pieceBases` (at least 1) is the piece length,
// in bytes of text for FASTA; tests lower it so that pieces are many and
// short. A FASTA stream that cannot be mapped is scanned a sequence per
// thread, without pieces.
std::vector<SeqName> scan_genome(FILE *stream, bool skipVariants, const MismatchTable *mismatch = nullptr,
                                 bool showProgress = true, const char *genomeName = nullptr,
                                 uint32_t pieceBases = scanPieceBases);
