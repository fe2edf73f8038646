// Bold, colour and attribute reset on standard error for terminals that take
// escape sequences.
#include "common/terminal_style.hpp"

#include "common/console.hpp"

void write_colour(FILE *out, int foreground, int background, bool bold) {
  std::fprintf(out, "\33[%d;%d%sm", foreground, background, bold ? ";1" : "");
}

void bold_on() {
  if (fancy_terminal()) std::fputs(BOLD_ON_SEQUENCE, stderr);
}

void bold_off() {
  if (fancy_terminal()) std::fputs(ATTRIBUTES_OFF_SEQUENCE, stderr);
}

void colour_on(int foreground, int background, bool bold) {
  if (fancy_terminal()) write_colour(stderr, foreground, background, bold);
}
