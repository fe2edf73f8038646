// Checking a panel against many genomes: the genomes are parsed from the
// stream in batches, searched by a team of threads while the next batch is
// read, and tallied in file order, so that the counts do not depend on the
// number of threads.
#include "genome/monitor.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include <omp.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/stage_clock.hpp"
#include "genome/amplicons.hpp"
#include "primers/compressed_input.hpp"

namespace {

// Genome letters as IUPAC sets; N and letters that name no base are noBase;
// everything that is not a letter (alignment gaps, blanks, CR) is dropped.
constexpr uint8_t dropped = 0xFF;
constexpr std::array<uint8_t, 256> genome_code_table() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; c++) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const int code = base_code(static_cast<unsigned char>(c));
    t[static_cast<size_t>(c)] = !letter ? dropped : (code == 0 || code == 15) ? noBase : static_cast<uint8_t>(code);
  }
  return t;
}
constexpr std::array<uint8_t, 256> genomeCode = genome_code_table();

// The complementary IUPAC set: A and T swap, C and G swap.
constexpr uint8_t complement_set(uint8_t s) {
  return static_cast<uint8_t>(((s & 8) >> 3) | ((s & 4) >> 1) | ((s & 2) << 1) | ((s & 1) << 3));
}

int end_mismatch_bases(int length) { return std::min(length, monitorEndBases); }

// Whether a site with these counts beats another: fewer mismatches, then
// fewer at the 3' end.
bool better(int mm, int endMm, const PrimerSite &than) {
  return mm < than.mismatches || (mm == than.mismatches && endMm < than.endMismatches);
}

const std::vector<uint8_t> &codes_of(const MonitorPanel &panel, int primer, char strand) {
  return strand == '+' ? panel.forward[static_cast<size_t>(primer)] : panel.reverse[static_cast<size_t>(primer)];
}

// The mismatches of a primer placed at `pos` on `strand`, counted plainly.
PrimerSite site_at(const std::vector<uint8_t> &codes, const uint8_t *g, uint32_t pos, char strand) {
  const int len = static_cast<int>(codes.size());
  // The 3' end is the primer's last bases: the right end of the site on the
  // '+' strand, the left end on the '-' strand.
  const int endBases = end_mismatch_bases(len);
  const int endFrom = strand == '+' ? len - endBases : 0, endTo = strand == '+' ? len : endBases;
  PrimerSite s;
  s.position = pos;
  s.strand = strand;
  for (int j = 0; j < len; j++) {
    if (g[pos + static_cast<uint32_t>(j)] & codes[static_cast<size_t>(j)]) continue;
    s.mismatches++;
    s.endMismatches += j >= endFrom && j < endTo;
  }
  return s;
}

bool exact_at(const std::vector<uint8_t> &codes, const uint8_t *g, uint32_t pos) {
  for (size_t j = 0; j < codes.size(); j++)
    if (!(g[pos + j] & codes[j])) return false;
  return true;
}

// Bit k of plane s, word w, says whether genome base 64w + k shares a base
// with the IUPAC set s. Words past the genome's end are 0 (no base matches
// there), so a shifted read never needs a bounds test. The four single-base
// planes are made at once; a plane of a degenerate set when a primer needs it.
void build_planes(const std::vector<uint8_t> &genome, size_t longestPrimer, MonitorScratch &s) {
  const size_t n = genome.size();
  s.words = n / 64 + 2 + longestPrimer / 64 + 1;
  if (s.planes.size() < 16 * s.words) s.planes.resize(16 * s.words);
  uint64_t *a = &s.planes[8 * s.words], *c = &s.planes[4 * s.words], *gp = &s.planes[2 * s.words],
           *t = &s.planes[1 * s.words];
  const uint8_t *g = genome.data();
  size_t w = 0;
  for (; (w + 1) * 64 <= n; w++) {
    uint64_t wa = 0, wc = 0, wg = 0, wt = 0;
#if defined(__SSE2__)
    // Shifting each 16-bit lane left by 4 to 7 brings bit 3 to 0 of every
    // byte into that byte's top bit, which movemask gathers: the A, C, G and
    // T planes of 16 bases per load (noBase sets none of those bits).
    for (int k = 0; k < 64; k += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(g + w * 64 + static_cast<size_t>(k)));
      wa |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_slli_epi16(v, 4)))) << k;
      wc |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_slli_epi16(v, 5)))) << k;
      wg |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_slli_epi16(v, 6)))) << k;
      wt |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_slli_epi16(v, 7)))) << k;
    }
