// Terminal presentation: the start-up banner, the window title with its
// restoration at exit and on fatal signals, and the dialogue's pause on the
// abort signal. Escape sequences go to standard error and only when
// fancy_terminal() holds; bold and colour live in common/terminal_style.hpp.
#pragma once

// The window title and the version line of the banner.
inline constexpr const char *PROGRAM_VERSION_LINE = "Ambrel v1.89 64-bit multi-core";

// Sets the window title; an empty text blanks it. A non-empty title arms the
// restore handlers (process exit and the fatal signals, except those that are
// ignored or already handled by someone else).
void set_terminal_title(const char *text);

// Title, then the rights, licence and build lines, then an empty line.
void show_banner();

// The build date as "Nov 8 2026" (no padding of the day).
const char *build_date();

// Blanks the title, restores the default action and raises the signal again.
void title_signal_handler(int sig);
// Blanks the title (registered with atexit).
void title_exit_handler();

// For the dialogue: on the abort signal, keeps the last message on screen
// ("THIS SHOULD NEVER HAPPEN.\nPress Enter to quit.") until Enter is pressed,
// then lets the abort end the process.
void abort_pause_handler(int sig);
// Installs abort_pause_handler for the abort signal (unless someone else
// already handles it).
void hold_abort_signal();
