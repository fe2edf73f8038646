// The program's entry as a function: main() hands it the command line, and a
// fuzz target or test may run the whole program in-process through it, with
// limits of its own for the dialogue.
#pragma once

#include "driver/dialogue.hpp"

// Banner and title, then batch use when there are arguments, or the dialogue
// (with `dialogue`, whose memory budget, when 0, comes from AMBREL_MEMORY or
// the machine). Returns the exit status.
int program_main(int argc, char **argv, const DialogueSettings &dialogue = {});
