// An experiment beside the duplex model: the same duplexes (stacks, single
// mismatches, bulges, internal loops, the same ends), but each cell of the
// dynamic programming keeps the structure of highest melting temperature
// instead of the lowest free energy, as thermodynamic alignment does; the
// reported deltaG is that of the structure of highest melting temperature.
// With --cells-by-dg the cells keep the lowest free energy and only the
// duplex is chosen by melting temperature. Melting temperatures are those of
// two strands at STRAND_NM each (one strand when both are the same).
// Reads pairs of oligos as duplex_pairs does ("SEQ1 SEQ2" a line) and writes
// one deltaG a line; the last line on standard error gives the pairs per CPU
// second. Every loop is tried from every cell (no bounds: a ratio of sums
// cannot be bounded the way a sum can).
// Arguments: [--draw] [--cells-by-dg] [KELVIN [MG [MONOVALENT [DNTP [STRAND_NM]]]]].
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "thermo/duplex_model.hpp"

namespace {

constexpr double gasConstant = 1.9872;  // cal/(K mol)

struct Tables {
  DuplexTable g;     // free energies at the temperature
  DuplexTable h;     // the same table at 0 K: enthalpies
  double endH[125];  // enthalpy of the end treatment the free-energy table chose
  double kelvin;
};

Tables make_tables(const DGParams &p) {
  Tables t;
  t.g = build_duplex_table(p);
  DGParams p0 = p;
  p0.temperature = 0.0f;
  t.h = build_duplex_table(p0);
  t.kelvin = p.temperature;
  for (int x5 = 0; x5 < 5; x5++)
    for (int y = 0; y < 4; y++)
      for (int x3 = 0; x3 < 5; x3++) {
        const int e = (x5 * 5 + y) * 5 + x3;
        // the treatment whose free energy the table holds
        const float d5 = x5 < 4 ? t.g.dangle5[x5 << 2 | y] : 0.0f, d3 = x3 < 4 ? t.g.dangle3[x3 << 2 | y] : 0.0f;
        const float h5 = x5 < 4 ? t.h.dangle5[x5 << 2 | y] : 0.0f, h3 = x3 < 4 ? t.h.dangle3[x3 << 2 | y] : 0.0f;
        double h = 0.0;
        if (t.g.end[e] != 0.0f) {
          const int m = (3 - y) << 4 | (x3 & 3) << 2 | (x5 & 3);
          if (x5 < 4 && x3 < 4 && t.g.end[e] == t.g.tmm[m] && t.g.end[e] != d5 + d3) h = t.h.tmm[m];
          else h = h5 + h3;
        }
        t.endH[e] = h;
      }
  return t;
}

inline bool pairs(int x, int y) { return x + y == 3; }

// Free energy (or enthalpy, with the 0 K table) of the step from the pair
// (ip, kp) to (i, k), as the duplex model prices it; c is the bottom strand
// read 3'->5'.
double step_cost(const DuplexTable &t, const uint8_t *a, const uint8_t *c, int ip, int kp, int i, int k) {
  auto st = [&](int x, int y, int x2, int y2) { return double(t.step[x << 6 | y << 4 | x2 << 2 | y2]); };
  auto at = [&](int q) { return (a[q] == 0 || a[q] == 3) ? double(t.terminalAT) : 0.0; };
  const int d1 = i - 1 - ip, d2 = k - 1 - kp;
  if (d1 == 0 && d2 == 0) return st(a[ip], a[i], c[kp], c[k]) + t.salt;
  if (d1 == 1 && d2 == 1) return st(a[ip], a[ip + 1], c[kp], c[kp + 1]) + st(a[i - 1], a[i], c[k - 1], c[k]) + t.salt;
  if (d1 + d2 == 1) return t.bulge[1] + st(a[ip], a[i], c[kp], c[k]) + t.salt;
  if (d1 == 0 || d2 == 0) return t.bulge[d1 + d2] + at(ip) + at(i) + t.salt;
  return t.interior[d1 + d2] + t.asymmetry * std::abs(d1 - d2) + t.tmm[a[ip] << 4 | a[ip + 1] << 2 | c[kp + 1]] +
         t.tmm[c[k] << 4 | c[k - 1] << 2 | a[i - 1]] + t.salt;
}

struct Result {
  double dG = INFINITY;
  std::vector<std::pair<int, int>> pairs;  // (index in a, index in b) along a
};

Result tm_duplex(const Tables &t, const std::string &sa, const std::string &sb, double strandNM, bool cellsByDG) {
  auto code = [](char ch) { return ch == 'A' ? 0 : ch == 'C' ? 1 : ch == 'G' ? 2 : 3; };
  const int m = static_cast<int>(sa.size()), n = static_cast<int>(sb.size());
  std::vector<uint8_t> a(m), c(n);
  for (int i = 0; i < m; i++) a[i] = static_cast<uint8_t>(code(sa[i]));
  for (int k = 0; k < n; k++) c[k] = static_cast<uint8_t>(code(sb[n - 1 - k]));
  const double T = t.kelvin;
  const double conc = gasConstant * std::log(strandNM * 1e-9 / (sa == sb ? 1.0 : 4.0));
  auto tm = [&](double g, double h) { return h * 1000.0 / ((h - g) * 1000.0 / T + conc); };
  // What a cell keeps: the highest melting temperature, or with cellsByDG the
  // lowest free energy (the duplex is then still chosen by melting temperature).
  auto cellKey = [&](double g, double h) { return cellsByDG ? -g : tm(g, h); };
  auto atG = [&](int q) { return (a[q] == 0 || a[q] == 3) ? double(t.g.terminalAT) : 0.0; };
  auto atH = [&](int q) { return (a[q] == 0 || a[q] == 3) ? double(t.h.terminalAT) : 0.0; };
  std::vector<double> G(static_cast<size_t>(m) * n, INFINITY), H(static_cast<size_t>(m) * n, 0.0);
  std::vector<int> from(static_cast<size_t>(m) * n, -1);
  double bestTm = -INFINITY, bestG = INFINITY;
  int bestCell = -1;
  for (int i = 0; i < m; i++)
    for (int k = 0; k < n; k++) {
      if (!pairs(a[i], c[k])) continue;
      const int left = ((i > 0 ? a[i - 1] : 4) * 5 + a[i]) * 5 + (k > 0 ? c[k - 1] : 4);
      double g = t.g.init + atG(i) + t.g.end[left], h = t.h.init + atH(i) + t.endH[left];
      double best = cellKey(g, h);
      int pred = -1;
      for (int ip = i - 1; ip >= 0 && i - 1 - ip <= DUPLEX_MAX_LOOP; ip--)
        for (int kp = k - 1; kp >= 0 && (i - 1 - ip) + (k - 1 - kp) <= DUPLEX_MAX_LOOP; kp--) {
          const size_t p = static_cast<size_t>(ip) * n + kp;
          if (!pairs(a[ip], c[kp]) || !(G[p] < INFINITY)) continue;
          if (i - 1 - ip == 1 && k - 1 - kp == 1 && pairs(a[i - 1], c[k - 1])) continue;
          const double g2 = G[p] + step_cost(t.g, a.data(), c.data(), ip, kp, i, k);
          const double h2 = H[p] + step_cost(t.h, a.data(), c.data(), ip, kp, i, k);
          const double tm2 = cellKey(g2, h2);
          if (tm2 > best || (tm2 == best && g2 < g)) best = tm2, g = g2, h = h2, pred = static_cast<int>(p);
        }
      const size_t cell = static_cast<size_t>(i) * n + k;
      G[cell] = g, H[cell] = h, from[cell] = pred;
      const int right = ((k + 1 < n ? c[k + 1] : 4) * 5 + c[k]) * 5 + (i + 1 < m ? a[i + 1] : 4);
      const double gEnd = g + atG(i) + t.g.end[right], hEnd = h + atH(i) + t.endH[right];
      const double tmEnd = tm(gEnd, hEnd);
      if (tmEnd > bestTm || (tmEnd == bestTm && gEnd < bestG)) bestTm = tmEnd, bestG = gEnd, bestCell = static_cast<int>(cell);
    }
  Result r;
  r.dG = bestG;
  for (int cell = bestCell; cell >= 0; cell = from[static_cast<size_t>(cell)])
    r.pairs.emplace_back(cell / n, n - 1 - cell % n);
  std::reverse(r.pairs.begin(), r.pairs.end());
  return r;
}

}  // namespace

