// deltaG buckets and the pool table: the bucket boundaries and the same table
// at any thread count.
#include <gtest/gtest.h>
#include <omp.h>

#include <limits>
#include <random>

#include "thermo/dg_pool_table.hpp"
#include "thermo/pair_dg.hpp"
#include "test_support.hpp"
#include "thermo_fixtures.hpp"

namespace {

constexpr float inf = std::numeric_limits<float>::infinity();

// Buckets are half-kcal steps of binding strength. Anything above -0.5, including positive values,
// +infinity and NaN, is bucket 0. -3.7 is bucket 7, since 3.7 / 0.5 = 7.4 is cut down. From
// -8191.5 downwards, -infinity included, the bucket stays at 16383.
TEST(DGBucket, HalfKcalStepsCappedAt16383) {
  const struct {
    float dG;
    int32_t bucket;
  } cases[] = {
      {0.0f, 0},     {inf, 0},       {1.2f, 0},         {-0.4f, 0},        {-0.5f, 1},      {-3.7f, 7},
      {-7.3f, 14},   {-8191.0f, 16382}, {-8191.5f, 16383}, {-20000.0f, 16383}, {-inf, 16383},
      {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (auto c : cases) EXPECT_EQ(dg_bucket(c.dG), c.bucket) << c.dG;
}

std::vector<std::pair<std::string, std::string>> random_primers(int n, int maxLen, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::pair<std::string, std::string>> p;
  for (int i = 0; i < n; i++) {
    // rng() % (maxLen - 3) runs from 0 to maxLen - 4, so lengths span 4 to maxLen.
    const int len = 4 + static_cast<int>(rng() % (maxLen - 3));
    std::string s;
    // Every seventh primer draws from all 13 letters and can hold N; the others use only the first
    // 12, ACGT three times.
    for (int k = 0; k < len; k++) s += "ACGTACGTACGTN"[rng() % (i % 7 == 0 ? 13 : 12)];
    std::string name = "p";
    name += std::to_string(i);
    p.emplace_back(name, s);
  }
  return p;
}

class DGPoolTable : public ::testing::Test {
 protected:
  std::unique_ptr<DGTable> table = build_dg_table(DGParams{});
  void TearDown() override { omp_set_num_threads(omp_get_num_procs()); }

  // Sets the thread count before the call so that the table is built with it; standard error is
  // returned only when asked for.
  std::vector<int32_t> table_at(const PrimerSet &set, int threads, std::string *err = nullptr) {
    omp_set_num_threads(threads);
    testing::internal::CaptureStderr();
    auto t = dg_pool_table(*table, set);
    const std::string e = ambrel_test::whole_second_durations(testing::internal::GetCapturedStderr());
    if (err) *err = e;
    return t;
  }
};

// Checks that the table is the upper triangle, diagonal included, packed row by row: it has n (n +
// 1) / 2 entries, with pair (i, j) at i n - i (i - 1) / 2 + (j - i). For n = 3, pair (1, 2) sits
// at 3 + 0 + 1 = 4. Self-pairs hold 0, and other pairs hold the bucket of forward i against
// reversed j.
template <class W>
void expect_direct(const DGTable &t, const PrimerSet &set, const std::vector<int32_t> &v) {
  const auto &a = arrays_of<W>(set);
  const int32_t n = set.numPrimers;
  ASSERT_EQ(v.size(), size_t(n) * (n + 1) / 2);
  size_t at = 0;
  for (int32_t i = 0; i < n; i++)
    for (int32_t j = i; j < n; j++, at++) {
      ASSERT_EQ(at, size_t(i) * n - size_t(i) * (i - 1) / 2 + (j - i));
      ASSERT_EQ(v[at], i == j ? 0 : dg_bucket(pair_dG(t, a.forward[i], a.reversed[j]))) << i << "," << j;
    }
}

// Builds 41 primers of up to 30 bases, some with N, in both widths, and also recomputes the
// two-thread table pair by pair.
TEST_F(DGPoolTable, SameTableAtOneAndTwoThreadsInBothWidths) {
  const auto primers = random_primers(41, 30, 7);
  for (bool wide : {false, true}) {
    const PrimerSet set = wide ? thermo_test::make_wide_set(primers) : thermo_test::make_set(primers);
    const auto one = table_at(set, 1), two = table_at(set, 2);
    EXPECT_EQ(one, two);
    if (wide)
      expect_direct<u128>(*table, set, two);
    else
      expect_direct<uint64_t>(*table, set, two);
  }
}

TEST_F(DGPoolTable, SingleAndPairOfPrimers) {
  std::string err;
  EXPECT_EQ(table_at(thermo_test::make_set({{"a", "ACGT"}}), 2, &err), std::vector<int32_t>{0});
  EXPECT_EQ(err, "Precalculating dG... \rPrecalculating dG... done (1 second)\n");
  // AAAAAAAAAA / TTTTTTTTTT: -1.6843392, bucket 3.
  const PrimerSet two = thermo_test::make_set({{"a", "AAAAAAAAAA"}, {"t", "TTTTTTTTTT"}});
  // Five threads exceed the three entries, and the result must not change.
  for (int threads : {1, 2, 5}) EXPECT_EQ(table_at(two, threads), (std::vector<int32_t>{0, 3, 0}));
}

// Even with no primers, the progress line is still printed.
TEST_F(DGPoolTable, NoPrimersGiveAnEmptyTable) {
  std::string err;
  EXPECT_TRUE(table_at(thermo_test::make_set({}), 2, &err).empty());
  EXPECT_EQ(err, "Precalculating dG... \rPrecalculating dG... done (1 second)\n");
}

// Whether the table is all +infinity or all NaN, every pair lands in bucket 0.
TEST_F(DGPoolTable, InfiniteAndNaNTablesGiveBucketZero) {
  const PrimerSet set = thermo_test::make_set(random_primers(12, 20, 3));
  for (DGParams p : {DGParams{318.15f, 0.0f, 0.0f, 0.0f}, DGParams{318.15f, 0.0f, -50.0f, 0.0f}}) {
    table = build_dg_table(p);
    for (int32_t v : table_at(set, 2)) EXPECT_EQ(v, 0);
  }
}

}  // namespace
