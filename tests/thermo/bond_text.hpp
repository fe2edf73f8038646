// The text the deltaG bond listing prints for one bond of the span model, for
// tests that compare a listing byte for byte.
#pragma once

#include <string>

namespace thermo_test {

// "NAME1 versus NAME2", the positions tried and bonding, the deltaG as
// printed, and the best alignment: `top` 5' to 3', the bond marks, `bottom`
// 3' to 5'.
inline std::string span_bond_text(const std::string &pair, int tried, int bonding, const std::string &dG,
                                  const std::string &top, const std::string &marks, const std::string &bottom) {
  return pair + "\nPositions tried: " + std::to_string(tried) + "\nBonding positions: " + std::to_string(bonding) +
         "  (worst one shown here)\ndG = " + dG + "\n5'-" + top + "-3'\n   " + marks + "\n3'-" + bottom + "-5'\n\n";
}

}  // namespace thermo_test
