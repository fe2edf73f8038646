// Formatting and drawing of the pool search's status line.
#include "pooling/search_status.hpp"

#include <cstdio>

#include "pooling/group_matrix.hpp"

namespace {

// Rates from a million up show millions with one decimal (2,345,678 gives "2.3M"), from ten
// thousand whole thousands (56,789 gives "57k"), and below that a whole number, so 9,999 stays
// "9999".
std::string rate_text(double perSecond) {
  char text[32];
  if (perSecond >= 1e6) std::snprintf(text, sizeof text, "%.1fM", perSecond / 1e6);
  else if (perSecond >= 1e4) std::snprintf(text, sizeof text, "%.0fk", perSecond / 1e3);
  else std::snprintf(text, sizeof text, "%.0f", perSecond);
  return text;
}

// Precision falls as time grows: 0.456 gives "0.46s", 3.21 gives "3.2s", 42.7 gives "43s".
std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, seconds < 1 ? "%.2fs" : seconds < 10 ? "%.1fs" : "%.0fs", seconds);
  return text;
}

}  // namespace

std::string status_text(const SearchStatus &s) {
  std::string text = seconds_text(s.elapsed) + "  " + rate_text(s.movesPerSecond) + " moves/s  ";
  if (!s.haveBest) return text + "no split yet";
  char best[64];
  const int32_t top = profile_top(s.best);
  // Bits 32 to 47 of the profile give the count printed beside its top value.
  const unsigned count = static_cast<unsigned>((s.best >> 32) & 0xFFFF);
  if (top == OVERLAP_VALUE) std::snprintf(best, sizeof best, "best: %u overlaps", count);
  else if (s.deltaG) std::snprintf(best, sizeof best, "best: worst bond %.3g x%u", -top / 2.0, count);
  else std::snprintf(best, sizeof best, "best: worst bond %d x%u", top, count);
  return text + best + ", found at " + seconds_text(s.foundAt);
}

size_t draw_status(const std::string &text, size_t shown) {
  std::fprintf(stderr, "\r%s", text.c_str());
  // Spaces cover the tail of a longer previous text; the returned length is the next call's
  // `shown`.
  for (size_t i = text.size(); i < shown; i++) std::fputc(' ', stderr);
  std::fflush(stderr);
  return text.size();
}

size_t wipe_status(size_t shown) {
  // With nothing drawn, nothing is written; otherwise the final carriage return leaves the cursor
  // at the start of the blanked line.
  if (!shown) return 0;
  std::fputc('\r', stderr);
  for (size_t i = 0; i < shown; i++) std::fputc(' ', stderr);
  std::fputc('\r', stderr);
  return 0;
}
