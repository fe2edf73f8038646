// Mismatch-tolerant placement. Each primer's (at most) 32 looked-at bases are
// cut into K+1 pieces; a match with at most K mismatches leaves one piece
// exact, so one base word from every piece is a seed. The scan looks up the
// oldest bases of its window in a bit filter of seed words, and a hit is
// verified on the window where the proposed match ends, kept in a ring.
#include "genome/mismatch_lookup.hpp"

#include <algorithm>
#include <cstdio>

#include "common/console.hpp"

namespace {

// High bit of every 2-bit slot.
constexpr uint64_t slotHighBits = 0xAAAAAAAAAAAAAAAAull;
// The longest seed word. Its tables (a filter of 4^8 bits, 4^8 seed starts)
// stay in cache; longer words make fewer candidates but each then costs
// cache misses (measured on a 100-amplicon panel: 8 bases beat 7, 9 and 10).
constexpr int maxSpan = 8;
// Plain seed words wanted at most; the word is shortened until they fit, so
// that the seeds (24 bytes each) stay within a core's cache.
constexpr uint64_t seedBudget = uint64_t(1) << 16;
// Seeds beyond this many (degenerate bases inside every piece) are refused.
constexpr uint64_t maxSeeds = uint64_t(1) << 26;

// High bits of slots [a, b).
uint64_t slot_range(int a, int b) {
  uint64_t from = a >= 32 ? 0 : slotHighBits >> (2 * a);
  uint64_t to = b >= 32 ? 0 : slotHighBits >> (2 * b);
  return from & ~to;
}

int codes_at(const MismatchEntry &e, int slot) {
  int n = 0;
  for (int c = 0; c < 4; c++) n += static_cast<int>((e.allowed[c] >> (63 - 2 * slot)) & 1);
  return n;
}

// A seed word: entry slots [o, o + span), of which the piece's slots [a, b)
// must hold bases the primer accepts and the others may hold any base.
struct SeedWord {
  int o, a, b;
};

int word_codes(const MismatchEntry &e, const SeedWord &w, int slot) {
  return slot >= w.a && slot < w.b ? codes_at(e, slot) : 4;
}

// Number of plain words the seed word stands for.
uint64_t word_count(const MismatchEntry &e, const SeedWord &w, int span) {
  uint64_t n = 1;
  for (int s = w.o; s < w.o + span; s++) n *= static_cast<uint64_t>(word_codes(e, w, s));
  return n;
}

// Calls f(word) for every plain word of the seed word, the oldest slot in
// its low bits (as the window's oldest bases are).
template <class F>
void for_each_word(const MismatchEntry &e, const SeedWord &w, int span, uint64_t word, int s, F &&f) {
  if (s == w.o + span) {
    f(word);
    return;
  }
  const bool inPiece = s >= w.a && s < w.b;
  for (uint64_t c = 0; c < 4; c++)
    if (!inPiece || ((e.allowed[c] >> (63 - 2 * s)) & 1)) for_each_word(e, w, span, (word << 2) | c, s + 1, f);
}

// The seed word of piece p: the piece's span-base stretch with the fewest
// plain forms, or, for a piece shorter than span, the piece with neighbouring
// slots of any base around it (so that every piece has the same hit rate as
// its own bases, while longer pieces profit from the longer word).
SeedWord seed_word(const MismatchEntry &e, int p, int span) {
  const int a = e.pieceStart[p], b = e.pieceStart[p + 1];
  if (b - a >= span) {
    SeedWord best{a, a, b};
    uint64_t bestCount = word_count(e, {a, a, a + span}, span);
    for (int o = a + 1; o + span <= b; o++) {
      uint64_t n = word_count(e, {o, o, o + span}, span);
      if (n < bestCount) best.o = o, bestCount = n;
    }
    best.a = best.o;
    best.b = best.o + span;
    return best;
  }
  int o = a - (span - (b - a)) / 2;
  o = std::clamp(o, std::max(0, b - span), std::min(a, e.length - span));
  return {o, a, b};
}

// All seed words of the table at this span, and how many plain words they make.
uint64_t count_words(const std::vector<MismatchEntry> &entries, int span) {
  uint64_t total = 0;
  for (const MismatchEntry &e : entries)
    for (int p = 0; p < e.pieces; p++) total += word_count(e, seed_word(e, p, span), span);
  return total;
}

MismatchEntry make_entry(const PrimerSlots &slots, bool revComp, int k) {
  MismatchEntry e{};
  for (int c = 0; c < 4; c++) e.allowed[c] = slots.allowed[c];
  e.mask = slots.mask;
  e.length = slots.length;
  for (int s = 0; s < e.length; s++) {
    int n = codes_at(e, s);
    e.degenerate |= n > 1;
    for (int c = 0; c < 4; c++)
      if ((e.allowed[c] >> (63 - 2 * s)) & 1) {
        e.pattern |= uint64_t(c) << (62 - 2 * s);
        break;
      }
  }
  e.protectedHi = three_prime_slots(slots, revComp);
  int open = e.length - __builtin_popcountll(e.protectedHi);
  int kE = std::min(k, open);
  e.pieces = kE + 1;
  for (int p = 0; p <= e.pieces; p++) e.pieceStart[p] = static_cast<uint8_t>(p * e.length / e.pieces);
  return e;
}

}  // namespace

