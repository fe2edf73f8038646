// The amplicon stage: pairing primers into amplicons by name, then in order
// the lookup table, a seekable copy of the genome, the scan, the primers
// report, the walk over each sequence's primer matches that forms PCR
// products, and the closing reports (in amplicon_reports).
#include "genome/amplicons.hpp"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "common/console.hpp"
#include "genome/amplicon_hints.hpp"
#include "genome/amplicon_reports.hpp"
#include "genome/genome_scan.hpp"
#include "genome/mismatch_lookup.hpp"
#include "genome/twobit.hpp"
#include "primers/primer_output.hpp"
#include "primers/tags.hpp"

namespace {

bool ends_forward(const char *name, size_t len) { return len && (name[len - 1] == 'F' || name[len - 1] == 'f'); }

bool ends_reverse(const char *name, size_t len) {
  if (!len) return false;
  char c = name[len - 1];
  return c == 'B' || c == 'b' || c == 'R' || c == 'r';
}

// The name a primer is paired by (for a scheme, its rule name).
const char *name_of(const PrimerSet &set, int32_t i) {
  const char *n = rule_name(set, i);
  return n ? n : "";
}

char code_sign(int32_t k) { return (k == 1 || k == -1) ? '+' : '-'; }

// Copies a stream the stage cannot seek in (a pipe on standard input) into a
// temporary file: the scan rewinds after the format test and the MultiPLX
// output re-reads the index. Returns the stream to use, or nullptr.
FILE *seekable_stream(FILE *genome) {
  if (std::fseek(genome, 0, SEEK_CUR) == 0) return genome;
  FILE *copy = std::tmpfile();
  if (!copy) {
    std::fputs("Unable to make a temporary copy of the genome from standard input\n", stderr);
    return nullptr;
  }
  std::vector<char> block(size_t(1) << 20);
  size_t n;
  while ((n = std::fread(block.data(), 1, block.size(), genome)) > 0) {
    if (std::fwrite(block.data(), 1, n, copy) != n) {
      std::fputs("Unable to make a temporary copy of the genome from standard input\n", stderr);
      std::fclose(copy);
      return nullptr;
    }
  }
  std::rewind(copy);
  return copy;
}

// The walk over one sequence's events at a time: which amplicons have a
// product open, which event opened it, and the overlap table it fills.
struct ProductWalk {
  int ampMax;
  AmpliconReport &report;
  int numAmplicons = 0;
  std::vector<uint8_t> overlaps;
  std::vector<int32_t> openCodes;
  std::vector<int32_t> openedBy;
  int openAmplicons = 0;  // amplicons with a non-zero openCodes
  const char *seqName = "";
  // Added to the scan's positions in messages: 1 for a FASTA genome, whose
  // scan counts from 0, so that every genome's bases are shown from 1.
  uint32_t shown = 0;

  void set_open(int32_t a, int32_t codes) {
    bool was = openCodes[static_cast<size_t>(a)] != 0;
    openCodes[static_cast<size_t>(a)] = codes;
    openAmplicons += (codes != 0) - was;
  }

  // The event that ends the product started at event m (code k > 0): the
  // first later event of the same amplicon, if it has code -k and lies
  // within ampMax. Returns -1 for none.
  long product_end(const std::vector<AmpliconEvent> &ev, size_t m) const {
    const AmpliconEvent &s = ev[m];
    for (size_t j = m + 1; j < ev.size(); j++) {
      if (ampMax && uint64_t(s.start) + uint64_t(ampMax) <= uint64_t(uint32_t(ev[j].end))) return -1;
      if (ev[j].amplicon != s.amplicon) continue;
      return ev[j].code == -s.code ? static_cast<long>(j) : -1;
    }
    return -1;
  }

