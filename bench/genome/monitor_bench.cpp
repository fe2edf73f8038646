// Speed of the panel monitor: the best sites of a 218-primer tiling panel in
// one SARS-CoV-2-sized genome (exact copies of the reference, genomes with
// point changes, and genomes with an N run where amplicons dropped out), and
// a whole stream of 500 such genomes beside the mere reading of the same text.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "genome/monitor.hpp"
#include "primers/compressed_input.hpp"
#include "primers/primer_file.hpp"

#include "../quiet_stderr.hpp"

namespace {

std::string revcomp(const std::string &s) {
  std::string r(s.rbegin(), s.rend());
  for (char &c : r) c = c == 'A' ? 'T' : c == 'T' ? 'A' : c == 'C' ? 'G' : 'C';
  return r;
}

// A random 29,903-base reference tiled by 98 amplicons of about 400 bases,
// with 11 alternates a side, as the ARTIC V3 panel is.
struct Tiling {
  std::string reference;
  PrimerSet set;
  MonitorPanel panel;
};

Tiling &tiling() {
  static Tiling t = [] {
    Tiling t;
    std::mt19937 rng(7);
    for (int i = 0; i < 29903; i++) t.reference.push_back("ACGT"[rng() % 4]);
    std::string text;
    for (int a = 0; a < 98; a++) {
      const size_t start = 30 + static_cast<size_t>(a) * 300;
      const std::string stem = ">amp" + std::to_string(a) + "-";
      text += stem + "F\n" + t.reference.substr(start, 24) + "\n";
      text += stem + "R\n" + revcomp(t.reference.substr(start + 370, 25)) + "\n";
      if (a % 9 == 0) {
        text += stem + "G\n" + t.reference.substr(start + 4, 26) + "\n";
        text += stem + "S\n" + revcomp(t.reference.substr(start + 360, 24)) + "\n";
      }
    }
    FILE *f = fmemopen(text.data(), text.size(), "r");
    QuietStderr quiet;
    load_primers(t.set, f);
    t.panel = prepare_monitor_panel(t.set, 6);
    std::vector<uint8_t> codes;
    for (char c : t.reference) codes.push_back(static_cast<uint8_t>(base_code(static_cast<unsigned char>(c))));
    set_monitor_reference(t.panel, codes, "reference");
    return t;
  }();
  return t;
}

// Genome `k` of a kind: 0 the reference, 1 with 30 point changes, 2 with
// those and a 400-base N run.
std::string variant(int kind, unsigned k) {
  std::string g = tiling().reference;
  std::mt19937 rng(k);
  if (kind >= 1)
    for (int i = 0; i < 30; i++) g[rng() % g.size()] = "ACGT"[rng() % 4];
  if (kind >= 2) g.replace(rng() % (g.size() - 400), 400, std::string(400, 'N'));
  return g;
}

std::vector<uint8_t> codes_of(const std::string &g) {
  std::vector<uint8_t> codes;
  for (char c : g) {
    const int code = base_code(static_cast<unsigned char>(c));
    codes.push_back(code == 15 ? noBase : static_cast<uint8_t>(code));
  }
  return codes;
}

void BM_MonitorOneGenome(benchmark::State &state) {
  const Tiling &t = tiling();
  std::vector<std::vector<uint8_t>> genomes;
  for (unsigned k = 0; k < 64; k++) genomes.push_back(codes_of(variant(static_cast<int>(state.range(0)), k)));
  MonitorScratch scratch;
  std::vector<PrimerSite> sites;
  size_t k = 0;
  for (auto _ : state) {
    find_best_sites(t.panel, genomes[k++ % genomes.size()], sites, scratch);
    benchmark::DoNotOptimize(sites.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(t.reference.size()));
}
BENCHMARK(BM_MonitorOneGenome)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// 500 genomes as FASTA text: a third with N runs, the rest with point changes.
const std::string &stream_text() {
  static const std::string text = [] {
    std::string s;
    for (unsigned k = 0; k < 500; k++) {
      const std::string g = variant(k % 3 == 0 ? 2 : 1, k);
      s += ">g" + std::to_string(k) + "\n";
      for (size_t i = 0; i < g.size(); i += 60) s += g.substr(i, 60) + "\n";
    }
    return s;
  }();
  return text;
}

// The floor: the same text read block by block, each byte looked at once.
void BM_ReadStreamOnly(benchmark::State &state) {
  const std::string &text = stream_text();
  for (auto _ : state) {
    FILE *in = fmemopen(const_cast<char *>(text.data()), text.size(), "rb");
    size_t lines = 0;
    read_plain_blocks(in, "genomes", [&](const char *bytes, size_t n) {
      for (size_t i = 0; i < n; i++) lines += bytes[i] == '\n';
    });
    std::fclose(in);
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadStreamOnly)->Unit(benchmark::kMillisecond);

void BM_MonitorStream(benchmark::State &state) {
  const std::string &text = stream_text();
  Tiling &t = tiling();
  for (auto _ : state) {
    MonitorPanel panel = prepare_monitor_panel(t.set, 6);
    MonitorTally tally;
    FILE *in = fmemopen(const_cast<char *>(text.data()), text.size(), "rb");
    monitor_genomes(in, "genomes", panel, {6, false, nullptr}, tally);
    benchmark::DoNotOptimize(tally.genomes);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_MonitorStream)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
