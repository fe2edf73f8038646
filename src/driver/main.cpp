// The program entry: banner and title, then batch use when there are
// arguments, or the dialogue.
#include <cstdio>
#include <cstring>

#include "driver/batch.hpp"
#include "common/console.hpp"
#include "driver/dialogue.hpp"
#include "driver/options.hpp"
#include "driver/prompts.hpp"
#include "driver/terminal.hpp"

int main(int argc, char **argv) {
  set_program_base_name(argc > 0 ? argv[0] : nullptr);
  // --quiet leaves out the banner (unless --version asks for it); the window
  // title is still set.
  if (argc >= 2 && banner_silenced(argc, argv))
    set_terminal_title(PROGRAM_VERSION_LINE);
  else
    show_banner();
  if (argc < 2) {
    std::puts("You did not specify any command-line arguments.");
    bool interactive = false;
    try {
      interactive = ask_yes_no("Would you like to run interactively? (y/n): ");
    } catch (const EndOfInput &) {
      return 0;  // no answer: nothing was asked for
    }
    if (!interactive) {
      std::printf("OK, bye for now.\nRun %s --help to show command-line help.\n\n", program_base_name());
      return 0;
    }
    return run_dialogue();
  }
  if (argc == 2 && !std::strcmp(argv[1], "--interactive")) return run_dialogue();
  BatchSettings settings;
  int status = read_arguments(argc, argv, settings);
  if (status >= 0) return status;
  return run_batch(settings);
}
