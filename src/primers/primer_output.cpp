// Primers back to letters, and pools as FASTA text: one stream with a banner
// above each pool, or one file per pool named by prefix and pool number.
#include "primers/primer_output.hpp"

#include <cstring>
#include <string>

#include "common/output_file.hpp"

namespace {

// The letters of a record, 5' first, into buf (room for the word width plus
// the terminating zero). Returns the number of letters.
template <class W>
int primer_letters(const Primer<W> &p, char *buf) {
  W occ = occupied_bits(p);
  int n = 0;
  for (int b = highest_bit(occ); b >= 0; b--) {
    const int code = base_code_at(p, b);
    if (!code) break;
    buf[n++] = iupacByCode[code - 1];
  }
  buf[n] = 0;
  return n;
}

bool has_name(const PrimerSet &set, int i) {
  return static_cast<size_t>(i) < set.names.size() && set.names[i] && set.names[i][0];
}

}  // namespace

void print_bases(int primer, FILE *out, const PrimerSet &set) {
  if (!out || primer < 0 || primer >= set.numPrimers) return;
  char buf[129];
  int n = with_width(set, [&](const auto &arrays) {
    if (static_cast<size_t>(primer) >= arrays.forward.size()) return 0;
    return primer_letters(arrays.forward[primer], buf);
  });
  std::fwrite(buf, 1, static_cast<size_t>(n), out);
}

void write_pool_fasta(FILE *out, const int32_t *pools, int pool, const PrimerSet &set) {
  if (!out || !pools) return;
  for (int i = 0; i < set.numPrimers; i++) {
    if (pools[i] != pool) continue;
    std::fprintf(out, ">%s\n", has_name(set, i) ? set.names[i] : "(no name)");
    print_bases(i, out, set);
    std::fputc('\n', out);
  }
}

void write_merged_pools(FILE *out, const int32_t *pools, int numPools, const PrimerSet &set) {
  if (!out) return;
  for (int p = 1; p <= numPools; p++) {
    std::fprintf(out, ">\n>\n> --- Pool %d of %d ---\n>\n>\n", p, numPools);
    write_pool_fasta(out, pools, p - 1, set);
  }
}

bool write_pool_files(const char *prefix, const int32_t *pools, int numPools, const PrimerSet &set,
                      const char *suffix) {
  if (!prefix) prefix = "";
  bool all = true;
  for (int p = 1; p <= numPools; p++) {
    // The whole name as given: a long prefix is never cut to another name.
    const std::string name = prefix + std::to_string(p) + suffix;
    OutputFile file(name);  // says "Could not write to" when it cannot open
    if (file) write_pool_fasta(file.stream(), pools, p - 1, set);
    // A file cut short by a full disk never takes the pool's name.
    if (file.finish())
      std::fprintf(stderr, "Wrote %s\n", name.c_str());
    else
      all = false;
  }
  return all;
}
