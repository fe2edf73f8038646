// Cutting a scheme's primer sequences out of the reference, and laying its
// amplicons out on the genome from the BED coordinates.
#include "genome/scheme_genome.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "genome/amplicons.hpp"
#include "genome/twobit.hpp"

namespace {

char complement(char c) {
  static const char from[] = "ACGTRYKMBDHVNSWacgtrykmbdhvnsw";
  static const char to[] = "TGCAYRMKVHDBNSWtgcayrmkvhdbnsw";
  const char *p = std::strchr(from, c);
  return p && c ? to[p - from] : c;
}

// Reads whole FASTA records of the named sequences (names up to the first
// blank, as the scan names them).
bool read_fasta_sequences(FILE *genome, const std::set<std::string> &wanted, std::map<std::string, std::string> &seqs) {
  std::string line, *current = nullptr;
  char piece[4096];
  bool lineStart = true;
  while (std::fgets(piece, sizeof piece, genome)) {
    size_t len = std::strlen(piece);
    bool lineEnd = len && piece[len - 1] == '\n';
    if (lineStart && piece[0] == '>') {
      line.assign(piece + 1, len - 1);
      // Long header lines come in several pieces; only the name matters.
      if (!lineEnd) {
        int c;
        while ((c = std::fgetc(genome)) != EOF && c != '\n') {
        }
        lineEnd = true;
      }
      size_t stop = line.find_first_of(" \t\r\n");
      std::string name = line.substr(0, stop);
      current = wanted.count(name) && !seqs.count(name) ? &seqs[name] : nullptr;
    } else if (current) {
      for (size_t i = 0; i < len; i++)
        if (!std::strchr(" \t\r\n", piece[i])) current->push_back(piece[i]);
    }
    lineStart = lineEnd;
  }
  return !std::ferror(genome);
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
    std::vector<unsigned char> packed((seq.dnaSize + 3) / 4);
    if (!packed.empty() && std::fread(packed.data(), 1, packed.size(), genome) != packed.size()) return false;
    std::string &bases = seqs[name];
    bases.resize(seq.dnaSize);
    for (uint32_t i = 0; i < seq.dnaSize; i++) bases[i] = "TCAG"[(packed[i / 4] >> (6 - 2 * (i % 4))) & 3];
    for (size_t b = 0; b + 1 < seq.nStarts.size(); b++)
      for (uint32_t i = seq.nStarts[b]; i < seq.nStarts[b] + seq.unknownLen[b] && i < seq.dnaSize; i++) bases[i] = 'N';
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
  bool ok = first == '>' ? read_fasta_sequences(genome, wanted, seqs) : read_2bit_sequences(genome, wanted, seqs);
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
