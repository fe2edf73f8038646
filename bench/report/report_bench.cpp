// The visual report's work for a 1,000-amplicon panel (2,000 random primers
// with a tag, 12 pools, every amplicon placed on a 400-kbase genome): the
// per-pool tallies with their bond drawings, and the whole page; and the
// heatmap image of an 8,000-group matrix. The page size is a counter.
#include <benchmark/benchmark.h>


#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "pooling/group_matrix.hpp"
#include "pooling/grouping.hpp"
#include "primers/primer_file.hpp"
#include "primers/tags.hpp"
#include "report/pool_report.hpp"
#include "report/report_html.hpp"

#include "../quiet_stderr.hpp"

namespace {

// prefix followed by the number, built by appending.
std::string numbered(const char *prefix, int n) {
  std::string text = prefix;
  text += std::to_string(n);
  return text;
}

// Built once and shared by the benchmarks below: the generated FASTA text, the set loaded from it,
// its group matrix, a pool for each primer, and the report data the page is written from.
struct Panel {
  PrimerSet set;
  GroupMatrix matrix;
  std::vector<int32_t> pools;
  ReportData data;
  std::string text;
  static constexpr int AMPLICONS = 1000, POOLS = 12;

  Panel() {
    std::mt19937 rng(1);
    text = ">tagF\nACACTGACGACATGGTTCTACA\n";
    for (int a = 0; a < AMPLICONS; a++)
      for (char end : {'F', 'R'}) {
        text += numbered(">amp", a);
        text += '-';
        text += end;
        text += '\n';
        // Each primer gets 18 to 30 random bases, since rng() % 13 adds 0 to 12.
        for (int k = 18 + int(rng() % 13); k > 0; k--) text += "ACGT"[rng() % 4];
        text += "\n";
      }
    // The stream reads straight from the member text, which stays alive as long as the Panel does.
    FILE *in = fmemopen(text.data(), text.size(), "rb");
    // The loader's and the grouping's messages go nowhere.
    {
      QuietStderr quiet;
      load_primers(set, in);
      build_group_matrix(matrix, nullptr, nullptr, set);
    }
    pools.resize(size_t(set.numPrimers));
    // Both ends of amplicon a are primers 2a and 2a+1, so both get pool a % POOLS, the same pool
    // the report gives the amplicon below. For example, primer 25 belongs to amplicon 12 and gets
    // pool 0.
    for (int i = 0; i < set.numPrimers; i++) pools[size_t(i)] = (i / 2) % POOLS;
    data.version = "bench";
    data.numPrimers = set.numPrimers;
    data.numGroups = AMPLICONS;
    data.valueSettings = "bond score";
    data.genomeChecked = true;
    data.sequences = {"chr1", "chr2"};
    for (int a = 0; a < AMPLICONS; a++) {
      ReportAmplicon amplicon;
      // The name joins both ends; amplicon 3 gives "amp3-F/amp3-R".
      amplicon.name = numbered("amp", a) + numbered("-F/amp", a) + "-R";
      amplicon.pool = a % POOLS;
      amplicon.found = true;
      data.amplicons.push_back(amplicon);
      // Amplicons 0-499 go on sequence 0 and 500-999 on sequence 1, each 400 bases after the last.
      // Amplicon 501 gets sequence 1, start 401, end 620, so a 220-base product never reaches the
      // next start.
      const uint32_t start = uint32_t(a % 500) * 400 + 1;
      data.products.push_back({a / 500, start, start + 219, a});
    }
  }
};

Panel &panel() {
  // A function-local static is built on the first call only, so the costly setup is left out of
  // the timings.
  static Panel p;
  return p;
}

void BM_DescribePools(benchmark::State &state) {
  Panel &p = panel();
  // Tags go on before the loop and come off after it, so only describe_pools is timed and the
  // shared set is left untagged for the other benchmark.
  apply_tags(p.set);
  for (auto _ : state) {
    std::vector<ReportPool> pools = describe_pools(p.set, p.pools.data(), Panel::POOLS,
                                                   p.matrix.groupLeader.data(), nullptr, 8);
    benchmark::DoNotOptimize(pools.data());
  }
  remove_tags(p.set);
}
BENCHMARK(BM_DescribePools)->Unit(benchmark::kMillisecond)->UseRealTime();

// Tallies, heatmap and page, as the driver makes them after a run.
void BM_WholeReport1000Amplicons(benchmark::State &state) {
  Panel &p = panel();
  size_t bytes = 0;
  for (auto _ : state) {
    // Each pass works on a copy, so the pools and heatmap never build up in the shared data.
    ReportData d = p.data;
    apply_tags(p.set);
    d.pools = describe_pools(p.set, p.pools.data(), Panel::POOLS, p.matrix.groupLeader.data(), nullptr, 8);
    remove_tags(p.set);
    d.heatmap = heatmap_of(p.matrix, p.pools.data(), p.set);
    FILE *out = std::fopen("/dev/null", "w");
    char *buffer = nullptr;
    size_t size = 0;
    // The page goes to memory first so its size is known; size and buffer are only valid after
    // fclose.
    FILE *counted = open_memstream(&buffer, &size);
    write_html_report(counted, d);
    std::fclose(counted);
    std::fwrite(buffer, 1, size, out);
    std::fclose(out);
    std::free(buffer);
    bytes = size;
  }
  state.counters["page_bytes"] = double(bytes);
}
BENCHMARK(BM_WholeReport1000Amplicons)->Unit(benchmark::kMillisecond)->UseRealTime();

// The heatmap of a large panel: 8,000 lone primers, random values, 4 pools.
void BM_HeatmapImage8000Groups(benchmark::State &state) {
  const int n = 8000;
  static GroupMatrix m;
  static std::vector<int32_t> pools;
  static std::vector<std::string> names;
  static PrimerSet set;
  // The empty pair table marks the first run, so the static inputs are built only once across
  // repeated runs.
  if (m.pairValue.empty()) {
    std::mt19937 rng(2);
    // Scores run from 0 to 16 with a mean of 4.8.
    std::binomial_distribution<int> score(16, 0.3);
    m.pairValue.resize(pair_table_size(n));
    for (int32_t &v : m.pairValue) v = score(rng);
    m.groupLeader.assign(size_t(n), -1);
    pools.resize(size_t(n));
    names.resize(size_t(n));
    set.numPrimers = n;
    for (int i = 0; i < n; i++) {
      pools[size_t(i)] = i % 4;
      names[size_t(i)] = numbered("g", i);
      // set.names holds pointers into the static names, which stay valid because names is never
      // resized after this.
      set.names.push_back(names[size_t(i)].c_str());
    }
  }
  size_t bytes = 0;
  for (auto _ : state) {
    ReportData d;
    d.heatmap = heatmap_of(m, pools.data(), set);
    char *buffer = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&buffer, &size);
    write_html_report(out, d);
    std::fclose(out);
    std::free(buffer);
    bytes = size;
  }
  state.counters["page_bytes"] = double(bytes);
}
BENCHMARK(BM_HeatmapImage8000Groups)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
