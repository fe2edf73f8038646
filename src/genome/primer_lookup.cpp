// The primer lookup of the genome scan: search keys for every plain variant of
// every amplicon primer in both orientations, the per-base lookup with its
// pre-filter, hit counters and per-sequence event lists.
#include "genome/primer_lookup.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/console.hpp"

std::vector<LookupEntry> lookupTable;
int32_t lookupCount = 0;
uint64_t keyMask = ~uint64_t(0);
std::vector<int32_t> primerHits;
std::vector<EventList> eventLists;
int32_t numEventLists = 0;
std::vector<uint8_t> lookupFilter(size_t(1) << lookupFilterBits);
std::vector<AmbiguityEntry> ambiguityEntries;
std::vector<uint8_t> lookupOffsetFilter(size_t(1) << (2 * maxOffsetFilterBases));
int lookupOffsetBases = 0;

namespace {

// The table is refused beyond this many entries (40 bytes each): a primer
// set whose degenerate bases stand for more plain sequences than this is not
// something a genome scan can usefully look for.
constexpr uint64_t maxLookupEntries = uint64_t(1) << 24;

// The genome's base codes (T, C, A, G = 0..3) that position `pos` of a primer
// allows, as a 4-bit mask; complemented for the reverse-complement orientation.
template <class W>
unsigned genome_codes_at(const Primer<W> &p, bool complement, int pos) {
  const unsigned set = genome_code_set(base_code_at(p, pos));
  // T and A (bits 0 and 2) swap, and C and G (bits 1 and 3).
  return complement ? ((set & 3) << 2 | (set & 12) >> 2) : set;
}

// Number of bases position `pos` allows (0 past the primer's end).
template <class W>
int choices_at(const Primer<W> &p, int pos) {
  return __builtin_popcount(static_cast<unsigned>(base_code_at(p, pos)));
}

// Number of plain sequences the last 32 bases stand for, saturating at 2^40
// (far above any table that can be built), so that sums of counts can be
// compared with the limit without overflow.
template <class W>
uint64_t exact_variant_count(const Primer<W> &p) {
  if (!p.degenerate) return 1;
  uint64_t n = 1;
  for (int pos = 0; pos < 32; pos++) {
    int r = choices_at(p, pos);
    if (r == 0) break;
    n = std::min(n * static_cast<uint64_t>(r), uint64_t(1) << 40);
  }
  return n;
}

template <class W>
bool key_of(const Primer<W> &p, bool complement, uint32_t v, uint32_t n, uint64_t &pattern, uint64_t &mask) {
  pattern = 0;
  mask = 0;
  uint32_t q = n;
  for (int pos = 0; pos < 32; pos++) {
    int r = choices_at(p, pos);
    if (r == 0) break;
    q /= static_cast<uint32_t>(r);
    uint32_t digit = q ? v / q : 0;
    v = q ? v % q : 0;
    for (int code = 0; code < 4; code++) {
      if (!(genome_codes_at(p, complement, pos) >> code & 1)) continue;
      if (digit-- == 0) {
        pattern |= uint64_t(code) << (62 - 2 * pos);
        break;
      }
    }
    mask |= uint64_t(3) << (62 - 2 * pos);
  }
  return shr(occupied_bits(p), 32) != W(0);
}

int mask_slots(uint64_t mask) { return __builtin_popcountll(mask) / 2; }

bool is_empty(int primer, const PrimerSet &set) {
  return with_width(set, [&](auto &arrays) { return primer_length(arrays.forward[primer]) == 0; });
}

bool by_key(const LookupEntry &a, const LookupEntry &b) { return a.key < b.key; }

// The share of runs of 16 random windows that would pass the offset filter
// built from `marks`: the scan reads the bytes of 12 positions for a run
// (every other one of its own 16 and of the 7 before), and a run passes when
// they hold bits 0, 2, 4 and 6 or bits 1, 3, 5 and 7; bit o is among them
// with probability about 1 - (1 - d)^12, d being the share of bytes with bit o.
double offset_filter_pass_rate(const std::vector<uint8_t> &marks, size_t values) {
  size_t count[8] = {};
  for (size_t v = 0; v < values; v++)
    for (int o = 0; o < 8; o++) count[o] += marks[v] >> o & 1;
  double even = 1, odd = 1;
  for (int o = 0; o < 8; o++)
    (o % 2 ? odd : even) *= 1 - std::pow(1 - static_cast<double>(count[o]) / static_cast<double>(values), 12);
  return even + odd;
}

}  // namespace

