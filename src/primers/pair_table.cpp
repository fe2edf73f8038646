// The balanced row split of a triangular pair table and thread 0's progress line.
#include "primers/pair_table.hpp"

#include <algorithm>
#include <cstdio>

#include "common/stage_clock.hpp"

RowRanges balanced_row_split(int32_t n, int threads, int thread) {
  if (n < 0) n = 0;
  if (threads < 1) threads = 1;
  const int32_t half = n / 2;
  int32_t m = half / threads;
  int workers = threads;
  if (m == 0) {
    m = 1;
    workers = std::max(half, int32_t(1));
  }
  if (thread < 0 || thread >= workers) return {0, 0, 0, 0};
  const int32_t t = thread;
  if (thread == workers - 1) return {t * m, half, half, n - t * m};
  return {t * m, (t + 1) * m, n - (t + 1) * m, n - t * m};
}

void row_progress_check(RowProgress &progress, int32_t rowJustDone) {
  const int64_t whole = int64_t(progress.n) * progress.firstRangeRows;
  // With no first range (a single primer) there is no percentage to show.
  if (whole > 0 && progress_due(progress.due, 2)) {
    std::fprintf(stderr, "\r%s%d%%", progress.message, static_cast<int>(100 * progress.done / whole));
    std::fflush(stderr);
  }
  progress.done += progress.n - 1 - rowJustDone;
}
