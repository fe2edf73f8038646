// Shared helpers: allocation check, elapsed time, base name, terminal test.
#include "common/console.hpp"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

// Stops at the first false entry, so a group with several failed allocations prints one message;
// an empty list returns 0.
int check_alloc(const char *unit, int line, std::initializer_list<bool> present) {
  for (bool ok : present) {
    if (!ok) {
      std::fprintf(stderr, "Out of memory! (%s line %d)\n", unit, line);
      return 1;
    }
  }
  return 0;
}

void print_elapsed_time(long e) {
  // Anything under 2, zero and negatives included, prints as one second. For 3725: 3725/3600 = 1,
  // 3725/60%60 = 2 and 3725%60 = 5, giving " (1:02:05)".
  if (e < 2)
    std::fputs(" (1 second)", stderr);
  else if (e < 60)
    std::fprintf(stderr, " (%d seconds)", (int)e);
  else if (e < 3600)
    std::fprintf(stderr, " (%dmin %dsec)", (int)(e / 60), (int)(e % 60));
  else
    std::fprintf(stderr, " (%d:%02d:%02d)", (int)(e / 3600), (int)(e / 60 % 60), (int)(e % 60));
}

namespace {
std::string baseName = "ambrel";
}

void set_program_base_name(const char *argv0) {
  // A null argument keeps the name set before, or the default.
  if (!argv0) return;
  const char *slash = std::strrchr(argv0, '/');
  baseName = slash ? slash + 1 : argv0;
}

const char *program_base_name() { return baseName.c_str(); }

// TERM passes if it contains "xterm" anywhere, so "xterm-256color" counts, but "screen" and
// "linux" must match exactly.
bool fancy_terminal() {
  if (!isatty(2)) return false;
  const char *term = std::getenv("TERM");
  if (!term) return false;
  return std::strstr(term, "xterm") || !std::strcmp(term, "screen") || !std::strcmp(term, "linux");
}
