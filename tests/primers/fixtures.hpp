// Fixtures for the primer-set tests: primer files from string literals as
// seekable temporary streams, loading with standard error captured, and a
// scratch directory for output files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "primers/primer_file.hpp"

namespace primers_test {

// A seekable stream holding exactly `text` (NUL bytes included).
inline FILE *stream_of(const std::string &text) {
  FILE *f = std::tmpfile();
  if (!f) return nullptr;
  std::fwrite(text.data(), 1, text.size(), f);
  std::rewind(f);
  return f;
}

struct Loaded {
  PrimerSet set;
  std::string err;  // everything load_primers printed on standard error
};

inline Loaded load(const std::string &text) {
  Loaded l;
  testing::internal::CaptureStderr();
  load_primers(l.set, stream_of(text));
  l.err = testing::internal::GetCapturedStderr();
  return l;
}

// A fresh directory, removed with its contents at the end of the test.
class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "primers-test-XXXXXX").string();
    if (mkdtemp(tmpl.data())) root_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
  }
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;
  std::string path(const std::string &name = "") const { return name.empty() ? root_ : root_ + "/" + name; }

 private:
  std::string root_;
};

inline std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace primers_test
