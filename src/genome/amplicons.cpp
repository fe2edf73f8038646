// The amplicon stage: pairing primers into amplicons by name, then in order
// the lookup table, a seekable copy of the genome, the scan, the primers
// report, the walk over each sequence's primer matches that forms PCR
// products, and the closing reports (in amplicon_reports).
#include "genome/amplicons.hpp"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>
#include <unordered_map>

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

// The primer number of each name (events carry the name of their primer).
using PrimerOfName = std::unordered_map<const char *, int32_t>;

PrimerOfName primer_of_name(const PrimerSet &set) {
  PrimerOfName map;
  for (int32_t p = 0; p < set.numPrimers; p++) map.emplace(set.names[static_cast<size_t>(p)], p);
  return map;
}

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

// A product open during the walk: the events that start and end it.
struct OpenProduct {
  int32_t amplicon;
  size_t start;
  size_t end;
};

// The walk over one sequence's events at a time: the products open at the
// current event (in the order opened), which amplicons have any, and the
// overlap table it fills.
struct ProductWalk {
  int ampMax;
  AmpliconReport &report;
  int numAmplicons = 0;
  std::vector<uint8_t> overlaps;
  std::vector<int32_t> openCount;  // per amplicon: its open products
  std::vector<OpenProduct> open;
  int openAmplicons = 0;  // amplicons with an open product
  // Without a length limit, per event: the next later event of its amplicon
  // with the opposite code (the nearest end of a start), or -1.
  std::vector<long> nearestEnd;
  std::vector<uint8_t> endedProduct;  // per event: it ends some product
  const char *seqName = "";
  // Added to the scan's positions in messages: 1 for a FASTA genome, whose
  // scan counts from 0, so that every genome's bases are shown from 1.
  uint32_t shown = 0;

  void begin_sequence(const std::vector<AmpliconEvent> &ev, const char *name) {
    std::fill(openCount.begin(), openCount.end(), 0);
    open.clear();
    openAmplicons = 0;
    seqName = name;
    endedProduct.assign(ev.size(), 0);
    if (ampMax) return;
    // Without a limit every later end would be a product: each start takes
    // its nearest end only, found in one pass from the back.
    nearestEnd.assign(ev.size(), -1);
    std::vector<long> lastOfCode(2 * static_cast<size_t>(numAmplicons), -1);
    for (size_t j = ev.size(); j-- > 0;) {
      const AmpliconEvent &e = ev[j];
      const size_t slot = 2 * static_cast<size_t>(e.amplicon);
      if (e.code > 0) nearestEnd[j] = lastOfCode[slot + static_cast<size_t>(e.code) - 1];
      else lastOfCode[slot + static_cast<size_t>(-e.code) - 1] = static_cast<long>(j);
    }
  }

  void opened(int32_t a, size_t start, size_t end) {
    open.push_back({a, start, end});
    endedProduct[end] = 1;
    openAmplicons += openCount[static_cast<size_t>(a)]++ == 0;
  }

  // Closes the products that end at event m; returns how many. An end at
  // the site of an end just used (another primer of the amplicon ending
  // there) counts as closing the same products.
  int close_at(const std::vector<AmpliconEvent> &ev, size_t m) {
    int closed = 0;
    for (size_t j = m; j-- > 0 && ev[j].end == ev[m].end;)
      if (ev[j].amplicon == ev[m].amplicon && ev[j].code == ev[m].code && endedProduct[j]) closed++;
    for (size_t i = open.size(); i-- > 0;) {
      if (open[i].end != m) continue;
      openAmplicons -= --openCount[static_cast<size_t>(open[i].amplicon)] == 0;
      open.erase(open.begin() + static_cast<long>(i));
      closed++;
    }
    return closed;
  }

  // Whether an open product of the amplicon started at the same site with
  // the same code as event m (a second primer of the amplicon, or the same
  // one listed twice, matching there): the name of its start primer, or nullptr.
  const char *same_start(const std::vector<AmpliconEvent> &ev, size_t m) const {
    const AmpliconEvent &e = ev[m];
    for (const OpenProduct &p : open) {
      const AmpliconEvent &s = ev[p.start];
      if (p.amplicon == e.amplicon && s.code == e.code && s.start == e.start && s.end == e.end) return s.name;
    }
    return nullptr;
  }

