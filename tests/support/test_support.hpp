// Fixtures every test folder needs, made by the test code itself: a temporary
// directory, primer sets from FASTA text, reverse complements, random bases,
// whole files and whatever a writer puts on a stream or on standard error.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "primers/primer_set.hpp"

namespace ambrel_test {

// A fresh directory under $TMPDIR (or /tmp), removed with its contents when
// the object goes away (read-only files and folders inside included).
//   ambrel_test::TempDir dir;
//   std::string fa = dir.write("p.fa", ">a1F\nACGTACGTACGTACGTAC\n");
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::string &path() const { return root_; }
  // The full path of `name` inside the directory.
  std::string path(const std::string &name) const;
  // Writes `contents` to `name` (created or emptied); returns the full path.
  std::string write(const std::string &name, const std::string &contents) const;
  // Reads `name` whole; empty when it does not exist.
  std::string read(const std::string &name) const;
  bool exists(const std::string &name) const;
  // The names of the files in the directory, sorted.
  std::vector<std::string> list() const;

 private:
  std::string root_;
};

// Reads a whole file; empty when it cannot be opened.
std::string read_file(const std::string &path);

// Standard error without the start-up banner, which ends with an empty line.
std::string after_banner(const std::string &err);

// Reverse complement of plain A/C/G/T text (any other letter becomes C).
std::string reverse_complement(const std::string &bases);

// `length` random bases of A/C/G/T, one draw of `rng` each, so that a caller
// drawing more afterwards sees the same stream as before.
std::string random_bases(std::mt19937 &rng, size_t length);
// The same from a fresh generator: equal seeds give equal bases.
std::string random_bases(size_t length, unsigned seed);

// The rows of a tab-separated text, each split into its fields.
std::vector<std::vector<std::string>> tsv_rows(const std::string &text);

// A primer set loaded from FASTA text the way the program loads a file (from
// a seekable stream), with what the loader printed on standard error.
struct LoadedPrimers {
  PrimerSet set;
  std::string err;
};
LoadedPrimers load_primer_text(const std::string &fasta);
// Only the set; the loader's messages are dropped.
PrimerSet primers_from_text(const std::string &fasta);

// `text` with every duration under a second (" (0.05 s)") written " (1 second)",
// the form of a whole second: such durations differ from run to run, and a
// test compares what the program printed byte for byte.
std::string whole_second_durations(const std::string &text);

// Redirects file descriptor 2 while alive; text() ends the redirection (once)
// and gives what was written, durations under a second as whole_second_durations
// writes them.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture &) = delete;
  StderrCapture &operator=(const StderrCapture &) = delete;
  std::string text();

 private:
  int saved_ = -1;
  FILE *file_ = nullptr;
  std::string text_;
  bool done_ = false;
};

// Calls write(FILE *) on an in-memory stream and returns what it wrote; the
// stream is closed afterwards unless `writerCloses` says the writer does that.
template <class Write>
std::string capture(Write &&write, bool writerCloses = false) {
  char *buffer = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&buffer, &size);
  write(out);
  if (!writerCloses) std::fclose(out);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

}  // namespace ambrel_test