#else
    for (size_t k = 0; k < 64; k++) {
      const uint64_t code = g[w * 64 + k];
      wa |= ((code >> 3) & 1) << k, wc |= ((code >> 2) & 1) << k, wg |= ((code >> 1) & 1) << k, wt |= (code & 1) << k;
    }
#endif
    a[w] = wa, c[w] = wc, gp[w] = wg, t[w] = wt;
  }
  for (; w < s.words; w++) {
    uint64_t wa = 0, wc = 0, wg = 0, wt = 0;
    for (size_t k = 0; w * 64 + k < n && k < 64; k++) {
      const uint64_t code = g[w * 64 + k];
      wa |= ((code >> 3) & 1) << k, wc |= ((code >> 2) & 1) << k, wg |= ((code >> 1) & 1) << k, wt |= (code & 1) << k;
    }
    a[w] = wa, c[w] = wc, gp[w] = wg, t[w] = wt;
  }
  s.setsBuilt = (1u << 8) | (1u << 4) | (1u << 2) | (1u << 1);
  s.built = true;
}

// Makes the planes of the degenerate sets among `codes` that are not made yet.
void build_set_planes(const std::vector<uint8_t> &codes, MonitorScratch &s) {
  for (uint8_t set : codes) {
    if (s.setsBuilt & (1u << set)) continue;
    const uint64_t *a = &s.planes[8 * s.words], *c = &s.planes[4 * s.words], *g = &s.planes[2 * s.words],
                   *t = &s.planes[1 * s.words];
    uint64_t *out = &s.planes[static_cast<size_t>(set) * s.words];
    for (size_t w = 0; w < s.words; w++)
      out[w] = (set & 8 ? a[w] : 0) | (set & 4 ? c[w] : 0) | (set & 2 ? g[w] : 0) | (set & 1 ? t[w] : 0);
    s.setsBuilt |= 1u << set;
  }
}

// Site starts in [first, last] where the primer has at most `limit`
// mismatches, 64 starts at a time. Each start keeps a bit-sliced counter of
// `Slices` bits that begins at 2^Slices - (limit + 1), so that its carry out
// of the top slice marks exactly the starts with more than `limit`
// mismatches; a word whose starts have all carried out is left early.
template <int Slices>
void scan_starts(const MonitorScratch &s, const std::vector<uint8_t> &codes, uint32_t first, uint32_t last, int limit,
                 std::vector<uint32_t> &out) {
  const uint32_t startValue = (1u << Slices) - static_cast<uint32_t>(limit + 1);
  const size_t len = codes.size();
  for (size_t w = first / 64; w <= last / 64; w++) {
    uint64_t slice[Slices];
    for (int k = 0; k < Slices; k++) slice[k] = (startValue >> k) & 1 ? ~uint64_t(0) : 0;
    uint64_t over = 0;
    for (size_t j = 0; j < len; j++) {
      const uint64_t *plane = &s.planes[size_t(codes[j]) * s.words];
      const size_t at = w + j / 64, shift = j % 64;
      const uint64_t shares = shift ? (plane[at] >> shift) | (plane[at + 1] << (64 - shift)) : plane[at];
      uint64_t carry = ~shares;
      for (int k = 0; k < Slices; k++) {
        const uint64_t next = slice[k] & carry;
        slice[k] ^= carry;
        carry = next;
      }
      over |= carry;
      if ((j & 3) == 3 && over == ~uint64_t(0)) break;
    }
    uint64_t alive = ~over;
    if (w == first / 64) alive &= ~uint64_t(0) << (first % 64);
    if (w == last / 64 && last % 64 != 63) alive &= (uint64_t(1) << (last % 64 + 1)) - 1;
    while (alive) {
      out.push_back(static_cast<uint32_t>(w * 64) + static_cast<uint32_t>(__builtin_ctzll(alive)));
      alive &= alive - 1;
    }
  }
}