  void report_overlaps(const std::vector<AmpliconEvent> &ev, int32_t a, size_t index, size_t idx, int32_t k) {
    const AmpliconEvent &e = ev[index];
    const size_t n = static_cast<size_t>(numAmplicons);
    if (index == idx) {
      start_colour(report, 34, 40, true);
      report_printf(report,
                    "WARNING: Found alternative product involving non-unique primer %s (%s:%u%c%u), treating as "
                    "overlap\n",
                    e.name, seqName, e.start + shown, code_sign(k), static_cast<uint32_t>(e.end) + shown);
      end_colour(report);
    }
    bool printed = false;
    for (size_t i = 0; i < n && openAmplicons; i++) {
      if (i == static_cast<size_t>(a) || !openCodes[i] || overlaps[static_cast<size_t>(a) * n + i]) continue;
      overlaps[i * n + static_cast<size_t>(a)] = 1;
      overlaps[static_cast<size_t>(a) * n + i] = 1;
      if (!printed) {
        if (report.overlapCount == 0) {
          open_report_file(report);
          report_printf(report, "Overlapping amplicons:\n");
        }
        report_printf(report, "%s:%s (%s:%u%c%u) / ", e.name, index == idx ? "unmatched" : ev[idx].name, seqName,
                      e.start + shown, code_sign(k), static_cast<uint32_t>(ev[idx].end) + shown);
        printed = true;
      } else {
        report_printf(report, ", ");
      }
      report.overlapCount++;
      size_t o = static_cast<size_t>(openedBy[i]);
      long end = product_end(ev, o);
      const AmpliconEvent &close = end >= 0 ? ev[static_cast<size_t>(end)] : ev[o];
      report_printf(report, "%s:%s (%u%c%u)", ev[o].name, end >= 0 ? close.name : "unmatched", ev[o].start + shown,
                    code_sign(ev[o].code), static_cast<uint32_t>(close.end) + shown);
    }
    if (printed) report_printf(report, "\n");
  }
};

// The MultiPLX name stem: the name without its last character, and without
// a '-' or '_' before that.
void print_stem(const char *name, FILE *out) {
  size_t len = std::strlen(name);
  if (len) len--;
  if (len && (name[len - 1] == '-' || name[len - 1] == '_')) len--;
  std::fwrite(name, 1, len, out);
}

}  // namespace

std::vector<AmpliconPrimers> pair_amplicons(const PrimerSet &set, std::vector<int32_t> &ampliconOf) {
  std::vector<AmpliconPrimers> amplicons;
  const int32_t n = std::max(set.numPrimers, 0);
  ampliconOf.clear();
  if (!try_resize(ampliconOf, static_cast<size_t>(n))) return amplicons;
  std::fill(ampliconOf.begin(), ampliconOf.end(), -1);
  int32_t v = 0;
  for (int32_t u = 0; u < n; u++) {
    const char *name = name_of(set, u);
    size_t len = std::strlen(name);
    if (!ends_forward(name, len)) continue;
    int32_t b = u == v ? v + 1 : v;
    int32_t found = -1;
    for (int32_t j = b; j < n; j++) {
      if (j == u) continue;
      const char *other = name_of(set, j);
      if (std::strlen(other) == len && std::memcmp(other, name, len - 1) == 0 && ends_reverse(other, len)) {
        found = j;
        break;
      }
    }
    if (found >= 0) {
      // Every forward primer forms at most one amplicon, so there can be more
      // amplicons than half the primers (a reverse primer may serve twice).
      try {
        amplicons.push_back({u, found});
      } catch (...) {
        check_alloc("amplicons", __LINE__, {false});
        ampliconOf.clear();
        return {};
      }
      ampliconOf[static_cast<size_t>(u)] = ampliconOf[static_cast<size_t>(found)] =
          static_cast<int32_t>(amplicons.size() - 1);
      v = found == b ? b + 1 : b;
    } else {
      v = b;
    }
  }
  return amplicons;
}

