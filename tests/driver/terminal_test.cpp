// Banner, window title and bold on a pseudo-terminal: which TERM values get
// escape sequences, none when standard error is not a terminal, and the title
// put back at exit and on a fatal signal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "driver/terminal.hpp"
#include "run_program.hpp"

namespace {

using ambrel_test::has_escape;
using ambrel_test::PtyOptions;
using ambrel_test::run_ambrel_pty;

const std::string kTitle = "\33]0;Ambrel v1.89 64-bit multi-core\a";
const std::string kBlankTitle = "\33]0; \a\33]0;\a";

std::string plain_banner_tail() {
  return std::string("\nFree software under the MIT licence: use, copy, change and share it freely.\n"
                     "Compiled on ") +
         build_date() + " for 64-bit multi-core CPUs.\n\n";
}

std::string fancy_banner() {
  return kTitle + "\33[1mAmbrel v1.89 Copyright (c) 2026 the Ambrel developers\33[0m" + plain_banner_tail();
}

std::string plain_banner() { return "Ambrel v1.89 Copyright (c) 2026 the Ambrel developers" + plain_banner_tail(); }

TEST(Terminal, TermDecidesWhetherTitleAndBoldAreUsed) {
  struct Case {
    const char *term;  // nullptr: TERM unset
    bool fancy;
  } cases[] = {
      {"xterm", true},   {"xterm-256color", true}, {"screen", true}, {"linux", true},
      {"vt100", false},  {"screen-256color", false}, {"dumb", false}, {"", false},
      {nullptr, false},
  };
  for (const auto &c : cases) {
    PtyOptions opt;
    if (c.term)
      opt.env = {{"TERM", c.term}};
    else
      opt.env = {{"TERM", "", true}};
    auto r = run_ambrel_pty({"--version"}, opt);
    const char *name = c.term ? c.term : "(unset)";
    EXPECT_EQ(r.exitStatus, 0) << name;
    // The version line goes to standard output, here the same terminal.
    if (c.fancy)
      EXPECT_EQ(r.terminal, fancy_banner() + "ambrel 1.89\n" + kBlankTitle) << name;
    else
      EXPECT_EQ(r.terminal, plain_banner() + "ambrel 1.89\n") << name;
  }
}

TEST(Terminal, NoEscapeAtAllWhenStandardErrorIsNotATerminal) {
  PtyOptions opt;
  opt.streams = ambrel_test::PtyIn | ambrel_test::PtyOut;
  opt.input = "n\n";
  auto r = run_ambrel_pty({}, opt);
  EXPECT_FALSE(has_escape(r.terminal));
  EXPECT_FALSE(has_escape(r.err));
  EXPECT_EQ(r.err, plain_banner() + "Would you like to run interactively? (y/n): ");
  EXPECT_EQ(r.exitStatus, 0);
}

TEST(Terminal, StandardErrorAloneOnTheTerminalIsEnough) {
  PtyOptions opt;
  opt.streams = ambrel_test::PtyErr;
  auto r = run_ambrel_pty({"--help"}, opt);
  EXPECT_EQ(r.terminal, fancy_banner() + kBlankTitle);
  EXPECT_FALSE(has_escape(r.out));
  EXPECT_EQ(r.exitStatus, 0);
}

TEST(Terminal, QuestionsAreBold) {
  PtyOptions opt;
  opt.input = "n\n";
  auto r = run_ambrel_pty({}, opt);
  EXPECT_EQ(r.terminal, fancy_banner() +
                            "You did not specify any command-line arguments.\n"
                            "\33[1mWould you like to run interactively? (y/n): \33[0m\n"
                            "OK, bye for now.\nRun ambrel --help to show command-line help.\n\n" +
                            kBlankTitle);
  EXPECT_EQ(r.exitStatus, 0);
}

TEST(Terminal, AProgramLeftWaitingAtAPromptIsKilledAtTheTimeLimit) {
  PtyOptions opt;
  opt.endInput = false;  // nothing is ever typed: the question waits
  opt.timeoutSeconds = 1;
  auto r = run_ambrel_pty({}, opt);
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.termSignal, SIGKILL);
  EXPECT_NE(r.terminal.find("(y/n): "), std::string::npos);
}

