// The nearest-neighbour parameter table and the free energies built from it at
// one temperature and salt correction.
#include "thermo/dg_model.hpp"

#include <cmath>
#include <new>

namespace {

// One row of the parameter table. make_parameters reads characters 0, 1, 3 and 4 of `step`, so the
// text must keep the "XY/X'Y'" layout with the slash at position 2.
struct StepRow {
  const char *step;  // "XY/X'Y'": primer 1 5'-XY-3' over primer 2 3'-X'Y'-5'
  float dH;
  float dS;
};

// Each row also fills its mirror Y'X'/YX (the same duplex, strands exchanged).
constexpr StepRow stepRows[] = {
    // Watson-Crick steps
    {"AA/TT", -7.9f, -22.2f}, {"AC/TG", -8.4f, -22.4f}, {"AG/TC", -7.8f, -21.0f},
    {"AT/TA", -7.2f, -20.4f}, {"CA/GT", -8.5f, -22.7f}, {"CC/GG", -8.0f, -19.9f},
    {"CG/GC", -10.6f, -27.2f}, {"GA/CT", -8.2f, -22.2f}, {"GC/CG", -9.8f, -24.4f},
    {"TA/AT", -7.2f, -21.3f},
    // single internal mismatches
    {"AA/AT", 4.7f, 12.9f}, {"AA/CT", 7.6f, 20.2f}, {"AA/GT", 3.0f, 7.4f},
    {"AA/TA", 1.2f, 1.7f}, {"AA/TC", 2.3f, 4.6f}, {"AA/TG", -0.6f, -2.3f},
    {"AC/AG", -2.9f, -9.8f}, {"AC/CG", -0.7f, -3.8f}, {"AC/GG", 0.5f, 3.2f},
    {"AC/TA", 5.3f, 14.6f}, {"AC/TC", 0.0f, -4.4f}, {"AC/TT", 0.7f, 0.2f},
    {"AG/AC", -0.9f, -4.2f}, {"AG/CC", 0.6f, -0.6f}, {"AG/GC", -4.0f, -13.2f},
    {"AG/TA", -0.7f, -2.3f}, {"AG/TG", -3.1f, -9.5f}, {"AG/TT", 1.0f, 0.9f},
    {"AT/TC", -1.2f, -6.2f}, {"AT/TG", -2.5f, -8.3f}, {"AT/TT", -2.7f, -10.8f},
    {"CA/AT", 3.4f, 8.0f}, {"CA/CT", 6.1f, 16.4f}, {"CA/GC", 1.9f, 3.7f},
    {"CA/GG", -0.7f, -2.3f}, {"CA/TT", 1.0f, 0.7f}, {"CC/AG", 5.2f, 14.2f},
    {"CC/CG", 3.6f, 8.9f}, {"CC/GC", -1.5f, -7.2f}, {"CC/GT", -0.8f, -4.5f},
    {"CC/TG", 5.2f, 13.5f}, {"CG/GG", -4.9f, -15.3f}, {"CG/GT", -4.1f, -11.7f},
    {"CG/TC", -1.5f, -6.1f}, {"CT/GG", -2.8f, -8.0f}, {"CT/GT", -5.0f, -15.8f},
    {"GA/AT", 0.7f, 0.7f}, {"GA/CG", -0.6f, -1.0f}, {"GA/GT", 1.6f, 3.6f},
    {"GA/TT", -1.3f, -5.3f}, {"GC/CT", 2.3f, 5.4f}, {"GC/GG", -6.0f, -15.8f},
    {"GC/TG", -4.4f, -12.3f}, {"GG/CT", 3.3f, 10.4f}, {"GT/CT", -2.2f, -8.4f},
    {"TA/CT", 1.2f, 0.7f}, {"TA/GT", -0.1f, -1.7f}, {"TA/TT", 0.2f, -1.5f},
    // tandem G.T mismatches
    {"GG/TT", 5.8f, 16.3f}, {"GT/TG", 4.1f, 9.5f}, {"TG/GT", -1.4f, -6.2f},
};

// weak and gt give one bit each, and the two bits together tell the four bases apart: A is (1,0),
// C is (0,0), G is (0,1) and T is (1,1).
constexpr int weak(char b) { return b == 'A' || b == 'T'; }
constexpr int gt(char b) { return b == 'G' || b == 'T'; }

// Worked example for "AA/TT": A gives w=1, g=0 and T gives w=1, g=1, so the index is
// 128+64+8+4+2+1 = 207. Its mirror (T,T,A,A) gives 128+64+32+16+8+4 = 252.
constexpr int step_index(char x, char y, char x2, char y2) {
  return 128 * weak(x) + 64 * weak(y) + 32 * gt(x) + 16 * gt(y) + 8 * weak(x2) + 4 * weak(y2) +
         2 * gt(x2) + gt(y2);
}

// Evaluated at compile time. Any index not named by a row or its mirror keeps {0, 0}, and a later
// write to the same index replaces an earlier one.
constexpr std::array<NNParam, DG_TABLE_SIZE> make_parameters() {
  std::array<NNParam, DG_TABLE_SIZE> p{};
  for (const StepRow &r : stepRows) {
    const char *s = r.step;
    p[step_index(s[0], s[1], s[3], s[4])] = {r.dH, r.dS};
    p[step_index(s[4], s[3], s[1], s[0])] = {r.dH, r.dS};
  }
  p[DG_INIT_GC] = {0.1f, -2.8f};
  p[DG_INIT_AT] = {2.3f, 4.1f};
  return p;
}

constexpr std::array<NNParam, DG_TABLE_SIZE> parameters = make_parameters();

}  // namespace

const std::array<NNParam, DG_TABLE_SIZE> &nn_parameters() { return parameters; }

std::unique_ptr<DGTable> build_dg_table(const DGParams &params) {
  std::unique_ptr<DGTable> table;
  // Allocation failure becomes a null return here instead of an exception leaving the function.
  try {
    table = std::make_unique<DGTable>();
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
  // Sodium equivalent of Mg2+ less what the dNTPs bind: monovalent + 120 sqrt(Mg - dNTP).
  double r = 0.0;
  // Magnesium counts only beyond what the dNTPs bind; otherwise r stays 0. Example: 50 mM
  // monovalent and no magnesium give naEq = 0.05 M and s ≈ 0.368 × ln 0.05 ≈ -1.10.
  if (params.magnesium > params.dNTP) {
    float free = params.magnesium - params.dNTP;
    r = std::sqrt(static_cast<double>(free));
  }
  const double naEq = (120.0 * r + static_cast<double>(params.monovalent)) / 1000.0;
  const float s = static_cast<float>(0.368 * std::log(naEq));
  // dG = dH - T(dS + s)/1000, where dS is in cal and dH in kcal. For AA/TT at 318.15 K with s ≈
  // -1.10: -7.9 + 318.15 × 23.30 / 1000 ≈ -0.49.
  for (int k = 0; k < DG_TABLE_SIZE; k++) {
    const float sum = parameters[k].dS + s;
    const float u = sum * params.temperature;
    table->dG[k] = static_cast<float>(static_cast<double>(parameters[k].dH) - static_cast<double>(u) / 1000.0);
  }
  return table;
}
