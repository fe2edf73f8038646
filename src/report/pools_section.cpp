// The pools of the visual report: per pool its groups and primers, the
// histogram of its pairs' bond values on a logarithmic scale (beside the
// published pools' when the input had them) and its strongest bonds.
#include <algorithm>
#include <cinttypes>
#include <cmath>

#include "report/page.hpp"

namespace report_page {
namespace {

// One pool's histogram: a bar per value from the weakest to the strongest,
// heights on a logarithmic scale so that the few strong pairs stay visible.
void histogram_svg(Page &p, const ReportPool &pool, int number, bool deltaG, const char *source) {
  // The plot area is what the margins leave: 480-48-10 = 422 pixels wide and 190-10-40 = 140 high.
  const int width = 480, height = 190, left = 48, right = 10, top = 10, bottom = 40;
  // Values start at 0 and run to the largest in the histogram; most starts at 1, so an empty or
  // all-zero histogram still gives one slot and a positive log scale.
  int32_t lo = 0, hi = 0;
  uint64_t most = 1;
  for (const HistogramBar &b : pool.histogram) {
    hi = std::max(hi, b.value);
    most = std::max(most, b.count);
  }
  const int plotW = width - left - right, plotH = height - top - bottom;
  // One slot per value from lo to hi: with hi = 20 there are 21 slots of 422/21, about 20.1 pixels
  // each.
  const double barW = double(plotW) / double(hi - lo + 1);
  // Counts are scaled as log10(count+1) over log10(most+1), so a count of 1 still stands above the
  // axis and the largest count fills the plot height.
  const double logMost = std::log10(double(most) + 1);
  p.addf("<svg role=\"img\" class=\"histogram\" data-pool=\"%d\" data-source=\"%s\" width=\"%d\" height=\"%d\" "
         "viewBox=\"0 0 %d %d\"><title>Pool %d: primer pairs by %s</title>\n",
         number, source, width, height, width, height, number, deltaG ? "deltaG" : "bond score");
  p.addf("<line class=\"axis\" x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\"/>", left, top + plotH, width - right, top + plotH);
  p.addf("<line class=\"axis\" x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\"/>\n", left, top, left, top + plotH);
  // Ticks at 1, 10, 100 and so on, stopping at the first power of ten above most, with 1 always
  // drawn: with most = 250 the ticks are 1, 10 and 100.
  for (uint64_t tick = 1; tick <= most * 10; tick *= 10) {
    if (tick > most && tick != 1) break;
    const double y = top + plotH - std::log10(double(tick) + 1) / logMost * plotH;
    p.addf("<line class=\"axis\" x1=\"%d\" y1=\"%.1f\" x2=\"%d\" y2=\"%.1f\"/><text x=\"%d\" y=\"%.1f\" "
           "text-anchor=\"end\">%s</text>\n",
           left - 4, y, left, y, left - 6, y + 4, fmt_count(tick).c_str());
  }
  for (const HistogramBar &b : pool.histogram) {
    if (!b.count) continue;
    // Uses the same log scale as the ticks, and never goes below one pixel.
    const double h = std::max(1.0, std::log10(double(b.count) + 1) / logMost * plotH);
    const double x = left + (b.value - lo) * barW;
    // Each bar is inset by 8% of its slot on either side. Its colour level is 1 +
    // value*LEVELS/(hi+1), which is 1 for the weakest value and at most LEVELS, since no value
    // exceeds hi.
    p.addf("<rect class=\"bar\" data-value=\"%d\" data-count=\"%" PRIu64 "\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" "
           "height=\"%.2f\" fill=\"%s\"><title>%s %s: %s pairs</title></rect>\n",
           b.value, b.count, x + barW * 0.08, top + plotH - h, std::max(0.5, barW * 0.84), h,
           rgb_text(LEVEL_RGB[size_t(std::min<int32_t>(LEVELS, 1 + (b.value - lo) * LEVELS / (hi - lo + 1)))]).c_str(),
           deltaG ? "deltaG" : "score", value_label(b.value, deltaG).c_str(), fmt_count(b.count).c_str());
  }
  // Labels are spaced by the step tick_step gives for the slot count and 10, and each is centred
  // under its slot.
  const int32_t labelStep = int32_t(tick_step(uint64_t(hi - lo + 1), 10));
  for (int32_t v = lo; v <= hi; v += labelStep)
    p.addf("<text x=\"%.1f\" y=\"%d\" text-anchor=\"middle\">%s</text>", left + (v - lo + 0.5) * barW,
           top + plotH + 14, value_label(v, deltaG).c_str());
  p.addf("\n<text x=\"%d\" y=\"%d\" text-anchor=\"middle\">%s</text>", left + plotW / 2, height - 6,
         deltaG ? "deltaG (kcal/mol), stronger to the right" : "bond score, stronger to the right");
  p.addf("<text transform=\"translate(12 %d) rotate(-90)\" text-anchor=\"middle\">pairs (log scale)</text>",
         top + plotH / 2);
  p.add("</svg>\n");
}

// k counts from 0 and is shown from 1. With given pools both histograms are drawn side by side,
// but each is scaled to its own largest value and count, so their bar heights do not share one
// scale.
void pool_card(Page &p, const ReportPool &pool, int k, bool deltaG, const ReportPool *given) {
  p.addf("<div class=\"pool\" data-pool=\"%d\"><h3><span class=\"swatch\" style=\"background:%s\"></span>Pool %d</h3>\n",
         k + 1, pool_colour(k), k + 1);
  p.addf("<p><span data-pool-groups=\"%d\">%d</span> groups, <span data-pool-primers=\"%d\">%d</span> primers</p>\n",
         k + 1, pool.groups, k + 1, pool.primers);
  if (given) {
    p.add("<div class=\"compare\"><div><h4>Pools made in this run</h4>");
    histogram_svg(p, pool, k + 1, deltaG, "run");
    p.add("</div><div><h4>Pools given in the input</h4>");
    histogram_svg(p, *given, k + 1, deltaG, "input");
    p.add("</div></div>\n");
  } else {
    histogram_svg(p, pool, k + 1, deltaG, "run");
  }
  if (!pool.worst.empty()) {
    p.addf("<details><summary>Strongest bonds in pool %d (%zu)</summary>\n", k + 1, pool.worst.size());
    for (const ReportBond &b : pool.worst) {
      // The value and the drawing are text from the bond listing, so both are escaped; the drawing
      // keeps its line breaks inside the pre element.
      p.add("<pre class=\"bond\" data-bond=\"");
      p.esc(b.value);
      p.add("\">");
      p.esc(b.drawing);
      p.add("</pre>\n");
    }
    p.add("</details>\n");
  }
  p.add("</div>\n");
}

}  // namespace

// The given pools are matched to the run's pools by index. A run pool past the end of givenPools
// gets only its own histogram.
void pools_section(Page &p, const ReportData &d) {
  if (d.pools.empty()) return;
  p.add("<section id=\"pools\"><h2>Pools</h2>\n<p class=\"muted\">Each histogram counts every pair of primers that "
        "share the pool, each primer with itself included, by ");
  p.add(d.deltaG ? "deltaG (half-kcal/mol steps)" : "bond score");
  p.add(". The strongest bonds are drawn as in the bond listing.</p>\n<div class=\"pools\">\n");
  for (size_t k = 0; k < d.pools.size(); k++)
    pool_card(p, d.pools[k], int(k), d.deltaG, k < d.givenPools.size() ? &d.givenPools[k] : nullptr);
  p.add("</div></section>\n");
}

}  // namespace report_page
