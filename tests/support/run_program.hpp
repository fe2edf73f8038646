// End-to-end test support: runs the built `ambrel` program with arguments,
// standard input and environment, on pipes or on a pseudo-terminal, and
// collects what it prints; the fixtures beside it come from test_support.hpp.
#pragma once

#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include "test_support.hpp"

namespace ambrel_test {

// Absolute path of the `ambrel` binary under test (set by the build).
const char *ambrel_path();

// One change to the child's inherited environment: {"TERM", "xterm"} sets a
// variable, {"TERM", "", true} removes it.
struct EnvVar {
  std::string name;
  std::string value;
  bool unset = false;  // true: remove `name` from the child's environment
};

// How to run the program. Everything is optional.
struct RunOptions {
  std::string input;            // written to standard input, then closed
  std::string inputFile;        // if set: standard input is this file instead
                                // (seekable, unlike the pipe)
  std::vector<EnvVar> env;      // changes to the inherited environment
  std::string workDir;          // working directory; empty: the current one
  double timeoutSeconds = 120;  // the child is killed (SIGKILL) after this
  // Durations under a second (" (0.05 s)") differ from run to run; standard
  // error shows them as " (1 second)", the form of a whole second, so that a
  // test can compare what the program printed byte for byte. true: as printed.
  bool rawDurations = false;
};

// What the program did. `exitStatus` is the status of a normal exit, or -1
// when it ended by a signal; `termSignal` is that signal, or 0.
struct RunResult {
  std::string out;  // everything written to standard output
  std::string err;  // everything written to standard error
  int exitStatus = -1;
  int termSignal = 0;
  bool timedOut = false;
};

// Runs ambrel with `args` (not including the program name), standard input,
// output and error on pipes. TERM is passed through unless `env` changes it;
// since standard error is not a terminal, no escape sequence is expected.
//   auto r = ambrel_test::run_ambrel({"--counts", dir.path("p.fa")});
//   EXPECT_EQ(r.err, "..."); EXPECT_EQ(r.exitStatus, 0);
RunResult run_ambrel(const std::vector<std::string> &args, const RunOptions &opt = {});

// Same for any program path (argv[0] is `program` itself).
RunResult run_program(const std::string &program, const std::vector<std::string> &args,
                      const RunOptions &opt = {});

// Which standard streams of the child are on the pseudo-terminal; the others
// are pipes (stdin fed from `input`, stdout/stderr collected separately).
enum PtyStreams : unsigned {
  PtyIn = 1,
  PtyOut = 2,
  PtyErr = 4,
  PtyAll = PtyIn | PtyOut | PtyErr,
};

struct PtyOptions {
  unsigned streams = PtyAll;
  // Text for standard input. On the terminal it is typed after the start
  // (echo is off, so it does not appear in `terminal`); when `endInput` is
  // set, an end-of-input (Control-D) follows. On a pipe it is written and the
  // pipe closed.
  std::string input;
  bool endInput = true;
  // TERM=xterm unless `env` sets or unsets TERM.
  std::vector<EnvVar> env;
  std::string workDir;
  double timeoutSeconds = 120;
  bool rawDurations = false;  // as in RunOptions (terminal and err)
  // When `signalToSend` is not 0: as soon as everything the child wrote so far
  // (terminal + out + err) contains `waitFor`, that signal is sent to the
  // child; the input is typed only after that. Use it to interrupt a program
  // that is waiting at a prompt.
  int signalToSend = 0;
  std::string waitFor;
};

struct PtyResult {
  std::string terminal;  // raw bytes written to the pseudo-terminal (no \r added:
                         // output post-processing is off)
  std::string out;       // standard output when it was a pipe
  std::string err;       // standard error when it was a pipe
  int exitStatus = -1;
  int termSignal = 0;
  bool timedOut = false;
};

// Runs ambrel on a pseudo-terminal (a new session whose controlling terminal
// it is), for tests of bold, window title and other escape sequences.
//   auto r = ambrel_test::run_ambrel_pty({"--version"});
//   EXPECT_NE(r.terminal.find("\33]0;Ambrel v1.89"), std::string::npos);
PtyResult run_ambrel_pty(const std::vector<std::string> &args, const PtyOptions &opt = {});

// How to run the program inside `dir` (its working directory, where the
// genome check writes its report files) on two threads, with `input` on
// standard input.
RunOptions in_dir(const TempDir &dir, const std::string &input = "");

// Runs ambrel with `options` followed by a fresh file holding `fasta`; the
// result's `err` comes without the banner.
RunResult run_on_primers(const std::string &fasta, const std::vector<std::string> &options);

// True when the text contains an escape character (0x1B) anywhere.
bool has_escape(const std::string &text);

}  // namespace ambrel_test
