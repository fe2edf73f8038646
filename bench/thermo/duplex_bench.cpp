// Speed of the duplex model of deltaG beside ntthal (Debian primer3), side by
// side in one run on the same primers: all pairs (self-pairs included) of a
// panel of random 20-30 base primers, one core. ntthal is fed every pair on
// one interactive run (-i), so its figure excludes process starts, and is
// timed by its own CPU time (user + system), as the model is by the
// benchmark's CPU time, so that other load on the machine counts for neither.
// It is skipped when ntthal is not installed.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_panels.hpp"
#include "thermo/duplex_model.hpp"

namespace {

using thermo_bench::random_primers;
using thermo_bench::ScratchFile;

// CPU seconds used by finished child processes so far.
double children_cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

constexpr int panelSize = 200;  // 20,100 pairs

// Every pair of the panel once per iteration.
void BM_duplex_all_pairs(benchmark::State &state) {
  DGParams p;
  p.temperature = static_cast<float>(state.range(0)) + 273.15f;
  const DuplexTable table = build_duplex_table(p);
  std::vector<DuplexOligo> oligos;
  for (const std::string &s : random_primers(panelSize, 7)) oligos.push_back(duplex_oligo(s.data(), s.size()));
  int64_t pairs = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < oligos.size(); i++)
      for (size_t j = i; j < oligos.size(); j++) benchmark::DoNotOptimize(duplex_dG(table, oligos[i], oligos[j]));
    pairs += panelSize * (panelSize + 1) / 2;
  }
  state.SetItemsProcessed(pairs);
}
BENCHMARK(BM_duplex_all_pairs)->Arg(37)->Arg(45)->ArgName("celsius")->Unit(benchmark::kMillisecond);

// The same pairs through one `ntthal -i -r -t CELSIUS` run (its other settings
// at their defaults: 50 mM monovalent, no Mg2+ or dNTP, as --dg's).
void BM_ntthal_all_pairs(benchmark::State &state) {
  if (std::system("command -v ntthal >/dev/null 2>&1") != 0) {
    state.SkipWithError("ntthal is not installed");
    return;
  }
  const auto panel = random_primers(panelSize, 7);
  std::string pairText;
  for (size_t i = 0; i < panel.size(); i++)
    for (size_t j = i; j < panel.size(); j++) pairText += panel[i] + "," + panel[j] + "\n";
  const ScratchFile pairFile(pairText);
  if (pairFile.path().empty()) {
    state.SkipWithError("cannot create the pair file");
    return;
  }
  const std::string command =
      "ntthal -i -r -t " + std::to_string(state.range(0)) + " <" + pairFile.path() + " >/dev/null 2>&1";
  int64_t pairs = 0;
  for (auto _ : state) {
    const double before = children_cpu_seconds();
    const int status = std::system(command.c_str());
    const double used = children_cpu_seconds() - before;
    if (status != 0) state.SkipWithError("ntthal failed");
    state.SetIterationTime(used);
    pairs += panelSize * (panelSize + 1) / 2;
  }
  state.SetItemsProcessed(pairs);
}
BENCHMARK(BM_ntthal_all_pairs)->Arg(37)->Arg(45)->ArgName("celsius")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
