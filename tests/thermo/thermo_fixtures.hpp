// Small fixtures for the deltaG tests: primers encoded from sequence text in
// both bit orders, and primer sets built directly from name/sequence pairs.
#pragma once

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "primers/primer.hpp"
#include "primers/primer_set.hpp"

namespace thermo_test {

template <class W>
Primer<W> forward_of(const std::string &seq) {
  return encode_primer<W>(seq.data(), seq.size());
}

template <class W>
Primer<W> reversed_of(const std::string &seq) {
  return reverse_primer(forward_of<W>(seq));
}

// A set holding the given primers (no tags); names are kept in fileText.
inline PrimerSet make_set(const std::vector<std::pair<std::string, std::string>> &primers) {
  PrimerSet set;
  size_t textSize = 0;
  int maxLen = 0;
  for (auto &[name, seq] : primers) {
    textSize += name.size() + 1;
    maxLen = std::max<int>(maxLen, static_cast<int>(seq.size()));
  }
  set.fileText = std::make_unique<char[]>(textSize + 1);
  char *text = set.fileText.get();
  for (auto &[name, seq] : primers) {
    std::memcpy(text, name.c_str(), name.size() + 1);
    set.names.push_back(text);
    text += name.size() + 1;
    set.tagIndex.push_back(-1);
    set.narrow.forward.push_back(forward_of<uint64_t>(maxLen <= 64 ? seq : std::string()));
    set.narrow.reversed.push_back(reversed_of<uint64_t>(maxLen <= 64 ? seq : std::string()));
    set.wide.forward.push_back(forward_of<u128>(seq));
    set.wide.reversed.push_back(reversed_of<u128>(seq));
  }
  set.numPrimers = static_cast<int32_t>(primers.size());
  set.maxLen = maxLen;
  return set;
}

// The same primers forced into the 128-bit width.
inline PrimerSet make_wide_set(const std::vector<std::pair<std::string, std::string>> &primers) {
  PrimerSet set = make_set(primers);
  set.maxLen = 65 + set.maxLen;
  return set;
}

}  // namespace thermo_test
