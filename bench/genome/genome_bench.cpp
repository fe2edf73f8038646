// Speed of the genome lookup and of the whole genome stage: `look` on random
// windows against a 2,000-primer table, the exact .2bit scan alone with
// panels of 100 to 1,000 amplicons, a 100-Mbase genome of one sequence or
// of 24 scanned alone on one thread and on two (beside a perfectly parallel
// reference loop that tells what a busy machine gives two threads), and a generated 200-Mbase
// genome with 1,000 planted amplicons, as .2bit and as FASTA, scanned by the
// thread team.
#include <benchmark/benchmark.h>
#include <omp.h>
#include <sys/resource.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <random>
#include <string>

#include "genome/amplicons.hpp"
#include "genome/genome_scan.hpp"
#include "genome/mismatch_lookup.hpp"
#include "genome/primer_lookup.hpp"
#include "primers/primer_file.hpp"

#include "../quiet_stderr.hpp"

namespace {

constexpr const char *bases = "ACGT";

std::string revcomp(const std::string &s) {
  std::string r(s.rbegin(), s.rend());
  for (char &c : r) c = c == 'A' ? 'T' : c == 'T' ? 'A' : c == 'C' ? 'G' : 'C';
  return r;
}

struct Panel {
  std::vector<std::string> forward, reverse;  // per amplicon
  PrimerSet set;
};

// 1,000 amplicons of random primers, 18 to 30 bases.
Panel &panel() {
  static Panel p = [] {
    Panel p;
    std::mt19937 rng(42);
    std::string text;
    for (int a = 0; a < 1000; a++) {
      for (int side = 0; side < 2; side++) {
        std::string s(18 + rng() % 13, 'A');
        for (char &c : s) c = bases[rng() % 4];
        (side ? p.reverse : p.forward).push_back(s);
        text += ">amp" + std::to_string(a) + (side ? "-R\n" : "-F\n") + s + "\n";
      }
    }
    FILE *f = fmemopen(text.data(), text.size(), "r");
    QuietStderr quiet;
    load_primers(p.set, f);
    return p;
  }();
  return p;
}

void build_lookup() {
  std::vector<int32_t> of;
  auto amps = pair_amplicons(panel().set, of);
  build_lookup_table(amps, panel().set);
  primerHits.assign(static_cast<size_t>(panel().set.numPrimers), 0);
  init_event_lists(1);
}

std::vector<uint64_t> random_windows(size_t n) {
  std::mt19937_64 rng(7);
  std::vector<uint64_t> w(n);
  for (auto &x : w) x = rng();
  return w;
}

void BM_LookRandomWindows(benchmark::State &state) {
  build_lookup();
  auto windows = random_windows(1 << 20);
  for (auto _ : state) {
    for (uint64_t w : windows) look(w, ~uint64_t(0), 0, 1);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * windows.size()));
  free_lookup_state();
}
BENCHMARK(BM_LookRandomWindows)->Unit(benchmark::kMillisecond);

// The same windows through the binary search alone, without the pre-filter.
void BM_LookBinarySearchOnly(benchmark::State &state) {
  build_lookup();
  auto windows = random_windows(1 << 20);
  for (auto _ : state) {
    for (uint64_t w : windows) look_candidates(w, ~uint64_t(0), 0, 1);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * windows.size()));
  free_lookup_state();
}
BENCHMARK(BM_LookBinarySearchOnly)->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------ whole scan

void put32(FILE *f, uint32_t v) { std::fwrite(&v, 4, 1, f); }

int code_of(char c) { return c == 'C' ? 1 : c == 'A' ? 2 : c == 'G' ? 3 : 0; }

void set_base(std::vector<uint8_t> &packed, size_t i, char c) {
  unsigned shift = 6 - 2 * (i & 3);
  packed[i >> 2] = static_cast<uint8_t>((packed[i >> 2] & ~(3u << shift)) | (code_of(c) << shift));
}

// The packed bases of one sequence as FASTA lines of 60 letters, with its
// N blocks as runs of N.
void write_fasta_sequence(FILE *f, const std::string &name, const std::vector<uint8_t> &packed, uint32_t size,
                          uint32_t blocks, uint32_t blockStep, uint32_t blockLen) {
  std::fprintf(f, ">%s\n", name.c_str());
  std::string line;
  for (uint32_t i = 0; i < size; i++) {
    const bool unknown = i / blockStep < blocks && i % blockStep < blockLen;
    line += unknown ? 'N' : "TCAG"[(packed[i >> 2] >> (6 - 2 * (i & 3))) & 3];
    if (line.size() == 60 || i + 1 == size) {
      line += '\n';
      std::fwrite(line.data(), 1, line.size(), f);
      line.clear();
    }
  }
}

