// Reader for genomes in the .2bit format (either byte order): the header, one
// index entry with its N blocks at a time, and stretches of bases as letters.
// Messages go to standard error; the caller owns and positions the stream.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

// The name of the sequence read last, NUL-terminated. Shared with the FASTA
// reader of the genome scan; callers that run in parallel hold the lock.
extern char nameBuffer[256];

// What read_2bit_nBases yields for one index entry. `nStarts` and `unknownLen`
// have one entry per N block plus a sentinel: nStarts.back() == dnaSize and
// unknownLen.back() == 0. Blocks are ascending, non-overlapping, nonzero.
struct TwoBitSequence {
  uint32_t dnaSize = 0;
  std::vector<uint32_t> nStarts;
  std::vector<uint32_t> unknownLen;
  bool variant = false;  // name has '_' or '-' and variant skipping is on
};

// Checks the 16-byte header. Returns the sequence count (0 on any failure),
// sets `byteSwap` and `indexPos` (the position of the first index entry).
uint32_t read_2bit_header(FILE *stream, bool &byteSwap, long &indexPos);

// Reads the index entry at `indexPos` and the head of its sequence record.
// `indexPos` moves to the next entry once the record offset has been read
// (a missing or zero offset leaves it in place). On success the stream stands
// at the first packed DNA byte and the name is in nameBuffer. N-block counts,
// mask counts and offsets are checked against the file's size, and the N
// blocks must be nonzero, ascending and inside the sequence.
bool read_2bit_nBases(FILE *stream, bool byteSwap, long &indexPos, bool skipVariants, TwoBitSequence &seq);

// Writes `count` bases of sequence number `seqNo` (numbered as the genome scan
// numbers them: failed and variant entries skipped) from 1-based `start` as
// letters "TCAG". No line break. Rewinds and re-reads the index every call.
void print_2bit_bases(FILE *stream, int seqNo, uint32_t start, uint32_t count, FILE *out, bool skipVariants);