namespace {

// Where the walk's products go: the products file (MultiPLX form or
// locations) and the findings record, either may be absent.
struct ProductOutput {
  FILE *out;
  bool multiplx;
  bool skipVariants;
  FILE *genome;  // re-read for the MultiPLX bases
  AmpliconFindings *findings;
};

// Writes one product found on sequence seqNo from event e to event close.
void write_product(const ProductOutput &output, const ProductWalk &walk, const AmpliconPrimers &amplicon,
                   size_t seqNo, const AmpliconEvent &e, const AmpliconEvent &close, int32_t k, uint32_t length,
                   const PrimerSet &set) {
  FILE *out = output.out;
  if (!out) return;
  if (output.multiplx) {
    print_stem(e.name, out);
    std::fputc('\t', out);
    print_bases(amplicon.forward, out, set);
    std::fputc('\t', out);
    print_bases(amplicon.reverse, out, set);
    std::fputc('\t', out);
    print_2bit_bases(output.genome, static_cast<int>(seqNo), e.start, length, out, output.skipVariants);
    std::fputc('\n', out);
  } else {
    std::fprintf(out, "%s:%s (%s:%u%c%u)\n", e.name, close.name, walk.seqName, e.start + walk.shown, code_sign(k),
                 static_cast<uint32_t>(close.end) + walk.shown);
  }
}

// Forms the products of every scanned sequence from its events, sorted by end
// position: a start event opens a product that the next event of its
// amplicon with the opposite code closes within ampMax. Marks the amplicons
// found, fills the overlap table and reports overlaps and ambiguous starts.
// Returns the length of the longest product.
int walk_products(ProductWalk &walk, const std::vector<SeqName> &seqNames, const std::vector<AmpliconPrimers> &amplicons,
                  const ProductOutput &output, std::vector<uint8_t> &ampliconFound, AmpliconCheckSummary &sum,
                  const PrimerSet &set) {
  int longest = 0;
  for (size_t seqNo = 0; seqNo < seqNames.size() && seqNo < eventLists.size(); seqNo++) {
    std::vector<AmpliconEvent> &ev = eventLists[seqNo].events;
    std::fill(walk.openCodes.begin(), walk.openCodes.end(), 0);
    std::fill(walk.openedBy.begin(), walk.openedBy.end(), 0);
    walk.openAmplicons = 0;
    walk.seqName = seqNames[seqNo].data();
    std::stable_sort(ev.begin(), ev.end(), [](const AmpliconEvent &x, const AmpliconEvent &y) {
      return uint32_t(x.end) < uint32_t(y.end);
    });
    for (size_t m = 0; m < ev.size(); m++) {
      const AmpliconEvent &e = ev[m];
      const int32_t a = e.amplicon, k = e.code;
      const int32_t open = walk.openCodes[static_cast<size_t>(a)];
      if (k < 0) {
        if (open & (1 << -k))
          walk.set_open(a, open & ~(1 << -k));
        else if (walk.openAmplicons)
          walk.report_overlaps(ev, a, m, m, -k);
        continue;
      }
      if (open & (1 << k)) {
        start_colour(walk.report, 34, 40, true);
        report_printf(walk.report, "Ambiguous product start involving non-unique primer %s (%s:%u%c%u)\n", e.name,
                      walk.seqName, e.start + walk.shown, code_sign(k), static_cast<uint32_t>(e.end) + walk.shown);
        end_colour(walk.report);
        continue;
      }
      long end = walk.product_end(ev, m);
      if (end < 0) {
        if (walk.openAmplicons) walk.report_overlaps(ev, a, m, m, k);
        continue;
      }
      const AmpliconEvent &close = ev[static_cast<size_t>(end)];
      ampliconFound[static_cast<size_t>(a)] = 1;
      sum.productsFound++;
      sum.productsWithMismatches += e.mismatches > 0 || close.mismatches > 0;
      walk.set_open(a, open | (1 << k));
      walk.openedBy[static_cast<size_t>(a)] = static_cast<int32_t>(m);
      if (output.findings)
        output.findings->products.push_back(
            {static_cast<int32_t>(seqNo), e.start, static_cast<uint32_t>(close.end), a, code_sign(k)});
      uint32_t length = uint32_t(close.end) - e.start + 1;
      if (static_cast<int64_t>(length) > longest) longest = static_cast<int>(std::min<uint32_t>(length, INT32_MAX));
      write_product(output, walk, amplicons[static_cast<size_t>(a)], seqNo, e, close, k, length, set);
      walk.report_overlaps(ev, a, m, static_cast<size_t>(end), k);
    }
  }
  return longest;
}

}  // namespace