void find_starts(const MonitorScratch &s, const std::vector<uint8_t> &codes, uint32_t first, uint32_t last, int limit,
                 std::vector<uint32_t> &out) {
  out.clear();
  if (first > last) return;
  const int slices = std::max(1, static_cast<int>(std::bit_width(static_cast<unsigned>(limit))));
  switch (slices) {
    case 1: return scan_starts<1>(s, codes, first, last, limit, out);
    case 2: return scan_starts<2>(s, codes, first, last, limit, out);
    case 3: return scan_starts<3>(s, codes, first, last, limit, out);
    case 4: return scan_starts<4>(s, codes, first, last, limit, out);
    case 5: return scan_starts<5>(s, codes, first, last, limit, out);
    case 6: return scan_starts<6>(s, codes, first, last, limit, out);
    default: return scan_starts<8>(s, codes, first, last, limit, out);
  }
}

// Improves `best` with every site in [first, last] on `strand` that has at
// most `limit` mismatches and beats it.
void search_range(const MonitorPanel &panel, int primer, char strand, const std::vector<uint8_t> &genome,
                  uint32_t first, uint32_t last, int limit, MonitorScratch &s, PrimerSite &best) {
  const std::vector<uint8_t> &codes = codes_of(panel, primer, strand);
  build_set_planes(codes, s);
  find_starts(s, codes, first, last, limit, s.candidates);
  for (uint32_t pos : s.candidates) {
    PrimerSite site = site_at(codes, genome.data(), pos, strand);
    if (better(site.mismatches, site.endMismatches, best)) best = site;
  }
}

size_t longest_primer(const MonitorPanel &panel) {
  size_t longest = 0;
  for (const auto &codes : panel.forward) longest = std::max(longest, codes.size());
  return longest;
}

// The best site of a primer anywhere in the genome, given a site that bounds
// it (mismatches above the limit: none yet): only a site with fewer
// mismatches, or as many with fewer at the 3' end, can beat the bound, so the
// whole-genome search looks for nothing weaker than that.
void prove_best(const MonitorPanel &panel, int primer, const std::vector<uint8_t> &genome, MonitorScratch &s,
                PrimerSite &best) {
  const int limit = best.mismatches > panel.maxMismatches ? panel.maxMismatches
                    : best.endMismatches > 0            ? best.mismatches
                                                        : best.mismatches - 1;
  if (limit < 0) return;
  if (!s.built) build_planes(genome, longest_primer(panel), s);
  const uint32_t lastStart = static_cast<uint32_t>(genome.size() - panel.forward[static_cast<size_t>(primer)].size());
  search_range(panel, primer, '+', genome, 0, lastStart, limit, s, best);
  search_range(panel, primer, '-', genome, 0, lastStart, limit, s, best);
}

PrimerSite absent_site(const MonitorPanel &panel) {
  PrimerSite s;
  s.mismatches = panel.maxMismatches + 1;
  s.endMismatches = monitorEndBases + 1;
  return s;
}

// Where the primers' reference places shift to in a genome: reads lost or
// gained before a primer move it by the same amount as its neighbours.
constexpr int64_t localReach = 64;

// One genome of a batch: its name, its bases and, once searched, its sites.
struct Genome {
  std::string name;
  std::vector<uint8_t> bases;
  std::vector<PrimerSite> sites;
};

// The FASTA text of the stream, cut into genomes as it arrives.
class GenomeParser {
 public:
  // A genome is complete: the callback takes it (and may swap its storage).
  explicit GenomeParser(std::function<void(Genome &)> complete) : complete_(std::move(complete)) {}

