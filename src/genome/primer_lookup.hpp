// The primer side of the genome scan: a sorted table of 32-base search keys
// for every primer of every amplicon (both orientations, every degenerate
// variant), the per-base lookup `look`, per-primer hit counters and one list
// of amplicon events (primer matches) per scanned sequence.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "primers/primer_set.hpp"

// Slot p of a pattern/window is bits 63-2p..62-2p; slot 0 is the newest base.
// Base codes: T = 0, C = 1, A = 2, G = 3.
struct LookupEntry {
  uint64_t key;      // pattern & keyMask
  uint64_t pattern;  // the bases; 0 outside mask
  uint64_t mask;     // 11 in slots 0..L-1, L = min(primer length, 32)
  int32_t amplicon;
  int32_t code;      // +1 F as written, -2 F rev-comp, +2 R as written, -1 R rev-comp
  int32_t primer;
  const char *name;
};

struct AmpliconEvent {
  int32_t end;     // position of the newest base of the match
  uint32_t start;  // end + 1 - L
  int32_t amplicon;
  int32_t code;
  const char *name;
  int32_t mismatches;  // bases that differ from the primer (0 for an exact match)
};

// Capacity grows 0, 2, 6, 14, 30, ... (kept explicitly through reserve).
struct EventList {
  std::vector<AmpliconEvent> events;
};

// One amplicon's primers, as the amplicon stage pairs them.
struct AmpliconPrimers {
  int32_t forward;
  int32_t reverse;
};

// A primer as the lookup looks for it: its amplicon and its side (a forward,
// LEFT, primer starts a product on the strand it is written on).
struct LookedUpPrimer {
  int32_t primer;
  int32_t amplicon;
  bool forward;
};

// The code of a match of a primer of that side, as written or
// reverse-complemented (see LookupEntry::code).
inline int32_t event_code(bool forward, bool revComp) { return forward ? (revComp ? -2 : 1) : (revComp ? -1 : 2); }

// The primers the lookup looks for, in table order: each amplicon's reverse
// and forward primer, then the further primers of amplicons (a scheme's
// alternates) in their given order.
std::vector<LookedUpPrimer> looked_up_primers(const std::vector<AmpliconPrimers> &amplicons,
                                              const std::vector<LookedUpPrimer> &alternates);

// Process-wide lookup state: built by the amplicon stage before the scan, read
// by `look` during it, released by that stage afterwards.
extern std::vector<LookupEntry> lookupTable;
extern int32_t lookupCount;
extern uint64_t keyMask;
extern std::vector<int32_t> primerHits;  // incremented atomically by look
extern std::vector<EventList> eventLists;
extern int32_t numEventLists;

// Exact pre-filter in front of the binary search, one byte per value of a
// window's newest lookupFilterBits / 2 bases (its top bits, unmasked): nonzero
// for every value that some key allows once masked with keyMask. A byte
// rather than a bit keeps the scan's test to one load; the table (1 MiB)
// stays in the second-level cache.
inline constexpr int lookupFilterBits = 20;
extern std::vector<uint8_t> lookupFilter;

// The filter's index for a window.
inline uint64_t filter_slot(uint64_t window) { return window >> (64 - lookupFilterBits); }

// A coarser pre-filter for runs of 16 windows, small enough for the
// first-level cache: one byte per value of k bases (slot order, the newest in
// the top bits), k = lookupOffsetBases, with bit o set when some entry holds
// those bases in its slots o..o+k-1 (set for every value when some entry is
// shorter than o + k bases). A window that matches an entry therefore finds
// bit o set at the k bases that end o bases before its newest, for every
// o < 8; a run of windows in which some bit is missing from all these bytes
// holds no match. k is 7 (16 KiB) for up to a few hundred keys, 8 (64 KiB)
// or 9 (256 KiB, in the second-level cache) for more, and 0 when the keys
// mark so many values that most runs would pass anyway (the scan then uses
// lookupFilter alone).
inline constexpr int maxOffsetFilterBases = 9;
extern std::vector<uint8_t> lookupOffsetFilter;
extern int lookupOffsetBases;

// Fills lookupOffsetFilter for pieces of `bases` bases (7 to 9; 0 leaves the
// offset filter unused) from the lookup table. build_lookup_table calls it
// with the smallest number of bases that keeps the filter selective.
void use_offset_filter(int bases);

// Number of plain sequences the primer's last 32 bases stand for (unsigned 32-bit product).
uint32_t variant_count(int primer, const PrimerSet &set);
// The same for the bases looked at in one orientation: the last 32 as written,
// the first 32 reverse-complemented (they differ only for primers over 32 bases).
uint32_t variant_count(int primer, bool revComp, const PrimerSet &set);

// Pattern and mask of variant v (of n) of the primer as written (`revComp`
// false) or reverse-complemented. Returns true when the primer is longer than 32 bases.
bool primer_key(int primer, bool revComp, uint32_t v, uint32_t n, const PrimerSet &set, uint64_t &pattern,
                uint64_t &mask);

