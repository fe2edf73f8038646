// The batch stages in their fixed order: whole-file counts, the checks on the
// pool settings, the genome stage, grouping and suggestion, the pool search
// with its bond listing and pool output, or else the whole-file bond listing.
#include "driver/batch.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <omp.h>
#include <unistd.h>

#include "common/console.hpp"
#include "common/output_file.hpp"
#include "common/memory_budget.hpp"
#include "common/threads.hpp"
#include "driver/field_outputs.hpp"
#include "driver/maintain.hpp"
#include "driver/monitor_stage.hpp"
#include "driver/output_check.hpp"
#include "driver/prompts.hpp"
#include "driver/run_report.hpp"
#include "genome/amplicons.hpp"
#include "genome/offtarget.hpp"
#include "genome/scheme_genome.hpp"
#include "pooling/group_matrix.hpp"
#include "pooling/grouping.hpp"
#include "pooling/overlap_conflicts.hpp"
#include "pooling/pool_memory.hpp"
#include "pooling/pool_search.hpp"
#include "pooling/pool_stats.hpp"
#include "pooling/pool_suggest.hpp"
#include "primers/primer_file.hpp"
#include "primers/primer_output.hpp"
#include "primers/scheme_file.hpp"
#include "primers/tags.hpp"

namespace {

// What the genome stage hands to the group matrix.
struct GenomeData {
  AmpliconOverlaps overlaps;  // not known: no genome check
  AmpliconCheckSummary summary;
  bool checked = false;  // --genome= was given
  bool poolsMade = false;
  int overlapsInPools = 0;  // overlapping amplicon pairs left in one pool
  AmpliconFindings findings;  // for the visual report
  bool outputFailed = false;  // the MultiPLX file was not written whole
  SchemeLayout scheme;        // a scheme BED's amplicons from its coordinates
  // Off-target products on the genome and the backgrounds, and the overlaps
  // with their amplicon pairs added, which the pool search keeps apart.
  OfftargetFindings offtarget;
  AmpliconOverlaps conflicts;
  int offtargetInPools = 0;  // primer pairs with an off-target product left in one pool
};

// What pooling leaves for the visual report: the matrix (kept only when a
// report is asked for) and the pools.
struct PoolData {
  GroupMatrix matrix;
  std::vector<int32_t> pools;
  RunFacts facts;  // groups, pools and search, for the table outputs
};

// The pools a scheme or primer table came with, per primer from 0, and how
// many there are; empty when not every row names one.
std::vector<int32_t> given_pools(const BatchSettings &settings, int &numPools) {
  numPools = 0;
  std::vector<int32_t> pools;
  if (!settings.scheme.has_pools() || settings.scheme.rows.size() != static_cast<size_t>(settings.set.numPrimers))
    return pools;
  for (const SchemeRow &row : settings.scheme.rows) {
    pools.push_back(row.poolNumber - 1);
    numPools = std::max(numPools, row.poolNumber);
  }
  return pools;
}

// The statistics of the pools that a scheme or primer table was published
// with, as the search reports its own, so that both can be compared.
void show_published_pools(const BatchSettings &settings, const GroupMatrix &matrix) {
  int numPools = 0;
  std::vector<int32_t> pools = given_pools(settings, numPools);
  if (pools.empty() || matrix.pairValue.empty()) return;
  std::fprintf(stderr, "Published pools of %s:\n", settings.scheme.path.c_str());
  print_pool_stats_heading(stderr, pair_measure(settings).deltaG());
  print_split_summary(pair_measure(settings), pools.data(), matrix.pairValue.data(), settings.set);
  std::vector<int32_t> sizes =
      count_pool_sizes(pools.data(), settings.set.numPrimers, numPools, matrix.groupLeader.data());
  if (!sizes.empty()) print_pool_sizes(sizes.data(), numPools);
}

// Amplicon pairs that overlap in the genome and share a pool.
int overlaps_in_pools(const GenomeData &genome, const std::vector<int32_t> &pools, const PrimerSet &set) {
  const AmpliconOverlaps &overlaps = genome.overlaps;
  const size_t n = static_cast<size_t>(overlaps.numAmplicons);
  if (overlaps.ampliconOverlaps.size() != n * n || overlaps.ampliconOf.empty()) return 0;
  std::vector<int32_t> poolOf(n, -1);
  for (size_t i = 0; i < overlaps.ampliconOf.size() && i < static_cast<size_t>(set.numPrimers); i++) {
    int32_t a = overlaps.ampliconOf[i];
    if (a >= 0 && static_cast<size_t>(a) < n && poolOf[static_cast<size_t>(a)] < 0)
      poolOf[static_cast<size_t>(a)] = pools[i];
  }
  int count = 0;
  for (size_t a = 0; a < n; a++)
    for (size_t b = a + 1; b < n; b++)
      count += overlaps.ampliconOverlaps[a * n + b] && poolOf[a] >= 0 && poolOf[a] == poolOf[b];
  return count;
}

// Names each amplicon the genome check could not place, with the pool the
// search gave it: its overlaps with the others are unknown. A split proven
// the best possible is so only for the amplicons whose places are known, and
// the line after the proof says so.
void name_unplaced(const GenomeData &genome, const std::vector<int32_t> &pools, const PrimerSet &set,
                   bool provenBest) {
  const std::vector<int32_t> &byScheme = genome.scheme.ampliconOf;
  int unknown = 0;
  for (const AmpliconPrimers &a : genome.summary.unplaced) {
    // A scheme's coordinates place it, whatever the scan found.
    if (a.forward >= 0 && static_cast<size_t>(a.forward) < byScheme.size() &&
        byScheme[static_cast<size_t>(a.forward)] >= 0)
      continue;
    std::fprintf(stderr, "%s/%s pooled without genome position (pool %d): its overlaps are unknown\n",
                 set.names[static_cast<size_t>(a.forward)], set.names[static_cast<size_t>(a.reverse)],
                 pools[static_cast<size_t>(a.forward)] + 1);
    unknown++;
  }
  if (provenBest && unknown > 0)
    std::fprintf(stderr, "The split is the best possible for the %d placed amplicons; %d have unknown overlaps\n",
                 genome.overlaps.numAmplicons - unknown, unknown);
}

// a / b rounded up, for counts of 0 and up over a count of 1 and up; exact
// for every such int (a pool forced by "@2147483647:" makes b that large).
int ceil_div(int a, int b) { return a / b + (a % b != 0); }

// --counts: the whole-file table, or with --self-omit the statistics of the
// whole set as one pool over the group-folded matrix.
void show_counts(BatchSettings &settings) {
  const PairMeasure measure = pair_measure(settings);
  if (settings.selfOmit) {
    GroupMatrix matrix;
    std::vector<int64_t> betweenGroups;  // the primer pairs beside the group pairs, to compare with --counts
    build_group_matrix(matrix, measure.table, nullptr, settings.set, !settings.quiet, &betweenGroups);
    if (!matrix.pairValue.empty()) {
      std::vector<int32_t> pools;
      if (!check_alloc("user", __LINE__, {try_resize(pools, (size_t)settings.set.numPrimers)})) {
        print_pool_statistics(measure, pools.data(), matrix.pairValue.data(), stdout, settings.set);
        print_primer_pair_counts(betweenGroups, measure.deltaG(), stdout, settings.set);
      }
    }
    free_group_matrix(matrix);
    return;
  }
  apply_tags(settings.set);
  print_pair_counts(measure, stdout, settings.set, !settings.quiet);
  remove_tags(settings.set);
}

// A score threshold is the given one cut toward zero; one beyond the range of
// int is held at its limit, and one that is not a number lists nothing (as
// with deltaG, where no value compares with it).
int score_threshold(float t) {
  if (std::isnan(t) || t >= 2147483648.0f) return INT_MAX;
  if (t <= -2147483648.0f) return INT_MIN;
  return (int)t;
}

// The strongest bonds on standard output, of the whole set or (with pools)
// of primers sharing a pool.
void list_bonds(BatchSettings &settings, const int32_t *pools) {
  apply_tags(settings.set);
  print_strongest_bonds(pair_measure(settings), stdout, pools, settings.bondThreshold,
                        score_threshold(settings.bondThreshold), settings.set, !settings.quiet);
  remove_tags(settings.set);
}

// Whether the pair table (for pooling, or the --self-omit counts) and, with a
// number of pools, the pool search fit in the memory budget; when they do not,
// says what they need and what the budget is. Checked before the table is
// made, so that a panel too large fails at once instead of hours later.
bool fits_memory_budget(const BatchSettings &settings, int numPools) {
  const bool pooling = settings.numPools != 0 || settings.suggestPools;
  if (!pooling && !(settings.showCounts && settings.selfOmit)) return true;
  const uint64_t budget = settings.memoryBudget ? settings.memoryBudget : default_memory_budget();
  if (budget == 0) return true;  // the machine's memory is not known
  const int searchThreads = settings.seedless ? 1 : omp_get_max_threads();
  const uint64_t needed = pooling_memory_needed(settings.set.numPrimers, pooling ? numPools : 0, searchThreads);
  if (needed <= budget) return true;
  std::fprintf(stderr,
               "Not enough memory: %d primers need %s for the pair table%s, over the budget of %s (--memory=GB)\n",
               settings.set.numPrimers, memory_size_text(needed).c_str(),
               pooling && numPools >= 2 ? " and the pool search" : "", memory_size_text(budget).c_str());
  return false;
}

// "Can't do that" with the advice on a maximum pool size; the caller ends
// the run with status 1.
void refuse_max_count(int numPools, int minPerPool, int numPrimers) {
  std::fputs("Can't do that: --max-count is too low!\n", stderr);
  print_max_count_advice(numPools, minPerPool, numPrimers);
}

// Per primer, a group leader's total amplicon length: the first product found
// of each amplicon, counted for the group of its forward primer. Empty when
// the genome check did not run or found nothing.
std::vector<int64_t> group_lengths(const GenomeData &genome, const GroupMatrix &matrix, int n) {
  const AmpliconFindings &f = genome.findings;
  if (!genome.checked || f.products.empty() || matrix.groupLeader.size() != static_cast<size_t>(n)) return {};
  std::vector<int64_t> length(static_cast<size_t>(n), 0);
  std::vector<uint8_t> counted(f.amplicons.size(), 0);
  for (const AmpliconProduct &p : f.products) {
    if (p.amplicon < 0 || static_cast<size_t>(p.amplicon) >= f.amplicons.size() || counted[p.amplicon]) continue;
    counted[p.amplicon] = 1;
    const int32_t forward = f.amplicons[p.amplicon].forward;
    if (forward < 0 || forward >= n) continue;
    const int32_t leader = matrix.groupLeader[forward] == -1 ? forward : matrix.groupLeader[forward];
    length[leader] += static_cast<int64_t>(p.end) - p.start + 1;
  }
  return length;
}

constexpr double kDefaultStall = 60;

// The search settings beyond the time limit: --stall, --balance (with the
// amplicon lengths, which the per-pool lines show as well), and the status
// line when standard error is a terminal.
PoolSearchOptions search_options(const BatchSettings &settings, const GenomeData &genome, const GroupMatrix &matrix) {
  PoolSearchOptions options;
  options.stallSeconds = settings.stallSeconds;
  // Without a time limit a search that cannot prove its best stops once the
  // best has stood for a minute, or for as long as it took to find, if longer.
  if (settings.timeLimitMinutes == 0) options.defaultStallSeconds = kDefaultStall;
  options.balance.on = settings.balance;
  options.balance.groupLength = group_lengths(genome, matrix, settings.set.numPrimers);
  options.statusLine = isatty(2) && !settings.quiet;
  options.showProgress = !settings.quiet;
  options.giveUpMoves = settings.giveUpMoves;
  options.memoryBudget = settings.memoryBudget ? settings.memoryBudget : default_memory_budget();
  // The pools come out numbered as the scheme or table numbered them.
  int numGiven = 0;
  options.givenPools = given_pools(settings, numGiven);
  return options;
}

// What the pool search keeps apart: the amplicons that overlap, and those
// whose primers form off-target products when they were searched for.
const AmpliconOverlaps &pool_conflicts(const GenomeData &genome) {
  return genome.offtarget.searched ? genome.conflicts : genome.overlaps;
}

// Names what makes every split leave overlapping amplicons in one pool, before
// the search. Such a search ends as soon as its overlaps are as few as the
// conflicts allow; where that cannot be shown, without --stall it stops once
// its best has stood for a few seconds (or as long as it took to find).
constexpr double kStallWhenUnavoidable = 5;
void say_unavoidable_overlaps(const BatchSettings &settings, const GenomeData &genome, const GroupMatrix &matrix,
                              PoolSearchOptions &options) {
  const AmpliconOverlaps &overlaps = pool_conflicts(genome);
  const OverlapConflict conflict = unavoidable_overlaps(overlaps, matrix.groupLeader, settings.numPools);
  if (conflict.amplicons.empty()) return;
  std::string names;
  for (int32_t a : conflict.amplicons) {
    if (!names.empty()) names.append(", ");
    bool first = true;
    for (size_t i = 0; i < overlaps.ampliconOf.size(); i++) {
      if (overlaps.ampliconOf[i] != a) continue;
      if (!first) names.push_back('/');
      names.append(settings.set.names[i]);
      first = false;
    }
  }
  std::fprintf(stderr, "No split into %d pools keeps these amplicons apart (%s): %s\n", settings.numPools,
               conflict.cycle                    ? "each overlaps the next, and the last the first"
               : conflict.amplicons.size() == 2 ? "one group, so one pool"
                                                : "each overlaps every other",
               names.c_str());
  if (genome.offtarget.searched)
    std::fputs("(Amplicons whose primers form an off-target product count as overlapping.)\n", stderr);
  if (options.stallSeconds <= 0) {
    options.defaultStallSeconds = kStallWhenUnavoidable;
    std::fprintf(stderr,
                 "The search stops when its best has not improved for %.0f seconds, or for as long as it took to find "
                 "it (--stall sets another time)\n",
                 kStallWhenUnavoidable);
  }
}

// Grouping, suggestion, search, bond listing and pool output. Returns the
// exit status, or -1 to go on. The matrix is released on the way unless a
// visual report will want it.
int pool_primers(BatchSettings &settings, GenomeData &genome, PoolData &result) {
  const DGTable *table = pair_measure(settings).table;
  GroupMatrix &matrix = result.matrix;
  build_group_matrix(matrix, table, &pool_conflicts(genome), settings.set, !settings.quiet);
  if (settings.numPools != 0) show_published_pools(settings, matrix);
  result.facts.groupLeader = matrix.groupLeader;
  result.facts.fixedPool = matrix.fixedPool;
  if (settings.suggestPools || settings.numPools == -1) {
    int suggestion = suggest_pools(table, settings.set, matrix, !settings.quiet);
    std::fprintf(stderr, "Computer suggestion is %d pools.\n", suggestion);
    if (settings.numPools == -1) {
      // Nothing to divide: the run goes on to its other outputs and its
      // closing status (a failed genome check, --strict) without pools.
      if (suggestion == 1) {
        std::fputs("Cannot divide into fewer than 2 pools, so we've finished\n", stderr);
        free_group_matrix(matrix);
        return -1;
      }
      // 0: no suggestion could be made (no matrix, or no memory); the
      // optimiser is not run then, and the run, asked for pools, has none.
      if (suggestion < 1) {
        free_group_matrix(matrix);
        return 1;
      }
      if (settings.maxCount != 0) {
        int minPerPool = 2 * ceil_div(count_primer_groups(settings.set), suggestion);
        if (settings.maxCount < minPerPool) {
          refuse_max_count(suggestion, minPerPool, settings.set.numPrimers);
          free_group_matrix(matrix);
          return 1;
        }
      }
      settings.numPools = suggestion;
      if (!fits_memory_budget(settings, settings.numPools)) {
        free_group_matrix(matrix);
        return 1;
      }
    }
  }
  if (settings.numPools == 0) {
    free_group_matrix(matrix);
    return -1;
  }
  // Pool files over an input or another output: refused before the search,
  // which may take minutes.
  if (outputs_refused(settings, settings.numPools)) {
    free_group_matrix(matrix);
    return 1;
  }
  PoolSearchOptions options = search_options(settings, genome, matrix);
  say_unavoidable_overlaps(settings, genome, matrix, options);
  std::vector<int32_t> &pools = result.pools;
  // Spike-ins that all join kept amplicons leave nothing to search.
  if (std::optional<std::vector<int32_t>> kept = kept_pools_only(settings, matrix))
    pools = std::move(*kept);
  else
    pools = optimise_pools(settings.numPools, settings.timeLimitMinutes, settings.seedless, table, settings.maxCount,
                           settings.set, matrix, options, &result.facts.search);
  if (!settings.reportPath) free_group_matrix(matrix);
  // No pools (the search said why: fixed pools beyond the count, nothing to
  // move, no memory): a run that was asked for pools has failed.
  if (pools.empty()) return 1;
  result.facts.searched = true;
  result.facts.pools = pools;
  result.facts.numPools = settings.numPools;
  genome.poolsMade = true;
  genome.overlapsInPools = overlaps_in_pools(genome, pools, settings.set);
  genome.offtargetInPools = offtarget_pairs_in_pools(genome.offtarget, pools);
  name_unplaced(genome, pools, settings.set, result.facts.search.provenBest);
  if (!report_addition(settings, pools, settings.numPools, genome.overlaps)) return 1;
  if (settings.printBonds) list_bonds(settings, pools.data());
  if (settings.poolPrefix) {
    if (*settings.poolPrefix == "-")
      write_merged_pools(stdout, pools.data(), settings.numPools, settings.set);  // checked at the end of the run
    else if (!write_pool_files(settings.poolPrefix->c_str(), pools.data(), settings.numPools, settings.set,
                               settings.poolSuffix.c_str()))
      return 1;
  }
  return -1;
}

// The visual report of the run; false when it could not be written.
bool write_report(BatchSettings &settings, const GenomeData &genome, const PoolData &pooled,
                  const MonitorOutcome &monitored) {
  RunRecord run;
  run.invocation = settings.commandLine;
  run.inputFiles.push_back(settings.primerPath);
  if (!settings.genomePath.empty()) run.inputFiles.push_back(settings.genomePath);
  run.measure = pair_measure(settings);
  run.dgParams = settings.dgParams;
  if (genome.offtarget.searched) run.offtarget = &genome.offtarget;
  if (genome.checked) {
    run.findings = &genome.findings;
    run.ampliconOverlaps = &genome.overlaps.ampliconOverlaps;
  }
  if (!pooled.pools.empty()) {
    run.interrupted = pooled.facts.search.stopReason == StopReason::Interrupted;
    run.matrix = &pooled.matrix;
    run.pools = pooled.pools.data();
    run.numPools = settings.numPools;
  }
  if (monitored.ran) run.monitor = &monitored;
  if (!settings.monitorPath.empty()) run.inputFiles.push_back(settings.monitorPath);
  std::vector<int32_t> givenPools = given_pools(settings, run.numGivenPools);
  if (!givenPools.empty()) run.givenPools = givenPools.data();
  return write_run_report(*settings.reportPath, run, settings.set);
}

// One line for each amplicon that the scan found somewhere other than the
// scheme's coordinates say (or did not find where they say).
void report_moved_amplicons(const BatchSettings &settings, const GenomeData &genome) {
  const auto &amps = genome.scheme.amplicons;
  std::vector<bool> atScheme(amps.size(), false);
  const std::vector<PlacedProduct> products = placed_products(genome.findings);
  for (const PlacedProduct &p : products) {
    if (p.amplicon < 0 || static_cast<size_t>(p.amplicon) >= amps.size()) continue;
    const SchemeAmplicon &a = amps[static_cast<size_t>(p.amplicon)];
    if (p.chrom == a.chrom && p.start == a.start && p.end == a.end) atScheme[static_cast<size_t>(p.amplicon)] = true;
  }
  for (size_t a = 0; a < amps.size(); a++) {
    // Added primers without coordinates say nothing of where they lie.
    if (atScheme[a] || amps[a].chrom.empty()) continue;
    std::string found;
    for (const PlacedProduct &p : products)
      if (p.amplicon == static_cast<int32_t>(a)) {
        found += found.empty() ? "" : ", ";
        found += p.chrom + ":" + std::to_string(p.start) + "-" + std::to_string(p.end);
      }
    std::fprintf(stderr, "Amplicon %s/%s lies at %s:%u-%u in %s but was found at %s\n",
                 settings.set.names[static_cast<size_t>(amps[a].forward)],
                 settings.set.names[static_cast<size_t>(amps[a].reverse)], amps[a].chrom.c_str(), amps[a].start,
                 amps[a].end, settings.scheme.path.c_str(), found.empty() ? "no place" : found.c_str());
  }
}

// One line for each primer of a scheme that the scan did not find where its
// row puts it: found elsewhere only, or not at all (within --mismatches). A
// match is at its row's site when it lies on the row's sequence and strand
// and ends where the row ends (a primer over 32 bases is matched by 32 of
// them, which end there in either orientation).
void report_moved_primers(const BatchSettings &settings, const GenomeData &genome) {
  const AmpliconFindings &f = genome.findings;
  const std::vector<SchemeRow> &rows = settings.scheme.rows;
  if (rows.size() != static_cast<size_t>(settings.set.numPrimers)) return;
  const uint32_t first = f.fasta ? 0 : 1;  // .2bit positions count from 1
  std::vector<std::vector<const PrimerMatch *>> matchesOf(rows.size());
  for (const PrimerMatch &m : f.matches)
    if (m.primer >= 0 && static_cast<size_t>(m.primer) < rows.size()) matchesOf[static_cast<size_t>(m.primer)].push_back(&m);
  std::vector<bool> lookedUp(rows.size(), false);
  for (size_t p = 0; p < rows.size() && p < genome.overlaps.ampliconOf.size(); p++)
    lookedUp[p] = genome.overlaps.ampliconOf[p] >= 0;
  for (size_t p = 0; p < rows.size(); p++) {
    if (!lookedUp[p]) continue;
    const SchemeRow &row = rows[p];
    std::string found;
    bool atSite = false;
    constexpr int shownSites = 5;
    int sites = 0;
    for (const PrimerMatch *m : matchesOf[p]) {
      const std::string &chrom = f.sequences[static_cast<size_t>(m->sequence)];
      const uint32_t start = m->start - first, end = m->end + 1 - first;
      if (chrom == row.chrom && end == row.end && (!row.strand || m->strand == row.strand)) atSite = true;
      if (sites++ < shownSites) {
        found += found.empty() ? "" : ", ";
        found += chrom + ":" + std::to_string(start) + "-" + std::to_string(end) + "(" + m->strand + ")";
      }
    }
    if (atSite) continue;
    if (sites > shownSites) found += " and " + std::to_string(sites - shownSites) + " more places";
    const std::string stated = row.chrom + ":" + std::to_string(row.start) + "-" + std::to_string(row.end) + "(" +
                               (row.strand ? row.strand : '?') + ")";
    if (found.empty())
      std::fprintf(stderr, "Primer %s lies at %s in %s but was not found in the genome (with up to %d mismatches)\n",
                   settings.set.names[p], stated.c_str(), settings.scheme.path.c_str(), settings.mismatches);
    else
      std::fprintf(stderr, "Primer %s lies at %s in %s but was found only at %s\n", settings.set.names[p],
                   stated.c_str(), settings.scheme.path.c_str(), found.c_str());
  }
}

// The genome check's settings from the run's: a scheme's alternates are
// looked up on the side their rows give them (the strand, or for a table
// without one the _LEFT or _RIGHT in the name), its sequences are scanned
// whatever their names, and every primer match is kept to verify its rows.
AmpliconCheckSettings check_settings(const BatchSettings &settings) {
  AmpliconCheckSettings check{settings.ampMax, true, settings.skipVariants, settings.mismatches, !settings.quiet,
                              settings.genomePath.c_str(),
                              settings.overlapReportDir.empty() ? nullptr : settings.overlapReportDir.c_str()};
  const Scheme &scheme = settings.scheme;
  if (scheme.kind == PrimerFileKind::Fasta || scheme.rows.size() != static_cast<size_t>(settings.set.numPrimers))
    return check;
  for (const SchemeRow &row : scheme.rows) {
    int8_t side = row.strand == '+' ? 1 : row.strand == '-' ? -1 : 0;
    if (!side) {
      const size_t left = row.name.rfind("_LEFT"), right = row.name.rfind("_RIGHT");
      if (left != std::string::npos || right != std::string::npos)
        side = right == std::string::npos || (left != std::string::npos && left > right) ? 1 : -1;
    }
    check.sides.push_back(side);
    if (!row.chrom.empty() &&
        std::find(check.namedSequences.begin(), check.namedSequences.end(), row.chrom) == check.namedSequences.end())
      check.namedSequences.push_back(row.chrom);
  }
  check.keepMatches = scheme.has_coordinates();
  return check;
}

// A scheme's coordinates are where its amplicons lie, whatever the scan found:
// the overlaps they give join those of the products found (an amplicon found
// elsewhere as well overlaps at both places), and an amplicon the scan could
// not place keeps the place its rows give it.
void add_scheme_overlaps(GenomeData &genome) {
  AmpliconOverlaps &o = genome.overlaps;
  const SchemeLayout &layout = genome.scheme;
  const size_t n = layout.amplicons.size();
  if (layout.ampliconOverlaps.size() != n * n) return;
  if (o.ampliconOverlaps.size() != n * n || static_cast<size_t>(o.numAmplicons) != n) {
    // No scan result to join (nothing could be scanned): the coordinates alone.
    o.ampliconOverlaps = layout.ampliconOverlaps;
    o.ampliconOf = layout.ampliconOf;
    o.numAmplicons = static_cast<int>(n);
    return;
  }
  for (size_t k = 0; k < n * n; k++) o.ampliconOverlaps[k] |= layout.ampliconOverlaps[k];
}

// Without --amp-max, a scheme with coordinates says how long its products
// are: the longest of its amplicons plus a tenth (alternates may reach a
// little further), so that a tiling panel's amplicons are found as products.
void amp_max_from_scheme(BatchSettings &settings) {
  if (settings.ampMaxGiven || !settings.genomeStream || !settings.scheme.has_coordinates()) return;
  const SchemeLayout layout = scheme_layout(settings.scheme, settings.set, false);
  uint32_t longest = 0;
  for (const SchemeAmplicon &a : layout.amplicons) longest = std::max(longest, a.end - a.start);
  if (longest == 0) return;
  const int64_t limit = longest + (longest + 9) / 10;
  settings.ampMax = static_cast<int>(std::min<int64_t>(limit, INT_MAX));
  std::fprintf(stderr, "Products up to %d bases are amplicons: the longest of %s is %u bases (--amp-max sets another length)\n",
               settings.ampMax, settings.scheme.path.c_str(), longest);
}

// The longest off-target product and the sites paired per primer.
OfftargetSettings offtarget_settings(const BatchSettings &settings) {
  OfftargetSettings o;
  o.maxLength = settings.offtargetMax >= 0 ? settings.offtargetMax : settings.ampMax;
  if (settings.offtargetSites > 0) o.siteCap = settings.offtargetSites;
  return o;
}

// Off-target products: the reference's were found by its check; each
// background genome is scanned now for the same primers. Their amplicon
// pairs join the overlaps as conflicts for the pool search.
void search_offtarget(BatchSettings &settings, GenomeData &genome) {
  std::vector<int32_t> ampliconOf;
  const std::vector<AmpliconPrimers> amplicons =
      genome.checked ? genome.findings.amplicons : pair_amplicons(settings.set, ampliconOf);
  // A scheme's alternates are looked for with their amplicons, as the check does.
  const std::vector<LookedUpPrimer> alternates =
      genome.checked ? genome.findings.alternates
                     : amplicon_alternates(settings.set, amplicons, ampliconOf, check_settings(settings).sides);
  genome.offtarget.searched = true;
  if (amplicons.empty() && !settings.backgrounds.empty())
    std::fputs("No amplicons were formed, so no background genome was searched for off-target products\n", stderr);
  for (BatchSettings::Background &b : settings.backgrounds) {
    FILE *stream = b.stream;
    b.stream = nullptr;  // search_background closes it
    search_background(stream, b.path, amplicons, alternates, settings.set,
                      {settings.skipVariants, settings.mismatches, !settings.quiet}, offtarget_settings(settings),
                      genome.offtarget);
  }
  genome.conflicts = genome.overlaps;
  if (!overlaps_known(genome.conflicts)) {
    if (genome.checked) pair_amplicons(settings.set, ampliconOf);
    genome.conflicts.ampliconOf = std::move(ampliconOf);
    genome.conflicts.numAmplicons = static_cast<int>(amplicons.size());
    genome.conflicts.ampliconOverlaps.clear();
  }
  mark_offtarget_conflicts(genome.offtarget, genome.conflicts);
  // Every primer in one pool: the count of all primer pairs with a product.
  const int pairs = offtarget_pairs_in_pools(genome.offtarget, std::vector<int32_t>(static_cast<size_t>(settings.set.numPrimers), 0));
  std::fprintf(stderr, "%zu off-target products found (%d primer pairs)\n", genome.offtarget.products.size(), pairs);
}

// The stages after the arguments; returns the exit status.
int run_stages(BatchSettings &settings, GenomeData &genome) {
  // A count of pools refused below is left to its own message.
  if (!fits_memory_budget(settings, settings.numPools <= settings.set.numPrimers ? settings.numPools : 0)) return 1;
  amp_max_from_scheme(settings);
  if (settings.showCounts) show_counts(settings);

  if (settings.numPools > 0 && settings.maxCount != 0) {
    int minPerPool = ceil_div(count_primer_groups(settings.set), settings.numPools);
    if (settings.maxCount < minPerPool) {
      refuse_max_count(settings.numPools, minPerPool, settings.set.numPrimers);
      return 1;
    }
  }
  // One pool cannot be divided; a negative count other than -1 (which asks
  // for the suggestion) cannot either.
  if (settings.numPools == 1 || settings.numPools < -1) {
    std::fputs("Cannot divide into fewer than 2 pools\n", stderr);
    return 1;
  }
  // Pools beyond one per primer can only stay empty, and the search's tables
  // grow with primers times pools: such a count is refused before anything
  // is allocated.
  if (settings.numPools > settings.set.numPrimers) {
    std::fprintf(stderr, "Cannot divide %d primers into %d pools: at most one pool per primer\n",
                 settings.set.numPrimers, settings.numPools);
    return 1;
  }

  if (settings.genomeStream) {
    genome.checked = true;
    FILE *stream = settings.genomeStream;
    settings.genomeStream = nullptr;  // check_amplicons closes it
    // The MultiPLX file is made now that there is something to write, and
    // takes its name only when written whole.
    std::optional<OutputFile> multiplx;
    if (settings.multiplxPath) multiplx.emplace(*settings.multiplxPath);
    AmpliconCheckSettings check = check_settings(settings);
    // The reference's off-target products come from the check's own scan.
    if (wants_offtarget(settings))
      check.afterWalk = [&](const std::vector<SeqName> &seqNames, bool fasta) {
        add_offtarget_products(eventLists, seqNames, fasta, genome.findings.amplicons, genome.findings.alternates,
                               settings.set,
                               settings.genomePath, offtarget_settings(settings), genome.offtarget);
      };
    genome.overlaps = check_amplicons(stream, multiplx ? multiplx->stream() : nullptr, settings.set, check,
                                      &genome.findings, &genome.summary);
    if (multiplx && !multiplx->finish()) genome.outputFailed = true;
    if (settings.scheme.has_coordinates()) {
      genome.scheme = scheme_layout(settings.scheme, settings.set, true);
      if (genome.summary.scanned) report_moved_primers(settings, genome);
      report_moved_amplicons(settings, genome);
      add_scheme_overlaps(genome);
    }
  } else if (settings.scheme.has_coordinates() &&
             (settings.numPools != 0 || settings.suggestPools || wants_field_outputs(settings))) {
    // The scheme says where its amplicons lie: no scan is needed to keep
    // overlapping ones apart.
    genome.scheme = scheme_layout(settings.scheme, settings.set, settings.numPools != 0 || settings.suggestPools);
    genome.overlaps.ampliconOverlaps = std::move(genome.scheme.ampliconOverlaps);
    genome.overlaps.ampliconOf = genome.scheme.ampliconOf;
    genome.overlaps.numAmplicons = static_cast<int>(genome.scheme.amplicons.size());
    std::fprintf(stderr, "%d amplicons placed by the coordinates of %s, %d overlaps\n", genome.overlaps.numAmplicons,
                 settings.scheme.path.c_str(), genome.scheme.overlaps);
  }

  if (wants_offtarget(settings)) search_offtarget(settings, genome);

  // The genomes to monitor are read once the genome check (if any) is done.
  MonitorOutcome monitored;
  if (run_monitor_stage(settings, monitored) >= 0) return 1;

  int status = -1;
  PoolData pooled;
  if (settings.numPools != 0 || settings.suggestPools)
    status = pool_primers(settings, genome, pooled);
  else if (settings.printBonds)
    list_bonds(settings, nullptr);
  if (settings.reportPath && status <= 0 && !write_report(settings, genome, pooled, monitored)) return 1;
  if (status < 0 && wants_field_outputs(settings)) {
    RunFacts &facts = pooled.facts;
    facts.genomeChecked = genome.checked;
    facts.genome = genome_check_summary(genome.findings, genome.overlaps.ampliconOverlaps, settings.set);
    facts.schemePlaced = !genome.checked && !genome.scheme.amplicons.empty();
    if (genome.offtarget.searched) facts.offtarget = &genome.offtarget;
    facts.scheme = std::move(genome.scheme);
    if (monitored.ran) facts.monitor = &monitored;
    complete_run_facts(settings, facts);
    if (write_field_outputs(settings, facts)) return 1;
  }
  return status;
}

// After a run that went through: status 1 when a genome was given but
// nothing of it could be scanned (the pools then ignore every overlap), and
// with --strict when the check or the arguments left problems; the last
// line says why.
int closing_status(const BatchSettings &settings, const GenomeData &genome) {
  const AmpliconCheckSummary &sum = genome.summary;
  if (genome.checked && sum.attempted && !sum.scanned) {
    std::fputs(genome.poolsMade ? "The pools were made without the amplicon check: no genome sequence could be scanned\n"
                                : "No amplicon check was made: no genome sequence could be scanned\n",
               stderr);
    return 1;
  }
  if (!settings.strict) return 0;
  std::string reasons;
  auto add = [&](int count, const char *what) {
    if (count <= 0) return;
    reasons += reasons.empty() ? "" : "; ";
    reasons += std::to_string(count) + " " + what;
  };
  add(static_cast<int>(sum.unplaced.size()), "amplicons not found");
  add(sum.primersNotFound, "primers not found");
  add(genome.overlapsInPools, "overlapping amplicon pairs in one pool");
  add(genome.offtargetInPools, "off-target primer pairs in one pool");
  add(settings.ignoredArguments, "arguments ignored");
  if (reasons.empty()) return 0;
  std::fprintf(stderr, "Ending with status 1 (--strict): %s\n", reasons.c_str());
  return 1;
}

// A 6-column scheme BED gets its primer sequences from the reference once
// every argument is known. False (after a message) when that cannot be done.
bool complete_scheme(BatchSettings &settings) {
  if (!settings.primerFileGiven || settings.set.numPrimers != 0 || !settings.scheme.needs_sequences()) return true;
  if (!settings.genomeStream) {
    std::fprintf(stderr, "%s gives coordinates but no sequences: name the reference with --genome= to cut them from\n",
                 settings.scheme.path.c_str());
    return false;
  }
  if (!cut_scheme_sequences(settings.genomeStream, settings.scheme)) return false;
  load_scheme_primers(settings.set, settings.scheme);
  return settings.set.numPrimers > 0;
}

// Options that cannot serve the primer file given; false after the message.
bool outputs_fit_input(const BatchSettings &settings) {
  if (settings.schemeOut && settings.primerFileGiven && settings.scheme.kind != PrimerFileKind::SchemeBed) {
    std::fprintf(stderr, "--scheme-out needs a scheme BED as the primer file\n");
    return false;
  }
  if (settings.infoJsonOut && !settings.schemeOut) {
    std::fprintf(stderr, "--info-json-out needs --scheme-out: its md5 is that of the new scheme\n");
    return false;
  }
  return true;
}

}  // namespace

