// The batch targets' common run.
#include "batch_harness.hpp"

#include "driver/batch.hpp"
#include "driver/options.hpp"
#include "fuzz_support.hpp"
#include "primers/primer_file.hpp"

int run_batch_in_process(std::vector<std::string> args) {
  // The pointers point into args, so args must outlive the run; the closing null ends argv as
  // main's would.
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  BatchSettings settings;
  settings.giveUpMoves = 2000;  // a short search: the fuzzer wants many runs
  int status = read_arguments(static_cast<int>(args.size()), argv.data(), settings);
  // A negative result asks for the run; otherwise it is already the exit status, and what the
  // arguments opened is released here.
  if (status < 0) {
    status = run_batch(settings);
  } else {
    free_primers(settings.set);
    close_streams(settings);
  }
  require(status == 0 || status == 1, "a batch run ends with status 0 or 1");
  return status;
}
