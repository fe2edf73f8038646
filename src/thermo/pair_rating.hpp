// The one place that decides how a pair of one primer set is rated: by the
// bond score, or by deltaG from the run's table with the model the table was
// given (the span model, or the duplex model). Every stage and output that
// needs a pair's value asks this, so none can take the other model.
#pragma once

#include <cstdint>
#include <vector>

#include "primers/primer_set.hpp"
#include "scoring/pair_score.hpp"
#include "thermo/dg_model.hpp"
#include "thermo/duplex_model.hpp"
#include "thermo/pair_dg.hpp"

struct PairRating {
  const DGTable *table = nullptr;    // deltaG from this table; nullptr: the bond score
  std::vector<DuplexOligo> oligos;   // every primer as the duplex model reads it (duplex model only)

  // For the set as it is now: tags applied or not, as the caller left them,
  // and as they stay while this rating is used.
  PairRating(const DGTable *dgTable, const PrimerSet &set)
      : table(dgTable), oligos(dgTable && dgTable->duplex ? duplex_oligos(set) : std::vector<DuplexOligo>()) {}

  bool deltaG() const { return table != nullptr; }

  // Primer i (forward record) against primer j (reversed record) of the
  // set's arrays: the score, or deltaG (+infinity when nothing pairs). With
  // the span model, `offset` receives the alignment's offset index (0 with
  // the duplex model).
  template <class W>
  float operator()(const PrimerArrays<W> &arrays, int32_t i, int32_t j, int32_t *offset = nullptr) const {
    if (!table) return static_cast<float>(pair_score(arrays.forward[size_t(i)], arrays.reversed[size_t(j)]));
    if (table->duplex) {
      if (offset) *offset = 0;
      return duplex_dG(*table->duplex, oligos[size_t(i)], oligos[size_t(j)]);
    }
    return pair_dG(*table, arrays.forward[size_t(i)], arrays.reversed[size_t(j)], offset);
  }
};