  void feed(const char *bytes, size_t n) {
    size_t i = 0;
    while (i < n) {
      if (!inHeader_ && !lineStart_ && open_) {
        // The bulk of the text: bases up to the line end, written straight
        // into the genome, which is trimmed to the letters kept.
        const char *eol = static_cast<const char *>(std::memchr(bytes + i, '\n', n - i));
        const size_t end = eol ? static_cast<size_t>(eol - bytes) : n;
        std::vector<uint8_t> &b = current_.bases;
        size_t used = b.size();
        b.resize(used + (end - i));
        uint8_t *out = b.data();
        for (; i < end; i++) {
          const uint8_t code = genomeCode[static_cast<unsigned char>(bytes[i])];
          out[used] = code;
          used += code != dropped;
        }
        b.resize(used);
        if (i == n) break;
      }
      const unsigned char c = static_cast<unsigned char>(bytes[i++]);
      if (c == '\n') {
        inHeader_ = false;
        lineStart_ = true;
        continue;
      }
      if (lineStart_ && c == '>') {
        finish();
        current_.name.clear();
        current_.bases.clear();
        open_ = true;
        inHeader_ = true;
        nameDone_ = false;
        lineStart_ = false;
        continue;
      }
      lineStart_ = false;
      if (inHeader_) {
        // The name is the header's first word.
        if (c == ' ' || c == '\t' || c == '\r') nameDone_ = true;
        else if (!nameDone_) current_.name.push_back(static_cast<char>(c));
        continue;
      }
      const uint8_t code = genomeCode[c];
      if (code == dropped) continue;
      if (!open_) {
        textBeforeHeader_ = true;
        continue;
      }
      current_.bases.push_back(code);
    }
  }

  void finish() {
    if (!open_) return;
    open_ = false;
    complete_(current_);
  }

  bool text_before_header() const { return textBeforeHeader_; }

 private:
  std::function<void(Genome &)> complete_;
  Genome current_;
  bool open_ = false, inHeader_ = false, nameDone_ = false, lineStart_ = true;
  bool textBeforeHeader_ = false;
};

void write_detail(FILE *out, const MonitorPanel &panel, const Genome &g) {
  for (size_t p = 0; p < g.sites.size(); p++) {
    const PrimerSite &s = g.sites[p];
    if (s.mismatches == 0) continue;
    std::fprintf(out, "%s\t%s\t", g.name.c_str(), panel.names[p].c_str());
    if (s.mismatches > panel.maxMismatches) {
      std::fputs("absent\t\t\t\n", out);
      continue;
    }
    std::fprintf(out, "%d\t%c\t%u\t", s.mismatches, s.strand, s.position + 1);
    const std::vector<int> at = mismatch_positions(panel, static_cast<int>(p), g.bases, s);
    for (size_t k = 0; k < at.size(); k++) std::fprintf(out, "%s%d", k ? "," : "", at[k]);
    std::fputc('\n', out);
  }
}

}  // namespace

MonitorPanel prepare_monitor_panel(const PrimerSet &set, int maxMismatches) {
  MonitorPanel panel;
  panel.maxMismatches = maxMismatches;
  const int n = std::max(set.numPrimers, 0);
  panel.forward.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) panel.names.emplace_back(set.names[static_cast<size_t>(i)]);
  panel.reverse.resize(static_cast<size_t>(n));
  with_width(set, [&](const auto &arrays) {
    for (int i = 0; i < n; i++) {
      const auto &primer = arrays.forward[static_cast<size_t>(i)];
      const int len = primer_length(primer);
      std::vector<uint8_t> &fwd = panel.forward[static_cast<size_t>(i)];
      // The 3' base sits at bit 0, the 5' base at bit len - 1.
      for (int j = len - 1; j >= 0; j--) fwd.push_back(static_cast<uint8_t>(base_code_at(primer, j)));
      std::vector<uint8_t> &rev = panel.reverse[static_cast<size_t>(i)];
      for (auto it = fwd.rbegin(); it != fwd.rend(); ++it) rev.push_back(complement_set(*it));
    }
  });
  std::vector<int32_t> ampliconOf;
  for (const AmpliconPrimers &pair : pair_amplicons(set, ampliconOf)) {
    MonitorPanel::Amplicon a;
    a.forward = pair.forward;
    a.reverse = pair.reverse;
    const std::string forwardName = rule_name(set, pair.forward);
    a.name = forwardName.substr(0, forwardName.size() - 1);
    if (!a.name.empty() && (a.name.back() == '-' || a.name.back() == '_')) a.name.pop_back();
    // Its primers until the reference tells the sides: the main pair, then
    // the others of its stem (same length, same name but the last character).
    a.left.push_back(pair.forward);
    a.right.push_back(pair.reverse);
    for (int i = 0; i < n; i++) {
      const char *name = rule_name(set, i);
      if (i == pair.forward || i == pair.reverse || std::strlen(name) != forwardName.size()) continue;
      if (forwardName.compare(0, forwardName.size() - 1, name, forwardName.size() - 1) == 0) a.left.push_back(i);
    }
    panel.amplicons.push_back(std::move(a));
  }
  panel.reference.assign(static_cast<size_t>(n), absent_site(panel));
  panel.referenceFound.assign(static_cast<size_t>(n), 0);
  panel.order.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) panel.order[static_cast<size_t>(i)] = i;
  return panel;
}

