// The one place where a run's choice between the bond score and deltaG picks
// the report, the statistics and the bond listing of that measure.
#include "driver/pair_measure.hpp"

#include "pooling/pool_stats.hpp"
#include "scoring/score_reports.hpp"
#include "thermo/dg_reports.hpp"

// The deltaG counts need the table and honour showProgress. The score counts come from the set
// alone.
void print_pair_counts(const PairMeasure &measure, FILE *out, const PrimerSet &set, bool showProgress) {
  if (measure.deltaG())
    count_dg_ranges(*measure.table, out, set, showProgress);
  else
    print_score_counts(out, set);
}

void print_pool_statistics(const PairMeasure &measure, const int32_t *pools, const int32_t *pairValues, FILE *out,
                           const PrimerSet &set) {
  // The heading is written for both measures, before either body.
  print_pool_stats_heading(out, measure.deltaG());
  if (measure.deltaG())
    print_pool_stats_dg(pools, pairValues, out, set);
  else
    print_pool_stats(pools, pairValues, out, set);
}

// The deltaG summary is handed stderr explicitly, while the score summary takes no stream.
void print_split_summary(const PairMeasure &measure, const int32_t *pools, const int32_t *pairValues,
                         const PrimerSet &set) {
  if (measure.deltaG())
    print_pool_summary_dg(pools, pairValues, stderr, set);
  else
    print_pool_summary(pools, pairValues, set);
}

// Only the threshold of the chosen measure is used. dgThreshold goes with the table, and
// scoreThreshold with the score path, which ignores showProgress.
void print_strongest_bonds(const PairMeasure &measure, FILE *out, const int32_t *pools, float dgThreshold,
                           int scoreThreshold, const PrimerSet &set, bool showProgress) {
  if (measure.deltaG())
    print_dg_bonds(out, pools, *measure.table, dgThreshold, set, showProgress);
  else
    print_bonds(out, scoreThreshold, pools, set);
}