// A little-endian .2bit of `total` random bases in `sequences` sequences,
// each with a few N blocks, and every amplicon of the panel planted once;
// with `fasta`, the same genome as FASTA.
std::string make_genome(uint64_t total, int sequences, bool fasta = false) {
  std::string path = "/tmp/ambrel-bench-genome-" + std::to_string(getpid()) + (fasta ? ".fa" : ".2bit");
  FILE *f = std::fopen(path.c_str(), "wb");
  std::mt19937_64 rng(99);
  const uint32_t size = static_cast<uint32_t>(total / sequences);
  const int nBlocks = 4;
  if (!fasta) {
    put32(f, 0x1A412743);
    put32(f, 0);
    put32(f, static_cast<uint32_t>(sequences));
    put32(f, 0);
    uint64_t recordBytes = 4 + 4 + 8 * nBlocks + 4 + 4 + (size + 3) / 4;
    uint64_t offset = 16;
    for (int s = 0; s < sequences; s++) offset += 1 + std::to_string(s + 1).size() + 3 + 4;
    for (int s = 0; s < sequences; s++) {
      std::string name = "chr" + std::to_string(s + 1);
      std::fputc(static_cast<int>(name.size()), f);
      std::fwrite(name.data(), 1, name.size(), f);
      put32(f, static_cast<uint32_t>(offset + s * recordBytes));
    }
  }
  Panel &p = panel();
  std::vector<uint8_t> packed((size + 3) / 4);
  for (int s = 0; s < sequences; s++) {
    for (size_t i = 0; i + 8 <= packed.size(); i += 8) {
      uint64_t r = rng();
      std::memcpy(&packed[i], &r, 8);
    }
    // Amplicons s, s + sequences, ... : forward primer, then the reverse
    // primer's complement 150 to 220 bases after the forward primer's start.
    for (size_t a = static_cast<size_t>(s); a < p.forward.size(); a += static_cast<size_t>(sequences)) {
      size_t at = 1000000 + (a / sequences) * 100000 + rng() % 1000;
      size_t len = 150 + rng() % 71;
      if (at + len > size) continue;  // a genome too small for all of them
      std::string rc = revcomp(p.reverse[a]);
      for (size_t k = 0; k < p.forward[a].size(); k++) set_base(packed, at + k, p.forward[a][k]);
      for (size_t k = 0; k < rc.size(); k++) set_base(packed, at + len - rc.size() + k, rc[k]);
    }
    if (fasta) {
      write_fasta_sequence(f, "chr" + std::to_string(s + 1), packed, size, nBlocks, size / nBlocks, 5000);
      continue;
    }
    put32(f, size);
    put32(f, nBlocks);
    for (int b = 0; b < nBlocks; b++) put32(f, static_cast<uint32_t>(b * (size / nBlocks)));
    for (int b = 0; b < nBlocks; b++) put32(f, 5000);
    put32(f, 0);
    put32(f, 0);
    std::fwrite(packed.data(), 1, packed.size(), f);
  }
  std::fclose(f);
  return path;
}

// The exact .2bit scan alone (scan_genome on one thread, progress off) of a
// 200-Mbase genome with a lookup built for the panel's first N amplicons
// (the first argument): the CPU time per base, without the product walk.
// Few amplicons leave the lookup's small first-level filter selective; a
// thousand (4,000 keys) do not, and the scan then tests every window
// against the larger filter.
void BM_ScanTwoBitExact200M(benchmark::State &state) {
  const uint64_t total = 200'000'000;
  const std::string path = make_genome(total, 24);
  std::vector<int32_t> of;
  std::vector<AmpliconPrimers> amps = pair_amplicons(panel().set, of);
  amps.resize(std::min(amps.size(), static_cast<size_t>(state.range(0))));
  {
    QuietStderr quiet;
    build_lookup_table(amps, panel().set);
  }
  primerHits.assign(static_cast<size_t>(panel().set.numPrimers), 0);
  omp_set_num_threads(1);
  size_t sequences = 0;
  for (auto _ : state) {
    FILE *f = std::fopen(path.c_str(), "rb");
    sequences = scan_genome(f, false, nullptr, false).size();
    std::fclose(f);
  }
  free_lookup_state();
  std::remove(path.c_str());
  state.counters["sequences"] = static_cast<double>(sequences);
  state.counters["CPU_s_per_base"] = benchmark::Counter(static_cast<double>(total) * state.iterations(),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                 benchmark::Counter::OneK::kIs1000);
}
BENCHMARK(BM_ScanTwoBitExact200M)->Arg(100)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

// CPU seconds each thread of the process has used so far, by thread id.
std::map<int, double> thread_cpu() {
  std::map<int, double> cpu;
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "stat");
    std::string line;
    std::getline(in, line);
    // Fields 14 and 15 (user and system ticks); field 3 follows the name.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string skip;
    for (int field = 3; field <= 13; field++) fields >> skip;
    double user = 0, system = 0;
    fields >> user >> system;
    cpu[std::stoi(task.path().filename().string())] = (user + system) / tick;
  }
  return cpu;
}