void set_monitor_reference(MonitorPanel &panel, const std::vector<uint8_t> &genome, const std::string &name) {
  MonitorScratch scratch;
  const size_t n = panel.forward.size();
  for (size_t p = 0; p < n; p++) {
    PrimerSite best = absent_site(panel);
    if (panel.forward[p].size() <= genome.size() && !panel.forward[p].empty())
      prove_best(panel, static_cast<int>(p), genome, scratch, best);
    panel.referenceFound[p] = best.mismatches <= panel.maxMismatches;
    panel.reference[p] = best;
  }
  std::stable_sort(panel.order.begin(), panel.order.end(), [&](int32_t x, int32_t y) {
    const bool fx = panel.referenceFound[static_cast<size_t>(x)], fy = panel.referenceFound[static_cast<size_t>(y)];
    if (fx != fy) return fx;
    return fx && panel.reference[static_cast<size_t>(x)].position < panel.reference[static_cast<size_t>(y)].position;
  });
  for (MonitorPanel::Amplicon &a : panel.amplicons) {
    // An alternate on the strand of the main forward primer is a LEFT primer;
    // one not found on the reference stays LEFT (absent wherever it is
    // absent, it rescues neither side).
    auto found = [&](int32_t p) { return panel.referenceFound[static_cast<size_t>(p)] != 0; };
    auto site = [&](int32_t p) { return panel.reference[static_cast<size_t>(p)]; };
    const char forwardStrand = found(a.forward) ? site(a.forward).strand : '+';
    std::vector<int32_t> members(a.left.begin() + 1, a.left.end());
    a.left.assign(1, a.forward);
    a.right.assign(1, a.reverse);
    for (int32_t p : members) (found(p) && site(p).strand != forwardStrand ? a.right : a.left).push_back(p);
    a.placed = found(a.forward) && found(a.reverse);
    if (a.placed) {
      const PrimerSite f = site(a.forward), r = site(a.reverse);
      a.refStart = std::min(f.position, r.position);
      a.refEnd = std::max(f.position + static_cast<uint32_t>(panel.forward[static_cast<size_t>(a.forward)].size()),
                          r.position + static_cast<uint32_t>(panel.forward[static_cast<size_t>(a.reverse)].size())) -
                 1;
    }
  }
  panel.hasReference = true;
  panel.referenceName = name;
  panel.referenceLength = static_cast<uint32_t>(genome.size());
}

void find_best_sites(const MonitorPanel &panel, const std::vector<uint8_t> &genome, std::vector<PrimerSite> &sites,
                     MonitorScratch &scratch) {
  sites.assign(panel.forward.size(), absent_site(panel));
  scratch.built = false;
  const int64_t n = static_cast<int64_t>(genome.size());
  int64_t shift = 0;  // of the reference places in this genome, from the last primer placed near its place
  for (int32_t p : panel.order) {
    const int64_t len = static_cast<int64_t>(panel.forward[static_cast<size_t>(p)].size());
    if (len == 0 || len > n) continue;
    PrimerSite &best = sites[static_cast<size_t>(p)];
    const bool placed = panel.hasReference && panel.referenceFound[static_cast<size_t>(p)];
    const PrimerSite &ref = panel.reference[static_cast<size_t>(p)];
    if (placed) {
      const std::vector<uint8_t> &codes = codes_of(panel, p, ref.strand);
      const int64_t expected = std::clamp<int64_t>(ref.position + shift, 0, n - len);
      if (exact_at(codes, genome.data(), static_cast<uint32_t>(expected))) {
        best = {0, 0, static_cast<uint32_t>(expected), ref.strand};
        shift = expected - ref.position;
        continue;
      }
      // A site near the expected place bounds the search of the whole genome.
      if (!scratch.built) build_planes(genome, longest_primer(panel), scratch);
      search_range(panel, p, ref.strand, genome, static_cast<uint32_t>(std::max<int64_t>(0, expected - localReach)),
                   static_cast<uint32_t>(std::min(n - len, expected + localReach)), panel.maxMismatches, scratch, best);
    }
    prove_best(panel, p, genome, scratch, best);
    if (placed && best.mismatches <= 2 && best.strand == ref.strand)
      shift = static_cast<int64_t>(best.position) - ref.position;
  }
}

