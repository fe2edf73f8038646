// Test fixtures for the genome unit: .2bit writer, FASTA writer, scratch
// directories, primer sets from text and standard-error capture.
#include "genome_fixtures.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "primers/primer_file.hpp"

namespace genome_test {

namespace {

void append32(std::string &out, uint32_t v, bool bigEndian) {
  for (int b = 0; b < 4; b++) {
    int shift = bigEndian ? 24 - 8 * b : 8 * b;
    out.push_back(static_cast<char>((v >> shift) & 0xFF));
  }
}

// Runs [start, length) of the positions where `pred` holds.
template <class Pred>
std::vector<std::pair<uint32_t, uint32_t>> runs(const std::string &s, Pred pred) {
  std::vector<std::pair<uint32_t, uint32_t>> r;
  for (size_t i = 0; i < s.size();) {
    if (!pred(s[i])) {
      i++;
      continue;
    }
    size_t j = i;
    while (j < s.size() && pred(s[j])) j++;
    r.push_back({static_cast<uint32_t>(i), static_cast<uint32_t>(j - i)});
    i = j;
  }
  return r;
}

int code_of(char c) {
  switch (c | 0x20) {
    case 'c': return 1;
    case 'a': return 2;
    case 'g': return 3;
    default: return 0;
  }
}

std::string record_image(const GenomeRecord &r, bool bigEndian) {
  std::string out;
  auto nBlocks = runs(r.bases, [](char c) { return c == 'N' || c == 'n'; });
  auto masks = runs(r.bases, [](char c) { return c >= 'a' && c <= 'z'; });
  append32(out, static_cast<uint32_t>(r.bases.size()), bigEndian);
  append32(out, static_cast<uint32_t>(nBlocks.size()), bigEndian);
  for (auto &b : nBlocks) append32(out, b.first, bigEndian);
  for (auto &b : nBlocks) append32(out, b.second, bigEndian);
  append32(out, static_cast<uint32_t>(masks.size()), bigEndian);
  for (auto &b : masks) append32(out, b.first, bigEndian);
  for (auto &b : masks) append32(out, b.second, bigEndian);
  append32(out, 0, bigEndian);
  for (size_t i = 0; i < r.bases.size(); i += 4) {
    unsigned byte = 0;
    for (size_t k = 0; k < 4; k++) byte |= (i + k < r.bases.size() ? code_of(r.bases[i + k]) : 0) << (6 - 2 * k);
    out.push_back(static_cast<char>(byte));
  }
  return out;
}

size_t index_size(const std::vector<GenomeRecord> &records, uint32_t version = 0) {
  size_t n = 16;
  for (auto &r : records) n += 1 + r.name.size() + (version == 1 ? 8 : 4);
  return n;
}

}  // namespace

std::string make_2bit(const std::vector<GenomeRecord> &records, bool bigEndian, uint32_t version) {
  std::string out;
  append32(out, 0x1A412743, bigEndian);
  append32(out, version, bigEndian);
  append32(out, static_cast<uint32_t>(records.size()), bigEndian);
  append32(out, 0, bigEndian);
  size_t offset = index_size(records, version);
  std::string body;
  for (auto &r : records) {
    out.push_back(static_cast<char>(r.name.size()));
    out += r.name;
    uint64_t at = offset + body.size();
    if (version == 1) {  // 64 bits in the file's byte order
      append32(out, static_cast<uint32_t>(bigEndian ? at >> 32 : at), bigEndian);
      append32(out, static_cast<uint32_t>(bigEndian ? at : at >> 32), bigEndian);
    } else {
      append32(out, static_cast<uint32_t>(at), bigEndian);
    }
    body += record_image(r, bigEndian);
  }
  return out + body;
}

size_t record_offset(const std::vector<GenomeRecord> &records, size_t i) {
  size_t offset = index_size(records);
  for (size_t k = 0; k < i; k++) offset += record_image(records[k], false).size();
  return offset;
}

size_t index_offset_field(const std::vector<GenomeRecord> &records, size_t i) {
  size_t pos = 16;
  for (size_t k = 0; k < i; k++) pos += 1 + records[k].name.size() + 4;
  return pos + 1 + records[i].name.size();
}

void put32(std::string &image, size_t pos, uint32_t v, bool bigEndian) {
  std::string four;
  append32(four, v, bigEndian);
  image.replace(pos, 4, four);
}

std::string make_fasta(const std::vector<GenomeRecord> &records, size_t width, const char *eol) {
  std::string out;
  for (auto &r : records) {
    out += ">" + r.name + eol;
    if (width == 0) {
      out += r.bases + eol;
      continue;
    }
    for (size_t i = 0; i < r.bases.size(); i += width) out += r.bases.substr(i, width) + eol;
  }
  return out;
}

ScratchDir::ScratchDir() {
  std::string tmpl = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + std::string("/genome-test-XXXXXX");
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  root = tmpl;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

std::string ScratchDir::write(const std::string &name, const std::string &contents) const {
  std::ofstream(path(name), std::ios::binary) << contents;
  return path(name);
}

std::string ScratchDir::read(const std::string &name) const {
  std::ifstream in(path(name), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool ScratchDir::exists(const std::string &name) const { return std::filesystem::exists(path(name)); }

ChangeDir::ChangeDir(const std::string &dir) : previous(std::filesystem::current_path().string()) {
  std::filesystem::current_path(dir);
}
ChangeDir::~ChangeDir() { std::filesystem::current_path(previous); }

FILE *open_read(const std::string &path) { return std::fopen(path.c_str(), "rb"); }

void load_set(PrimerSet &set, const std::string &text) {
  ScratchDir dir;
  StderrCapture quiet;
  load_primers(set, open_read(dir.write("primers.fa", text)));
}

std::string without_progress(const std::string &err) {
  size_t done = err.find("\rGenome scan complete");
  if (done == std::string::npos) return err;
  size_t lineStart = err.rfind('\n', done);
  lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
  return err.substr(0, lineStart) + err.substr(done);
}

StderrCapture::StderrCapture() {
  std::fflush(stderr);
  file = std::tmpfile();
  saved = dup(2);
  dup2(fileno(file), 2);
}

std::string StderrCapture::text() {
  if (!done) {
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    done = true;
  }
  std::string out;
  std::rewind(file);
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) out.append(buf, n);
  return out;
}

StderrCapture::~StderrCapture() {
  text();
  std::fclose(file);
}

std::string random_bases(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, 'A');
  for (char &c : s) c = "ACGT"[rng() % 4];
  return s;
}

std::string revcomp(const std::string &s) {
  std::string r(s.rbegin(), s.rend());
  for (char &c : r) c = c == 'A' ? 'T' : c == 'T' ? 'A' : c == 'C' ? 'G' : 'C';
  return r;
}

std::string plant(size_t n, unsigned seed, const std::vector<std::pair<size_t, std::string>> &sites) {
  std::string s = random_bases(n, seed);
  for (auto &[at, bases] : sites) s.replace(at, bases.size(), bases);
  return s;
}

}  // namespace genome_test
