// Parameter tables of the duplex model and their conversion to free energies at
// one temperature and salt.
//
// Sources (enthalpy kcal/mol, entropy cal/(K mol), 1 M NaCl):
// - Watson-Crick stacks: SantaLucia (1998) PNAS 95:1460, the unified set, and
//   single internal mismatches: Allawi & SantaLucia (1997, 1998) and Peyret et
//   al. (1999) Biochemistry 38:3468, taken from the span model's table.
// - Initiation and terminal A.T penalty, loop initiation by size, loop
//   asymmetry: SantaLucia & Hicks (2004) Annu Rev Biophys Biomol Struct 33:415.
// - Terminal mismatches (closing internal loops, ending duplexes):
//   SantaLucia & Peyret (2001), WO 01/94611.
// - Dangling ends: Bommarito, Peyret & SantaLucia (2000) NAR 28:1929.
#include "thermo/duplex_params.hpp"

#include <algorithm>
#include <cmath>

namespace {

struct Row {
  const char *key;
  float dH;
  float dS;
};

// "XY/X'Y'": pair X.X' followed by the mismatch Y.Y'.
constexpr Row terminalMismatches[] = {
    {"AA/TA", -3.1f, -7.8f},  {"TA/AA", -2.5f, -6.3f},  {"CA/GA", -4.3f, -10.7f}, {"GA/CA", -8.0f, -22.5f},
    {"AC/TC", -0.1f, 0.5f},   {"TC/AC", -0.7f, -1.3f},  {"CC/GC", -2.1f, -5.1f},  {"GC/CC", -3.9f, -10.6f},
    {"AG/TG", -1.1f, -2.1f},  {"TG/AG", -1.1f, -2.7f},  {"CG/GG", -3.8f, -9.5f},  {"GG/CG", -0.7f, -19.2f},
    {"AT/TT", -2.4f, -6.5f},  {"TT/AT", -3.2f, -8.9f},  {"CT/GT", -6.1f, -16.9f}, {"GT/CT", -7.4f, -21.2f},
    {"AA/TC", -1.6f, -4.0f},  {"AC/TA", -1.8f, -3.8f},  {"CA/GC", -2.6f, -5.9f},  {"CC/GA", -2.7f, -6.0f},
    {"GA/CC", -5.0f, -13.8f}, {"GC/CA", -3.2f, -7.1f},  {"TA/AC", -2.3f, -5.9f},  {"TC/AA", -2.7f, -7.0f},
    {"AC/TT", -0.9f, -1.7f},  {"AT/TC", -2.3f, -6.3f},  {"CC/GT", -3.2f, -8.0f},  {"CT/GC", -3.9f, -10.6f},
    {"GC/CT", -4.9f, -13.5f}, {"GT/CC", -3.0f, -7.8f},  {"TC/AT", -2.5f, -6.3f},  {"TT/AC", -0.7f, -1.2f},
    {"AA/TG", -1.9f, -4.4f},  {"AG/TA", -2.5f, -5.9f},  {"CA/GG", -3.9f, -9.6f},  {"CG/GA", -6.0f, -15.5f},
    {"GA/CG", -4.3f, -11.1f}, {"GG/CA", -4.6f, -11.4f}, {"TA/AG", -2.0f, -4.7f},  {"TG/AA", -2.4f, -5.8f},
    {"AG/TT", -3.2f, -8.7f},  {"AT/TG", -3.5f, -9.4f},  {"CG/GT", -3.8f, -9.0f},  {"CT/GG", -6.6f, -18.7f},
    {"GG/CT", -5.7f, -15.9f}, {"GT/CG", -5.9f, -16.1f}, {"TG/AT", -3.9f, -10.5f}, {"TT/AG", -3.6f, -9.8f},
};

// "XY/.Y'": top-strand X hanging 5' of the pair Y.Y'.
// ".Y/X'Y'": bottom-strand X' hanging 3' of the pair Y.Y'.
constexpr Row danglingEnds[] = {
    {"AA/.T", 0.2f, 2.3f},    {"AC/.G", -6.3f, -17.1f}, {"AG/.C", -3.7f, -10.0f}, {"AT/.A", -2.9f, -7.6f},
    {"CA/.T", 0.6f, 3.3f},    {"CC/.G", -4.4f, -12.6f}, {"CG/.C", -4.0f, -11.9f}, {"CT/.A", -4.1f, -13.0f},
    {"GA/.T", -1.1f, -1.6f},  {"GC/.G", -5.1f, -14.0f}, {"GG/.C", -3.9f, -10.9f}, {"GT/.A", -4.2f, -15.0f},
    {"TA/.T", -6.9f, -20.0f}, {"TC/.G", -4.0f, -10.9f}, {"TG/.C", -4.9f, -13.8f}, {"TT/.A", -0.2f, -0.5f},
    {".A/AT", -0.7f, -0.8f},  {".C/AG", -2.1f, -3.9f},  {".G/AC", -5.9f, -16.5f}, {".T/AA", -0.5f, -1.1f},
    {".A/CT", 4.4f, 14.9f},   {".C/CG", -0.2f, -0.1f},  {".G/CC", -2.6f, -7.4f},  {".T/CA", 4.7f, 14.2f},
    {".A/GT", -1.6f, -3.6f},  {".C/GG", -3.9f, -11.2f}, {".G/GC", -3.2f, -10.4f}, {".T/GA", -4.1f, -13.1f},
    {".A/TT", 2.9f, 10.4f},   {".C/TG", -4.4f, -13.1f}, {".G/TC", -5.2f, -15.0f}, {".T/TA", -3.8f, -12.6f},
};

// Loop initiation free energies at 37 C (kcal/mol) for the sizes the review
// lists; loops are entropic (dH = 0). Sizes in between take the
// Jacobson-Stockmayer extrapolation from the next smaller listed size.
struct LoopPoint {
  int size;
  double dG37;
};
constexpr LoopPoint bulgeLoops[] = {{1, 4.0},  {2, 2.9},  {3, 3.1},  {4, 3.2},  {5, 3.3},  {6, 3.5},
                                    {7, 3.7},  {8, 3.9},  {9, 4.1},  {10, 4.3}, {12, 4.5}, {14, 4.8},
                                    {16, 5.0}, {18, 5.2}, {20, 5.3}, {25, 5.6}, {30, 5.9}};
constexpr LoopPoint internalLoops[] = {{3, 3.2},  {4, 3.6},  {5, 4.0},  {6, 4.4},  {7, 4.6},
                                       {8, 4.8},  {9, 4.9},  {10, 4.9}, {12, 5.2}, {14, 5.4},
                                       {16, 5.6}, {18, 5.8}, {20, 5.9}, {25, 6.3}, {30, 6.6}};
constexpr double T37 = 310.15;
constexpr double gasConstant = 1.9872e-3;  // kcal/(K mol)
constexpr double asymmetry37 = 0.3;         // kcal/mol per base of loop asymmetry

constexpr int code(char b) { return b == 'A' ? 0 : b == 'C' ? 1 : b == 'G' ? 2 : 3; }

// Entropy (cal/(K mol)) of a loop of the given size from a list of 37 C values.
template <size_t N>
double loop_entropy(const LoopPoint (&points)[N], int size) {
  const LoopPoint *below = nullptr;
  for (const LoopPoint &p : points)
    if (p.size <= size) below = &p;
  if (!below) return NAN;
  double g = below->dG37;
  if (below->size != size) g += 2.44 * gasConstant * T37 * std::log(double(size) / below->size);
  return -1000.0 * g / T37;
}

float free_energy(double dH, double dS, double temperature) {
  return static_cast<float>(dH - temperature * dS / 1000.0);
}

}  // namespace

