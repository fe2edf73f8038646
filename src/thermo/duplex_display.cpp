// Text drawing of a duplex of the duplex model and its bond-listing entry.
#include "thermo/duplex_display.hpp"

#include <algorithm>
#include <string>

namespace {

char letter(uint8_t code) { return code >= 1 && code <= 15 ? iupacByCode[code - 1] : '?'; }

}  // namespace

void draw_duplex(FILE *out, const DuplexOligo &a, const DuplexOligo &b, const Duplex &d) {
  if (d.pairs.empty()) return;
  auto top = [&](int i) { return letter(a.codes[static_cast<size_t>(i)]); };
  auto bottom = [&](int j) { return letter(b.codes[static_cast<size_t>(j)]); };
  std::string upper = "5' ", bars = "   ", lower = "3' ";
  // Before the first pair: a's 5' end and b's 3' end, aligned on the right.
  const auto [i0, j0] = d.pairs.front();
  const int leadA = i0, leadB = b.length - 1 - j0, lead = std::max(leadA, leadB);
  for (int c = 0; c < lead; c++) {
    const int ia = c - (lead - leadA);             // a's bases from its 5' end
    const int jb = b.length - 1 - (c - (lead - leadB));  // b's bases from its 3' end
    upper += ia >= 0 ? top(ia) : ' ';
    lower += jb < b.length ? bottom(jb) : ' ';
    bars += ' ';
  }
  for (size_t p = 0; p < d.pairs.size(); p++) {
    const auto [i, j] = d.pairs[p];
    upper += top(i), bars += '|', lower += bottom(j);
    if (p + 1 == d.pairs.size()) break;
    const auto [ni, nj] = d.pairs[p + 1];
    const int ua = ni - i - 1, ub = j - nj - 1;
    for (int c = 0; c < std::max(ua, ub); c++) {
      upper += c < ua ? top(i + 1 + c) : '-';
      lower += c < ub ? bottom(j - 1 - c) : '-';
      bars += ' ';
    }
  }
  // After the last pair: a's 3' end and b's 5' end.
  const auto [iL, jL] = d.pairs.back();
  for (int i = iL + 1; i < a.length; i++) upper += top(i);
  for (int j = jL - 1; j >= 0; j--) lower += bottom(j);
  std::fprintf(out, "%s 3'\n%s\n%s 5'\n", upper.c_str(), bars.c_str(), lower.c_str());
}

void print_duplex_bond(const char *name1, const char *name2, FILE *out, const DuplexTable &table,
                       const DuplexOligo &a, const DuplexOligo &b) {
  const Duplex d = best_duplex(table, a, b);
  std::fprintf(out, "%s versus %s\n", name1 && *name1 ? name1 : "(no name)", name2 && *name2 ? name2 : "(no name)");
  std::fprintf(out, "dG = %.3g\n", d.dG);
  draw_duplex(out, a, b, d);
  std::fputc('\n', out);
}
