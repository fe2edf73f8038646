// Opening and closing lines of long stages and the progress-line throttle.
#include "common/stage_clock.hpp"

#include <cstdio>

#include "common/console.hpp"

time_t start_stage(const char *message) {
  if (!message) return std::time(nullptr);
  std::fputs(message, stderr);
  std::fflush(stderr);
  return std::time(nullptr);
}

void finish_stage(const char *message, time_t start) {
  if (!message) return;
  std::fprintf(stderr, "\r%sdone", message);
  print_elapsed_since(start);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

void print_elapsed_since(time_t start) { print_elapsed_time(static_cast<long>(std::time(nullptr) - start)); }

bool progress_due(time_t &due, time_t interval) {
  const time_t now = std::time(nullptr);
  if (now < due) return false;
  due = now + interval;
  return true;
}
