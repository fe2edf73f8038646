// The parallel walk over the rows of a triangular pair table shared by the
// deltaG stages: each thread takes a top range of rows and the mirrored bottom
// range, so every thread gets about the same number of pairs with no scheduling.
#pragma once

#include <omp.h>

#include <cstdint>
#include <cstdio>
#include <ctime>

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
// balanced split. When message is not null, thread 0 checks the progress line
// after each of its rows; the first line is due 2 seconds after startTime.
template <class RowFn>
void for_each_row_balanced(int32_t n, const char *message, time_t startTime, RowFn &&row) {
#pragma omp parallel
  {
    const int thread = omp_get_thread_num();
    const RowRanges r = balanced_row_split(n, omp_get_num_threads(), thread);
    RowProgress progress{message, n, int64_t(r.end1) - r.begin1, 0, startTime + 2};
    auto run = [&](int32_t begin, int32_t end) {
      for (int32_t i = begin; i < end; i++) {
        row(i);
        if (thread == 0 && message) row_progress_check(progress, i);
      }
    };
    run(r.begin1, r.end1);
    run(r.begin2, r.end2);
  }
}
