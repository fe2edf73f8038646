// The drawing helpers shared by the sections of the visual report.
#include "report/page.hpp"

#include <algorithm>

namespace report_page {

// Negative pools get grey. Other pools cycle through the eight colours, so pool 8 shares pool 0's
// colour.
const char *pool_colour(int pool) { return pool < 0 ? "#bbbbbb" : POOL_COLOURS[size_t(pool) % POOL_COLOURS.size()]; }

std::string rgb_text(uint32_t rgb) {
  char b[8];
  // The buffer fits '#', six hex digits and the terminator, so the text is whole only for values
  // up to 0xffffff.
  std::snprintf(b, sizeof b, "#%06x", static_cast<unsigned>(rgb));
  return b;
}

std::string fmt_count(uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); i++) {
    // A comma goes before each digit that has a multiple of three digits from it to the end:
    // 1234567 gives 1,234,567.
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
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

uint64_t tick_step(uint64_t span, int count) {
  // raw is the span per tick, at least 1. step grows to the largest power of ten not above raw,
  // then is raised to 5 or 2 times that while still not above raw. Span 7 with 10 ticks gives step
  // 1.
  uint64_t raw = std::max<uint64_t>(1, span / uint64_t(std::max(count, 1)));
  uint64_t step = 1;
  while (step * 10 <= raw) step *= 10;
  if (step * 5 <= raw) return step * 5;
  if (step * 2 <= raw) return step * 2;
  return step;
}

void position_axis(Page &p, int left, int right, int width, int axisY, uint64_t axisEnd, uint64_t step, double scale,
                   const std::string &sequence) {
  p.addf("<line class=\"axis\" x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\"/>\n", left, axisY, width - right, axisY);
  // Ticks run from 0 through axisEnd inclusive.
  for (uint64_t t = 0; t <= axisEnd; t += step) {
    const double x = left + double(t) * scale;
    p.addf("<line class=\"axis\" x1=\"%.1f\" y1=\"%d\" x2=\"%.1f\" y2=\"%d\"/><text x=\"%.1f\" y=\"%d\" "
           "text-anchor=\"middle\">%s</text>\n",
           x, axisY, x, axisY + 4, x, axisY + 16, fmt_count(t).c_str());
  }
  p.addf("<text x=\"%d\" y=\"%d\" text-anchor=\"middle\">position on ", (left + width - right) / 2, axisY + 30);
  p.esc(sequence);
  p.add(" (bases)</text>\n");
}

}  // namespace report_page
