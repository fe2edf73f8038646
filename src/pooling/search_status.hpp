// The status line of a running pool search: elapsed time, moves per second,
// the best cost so far and when it was found, redrawn in place on a terminal
// with a carriage return and wiped before any other message.
#pragma once

#include <cstddef>
#include <string>

#include "pooling/pool_cost.hpp"

struct SearchStatus {
  double elapsed = 0;  // seconds
  double movesPerSecond = 0;
  bool haveBest = false;
  BondProfile best = 0;
  double foundAt = 0;  // seconds from the start
  bool deltaG = false;  // the values are deltaG buckets (-value/2 kcal/mol)
};

// The line's text, without line end.
std::string status_text(const SearchStatus &status);

// Draws the text over the previous one (of `shown` characters) on standard
// error and returns the new length; wipe_status clears it and returns 0.
size_t draw_status(const std::string &text, size_t shown);
size_t wipe_status(size_t shown);
