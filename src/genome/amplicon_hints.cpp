// Hints after the genome check's reports: amplicons that --amp-max keeps
// out, primers that were never looked up, and how many products needed
// mismatches.
#include "genome/amplicon_hints.hpp"

#include <algorithm>
#include <cstdio>

// Returns all zeros when there is no length limit. Within each sequence, every event of an
// amplicon not yet found is paired with that amplicon's previous event. A start (positive code)
// followed by the opposite code is a product of length end - start + 1, so 100 to 2099 gives 2000.
LongerProducts longer_products(const std::vector<EventList> &events, size_t sequences,
                               const std::vector<uint8_t> &ampliconFound, int ampMax) {
  LongerProducts r;
  if (ampMax <= 0) return r;
  const size_t n = ampliconFound.size();
  std::vector<uint32_t> shortest(n, 0);  // 0: none yet
  std::vector<int64_t> previous(n, -1);  // index of the amplicon's previous event in this sequence
  for (size_t seq = 0; seq < sequences && seq < events.size(); seq++) {
    const std::vector<AmpliconEvent> &ev = events[seq].events;
    // Resetting previous for each sequence keeps a product from spanning two sequences.
    std::fill(previous.begin(), previous.end(), -1);
    for (size_t m = 0; m < ev.size(); m++) {
      const size_t a = static_cast<size_t>(ev[m].amplicon);
      if (a >= n || ampliconFound[a]) continue;
      const int64_t p = previous[a];
      previous[a] = static_cast<int64_t>(m);
      if (p < 0) continue;
      const AmpliconEvent &start = ev[static_cast<size_t>(p)];
      if (start.code <= 0 || ev[m].code != -start.code) continue;
      uint32_t length = uint32_t(ev[m].end) - start.start + 1;
      if (shortest[a] == 0 || length < shortest[a]) shortest[a] = length;
    }
  }
  // shortest is the least value over all amplicons, and suggested is the greatest of the
  // per-amplicon shortest products. With shortest products of 1500 and 3000, shortest is 1500 and
  // --amp-max=3000 finds one product of each.
  for (uint32_t s : shortest) {
    if (s == 0) continue;
    r.amplicons++;
    r.shortest = r.amplicons == 1 ? s : std::min(r.shortest, s);
    r.suggested = std::max(r.suggested, s);
  }
  return r;
}

// Each of the three lines appears only when its count or setting is above zero.
void print_amplicon_hints(const AmpliconCheckSummary &summary, const LongerProducts &longer, int ampMax,
                          int mismatches) {
  if (mismatches > 0)
    std::fprintf(stderr, "%d of %d products found needed mismatches (--mismatches=%d)\n",
                 summary.productsWithMismatches, summary.productsFound, mismatches);
  if (longer.amplicons > 0)
    std::fprintf(stderr,
                 "Hint: %d of the amplicons not found have their primers on one sequence farther apart than "
                 "--amp-max=%d;\n      the shortest such product is %u bp, and --amp-max=%u would find them all\n",
                 longer.amplicons, ampMax, longer.shortest, longer.suggested);
  if (summary.primersNotSearched > 0)
    std::fprintf(stderr,
                 "Note: %d primers were not looked up in the genome because they are in no primer-set\n"
                 "      (probes and alternates without an -F/-R partner); they are not counted as found\n",
                 summary.primersNotSearched);
}