AmpliconOverlaps check_amplicons(FILE *genome, FILE *out, PrimerSet &set, const AmpliconCheckSettings &settings,
                                 AmpliconFindings *findings, AmpliconCheckSummary *summary) {
  AmpliconCheckSummary ownSummary;
  AmpliconCheckSummary &sum = summary ? *summary : ownSummary;
  sum = AmpliconCheckSummary();
  const StageStart start = stage_clock_now();
  const int32_t n = std::max(set.numPrimers, 0);
  const int ampMax = settings.ampMax;
  AmpliconReport report;
  report.colour = fancy_terminal();
  if (settings.reportFolder) report.folder = settings.reportFolder;
  AmpliconOverlaps result;
  auto finish = [&](int numAmplicons) {
    free_lookup_state();
    result.numAmplicons = numAmplicons;
    if (genome) std::fclose(genome);
    return std::move(result);
  };

  std::vector<AmpliconPrimers> amplicons = pair_amplicons(set, result.ampliconOf);
  if (result.ampliconOf.size() != static_cast<size_t>(n)) return finish(0);
  const int s = static_cast<int>(amplicons.size());
  if (findings) findings->amplicons = amplicons;
  if (!report_primer_sets(report, s, result.ampliconOf, set)) return finish(0);

  if (!build_lookup_table(amplicons, set) ||
      check_alloc("amplicons", __LINE__, {try_resize(primerHits, static_cast<size_t>(n))}))
    return finish(0);
  std::fill(primerHits.begin(), primerHits.end(), 0);
  MismatchTable mismatchTable;
  if (settings.mismatches > 0 && !build_mismatch_table(amplicons, set, settings.mismatches, mismatchTable))
    return finish(0);

  sum.attempted = true;
  sum.amplicons = s;
  for (int32_t of : result.ampliconOf) sum.primersNotSearched += of == -1;
  FILE *stream = seekable_stream(genome);
  if (stream != genome) {
    std::fclose(genome);
    genome = stream;
  }
  // The products' positions count from 0 in a FASTA genome, from 1 in .2bit.
  bool fasta = false;
  if (genome) {
    fasta = starts_like_fasta(std::fgetc(genome));
    std::rewind(genome);
  }
  if (findings) findings->fasta = fasta;
  std::vector<SeqName> seqNames;
  if (genome) seqNames = scan_genome(genome, settings.skipVariants, settings.mismatches > 0 ? &mismatchTable : nullptr,
                                                settings.showProgress, settings.genomeName);
  if (seqNames.empty()) {
    std::fputs("No genome sequences could be scanned, so the amplicon check was abandoned\n", stderr);
    if (skippedVariants > 0)
      std::fprintf(stderr,
                   "Every sequence of the genome (%d) has a name of a variant chromosome and was skipped: "
                   "--scan-variants scans them\n",
                   skippedVariants);
    return finish(s);
  }
  if (findings)
    for (const SeqName &name : seqNames) findings->sequences.emplace_back(name.data());

  sum.scanned = true;
  const int found = report_primers_found(report, set, findings);
  sum.primersNotFound = n - found - sum.primersNotSearched;

  const size_t sa = static_cast<size_t>(s);
  LongerProducts longer;
  std::vector<uint8_t> ampliconFound;
  ProductWalk walk{ampMax, report, s, {}, {}, {}};
  walk.shown = fasta ? 1 : 0;
  bool walkOk = check_alloc("amplicons", __LINE__,
                            {try_resize(ampliconFound, sa), sa <= SIZE_MAX / sa && try_resize(walk.overlaps, sa * sa),
                             try_resize(walk.openCodes, sa), try_resize(walk.openedBy, sa)}) == 0;
  if (walkOk) {
    if (settings.multiplx) apply_tags(set);
    const ProductOutput output{out, settings.multiplx, settings.skipVariants, genome, findings};
    const int longest = walk_products(walk, seqNames, amplicons, output, ampliconFound, sum, set);
    if (settings.multiplx) remove_tags(set);
    for (size_t a = 0; a < sa; a++)
      if (!ampliconFound[a]) sum.unplaced.push_back(amplicons[a]);
    longer = longer_products(eventLists, seqNames.size(), ampliconFound, ampMax);
    report_amplicons_found(report, amplicons, ampliconFound, ampMax, longest, set);
  }
  if (!close_report(report, start, settings.skipVariants, settings.showProgress)) sum.reportNotWritten = true;
  print_amplicon_hints(sum, longer, ampMax, settings.mismatches);
  if (walkOk) result.ampliconOverlaps.swap(walk.overlaps);
  return finish(s);
}
