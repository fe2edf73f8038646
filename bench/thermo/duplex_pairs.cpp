// Prices pairs of oligos with the duplex model, one pair a line ("SEQ1 SEQ2"
// or "SEQ1,SEQ2") on standard input, one deltaG a line on standard output;
// with --draw also the duplex found (pairs "i:j", 0-based from the 5' ends);
// with --price each line also gives a duplex ("SEQ1 SEQ2 i:j i:j ...") and
// its price is written; --parts reads the same lines and writes the price
// taken apart (below); --stretch writes the price of the best run of
// consecutive pairs alone; --time REPEATS reads every pair first and then
// prices them all REPEATS times, writing only the pairs per CPU second of
// each time (the model alone, for the speed comparison with ntthal). Used by
// the comparisons with ntthal.
// Arguments: [--draw | --price | --parts | --stretch | --time REPEATS] [KELVIN [MG [MONOVALENT [DNTP]]]].
#include <algorithm>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "thermo/duplex_model.hpp"

namespace {

// The price of a duplex taken apart: "G H" (free energy at the table's
// temperature, enthalpy) of the duplex without its two ends; the free energy
// the model gives its left and its right end; then "G H" of each end
// (left, then right, along the top strand) left unstacked, with the top
// strand's overhang dangling, the bottom strand's, both, and as a terminal
// mismatch ("nan nan" where the overhang is missing). The enthalpy comes from
// the same table built at 0 K, where a free energy is its enthalpy.
void print_parts(const DuplexTable &t, const DuplexTable &t0, const DuplexOligo &a, const DuplexOligo &b,
                 const std::vector<std::pair<int, int>> &pairs) {
  const uint8_t *sa = a.variants.data(), *sb = b.variants.data();
  const int m = a.length, n = b.length;
  const float whole = price_duplex(t, sa, m, sb, n, pairs), whole0 = price_duplex(t0, sa, m, sb, n, pairs);
  if (!(whole < INFINITY)) {
    std::printf("nan\n");
    return;
  }
  // An end at the pair of base y: x5 hangs 5' of y on y's strand, x3 3' of
  // y's partner on the other strand (4: nothing there).
  struct End {
    int x5, y, x3;
  };
  const auto [i0, j0] = pairs.front();
  const auto [iL, jL] = pairs.back();
  const End ends[2] = {{i0 > 0 ? sa[i0 - 1] : 4, sa[i0], j0 + 1 < n ? sb[j0 + 1] : 4},
                       {jL > 0 ? sb[jL - 1] : 4, sb[jL], iL + 1 < m ? sa[iL + 1] : 4}};
  auto endOf = [](const DuplexTable &tt, const End &e) { return tt.end[(e.x5 * 5 + e.y) * 5 + e.x3]; };
  std::printf("%.4f %.4f %.4f %.4f", whole - endOf(t, ends[0]) - endOf(t, ends[1]),
              whole0 - endOf(t0, ends[0]) - endOf(t0, ends[1]), endOf(t, ends[0]), endOf(t, ends[1]));
  for (const End &e : ends) {
    auto option = [&](const DuplexTable &tt, int which) -> float {
      const bool has5 = e.x5 < 4, has3 = e.x3 < 4;
      const float d5 = has5 ? tt.dangle5[e.x5 << 2 | e.y] : NAN, d3 = has3 ? tt.dangle3[e.x3 << 2 | e.y] : NAN;
      switch (which) {
        case 0: return 0.0f;
        case 1: return d5;
        case 2: return d3;
        case 3: return d5 + d3;
        default: return has5 && has3 ? tt.tmm[(3 - e.y) << 4 | e.x3 << 2 | e.x5] : NAN;
      }
    };
    for (int which = 0; which < 5; which++) std::printf(" %.4f %.4f", option(t, which), option(t0, which));
  }
  std::printf("\n");
}

// The lowest price of a run of consecutive Watson-Crick pairs of two concrete
// oligos, priced as a duplex of its own (initiation, A.T penalties, stacks,
// salt steps, its two ends): what the duplex model is never weaker than.
float best_stretch(const DuplexTable &t, const uint8_t *a, int m, const uint8_t *b, int n) {
  auto weak = [](int x) { return x == 0 || x == 3 ? 1.0f : 0.0f; };
  float best = INFINITY;
  for (int i = 0; i < m; i++)
    for (int j = 0; j < n; j++) {
      // pairs (i + s, j - s)
      float inner = t.init + weak(a[i]) * t.terminalAT;
      const float left = t.end[((i > 0 ? a[i - 1] : 4) * 5 + a[i]) * 5 + (j + 1 < n ? b[j + 1] : 4)];
      for (int s = 0; i + s < m && j - s >= 0 && a[i + s] + b[j - s] == 3; s++) {
        if (s > 0) inner += t.step[a[i + s - 1] << 6 | a[i + s] << 4 | b[j - s + 1] << 2 | b[j - s]] + t.salt;
        const int ie = i + s, je = j - s;
        const float right = t.end[((je > 0 ? b[je - 1] : 4) * 5 + b[je]) * 5 + (ie + 1 < m ? a[ie + 1] : 4)];
        best = std::min(best, inner + weak(a[ie]) * t.terminalAT + left + right);
      }
    }
  return best;
}

}  // namespace