TEST(Terminal, FatalSignalBlanksTheTitleAndStillEndsTheProcess) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    PtyOptions opt;
    opt.signalToSend = sig;
    opt.waitFor = "(y/n): \33[0m";
    auto r = run_ambrel_pty({}, opt);
    EXPECT_EQ(r.termSignal, sig);
    EXPECT_EQ(r.exitStatus, -1);
    ASSERT_GE(r.terminal.size(), kBlankTitle.size());
    EXPECT_EQ(r.terminal.substr(r.terminal.size() - kBlankTitle.size()), kBlankTitle) << sig;
    EXPECT_EQ(r.terminal.find(kBlankTitle), r.terminal.size() - kBlankTitle.size()) << sig;
  }
}

// Runs `stop` in a child whose abort signal is held by the dialogue's
// handler, standard input and output on pipes. Returns what the child wrote
// before Enter, whether it was still alive then, and how it ended.
struct PauseRun {
  std::string shown;
  bool waitedForEnter = false;
  int termSignal = 0;
};

PauseRun run_abort_pause(void (*stop)()) {
  int in[2], out[2];
  EXPECT_EQ(pipe(in), 0);
  EXPECT_EQ(pipe(out), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[1]);
    close(out[0]);
    hold_abort_signal();
    stop();
    _exit(0);
  }
  close(in[0]);
  close(out[1]);
  PauseRun run;
  const std::string message = "THIS SHOULD NEVER HAPPEN.\nPress Enter to quit.";
  char buf[256];
  pollfd p{out[0], POLLIN, 0};
  while (run.shown.size() < message.size() && poll(&p, 1, 10000) > 0) {
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    run.shown.append(buf, (size_t)n);
  }
  usleep(100000);
  int status = 0;
  run.waitedForEnter = waitpid(pid, &status, WNOHANG) == 0;
  EXPECT_EQ(write(in[1], "\n", 1), 1);
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) run.termSignal = WTERMSIG(status);
  close(in[1]);
  close(out[0]);
  return run;
}

TEST(AbortPause, KeepsTheMessageUntilEnterThenTheAbortEndsTheProcess) {
  auto aborted = run_abort_pause([] { std::abort(); });
  EXPECT_EQ(aborted.shown, "THIS SHOULD NEVER HAPPEN.\nPress Enter to quit.");
  EXPECT_TRUE(aborted.waitedForEnter);
  EXPECT_EQ(aborted.termSignal, SIGABRT);
  // A raised (not aborted) signal ends the process just the same.
  auto raised = run_abort_pause([] { std::raise(SIGABRT); });
  EXPECT_TRUE(raised.waitedForEnter);
  EXPECT_EQ(raised.termSignal, SIGABRT);
}

volatile sig_atomic_t hostSawHangup = 0;

// In a child on a pseudo-terminal with TERM=xterm: `prepare` sets up the
// signal dispositions, the title is set (arming its restorers), then SIGHUP
// is raised. Returns the child's exit status (7 when it lived on, 8 when the
// host's handler saw the signal), or -signal when the signal ended it.
int raise_hangup_after_title(void (*prepare)()) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  EXPECT_GE(master, 0);
  EXPECT_EQ(grantpt(master), 0);
  EXPECT_EQ(unlockpt(master), 0);
  const std::string slaveName = ptsname(master);
  pid_t pid = fork();
  if (pid == 0) {
    const int slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
    if (slave < 0 || dup2(slave, 2) != 2) _exit(90);
    setenv("TERM", "xterm", 1);
    prepare();
    set_terminal_title("title");
    std::raise(SIGHUP);
    _exit(hostSawHangup ? 8 : 7);  // the hangup did not end the process
  }
  // Read what the terminal shows so that no write waits, until the child ends.
  int status = 0;
  char buf[256];
  pollfd p{master, POLLIN, 0};
  while (waitpid(pid, &status, WNOHANG) == 0)
    if (poll(&p, 1, 50) > 0 && read(master, buf, sizeof buf) <= 0) break;
  waitpid(pid, &status, 0);
  close(master);
  return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

TEST(Terminal, TitleRestorersLeaveIgnoredAndHostedSignalsAlone) {
  // The default action: the restorer puts the title back, then the signal
  // ends the process as it would have.
  EXPECT_EQ(raise_hangup_after_title([] { std::signal(SIGHUP, SIG_DFL); }), -SIGHUP);
  // Started with the hangup ignored (as nohup does): it stays ignored.
  EXPECT_EQ(raise_hangup_after_title([] { std::signal(SIGHUP, SIG_IGN); }), 7);
  // A handler of the hosting process stays in place and is the one called.
  EXPECT_EQ(raise_hangup_after_title([] { std::signal(SIGHUP, [](int) { hostSawHangup = 1; }); }), 8);
}

}  // namespace
