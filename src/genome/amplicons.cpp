// The amplicon stage: pairing primers into amplicons by name, the genome scan,
// the walk over each sequence's primer matches that forms PCR products, and
// the reports of missing primers, missing amplicons and overlapping products.
#include "genome/amplicons.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <ctime>

#include "common/console.hpp"
#include "common/stage_clock.hpp"
#include "common/terminal_style.hpp"
#include "genome/amplicon_hints.hpp"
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

const char *name_of(const PrimerSet &set, int32_t i) {
  const char *n = set.names[static_cast<size_t>(i)];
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

// The state of one run of the stage, shared by the walk and its reports.
struct Stage {
  int ampMax;
  FILE *reportFile = nullptr;
  char reportName[30] = {};
  bool colour = false;
  int overlapCount = 0;
  int numAmplicons = 0;
  std::vector<uint8_t> overlaps;
  std::vector<int32_t> openCodes;
  std::vector<int32_t> openedBy;
  int openAmplicons = 0;  // amplicons with a non-zero openCodes
  const char *seqName = "";

  // Creates the report file with the first free number, if not yet open.
  void open_report() {
    if (reportFile) return;
    for (int k = 1;; k++) {
      std::snprintf(reportName, sizeof reportName, "overlap-report-%d.txt", k);
      FILE *probe = std::fopen(reportName, "r");
      if (!probe) break;
      std::fclose(probe);
    }
    reportFile = std::fopen(reportName, "w");
  }

  void start_colour(int fg, int bg, bool bold) {
    if (colour) write_colour(stderr, fg, bg, bold);
  }
  void end_colour() {
    if (colour) std::fputs(ATTRIBUTES_OFF_SEQUENCE, stderr);
  }

  // Prints on standard error and, when the report file is open, into it.
  [[gnu::format(printf, 2, 3)]] void report_printf(const char *format, ...) {
    va_list args;
    va_start(args, format);
    if (reportFile) {
      va_list copy;
      va_copy(copy, args);
      std::vfprintf(reportFile, format, copy);
      va_end(copy);
    }
    std::vfprintf(stderr, format, args);
    va_end(args);
  }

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
      start_colour(34, 40, true);
      report_printf("WARNING: Found alternative product involving non-unique primer %s (%s:%u%c%u), treating as overlap\n",
                    e.name, seqName, e.start, code_sign(k), static_cast<uint32_t>(e.end));
      end_colour();
    }
    bool printed = false;
    for (size_t i = 0; i < n && openAmplicons; i++) {
      if (i == static_cast<size_t>(a) || !openCodes[i] || overlaps[static_cast<size_t>(a) * n + i]) continue;
      overlaps[i * n + static_cast<size_t>(a)] = 1;
      overlaps[static_cast<size_t>(a) * n + i] = 1;
      if (!printed) {
        if (overlapCount == 0) {
          open_report();
          report_printf("Overlapping amplicons:\n");
        }
        report_printf("%s:%s (%s:%u%c%u) / ", e.name, index == idx ? "unmatched" : ev[idx].name, seqName, e.start,
                      code_sign(k), static_cast<uint32_t>(ev[idx].end));
        printed = true;
      } else {
        report_printf(", ");
      }
      overlapCount++;
      size_t o = static_cast<size_t>(openedBy[i]);
      long end = product_end(ev, o);
      const AmpliconEvent &close = end >= 0 ? ev[static_cast<size_t>(end)] : ev[o];
      report_printf("%s:%s (%u%c%u)", ev[o].name, end >= 0 ? close.name : "unmatched", ev[o].start,
                    code_sign(ev[o].code), static_cast<uint32_t>(close.end));
    }
    if (printed) report_printf("\n");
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

std::vector<uint8_t> check_amplicons(FILE *genome, std::vector<int32_t> &ampliconOf, int &numAmplicons, int ampMax,
                                     FILE *out, bool multiplx, PrimerSet &set, bool skipVariants,
                                     AmpliconFindings *findings, int mismatches, AmpliconCheckSummary *summary) {
  AmpliconCheckSummary ownSummary;
  AmpliconCheckSummary &sum = summary ? *summary : ownSummary;
  sum = AmpliconCheckSummary();
  const time_t start = std::time(nullptr);
  const int32_t n = std::max(set.numPrimers, 0);
  Stage st;
  st.ampMax = ampMax;
  st.colour = fancy_terminal();
  std::vector<uint8_t> result;
  auto finish = [&](int s) {
    free_lookup_state();
    numAmplicons = s;
    if (genome) std::fclose(genome);
    if (out && out != stdout) std::fclose(out);
    return result;
  };

  std::vector<AmpliconPrimers> amplicons = pair_amplicons(set, ampliconOf);
  if (ampliconOf.size() != static_cast<size_t>(n)) return finish(0);
  const int s = static_cast<int>(amplicons.size());
  if (findings) findings->amplicons = amplicons;
  if (s == 0) {
    st.start_colour(36, 40, true);
    std::fprintf(stderr, "%d primer-sets found\n", 0);
    st.end_colour();
    std::fputs("Please end your forward primers with -F\nand your reverse primers with -R or -B as instructed\n", stderr);
    return finish(0);
  }
  st.start_colour(36, 40, true);
  std::fprintf(stderr, "%d primer-sets found\n", s);
  st.end_colour();
  bool headed = false;
  for (int32_t i = 0; i < n; i++) {
    if (ampliconOf[static_cast<size_t>(i)] != -1) continue;
    if (!headed)
      std::fputs("The following primers were not matched into amplicon sets:\n(should you check the spelling and "
                 "capitalisation?)\n",
                 stderr);
    headed = true;
    std::fprintf(stderr, "%s\n", set.names[static_cast<size_t>(i)]);
  }

  if (!build_lookup_table(amplicons, set) ||
      check_alloc("amplicons", __LINE__, {try_resize(primerHits, static_cast<size_t>(n))})) {
    int unchanged = numAmplicons;
    finish(0);
    numAmplicons = unchanged;
    return result;
  }
  std::fill(primerHits.begin(), primerHits.end(), 0);
  MismatchTable mismatchTable;
  if (mismatches > 0 && !build_mismatch_table(amplicons, set, mismatches, mismatchTable)) {
    int unchanged = numAmplicons;
    finish(0);
    numAmplicons = unchanged;
    return result;
  }

  sum.attempted = true;
  sum.amplicons = s;
  for (int32_t of : ampliconOf) sum.primersNotSearched += of == -1;
  FILE *stream = seekable_stream(genome);
  if (stream != genome) {
    std::fclose(genome);
    genome = stream;
  }
  std::vector<SeqName> seqNames;
  if (genome) seqNames = scan_genome(genome, skipVariants, mismatches > 0 ? &mismatchTable : nullptr);
  if (seqNames.empty()) {
    std::fputs("No genome sequences could be scanned, so the amplicon check was abandoned\n", stderr);
    return finish(s);
  }
  if (findings)
    for (const SeqName &name : seqNames) findings->sequences.emplace_back(name.data());

  // Primers report: entries of primers never hit come first, in primer order.
  std::sort(lookupTable.begin(), lookupTable.end(), [](const LookupEntry &x, const LookupEntry &y) {
    int32_t hx = primerHits[static_cast<size_t>(x.primer)], hy = primerHits[static_cast<size_t>(y.primer)];
    return hx != hy ? hx < hy : x.primer < y.primer;
  });
  sum.scanned = true;
  int found = 0;
  for (int32_t h : primerHits) found += h != 0;
  sum.primersNotFound = n - found - sum.primersNotSearched;
  bool missingPrimers = false;
  for (const LookupEntry &entry : lookupTable) {
    int32_t &hits = primerHits[static_cast<size_t>(entry.primer)];
    if (hits != 0) continue;
    if (!missingPrimers) {
      st.open_report();
      st.report_printf("The following primers were not found in the genome:\n");
      if (skippedVariants != 0)
        st.report_printf(
            "\n(Note: %d sequences NOT SCANNED because their names looked like variants.\n- or _ in sequence names "
            "means variant chromosomes in hg38, which we ignore.\nChange your genome's sequence names if that's a "
            "problem.)\n\n",
            skippedVariants);
      missingPrimers = true;
    }
    st.report_printf("%s\n", entry.name);
    if (findings) findings->primersNotFound.push_back(entry.primer);
    hits = 1;
  }
  if (found == n)
    st.report_printf("All %d primers were found in the genome\n", n);
  else
    st.report_printf("%d of %d primers were found in the genome\n", found, n);

  const size_t sa = static_cast<size_t>(s);
  LongerProducts longer;
  std::vector<uint8_t> ampliconFound;
  bool walkOk = check_alloc("amplicons", __LINE__,
                            {try_resize(ampliconFound, sa), sa <= SIZE_MAX / sa && try_resize(st.overlaps, sa * sa),
                             try_resize(st.openCodes, sa), try_resize(st.openedBy, sa)}) == 0;
  if (walkOk) {
    st.numAmplicons = s;
    if (multiplx) apply_tags(set);
    int longest = 0;
    for (size_t seqNo = 0; seqNo < seqNames.size() && seqNo < eventLists.size(); seqNo++) {
      std::vector<AmpliconEvent> &ev = eventLists[seqNo].events;
      std::fill(st.openCodes.begin(), st.openCodes.end(), 0);
      std::fill(st.openedBy.begin(), st.openedBy.end(), 0);
      st.openAmplicons = 0;
      st.seqName = seqNames[seqNo].data();
      std::stable_sort(ev.begin(), ev.end(), [](const AmpliconEvent &x, const AmpliconEvent &y) {
        return uint32_t(x.end) < uint32_t(y.end);
      });
      for (size_t m = 0; m < ev.size(); m++) {
        const AmpliconEvent &e = ev[m];
        const int32_t a = e.amplicon, k = e.code;
        const int32_t open = st.openCodes[static_cast<size_t>(a)];
        if (k < 0) {
          if (open & (1 << -k))
            st.set_open(a, open & ~(1 << -k));
          else if (st.openAmplicons)
            st.report_overlaps(ev, a, m, m, -k);
          continue;
        }
        if (open & (1 << k)) {
          st.start_colour(34, 40, true);
          st.report_printf("Ambiguous product start involving non-unique primer %s (%s:%u%c%u)\n", e.name, st.seqName,
                           e.start, code_sign(k), static_cast<uint32_t>(e.end));
          st.end_colour();
          continue;
        }
        long end = st.product_end(ev, m);
        if (end < 0) {
          if (st.openAmplicons) st.report_overlaps(ev, a, m, m, k);
          continue;
        }
        const AmpliconEvent &V = ev[static_cast<size_t>(end)];
        ampliconFound[static_cast<size_t>(a)] = 1;
        sum.productsFound++;
        sum.productsWithMismatches += e.mismatches > 0 || V.mismatches > 0;
        st.set_open(a, open | (1 << k));
        st.openedBy[static_cast<size_t>(a)] = static_cast<int32_t>(m);
        if (findings)
          findings->products.push_back({static_cast<int32_t>(seqNo), e.start, static_cast<uint32_t>(V.end), a});
        uint32_t length = uint32_t(V.end) - e.start + 1;
        if (static_cast<int64_t>(length) > longest) longest = static_cast<int>(std::min<uint32_t>(length, INT32_MAX));
        if (out) {
          if (multiplx) {
            print_stem(e.name, out);
            std::fputc('\t', out);
            print_bases(amplicons[static_cast<size_t>(a)].forward, out, set);
            std::fputc('\t', out);
            print_bases(amplicons[static_cast<size_t>(a)].reverse, out, set);
            std::fputc('\t', out);
            print_2bit_bases(genome, static_cast<int>(seqNo), e.start, length, out, skipVariants);
            std::fputc('\n', out);
          } else {
            std::fprintf(out, "%s:%s (%s:%u%c%u)\n", e.name, V.name, st.seqName, e.start, code_sign(k),
                         static_cast<uint32_t>(V.end));
          }
        }
        st.report_overlaps(ev, a, m, static_cast<size_t>(end), k);
      }
    }
    if (multiplx) remove_tags(set);

    int missing = 0;
    for (uint8_t f : ampliconFound) missing += !f;
    for (size_t a = 0; a < sa; a++)
      if (!ampliconFound[a]) sum.unplaced.push_back(amplicons[a]);
    longer = longer_products(eventLists, seqNames.size(), ampliconFound, ampMax);
    if (missing) {
      st.start_colour(31, 40, true);
      st.report_printf("Amplicons not found in genome:\n");
      st.end_colour();
      for (size_t a = 0; a < sa; a++)
        if (!ampliconFound[a])
          st.report_printf("%s/%s\n", set.names[static_cast<size_t>(amplicons[a].forward)],
                           set.names[static_cast<size_t>(amplicons[a].reverse)]);
      st.start_colour(31, 40, true);
      if (ampMax)
        st.report_printf("%d of %d amplicons not found in genome (with length <=%d)\n", missing, s, ampMax);
      else
        st.report_printf("%d of %d amplicons not found in genome\n", missing, s);
      st.end_colour();
    } else {
      st.start_colour(32, 40, false);
      std::fputs("All amplicons were found in the genome\n", stderr);
      st.end_colour();
    }
    std::fprintf(stderr, "Longest amplicon found: %d bp\n", longest);
    if (longest >= 100000)
      std::fputs("  - this might include coincidental matches on other chromosomes;\n    try setting a sensible "
                 "--amp-max\n",
                 stderr);
    st.start_colour(36, 40, true);
    st.report_printf("%d overlaps found\n", st.overlapCount);
    st.end_colour();
  }

  if (st.reportFile) {
    std::fclose(st.reportFile);
    st.reportFile = nullptr;
    std::fprintf(stderr, "This report has also been written to %s", st.reportName);
    print_elapsed_since(start);
    std::fputs("\n", stderr);
    if (missingPrimers) {
      st.start_colour(37, 41, true);
      std::fputs("SOME PRIMERS WERE NOT FOUND: see start of the above.\n", stderr);
      st.end_colour();
      std::fputs("Possible causes:\n  - Mistakes in the primer file?\n  - Wrong reference genome?\n", stderr);
      if (skipVariants)
        std::fputs("  - Shouldn't be ignoring \"variant\" chromosome names in reference genome?\n", stderr);
      std::fputs("  - Trying to use mRNA primers on a complete genome?\n    (If using mRNA, you'll need an exon-only "
                 "version of the genome)\n",
                 stderr);
    } else {
      st.start_colour(32, 40, false);
      std::fputs("(All primers were found in the genome.)\n", stderr);
      st.end_colour();
    }
  }
  print_amplicon_hints(sum, longer, ampMax, mismatches);
  if (walkOk) result.swap(st.overlaps);
  return finish(s);
}
