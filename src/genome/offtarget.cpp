// Off-target products from the scan's primer sites: the sites of each
// sequence are split by the way they face, and every forward-facing site is
// paired with the backward-facing sites that end within the product length.
#include "genome/offtarget.hpp"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "common/console.hpp"
#include "genome/mismatch_lookup.hpp"

// Two primers are own when they are the same primer or their (smaller, larger) pair is in the
// list. The binary search needs the list sorted, which own_pairs ensures.
bool OwnPairs::contains(int32_t a, int32_t b) const {
  if (a == b) return true;
  const std::pair<int32_t, int32_t> key{std::min(a, b), std::max(a, b)};
  return std::binary_search(pairs.begin(), pairs.end(), key);
}

// Every two members of an amplicon become a pair. For example, forward 3, reverse 7 and alternate
// 5 give (3,5), (3,7) and (5,7). An alternate whose amplicon index is negative or out of range
// joins no amplicon.
OwnPairs own_pairs(const std::vector<AmpliconPrimers> &amplicons, const std::vector<LookedUpPrimer> &alternates) {
  std::vector<std::vector<int32_t>> members(amplicons.size());
  for (size_t a = 0; a < amplicons.size(); a++) members[a] = {amplicons[a].forward, amplicons[a].reverse};
  for (const LookedUpPrimer &alt : alternates)
    if (alt.amplicon >= 0 && static_cast<size_t>(alt.amplicon) < members.size())
      members[static_cast<size_t>(alt.amplicon)].push_back(alt.primer);
  OwnPairs own;
  for (const std::vector<int32_t> &m : members)
    for (size_t i = 0; i < m.size(); i++)
      for (size_t j = i + 1; j < m.size(); j++) own.pairs.emplace_back(std::min(m[i], m[j]), std::max(m[i], m[j]));
  // Sorting serves the binary search in contains, and unique collapses pairs that several
  // amplicons share.
  std::sort(own.pairs.begin(), own.pairs.end());
  own.pairs.erase(std::unique(own.pairs.begin(), own.pairs.end()), own.pairs.end());
  return own;
}

// Backward sites are ordered by end first, so the lower_bound below finds the first one ending at
// or after f.end, and the length test can stop the loop.
std::vector<OfftargetProduct> pair_sites(std::vector<OfftargetSite> sites, const OwnPairs &own, int maxLength) {
  std::vector<OfftargetSite> forward, backward;
  for (const OfftargetSite &s : sites) (s.forward ? forward : backward).push_back(s);
  std::sort(forward.begin(), forward.end());
  std::sort(backward.begin(), backward.end(),
            [](const OfftargetSite &x, const OfftargetSite &y) { return std::tie(x.end, x) < std::tie(y.end, y); });
  std::vector<OfftargetProduct> products;
  for (const OfftargetSite &f : forward) {
    // The backward site must end at or after the forward one's end; the
    // product runs from f.start to its end and holds at most maxLength bases.
    auto r = std::lower_bound(backward.begin(), backward.end(), f.end,
                              [](const OfftargetSite &s, uint32_t end) { return s.end < end; });
    for (; r != backward.end(); ++r) {
      // Ends only grow from here on, so the first site too far away ends the loop. For example,
      // with f.start 100 and maxLength 500, an end of 600 (500 bases) is kept and 601 stops the
      // loop. The uint64_t arithmetic keeps the subtraction from wrapping.
      if (maxLength > 0 && uint64_t(r->end) - f.start > uint64_t(maxLength)) break;
      // This is continue, not break, because backward sites are not ordered by start. A later one
      // may still begin at or after f.start.
      if (r->start < f.start || own.contains(f.primer, r->primer)) continue;
      // The caller fills in the genome and sequence.
      products.push_back({0, 0, f.start, r->end, f.primer, r->primer});
    }
  }
  // After sorting, duplicate products (same start, end and primers, as repeated sites can make)
  // are kept once.
  std::sort(products.begin(), products.end());
  products.erase(std::unique(products.begin(), products.end()), products.end());
  return products;
}

