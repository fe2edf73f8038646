// The genome map of the visual report: every sequence that holds products as
// an axis, each product a bar in its pool's lane and colour, and the lists of
// amplicons and primers not found or not paired.
#include <algorithm>

#include "report/page.hpp"

namespace report_page {

// Draws nothing when the genome was not checked; otherwise one SVG per sequence that has products,
// followed by the lists of names.
void genome_map(Page &p, const ReportData &d) {
  if (!d.genomeChecked) return;
  p.add("<section id=\"genome\"><h2>Amplicons on the genome</h2>\n");
  const int numPools = static_cast<int>(d.pools.size());
  // At least one lane, so that products of an unpooled set still have a row to sit in.
  const int lanes = std::max(numPools, 1);
  p.add("<p class=\"legend\">");
  for (int k = 0; k < numPools; k++)
    p.addf("<span class=\"item\"><span class=\"swatch\" style=\"background:%s\"></span>Pool %d (lane %d)</span>",
           pool_colour(k), k + 1, k + 1);
  if (!numPools) p.add("<span class=\"item\"><span class=\"swatch\" style=\"background:#bbbbbb\"></span>not pooled</span>");
  p.add("<span class=\"item\"><span class=\"swatch\" style=\"background:#d00000;border-width:2px\"></span>"
        "overlaps another amplicon of its pool (drawn taller)</span></p>\n");

  // Products by sequence, in the order of the sequences.
  std::vector<std::vector<const ReportProduct *>> bySeq(d.sequences.size());
  // A product whose sequence index is negative or past the sequence list is left off the map.
  for (const ReportProduct &r : d.products)
    if (r.sequence >= 0 && size_t(r.sequence) < bySeq.size()) bySeq[size_t(r.sequence)].push_back(&r);
  int shown = 0;
  const int width = 1040, left = 70, right = 20, laneH = 16, top = 24;
  for (size_t s = 0; s < bySeq.size(); s++) {
    // A sequence with no products gets no axis, even when off-target products lie on it.
    if (bySeq[s].empty()) continue;
    shown++;
    std::vector<const ReportOfftarget *> offtarget;
    for (const ReportOfftarget &o : d.offtarget)
      if (o.onReference && o.sequence == d.sequences[s]) offtarget.push_back(&o);
    // The axis must reach the last base of every bar and every off-target product drawn on this
    // sequence.
    uint32_t last = 0;
    for (const ReportProduct *r : bySeq[s]) last = std::max(last, r->end);
    for (const ReportOfftarget *o : offtarget) last = std::max(last, o->last);
    const uint64_t step = tick_step(last, 10);
    // Rounds up past the last position to the next multiple of step: with step 5000, a last of
    // 29500 gives 30000, and a last of exactly 30000 gives 35000, so axisEnd is always larger than
    // last.
    const uint64_t axisEnd = (uint64_t(last) / step + 1) * step;
    // Pixels per base across the 950 pixels between the margins.
    const double scale = double(width - left - right) / double(axisEnd);
    // The 34 pixels below the lanes hold the position axis.
    const int height = top + lanes * laneH + 34;
    p.addf("<figure><svg role=\"img\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" data-sequence=\"", width, height,
           width, height);
    p.esc(d.sequences[s]);
    p.add("\"><title>Amplicons on ");
    p.esc(d.sequences[s]);
    p.add("</title>\n<text x=\"0\" y=\"14\" font-weight=\"bold\">");
    p.esc(d.sequences[s]);
    p.add("</text>\n");
    for (int l = 0; l < lanes; l++) {
      const int y = top + l * laneH;
      // Every second lane gets a grey background, so neighbouring lanes can be told apart.
      if (l % 2) p.addf("<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"#f3f3f3\"/>", left, y,
                        width - left - right, laneH);
      p.addf("<text x=\"0\" y=\"%d\">%s %d</text>\n", y + 12, numPools ? "Pool" : "Lane", l + 1);
    }
    const int axisY = top + lanes * laneH + 2;
    position_axis(p, left, right, width, axisY, axisEnd, step, scale, d.sequences[s]);
    // Overlapping bars last, so that they are drawn on top.
    for (int pass = 0; pass < 2; pass++) {
      for (const ReportProduct *r : bySeq[s]) {
        const ReportAmplicon *a =
            r->amplicon >= 0 && size_t(r->amplicon) < d.amplicons.size() ? &d.amplicons[size_t(r->amplicon)] : nullptr;
        const bool overlap = a && a->overlapsInPool;
        if (overlap != (pass == 1)) continue;
        const int pool = a ? a->pool : -1;
        // A product with no amplicon (pool -1) or with a pool past the lanes is drawn in lane 0.
        const int lane = pool >= 0 && pool < lanes ? pool : 0;
        const double x = left + double(r->start) * scale;
        // Length counts both ends; the min keeps a reversed interval from wrapping, and a bar is
        // never narrower than 1.5 pixels.
        const double w = std::max(1.5, double(r->end - std::min(r->end, r->start) + 1) * scale);
        // Overlapping bars fill the whole lane height, while the others are inset by 3 pixels at
        // top and bottom.
        const int y = top + lane * laneH + (overlap ? 0 : 3);
        const int h = overlap ? laneH : laneH - 6;
        p.addf("<rect class=\"amplicon%s\" data-pool=\"%d\" x=\"%.2f\" y=\"%d\" width=\"%.2f\" height=\"%d\"",
               overlap ? " overlap" : "", pool + 1, x, y, w, h);
        // Only bars that do not overlap get their pool's fill; the overlapping ones are styled
        // through their extra class alone.
        if (!overlap) p.addf(" fill=\"%s\"", pool_colour(pool));
        p.add(" data-amplicon=\"");
        if (a) p.esc(a->name);
        p.add("\"><title>");
        if (a) p.esc(a->name);
        p.add(": ");
        p.esc(d.sequences[s]);
        p.addf(":%s-%s (%s bp)", position_text(r->start).c_str(), position_text(r->end).c_str(),
               fmt_count(uint64_t(r->end) - std::min(r->end, r->start) + 1).c_str());
        if (pool >= 0) p.addf(", pool %d", pool + 1);
        if (overlap) p.add(", overlaps another amplicon of this pool");
        p.add("</title></rect>\n");
      }
    }
    // Off-target products as thin bars above the lanes, red when their
    // primers share a pool.
    for (const ReportOfftarget *o : offtarget) {
      // Both primers must have a known pool; two unknown pools (-1) do not count as one pool.
      const bool same = o->pool1 >= 0 && o->pool1 == o->pool2;
      // Sits 7 pixels above the first lane, on the same scale as the product bars.
      p.addf("<rect class=\"offtarget\" x=\"%.2f\" y=\"%d\" width=\"%.2f\" height=\"4\" fill=\"%s\"><title>",
             left + double(o->first) * scale, top - 7, std::max(1.5, double(o->last - o->first + 1) * scale),
             same ? "#d00000" : "#555555");
      p.add("off-target product ");
      p.esc(o->primer1);
      p.add(" / ");
      p.esc(o->primer2);
      p.addf(": %s-%s%s</title></rect>\n", position_text(o->first).c_str(), position_text(o->last).c_str(),
             same ? ", one pool" : "");
    }
    p.add("</svg></figure>\n");
  }
  // Reached only when every sequence was skipped for having no products.
  if (!shown) p.add("<p>No amplicon was found in the genome.</p>\n");
  std::vector<std::string> missing, overlapping;
  // An amplicon that is not found but is flagged as overlapping shows up in both lists.
  for (const ReportAmplicon &a : d.amplicons) {
    if (!a.found) missing.push_back(a.name);
    if (a.overlapsInPool) overlapping.push_back(a.name);
  }
  name_list(p, "Amplicons overlapping another of their pool", "overlapping", overlapping);
  name_list(p, "Amplicons not found", "amplicons-not-found", missing);
  name_list(p, "Primers not found", "primers-not-found", d.primersNotFound);
  name_list(p, "Primers not paired into amplicons", "primers-not-paired", d.primersNotPaired);
  p.add("</section>\n");
}

// The off-target products as a table beside the map, those whose primers
// share a pool marked; nothing when they were not searched for.
void offtarget_section(Page &p, const ReportData &d) {
  // Without an off-target search the section is left out entirely, which differs from a search
  // that found nothing.
  if (!d.offtargetSearched) return;
  p.add("<section id=\"offtarget\"><h2>Off-target products</h2>\n");
  if (d.offtarget.empty()) {
    p.add("<p>No off-target product was found.</p>\n</section>\n");
    return;
  }
  int together = 0;
  // Each product whose primers share a known pool adds one to the count.
  for (const ReportOfftarget &o : d.offtarget) together += o.pool1 >= 0 && o.pool1 == o.pool2;
  p.addf("<p>%s products of primers of different amplicons; %d with both primers in one pool.</p>\n",
         fmt_count(d.offtarget.size()).c_str(), together);
  p.add("<table class=\"offtarget\"><tr><th>Primer 1</th><th>Primer 2</th><th>Genome</th><th>Position</th>"
        "<th>Length</th><th>Pools</th></tr>\n");
  for (const ReportOfftarget &o : d.offtarget) {
    const bool same = o.pool1 >= 0 && o.pool1 == o.pool2;
    p.add(same ? "<tr class=\"same-pool\" style=\"color:#d00000\"><td>" : "<tr><td>");
    p.esc(o.primer1);
    p.add("</td><td>");
    p.esc(o.primer2);
    p.add("</td><td>");
    p.esc(o.genome);
    p.add("</td><td>");
    p.esc(o.sequence);
    p.addf(":%s-%s</td><td>%s bp</td><td>", position_text(o.first).c_str(), position_text(o.last).c_str(),
           fmt_count(uint64_t(o.last) - o.first + 1).c_str());
    // Pools are shown from 1; the cell stays empty when the first primer has no pool.
    if (o.pool1 >= 0) p.addf("%d / %d%s", o.pool1 + 1, o.pool2 + 1, same ? " (one pool)" : "");
    p.add("</td></tr>\n");
  }
  p.add("</table>\n</section>\n");
}

}  // namespace report_page