  // The events that end products started at event m (code k > 0): every
  // later event of the same amplicon with code -k within ampMax, one per end
  // position (without a limit, the nearest one).
  std::vector<size_t> product_ends(const std::vector<AmpliconEvent> &ev, size_t m) const {
    std::vector<size_t> ends;
    const AmpliconEvent &s = ev[m];
    if (!ampMax) {
      if (nearestEnd[m] >= 0) ends.push_back(static_cast<size_t>(nearestEnd[m]));
      return ends;
    }
    for (size_t j = m + 1; j < ev.size(); j++) {
      if (uint64_t(s.start) + uint64_t(ampMax) <= uint64_t(uint32_t(ev[j].end))) break;
      if (ev[j].amplicon != s.amplicon || ev[j].code != -s.code) continue;
      if (!ends.empty() && ev[ends.back()].end == ev[j].end) continue;
      ends.push_back(j);
    }
    return ends;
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
      if (i == static_cast<size_t>(a) || !openCount[i] || overlaps[static_cast<size_t>(a) * n + i]) continue;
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
      // Amplicon i's product opened last (the longest of those from one start).
      const OpenProduct *p = nullptr;
      for (const OpenProduct &o : open)
        if (static_cast<size_t>(o.amplicon) == i) p = &o;
      const AmpliconEvent &s = ev[p->start], &close = ev[p->end];
      report_printf(report, "%s:%s (%u%c%u)", s.name, close.name, s.start + shown, code_sign(s.code),
                    static_cast<uint32_t>(close.end) + shown);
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

std::vector<LookedUpPrimer> amplicon_alternates(const PrimerSet &set, const std::vector<AmpliconPrimers> &amplicons,
                                                std::vector<int32_t> &ampliconOf, const std::vector<int8_t> &sides) {
  std::vector<LookedUpPrimer> alternates;
  if (sides.size() != ampliconOf.size()) return alternates;
  // Each amplicon by its group: the forward primer's name but the last character.
  std::map<std::string, int32_t> byGroup;
  for (size_t a = 0; a < amplicons.size(); a++) {
    const std::string name = name_of(set, amplicons[a].forward);
    byGroup.emplace(name.substr(0, name.size() - 1), static_cast<int32_t>(a));
  }
  for (size_t p = 0; p < ampliconOf.size(); p++) {
    if (ampliconOf[p] >= 0 || sides[p] == 0) continue;
    const std::string name = name_of(set, static_cast<int32_t>(p));
    if (name.empty()) continue;
    auto group = byGroup.find(name.substr(0, name.size() - 1));
    if (group == byGroup.end()) continue;
    ampliconOf[p] = group->second;
    alternates.push_back({static_cast<int32_t>(p), group->second, sides[p] > 0});
  }
  return alternates;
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
  const PrimerOfName &primerOf;
};

// Writes one product found on sequence seqNo from event e to event close.
void write_product(const ProductOutput &output, const ProductWalk &walk, size_t seqNo, const AmpliconEvent &e,
                   const AmpliconEvent &close, int32_t k, uint32_t length, const PrimerSet &set) {
  FILE *out = output.out;
  if (!out) return;
  if (output.multiplx) {
    // The primers that form this product (an alternate among them, maybe):
    // the forward one starts a product on the '+' strand and ends one on '-'.
    const AmpliconEvent &forward = k == 1 ? e : close, &reverse = k == 1 ? close : e;
    print_stem(e.name, out);
    std::fputc('\t', out);
    print_bases(output.primerOf.at(forward.name), out, set);
    std::fputc('\t', out);
    print_bases(output.primerOf.at(reverse.name), out, set);
    std::fputc('\t', out);
    print_2bit_bases(output.genome, static_cast<int>(seqNo), e.start, length, out, output.skipVariants);
    std::fputc('\n', out);
  } else {
    std::fprintf(out, "%s:%s (%s:%u%c%u)\n", e.name, close.name, walk.seqName, e.start + walk.shown, code_sign(k),
                 static_cast<uint32_t>(close.end) + walk.shown);
  }
}

// Forms the products of every scanned sequence from its events, sorted by end
// position: a start event forms a product with every later event of its
// amplicon with the opposite code within ampMax (nested products included),
// each open until its end event. Marks the amplicons found, fills the overlap
// table and reports overlaps and starts repeated at one site. Returns the
// length of the longest product.
int walk_products(ProductWalk &walk, const std::vector<SeqName> &seqNames, const ProductOutput &output,
                  std::vector<uint8_t> &ampliconFound, AmpliconCheckSummary &sum, const PrimerSet &set) {
  int longest = 0;
  for (size_t seqNo = 0; seqNo < seqNames.size() && seqNo < eventLists.size(); seqNo++) {
    std::vector<AmpliconEvent> &ev = eventLists[seqNo].events;
    std::stable_sort(ev.begin(), ev.end(), [](const AmpliconEvent &x, const AmpliconEvent &y) {
      return uint32_t(x.end) < uint32_t(y.end);
    });
    walk.begin_sequence(ev, seqNames[seqNo].data());
    for (size_t m = 0; m < ev.size(); m++) {
      const AmpliconEvent &e = ev[m];
      const int32_t a = e.amplicon, k = e.code;
      if (k < 0) {
        if (!walk.close_at(ev, m) && walk.openAmplicons) walk.report_overlaps(ev, a, m, m, -k);
        continue;
      }
      if (const char *first = walk.same_start(ev, m)) {
        // Another primer of the amplicon at the same site adds no product.
        if (first != e.name) continue;
        start_colour(walk.report, 34, 40, true);
        report_printf(walk.report, "Ambiguous product start involving non-unique primer %s (%s:%u%c%u)\n", e.name,
                      walk.seqName, e.start + walk.shown, code_sign(k), static_cast<uint32_t>(e.end) + walk.shown);
        end_colour(walk.report);
        continue;
      }
      const std::vector<size_t> ends = walk.product_ends(ev, m);
      if (ends.empty()) {
        if (walk.openAmplicons) walk.report_overlaps(ev, a, m, m, k);
        continue;
      }
      for (size_t end : ends) {
        const AmpliconEvent &close = ev[end];
        ampliconFound[static_cast<size_t>(a)] = 1;
        sum.productsFound++;
        sum.productsWithMismatches += e.mismatches > 0 || close.mismatches > 0;
        walk.opened(a, m, end);
        if (output.findings) {
          const AmpliconPrimers &pair = output.findings->amplicons[static_cast<size_t>(a)];
          // Several primers of the amplicon may end at one site: the product is
          // the main pair's when the main partner is among them.
          const int32_t from = output.primerOf.at(e.name);
          const int32_t partner = from == pair.forward ? pair.reverse : from == pair.reverse ? pair.forward : -1;
          bool mainPair = false;
          size_t j = end;
          while (j > 0 && ev[j - 1].end == close.end) j--;
          for (; j < ev.size() && ev[j].end == close.end && partner >= 0 && !mainPair; j++)
            mainPair = ev[j].amplicon == a && ev[j].code == close.code && output.primerOf.at(ev[j].name) == partner;
          output.findings->products.push_back(
              {static_cast<int32_t>(seqNo), e.start, static_cast<uint32_t>(close.end), a, code_sign(k), mainPair});
        }
        uint32_t length = uint32_t(close.end) - e.start + 1;
        if (static_cast<int64_t>(length) > longest) longest = static_cast<int>(std::min<uint32_t>(length, INT32_MAX));
        write_product(output, walk, seqNo, e, close, k, length, set);
        walk.report_overlaps(ev, a, m, end, k);
      }
    }
  }
  return longest;
}

// Of each amplicon whose main pair forms a product, only the main pair's
// products stay in the list.
void keep_main_pair_products(std::vector<AmpliconProduct> &products, int numAmplicons) {
  std::vector<uint8_t> byMain(static_cast<size_t>(numAmplicons), 0);
  for (const AmpliconProduct &p : products) byMain[static_cast<size_t>(p.amplicon)] |= p.mainPair;
  std::erase_if(products, [&](const AmpliconProduct &p) { return !p.mainPair && byMain[static_cast<size_t>(p.amplicon)]; });
}

// Every primer match of the scan, per sequence in position order, into the findings.
void keep_matches(AmpliconFindings &findings, const PrimerOfName &primerOf) {
  for (size_t seqNo = 0; seqNo < eventLists.size(); seqNo++) {
    std::vector<AmpliconEvent> &ev = eventLists[seqNo].events;
    std::stable_sort(ev.begin(), ev.end(), [](const AmpliconEvent &x, const AmpliconEvent &y) {
      return uint32_t(x.end) < uint32_t(y.end);
    });
    for (const AmpliconEvent &e : ev)
      findings.matches.push_back({primerOf.at(e.name), static_cast<int32_t>(seqNo), e.start,
                                  static_cast<uint32_t>(e.end), e.code > 0 ? '+' : '-', e.mismatches});
  }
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
    namedSequences.clear();
    result.numAmplicons = numAmplicons;
    if (genome) std::fclose(genome);
    return std::move(result);
  };

  std::vector<AmpliconPrimers> amplicons = pair_amplicons(set, result.ampliconOf);
  if (result.ampliconOf.size() != static_cast<size_t>(n)) return finish(0);
  const int s = static_cast<int>(amplicons.size());
  if (findings) findings->amplicons = amplicons;
  const std::vector<LookedUpPrimer> alternates = amplicon_alternates(set, amplicons, result.ampliconOf, settings.sides);
  if (findings) findings->alternates = alternates;
  if (!report_primer_sets(report, s, result.ampliconOf, set)) return finish(0);

  if (!build_lookup_table(amplicons, set, alternates) ||
      check_alloc("amplicons", __LINE__, {try_resize(primerHits, static_cast<size_t>(n))}))
    return finish(0);
  std::fill(primerHits.begin(), primerHits.end(), 0);
  MismatchTable mismatchTable;
  if (settings.mismatches > 0 &&
      !build_mismatch_table(amplicons, set, settings.mismatches, mismatchTable, alternates))
    return finish(0);
  namedSequences = settings.namedSequences;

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
  ProductWalk walk{ampMax, report, s, {}, {}, {}, 0, {}, {}};
  walk.shown = fasta ? 1 : 0;
  bool walkOk = check_alloc("amplicons", __LINE__,
                            {try_resize(ampliconFound, sa), sa <= SIZE_MAX / sa && try_resize(walk.overlaps, sa * sa),
                             try_resize(walk.openCount, sa)}) == 0;
  const PrimerOfName primerOf = primer_of_name(set);
  if (walkOk && findings && settings.keepMatches) keep_matches(*findings, primerOf);
  if (walkOk) {
    if (settings.multiplx) apply_tags(set);
    const ProductOutput output{out, settings.multiplx, settings.skipVariants, genome, findings, primerOf};
    const int longest = walk_products(walk, seqNames, output, ampliconFound, sum, set);
    if (settings.multiplx) remove_tags(set);
    if (findings) keep_main_pair_products(findings->products, s);
    for (size_t a = 0; a < sa; a++)
      if (!ampliconFound[a]) sum.unplaced.push_back(amplicons[a]);
    longer = longer_products(eventLists, seqNames.size(), ampliconFound, ampMax);
    report_amplicons_found(report, amplicons, ampliconFound, ampMax, longest, set);
  }
  if (!close_report(report, start, settings.skipVariants, settings.showProgress)) sum.reportNotWritten = true;
  print_amplicon_hints(sum, longer, ampMax, settings.mismatches);
  if (settings.afterWalk) settings.afterWalk(seqNames, fasta);
  if (walkOk) result.ampliconOverlaps.swap(walk.overlaps);
  return finish(s);
}
