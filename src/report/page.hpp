// The drawing helpers that the sections of the visual report share: the page
// being built, the pool colours and heat levels, number and position texts,
// name lists and axis ticks; and the sections themselves, each drawn by its
// own file. Only the report's own files include this header.
#pragma once

#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "report/report_html.hpp"

namespace report_page {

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

// Heatmap levels: 0 for no bond, 1..8 light to dark, 9 for overlapping
// amplicons. Lightness falls steadily with the level, so a greyscale print
// keeps the order.
constexpr int LEVELS = 8;
constexpr int OVERLAP_LEVEL = LEVELS + 1;
constexpr std::array<uint32_t, LEVELS + 2> LEVEL_RGB = {0xffffff, 0xfff7bc, 0xfee391, 0xfec44f, 0xfe9929,
                                                        0xec7014, 0xcc4c02, 0x993404, 0x662506, 0x000000};
const char *pool_colour(int pool);

std::string rgb_text(uint32_t rgb);

// A count with thousands separated by commas.
std::string fmt_count(uint64_t n);
std::string position_text(uint32_t v);

// A heading and the names as a list; nothing when there are none.
void name_list(Page &p, const char *title, const char *key, const std::vector<std::string> &names);

// The axis under a map of one sequence: a line at axisY from `left` to
// `width - right`, a tick and its number every `step` bases up to `axisEnd`
// (`scale` pixels a base), and "position on SEQUENCE (bases)" below.
void position_axis(Page &p, int left, int right, int width, int axisY, uint64_t axisEnd, uint64_t step, double scale,
                   const std::string &sequence);

// A tick step of 1, 2 or 5 times a power of ten giving about `count` ticks.
uint64_t tick_step(uint64_t span, int count);

// The sections, in the order of the page.
void genome_map(Page &p, const ReportData &d);
void offtarget_section(Page &p, const ReportData &d);
void pools_section(Page &p, const ReportData &d);
void heatmap_section(Page &p, const ReportData &d);
void monitor_section(Page &p, const ReportData &d);

}  // namespace report_page
