// The loaded primer file: every primer's encoding in forward and reversed bit
// order, the tag encodings, which tag applies to which primer, and the names.
// A set uses the 128-bit width when its longest tagged primer (maxLen) is over
// 64 bases, else the 64-bit width; `with_width` picks the arrays of that width.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "primers/primer.hpp"

template <class W>
struct PrimerArrays {
  std::vector<Primer<W>> forward;   // 3' base at bit 0
  std::vector<Primer<W>> reversed;  // 5' base at bit 0
  std::vector<Primer<W>> tags;      // tag records in file order, forward bit order
};

struct PrimerSet {
  PrimerArrays<uint64_t> narrow;  // used when maxLen <= 64
  PrimerArrays<u128> wide;        // used when maxLen > 64
  std::vector<int32_t> tagIndex;  // per primer: index into tags, or -1
  std::vector<const char *> names;  // per primer, pointing into fileText
  std::unique_ptr<char[]> fileText;
  // Primer tables and schemes: `names` are the users' names (kept in
  // userNameText) and `ruleNames` the names that grouping and pairing read
  // (also kept in userNameText). Empty for a FASTA file, whose names are both.
  std::vector<const char *> ruleNames;
  std::unique_ptr<char[]> userNameText;
  int32_t numPrimers = 0;  // -1 when loading failed
  int32_t maxLen = 0;      // longest primer + longest tag
};

// The name primer i is grouped and paired by.
inline const char *rule_name(const PrimerSet &s, int i) {
  return s.ruleNames.empty() ? s.names[static_cast<size_t>(i)] : s.ruleNames[static_cast<size_t>(i)];
}

inline bool is_wide(const PrimerSet &s) { return s.maxLen > 64; }

template <class W>
PrimerArrays<W> &arrays_of(PrimerSet &s) {
  if constexpr (sizeof(W) == 16) return s.wide;
  else return s.narrow;
}
template <class W>
const PrimerArrays<W> &arrays_of(const PrimerSet &s) {
  if constexpr (sizeof(W) == 16) return s.wide;
  else return s.narrow;
}

// Calls f with the PrimerArrays of the set's width (a generic lambda taking
// `auto &arrays`; the word type is std::decay_t<decltype(arrays.forward[0])>::Word).
template <class Set, class F>
decltype(auto) with_width(Set &s, F &&f) {
  if (is_wide(s)) return f(s.wide);
  return f(s.narrow);
}
