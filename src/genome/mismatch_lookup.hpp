// Mismatch-tolerant primer placement: a primer also matches where it differs
// from the genome in at most K bases, none of them among its last 3 bases at
// the 3' end. Found by pigeonhole seeds and verified on the packed window.
#pragma once

#include <cstdint>
#include <vector>

#include "genome/primer_lookup.hpp"
#include "primers/primer_set.hpp"

// Largest number of mismatches the placement accepts.
inline constexpr int maxMismatches = 10;

// One primer in one orientation, as its last (at most) 32 bases. Slot s of
// the 64-bit words is bits 63-2s..62-2s, slot 0 the newest base of a window.
struct MismatchEntry {
  uint64_t allowed[4];  // per base code (T, C, A, G): 11 in the slots that accept it
  uint64_t pattern;     // one plain sequence of the primer (exact for a plain primer)
  uint64_t mask;        // 11 in slots 0..L-1
  uint64_t protectedHi; // high bit of the slots holding the primer's last 3 bases
  uint8_t pieceStart[maxMismatches + 2];  // piece p is slots [pieceStart[p], pieceStart[p+1])
  int32_t length;       // L
  int32_t pieces;       // K' + 1, K' = the mismatches this primer can have
  bool degenerate;
  int32_t amplicon;
  int32_t code;
  int32_t primer;
  const char *name;
};

// A seed: `span` bases of entry piece `piece`, starting at entry slot
// `offset`, with the whole piece and the 3' end of a plain primer for a
// quick first test (pieceMask 0 for a degenerate one).
struct MismatchSeed {
  uint64_t pieceMask;
  uint64_t piecePattern;
  uint32_t entry;
  uint16_t piece;
  uint16_t offset;
};

// The seeds are the primers' pieces as span-base words, looked up by the
// oldest `span` bases of the scan's 32-base window (its low 2*span bits): a
// hit at window position pos proposes a match ending at pos - (32 - span) + offset.
struct MismatchTable {
  int maxMismatches = 0;
  int span = 0;
  std::vector<MismatchEntry> entries;
  std::vector<uint64_t> seedFilter;      // bit per span-base word that has seeds
  std::vector<uint32_t> seedRank;        // per filter word: the words with seeds in the words before it
  std::vector<uint32_t> seedStart;       // seeds of the r-th word with seeds: seeds[seedStart[r] .. seedStart[r+1])
  std::vector<MismatchSeed> seeds;
};

// The windows a scan has offered for one sequence since its last reset, so
// that a seed hit can verify a match that ended up to 31 bases earlier.
struct MismatchCursor {
  uint64_t window[32];
  uint64_t valid[32];
  uint32_t lastPos = 0;
  bool any = false;
};

// Builds the table for the amplicons' primers and their `alternates` (both
// orientations) with at most k mismatches. Returns false after a message
// when it cannot be built.
bool build_mismatch_table(const std::vector<AmpliconPrimers> &amplicons, const PrimerSet &set, int k,
                          MismatchTable &table, const std::vector<LookedUpPrimer> &alternates = {});

// Records the matches proposed by seeds of `window` shifted by `shift`
// bases (0 for a real base, 1..32-span while flushing) into `events`.
void mismatch_candidates(const MismatchTable &t, MismatchCursor &cur, uint64_t window, uint32_t pos, int shift,
                         EventList &events);

// Called when the window is about to be reset (an unknown base, the end of a
// sequence): the seeds still inside the last window are looked up as if
// unknown bases followed, so that matches ending near the reset are found.
void flush_mismatch(const MismatchTable &t, MismatchCursor &cur, EventList &events);
