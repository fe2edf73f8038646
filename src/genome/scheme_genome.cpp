// Cutting a scheme's primer sequences out of the reference, and laying its
// amplicons out on the genome from the BED coordinates.
#include "genome/scheme_genome.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>
#include <map>
#include <set>

#include "genome/amplicons.hpp"
#include "genome/genome_scan.hpp"
#include "genome/twobit.hpp"

namespace {

char complement(char c) {
  static const char from[] = "ACGTRYKMBDHVNSWacgtrykmbdhvnsw";
  static const char to[] = "TGCAYRMKVHDBNSWtgcayrmkvhdbnsw";
  const char *p = std::strchr(from, c);
  return p && c ? to[p - from] : c;
}

// Reads whole FASTA records of the named sequences as the genome scan reads
// a FASTA genome: a line ends at LF or CR, a line that starts with '>' is a
// header whose name runs up to the first blank (at most 255 characters), a
// byte-order mark and anything before the first header belong to no
// sequence, and blanks within base lines are skipped.
bool read_fasta_sequences(FILE *genome, const std::set<std::string> &wanted, std::map<std::string, std::string> &seqs) {
  std::string name, *current = nullptr;
  bool lineStart = true, inHeader = false, nameDone = false;
  auto header_ended = [&]() {
    current = wanted.count(name) && !seqs.count(name) ? &seqs[name] : nullptr;
    inHeader = false;
  };
  std::vector<char> block(size_t(1) << 16);
  size_t got;
  bool fileStart = true;  // where a byte-order mark may stand
  while ((got = std::fread(block.data(), 1, block.size(), genome)) > 0) {
    for (size_t k = 0; k < got; k++) {
      const char c = block[k];
      const unsigned char u = static_cast<unsigned char>(c);
      if (fileStart && (u == 0xEF || u == 0xBB || u == 0xBF)) continue;
      fileStart = false;
      if (c == '\n' || c == '\r') {
        if (inHeader) header_ended();
        lineStart = true;
      } else if (lineStart && c == '>') {
        inHeader = true;
        nameDone = false;
        name.clear();
        lineStart = false;
      } else if (inHeader) {
        if (c == ' ' || c == '\t') nameDone = true;
        else if (!nameDone && name.size() < 255) name.push_back(c);
      } else {
        lineStart = false;
        if (current && c != ' ' && c != '\t') current->push_back(c);
      }
    }
  }
  if (inHeader) header_ended();
  return !std::ferror(genome);
}

// Where the stream is and how long its file is; -1 for either when not known.
void stream_extent(FILE *stream, long &here, long &fileEnd) {
  struct stat st;
  here = std::ftell(stream);
  fileEnd = fstat(fileno(stream), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<long>(st.st_size) : -1;
}

bool read_2bit_sequences(FILE *genome, const std::set<std::string> &wanted, std::map<std::string, std::string> &seqs) {
  TwoBitLayout layout;
  long indexPos = 0;
  uint32_t count = read_2bit_header(genome, layout, indexPos);
  if (count == 0) return false;
  for (uint32_t s = 0; s < count; s++) {
    TwoBitSequence seq;
    if (!read_2bit_nBases(genome, layout, indexPos, false, seq)) continue;
    std::string name = nameBuffer;
    if (!wanted.count(name) || seqs.count(name)) continue;
    // Sizes come from the file: a damaged one may claim up to 4 Gbases, which
    // must be held by the file before anything is allocated for them.
    const uint64_t packedBytes = (uint64_t(seq.dnaSize) + 3) / 4;
    long here = -1, fileEnd = -1;
    stream_extent(genome, here, fileEnd);
    if (here < 0 || (fileEnd >= 0 && packedBytes > uint64_t(fileEnd >= here ? fileEnd - here : 0))) {
      std::fprintf(stderr, "Sequence %s needs %llu bytes of packed bases but the file holds only %ld\n", name.c_str(),
                   static_cast<unsigned long long>(packedBytes), fileEnd >= here && here >= 0 ? fileEnd - here : 0);
      return false;
    }
    std::vector<unsigned char> packed(packedBytes);
    if (!packed.empty() && std::fread(packed.data(), 1, packed.size(), genome) != packed.size()) return false;
    std::string &bases = seqs[name];
    bases.resize(seq.dnaSize);
    for (uint32_t i = 0; i < seq.dnaSize; i++) bases[i] = "TCAG"[(packed[i / 4] >> (6 - 2 * (i % 4))) & 3];
    for (size_t b = 0; b + 1 < seq.nStarts.size(); b++)
      for (uint64_t i = seq.nStarts[b]; i < uint64_t(seq.nStarts[b]) + seq.unknownLen[b] && i < seq.dnaSize; i++)
        bases[i] = 'N';
  }
  return true;
}

}  // namespace

bool cut_scheme_sequences(FILE *genome, Scheme &scheme) {
  std::set<std::string> wanted;
  for (const SchemeRow &row : scheme.rows)
    if (row.sequence.empty()) wanted.insert(row.chrom);
  if (wanted.empty()) return true;
  std::map<std::string, std::string> seqs;
  std::rewind(genome);
  int first = std::fgetc(genome);
  std::rewind(genome);
  bool ok = starts_like_fasta(first) ? read_fasta_sequences(genome, wanted, seqs)
                                    : read_2bit_sequences(genome, wanted, seqs);
  std::clearerr(genome);
  std::rewind(genome);
  if (!ok && seqs.empty()) {
    std::fprintf(stderr, "Could not read the reference to cut the primer sequences of %s from\n", scheme.path.c_str());
    return false;
  }
  for (SchemeRow &row : scheme.rows) {
    if (!row.sequence.empty()) continue;
    auto it = seqs.find(row.chrom);
    if (it == seqs.end()) {
      std::fprintf(stderr, "%s line %d: chromosome %s is not in the genome\n", scheme.path.c_str(), row.line,
                   row.chrom.c_str());
      return false;
    }
    if (row.end > it->second.size()) {
      std::fprintf(stderr, "%s line %d: %s ends at %u, past the end of %s (%zu bases)\n", scheme.path.c_str(),
                   row.line, row.name.c_str(), row.end, row.chrom.c_str(), it->second.size());
      return false;
    }
    std::string s = it->second.substr(row.start, row.end - row.start);
    if (row.strand == '-') {
      std::reverse(s.begin(), s.end());
      for (char &c : s) c = complement(c);
    }
    row.sequence = s;
  }
  return true;
}

SchemeLayout scheme_layout(const Scheme &scheme, const PrimerSet &set, bool overlapTable) {
  SchemeLayout layout;
  if (!scheme.has_coordinates() || set.numPrimers != static_cast<int32_t>(scheme.rows.size())) return layout;
  std::vector<AmpliconPrimers> pairs = pair_amplicons(set, layout.ampliconOf);
  const size_t s = pairs.size();
  for (const AmpliconPrimers &p : pairs) {
    const SchemeRow &f = scheme.rows[static_cast<size_t>(p.forward)];
    const SchemeRow &r = scheme.rows[static_cast<size_t>(p.reverse)];
    SchemeAmplicon a;
    a.chrom = f.chrom;
    a.start = std::min(f.start, r.start);
    a.end = std::max(f.end, r.end);
    a.forward = p.forward;
    a.reverse = p.reverse;
    layout.amplicons.push_back(a);
  }
  if (overlapTable) layout.ampliconOverlaps.assign(s * s, 0);
  // Sorted by chromosome and start, each amplicon meets only those that start
  // before it ends.
  std::vector<size_t> order(s);
  for (size_t i = 0; i < s; i++) order[i] = i;
  auto &amps = layout.amplicons;
  std::sort(order.begin(), order.end(), [&](size_t x, size_t y) {
    if (amps[x].chrom != amps[y].chrom) return amps[x].chrom < amps[y].chrom;
    return amps[x].start < amps[y].start;
  });
  for (size_t i = 0; i < s; i++) {
    const SchemeAmplicon &a = amps[order[i]];
    for (size_t j = i + 1; j < s; j++) {
      const SchemeAmplicon &b = amps[order[j]];
      if (b.chrom != a.chrom || b.start >= a.end) break;
      if (overlapTable)
        layout.ampliconOverlaps[order[i] * s + order[j]] = layout.ampliconOverlaps[order[j] * s + order[i]] = 1;
      layout.overlaps++;
    }
  }
  return layout;
}