int main(int argc, char **argv) {
  bool draw = false, price = false, parts = false, stretch = false;
  int arg = 1;
  if (arg < argc && std::strcmp(argv[arg], "--draw") == 0) draw = true, arg++;
  else if (arg < argc && std::strcmp(argv[arg], "--price") == 0) price = true, arg++;
  else if (arg < argc && std::strcmp(argv[arg], "--parts") == 0) price = parts = true, arg++;
  else if (arg < argc && std::strcmp(argv[arg], "--stretch") == 0) stretch = true, arg++;
  int timeRepeats = 0;
  if (arg + 1 < argc && std::strcmp(argv[arg], "--time") == 0) timeRepeats = std::atoi(argv[arg + 1]), arg += 2;
  DGParams p;
  float *fields[] = {&p.temperature, &p.magnesium, &p.monovalent, &p.dNTP};
  for (int f = 0; f < 4 && arg < argc; f++, arg++) *fields[f] = std::strtof(argv[arg], nullptr);
  const DuplexTable table = build_duplex_table(p);
  DGParams p0 = p;
  p0.temperature = 0.0f;
  const DuplexTable table0 = build_duplex_table(p0);
  std::vector<std::pair<DuplexOligo, DuplexOligo>> timed;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream fields(line);
    std::string s1, s2;
    fields >> s1 >> s2;
    if (s2.empty()) {
      const size_t comma = s1.find(',');
      if (comma == std::string::npos) continue;
      s2 = s1.substr(comma + 1), s1.resize(comma);
    }
    const DuplexOligo a = duplex_oligo(s1.data(), s1.size()), b = duplex_oligo(s2.data(), s2.size());
    if (timeRepeats > 0) {
      timed.emplace_back(a, b);
      continue;
    }
    if (price) {
      std::vector<std::pair<int, int>> pairs;
      for (std::string p; fields >> p;) {
        const size_t colon = p.find(':');
        pairs.emplace_back(std::atoi(p.c_str()), std::atoi(p.c_str() + colon + 1));
      }
      if (parts) {
        print_parts(table, table0, a, b, pairs);
        continue;
      }
      std::printf("%.2f\n", price_duplex(table, a.variants.data(), a.length, b.variants.data(), b.length, pairs));
      continue;
    }
    if (stretch) {
      std::printf("%.2f\n", best_stretch(table, a.variants.data(), a.length, b.variants.data(), b.length));
      continue;
    }
    if (!draw) {
      std::printf("%.2f\n", duplex_dG(table, a, b));
      continue;
    }
    const Duplex d = best_duplex(table, a, b);
    std::printf("%.2f", d.dG);
    for (auto [i, j] : d.pairs) std::printf(" %d:%d", i, j);
    std::printf("\n");
  }
  for (int r = 0; r < timeRepeats; r++) {
    float lowest = INFINITY;
    const std::clock_t before = std::clock();
    for (const auto &[a, b] : timed) lowest = std::min(lowest, duplex_dG(table, a, b));
    const double seconds = static_cast<double>(std::clock() - before) / CLOCKS_PER_SEC;
    std::printf("%.0f pairs per CPU second (lowest %.2f)\n", static_cast<double>(timed.size()) / seconds, lowest);
  }
  return 0;
}
