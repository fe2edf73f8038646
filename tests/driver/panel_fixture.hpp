// A small panel for end-to-end runs of the whole program: 14 amplicons and a
// three-chromosome genome they are planted on, made by the test code, and a
// run of the program in a fresh folder holding them.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "genome_fixtures.hpp"
#include "run_program.hpp"

namespace driver_test {

struct Panel {
  std::string fasta;
  std::vector<genome_test::GenomeRecord> genome;
};

// 14 amplicons, 12 of them planted on three chromosomes, where the fourth
// of each chromosome overlaps the third, and 2 absent (so that an overlap
// report is written). Primers of random bases bond with each other; primers
// of A and C only cannot, so that the pool search finds a perfect split and
// ends by itself.
inline Panel make_panel(bool bonding) {
  std::mt19937 rng(19);
  auto primer = [&] {
    std::string p;
    const size_t length = 18 + rng() % 8;
    for (size_t i = 0; i < length; i++) p += bonding ? "ACGT"[rng() % 4] : "AC"[rng() % 2];
    return p;
  };
  Panel panel;
  std::vector<std::pair<size_t, std::string>> sites[3];
  for (int a = 0; a < 14; a++) {
    const std::string f = primer(), r = primer();
    panel.fasta += ">amp" + std::to_string(a) + "_F\n" + f + "\n>amp" + std::to_string(a) + "_R\n" + r + "\n";
    if (a >= 12) continue;
    const size_t start = 100 + 400 * static_cast<size_t>(a % 4) - (a % 4 == 3 ? 250 : 0);
    sites[a / 4].push_back({start, f});
    sites[a / 4].push_back({start + 180, ambrel_test::reverse_complement(r)});
  }
  for (int c = 0; c < 3; c++)
    panel.genome.push_back({"chr" + std::to_string(c + 1), genome_test::plant(1700, 40 + c, sites[c])});
  return panel;
}

// Runs ambrel with --threads=`threads`, `args` and the primer file p.fa in a
// fresh folder holding the panel and its genome (g.2bit, g.fa). Returns the
// exit status, stdout and every file the run left, name by name; the whole
// result goes to `result` when given.
inline std::string run_in_fresh_dir(const Panel &panel, std::vector<std::string> args, const std::string &threads,
                                    ambrel_test::RunResult *result = nullptr) {
  ambrel_test::TempDir dir;
  dir.write("p.fa", panel.fasta);
  dir.write("g.2bit", genome_test::make_2bit(panel.genome));
  dir.write("g.fa", genome_test::make_fasta(panel.genome));
  args.insert(args.begin(), "--threads=" + threads);
  args.push_back("p.fa");
  ambrel_test::RunOptions opt;
  opt.workDir = dir.path();
  ambrel_test::RunResult r = ambrel_test::run_ambrel(args, opt);
  std::string outputs = "status " + std::to_string(r.exitStatus) + "\n[stdout]\n" + r.out;
  for (const std::string &name : dir.list())
    if (name != "p.fa" && name != "g.2bit" && name != "g.fa") outputs += "[" + name + "]\n" + dir.read(name);
  if (result) *result = r;
  return outputs;
}

}  // namespace driver_test
