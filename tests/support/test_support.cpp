// The shared fixtures: temporary directory, primer sets from text, bases and
// captured streams.
#include "test_support.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "primers/primer_file.hpp"

namespace ambrel_test {

namespace {

// Throws with the text of errno, so it must be called right after the failing call and before
// anything else can change errno.
[[noreturn]] void fail(const char *what) {
  throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// Removes a tree; folders a test made read-only are opened up first.
void remove_tree(const std::string &path) {
  // Restores owner access first so that a read-only folder can be listed and emptied; errors from
  // chmod, unlink and rmdir are ignored.
  chmod(path.c_str(), 0700);
  if (DIR *d = opendir(path.c_str())) {
    while (dirent *e = readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string inner = path + "/" + name;
      struct stat st;
      // lstat does not follow links, so a link to a directory is unlinked rather than descended
      // into.
      if (lstat(inner.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        remove_tree(inner);
      else
        unlink(inner.c_str());
    }
    closedir(d);
  }
  rmdir(path.c_str());
}

}  // namespace

TempDir::TempDir() {
  const char *base = std::getenv("TMPDIR");
  // mkdtemp replaces the six X characters in place; an unset or empty TMPDIR falls back to /tmp.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/ambrel-test-XXXXXX";
  if (!mkdtemp(pattern.data())) fail("mkdtemp");
  root_ = pattern;
}

TempDir::~TempDir() { remove_tree(root_); }

std::string TempDir::path(const std::string &name) const { return root_ + "/" + name; }

std::string TempDir::write(const std::string &name, const std::string &contents) const {
  std::string full = path(name);
  FILE *f = std::fopen(full.c_str(), "wb");
  if (!f) fail("fopen");
  std::fwrite(contents.data(), 1, contents.size(), f);
  std::fclose(f);
  return full;
}

std::string TempDir::read(const std::string &name) const { return read_file(path(name)); }

// True for any kind of entry, directories included, since stat only has to succeed.
bool TempDir::exists(const std::string &name) const {
  struct stat st;
  return stat(path(name).c_str(), &st) == 0;
}

std::vector<std::string> TempDir::list() const {
  std::vector<std::string> names;
  if (DIR *d = opendir(root_.c_str())) {
    while (dirent *e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  // readdir gives no fixed order, so the names are sorted to keep the list the same from run to
  // run.
  std::sort(names.begin(), names.end());
  return names;
}

std::string read_file(const std::string &path) {
  std::string text;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return text;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  return text;
}

std::string after_banner(const std::string &err) {
  // The banner ends at the first empty line; without one the whole text is returned unchanged.
  const size_t end = err.find("\n\n");
  return end == std::string::npos ? err : err.substr(end + 2);
}

std::string reverse_complement(const std::string &bases) {
  std::string r(bases.rbegin(), bases.rend());
  // Example: "AACG" reversed is "GCAA", then complemented to "CGTT".
  for (char &c : r) c = c == 'A' ? 'T' : c == 'T' ? 'A' : c == 'C' ? 'G' : 'C';
  return r;
}

std::string random_bases(std::mt19937 &rng, size_t length) {
  std::string bases(length, 'A');
  for (char &c : bases) c = "ACGT"[rng() % 4];
  return bases;
}

std::string random_bases(size_t length, unsigned seed) {
  std::mt19937 rng(seed);
  return random_bases(rng, length);
}

LoadedPrimers load_primer_text(const std::string &fasta) {
  LoadedPrimers loaded;
  FILE *stream = std::tmpfile();
  if (!stream) fail("tmpfile");
  std::fwrite(fasta.data(), 1, fasta.size(), stream);
  // Rewinds so the loader reads from the start of the stream.
  std::rewind(stream);
  // The capture is ended by text() before the set is returned, so later output goes to the real
  // standard error.
  StderrCapture err;
  load_primers(loaded.set, stream);
  loaded.err = err.text();
  return loaded;
}

PrimerSet primers_from_text(const std::string &fasta) { return load_primer_text(fasta).set; }

StderrCapture::StderrCapture() {
  // Flushes first so that text buffered before the capture still goes to the old destination.
  std::fflush(stderr);
  file_ = std::tmpfile();
  if (!file_) fail("tmpfile");
  // Keeps a copy of the original descriptor 2 so text() can put it back.
  saved_ = dup(2);
  dup2(fileno(file_), 2);
}

std::string StderrCapture::text() {
  // done_ makes text() safe to call again, and the destructor relies on that: later calls return
  // the saved text.
  if (done_) return text_;
  // Flushes before restoring so buffered writes land in the capture file.
  std::fflush(stderr);
  dup2(saved_, 2);
  close(saved_);
  done_ = true;
  std::rewind(file_);
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) text_.append(buf, n);
  text_ = whole_second_durations(text_);
  return text_;
}

std::string whole_second_durations(const std::string &text) {
  // " (0." digits " s)"
  static const std::string open = " (0.", close = " s)";
  std::string out;
  size_t from = 0;
  // Example: "done (0.05 s)\n" matches at " (0.", the digits "05" are followed by " s)", so "done
  // (1 second)\n" is produced; setting at to from minus one makes the next search start just after
  // the match.
  for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
    size_t end = at + open.size();
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') end++;
    // No digits, as in " (0. s)", or no closing " s)": the text stays and is copied later with the
    // rest.
    if (end == at + open.size() || text.compare(end, close.size(), close) != 0) continue;
    out.append(text, from, at - from).append(" (1 second)");
    from = end + close.size();
    at = from - 1;
  }
  return out.append(text, from, std::string::npos);
}

StderrCapture::~StderrCapture() {
  // Ensures descriptor 2 is restored even when text() was never called.
  text();
  std::fclose(file_);
}

std::vector<std::vector<std::string>> tsv_rows(const std::string &text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    std::string field;
    while (std::getline(fields, field, '\t')) f.push_back(field);
    rows.push_back(f);
  }
  return rows;
}

}  // namespace ambrel_test