uint32_t variant_count(int primer, const PrimerSet &set) { return variant_count(primer, false, set); }

uint32_t variant_count(int primer, bool revComp, const PrimerSet &set) {
  return with_width(set, [&](auto &arrays) -> uint32_t {
    // The product in 32-bit arithmetic, as the format of the count demands;
    // build_lookup_table checks the exact count before trusting it.
    const auto &p = revComp ? arrays.reversed[primer] : arrays.forward[primer];
    if (!p.degenerate) return 1;
    uint32_t n = 1;
    for (int pos = 0; pos < 32; pos++) {
      int r = choices_at(p, pos);
      if (r == 0) break;
      n *= static_cast<uint32_t>(r);
    }
    return n;
  });
}

bool primer_key(int primer, bool revComp, uint32_t v, uint32_t n, const PrimerSet &set, uint64_t &pattern,
                uint64_t &mask) {
  return with_width(set, [&](auto &arrays) {
    const auto &p = revComp ? arrays.reversed[primer] : arrays.forward[primer];
    return key_of(p, revComp, v, n, pattern, mask);
  });
}

PrimerSlots primer_slots(int primer, bool revComp, const PrimerSet &set) {
  return with_width(set, [&](auto &arrays) {
    const auto &p = revComp ? arrays.reversed[primer] : arrays.forward[primer];
    PrimerSlots r{};
    r.fullLength = primer_length(p);
    for (int pos = 0; pos < 32 && choices_at(p, pos) > 0; pos++) {
      const unsigned allowed = genome_codes_at(p, revComp, pos);
      for (int code = 0; code < 4; code++)
        if (allowed >> code & 1) r.allowed[code] |= uint64_t(3) << (62 - 2 * pos);
      r.mask |= uint64_t(3) << (62 - 2 * pos);
      r.length++;
    }
    return r;
  });
}

uint64_t three_prime_slots(const PrimerSlots &slots, bool revComp) {
  const int ends = std::min(3, slots.length);
  int from = 0;
  if (revComp) {
    if (slots.fullLength > 32) return 0;
    from = slots.length - ends;
  }
  uint64_t hi = 0;
  for (int s = from; s < from + ends; s++) hi |= uint64_t(2) << (62 - 2 * s);
  return hi;
}

std::vector<LookedUpPrimer> looked_up_primers(const std::vector<AmpliconPrimers> &amplicons,
                                              const std::vector<LookedUpPrimer> &alternates) {
  std::vector<LookedUpPrimer> list;
  list.reserve(2 * amplicons.size() + alternates.size());
  for (size_t a = 0; a < amplicons.size(); a++) {
    list.push_back({amplicons[a].reverse, static_cast<int32_t>(a), false});
    list.push_back({amplicons[a].forward, static_cast<int32_t>(a), true});
  }
  list.insert(list.end(), alternates.begin(), alternates.end());
  return list;
}

