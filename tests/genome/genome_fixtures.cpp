// Test fixtures for the genome unit: .2bit writer, FASTA writer, the current
// directory switched for a while, planted sites and the letter-by-letter
// reference.
#include "genome_fixtures.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace genome_test {

namespace {

// The bases an IUPAC letter stands for.
std::string bases_of(char c) {
  switch (c) {
    case 'A': return "A";
    case 'C': return "C";
    case 'G': return "G";
    case 'T': return "T";
    case 'R': return "AG";
    case 'Y': return "CT";
    case 'S': return "CG";
    case 'W': return "AT";
    case 'K': return "GT";
    case 'M': return "AC";
    case 'B': return "CGT";
    case 'D': return "AGT";
    case 'H': return "ACT";
    case 'V': return "ACG";
    default: return "ACGT";
  }
}

char complement(char c) {
  const std::string from = "ACGTRYSWKMBDHVN", to = "TGCAYRSWMKVHDBN";
  return to[from.find(c)];
}

std::string revcomp_iupac(const std::string &s) {
  std::string r(s.rbegin(), s.rend());
  for (char &c : r) c = complement(c);
  return r;
}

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

ChangeDir::ChangeDir(const std::string &dir) : previous(std::filesystem::current_path().string()) {
  std::filesystem::current_path(dir);
}
ChangeDir::~ChangeDir() { std::filesystem::current_path(previous); }

FILE *open_read(const std::string &path) { return std::fopen(path.c_str(), "rb"); }

std::string without_progress(const std::string &err) {
  size_t done = err.find("\rGenome scan complete");
  if (done == std::string::npos) return err;
  size_t lineStart = err.rfind('\n', done);
  lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
  return err.substr(0, lineStart) + err.substr(done);
}

std::string scan_messages(const std::string &err) { return without_progress(ambrel_test::after_banner(err)); }

std::string plant(size_t n, unsigned seed, const std::vector<std::pair<size_t, std::string>> &sites) {
  std::string s = ambrel_test::random_bases(n, seed);
  for (auto &[at, bases] : sites) s.replace(at, bases.size(), bases);
  return s;
}

RefEvents reference(const std::vector<GenomeRecord> &genome, const std::vector<RefPrimer> &primers, int k,
                    uint32_t firstPos) {
  RefEvents out;
  for (const GenomeRecord &rec : genome) {
    std::vector<RefEvent> ev;
    const std::string g = rec.bases;
    for (const RefPrimer &p : primers) {
      const size_t n = p.bases.size(), L = std::min<size_t>(n, 32);
      for (int orient = 0; orient < 2; orient++) {
        std::string pat = orient == 0 ? p.bases.substr(n - L) : revcomp_iupac(p.bases.substr(0, L));
        for (size_t end = L - 1; end < g.size(); end++) {
          int diff = 0;
          bool ok = true;
          for (size_t i = 0; i < L && ok; i++) {
            char b = static_cast<char>(std::toupper(g[end + 1 - L + i]));
            if (b == 'N') ok = false;
            // A genome letter matches a primer letter when they share a base.
            const std::string genomeBases = bases_of(b), primerBases = bases_of(pat[i]);
            if (std::any_of(genomeBases.begin(), genomeBases.end(),
                            [&](char x) { return primerBases.find(x) != std::string::npos; }))
              continue;
            bool threePrime = orient == 0 ? i + 3 >= L : (n <= 32 && i < 3);
            if (threePrime) ok = false;
            diff++;
          }
          if (!ok || diff > k) continue;
          uint32_t pos = static_cast<uint32_t>(end) + firstPos;
          ev.emplace_back(static_cast<int32_t>(pos), pos + 1 - static_cast<uint32_t>(L), p.amplicon,
                          orient == 0 ? p.asWritten : p.revComp, diff);
        }
      }
    }
    std::sort(ev.begin(), ev.end());
    out.push_back(ev);
  }
  return out;
}

void add_primer(std::string &text, std::vector<RefPrimer> &refs, const std::string &p, int a, int side) {
  text += ">P" + std::to_string(a) + (side ? "-R\n" : "-F\n") + p + "\n";
  refs.push_back({p, a, side ? +2 : +1, side ? -1 : -2});
}

std::string concrete_variant(std::string p, std::mt19937 &rng) {
  for (char &c : p)
    if (bases_of(c).size() > 1) c = bases_of(c)[rng() % bases_of(c).size()];
  return p;
}

}  // namespace genome_test