// The bases a primer accepts in each of its last 32 slots, as written or
// reverse-complemented: per code (T, C, A, G), 11 in the slots that accept
// it; `mask` has 11 in slots 0..length-1. `fullLength` is the primer's length.
struct PrimerSlots {
  uint64_t allowed[4];
  uint64_t mask;
  int length;
  int fullLength;
};
PrimerSlots primer_slots(int primer, bool revComp, const PrimerSet &set);

// The high bit of each slot that holds one of the primer's last 3 bases (its
// 3' end), where a placement with mismatches must match: the newest slots as
// written, the oldest reverse-complemented (none for a reverse-complemented
// primer over 32 bases, whose looked-at bases do not include its 3' end).
uint64_t three_prime_slots(const PrimerSlots &slots, bool revComp);

// The genome base codes (bit 0 T, 1 C, 2 A, 3 G) of an IUPAC code
// (8 A + 4 C + 2 G + 1 T).
inline unsigned genome_code_set(int iupac) {
  const unsigned code = static_cast<unsigned>(iupac);
  return (code & 1) | (code >> 1 & 1) << 3 | (code >> 2 & 1) << 1 | (code >> 3 & 1) << 2;
}

// The lookup of windows that hold genome letters standing for several bases
// (IUPAC codes other than N in a FASTA genome). Such a letter leaves its slot
// without a base for the exact and mismatch lookups, so they never match
// across it; instead each window that holds one is offered here, as four
// planes (per base code, 11 in the slots whose letter stands for that base),
// and a primer matches where every slot's letter shares a base with the
// primer's. One entry per looked-up primer and orientation.
struct AmbiguityEntry {
  uint64_t allowed[4];  // as PrimerSlots
  uint64_t mask;
  uint64_t protectedHi;  // three_prime_slots
  int32_t length;
  int32_t amplicon;
  int32_t code;
  int32_t primer;
  const char *name;
};
extern std::vector<AmbiguityEntry> ambiguityEntries;

// Fills lookupTable, lookupCount, keyMask, lookupFilter and ambiguityEntries
// for the amplicons and their `alternates`. Returns false (after a message) when the table
// cannot be built: out of memory, or more entries than the table can hold.
bool build_lookup_table(const std::vector<AmpliconPrimers> &amplicons, const PrimerSet &set,
                        const std::vector<LookedUpPrimer> &alternates = {});

// Releases the lookup table, its filter, the hit counters and the event lists.
void free_lookup_state();

int32_t init_event_lists(int32_t count);
int32_t add_event_list(int32_t count);

// Counts a match of `primer` and appends the event to the list of seqNo
// (growing it geometrically; a list that cannot grow loses the event after
// a message).
void record_match(int32_t seqNo, int32_t primer, const AmpliconEvent &event);
// The same into a list of the caller's (the scan's piece of a sequence).
void record_match(EventList &list, int32_t primer, const AmpliconEvent &event);

// Records an event in the list of seqNo for the entries with key
// window & keyMask that match; the candidates past the pre-filter.
void look_candidates(uint64_t window, uint64_t valid, int32_t seqNo, uint32_t pos);
void look_candidates(uint64_t window, uint64_t valid, EventList &list, uint32_t pos);

// Called by the scan for every known base: window holds the last 32 bases
// (newest in bits 63-62), valid has 11 in every slot holding a real base.
inline void look(uint64_t window, uint64_t valid, int32_t seqNo, uint32_t pos) {
  // A zero byte proves that no entry has this window's key; the filter never
  // rejects a window the search would find.
  if (!lookupFilter.data()[filter_slot(window)]) return;
  look_candidates(window, valid, seqNo, pos);
}

// Records the matches, with at most maxMismatches slots whose letters share
// no base with the primer (none at its 3' end), of the entries whose bases
// cover a slot of `ambiguous` (11 in the window's slots holding such a
// letter), in the window that ends at pos. Slots without a letter (the
// sequence start, an N) match nothing. `entries` are ambiguityEntries or the
// mismatch table's, which carry the same fields.
template <class Entry>
void look_ambiguous(const std::vector<Entry> &entries, const uint64_t planes[4], uint64_t ambiguous, uint32_t pos,
                    int maxMismatches, EventList &list) {
  constexpr uint64_t slotHighBits = 0xAAAAAAAAAAAAAAAAull;
  const uint64_t letters = planes[0] | planes[1] | planes[2] | planes[3];
  for (const Entry &e : entries) {
    // Windows without such a letter among the entry's bases are the other lookups'.
    if (!(ambiguous & e.mask) || (e.mask & ~letters)) continue;
    uint64_t shared = 0;
    for (int c = 0; c < 4; c++) shared |= planes[c] & e.allowed[c];
    const uint64_t differ = e.mask & ~shared & slotHighBits;
    const int mismatches = __builtin_popcountll(differ);
    if (mismatches > maxMismatches || (differ & e.protectedHi)) continue;
    record_match(list, e.primer,
                 AmpliconEvent{static_cast<int32_t>(pos), pos + 1 - static_cast<uint32_t>(e.length), e.amplicon,
                               e.code, e.name, mismatches});
  }
}
