// The clock of a long stage: its opening message, the "done" line with the
// elapsed time, and the throttle that keeps progress lines to one every few
// seconds. Everything is written on standard error.
#pragma once

#include <ctime>

// Writes `message` and flushes; returns the stage's start time. A stage that
// runs quietly passes nullptr: nothing is written.
time_t start_stage(const char *message);

// Writes "\r<message>done", the elapsed time since `start` (see
// print_elapsed_time), a line feed, and flushes; nothing for nullptr.
void finish_stage(const char *message, time_t start);

// The opening message of a stage that shows its progress, else nullptr.
inline const char *stage_message(const char *message, bool showProgress) {
  return showProgress ? message : nullptr;
}

// The elapsed-time suffix for the whole seconds since `start`.
void print_elapsed_since(time_t start);

// True when a progress line is due (the clock has reached `due`); the next one
// is then due `interval` seconds later.
bool progress_due(time_t &due, time_t interval);
