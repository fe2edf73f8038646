// Prices pairs of oligos with the duplex model, one pair a line ("SEQ1 SEQ2"
// or "SEQ1,SEQ2") on standard input, one deltaG a line on standard output;
// with --draw also the duplex found (pairs "i:j", 0-based from the 5' ends);
// with --price each line also gives a duplex ("SEQ1 SEQ2 i:j i:j ...") and
// its price is written. Used by the comparison with ntthal.
// Arguments: [--draw | --price] [KELVIN [MG [MONOVALENT [DNTP]]]].
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "thermo/duplex_model.hpp"

int main(int argc, char **argv) {
  bool draw = false, price = false;
  int arg = 1;
  if (arg < argc && std::strcmp(argv[arg], "--draw") == 0) draw = true, arg++;
  else if (arg < argc && std::strcmp(argv[arg], "--price") == 0) price = true, arg++;
  DGParams p;
  float *fields[] = {&p.temperature, &p.magnesium, &p.monovalent, &p.dNTP};
  for (int f = 0; f < 4 && arg < argc; f++, arg++) *fields[f] = std::strtof(argv[arg], nullptr);
  const DuplexTable table = build_duplex_table(p);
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
    if (price) {
      std::vector<std::pair<int, int>> pairs;
      for (std::string p; fields >> p;) {
        const size_t colon = p.find(':');
        pairs.emplace_back(std::atoi(p.c_str()), std::atoi(p.c_str() + colon + 1));
      }
      std::printf("%.2f\n", price_duplex(table, a.variants.data(), a.length, b.variants.data(), b.length, pairs));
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
  return 0;
}
