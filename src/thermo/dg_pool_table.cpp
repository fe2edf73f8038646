// The deltaG bucket of the pool splitter and the table of buckets for every
// primer pair, computed by all threads with the balanced row split.
#include "thermo/dg_pool_table.hpp"

#include <cstdio>
#include <ctime>

#include "common/console.hpp"
#include "common/stage_clock.hpp"
#include "primers/pair_table.hpp"
#include "thermo/pair_rating.hpp"

int32_t dg_bucket(float deltaG) {
  // Not below 0, +infinity, and NaN (from a negative salt) all bind nothing.
  if (!(deltaG < 0.0f)) return 0;
  const float x = -2.0f * deltaG;
  if (x >= 16383.0f) return 16383;
  const int32_t b = static_cast<int32_t>(x);
  return b > 16383 ? 16383 : b;
}

std::vector<int32_t> dg_pool_table(const DGTable &table, const PrimerSet &set, bool showProgress) {
  const char *message = stage_message("Precalculating dG... ", showProgress);
  const StageStart start = start_stage(message);
  const int32_t n = set.numPrimers > 0 ? set.numPrimers : 0;
  std::vector<int32_t> values;
  if (try_resize(values, pair_table_size(n))) {
    const PairRating rate(&table, set);
    with_width(set, [&](const auto &arrays) {
      int32_t *out = values.data();
      for_each_row_balanced(n, message, start, [&](int32_t i) {
        int32_t *row = pair_row(out, i, n);
        row[i] = 0;
        for (int32_t j = i + 1; j < n; j++) row[j] = dg_bucket(rate(arrays, i, j));
      });
    });
  }
  finish_stage(message, start);
  return values;
}