bool build_lookup_table(const std::vector<AmpliconPrimers> &amplicons, const PrimerSet &set,
                        const std::vector<LookedUpPrimer> &alternates) {
  lookupTable.clear();
  lookupCount = 0;
  keyMask = ~uint64_t(0);
  std::fill(lookupFilter.begin(), lookupFilter.end(), 0);
  const std::vector<LookedUpPrimer> primers = looked_up_primers(amplicons, alternates);
  uint64_t total = 0;
  for (const LookedUpPrimer &looked : primers) {
    const int32_t primer = looked.primer;
    if (is_empty(primer, set)) continue;
    // Each orientation has its own variants: a primer longer than 32 bases
    // is looked at by different bases as written and reverse-complemented.
    uint64_t n = 0;
    with_width(set, [&](auto &arrays) {
      const uint64_t asWritten = exact_variant_count(arrays.forward[primer]);
      const uint64_t revComp = exact_variant_count(arrays.reversed[primer]);
      total += asWritten + revComp;
      n = std::max(asWritten, revComp);
    });
    if (total > maxLookupEntries) {
      std::fprintf(stderr,
                   "Too many degenerate bases for the genome check: primer %s stands for %s%llu sequences in its "
                   "last 32 bases,\nand the lookup table can hold at most %llu entries in all\n",
                   set.names[primer], n >= (uint64_t(1) << 40) ? "more than " : "", static_cast<unsigned long long>(n),
                   static_cast<unsigned long long>(maxLookupEntries));
      return false;
    }
  }
  ambiguityEntries.clear();
  if (check_alloc("amplicons", __LINE__,
                  {try_resize(lookupTable, total), try_reserve(ambiguityEntries, 2 * primers.size())}))
    return false;
  for (const LookedUpPrimer &looked : primers)
    for (int orient = 0; orient < 2; orient++) {
      const PrimerSlots slots = primer_slots(looked.primer, orient == 1, set);
      if (slots.length == 0) continue;
      AmbiguityEntry a{{slots.allowed[0], slots.allowed[1], slots.allowed[2], slots.allowed[3]},
                       slots.mask,
                       three_prime_slots(slots, orient == 1),
                       slots.length,
                       looked.amplicon,
                       event_code(looked.forward, orient == 1),
                       looked.primer,
                       set.names[looked.primer]};
      ambiguityEntries.push_back(a);
    }
  size_t e = 0;
  bool warned = false;
  for (const LookedUpPrimer &looked : primers) {
    const int32_t primer = looked.primer;
    // A primer without bases would have an empty mask and match everywhere.
    if (is_empty(primer, set)) continue;
    bool longer = false;
    for (int orient = 0; orient < 2; orient++) {
      // Variants of the bases looked at in this orientation: the last 32
      // as written, the first 32 reverse-complemented.
      const uint32_t n = variant_count(primer, orient == 1, set);
      if (static_cast<int32_t>(n) <= 0) continue;
      for (uint32_t v = 0; v < n; v++) {
        LookupEntry &entry = lookupTable[e++];
        longer |= primer_key(primer, orient == 1, v, n, set, entry.pattern, entry.mask);
        entry.key = entry.pattern;
        entry.amplicon = looked.amplicon;
        entry.code = event_code(looked.forward, orient == 1);
        entry.primer = primer;
        entry.name = set.names[primer];
      }
    }
    if (longer) {
      if (!warned)
        std::fputs(
            "The genome-overlap search function currently supports max 32 bases,\nso it'll look at only the last 32 "
            "bases of longer primers:\n",
            stderr);
      warned = true;
      std::fprintf(stderr, "%s\n", set.names[primer]);
    }
  }
  std::fflush(stderr);
  lookupTable.resize(e);
  for (const LookupEntry &entry : lookupTable) keyMask = std::min(keyMask, entry.mask);
  // A key shorter than the filter's bases leaves some of the slot's bits
  // free: every value of those bits is marked.
  const uint64_t fixedBits = filter_slot(keyMask);
  const uint64_t freeBits = filter_slot(~uint64_t(0)) & ~fixedBits;
  for (LookupEntry &entry : lookupTable) {
    entry.key = entry.pattern & keyMask;
    const uint64_t slot = filter_slot(entry.key);
    if (lookupFilter[slot]) continue;  // marked with all its free values before
    for (uint64_t sub = freeBits;; sub = (sub - 1) & freeBits) {
      lookupFilter[slot | sub] = 1;
      if (sub == 0) break;
    }
  }
  std::sort(lookupTable.begin(), lookupTable.end(), by_key);
  lookupCount = static_cast<int32_t>(lookupTable.size());
  // The offset filter pays while it turns away nearly all runs of windows.
  constexpr double mostRunsTurnedAway = 0.05;
  lookupOffsetBases = 0;
  for (int bases = 7; bases <= maxOffsetFilterBases; bases++) {
    use_offset_filter(bases);
    if (offset_filter_pass_rate(lookupOffsetFilter, size_t(1) << (2 * bases)) < mostRunsTurnedAway) return true;
  }
  use_offset_filter(0);
  return true;
}

