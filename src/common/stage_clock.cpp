// Opening and closing lines of long stages, their elapsed times, and the
// progress-line throttle.
#include "common/stage_clock.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "common/console.hpp"

// NaN marks that there is no steady reading; print_elapsed_since tests for it with isnan.
StageStart::StageStart(time_t wallSeconds) : wall(wallSeconds), steady(std::nan("")) {}

double steady_clock_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

StageStart stage_clock_now() { return StageStart(std::time(nullptr), steady_clock_seconds()); }

StageStart start_stage(const char *message) {
  if (message) {
    std::fputs(message, stderr);
    std::fflush(stderr);
  }
  return stage_clock_now();
}

void finish_stage(const char *message, StageStart start) {
  if (!message) return;
  // The carriage return brings the cursor back to the line start, so the opening message is
  // written again with "done" after it, over whatever progress was shown on that line.
  std::fprintf(stderr, "\r%sdone", message);
  print_elapsed_since(start);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

void print_elapsed_seconds(double seconds, long wholeSeconds) {
  // A negative steady difference falls through to whole seconds. Below a millisecond the value is
  // raised, so 0.0004 prints " (0.001 s)" and 0.05 prints " (0.05 s)".
  if (seconds >= 0 && seconds < 1) {
    std::fprintf(stderr, " (%.2g s)", seconds < 0.001 ? 0.001 : seconds);
    return;
  }
  print_elapsed_time(wholeSeconds);
}

void print_elapsed_since(StageStart start) {
  const long whole = static_cast<long>(std::time(nullptr) - start.wall);
  // Without a steady reading only whole seconds are known.
  const double seconds = std::isnan(start.steady) ? static_cast<double>(whole < 1 ? 1 : whole)
                                                  : steady_clock_seconds() - start.steady;
  print_elapsed_seconds(seconds, whole);
}

// A `due` that starts at 0 fires on the first call. At now 100 with interval 5, `due` becomes 105
// and calls before then return false.
bool progress_due(time_t &due, time_t interval) {
  const time_t now = std::time(nullptr);
  if (now < due) return false;
  due = now + interval;
  return true;
}
