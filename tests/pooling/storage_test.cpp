// The pool search's two storages agree: on random panels (groups with probes,
// copies of one oligo, forced pools, overlapping amplicons, score and deltaG,
// one- and two-byte cells) the group-level profiles equal the primer-level
// ones after every move, the best move is the same move, and whole seedless
// searches print and return the same bytes.
#include <gtest/gtest.h>
#include <omp.h>

#include <random>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "pooling/group_matrix.hpp"
#include "pooling/group_profiles.hpp"
#include "pooling/pool_cost.hpp"
#include "pooling/pool_search.hpp"
#include "thermo/dg_model.hpp"

using namespace pool_test;

namespace {

struct PanelShape {
  const char *name;
  int amplicons;
  int pools;
  int maxCount;        // 0: none
  bool deltaG;
  int overlapPercent;  // chance that two amplicons overlap
  int fixedEvery;      // every so many amplicons forced into a pool (0: none)
  int copyEvery;       // every so many amplicons share an oligo with the one before (0: none)
  int scale;           // leaders' values multiplied by this (above about 10: two-byte cells)
};

void PrintTo(const PanelShape &shape, std::ostream *out) { *out << shape.name; }

struct Panel {
  PrimerSet set;
  GroupMatrix matrix;
  std::unique_ptr<DGTable> dg;
};

// Amplicons of a forward and a reverse primer, every third with a probe; some
// forced into a pool, some sharing an oligo with their neighbour (one group
// then spans two amplicons), and random overlaps between amplicons.
Panel make_panel(const PanelShape &shape, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::pair<std::string, std::string>> records;
  std::vector<int32_t> ampliconOf;
  std::string previousForward;
  for (int a = 0; a < shape.amplicons; a++) {
    std::string prefix;
    if (shape.fixedEvery && a % shape.fixedEvery == 1) prefix.append("@").append(std::to_string(1 + a % shape.pools)).append(":");
    std::string forward = random_bases(rng, 18 + rng() % 8);
    if (shape.copyEvery && a % shape.copyEvery == 2 && prefix.empty()) forward = previousForward;
    previousForward = forward;
    std::string stem = prefix;
    stem.append("amp").append(std::to_string(a)).append("_");
    records.push_back({stem + 'F', forward});
    records.push_back({stem + 'R', random_bases(rng, 18 + rng() % 8)});
    ampliconOf.push_back(a);
    ampliconOf.push_back(a);
    if (a % 3 == 0) {
      records.push_back({stem + 'P', random_bases(rng, 22)});
      ampliconOf.push_back(a);
    }
  }
  Panel panel;
  testing::internal::CaptureStderr();  // the loading summary and the grouping's warnings
  panel.set = primers_from_text(fasta_of(records));
  AmpliconOverlaps overlaps;
  overlaps.numAmplicons = shape.amplicons;
  overlaps.ampliconOf = ampliconOf;
  overlaps.ampliconOverlaps.assign(static_cast<size_t>(shape.amplicons) * shape.amplicons, 0);
  for (int a = 0; a < shape.amplicons; a++)
    for (int b = a + 1; b < shape.amplicons; b++)
      if (static_cast<int>(rng() % 100) < shape.overlapPercent)
        overlaps.ampliconOverlaps[static_cast<size_t>(a) * shape.amplicons + b] =
            overlaps.ampliconOverlaps[static_cast<size_t>(b) * shape.amplicons + a] = 1;
  if (shape.deltaG) panel.dg = build_dg_table(DGParams{});
  build_group_matrix(panel.matrix, panel.dg.get(), &overlaps, panel.set, false);
  testing::internal::GetCapturedStderr();
  if (shape.scale > 1)
    for (int32_t &v : panel.matrix.pairValue)
      if (v > 0 && v != OVERLAP_VALUE) v = v * shape.scale + static_cast<int32_t>(rng() % shape.scale);
  return panel;
}

// Which free leaders may move, in the search's order, and their moves.
struct Moves {
  std::vector<int32_t> movers, list;
};

Moves moves_of(const GroupMatrix &matrix, int P) {
  Moves m;
  for (int k = 0; k < static_cast<int>(matrix.groupLeader.size()); k++) {
    if (matrix.groupLeader[k] != -1 || matrix.fixedPool[k] != -1) continue;
    m.movers.push_back(k);
    for (int step = 0; step < P - 1; step++) m.list.push_back(k * (P - 1) + step);
  }
  return m;
}

const PanelShape kPanels[] = {
    {"ScoreTwoPools", 40, 2, 0, false, 0, 0, 0, 1},
    {"ScoreManyPoolsThatEmpty", 12, 7, 0, false, 0, 0, 0, 1},
    {"ScoreForcedCopiesOverlaps", 60, 4, 0, false, 8, 5, 4, 1},
    {"ScoreMaxCount", 50, 3, 19, false, 5, 7, 0, 1},
    {"DeltaGForcedOverlaps", 45, 5, 0, true, 6, 6, 5, 1},
    {"DeltaGMaxCountCopies", 40, 4, 12, true, 3, 0, 3, 1},
    {"WideCellsOverlaps", 50, 3, 0, false, 6, 9, 4, 40},
    {"WideCellsDeltaG", 35, 6, 0, true, 10, 0, 0, 300},
};

class Storage : public testing::TestWithParam<PanelShape> {};

TEST_P(Storage, GroupProfilesFollowThePrimerProfilesMoveByMove) {
  const PanelShape &shape = GetParam();
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    Panel panel = make_panel(shape, seed);
    const GroupMatrix &matrix = panel.matrix;
    const int n = panel.set.numPrimers, P = shape.pools;
    GroupTable table;
    ASSERT_TRUE(build_group_table(table, matrix, 0));
    EXPECT_EQ(table.narrow.empty(), shape.scale > 10);
    const Moves moves = moves_of(matrix, P);
    ASSERT_FALSE(moves.list.empty());

    PoolAssignment primer, group;
    GroupProfiles profiles;
    ASSERT_TRUE(size_assignment(primer, n, P));
    ASSERT_TRUE(size_assignment(group, n, P, false));
    ASSERT_TRUE(size_group_profiles(profiles, table, P, shape.maxCount));
    seed_pool_rand(seed);
    randomise_pools(matrix, shape.maxCount, primer);
    seed_pool_rand(seed);
    draw_pools(matrix, shape.maxCount, group);
    fill_group_profiles(table, group, profiles);

    std::mt19937 rng(seed);
    for (int step = 0; step < 600; step++) {
      SCOPED_TRACE(step);
      ASSERT_EQ(primer.pools, group.pools);
      ASSERT_EQ(primer.counts, group.counts);
      for (size_t r = 0; r < moves.movers.size(); r++)
        for (int p = 0; p < P; p++)
          ASSERT_EQ(primer.profiles[static_cast<size_t>(moves.movers[r]) * P + p], profiles.profiles[r * P + p])
              << "leader " << moves.movers[r] << " pool " << p;
      uint64_t primerGain = 0, groupGain = 0;
      const int best = best_move(primer, moves.movers, shape.maxCount, primerGain);
      ASSERT_EQ(best_move(table, profiles, group, groupGain), best);
      ASSERT_EQ(groupGain, primerGain);
      // Mostly the climb's own move; every fifth step (and at an optimum) a
      // random one, as shakes and restarts make.
      const int m = best >= 0 && step % 5 != 0 ? moves.list[best] : moves.list[rng() % moves.list.size()];
      move_group(m, matrix, primer);
      move_group(m, table, group, profiles);
    }
  }
}