bool build_mismatch_table(const std::vector<AmpliconPrimers> &amplicons, const PrimerSet &set, int k,
                          MismatchTable &t, const std::vector<LookedUpPrimer> &alternates) {
  t = MismatchTable();
  t.maxMismatches = std::clamp(k, 0, maxMismatches);
  try {
    for (const LookedUpPrimer &looked : looked_up_primers(amplicons, alternates)) {
      for (int orient = 0; orient < 2; orient++) {
        PrimerSlots slots = primer_slots(looked.primer, orient == 1, set);
        if (slots.length == 0) continue;
        MismatchEntry e = make_entry(slots, orient == 1, t.maxMismatches);
        e.amplicon = looked.amplicon;
        e.code = event_code(looked.forward, orient == 1);
        e.primer = looked.primer;
        e.name = set.names[static_cast<size_t>(looked.primer)];
        t.entries.push_back(e);
      }
    }
    // The seed word: as long as the shortest primer and the seed budget allow.
    int span = maxSpan;
    for (const MismatchEntry &e : t.entries) span = std::min(span, e.length);
    if (t.entries.empty()) span = 1;
    while (span > 1 && count_words(t.entries, span) > seedBudget) span--;
    t.span = span;

    std::vector<std::pair<MismatchSeed, SeedWord>> chosen;
    uint64_t total = 0;
    for (size_t i = 0; i < t.entries.size(); i++) {
      const MismatchEntry &e = t.entries[i];
      for (int p = 0; p < e.pieces; p++) {
        SeedWord w = seed_word(e, p, span);
        total += word_count(e, w, span);
        MismatchSeed seed{0, 0, static_cast<uint32_t>(i), static_cast<uint16_t>(p), static_cast<uint16_t>(w.o)};
        if (!e.degenerate) {
          // The piece and the 3' end, which must both be exact.
          uint64_t hi = slot_range(e.pieceStart[p], e.pieceStart[p + 1]) | e.protectedHi;
          seed.pieceMask = hi | (hi >> 1);
          seed.piecePattern = e.pattern & seed.pieceMask;
        }
        chosen.push_back({seed, w});
      }
    }
    if (total > maxSeeds) {
      std::fprintf(stderr,
                   "Too many degenerate bases for the genome check with --mismatches=%d: the primers' pieces stand "
                   "for %llu seeds, at most %llu are possible\n",
                   t.maxMismatches, static_cast<unsigned long long>(total),
                   static_cast<unsigned long long>(maxSeeds));
      t = MismatchTable();
      return false;
    }
    const size_t words = size_t(1) << (2 * span);
    t.seedFilter.assign(std::max<size_t>(words / 64, 1), 0);
    t.seedStart.assign(words + 1, 0);
    for (const auto &[seed, word] : chosen)
      for_each_word(t.entries[seed.entry], word, span, 0, word.o, [&](uint64_t w) { t.seedStart[w + 1]++; });
    for (size_t w = 0; w < words; w++) t.seedStart[w + 1] += t.seedStart[w];
    t.seeds.resize(total);
    std::vector<uint32_t> fill(t.seedStart.begin(), t.seedStart.end() - 1);
    for (const auto &[seed, word] : chosen) {
      const auto &placed = seed;  // a lambda may not name a structured binding (clang)
      for_each_word(t.entries[seed.entry], word, span, 0, word.o, [&](uint64_t w) {
        t.seeds[fill[w]++] = placed;
        t.seedFilter[w >> 6] |= uint64_t(1) << (w & 63);
      });
    }
    // Only the words with seeds keep their start, found by their rank among
    // them: the table then stays in the first-level cache, where one entry
    // per word would not.
    std::vector<uint32_t> compact;
    t.seedRank.assign(t.seedFilter.size(), 0);
    for (size_t i = 0; i < t.seedFilter.size(); i++) {
      t.seedRank[i] = static_cast<uint32_t>(compact.size());
      for (uint64_t bits = t.seedFilter[i]; bits; bits &= bits - 1)
        compact.push_back(t.seedStart[64 * i + static_cast<size_t>(__builtin_ctzll(bits))]);
    }
    compact.push_back(static_cast<uint32_t>(t.seeds.size()));
    t.seedStart.swap(compact);
  } catch (const std::bad_alloc &) {
    t = MismatchTable();
    check_alloc("amplicons", __LINE__, {false});
    return false;
  }
  return true;
}

