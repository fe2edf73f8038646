// The program entry: banner and title, then batch use when there are
// arguments, or the dialogue.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/batch.hpp"
#include "driver/console.hpp"
#include "driver/options.hpp"
#include "driver/terminal.hpp"

namespace {

// A yes/no question on standard error (bold on a fancy terminal), answered on
// standard input by a line starting with Y or N; end of input ends the program.
bool ask_yes_no_simple(const char *prompt) {
  char line[80];
  for (;;) {
    std::fflush(stdout);
    bold_on();
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    bold_off();
    if (!std::fgets(line, sizeof line, stdin)) std::exit(0);
    char c = line[0];
    if (c == 'y' || c == 'Y' || c == 'n' || c == 'N') {
      std::putchar('\n');
      return c == 'y' || c == 'Y';
    }
    if (c != '\n' && c != '\r') std::puts("That wasn't a Y or N answer.");
  }
}

int run_interactive() {
  std::puts("Interactive mode is not available in this build.");
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  set_program_base_name(argc > 0 ? argv[0] : nullptr);
  show_banner();
  if (argc < 2) {
    std::puts("You did not specify any command-line arguments.");
    if (!ask_yes_no_simple("Would you like to run interactively? (y/n): ")) {
      std::printf("OK, bye for now.\nRun %s --help to show command-line help.\n\n", program_base_name());
      return 0;
    }
    return run_interactive();
  }
  if (argc == 2 && !std::strcmp(argv[1], "--interactive")) return run_interactive();
  BatchSettings settings;
  int status = read_arguments(argc, argv, settings);
  if (status >= 0) return status;
  return run_batch(settings);
}