// The scan alone (scan_genome, progress off) of a 100-Mbase genome in one
// sequence or in 24, as .2bit or FASTA, with the panel's first 100
// amplicons placed exactly or with 2 mismatches, on one thread or two. Wall
// time, and the CPU time of the whole process (every thread): with one
// sequence, two threads can only gain by scanning it in pieces. On a busy
// machine the wall time says little, so the CPU seconds of the busiest
// thread per scan are counted too (`busiest_s`, from /proc, 10 ms ticks):
// on idle cores the scan would take about that long.
// Arguments: threads, FASTA (1) or .2bit (0), mismatches, sequences.
void BM_ScanSplit100M(benchmark::State &state) {
  const uint64_t total = 100'000'000;
  const std::string path = make_genome(total, static_cast<int>(state.range(3)), state.range(1) == 1);
  std::vector<int32_t> of;
  std::vector<AmpliconPrimers> amps = pair_amplicons(panel().set, of);
  amps.resize(100);
  MismatchTable table;
  {
    QuietStderr quiet;
    build_lookup_table(amps, panel().set);
    if (state.range(2) > 0) build_mismatch_table(amps, panel().set, static_cast<int>(state.range(2)), table);
  }
  primerHits.assign(static_cast<size_t>(panel().set.numPrimers), 0);
  omp_set_num_threads(static_cast<int>(state.range(0)));
  size_t events = 0;
  const std::map<int, double> before = thread_cpu();
  for (auto _ : state) {
    FILE *f = std::fopen(path.c_str(), "rb");
    scan_genome(f, false, state.range(2) > 0 ? &table : nullptr, false);
    std::fclose(f);
    events = 0;
    for (const EventList &list : eventLists) events += list.events.size();
  }
  double busiest = 0;
  for (const auto &[thread, seconds] : thread_cpu()) {
    const auto was = before.find(thread);
    busiest = std::max(busiest, seconds - (was == before.end() ? 0 : was->second));
  }
  free_lookup_state();
  std::remove(path.c_str());
  state.counters["events"] = static_cast<double>(events);
  state.counters["busiest_s"] = busiest / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ScanSplit100M)
    ->ArgsProduct({{1, 2}, {0, 1}, {0, 2}, {1, 24}})
    ->ArgNames({"threads", "fasta", "mismatches", "seqs"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(5);

// What the machine gives two threads at the moment: a fixed amount of pure
// arithmetic (no memory traffic) shared evenly by the team. On two idle
// cores two threads take half the wall time of one; on a machine busy with
// other work the ratio says how much of a second core there was to have,
// the ceiling for any scan measured beside it.
void BM_PerfectlyParallelReference(benchmark::State &state) {
  omp_set_num_threads(static_cast<int>(state.range(0)));
  constexpr long steps = 1L << 28;
  for (auto _ : state) {
    uint64_t sum = 0;
#pragma omp parallel for schedule(static) reduction(+ : sum)
    for (long chunk = 0; chunk < 64; chunk++) {
      uint64_t x = static_cast<uint64_t>(chunk) + 1;
      for (long i = 0; i < steps / 64; i++) x = x * 6364136223846793005ull + 1442695040888963407ull;
      sum += x;
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_PerfectlyParallelReference)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(5);

// Runs the whole genome stage on the genome at `path` (`total` bases) with
// placement allowing `mismatches`, standard error silenced; removes the file.
void check_genome(benchmark::State &state, const std::string &path, uint64_t total, int mismatches) {
  int numAmplicons = 0;
  for (auto _ : state) {
    QuietStderr quiet;
    AmpliconOverlaps overlaps =
        check_amplicons(std::fopen(path.c_str(), "rb"), nullptr, panel().set, {220, false, true, mismatches});
    numAmplicons = overlaps.numAmplicons;
    benchmark::DoNotOptimize(overlaps.ampliconOverlaps.data());
  }
  std::remove(path.c_str());
  state.counters["bases/s"] = benchmark::Counter(static_cast<double>(total) * state.iterations(),
                                                 benchmark::Counter::kIsRate);
  state.counters["amplicons"] = numAmplicons;
}

// The whole genome stage as the program runs it: pairing, lookup table,
// scan, product walk and reports (standard error silenced); the second
// argument 1 for the genome as FASTA.
void BM_CheckAmplicons200M(benchmark::State &state) {
  const uint64_t total = 200'000'000;
  std::string path = make_genome(total, 24, state.range(1) == 1);
  omp_set_num_threads(static_cast<int>(state.range(0)));
  check_genome(state, path, total, 0);
  rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  state.counters["peakRSS_MB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_CheckAmplicons200M)
    ->Args({2, 0})
    ->Args({1, 0})
    ->Args({2, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// The same genome with placement allowing 1 to 3 mismatches (2 threads):
// the planted primers are exact, so this measures the seed lookups and
// their verification on random sequence.
void BM_CheckAmpliconsMismatches200M(benchmark::State &state) {
  const uint64_t total = 200'000'000;
  std::string path = make_genome(total, 24);
  omp_set_num_threads(2);
  check_genome(state, path, total, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_CheckAmpliconsMismatches200M)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
