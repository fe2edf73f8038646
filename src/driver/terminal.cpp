// Banner, window title, and the signal handlers that put the
// title back. The handlers write with write(2) only: they may run while the
// interrupted code is inside the standard I/O library.
#include "driver/terminal.hpp"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/console.hpp"
#include "common/terminal_style.hpp"

namespace {

void write_all(int fd, const char *text, size_t len) {
  while (len > 0) {
    ssize_t w = write(fd, text, len);
    if (w <= 0) return;
    text += w;
    len -= (size_t)w;
  }
}

void write_text(int fd, const char *text) { write_all(fd, text, std::strlen(text)); }

// The title sequence ESC "]0;" text BEL, built without allocation.
void write_title_sequence(const char *text) {
  write_text(2, "\33]0;");
  write_text(2, text);
  write_text(2, "\a");
}

// Blanking the title: first a one-blank title (some terminals ignore an empty
// one), then the empty title. Safe inside a signal handler.
void blank_title() {
  if (!fancy_terminal()) return;
  write_title_sequence(" ");
  write_title_sequence("");
}

const int titleSignals[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT,
#ifdef SIGEMT
    SIGEMT,
#endif
    SIGFPE, SIGBUS, SIGSEGV, SIGSYS, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
    // SIGKILL cannot be caught, so it is not asked for.
};

bool exitHandlerRegistered = false;

// Installs `handler` for `sig` where the signal still has its default action
// or one of this file's handlers. A signal the program was started with
// ignored stays ignored (nohup's hangup), and a handler that the process
// hosting the program installed (a fuzzer's, a sanitizer's) stays in place.
void take_signal(int sig, void (*handler)(int)) {
  struct sigaction current;
  if (sigaction(sig, nullptr, &current) != 0) return;
  if (current.sa_flags & SA_SIGINFO) return;
  if (current.sa_handler == SIG_DFL || current.sa_handler == title_signal_handler ||
      current.sa_handler == abort_pause_handler)
    std::signal(sig, handler);
}

}  // namespace

void set_terminal_title(const char *text) {
  if (!fancy_terminal()) return;
  if (!text || !*text) {
    blank_title();
    return;
  }
  std::fflush(stderr);
  write_title_sequence(text);
  if (!exitHandlerRegistered) {
    exitHandlerRegistered = true;
    std::atexit(title_exit_handler);
  }
  for (int sig : titleSignals) take_signal(sig, title_signal_handler);
}

void title_signal_handler(int sig) {
  blank_title();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void title_exit_handler() {
  std::fflush(stderr);
  blank_title();
}

void abort_pause_handler(int sig) {
  std::signal(sig, SIG_DFL);
  write_text(1, "THIS SHOULD NEVER HAPPEN.\nPress Enter to quit.");
  char c;
  while (read(0, &c, 1) < 0) {
  }
  // The process is about to end: give the window its title back.
  blank_title();
  // abort() would raise again by itself; a signal sent from outside would
  // not, so raise it here (delivered, with the default action, on return).
  std::raise(sig);
}

void hold_abort_signal() { take_signal(SIGABRT, abort_pause_handler); }

const char *build_date() {
  // __DATE__ is "Mmm dd yyyy" with the day padded by a blank: "Nov  8 2026".
  static char date[16];
  if (!date[0]) {
    const char *d = __DATE__;
    std::snprintf(date, sizeof date, "%.3s %d %s", d, std::atoi(d + 4), d + 7);
  }
  return date;
}

void show_banner() {
  set_terminal_title(PROGRAM_VERSION_LINE);
  bold_on();
  std::fputs("Ambrel v1.89 Copyright (c) 2026 the Ambrel developers", stderr);
  bold_off();
  std::fputs("\nFree software under the MIT licence: use, copy, change and share it freely.\n", stderr);
  std::fprintf(stderr, "Compiled on %s for 64-bit multi-core CPUs.\n\n", build_date());
}
