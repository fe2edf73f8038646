// Fixtures for the primer-set tests: primer files from string literals as
// seekable temporary streams (the rest comes from the shared test support).
#pragma once

#include <cstdio>
#include <string>

namespace primers_test {

// A seekable stream holding exactly `text` (NUL bytes included).
inline FILE *stream_of(const std::string &text) {
  FILE *f = std::tmpfile();
  if (!f) return nullptr;
  std::fwrite(text.data(), 1, text.size(), f);
  std::rewind(f);
  return f;
}

}  // namespace primers_test