double duplex_salt_entropy(const DGParams &params) {
  double r = 0.0;
  if (params.magnesium > params.dNTP) r = std::sqrt(static_cast<double>(params.magnesium - params.dNTP));
  const double naEq = (120.0 * r + static_cast<double>(params.monovalent)) / 1000.0;
  return 0.368 * std::log(naEq);
}

DuplexTable build_duplex_table(const DGParams &params) {
  DuplexTable t{};
  const double T = params.temperature;
  const double s = duplex_salt_entropy(params);
  // A salt term that is not finite makes every entry so, as in the span model.
  const double poison = std::isfinite(s) ? 0.0 : -T * s / 1000.0;

  const auto &nn = nn_parameters();
  auto weak = [](int x) { return x == 0 || x == 3; };
  auto gt = [](int x) { return x == 2 || x == 3; };
  for (int x = 0; x < 4; x++)
    for (int y = 0; y < 4; y++)
      for (int x2 = 0; x2 < 4; x2++)
        for (int y2 = 0; y2 < 4; y2++) {
          const bool first = x + x2 == 3, second = y + y2 == 3;
          float g = 0.0f;
          if (first || second) {
            const int k = 128 * weak(x) + 64 * weak(y) + 32 * gt(x) + 16 * gt(y) + 8 * weak(x2) + 4 * weak(y2) +
                          2 * gt(x2) + gt(y2);
            g = free_energy(nn[k].dH, nn[k].dS, T);
          }
          t.step[x << 6 | y << 4 | x2 << 2 | y2] = static_cast<float>(g + poison);
        }
  // Enthalpies beside the free energies, for the choice of a duplex's ends.
  float tmmH[64] = {}, dangle5H[16] = {}, dangle3H[16] = {};
  for (const Row &r : terminalMismatches) {
    const char *k = r.key;
    const int at = code(k[0]) << 4 | code(k[1]) << 2 | code(k[4]);
    t.tmm[at] = static_cast<float>(free_energy(r.dH, r.dS, T) + poison);
    tmmH[at] = r.dH;
  }
  for (const Row &r : danglingEnds) {
    const char *k = r.key;
    const float g = static_cast<float>(free_energy(r.dH, r.dS, T) + poison);
    if (k[3] == '.') {
      t.dangle5[code(k[0]) << 2 | code(k[1])] = g;
      dangle5H[code(k[0]) << 2 | code(k[1])] = r.dH;
    } else {
      t.dangle3[code(k[3]) << 2 | code(k[1])] = g;
      dangle3H[code(k[3]) << 2 | code(k[1])] = r.dH;
    }
  }
  // The end of a duplex. With an overhang on both strands the bases beyond the
  // last pair are either two dangling ends or a terminal mismatch; with one
  // overhang, its dangling end. Of these, a treatment counts only when it
  // stabilises the duplex at the temperature (deltaG < 0) and orders it
  // (deltaS < 0: a table entry of positive entropy is within the error of its
  // measurement); among those the one of lowest enthalpy is taken, that is the
  // one that holds best as the duplex nears its melting temperature, else the
  // bases are left unstacked. Where the two overhanging bases could pair with
  // each other the helix does not end there (it frays): no stacking is added.
  for (int x5 = 0; x5 < 5; x5++)
    for (int y = 0; y < 4; y++)
      for (int x3 = 0; x3 < 5; x3++) {
        struct Treatment {
          float dG, dH;
        };
        Treatment chosen{std::isfinite(s) ? 0.0f : static_cast<float>(poison), 0.0f};
        auto consider = [&](Treatment c) {
          if (c.dG < 0.0f && c.dH < c.dG && c.dH < chosen.dH) chosen = c;
        };
        const float d5 = x5 < 4 ? t.dangle5[x5 << 2 | y] : 0.0f, d3 = x3 < 4 ? t.dangle3[x3 << 2 | y] : 0.0f;
        const float h5 = x5 < 4 ? dangle5H[x5 << 2 | y] : 0.0f, h3 = x3 < 4 ? dangle3H[x3 << 2 | y] : 0.0f;
        if (x5 < 4 && x3 < 4) {
          if (x5 + x3 != 3) {
            consider({d5 + d3, h5 + h3});
            // seen from the other strand: the pair (3-y).y followed by x3.x5
            const int m = (3 - y) << 4 | x3 << 2 | x5;
            consider({t.tmm[m], tmmH[m]});
          }
        } else if (x5 < 4 || x3 < 4) {
          consider({d5 + d3, h5 + h3});
        }
        t.end[(x5 * 5 + y) * 5 + x3] = chosen.dG;
      }
  for (int n = 1; n <= DUPLEX_MAX_LOOP; n++) {
    t.bulge[n] = static_cast<float>(free_energy(0.0, loop_entropy(bulgeLoops, n), T) + poison);
    t.interior[n] = n < 3 ? INFINITY : static_cast<float>(free_energy(0.0, loop_entropy(internalLoops, n), T) + poison);
  }
  t.asymmetry = static_cast<float>(free_energy(0.0, -1000.0 * asymmetry37 / T37, T) + poison);
  t.init = static_cast<float>(free_energy(0.2, -5.7, T) + poison);
  t.terminalAT = static_cast<float>(free_energy(2.2, 6.9, T) + poison);
  t.salt = static_cast<float>(-T * s / 1000.0);
  for (int x = 0; x < 4; x++) t.atPenalty[x] = weak(x) ? t.terminalAT : 0.0f;

  // Bounds (the model adds a margin for rounding where it compares them).
  t.minTmm = *std::min_element(t.tmm, t.tmm + 64);
  t.minInterior = t.interior[3] + t.asymmetry;  // 1x2, the only loop of 3
  for (int n = 4; n <= DUPLEX_MAX_LOOP; n++) t.minInterior = std::min(t.minInterior, t.interior[n]);
  t.maxStart = t.init + std::max(0.0f, t.terminalAT) + std::max(0.0f, *std::max_element(t.end, t.end + 125));
  auto step = [&](int x, int y, int x2, int y2) { return t.step[x << 6 | y << 4 | x2 << 2 | y2]; };
  for (int x = 0; x < 4; x++) {
    const float at = t.atPenalty[x];
    for (int o = 0; o < 5; o++)
      for (int e = 0; e < 5; e++) {
        t.start[o][x][e] = t.init + at + t.end[(o * 5 + x) * 5 + e];
        t.farFinish[x][o][e] = at + t.end[(e * 5 + (3 - x)) * 5 + o];
      }
    for (int o = 0; o < 4; o++)
      for (int b = 0; b < 4; b++) {
        for (int r = 0; r < 4; r++)
          t.farMismatch[x][o][r][b] = step(x, o, 3 - x, b) + step(o, r, b, 3 - r) + t.salt;
        t.farLoop[x][o][b] = std::min(at + t.bulge[2], t.tmm[x << 4 | o << 2 | b] + t.minInterior);
        t.farClosing[x][o][b] = std::min(at, t.tmm[(3 - x) << 4 | b << 2 | o]) + t.salt;
      }
  }
  return t;
}