// Whole searches, seedless and bounded by a give-up count: the same messages,
// pools, cost and number of moves from either storage.
TEST_P(Storage, SeedlessSearchesPrintAndReturnTheSame) {
  const PanelShape &shape = GetParam();
  Panel panel = make_panel(shape, 7);
  for (int threads : {1, 2}) {
    for (bool balance : {false, true}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, balance " << balance);
      omp_set_num_threads(threads);
      std::string err[2];
      std::vector<int32_t> pools[2];
      PoolSearchOutcome outcome[2];
      for (int primerStorage = 0; primerStorage < 2; primerStorage++) {
        PoolSearchOptions options;
        options.giveUpMoves = 4000;
        options.balance.on = balance;
        options.primerStorage = primerStorage != 0;
        testing::internal::CaptureStderr();
        pools[primerStorage] = optimise_pools(shape.pools, 0, true, panel.dg.get(), shape.maxCount, panel.set,
                                              panel.matrix, options, &outcome[primerStorage]);
        err[primerStorage] = testing::internal::GetCapturedStderr();
      }
      // The closing line holds the elapsed time; all before it must agree.
      const auto body = [](const std::string &text) { return text.substr(0, text.find(" moves (")); };
      EXPECT_EQ(body(err[0]), body(err[1]));
      EXPECT_EQ(pools[0], pools[1]);
      EXPECT_EQ(outcome[0].moves, outcome[1].moves);
      EXPECT_EQ(outcome[0].cost, outcome[1].cost);
      EXPECT_FALSE(pools[0].empty());
    }
  }
  omp_set_num_threads(2);
}

INSTANTIATE_TEST_SUITE_P(RandomPanels, Storage, testing::ValuesIn(kPanels),
                         [](const testing::TestParamInfo<PanelShape> &info) { return std::string(info.param.name); });

// Values the group table cannot hold send the search back to the primer table.
TEST(StorageChoice, MatricesOutsideTheFoldedFormStayOnThePrimerTable) {
  struct Case {
    const char *name;
    int32_t memberValue;  // between leader 0 and the member (primer 3) of the other group
    int32_t leaderValue;  // between leaders 0 and 1
    uint64_t budget;
    bool built;
  };
  const Case cases[] = {
      {"folded", 0, 7, 0, true},
      {"member value with another group", 5, 7, 0, false},
      {"value below 0", 0, -1, 0, false},
      {"value beyond two bytes", 0, 70000, 0, false},
      {"square over the budget", 0, 7, 3, false},
      {"square within the budget", 0, 7, 4, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GroupMatrix m;
    m.groupLeader = {-1, -1, 0, 1};
    m.fixedPool = {-1, -1, -1, -1};
    m.pairValue.assign(pair_table_size(4), 0);
    m.pairValue[pair_index(0, 1, 4)] = c.leaderValue;
    m.pairValue[pair_index(0, 3, 4)] = c.memberValue;
    GroupTable table;
    EXPECT_EQ(build_group_table(table, m, c.budget), c.built);
    EXPECT_EQ(table.numGroups, c.built ? 2 : 0);
  }
}

}  // namespace