std::vector<int> mismatch_positions(const MonitorPanel &panel, int primer, const std::vector<uint8_t> &genome,
                                    const PrimerSite &site) {
  const std::vector<uint8_t> &codes = codes_of(panel, primer, site.strand);
  const int len = static_cast<int>(codes.size());
  std::vector<int> at;
  for (int j = 0; j < len; j++)
    if (!(genome[site.position + static_cast<uint32_t>(j)] & codes[static_cast<size_t>(j)]))
      at.push_back(site.strand == '+' ? len - j : j + 1);
  std::sort(at.begin(), at.end());
  return at;
}

void tally_genome(const MonitorPanel &panel, const std::string &name, const std::vector<PrimerSite> &sites,
                  MonitorTally &tally) {
  tally.genomes++;
  tally.primers.resize(sites.size());
  for (size_t p = 0; p < sites.size(); p++) {
    MonitorTally::Primer &t = tally.primers[p];
    const PrimerSite &s = sites[p];
    const bool absent = s.mismatches > panel.maxMismatches;
    if (absent) t.absent++;
    else if (s.mismatches == 0) t.exact++;
    else if (s.mismatches == 1) t.mm1++;
    else if (s.mismatches == 2) t.mm2++;
    else t.mm3plus++;
    if (!absent && s.endMismatches > 0) t.endHit++;
    if (s.mismatches > t.worst) {
      t.worst = s.mismatches;
      t.worstGenome = name;
    }
  }
  tally.amplicons.resize(panel.amplicons.size());
  for (size_t a = 0; a < panel.amplicons.size(); a++) {
    const MonitorPanel::Amplicon &amp = panel.amplicons[a];
    auto absent = [&](int32_t p) { return sites[static_cast<size_t>(p)].mismatches > panel.maxMismatches; };
    auto hit = [&](int32_t p) { return absent(p) || sites[static_cast<size_t>(p)].endMismatches > 0; };
    auto all = [](const std::vector<int32_t> &side, auto test) { return std::all_of(side.begin(), side.end(), test); };
    tally.amplicons[a].atRisk += all(amp.left, hit) || all(amp.right, hit);
    tally.amplicons[a].absent += all(amp.left, absent) || all(amp.right, absent);
  }
}