int main(int argc, char **argv) {
  bool draw = false, cellsByDG = false;
  int arg = 1;
  for (; arg < argc && argv[arg][0] == '-'; arg++) {
    if (std::strcmp(argv[arg], "--draw") == 0) draw = true;
    else if (std::strcmp(argv[arg], "--cells-by-dg") == 0) cellsByDG = true;
  }
  DGParams p;
  float *fields[] = {&p.temperature, &p.magnesium, &p.monovalent, &p.dNTP};
  for (int f = 0; f < 4 && arg < argc; f++, arg++) *fields[f] = std::strtof(argv[arg], nullptr);
  const double strandNM = arg < argc ? std::strtod(argv[arg], nullptr) : 50.0;
  const Tables tables = make_tables(p);
  std::vector<std::pair<std::string, std::string>> input;
  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream fields(line);
    std::string s1, s2;
    fields >> s1 >> s2;
    if (!s2.empty()) input.emplace_back(s1, s2);
  }
  std::vector<Result> out(input.size());
  const std::clock_t start = std::clock();
  for (size_t q = 0; q < input.size(); q++) out[q] = tm_duplex(tables, input[q].first, input[q].second, strandNM, cellsByDG);
  const double cpu = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  for (const Result &r : out) {
    std::printf("%.2f", r.dG);
    if (draw)
      for (auto [i, j] : r.pairs) std::printf(" %d:%d", i, j);
    std::printf("\n");
  }
  std::fprintf(stderr, "%zu pairs in %.2f CPU s: %.0f pairs per CPU second\n", input.size(), cpu,
               static_cast<double>(input.size()) / std::max(cpu, 1e-9));
  return 0;
}
