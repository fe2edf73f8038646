// What the deltaG benchmarks run on: panels of random 20-30 base primers,
// the same for the same seed, and a scratch file holding a generated input.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace thermo_bench {

// `n` random primers of 20 to 30 bases.
inline std::vector<std::string> random_primers(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> primers;
  for (int i = 0; i < n; i++) {
    const int length = 20 + static_cast<int>(rng() % 11);
    std::string bases;
    for (int k = 0; k < length; k++) bases += "ACGT"[rng() % 4];
    primers.push_back(bases);
  }
  return primers;
}

// A fresh file under /tmp holding `text`, removed with the object; path() is
// empty when it could not be made.
class ScratchFile {
 public:
  explicit ScratchFile(const std::string &text) {
    char name[] = "/tmp/ambrel-bench-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return;
    FILE *f = fdopen(fd, "w");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    path_ = name;
  }
  ~ScratchFile() {
    if (!path_.empty()) std::remove(path_.c_str());
  }
  ScratchFile(const ScratchFile &) = delete;
  ScratchFile &operator=(const ScratchFile &) = delete;
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace thermo_bench