void use_offset_filter(int bases) {
  std::vector<uint8_t> &marks = lookupOffsetFilter;
  std::fill(marks.begin(), marks.end(), 0);
  lookupOffsetBases = bases;
  if (bases == 0) return;
  uint8_t everywhere = 0;
  for (const LookupEntry &entry : lookupTable) {
    const int length = mask_slots(entry.mask);
    for (int o = 0; o < 8; o++) {
      if (o + bases <= length)
        marks[(entry.pattern << (2 * o)) >> (64 - 2 * bases)] |= static_cast<uint8_t>(1u << o);
      else
        everywhere |= static_cast<uint8_t>(1u << o);
    }
  }
  for (size_t v = 0; v < size_t(1) << (2 * bases); v++) marks[v] |= everywhere;
}

void free_lookup_state() {
  std::vector<LookupEntry>().swap(lookupTable);
  std::vector<AmbiguityEntry>().swap(ambiguityEntries);
  lookupCount = 0;
  keyMask = ~uint64_t(0);
  std::fill(lookupFilter.begin(), lookupFilter.end(), 0);
  std::fill(lookupOffsetFilter.begin(), lookupOffsetFilter.end(), 0);
  lookupOffsetBases = 0;
  std::vector<int32_t>().swap(primerHits);
  std::vector<EventList>().swap(eventLists);
  numEventLists = 0;
}

int32_t init_event_lists(int32_t count) {
  std::vector<EventList>().swap(eventLists);
  numEventLists = 0;
  if (count > 0 && try_resize(eventLists, static_cast<size_t>(count))) numEventLists = count;
  return numEventLists;
}

int32_t add_event_list(int32_t count) {
  if (count == 1) {
    std::vector<EventList> fresh;
    if (!try_resize(fresh, 1)) {
      std::vector<EventList>().swap(eventLists);
      numEventLists = 0;
      return 0;
    }
    eventLists.swap(fresh);
    numEventLists = 1;
    return 1;
  }
  if (count < 1 || !try_resize(eventLists, static_cast<size_t>(count))) return numEventLists;
  eventLists[static_cast<size_t>(count) - 1] = EventList();
  numEventLists = count;
  return numEventLists;
}

void record_match(int32_t seqNo, int32_t primer, const AmpliconEvent &event) {
  if (!(seqNo < numEventLists)) {
    std::fprintf(stderr, "Assertion failed: (seqNo < numEventLists), function look, file amplicons, line %d.\n",
                 __LINE__);
    std::abort();
  }
  record_match(eventLists[static_cast<size_t>(seqNo)], primer, event);
}

void record_match(EventList &list, int32_t primer, const AmpliconEvent &event) {
  std::atomic_ref<int32_t>(primerHits[static_cast<size_t>(primer)]).fetch_add(1, std::memory_order_relaxed);
  std::vector<AmpliconEvent> &events = list.events;
  if (events.size() == events.capacity()) {
    bool grown = true;
    try {
      events.reserve(events.capacity() * 2 | 2);
    } catch (...) {
      grown = false;
    }
    if (check_alloc("amplicons", __LINE__, {grown})) {
      std::fputs("Won't be able to record any more amplicon events\n", stderr);
      return;
    }
  }
  events.push_back(event);
}

namespace {

template <class Into>
void look_into(uint64_t window, uint64_t valid, Into &&into, uint32_t pos) {
  const uint64_t k = window & keyMask;
  const LookupEntry *first = lookupTable.data();
  const LookupEntry *last = first + lookupCount;
  const LookupEntry *e = std::lower_bound(first, last, k, [](const LookupEntry &x, uint64_t key) { return x.key < key; });
  for (; e != last && e->key == k; ++e) {
    // A slot the entry needs that holds no base, or a base that differs.
    if (((~valid & e->mask) | ((window & e->mask) ^ e->pattern)) != 0) continue;
    uint32_t len = static_cast<uint32_t>(mask_slots(e->mask));
    record_match(into, e->primer,
                 AmpliconEvent{static_cast<int32_t>(pos), pos + 1 - len, e->amplicon, e->code, e->name, 0});
  }
}

}  // namespace

void look_candidates(uint64_t window, uint64_t valid, int32_t seqNo, uint32_t pos) {
  look_into(window, valid, seqNo, pos);
}

void look_candidates(uint64_t window, uint64_t valid, EventList &list, uint32_t pos) {
  look_into(window, valid, list, pos);
}
