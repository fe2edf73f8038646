// The tables a run writes for other tools of the field: pools as TSV, the
// scheme BED with its new pools, the amplicons as BED6, the bonds as TSV and a
// JSON summary for pipelines. Each file is written whole or not at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/monitor_stage.hpp"
#include "driver/options.hpp"
#include "genome/amplicons.hpp"
#include "genome/offtarget.hpp"
#include "genome/scheme_genome.hpp"
#include "pooling/pool_search.hpp"

// A product of the genome check where it lies: 0-based, half-open, whatever
// the genome's format, on the strand of its start primer.
struct PlacedProduct {
  int32_t amplicon;
  std::string chrom;
  uint32_t start, end;
  char strand;
};
std::vector<PlacedProduct> placed_products(const AmpliconFindings &findings);

// The genome check in numbers, with its products placed.
struct GenomeCheckSummary {
  int primers = 0, primersFound = 0;
  int amplicons = 0, ampliconsFound = 0;
  int overlaps = 0;
  std::vector<PlacedProduct> products;
};
GenomeCheckSummary genome_check_summary(const AmpliconFindings &findings, const std::vector<uint8_t> &overlaps,
                                        const PrimerSet &set);

// What the stages of a run found, as the table outputs read it.
struct RunFacts {
  std::vector<int32_t> groupLeader;  // per primer; empty when no grouping was done
  std::vector<int32_t> fixedPool;    // per primer
  std::vector<int32_t> pools;        // per primer, from 0; empty before pooling
  int numPools = 0;
  std::vector<int32_t> ampliconOf;   // per primer: its amplicon (by pairing), or -1
  std::vector<AmpliconPrimers> amplicons;  // the main pair of each amplicon
  bool genomeChecked = false;
  GenomeCheckSummary genome;         // when the genome check ran
  bool schemePlaced = false;         // amplicons placed by a scheme's coordinates
  SchemeLayout scheme;
  bool searched = false;
  PoolSearchOutcome search;
  const MonitorOutcome *monitor = nullptr;  // the panel against many genomes, when monitored
  const OfftargetFindings *offtarget = nullptr;  // off-target products, when they were searched for
};

// The bases of primer i as the pool files write them.
std::string primer_bases(int i, const PrimerSet &set);

// Column 5 of a scheme line replaced by the new pool, keeping any text
// before the pool's number ("nCoV-2019_1" becomes "nCoV-2019_2").
std::string with_pool_field(const std::string &line, char sep, int pool);

// True when any table output was asked for.
bool wants_field_outputs(const BatchSettings &settings);

// Fills the grouping and pairing of `facts` where the stages left them empty.
void complete_run_facts(const BatchSettings &settings, RunFacts &facts);

// Writes every table output asked for. Returns 0, or 1 when one could not be
// written (after "Could not write to %s").
int write_field_outputs(BatchSettings &settings, const RunFacts &facts);
