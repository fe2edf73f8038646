// The whole-file deltaG reports: the sorted bond listing and the table of
// deltaG ranges with their score spans. Both compute every pair in one
// parallel region and gather results under the program's one critical section.
#include "thermo/dg_reports.hpp"

#include <algorithm>
#include <ctime>
#include <vector>

#include "common/console.hpp"
#include "common/stage_clock.hpp"
#include "primers/pair_table.hpp"
#include "scoring/bond_display.hpp"
#include "scoring/pair_score.hpp"
#include "thermo/dg_pool_table.hpp"
#include "thermo/duplex_display.hpp"
#include "thermo/pair_dg.hpp"
#include "thermo/pair_rating.hpp"

namespace {

const char *shown_name(const char *name) { return name && *name ? name : "(no name)"; }

constexpr int32_t numBuckets = 16384;

}  // namespace

bool dg_bond_order(const DGBond &a, const DGBond &b) {
  if (a.dG != b.dG) return a.dG < b.dG;
  if (a.i != b.i) return a.i < b.i;
  return a.j < b.j;
}

template <class W>
void print_dg_bond(const char *name1, const char *name2, FILE *out, const DGTable &table, int32_t offsetIndex,
                   const Primer<W> &primer1, const Primer<W> &primer2) {
  fprintf(out, "%s versus %s\n", shown_name(name1), shown_name(name2));
  print_positions_tried(out, primer1, primer2);
  const DGAlignment a = dg_at_offset(table, primer1, primer2, offsetIndex);
  fprintf(out, "dG = %.3g\n", a.dG);
  // Two non-empty primers overlap at every offset index pair_dG can report; an
  // empty primer (listed only under an infinite threshold) has nothing to draw.
  if (occupied_bits(primer1) && occupied_bits(primer2)) draw_bond(out, a.shift, primer1, primer2);
  fputc('\n', out);
}

template void print_dg_bond<uint64_t>(const char *, const char *, FILE *, const DGTable &, int32_t,
                                      const Primer64 &, const Primer64 &);
template void print_dg_bond<u128>(const char *, const char *, FILE *, const DGTable &, int32_t,
                                  const Primer128 &, const Primer128 &);

void print_dg_bonds(FILE *out, const int32_t *pools, const DGTable &table, float threshold, const PrimerSet &set,
                    bool showProgress) {
  const int32_t n = set.numPrimers > 0 ? set.numPrimers : 0;
  std::vector<DGBond> list;
  // Reserved, not filled: pages are used only as bonds are appended, so a
  // large file with few listed bonds costs little memory.
  const bool haveList = try_reserve(list, pair_table_size(n));
  const char *message = stage_message("Sorting... ", showProgress && haveList);
  const StageStart start = start_stage(message);
  const PairRating rate(&table, set);
  with_width(set, [&](const auto &arrays) {
    auto print_bond = [&](int32_t i, int32_t j, int32_t offset) {
      if (table.duplex)
        print_duplex_bond(set.names[i], set.names[j], out, *table.duplex, rate.oligos[i], rate.oligos[j]);
      else
        print_dg_bond(set.names[i], set.names[j], out, table, offset, arrays.forward[i], arrays.reversed[j]);
    };
    for_each_row_balanced(n, message, start, [&](int32_t i) {
      for (int32_t j = i; j < n; j++) {
        if (pools && pools[i] != pools[j]) continue;
        int32_t offset = 0;
        const float dG = rate(arrays, i, j, &offset);
        if (!(dG <= threshold)) continue;
#pragma omp critical
        {
          if (haveList)
            list.push_back({dG, i, j, offset});  // within the reserved room: never reallocates
          else
            print_bond(i, j, offset);
        }
      }
    });
    if (!haveList) return;
    std::sort(list.begin(), list.end(), dg_bond_order);
    const size_t count = list.size();
    finish_stage(message, start);
    const bool outputProgress = out != stdout && showProgress;  // a listing on standard output is its own progress
    const char *outputMessage = "Outputting... ";
    StageStart outputStart;
    time_t due = 0;
    if (outputProgress) {
      outputStart = start_stage(outputMessage);
      // The first line after more than 2 seconds, then every 3 whole seconds.
      due = outputStart + 3;
    }
    for (size_t k = 0; k < count; k++) {
      if (outputProgress && progress_due(due, 3)) {
        fprintf(stderr, "\rOutputting... (%d%%) ", static_cast<int>(100 * k / count));
        fflush(stderr);
      }
      const DGBond &b = list[k];
      print_bond(b.i, b.j, b.offset);
    }
    std::vector<DGBond>().swap(list);
    if (outputProgress) {
      finish_stage(outputMessage, outputStart);
    }
  });
  if (out != stdout) fclose(out);
}

void count_dg_ranges(const DGTable &table, FILE *out, const PrimerSet &set, bool showProgress) {
  std::vector<int32_t> count, lowest, highest;
  const bool okCount = try_resize(count, numBuckets);
  const bool okLowest = try_resize(lowest, numBuckets);
  const bool okHighest = try_resize(highest, numBuckets);
  if (check_alloc(is_wide(set) ? "128" : "64", __LINE__, {okCount, okLowest, okHighest})) return;
  std::fill(lowest.begin(), lowest.end(), -1);
  const char *message = stage_message("Precalculating dG... ", showProgress);
  const StageStart start = start_stage(message);
  const int32_t n = set.numPrimers > 0 ? set.numPrimers : 0;
  const PairRating rate(&table, set);
  with_width(set, [&](const auto &arrays) {
    for_each_row_balanced(n, message, start, [&](int32_t i) {
      for (int32_t j = i; j < n; j++) {
        const float dG = rate(arrays, i, j);
        const int score = pair_score(arrays.forward[i], arrays.reversed[j]);
        const int32_t b = dg_bucket(dG);
#pragma omp critical
        {
          count[b] += 1;
          if (lowest[b] < 0 || score < lowest[b]) lowest[b] = score;
          if (score > highest[b]) highest[b] = score;
        }
      }
    });
  });
  finish_stage(message, start);
  for (int32_t b = 0; b < numBuckets; b++) {
    if (!count[b]) continue;
    fprintf(out, "%c%d.%d\t%d\t (score ", b ? '-' : ' ', b / 2, b % 2 ? 5 : 0, count[b]);
    if (lowest[b] == highest[b])
      fprintf(out, "%d)\n", lowest[b]);
    else
      fprintf(out, "%d-%d)\n", lowest[b], highest[b]);
  }
  if (out != stdout && out != stderr) fclose(out);
}
