// Speed of the off-target pairing beyond the scan: pair_sites on one
// sequence's sites of a 200-primer panel (100 amplicons), from sparse sites
// as a random genome gives to primers in repeats with thousands of sites
// each, and the step from the scan's event lists to products for a whole
// genome's worth of sequences.
#include <benchmark/benchmark.h>

#include <random>

#include "genome/offtarget.hpp"

namespace {

constexpr int kPrimers = 200;

std::vector<AmpliconPrimers> amplicons() {
  std::vector<AmpliconPrimers> a;
  for (int i = 0; i < kPrimers; i += 2) a.push_back({i, i + 1});
  return a;
}

// `count` sites of random primers spread over `length` bases, either way.
std::vector<OfftargetSite> random_sites(size_t count, uint32_t length, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<OfftargetSite> sites;
  for (size_t i = 0; i < count; i++) {
    const uint32_t start = std::uniform_int_distribution<uint32_t>(0, length - 20)(rng);
    sites.push_back({start, start + 20, static_cast<int32_t>(rng() % kPrimers), (rng() & 1) != 0});
  }
  return sites;
}

// Sites per sequence of 10 Mbases: 100 (sparse) to 100,000 (a primer in
// repeats every 100 bases); products up to 450 bases.
void PairSites(benchmark::State &state) {
  const std::vector<OfftargetSite> sites = random_sites(static_cast<size_t>(state.range(0)), 10'000'000, 1);
  const OwnPairs own = own_pairs(amplicons());
  size_t products = 0;
  for (auto _ : state) {
    std::vector<OfftargetProduct> p = pair_sites(sites, own, 450);
    products = p.size();
    benchmark::DoNotOptimize(p.data());
  }
  state.counters["products"] = static_cast<double>(products);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(PairSites)->Arg(100)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

// A human-shaped genome's event lists (424 sequences, 10 sites each of a
// panel in a random genome would be fewer) turned into products.
void EventsToProducts(benchmark::State &state) {
  const size_t perSequence = static_cast<size_t>(state.range(0));
  std::vector<EventList> lists(424);
  std::vector<SeqName> names(424);
  std::mt19937 rng(2);
  for (size_t s = 0; s < lists.size(); s++) {
    std::snprintf(names[s].data(), names[s].size(), "chr%zu", s + 1);
    for (size_t i = 0; i < perSequence; i++) {
      const uint32_t start = 1 + std::uniform_int_distribution<uint32_t>(0, 7'000'000)(rng);
      const int32_t codes[] = {1, -1, 2, -2};
      lists[s].events.push_back({static_cast<int32_t>(start + 19), start, static_cast<int32_t>(rng() % 100),
                                 codes[rng() % 4], "p", 0});
    }
  }
  PrimerSet set;
  set.numPrimers = kPrimers;
  static const char *name = "p";
  set.names.assign(kPrimers, name);
  const std::vector<AmpliconPrimers> amps = amplicons();
  for (auto _ : state) {
    OfftargetFindings findings;
    add_offtarget_products(lists, names, false, amps, {}, set, "g.2bit", {450, defaultOfftargetSiteCap}, findings);
    benchmark::DoNotOptimize(findings.products.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(perSequence * lists.size()));
}
BENCHMARK(EventsToProducts)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
