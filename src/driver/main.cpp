// The program entry: banner and title, then batch use when there are
// arguments, or the dialogue.
#include "driver/main.hpp"

#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

#include "driver/batch.hpp"
#include "common/console.hpp"
#include "driver/options.hpp"
#include "driver/prompts.hpp"
#include "driver/terminal.hpp"

namespace {

// The dialogue with its memory budget settled: the one given, else the one
// AMBREL_MEMORY names; status 1 after its message when that is not a budget.
int start_dialogue(DialogueSettings dialogue) {
  if (!dialogue.memoryBudget) {
    const std::optional<uint64_t> budget = environment_memory_budget();
    if (!budget) return 1;
    dialogue.memoryBudget = *budget;
  }
  return run_dialogue(dialogue);
}

}  // namespace

int program_main(int argc, char **argv, const DialogueSettings &dialogue) {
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
    return start_dialogue(dialogue);
  }
  if (argc == 2 && !std::strcmp(argv[1], "--interactive")) return start_dialogue(dialogue);
  BatchSettings settings;
  int status = read_arguments(argc, argv, settings);
  if (status >= 0) return status;
  if (!settings.memoryBudget) {  // no --memory=: AMBREL_MEMORY, when set, is the budget
    const std::optional<uint64_t> budget = environment_memory_budget();
    if (!budget) {
      close_streams(settings);
      return 1;
    }
    settings.memoryBudget = *budget;
  }
  return run_batch(settings);
}

// An allocation that fails where no step checks it (a table or a list grown
// past the machine's memory) ends the run as a checked one does: the message,
// status 1, and no output file left half written.
int main(int argc, char **argv) {
  try {
    return program_main(argc, argv);
  } catch (const std::bad_alloc &) {
    std::fprintf(stderr, "Out of memory! (user line %d)\n", __LINE__);
    return 1;
  }
}
