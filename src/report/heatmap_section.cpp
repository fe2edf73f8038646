// The heatmap of the visual report: the strongest bond between every two
// groups, ordered by pool, as SVG cells for small panels and as a PNG of
// block maxima beyond HEATMAP_CELL_GROUPS groups.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <map>
#include <queue>
#include <tuple>

#include "pooling/group_matrix.hpp"
#include "pooling/grouping.hpp"
#include "report/page.hpp"

namespace report_page {
namespace {

// value is the pair's entry from the table; a and b are indices into the drawing order (h.leader),
// not primer numbers, and each_group_pair always passes the larger of the two as a.
struct Cell {
  int32_t value;
  int32_t a, b;  // drawing positions, a >= b
};
// Stronger first; then by position, so that the chosen cells do not depend on
// the order of the walk.
bool stronger(const Cell &x, const Cell &y) {
  // A tie on value goes to the smaller a, then the smaller b, so no two distinct cells compare
  // equal. As the heap comparator in heatmap_section it keeps the weakest kept cell at the front;
  // in std::sort it lists the strongest first.
  return std::tie(x.value, y.a, y.b) > std::tie(y.value, x.a, x.b);
}

// Colour levels by rank: the weakest half of the bonding cells share the
// lightest level and each darker level holds a rarer, stronger tail, so that
// the few worst pairs stand out in a panel of many middling ones.
struct HeatScale {
  int32_t top = 0;  // largest value below OVERLAP_VALUE
  std::vector<uint8_t> levelOf;  // per value 0..top
  // Expects top to be set first and counts to hold one entry for each value up to top. Each value
  // v is ranked by the share of bonding cells strictly below it. Its level is 1 plus the number of
  // STARTS from index 1 that the share reaches, capped at LEVELS. For example, if half of 10
  // bonding cells lie below v, the share 0.5 reaches 0.5 but not 0.75, so v gets level 2. A share
  // of 0.995 or more gets level 8.
  void fit(const std::vector<uint64_t> &counts) {
    static constexpr std::array<double, LEVELS> STARTS = {0, 0.5, 0.75, 0.9, 0.95, 0.98, 0.99, 0.995};
    uint64_t bonding = 0;
    // Index 0 (no bond) is left out, so the shares are of bonding cells only. With no bonding
    // cells every share is 0, and every value up to top gets level 1.
    for (size_t v = 1; v < counts.size(); v++) bonding += counts[v];
    levelOf.assign(size_t(top) + 1, 0);
    uint64_t below = 0;
    for (int32_t v = 1; v <= top; v++) {
      const double fraction = bonding ? double(below) / double(bonding) : 0;
      int l = 1;
      while (l < LEVELS && STARTS[size_t(l)] <= fraction) l++;
      // Taking the larger of this level and the previous one keeps levels non-decreasing in v.
      // levelOf[0] stays 0, so v = 1 takes its own level.
      levelOf[size_t(v)] = uint8_t(std::max<int>(l, levelOf[size_t(v - 1)]));
      below += counts[size_t(v)];
    }
  }
  int level(int32_t v) const {
    // Overlap values outrank every bond and get the extra darkest level. Zero, negative and
    // unfitted values get the blank level 0.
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
  // position is the inverse of h.leader. It holds each leader's index in the drawing order, and -1
  // for primers folded into another group, which the walk skips.
  std::vector<int32_t> position(size_t(std::max(n, 0)), -1);
  for (size_t g = 0; g < h.leader.size(); g++) position[size_t(h.leader[g])] = int32_t(g);
  for (int32_t i = 0; i < n; i++) {
    const int32_t pi = position[size_t(i)];
    if (pi < 0) continue;
    // row points at the (i, i) entry, so the value for (i, j) is row[j - i]. Only j >= i is read,
    // hence the max and min that order the two positions.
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
  // first and last hold, per level, the smallest and largest value with that level. Because levels
  // rise with the value, each level is one unbroken range. A level that no value reached stays at
  // -1 and gets no legend entry.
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
  // The overlap swatch is listed whether or not any pair overlaps.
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
  // A block larger than 1 means the cell stands for a whole pixel of the image, so the tooltip
  // says its pair is only the strongest there.
  if (block > 1) p.addf(" (strongest in its block of %d groups)", block);
  p.add("</title>");
}

}  // namespace

void heatmap_section(Page &p, const ReportData &d) {
  const ReportHeatmap &h = d.heatmap;
  const int32_t G = int32_t(h.leader.size());
  // With no table or no drawn group, the whole section is left out, heading included.
  if (!h.pairValue || G == 0) return;
  p.add("<section id=\"heatmap\"><h2>Group interactions</h2>\n");

  HeatScale scale;
  const bool cells = G <= HEATMAP_CELL_GROUPS;
  // In image mode a side gets at most heatmap_image_side() pixels. block is the number of groups
  // per pixel, rounded up, and pixels is the side that results. For example, G = 3000 gives side
  // 1024, block 3 and pixels 1000. G = 800 in image mode gives block 1, one pixel per group.
  const int32_t side = cells ? G : std::min<int32_t>(G, heatmap_image_side());
  const int32_t block = (G + side - 1) / side;
  const int32_t pixels = (G + block - 1) / block;
  // Strongest cells, which get a tooltip over the image.
  constexpr size_t MARKED = 300;
  std::vector<Cell> marked;
  std::vector<uint8_t> image;
  std::vector<Cell> all;
  if (!cells) image.assign(size_t(pixels) * size_t(pixels), 0);
  // marked is a heap of at most MARKED cells, with the weakest kept cell at its front. A new cell
  // replaces that front only if it is stronger, so after the walk marked holds the strongest
  // bonding cells whatever the walk order.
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
  // The first pass counts the bond values, leaving out no-bond and overlap, so that the scale is
  // fitted before the second pass needs levels. valueCounts grows to exactly the largest value
  // plus one, which makes top that value.
  each_group_pair(h, [&](int32_t, int32_t, int32_t v) {
    if (v <= 0 || v >= OVERLAP_VALUE) return;
    if (size_t(v) >= valueCounts.size()) valueCounts.resize(size_t(v) + 1);
    valueCounts[size_t(v)]++;
  });
  scale.top = valueCounts.empty() ? 0 : int32_t(valueCounts.size()) - 1;
  scale.fit(valueCounts);
  // In cell mode every bonding or overlapping cell is kept for drawing. In image mode each pixel
  // takes the highest level among its block's pairs, so a single overlap gives the whole pixel the
  // overlap colour.
  each_group_pair(h, [&](int32_t a, int32_t b, int32_t v) {
    if (cells) {
      if (v > 0) all.push_back({v, a, b});
      return;
    }
    const uint8_t l = uint8_t(scale.level(v));
    // Since a >= b, a / block >= b / block, so only the lower triangle of image, diagonal
    // included, is written here.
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
  // cell is the side of one drawn square in SVG units: 720 / G in cell mode and 720 / pixels in
  // image mode, for example 0.72 for 1000 pixels.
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
      // x comes from b and y from a, and a >= b, so every rect lies on or below the diagonal.
      p.addf("<rect class=\"cell\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"%s\">", c.b * cell,
             c.a * cell, cell, cell, rgb_text(LEVEL_RGB[size_t(scale.level(c.value))]).c_str());
      cell_title(p, h, c, d.deltaG, 1);
      p.add("</rect>\n");
    }
    // matrix(0 1 1 0 0 0) swaps x and y, so the use element repeats the lower triangle as the
    // upper one without a second set of rects.
    p.add("</g><use href=\"#heat-lower\" transform=\"matrix(0 1 1 0 0 0)\"/>\n");
  } else {
    // Copies the lower triangle into the upper one, since the PNG is a full square.
    for (int32_t a = 0; a < pixels; a++)
      for (int32_t b = 0; b < a; b++) image[size_t(b) * size_t(pixels) + size_t(a)] = image[size_t(a) * size_t(pixels) + size_t(b)];
    // Each pixel's palette index is its level, 0 to OVERLAP_LEVEL, which fits in the 4-bit pixels
    // of png_palette4.
    std::vector<uint32_t> palette(LEVEL_RGB.begin(), LEVEL_RGB.end());
    p.addf("<image x=\"0\" y=\"0\" width=\"%d\" height=\"%d\" preserveAspectRatio=\"none\" href=\"data:image/png;base64,",
           plot, plot);
    p.add(base64(png_palette4(pixels, pixels, image, palette)));
    p.add("\"/>\n");
    std::sort(marked.begin(), marked.end(), stronger);
    for (const Cell &c : marked) {
      // A mark sits on its block's pixel and is at least 3 units wide, so it stays visible when
      // pixels are tiny. With cell 0.72 a mark spans about four pixels.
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
  // The bands use group units (plot / G), because the image is stretched over the same plot.
  // h.pool is sorted, so each pool is one run of groups. Pools 0, 0, 1 with G = 3 give unit 240:
  // Pool 1 spans 0 to 480 and Pool 2 spans 480 to 720, with a border at 480.
  const double unit = double(plot) / double(G);
  for (int32_t g = 1; g <= G; g++) {
    // The loop runs to g == G so that the last run is closed and drawn as well.
    if (g < G && h.pool[size_t(g)] == h.pool[size_t(start)]) continue;
    const int pool = h.pool[size_t(start)];
    const double x0 = start * unit, w = (g - start) * unit;
    p.addf("<rect x=\"%.2f\" y=\"%d\" width=\"%.2f\" height=\"%d\" fill=\"%s\" stroke=\"#fff\"><title>Pool %d: %d "
           "groups</title></rect>",
           x0, -bandW - 4, w, bandW, pool_colour(pool), pool + 1, g - start);
    p.addf("<rect x=\"%d\" y=\"%.2f\" width=\"%d\" height=\"%.2f\" fill=\"%s\" stroke=\"#fff\"><title>Pool %d: %d "
           "groups</title></rect>\n",
           -bandW - 4, x0, bandW, w, pool_colour(pool), pool + 1, g - start);
    // Bands narrower than 40 units get no text label; their tooltip still names the pool.
    if (w >= 40)
      p.addf("<text x=\"%.1f\" y=\"%d\" text-anchor=\"middle\">Pool %d</text>\n", x0 + w / 2, -bandW - 8, pool + 1);
    // The first pool starts at the frame's edge, so it gets no border line.
    if (start > 0)
      p.addf("<line x1=\"%.2f\" y1=\"0\" x2=\"%.2f\" y2=\"%d\" stroke=\"#1f4fd1\" stroke-width=\"1.5\"/><line "
             "x1=\"0\" y1=\"%.2f\" x2=\"%d\" y2=\"%.2f\" stroke=\"#1f4fd1\" stroke-width=\"1.5\"/>\n",
             x0, x0, plot, x0, plot, x0);
    start = g;
  }
  p.add("</g></svg>\n</section>\n");
}

}  // namespace report_page

// The largest side of the heatmap image in pixels. Beyond this many groups, several groups share
// one pixel.
int heatmap_image_side() { return 1024; }
