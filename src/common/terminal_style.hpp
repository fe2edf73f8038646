// The escape sequences for bold, colour and line clearing, written only here.
// The guarded calls write on standard error when fancy_terminal() holds; the
// write_ forms are for callers that decided once whether to style.
#pragma once

#include <cstdio>

// Bold on, every attribute off, and clear from the cursor to the line end.
inline constexpr const char *BOLD_ON_SEQUENCE = "\33[1m";
inline constexpr const char *ATTRIBUTES_OFF_SEQUENCE = "\33[0m";
inline constexpr const char *CLEAR_TO_LINE_END_SEQUENCE = "\33[K";

// Foreground and background colour codes, optionally bold: ESC "[fg;bg;1m".
void write_colour(FILE *out, int foreground, int background, bool bold);

// On standard error, only when fancy_terminal() holds.
void bold_on();
void bold_off();
void colour_on(int foreground, int background, bool bold);