bool monitor_genomes(FILE *genomes, const char *what, MonitorPanel &panel, const MonitorSettings &settings,
                     MonitorTally &tally) {
  tally = {};
  tally.primers.resize(panel.forward.size());
  tally.amplicons.resize(panel.amplicons.size());
  const std::string message = std::string("Monitoring the genomes of ") + what + "... ";
  const StageStart start = start_stage(stage_message(message.c_str(), settings.showProgress));
  time_t due = start + 2;
  if (settings.detail) std::fputs("genome\tprimer\tmismatches\tstrand\tposition\tfrom_3end\n", settings.detail);
  // A batch is searched by the team while the next one is read; both hold at
  // most about this many bases, so memory stays the same however many
  // genomes the stream holds.
  constexpr size_t batchBases = size_t(1) << 23, batchGenomes = 256;
  std::vector<Genome> batches[2];
  size_t filled[2] = {0, 0};
  int reading = 0;
  size_t batchSize = 0;
  bool pending = false;  // the other batch is being searched
  bool ok = true;
  std::vector<MonitorScratch> scratch(static_cast<size_t>(omp_get_max_threads()));

  auto merge = [&](int b) {
    for (size_t i = 0; i < filled[b]; i++) {
      Genome &g = batches[b][i];
      if (g.bases.empty()) tally.emptyGenomes++;
      tally_genome(panel, g.name, g.sites, tally);
      if (settings.detail) write_detail(settings.detail, panel, g);
    }
  };
  // Hands the batch being read to the team, once the one before it is
  // searched and tallied.
  auto dispatch = [&]() {
#pragma omp taskwait
    if (pending) merge(1 - reading);
    pending = false;
    std::vector<Genome> &batch = batches[reading];
    const size_t count = filled[reading];
    if (!panel.hasReference)
      for (size_t i = 0; i < count; i++)
        if (std::any_of(batch[i].bases.begin(), batch[i].bases.end(), [](uint8_t c) { return c != noBase; })) {
          set_monitor_reference(panel, batch[i].bases, batch[i].name);
          break;
        }
    // The tasks take pointers: the panel and the scratch are not copied.
    const MonitorPanel *searched = &panel;
    MonitorScratch *scratchOf = scratch.data();
    for (size_t i = 0; i < count; i++) {
      Genome *g = &batch[i];
#pragma omp task firstprivate(g, searched, scratchOf)
      find_best_sites(*searched, g->bases, g->sites, scratchOf[omp_get_thread_num()]);
    }
    pending = count > 0;
    if (settings.showProgress && progress_due(due, 2))
      std::fprintf(stderr, "\r%s%lld genomes", message.c_str(), static_cast<long long>(tally.genomes));
    reading = 1 - reading;
    filled[reading] = 0;
    batchSize = 0;
  };
  GenomeParser parser([&](Genome &g) {
    std::vector<Genome> &batch = batches[reading];
    if (filled[reading] == batch.size()) batch.emplace_back();
    Genome &slot = batch[filled[reading]++];
    std::swap(slot.name, g.name);
    std::swap(slot.bases, g.bases);
    batchSize += slot.bases.size();
    if (batchSize >= batchBases || filled[reading] >= batchGenomes) dispatch();
  });

#pragma omp parallel
#pragma omp single
  {
    ok = read_plain_blocks(genomes, what, [&](const char *bytes, size_t n) { parser.feed(bytes, n); });
    if (ok) parser.finish();
    dispatch();
#pragma omp taskwait
    if (pending) merge(1 - reading);
  }
  if (genomes != stdin) std::fclose(genomes);
  if (!ok) return false;
  if (parser.text_before_header()) {
    std::fprintf(stderr, "%s is not FASTA: it has sequence text before its first '>' line\n", what);
    return false;
  }
  if (tally.genomes == 0) {
    std::fprintf(stderr, "%s holds no genomes\n", what);
    return false;
  }
  finish_stage(stage_message(message.c_str(), settings.showProgress), start);
  return true;
}

void write_monitor_primers(FILE *out, const MonitorPanel &panel, const MonitorTally &tally, const PrimerSet &set) {
  std::fputs("primer\tgenomes\texact\tmm1\tmm2\tmm3plus\tabsent\tmm_last5\tworst_genome\n", out);
  for (size_t p = 0; p < panel.forward.size() && p < tally.primers.size(); p++) {
    const MonitorTally::Primer &t = tally.primers[p];
    std::fprintf(out, "%s\t%lld\t%lld\t%lld\t%lld\t%lld\t%lld\t%lld\t%s\n", set.names[p],
                 static_cast<long long>(tally.genomes), static_cast<long long>(t.exact), static_cast<long long>(t.mm1),
                 static_cast<long long>(t.mm2), static_cast<long long>(t.mm3plus), static_cast<long long>(t.absent),
                 static_cast<long long>(t.endHit), t.worst > 0 ? t.worstGenome.c_str() : "");
  }
}

void write_monitor_amplicons(FILE *out, const MonitorPanel &panel, const MonitorTally &tally) {
  std::fputs("amplicon\tgenomes\tat_risk\tabsent\n", out);
  for (size_t a = 0; a < panel.amplicons.size() && a < tally.amplicons.size(); a++)
    std::fprintf(out, "%s\t%lld\t%lld\t%lld\n", panel.amplicons[a].name.c_str(),
                 static_cast<long long>(tally.genomes), static_cast<long long>(tally.amplicons[a].atRisk),
                 static_cast<long long>(tally.amplicons[a].absent));
}
