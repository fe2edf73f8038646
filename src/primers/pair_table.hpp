// The triangular table of one value per pair of primers (i <= j, diagonal
// included): its index, size and rows, and the one parallel sweep over its
// rows that every whole-set stage uses. Rows get shorter down the table, so
// each thread takes a top range of rows and the mirrored bottom range: every
// thread gets about the same number of pairs with no scheduling.
#pragma once

#include <omp.h>

#include <cstddef>
#include <cstdint>
#include <ctime>

// Position of the pair (i, j) in a triangular table over n primers: row i
// holds (i, i), (i, i+1), ..., (i, n-1); either order of i and j is accepted.
inline size_t pair_index(int i, int j, int n) {
  if (i > j) {
    int t = i;
    i = j;
    j = t;
  }
  size_t si = static_cast<size_t>(i);
  return static_cast<size_t>(j) + si * static_cast<size_t>(n - 1) - si * (si - 1) / 2;
}

// Number of entries of a triangular table over n primers (0 for n <= 0).
inline size_t pair_table_size(int n) {
  return n > 0 ? static_cast<size_t>(n) * static_cast<size_t>(n + 1) / 2 : 0;
}

// Row i of the table addressed by the second primer: row[j] is (i, j) for j >= i.
template <class T>
T *pair_row(T *table, int i, int n) {
  return table + (pair_index(i, i, n) - static_cast<size_t>(i));
}

// The rows one thread of a team of `threads` takes: [begin1, end1) then
// [begin2, end2), each in ascending order; all empty for a thread without work.
struct RowRanges {
  int32_t begin1, end1, begin2, end2;
};
RowRanges balanced_row_split(int32_t n, int threads, int thread);

// The progress line of thread 0: "\r<message><percent>%" on standard error at
// most every 2 seconds. `done` counts the pairs of the rows finished before.
struct RowProgress {
  const char *message;
  int32_t n;
  int64_t firstRangeRows;
  int64_t done = 0;
  time_t due;
};
void row_progress_check(RowProgress &progress, int32_t rowJustDone);

// Runs row(i) once for every row 0..n-1 in one OpenMP parallel region with the
// balanced split; `row` may also take the thread number as a second argument
// (for per-thread tallies). When message is not null, thread 0 checks the
// progress line after each of its rows; the first line is due 2 seconds after
// startTime.
template <class RowFn>
void for_each_row_balanced(int32_t n, const char *message, time_t startTime, RowFn &&row) {
#pragma omp parallel
  {
    const int thread = omp_get_thread_num();
    const RowRanges r = balanced_row_split(n, omp_get_num_threads(), thread);
    RowProgress progress{message, n, int64_t(r.end1) - r.begin1, 0, startTime + 2};
    auto run = [&](int32_t begin, int32_t end) {
      for (int32_t i = begin; i < end; i++) {
        if constexpr (requires { row(i, thread); })
          row(i, thread);
        else
          row(i);
        if (thread == 0 && message) row_progress_check(progress, i);
      }
    };
    run(r.begin1, r.end1);
    run(r.begin2, r.end2);
  }
}