std::vector<std::vector<OfftargetSite>> sites_of_events(const std::vector<EventList> &lists, size_t numSequences,
                                                         const PrimerSet &set, bool fasta) {
  const uint32_t first = fasta ? 0 : 1;  // the scan's number of a sequence's first base
  // The map is keyed by pointer, not by text. An event resolves only when its name is the very
  // string set.names holds, which is the pointer lookup entries store.
  std::unordered_map<const char *, int32_t> primerOf;
  for (int32_t p = 0; p < set.numPrimers; p++) primerOf.emplace(set.names[static_cast<size_t>(p)], p);
  std::vector<std::vector<OfftargetSite>> sites(numSequences);
  // Lists past numSequences are ignored. Sequences without a list keep an empty site list.
  for (size_t seq = 0; seq < numSequences && seq < lists.size(); seq++) {
    std::vector<OfftargetSite> &out = sites[seq];
    for (const AmpliconEvent &e : lists[seq].events) {
      const auto primer = primerOf.find(e.name);
      if (e.amplicon < 0 || primer == primerOf.end()) continue;
      // The event's end is inclusive, so adding 1 makes it exclusive. In a .2bit scan (first = 1),
      // start 11 and end 30 become start 10 and end 30, covering 0-based bases 10 to 29. A
      // positive code counts as forward-facing.
      out.push_back({e.start - first, uint32_t(e.end) + 1 - first, primer->second, e.code > 0});
    }
    // A primer shared by two amplicons is looked up for each of them.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }
  return sites;
}

void add_offtarget_products(const std::vector<EventList> &lists, const std::vector<SeqName> &seqNames, bool fasta,
                            const std::vector<AmpliconPrimers> &amplicons,
                            const std::vector<LookedUpPrimer> &alternates, const PrimerSet &set,
                            const std::string &genomeName, const OfftargetSettings &settings,
                            OfftargetFindings &findings) {
  findings.searched = true;
  // The index is taken before the push, so it is the position of the genome about to be added.
  const int32_t g = static_cast<int32_t>(findings.genomes.size());
  OfftargetGenome genome{genomeName, {}};
  for (const SeqName &name : seqNames) genome.sequences.emplace_back(name.data());
  findings.genomes.push_back(std::move(genome));
  std::vector<std::vector<OfftargetSite>> sites = sites_of_events(lists, seqNames.size(), set, fasta);

  // Sites beyond the cap are dropped in sequence and position order, so the
  // same ones are kept at any thread count.
  const size_t n = static_cast<size_t>(std::max(set.numPrimers, 0));
  std::vector<int64_t> seen(n, 0);
  std::vector<uint8_t> capped(n, 0);
  // Lists are visited in sequence order and each is sorted by position, so seen[p] counts in that
  // order. With siteCap 2 and sites at 5 and 9 of sequence 0 and at 3 of sequence 1, the last one
  // is dropped. An out-of-range primer is never dropped.
  for (std::vector<OfftargetSite> &list : sites)
    std::erase_if(list, [&](const OfftargetSite &s) {
      const size_t p = static_cast<size_t>(s.primer);
      if (p >= n || ++seen[p] <= settings.siteCap) return false;
      capped[p] = 1;
      return true;
    });
  for (size_t p = 0; p < n; p++) {
    if (!capped[p]) continue;
    std::fprintf(stderr, "primer %s has more than %d sites in %s; its off-target products were not all listed\n",
                 set.names[p], settings.siteCap, genomeName.c_str());
    // cappedPrimers stays sorted and free of duplicates across genomes. A primer is inserted at
    // its upper bound only when absent.
    if (!std::binary_search(findings.cappedPrimers.begin(), findings.cappedPrimers.end(), static_cast<int32_t>(p)))
      findings.cappedPrimers.insert(
          std::upper_bound(findings.cappedPrimers.begin(), findings.cappedPrimers.end(), static_cast<int32_t>(p)),
          static_cast<int32_t>(p));
  }

  const OwnPairs own = own_pairs(amplicons, alternates);
  for (size_t seq = 0; seq < sites.size(); seq++)
    for (OfftargetProduct p : pair_sites(std::move(sites[seq]), own, settings.maxLength)) {
      p.genome = g;
      p.sequence = static_cast<int32_t>(seq);
      findings.products.push_back(p);
    }
}

bool search_background(FILE *genome, const std::string &genomeName, const std::vector<AmpliconPrimers> &amplicons,
                       const std::vector<LookedUpPrimer> &alternates, const PrimerSet &set, const BackgroundScan &scan,
                       const OfftargetSettings &settings, OfftargetFindings &findings) {
  findings.searched = true;
  bool scanned = false;
  MismatchTable mismatchTable;
  // The scan runs only when there are amplicons, the lookup table is built, primerHits is sized
  // (check_alloc reports failure as true), and, when mismatches are allowed, the mismatch table is
  // built. Otherwise nothing is added and false is returned.
  if (!amplicons.empty() && build_lookup_table(amplicons, set, alternates) &&
      !check_alloc("amplicons", __LINE__, {try_resize(primerHits, static_cast<size_t>(set.numPrimers))}) &&
      (scan.mismatches <= 0 || build_mismatch_table(amplicons, set, scan.mismatches, mismatchTable, alternates))) {
    // The first byte only decides how positions are counted. The rewind lets the scan read the
    // stream from its start.
    const bool fasta = starts_like_fasta(std::fgetc(genome));
    std::rewind(genome);
    const std::vector<SeqName> seqNames = scan_genome(genome, scan.skipVariants,
                                                      scan.mismatches > 0 ? &mismatchTable : nullptr,
                                                      scan.showProgress, genomeName.c_str());
    if (!seqNames.empty()) {
      scanned = true;
      // eventLists is the shared state the scan has just filled.
      add_offtarget_products(eventLists, seqNames, fasta, amplicons, alternates, set, genomeName, settings, findings);
    } else {
      std::fprintf(stderr, "No sequence of the background genome %s could be scanned\n", genomeName.c_str());
    }
  }
  // This runs on every path, releasing the tables, hit counters and event lists before the stream
  // is closed.
  free_lookup_state();
  std::fclose(genome);
  return scanned;
}

void mark_offtarget_conflicts(const OfftargetFindings &findings, AmpliconOverlaps &overlaps) {
  const size_t n = static_cast<size_t>(std::max(overlaps.numAmplicons, 0));
  // The matrix is reset only when its size is wrong, so marks already in a correctly sized matrix
  // are kept.
  if (overlaps.ampliconOverlaps.size() != n * n) overlaps.ampliconOverlaps.assign(n * n, 0);
  for (const OfftargetProduct &p : findings.products) {
    const size_t p1 = static_cast<size_t>(p.primer1), p2 = static_cast<size_t>(p.primer2);
    if (p1 >= overlaps.ampliconOf.size() || p2 >= overlaps.ampliconOf.size()) continue;
    const int32_t a = overlaps.ampliconOf[p1], b = overlaps.ampliconOf[p2];
    if (a < 0 || b < 0 || a == b || static_cast<size_t>(a) >= n || static_cast<size_t>(b) >= n) continue;
    // The marks are symmetric and row-major. With n = 4, a = 1 and b = 3, entries 7 and 13 are
    // set.
    overlaps.ampliconOverlaps[static_cast<size_t>(a) * n + static_cast<size_t>(b)] = 1;
    overlaps.ampliconOverlaps[static_cast<size_t>(b) * n + static_cast<size_t>(a)] = 1;
  }
}

int offtarget_pairs_in_pools(const OfftargetFindings &findings, const std::vector<int32_t> &pools) {
  // The set holds (smaller, larger) pairs, so a pair with products in several places or in both
  // orders counts once. Primers without a pool entry are skipped.
  std::set<std::pair<int32_t, int32_t>> pairs;
  for (const OfftargetProduct &p : findings.products) {
    const size_t p1 = static_cast<size_t>(p.primer1), p2 = static_cast<size_t>(p.primer2);
    if (p1 < pools.size() && p2 < pools.size() && pools[p1] == pools[p2])
      pairs.emplace(std::min(p.primer1, p.primer2), std::max(p.primer1, p.primer2));
  }
  return static_cast<int>(pairs.size());
}
