// Reader for genomes in the .2bit format (either byte order): the header, one
// index entry with its N blocks at a time, and stretches of bases as letters.
// Messages go to standard error; the caller owns and positions the stream.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The name of the sequence read last, NUL-terminated. Shared with the FASTA
// reader of the genome scan; callers that run in parallel hold the lock.
extern char nameBuffer[256];

// Whether a sequence name marks an alternative form of an assembled
// chromosome, as the human assemblies name them: a "chr" name with '_' or '-'
// in it (chr1_KI270706v1_random, chr6_cox_hap2, chrUn_GL000195v1, chrX-alt),
// or any name ending in _random, _alt, -alt or _fix. Accessions and other
// references (NC_045512.2, NZ_CP012345.1, KJ642613.1_masked) are main
// sequences.
bool is_variant_name(const char *name);

// Sequences that are scanned whatever their names look like: those a primer
// scheme places its primers on. The genome check sets them for the time of
// its scan (and clears them after it).
extern std::vector<std::string> namedSequences;

// Whether a sequence is left out of the scan: variant skipping is on, its
// name is a variant's and no scheme names it.
bool skipped_as_variant(const char *name, bool skipVariants);

// What read_2bit_nBases yields for one index entry. `nStarts` and `unknownLen`
// have one entry per N block plus a sentinel: nStarts.back() == dnaSize and
// unknownLen.back() == 0. Blocks are ascending, non-overlapping, nonzero.
struct TwoBitSequence {
  uint32_t dnaSize = 0;
  std::vector<uint32_t> nStarts;
  std::vector<uint32_t> unknownLen;
  bool variant = false;  // skipped_as_variant
};

// How a .2bit file is laid out: its byte order, and whether the index holds
// 64-bit record offsets (version 1, written for genomes over 4 GiB) or 32-bit
// ones (version 0).
struct TwoBitLayout {
  bool byteSwap = false;
  bool wideOffsets = false;
};

// Checks the 16-byte header (version 0 or 1). Returns the sequence count (0 on
// any failure), sets `layout` and `indexPos` (the first index entry).
uint32_t read_2bit_header(FILE *stream, TwoBitLayout &layout, long &indexPos);

// Reads the index entry at `indexPos` and the head of its sequence record.
// `indexPos` moves to the next entry once the record offset has been read
// (a missing or zero offset leaves it in place). On success the stream stands
// at the first packed DNA byte and the name is in nameBuffer. N-block counts,
// mask counts and offsets are checked against the file's size, and the N
// blocks must be nonzero, ascending and inside the sequence.
bool read_2bit_nBases(FILE *stream, const TwoBitLayout &layout, long &indexPos, bool skipVariants,
                      TwoBitSequence &seq);

// Writes `count` bases of sequence number `seqNo` (numbered as the genome scan
// numbers them: failed and variant entries skipped) from 1-based `start` as
// letters "TCAG". No line break. Rewinds and re-reads the index every call.
void print_2bit_bases(FILE *stream, int seqNo, uint32_t start, uint32_t count, FILE *out, bool skipVariants);
