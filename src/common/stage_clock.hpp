// The clock of a long stage: its opening message, the "done" line with the
// elapsed time, and the throttle that keeps progress lines to one every few
// seconds. Everything is written on standard error.
#pragma once

#include <ctime>

// When a stage started: the wall clock's whole seconds, which progress
// throttles count in (a StageStart reads as that time_t), and the steady
// clock, which times a stage that ends within a second to a fraction of one.
// A StageStart made from a bare time_t has no steady reading (NaN): its
// elapsed time is counted in whole seconds.
struct StageStart {
  time_t wall = 0;
  double steady;
  StageStart(time_t wallSeconds = 0);
  StageStart(time_t wallSeconds, double steadySeconds) : wall(wallSeconds), steady(steadySeconds) {}
  operator time_t() const { return wall; }
};

// The steady clock in seconds, for timing a stage.
double steady_clock_seconds();

// Both clocks now.
StageStart stage_clock_now();

// Writes `message` and flushes; returns the stage's start. A stage that runs
// quietly passes nullptr: nothing is written.
StageStart start_stage(const char *message);

// Writes "\r<message>done", the elapsed time since `start` (see
// print_elapsed_since), a line feed, and flushes; nothing for nullptr.
void finish_stage(const char *message, StageStart start);

// The opening message of a stage that shows its progress, else nullptr.
inline const char *stage_message(const char *message, bool showProgress) {
  return showProgress ? message : nullptr;
}

// The elapsed-time suffix since `start`: " (0.05 s)" for a stage that took
// under a second (by the steady clock, when `start` has it), else the whole
// seconds of print_elapsed_time (" (1 second)", " (12 seconds)", ...).
void print_elapsed_since(StageStart start);

// The same suffix for a duration measured elsewhere: `seconds` on the steady
// clock (under 1: " (0.05 s)", two significant digits, at least 0.001), else
// `wholeSeconds` in print_elapsed_time's form.
void print_elapsed_seconds(double seconds, long wholeSeconds);

// True when a progress line is due (the clock has reached `due`); the next one
// is then due `interval` seconds later.
bool progress_due(time_t &due, time_t interval);