int run_batch(BatchSettings &settings) {
  // Every report of the run goes to standard output; what did not arrive
  // there (a full disk, a closed device) is said once at the end.
  OutputFile standardOutput("-");
  // A primer file that failed to load (its message is shown) ends the run
  // with status 1, so that a script does not take it for a finished job.
  int status = 0;
  // Threads beyond a few per core (asked for, or from OMP_NUM_THREADS) only
  // take turns.
  const int requested = settings.numThreads > 0 ? settings.numThreads : omp_get_max_threads();
  const int threads = capped_threads(requested);
  if (threads < settings.numThreads)
    std::fprintf(stderr, "Running %d threads, %d per available core, instead of %d\n", threads, THREADS_PER_CORE,
                 settings.numThreads);
  omp_set_num_threads(threads);
  GenomeData genome;
  if (settings.primerFileGiven && settings.set.numPrimers >= 0 &&
      (!outputs_fit_input(settings) || !complete_scheme(settings) || !prepare_maintenance(settings)))
    settings.set.numPrimers = -1;
  if (settings.primerFileGiven && settings.set.numPrimers > 0) {
    status = run_stages(settings, genome);
    if (status < 0) status = closing_status(settings, genome);
    // Output that did not arrive whole (the MultiPLX file, the overlap
    // report) fails the run, whatever else went well.
    if (genome.outputFailed || genome.summary.reportNotWritten) status = 1;
  } else if (settings.primerFileGiven) {
    status = 1;
  } else {
    std::fprintf(stderr, "No primer file was given: run %s --help to show command-line help\n", program_base_name());
    status = 1;
  }
  free_primers(settings.set);
  settings.dgTable.reset();
  close_streams(settings);
  if (!standardOutput.finish()) status = 1;
  return status;
}
