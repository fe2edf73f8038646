// The HTML page of the visual report: header facts, genome map, per-pool
// histograms and bonds, and the group heatmap (SVG cells for small panels, a
// PNG of block maxima encoded here for large ones).
#include "report/report_html.hpp"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <map>
#include <queue>
#include <tuple>

#include "pooling/group_matrix.hpp"
#include "pooling/grouping.hpp"

namespace {

// The page as it is built; written to the stream in large pieces.
struct Page {
  std::string text;
  void add(const std::string &s) { text += s; }
  void add(const char *s) { text += s; }
  [[gnu::format(printf, 2, 3)]] void addf(const char *format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof buffer) {
      text.append(buffer, static_cast<size_t>(n));
      return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    big.pop_back();
    text += big;
  }
  void esc(const std::string &s) { text += html_escape(s); }
};

// Pool colours, told apart by lightness as well as hue; in the genome map each
// pool also has its own labelled lane, so no reading depends on colour alone.
constexpr std::array<const char *, 8> POOL_COLOURS = {"#0072b2", "#e69f00", "#009e73", "#cc79a7",
                                                      "#56b4e9", "#f0e442", "#8c510a", "#999999"};
const char *pool_colour(int pool) { return pool < 0 ? "#bbbbbb" : POOL_COLOURS[size_t(pool) % POOL_COLOURS.size()]; }

// Heatmap levels: 0 for no bond, 1..8 light to dark, 9 for overlapping
// amplicons. Lightness falls steadily with the level, so a greyscale print
// keeps the order.
constexpr int LEVELS = 8;
constexpr int OVERLAP_LEVEL = LEVELS + 1;
constexpr std::array<uint32_t, LEVELS + 2> LEVEL_RGB = {0xffffff, 0xfff7bc, 0xfee391, 0xfec44f, 0xfe9929,
                                                        0xec7014, 0xcc4c02, 0x993404, 0x662506, 0x000000};

std::string rgb_text(uint32_t rgb) {
  char b[8];
  std::snprintf(b, sizeof b, "#%06x", static_cast<unsigned>(rgb));
  return b;
}

const char *CSS = R"(
body{font-family:system-ui,-apple-system,"Segoe UI",Roboto,"DejaVu Sans",sans-serif;margin:1.5em auto;max-width:1100px;padding:0 1em;color:#222;background:#fff}
h1{font-size:1.6em;margin-bottom:.2em}h2{border-bottom:2px solid #ddd;padding-bottom:.2em;margin-top:1.6em}
table.facts{border-collapse:collapse}table.facts th{text-align:left;padding:.15em 1em .15em 0;color:#555;font-weight:600;vertical-align:top}
table.facts td{padding:.15em 0}code,pre{font-family:"DejaVu Sans Mono",Menlo,Consolas,monospace;font-size:12px}
.pools{display:flex;flex-wrap:wrap;gap:1em}.pool{border:1px solid #ccc;border-radius:6px;padding:.6em;flex:1 1 480px;min-width:360px}
.pool h3{margin:.1em 0 .4em 0;font-size:1.1em}.swatch{display:inline-block;width:1em;height:1em;border:1px solid #333;vertical-align:middle;margin-right:.3em}
pre.bond{background:#f6f6f6;padding:.4em;overflow-x:auto;margin:.3em 0}
.legend span.item{margin-right:1.2em;white-space:nowrap}.muted{color:#666}
ul.names{columns:4 12em;font-family:"DejaVu Sans Mono",monospace;font-size:12px}
svg text{font-family:system-ui,"DejaVu Sans",sans-serif;font-size:11px;fill:#222}
svg .axis{stroke:#444;stroke-width:1}svg rect.overlap{fill:#d00000;stroke:#000;stroke-width:1}
svg image{image-rendering:pixelated;image-rendering:crisp-edges}
.compare{display:flex;gap:1em;flex-wrap:wrap}.compare>div{flex:1 1 480px}
)";

std::string fmt_count(uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); i++) {
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

void fact(Page &p, const char *key, const char *label, const std::string &value) {
  p.addf("<tr><th>%s</th><td data-fact=\"%s\">", label, key);
  p.esc(value);
  p.add("</td></tr>\n");
}

void header(Page &p, const ReportData &d) {
  p.add("<header><h1>Multiplex PCR report</h1>\n<table class=\"facts\">\n");
  fact(p, "version", "Program", d.version);
  fact(p, "date", "Date", d.date);
  fact(p, "invocation", d.dialogue ? "Dialogue answers" : "Command line", d.invocation);
  std::string files;
  for (const std::string &f : d.inputFiles) files += (files.empty() ? "" : ", ") + f;
  fact(p, "files", "Input files", files);
  fact(p, "values", "Bond values", d.valueSettings);
  fact(p, "primers", "Primers", std::to_string(d.numPrimers));
  fact(p, "groups", "Groups", d.numGroups < 0 ? std::string("not grouped in this run") : std::to_string(d.numGroups));
  if (d.genomeChecked) {
    int found = 0;
    for (const ReportAmplicon &a : d.amplicons) found += a.found;
    fact(p, "amplicons", "Amplicons", std::to_string(d.amplicons.size()));
    fact(p, "amplicons-found", "Amplicons found in the genome", std::to_string(found));
  }
  fact(p, "pools", "Pools", d.pools.empty() ? std::string("not pooled") : std::to_string(d.pools.size()));
  if (d.interrupted) fact(p, "search", "Pool search", "interrupted");
  p.add("</table></header>\n");
}

void name_list(Page &p, const char *title, const char *key, const std::vector<std::string> &names) {
  if (names.empty()) return;
  p.addf("<h3>%s (%zu)</h3>\n<ul class=\"names\" data-list=\"%s\">", title, names.size(), key);
  for (const std::string &n : names) {
    p.add("<li>");
    p.esc(n);
    p.add("</li>");
  }
  p.add("</ul>\n");
}

std::string position_text(uint32_t v) { return fmt_count(v); }

// A tick step of 1, 2 or 5 times a power of ten giving about `count` ticks.
uint64_t tick_step(uint64_t span, int count) {
  uint64_t raw = std::max<uint64_t>(1, span / uint64_t(std::max(count, 1)));
  uint64_t step = 1;
  while (step * 10 <= raw) step *= 10;
  if (step * 5 <= raw) return step * 5;
  if (step * 2 <= raw) return step * 2;
  return step;
}

void genome_map(Page &p, const ReportData &d) {
  if (!d.genomeChecked) return;
  p.add("<section id=\"genome\"><h2>Amplicons on the genome</h2>\n");
  const int numPools = static_cast<int>(d.pools.size());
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
  for (const ReportProduct &r : d.products)
    if (r.sequence >= 0 && size_t(r.sequence) < bySeq.size()) bySeq[size_t(r.sequence)].push_back(&r);
  int shown = 0;
  const int width = 1040, left = 70, right = 20, laneH = 16, top = 24;
  for (size_t s = 0; s < bySeq.size(); s++) {
    if (bySeq[s].empty()) continue;
    shown++;
    uint32_t last = 0;
    for (const ReportProduct *r : bySeq[s]) last = std::max(last, r->end);
    const uint64_t step = tick_step(last, 10);
    const uint64_t axisEnd = (uint64_t(last) / step + 1) * step;
    const double scale = double(width - left - right) / double(axisEnd);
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
      if (l % 2) p.addf("<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"#f3f3f3\"/>", left, y,
                        width - left - right, laneH);
      p.addf("<text x=\"0\" y=\"%d\">%s %d</text>\n", y + 12, numPools ? "Pool" : "Lane", l + 1);
    }
    const int axisY = top + lanes * laneH + 2;
    p.addf("<line class=\"axis\" x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\"/>\n", left, axisY, width - right, axisY);
    for (uint64_t t = 0; t <= axisEnd; t += step) {
      const double x = left + double(t) * scale;
      p.addf("<line class=\"axis\" x1=\"%.1f\" y1=\"%d\" x2=\"%.1f\" y2=\"%d\"/><text x=\"%.1f\" y=\"%d\" "
             "text-anchor=\"middle\">%s</text>\n",
             x, axisY, x, axisY + 4, x, axisY + 16, fmt_count(t).c_str());
    }
    p.addf("<text x=\"%d\" y=\"%d\" text-anchor=\"middle\">position on ", (left + width - right) / 2, axisY + 30);
    p.esc(d.sequences[s]);
    p.add(" (bases)</text>\n");
    // Overlapping bars last, so that they are drawn on top.
    for (int pass = 0; pass < 2; pass++) {
      for (const ReportProduct *r : bySeq[s]) {
        const ReportAmplicon *a =
            r->amplicon >= 0 && size_t(r->amplicon) < d.amplicons.size() ? &d.amplicons[size_t(r->amplicon)] : nullptr;
        const bool overlap = a && a->overlapsInPool;
        if (overlap != (pass == 1)) continue;
        const int pool = a ? a->pool : -1;
        const int lane = pool >= 0 && pool < lanes ? pool : 0;
        const double x = left + double(r->start) * scale;
        const double w = std::max(1.5, double(r->end - std::min(r->end, r->start) + 1) * scale);
        const int y = top + lane * laneH + (overlap ? 0 : 3);
        const int h = overlap ? laneH : laneH - 6;
        p.addf("<rect class=\"amplicon%s\" data-pool=\"%d\" x=\"%.2f\" y=\"%d\" width=\"%.2f\" height=\"%d\"",
               overlap ? " overlap" : "", pool + 1, x, y, w, h);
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
    p.add("</svg></figure>\n");
  }
  if (!shown) p.add("<p>No amplicon was found in the genome.</p>\n");
  std::vector<std::string> missing, overlapping;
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

// One pool's histogram: a bar per value from the weakest to the strongest,
// heights on a logarithmic scale so that the few strong pairs stay visible.
void histogram_svg(Page &p, const ReportPool &pool, int number, bool deltaG, const char *source) {
  const int width = 480, height = 190, left = 48, right = 10, top = 10, bottom = 40;
  int32_t lo = 0, hi = 0;
  uint64_t most = 1;
  for (const HistogramBar &b : pool.histogram) {
    hi = std::max(hi, b.value);
    most = std::max(most, b.count);
  }
  const int plotW = width - left - right, plotH = height - top - bottom;
  const double barW = double(plotW) / double(hi - lo + 1);
  const double logMost = std::log10(double(most) + 1);
  p.addf("<svg role=\"img\" class=\"histogram\" data-pool=\"%d\" data-source=\"%s\" width=\"%d\" height=\"%d\" "
         "viewBox=\"0 0 %d %d\"><title>Pool %d: primer pairs by %s</title>\n",
         number, source, width, height, width, height, number, deltaG ? "deltaG" : "bond score");
  p.addf("<line class=\"axis\" x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\"/>", left, top + plotH, width - right, top + plotH);
  p.addf("<line class=\"axis\" x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\"/>\n", left, top, left, top + plotH);
  for (uint64_t tick = 1; tick <= most * 10; tick *= 10) {
    if (tick > most && tick != 1) break;
    const double y = top + plotH - std::log10(double(tick) + 1) / logMost * plotH;
    p.addf("<line class=\"axis\" x1=\"%d\" y1=\"%.1f\" x2=\"%d\" y2=\"%.1f\"/><text x=\"%d\" y=\"%.1f\" "
           "text-anchor=\"end\">%s</text>\n",
           left - 4, y, left, y, left - 6, y + 4, fmt_count(tick).c_str());
  }
  for (const HistogramBar &b : pool.histogram) {
    if (!b.count) continue;
    const double h = std::max(1.0, std::log10(double(b.count) + 1) / logMost * plotH);
    const double x = left + (b.value - lo) * barW;
    p.addf("<rect class=\"bar\" data-value=\"%d\" data-count=\"%" PRIu64 "\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" "
           "height=\"%.2f\" fill=\"%s\"><title>%s %s: %s pairs</title></rect>\n",
           b.value, b.count, x + barW * 0.08, top + plotH - h, std::max(0.5, barW * 0.84), h,
           rgb_text(LEVEL_RGB[size_t(std::min<int32_t>(LEVELS, 1 + (b.value - lo) * LEVELS / (hi - lo + 1)))]).c_str(),
           deltaG ? "deltaG" : "score", value_label(b.value, deltaG).c_str(), fmt_count(b.count).c_str());
  }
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

// ---- heatmap ----

struct Cell {
  int32_t value;
  int32_t a, b;  // drawing positions, a >= b
};
// Stronger first; then by position, so that the chosen cells do not depend on
// the order of the walk.
bool stronger(const Cell &x, const Cell &y) {
  return std::tie(x.value, y.a, y.b) > std::tie(y.value, x.a, x.b);
}

// Colour levels by rank: the weakest half of the bonding cells share the
// lightest level and each darker level holds a rarer, stronger tail, so that
// the few worst pairs stand out in a panel of many middling ones.
struct HeatScale {
  int32_t top = 0;  // largest value below OVERLAP_VALUE
  std::vector<uint8_t> levelOf;  // per value 0..top
  void fit(const std::vector<uint64_t> &counts) {
    static constexpr std::array<double, LEVELS> STARTS = {0, 0.5, 0.75, 0.9, 0.95, 0.98, 0.99, 0.995};
    uint64_t bonding = 0;
    for (size_t v = 1; v < counts.size(); v++) bonding += counts[v];
    levelOf.assign(size_t(top) + 1, 0);
    uint64_t below = 0;
    for (int32_t v = 1; v <= top; v++) {
      const double fraction = bonding ? double(below) / double(bonding) : 0;
      int l = 1;
      while (l < LEVELS && STARTS[size_t(l)] <= fraction) l++;
      levelOf[size_t(v)] = uint8_t(std::max<int>(l, levelOf[size_t(v - 1)]));
      below += counts[size_t(v)];
    }
  }
  int level(int32_t v) const {
    if (v >= OVERLAP_VALUE) return OVERLAP_LEVEL;
    if (v <= 0 || v > top) return 0;
    return levelOf[size_t(v)];
  }
};

// Walks the table row by row (the order it lies in memory) and calls
// f(a, b, value) with a >= b for every pair of drawn groups.
template <class F>
void each_group_pair(const ReportHeatmap &h, F &&f) {
  const int32_t n = h.numPrimers;
  std::vector<int32_t> position(size_t(std::max(n, 0)), -1);
  for (size_t g = 0; g < h.leader.size(); g++) position[size_t(h.leader[g])] = int32_t(g);
  for (int32_t i = 0; i < n; i++) {
    const int32_t pi = position[size_t(i)];
    if (pi < 0) continue;
    const int32_t *row = h.pairValue + pair_index(i, i, n);
    for (int32_t j = i; j < n; j++) {
      const int32_t pj = position[size_t(j)];
      if (pj < 0) continue;
      f(std::max(pi, pj), std::min(pi, pj), row[j - i]);
    }
  }
}

void heat_legend(Page &p, const HeatScale &scale, bool deltaG) {
  p.add("<p class=\"legend\">Cell colour: the strongest bond between the two groups; each darker colour holds a "
        "rarer, stronger share of the pairs. ");
  std::array<int32_t, LEVELS + 1> first{}, last{};
  first.fill(-1);
  for (int32_t v = 1; v <= scale.top; v++) {
    int l = scale.level(v);
    if (first[size_t(l)] < 0) first[size_t(l)] = v;
    last[size_t(l)] = v;
  }
  p.addf("<span class=\"item\"><span class=\"swatch\" style=\"background:%s\"></span>%s</span>",
         rgb_text(LEVEL_RGB[0]).c_str(), deltaG ? "0.0 or weaker" : "0");
  for (int l = 1; l <= LEVELS; l++) {
    if (first[size_t(l)] < 0) continue;
    std::string range = value_label(first[size_t(l)], deltaG);
    if (last[size_t(l)] != first[size_t(l)]) range += " to " + value_label(last[size_t(l)], deltaG);
    p.addf("<span class=\"item\"><span class=\"swatch\" style=\"background:%s\"></span>%s</span>",
           rgb_text(LEVEL_RGB[size_t(l)]).c_str(), range.c_str());
  }
  p.addf("<span class=\"item\"><span class=\"swatch\" style=\"background:%s\"></span>amplicons overlap</span>",
         rgb_text(LEVEL_RGB[OVERLAP_LEVEL]).c_str());
  p.add(deltaG ? " (deltaG in kcal/mol; darker is stronger)</p>\n" : " (bond score; darker is stronger)</p>\n");
}

void cell_title(Page &p, const ReportHeatmap &h, const Cell &c, bool deltaG, int32_t block) {
  p.add("<title>");
  p.esc(h.name[size_t(c.a)]);
  p.add(" \xC3\x97 ");
  p.esc(h.name[size_t(c.b)]);
  if (c.value >= OVERLAP_VALUE)
    p.add(": amplicons overlap");
  else
    p.addf(": %s %s", deltaG ? "deltaG" : "score", value_label(c.value, deltaG).c_str());
  if (block > 1) p.addf(" (strongest in its block of %d groups)", block);
  p.add("</title>");
}

void heatmap_section(Page &p, const ReportData &d) {
  const ReportHeatmap &h = d.heatmap;
  const int32_t G = int32_t(h.leader.size());
  if (!h.pairValue || G == 0) return;
  p.add("<section id=\"heatmap\"><h2>Group interactions</h2>\n");

  HeatScale scale;
  const bool cells = G <= HEATMAP_CELL_GROUPS;
  const int32_t side = cells ? G : std::min<int32_t>(G, heatmap_image_side());
  const int32_t block = (G + side - 1) / side;
  const int32_t pixels = (G + block - 1) / block;
  // Strongest cells, which get a tooltip over the image.
  constexpr size_t MARKED = 300;
  std::vector<Cell> marked;
  std::vector<uint8_t> image;
  std::vector<Cell> all;
  if (!cells) image.assign(size_t(pixels) * size_t(pixels), 0);
  auto keep = [&](const Cell &c) {
    if (marked.size() < MARKED) {
      marked.push_back(c);
      std::push_heap(marked.begin(), marked.end(), stronger);
    } else if (stronger(c, marked.front())) {
      std::pop_heap(marked.begin(), marked.end(), stronger);
      marked.back() = c;
      std::push_heap(marked.begin(), marked.end(), stronger);
    }
  };
  std::vector<uint64_t> valueCounts;
  each_group_pair(h, [&](int32_t, int32_t, int32_t v) {
    if (v <= 0 || v >= OVERLAP_VALUE) return;
    if (size_t(v) >= valueCounts.size()) valueCounts.resize(size_t(v) + 1);
    valueCounts[size_t(v)]++;
  });
  scale.top = valueCounts.empty() ? 0 : int32_t(valueCounts.size()) - 1;
  scale.fit(valueCounts);
  each_group_pair(h, [&](int32_t a, int32_t b, int32_t v) {
    if (cells) {
      if (v > 0) all.push_back({v, a, b});
      return;
    }
    const uint8_t l = uint8_t(scale.level(v));
    uint8_t &px = image[size_t(a / block) * size_t(pixels) + size_t(b / block)];
    if (l > px) px = l;
    if (v > 0) keep({v, a, b});
  });

  heat_legend(p, scale, d.deltaG);
  if (!cells && block > 1)
    p.addf("<p class=\"muted\">%d groups: each pixel shows the strongest bond of a block of %d &times; %d groups; "
           "the %zu strongest pairs are outlined with their names.</p>\n",
           G, block, block, marked.size());
  else if (!cells)
    p.addf("<p class=\"muted\">%d groups: each pixel is one pair of groups; the %zu strongest pairs are outlined "
           "with their names.</p>\n",
           G, marked.size());

  const int plot = 720, margin = 70, bandW = 14;
  const double cell = double(plot) / double(cells ? G : pixels);
  const int width = margin + plot + 20, height = margin + plot + 20;
  p.addf("<svg role=\"img\" id=\"heatmap-svg\" data-groups=\"%d\" data-mode=\"%s\" width=\"%d\" height=\"%d\" "
         "viewBox=\"0 0 %d %d\"><title>Strongest bond between every two groups, groups ordered by pool</title>\n",
         G, cells ? "cells" : "image", width, height, width, height);
  p.addf("<text x=\"%d\" y=\"14\" text-anchor=\"middle\">groups, ordered by pool</text>", margin + plot / 2);
  p.addf("<text transform=\"translate(14 %d) rotate(-90)\" text-anchor=\"middle\">groups, ordered by pool</text>\n",
         margin + plot / 2);
  p.addf("<g transform=\"translate(%d %d)\">\n", margin, margin);
  p.addf("<rect x=\"0\" y=\"0\" width=\"%d\" height=\"%d\" fill=\"%s\" stroke=\"#888\"/>\n", plot, plot,
         rgb_text(LEVEL_RGB[0]).c_str());
  if (cells) {
    std::sort(all.begin(), all.end(), stronger);
    // The lower triangle with a tooltip per cell; the upper one is its mirror.
    p.add("<g id=\"heat-lower\">\n");
    for (const Cell &c : all) {
      p.addf("<rect class=\"cell\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"%s\">", c.b * cell,
             c.a * cell, cell, cell, rgb_text(LEVEL_RGB[size_t(scale.level(c.value))]).c_str());
      cell_title(p, h, c, d.deltaG, 1);
      p.add("</rect>\n");
    }
    p.add("</g><use href=\"#heat-lower\" transform=\"matrix(0 1 1 0 0 0)\"/>\n");
  } else {
    for (int32_t a = 0; a < pixels; a++)
      for (int32_t b = 0; b < a; b++) image[size_t(b) * size_t(pixels) + size_t(a)] = image[size_t(a) * size_t(pixels) + size_t(b)];
    std::vector<uint32_t> palette(LEVEL_RGB.begin(), LEVEL_RGB.end());
    p.addf("<image x=\"0\" y=\"0\" width=\"%d\" height=\"%d\" preserveAspectRatio=\"none\" href=\"data:image/png;base64,",
           plot, plot);
    p.add(base64(png_palette4(pixels, pixels, image, palette)));
    p.add("\"/>\n");
    std::sort(marked.begin(), marked.end(), stronger);
    for (const Cell &c : marked) {
      const double x = (c.b / block) * cell, y = (c.a / block) * cell, s = std::max(cell, 3.0);
      p.addf("<rect class=\"mark\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"none\" stroke=\"#1f4fd1\" "
             "stroke-width=\"1\">",
             x, y, s, s);
      cell_title(p, h, c, d.deltaG, block);
      p.add("</rect>\n");
    }
  }
  // Pool bands along both axes and pool borders across the map.
  int32_t start = 0;
  const double unit = double(plot) / double(G);
  for (int32_t g = 1; g <= G; g++) {
    if (g < G && h.pool[size_t(g)] == h.pool[size_t(start)]) continue;
    const int pool = h.pool[size_t(start)];
    const double x0 = start * unit, w = (g - start) * unit;
    p.addf("<rect x=\"%.2f\" y=\"%d\" width=\"%.2f\" height=\"%d\" fill=\"%s\" stroke=\"#fff\"><title>Pool %d: %d "
           "groups</title></rect>",
           x0, -bandW - 4, w, bandW, pool_colour(pool), pool + 1, g - start);
    p.addf("<rect x=\"%d\" y=\"%.2f\" width=\"%d\" height=\"%.2f\" fill=\"%s\" stroke=\"#fff\"><title>Pool %d: %d "
           "groups</title></rect>\n",
           -bandW - 4, x0, bandW, w, pool_colour(pool), pool + 1, g - start);
    if (w >= 40)
      p.addf("<text x=\"%.1f\" y=\"%d\" text-anchor=\"middle\">Pool %d</text>\n", x0 + w / 2, -bandW - 8, pool + 1);
    if (start > 0)
      p.addf("<line x1=\"%.2f\" y1=\"0\" x2=\"%.2f\" y2=\"%d\" stroke=\"#1f4fd1\" stroke-width=\"1.5\"/><line "
             "x1=\"0\" y1=\"%.2f\" x2=\"%d\" y2=\"%.2f\" stroke=\"#1f4fd1\" stroke-width=\"1.5\"/>\n",
             x0, x0, plot, x0, plot, x0);
    start = g;
  }
  p.add("</g></svg>\n</section>\n");
}

uint32_t crc32_of(const uint8_t *data, size_t n, uint32_t crc = 0) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t c = i;
      for (int k = 0; k < 8; k++) c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (size_t i = 0; i < n; i++) crc = table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
  return ~crc;
}

void put_be32(std::string &s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s += char((v >> shift) & 0xff);
}

void png_chunk(std::string &png, const char *type, const std::string &data) {
  put_be32(png, uint32_t(data.size()));
  std::string body = std::string(type, 4) + data;
  png += body;
  put_be32(png, crc32_of(reinterpret_cast<const uint8_t *>(body.data()), body.size()));
}

}  // namespace

std::string html_escape(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        // Control characters other than tab and line ends have no place in
        // the page; they are shown as the replacement sign.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
          out += "\xEF\xBF\xBD";
        else
          out += c;
    }
  }
  return out;
}

std::string value_label(int32_t value, bool deltaG) {
  if (!deltaG) return std::to_string(value);
  char b[24];
  std::snprintf(b, sizeof b, "%s%d.%d", value ? "-" : "", value / 2, value % 2 ? 5 : 0);
  return b;
}

int heatmap_image_side() { return 1024; }

std::string png_palette4(int width, int height, const std::vector<uint8_t> &pixels,
                         const std::vector<uint32_t> &paletteRgb) {
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  put_be32(ihdr, uint32_t(width));
  put_be32(ihdr, uint32_t(height));
  ihdr += std::string("\x04\x03\x00\x00\x00", 5);  // 4 bits, palette, deflate, no filter, no interlace
  png_chunk(png, "IHDR", ihdr);
  std::string plte;
  for (uint32_t rgb : paletteRgb) {
    plte += char((rgb >> 16) & 0xff);
    plte += char((rgb >> 8) & 0xff);
    plte += char(rgb & 0xff);
  }
  png_chunk(png, "PLTE", plte);

  const size_t rowBytes = 1 + (size_t(width) + 1) / 2;
  std::string raw(rowBytes * size_t(height), '\0');
  for (int y = 0; y < height; y++) {
    char *row = raw.data() + size_t(y) * rowBytes;
    row[0] = 0;  // filter: none
    for (int x = 0; x < width; x++) {
      const uint8_t v = pixels[size_t(y) * size_t(width) + size_t(x)] & 0x0f;
      row[1 + x / 2] = char(uint8_t(row[1 + x / 2]) | (x % 2 ? v : uint8_t(v << 4)));
    }
  }
  // zlib stream of stored deflate blocks (no compression), then Adler-32.
  std::string z = "\x78\x01";
  uint32_t s1 = 1, s2 = 0;
  for (unsigned char c : raw) {
    s1 = (s1 + c) % 65521;
    s2 = (s2 + s1) % 65521;
  }
  size_t at = 0;
  do {
    const size_t len = std::min<size_t>(65535, raw.size() - at);
    const bool final = at + len == raw.size();
    z += char(final ? 1 : 0);
    z += char(len & 0xff);
    z += char(len >> 8);
    z += char(~len & 0xff);
    z += char((~len >> 8) & 0xff);
    z.append(raw, at, len);
    at += len;
  } while (at < raw.size());
  put_be32(z, (s2 << 16) | s1);
  png_chunk(png, "IDAT", z);
  png_chunk(png, "IEND", "");
  return png;
}

std::string base64(const std::string &bytes) {
  static const char *digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
    out += digits[v >> 18];
    out += digits[(v >> 12) & 63];
    out += digits[(v >> 6) & 63];
    out += digits[v & 63];
  }
  if (i < bytes.size()) {
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    if (i + 1 < bytes.size()) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    out += digits[v >> 18];
    out += digits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

bool write_html_report(FILE *out, const ReportData &d) {
  Page p;
  p.add("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
        "style-src 'unsafe-inline'\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>Multiplex PCR report");
  if (!d.inputFiles.empty()) {
    p.add(": ");
    p.esc(d.inputFiles.front());
  }
  p.add("</title>\n<style>");
  p.add(CSS);
  p.add("</style></head><body>\n");
  header(p, d);
  genome_map(p, d);
  pools_section(p, d);
  heatmap_section(p, d);
  p.add("</body></html>\n");
  std::fwrite(p.text.data(), 1, p.text.size(), out);
  return !std::ferror(out);
}
