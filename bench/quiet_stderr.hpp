// Standard error silenced for a scope: the stages report counts and progress
// there, which would mix with the benchmark's results.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

struct QuietStderr {
  int saved;
  QuietStderr() {
    std::fflush(stderr);
    saved = dup(2);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    close(null);
  }
  ~QuietStderr() {
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
  }
  QuietStderr(const QuietStderr &) = delete;
  QuietStderr &operator=(const QuietStderr &) = delete;
};
