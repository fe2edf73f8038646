// Prices pairs of oligos with the duplex model, one pair a line ("SEQ1 SEQ2"
// or "SEQ1,SEQ2") on standard input, one deltaG a line on standard output;
// with --draw also the duplex found. Used by the comparison with ntthal.
// Arguments: [--draw] [KELVIN [MG [MONOVALENT [DNTP]]]].
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "thermo/duplex_model.hpp"

int main(int argc, char **argv) {
  bool draw = false;
  int arg = 1;
  if (arg < argc && std::strcmp(argv[arg], "--draw") == 0) draw = true, arg++;
  DGParams p;
  float *fields[] = {&p.temperature, &p.magnesium, &p.monovalent, &p.dNTP};
  for (int f = 0; f < 4 && arg < argc; f++, arg++) *fields[f] = std::strtof(argv[arg], nullptr);
  const DuplexTable table = build_duplex_table(p);
  std::string line;
  while (std::getline(std::cin, line)) {
    const size_t cut = line.find_first_of(" ,\t");
    if (cut == std::string::npos) continue;
    const std::string s1 = line.substr(0, cut), s2 = line.substr(cut + 1);
    const DuplexOligo a = duplex_oligo(s1.data(), s1.size()), b = duplex_oligo(s2.data(), s2.size());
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