void mismatch_candidates(const MismatchTable &t, MismatchCursor &cur, uint64_t window, uint32_t pos, int shift,
                         EventList &events) {
  const int delay = 32 - t.span;
  const uint64_t w = (window >> (2 * shift)) & ((uint64_t(1) << (2 * t.span)) - 1);
  const uint64_t filterBits = t.seedFilter[w >> 6];
  const uint32_t rank =
      t.seedRank[w >> 6] + static_cast<uint32_t>(__builtin_popcountll(filterBits & ((uint64_t(1) << (w & 63)) - 1)));
  const MismatchSeed *seed = t.seeds.data() + t.seedStart[rank];
  const MismatchSeed *end = t.seeds.data() + t.seedStart[rank + 1];
  for (; seed != end; ++seed) {
    // Past the last real base while flushing: that match would need bases not read.
    if (seed->offset + shift > delay) continue;
    const uint32_t at = pos + static_cast<uint32_t>(shift) - static_cast<uint32_t>(delay) + seed->offset;
    const uint64_t bases = cur.window[at & 31];
    // The seed's whole piece and the 3' end must be exact (a plain primer's
    // are tested here, before its entry is read).
    if ((bases ^ seed->piecePattern) & seed->pieceMask) continue;
    const MismatchEntry &e = t.entries[seed->entry];
    const uint64_t known = cur.valid[at & 31];
    if (~known & e.mask) continue;
    uint64_t differ;
    if (!e.degenerate) {
      uint64_t x = bases ^ e.pattern;
      differ = (x | (x << 1)) & e.mask & slotHighBits;
    } else {
      // A slot matches when the genome's base is one the primer accepts there.
      uint64_t ok = 0;
      for (uint64_t c = 0; c < 4; c++) {
        uint64_t x = bases ^ (c * 0x5555555555555555ull);
        ok |= ~(x | (x << 1)) & e.allowed[c];
      }
      differ = e.mask & slotHighBits & ~ok;
    }
    if (differ & (e.protectedHi | slot_range(e.pieceStart[seed->piece], e.pieceStart[seed->piece + 1]))) continue;
    const int mismatches = __builtin_popcountll(differ);
    if (mismatches > t.maxMismatches) continue;
    // At most K differences leave a piece exact; the first exact piece's seed
    // records the match, so that it is recorded once.
    bool first = true;
    for (int p = 0; p < seed->piece && first; p++)
      first = (differ & slot_range(e.pieceStart[p], e.pieceStart[p + 1])) != 0;
    if (!first) continue;
    record_match(events, e.primer,
                 AmpliconEvent{static_cast<int32_t>(at), at + 1 - static_cast<uint32_t>(e.length), e.amplicon, e.code,
                               e.name, mismatches});
  }
}

void flush_mismatch(const MismatchTable &t, MismatchCursor &cur, EventList &events) {
  if (!cur.any) return;
  cur.any = false;
  const uint64_t window = cur.window[cur.lastPos & 31], valid = cur.valid[cur.lastPos & 31];
  for (int shift = 1; shift <= 32 - t.span; shift++) {
    if (!((valid >> (2 * shift)) & 1)) continue;
    uint64_t w = (window >> (2 * shift)) & ((uint64_t(1) << (2 * t.span)) - 1);
    if (!((t.seedFilter[w >> 6] >> (w & 63)) & 1)) continue;
    mismatch_candidates(t, cur, window, cur.lastPos, shift, events);
  }
}
