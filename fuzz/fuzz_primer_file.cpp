// Fuzz target: any bytes as a primer file, read as the program reads one
// (FASTA, a scheme BED, a primer table, or gzip of any of them). Loads them,
// then runs what every later stage does with a set (tags on and off, pair
// scores and deltaG of the first pairs, pool output, amplicon pairing and the
// genome lookup table) and checks the set's invariants along the way.
#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>

#include "fuzz_support.hpp"
#include "genome/amplicons.hpp"
#include "genome/primer_lookup.hpp"
#include "primers/primer_file.hpp"
#include "primers/primer_output.hpp"
#include "primers/scheme_file.hpp"
#include "primers/tags.hpp"
#include "scoring/pair_score.hpp"
#include "thermo/pair_dg.hpp"

namespace {

std::unique_ptr<DGTable> dgTable;
FILE *sink;

// The same bases; a plain primer that met a degenerate tag comes back in the
// four-plane form, which is the same sequence.
template <class W>
bool same_bases(const Primer<W> &a, const Primer<W> &b) {
  const Primer<W> x = to_four_plane(a), y = to_four_plane(b);
  return x.aBits == y.aBits && x.cBits == y.cBits && x.gBits == y.gBits && x.tBits == y.tBits;
}

template <class W>
bool same_primer(const Primer<W> &a, const Primer<W> &b) {
  return a.atBits == b.atBits && a.gtBits == b.gtBits && a.validBits == b.validBits &&
         a.unusedBits == b.unusedBits && a.degenerate == b.degenerate;
}

template <class W>
void check_arrays(PrimerSet &set, PrimerArrays<W> &arrays) {
  const size_t n = static_cast<size_t>(set.numPrimers);
  require(arrays.forward.size() == n && arrays.reversed.size() == n, "one encoding per primer");
  require(set.names.size() == n && set.tagIndex.size() == n, "one name and tag index per primer");
  int longestTag = 0;
  for (const auto &t : arrays.tags) longestTag = std::max(longestTag, primer_length(t));
  for (size_t i = 0; i < n; i++) {
    require(set.names[i] != nullptr, "every primer has a name pointer");
    const int32_t t = set.tagIndex[i];
    require(t >= -1 && t < static_cast<int32_t>(arrays.tags.size()), "tag index in range");
    require(primer_length(arrays.forward[i]) + longestTag <= set.maxLen, "maxLen bounds every tagged primer");
    require(same_primer(reverse_primer(arrays.forward[i]), arrays.reversed[i]), "reversed is forward reversed");
  }
  const std::vector<Primer<W>> forward = arrays.forward, reversed = arrays.reversed;
  apply_tags(set);
  for (size_t i = 0; i < n; i++) {
    require(primer_length(arrays.forward[i]) <= set.maxLen, "a tagged primer fits maxLen");
    require(primer_length(arrays.forward[i]) == primer_length(arrays.reversed[i]), "both orders tagged alike");
  }
  // The first pairs, as every report scores them: symmetric, never longer
  // than the shorter primer; deltaG and its alignment agree.
  const size_t m = std::min<size_t>(n, 6);
  for (size_t i = 0; i < m; i++)
    for (size_t j = 0; j < m; j++) {
      const int s = pair_score(arrays.forward[i], arrays.reversed[j]);
      require(s == pair_score(arrays.forward[j], arrays.reversed[i]), "pair score is symmetric");
      require(s >= 0 && s <= std::min(primer_length(arrays.forward[i]), primer_length(arrays.forward[j])),
              "pair score within the shorter length");
      int32_t offset = -1;
      const float dg = pair_dG(*dgTable, arrays.forward[i], arrays.reversed[j], &offset);
      require(!std::isnan(dg), "deltaG is a number");
      if (offset >= 0) {
        const DGAlignment a = dg_at_offset(*dgTable, arrays.forward[i], arrays.reversed[j], offset);
        require(std::memcmp(&a.dG, &dg, sizeof dg) == 0, "deltaG of the reported alignment is the same");
      }
    }
  remove_tags(set);
  for (size_t i = 0; i < n; i++)
    require(same_bases(forward[i], arrays.forward[i]) && same_bases(reversed[i], arrays.reversed[i]) &&
                arrays.forward[i].degenerate == arrays.reversed[i].degenerate,
            "tags come off exactly");
}

// Lookup entries the amplicons need, counted exactly (the table itself is
// bounded by the lookup; a few thousand keep each run fast).
uint64_t lookup_entries(const std::vector<AmpliconPrimers> &amplicons, const PrimerSet &set) {
  return with_width(set, [&](auto &arrays) {
    uint64_t total = 0;
    for (const AmpliconPrimers &a : amplicons)
      for (int32_t primer : {a.forward, a.reverse})
        // Each orientation has the variants of the bases it is looked up by.
        for (const auto *encoding : {&arrays.forward, &arrays.reversed}) {
          const auto p = to_four_plane((*encoding)[static_cast<size_t>(primer)]);
          uint64_t n = 1;
          for (int pos = 0; pos < 32; pos++) {
            const int r = static_cast<int>(((p.aBits >> pos) & 1) + ((p.cBits >> pos) & 1) + ((p.gBits >> pos) & 1) +
                                           ((p.tBits >> pos) & 1));
            if (r == 0) break;
            n *= static_cast<uint64_t>(r);
            if (n > (uint64_t(1) << 40)) break;
          }
          total += n;
        }
    return total;
  });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  dgTable = build_dg_table(DGParams{});
  sink = std::fopen("/dev/null", "w");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<char> store;
  PrimerSet set;
  Scheme scheme;
  load_primer_file(set, scheme, stream_over(data, size, store), "primers");
  if (set.numPrimers < 0) return 0;
  if (set.numPrimers == 0) {
    // Only a scheme BED without sequences waits for the reference.
    require(scheme.kind == PrimerFileKind::SchemeBed && scheme.needs_sequences(),
            "a set without primers is a scheme waiting for its sequences");
    for (const SchemeRow &row : scheme.rows)
      require(row.start < row.end && (row.strand == '+' || row.strand == '-') && !row.name.empty(),
              "a scheme row has a place, a strand and a name");
    return 0;
  }
  require(set.numPrimers >= 1, "a loaded set has primers");
  if (scheme.kind == PrimerFileKind::Fasta) {
    require(set.ruleNames.empty(), "a FASTA file's names are its rule names");
  } else {
    // The users' names are kept beside the rule names that group and pair.
    const size_t n = static_cast<size_t>(set.numPrimers);
    require(scheme.rows.size() == n && set.ruleNames.size() == n, "one row and one rule name per primer");
    for (size_t i = 0; i < n; i++) {
      // As text: a zero byte ends a name here as it does in a FASTA header.
      require(std::strcmp(scheme.rows[i].name.c_str(), set.names[i]) == 0, "a table's primer keeps the user's name");
      require(set.ruleNames[i] != nullptr && *set.ruleNames[i] != '\0', "every primer has a rule name");
    }
  }
  require(set.maxLen >= 0 && set.maxLen <= 128, "maxLen within the widths");
  with_width(set, [&](auto &arrays) { check_arrays(set, arrays); });

  std::vector<int32_t> pools(static_cast<size_t>(set.numPrimers));
  for (size_t i = 0; i < pools.size(); i++) pools[i] = static_cast<int32_t>(i % 2);
  write_merged_pools(sink, pools.data(), 2, set);

  std::vector<int32_t> ampliconOf;
  const std::vector<AmpliconPrimers> amplicons = pair_amplicons(set, ampliconOf);
  for (const AmpliconPrimers &a : amplicons) {
    require(a.forward >= 0 && a.forward < set.numPrimers && a.reverse >= 0 && a.reverse < set.numPrimers,
            "amplicon primers in range");
    require(a.forward != a.reverse, "an amplicon has two primers");
  }
  if (!amplicons.empty() && lookup_entries(amplicons, set) <= 4096 && build_lookup_table(amplicons, set)) {
    require(lookupCount == static_cast<int32_t>(lookupTable.size()), "lookupCount counts the table");
    for (size_t k = 1; k < lookupTable.size(); k++)
      require(lookupTable[k - 1].key <= lookupTable[k].key, "lookup table sorted by key");
    for (const LookupEntry &e : lookupTable)
      require((e.pattern & ~e.mask) == 0 && (e.key == (e.pattern & keyMask)), "entry pattern inside its mask");
  }
  free_lookup_state();
  free_primers(set);
  return 0;
}
