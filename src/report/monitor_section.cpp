// The panel against many genomes in the visual report: per primer, along the
// reference, a bar of the genomes whose best site has 0, 1, 2 or 3 or more
// mismatches or none, with the share hit at the 3' end beside it; and the
// amplicons on the reference, those at risk in some genome outlined in red
// and shaded by how many genomes put them at risk.
#include <algorithm>
#include <cinttypes>

#include "report/page.hpp"

namespace report_page {
namespace {

// Exact to absent, light to dark, so that a greyscale print keeps the order.
struct Kind {
  const char *label;
  const char *colour;
};
// The order matches the counts array in primer_bars and the index tests in legend, where indices 3
// and 4 carry the mismatch limit.
constexpr std::array<Kind, 5> KINDS = {{{"exact", "#d9d9d9"},
                                        {"1 mismatch", "#fec44f"},
                                        {"2 mismatches", "#ec7014"},
                                        {"3 or more", "#993404"},
                                        {"absent", "#000000"}}};
constexpr const char *END_HIT = "#d00000";

// A count as a percentage of the genomes with one decimal, for example 3 of 8 gives 37.5%. With no
// genomes it shows 0.0% rather than dividing by zero.
std::string share_text(uint64_t count, uint64_t genomes) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f%%", genomes ? 100.0 * double(count) / double(genomes) : 0.0);
  return b;
}

void legend(Page &p, int maxMismatches) {
  p.add("<p class=\"legend\">");
  for (size_t k = 0; k < KINDS.size(); k++) {
    p.addf("<span class=\"item\"><span class=\"swatch\" style=\"background:%s\"></span>%s", KINDS[k].colour,
           KINDS[k].label);
    // The "3 or more" kind runs up to the limit, and "absent" means no site within it.
    if (k == 3) p.addf(" (up to %d)", maxMismatches);
    if (k == 4) p.addf(" (over %d mismatches)", maxMismatches);
    p.add("</span>");
  }
  p.addf("<span class=\"item\"><span class=\"swatch\" style=\"background:%s\"></span>a mismatch in the last 5 bases "
         "(3' end)</span></p>\n",
         END_HIT);
}

void primer_bars(Page &p, const ReportMonitor &m) {
  // endW is the width left after the name column, the main bar, the gap and 60 units for the count
  // text: 1040 - 230 - 560 - 20 - 60 = 170.
  const int width = 1040, nameW = 230, barW = 560, gap = 20, endW = width - nameW - barW - gap - 60, rowH = 12,
            top = 18;
  const int height = top + rowH * static_cast<int>(m.primers.size()) + 8;
  p.addf("<figure><svg role=\"img\" class=\"monitor-primers\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\">"
         "<title>Primers against %s genomes</title>\n",
         width, height, width, height, fmt_count(m.genomes).c_str());
  p.addf("<text x=\"%d\" y=\"12\">genomes by mismatches of the best site</text>", nameW);
  p.addf("<text x=\"%d\" y=\"12\">hit at the 3' end</text>\n", nameW + barW + gap);
  // scale turns a genome count into a fraction of a bar; with no genomes every width is 0.
  const double scale = m.genomes ? 1.0 / double(m.genomes) : 0.0;
  for (size_t r = 0; r < m.primers.size(); r++) {
    const ReportMonitorPrimer &pr = m.primers[r];
    const int y = top + static_cast<int>(r) * rowH;
    p.addf("<g data-primer=\"");
    p.esc(pr.name);
    p.addf("\"><text x=\"%d\" y=\"%d\" text-anchor=\"end\">", nameW - 6, y + rowH - 2);
    p.esc(pr.name);
    p.add("</text>");
    const uint64_t counts[5] = {pr.exact, pr.mm1, pr.mm2, pr.mm3plus, pr.absent};
    double x = nameW;
    // Segments stack left to right in KINDS order. Empty kinds draw nothing and do not move x, so
    // when the five counts add up to the genomes the bar fills exactly 560 units.
    for (size_t k = 0; k < KINDS.size(); k++) {
      if (!counts[k]) continue;
      const double w = double(barW) * double(counts[k]) * scale;
      p.addf("<rect x=\"%.2f\" y=\"%d\" width=\"%.2f\" height=\"%d\" fill=\"%s\"><title>", x, y + 1, w, rowH - 2,
             KINDS[k].colour);
      p.esc(pr.name);
      p.addf(": %s genomes %s (%s)</title></rect>", fmt_count(counts[k]).c_str(), KINDS[k].label,
             share_text(counts[k], m.genomes).c_str());
      x += w;
    }
    const double hitW = double(endW) * double(pr.endHit) * scale;
    // A light background spans the whole end-hit column, so a short red bar can be read against
    // the full share.
    p.addf("<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"#f3f3f3\"/>", nameW + barW + gap, y + 1, endW,
           rowH - 2);
    if (pr.endHit) {
      // The red bar is at least 1 unit wide, so a single genome in a very large set still shows.
      p.addf("<rect class=\"end-hit\" data-count=\"%" PRIu64 "\" x=\"%d\" y=\"%d\" width=\"%.2f\" height=\"%d\" "
             "fill=\"%s\"><title>",
             pr.endHit, nameW + barW + gap, y + 1, std::max(1.0, hitW), rowH - 2, END_HIT);
      p.esc(pr.name);
      p.addf(": %s genomes with a mismatch in the last 5 bases (%s)</title></rect>", fmt_count(pr.endHit).c_str(),
             share_text(pr.endHit, m.genomes).c_str());
      p.addf("<text x=\"%d\" y=\"%d\">%s</text>", nameW + barW + gap + endW + 4, y + rowH - 2,
             fmt_count(pr.endHit).c_str());
    }
    p.add("</g>\n");
  }
  p.add("</svg></figure>\n");
}

// The amplicons on the reference, in two lanes so that tiling neighbours
// stay apart; the darker, the more genomes put the amplicon at risk.
void amplicon_map(Page &p, const ReportMonitor &m) {
  // The axis covers the reference and any placed amplicon that reaches past it; end is inclusive,
  // hence end + 1. When both give 0 there is nothing to place, and the map is left out.
  uint32_t last = m.referenceLength;
  for (const ReportMonitorAmplicon &a : m.amplicons)
    if (a.placed) last = std::max(last, a.end + 1);
  if (!last) return;
  const int width = 1040, left = 70, right = 20, laneH = 18, top = 24, lanes = 2;
  const uint64_t step = tick_step(last, 10);
  // axisEnd is the first multiple of step above last. For example, last = 29000 gives 2900 per
  // tick, so step 2000 and axisEnd 30000, and scale is 950 / 30000, about 0.032 units a base.
  const uint64_t axisEnd = (uint64_t(last) / step + 1) * step;
  const double scale = double(width - left - right) / double(axisEnd);
  const int height = top + lanes * laneH + 34;
  p.addf("<figure><svg role=\"img\" class=\"monitor-map\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\">"
         "<title>Amplicons at risk on ",
         width, height, width, height);
  p.esc(m.reference);
  p.add("</title>\n<text x=\"0\" y=\"14\" font-weight=\"bold\">");
  p.esc(m.reference);
  p.add("</text>\n");
  const int axisY = top + lanes * laneH + 2;
  position_axis(p, left, right, width, axisY, axisEnd, step, scale, m.reference);
  int lane = 0;
  for (const ReportMonitorAmplicon &a : m.amplicons) {
    if (!a.placed) continue;
    const double share = m.genomes ? double(a.atRisk) / double(m.genomes) : 0.0;
    // At risk in no genome: light grey; else from the lightest heat level up
    // to the darkest as the share of genomes grows.
    const size_t level = a.atRisk == 0 ? 0 : 1 + std::min<size_t>(LEVELS - 1, size_t(share * (LEVELS - 1) + 0.999));
    const double x = left + double(a.start) * scale;
    // At least 1.5 units wide, so short amplicons stay visible on a long reference.
    const double w = std::max(1.5, double(a.end - a.start + 1) * scale);
    const int y = top + lane * laneH + 2;
    p.addf("<rect class=\"amplicon%s\" data-at-risk=\"%" PRIu64 "\" x=\"%.2f\" y=\"%d\" width=\"%.2f\" height=\"%d\" "
           "fill=\"%s\"%s><title>",
           a.atRisk ? " at-risk" : "", a.atRisk, x, y, w, laneH - 4,
           a.atRisk ? rgb_text(LEVEL_RGB[level]).c_str() : "#d9d9d9",
           a.atRisk ? " stroke=\"#d00000\" stroke-width=\"1.5\"" : "");
    p.esc(a.name);
    // Positions are shown 1-based and inclusive, from start + 1 to end + 1.
    p.addf(": %s-%s, at risk in %s genomes (%s), absent in %s", fmt_count(a.start + 1).c_str(),
           fmt_count(a.end + 1).c_str(), fmt_count(a.atRisk).c_str(), share_text(a.atRisk, m.genomes).c_str(),
           fmt_count(a.absent).c_str());
    p.add("</title></rect>\n");
    // Placed amplicons alternate lanes in list order, so two neighbours in the list never share a
    // lane.
    lane = 1 - lane;
  }
  p.add("</svg></figure>\n");
}

}  // namespace

void monitor_section(Page &p, const ReportData &d) {
  const ReportMonitor &m = d.monitor;
  // Nothing is drawn unless the monitor ran.
  if (!m.ran) return;
  p.addf("<section id=\"monitor\"><h2>The panel against %s genomes</h2>\n", fmt_count(m.genomes).c_str());
  p.add("<p class=\"muted\">For each genome and primer, the best site on either strand (fewest mismatches, then "
        "fewest in the primer's last 5 bases). Primers are ordered by their place on ");
  // An empty reference name falls back to a description.
  p.esc(m.reference.empty() ? std::string("the first genome") : m.reference);
  p.add(", the first genome with bases. An amplicon is at risk in a genome when every LEFT or every RIGHT primer "
        "has a mismatch in its last 5 bases or is absent.</p>\n");
  legend(p, m.maxMismatches);
  amplicon_map(p, m);
  primer_bars(p, m);
  std::vector<std::string> atRisk;
  for (const ReportMonitorAmplicon &a : m.amplicons)
    if (a.atRisk) atRisk.push_back(a.name);
  name_list(p, "Amplicons at risk in some genome", "amplicons-at-risk", atRisk);
  p.add("</section>\n");
}

}  // namespace report_page
