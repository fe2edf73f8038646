// The triangular pair table: the index against a plain count down the rows,
// the row pointer, the balanced row split (rows covered exactly once), thread
// 0's progress line, and the sweep visiting every row once at any team size.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstddef>
#include <ctime>
#include <vector>

#include "primers/pair_table.hpp"

namespace {

TEST(PairTable, IndexCountsDownTheRowsAndAcceptsEitherOrder) {
  for (int n : {1, 2, 5, 17}) {
    std::vector<int> table(pair_table_size(n));
    size_t next = 0;
    for (int i = 0; i < n; i++)
      for (int j = i; j < n; j++, next++) {
        ASSERT_EQ(pair_index(i, j, n), next) << n << " " << i << " " << j;
        ASSERT_EQ(pair_index(j, i, n), next);
        ASSERT_EQ(&pair_row(table.data(), i, n)[j] - table.data(), static_cast<std::ptrdiff_t>(next));
      }
    EXPECT_EQ(pair_table_size(n), next);
  }
  EXPECT_EQ(pair_table_size(0), 0u);
  EXPECT_EQ(pair_table_size(-3), 0u);
}

TEST(PairTable, SweepVisitsEveryRowOnceAtAnyTeamSize) {
  for (int threads : {1, 2, 3}) {
    for (int32_t n : {0, 1, 2, 7, 40}) {
      std::vector<int> visits(n, 0);
      std::vector<int> byThread(threads, 0);
      omp_set_num_threads(threads);
      for_each_row_balanced(n, nullptr, std::time(nullptr), [&](int32_t i, int thread) {
        visits[i]++;  // rows are disjoint between threads
#pragma omp atomic
        byThread[thread]++;
      });
      for (int32_t i = 0; i < n; i++) ASSERT_EQ(visits[i], 1) << "threads " << threads << " n " << n;
      int total = 0;
      for (int c : byThread) total += c;
      EXPECT_EQ(total, n);
    }
  }
  omp_set_num_threads(2);
}

TEST(BalancedRowSplit, SpecimenSplits) {
  const struct {
    int32_t n;
    int threads, thread;
    RowRanges rows;
  } cases[] = {
      {1, 4, 0, {0, 0, 0, 1}},  {1, 4, 1, {0, 0, 0, 0}},  {2, 3, 0, {0, 1, 1, 2}},  {2, 3, 1, {0, 0, 0, 0}},
      {5, 2, 0, {0, 1, 4, 5}},  {5, 2, 1, {1, 2, 2, 4}},  {6, 8, 0, {0, 1, 5, 6}},  {6, 8, 1, {1, 2, 4, 5}},
      {6, 8, 2, {2, 3, 3, 4}},  {6, 8, 3, {0, 0, 0, 0}},  {10, 2, 0, {0, 2, 8, 10}}, {10, 2, 1, {2, 5, 5, 8}},
  };
  for (auto c : cases) {
    const RowRanges r = balanced_row_split(c.n, c.threads, c.thread);
    EXPECT_EQ(r.end1 - r.begin1, c.rows.end1 - c.rows.begin1) << c.n << " " << c.threads << " " << c.thread;
    EXPECT_EQ(r.end2 - r.begin2, c.rows.end2 - c.rows.begin2) << c.n << " " << c.threads << " " << c.thread;
    if (r.end1 > r.begin1) {
      EXPECT_EQ(r.begin1, c.rows.begin1);
    }
    if (r.end2 > r.begin2) {
      EXPECT_EQ(r.begin2, c.rows.begin2);
    }
  }
}

TEST(BalancedRowSplit, EveryRowExactlyOnce) {
  for (int32_t n = 0; n <= 70; n++)
    for (int threads = 1; threads <= 9; threads++) {
      std::vector<int> seen(n, 0);
      for (int t = 0; t < threads; t++) {
        const RowRanges r = balanced_row_split(n, threads, t);
        for (int32_t i = r.begin1; i < r.end1; i++) seen[i]++;
        for (int32_t i = r.begin2; i < r.end2; i++) seen[i]++;
      }
      for (int32_t i = 0; i < n; i++) ASSERT_EQ(seen[i], 1) << "n " << n << " threads " << threads << " row " << i;
    }
}

TEST(RowProgress, PercentOfThreadZerosPairsCountsRowsFinishedBefore) {
  // n = 10, thread 0's first range has 2 rows: the whole is 20. Row 0 (9 pairs)
  // is counted only after its own check.
  RowProgress p{"Work... ", 10, 2, 0, 0};
  testing::internal::CaptureStderr();
  row_progress_check(p, 0);
  EXPECT_GT(p.due, time(nullptr));  // next line due 2 seconds on
  row_progress_check(p, 1);        // not due yet: nothing written
  p.due = 0;
  row_progress_check(p, 8);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\rWork... 0%\rWork... 85%");
  EXPECT_EQ(p.done, 9 + 8 + 1);
}

TEST(RowProgress, NoLineWithoutAFirstRange) {
  RowProgress p{"Work... ", 1, 0, 0, 0};  // a single primer: thread 0's first range is empty
  testing::internal::CaptureStderr();
  row_progress_check(p, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
