// Runs a child program on pipes or on a pseudo-terminal and collects its
// output, with a time limit.
#include "run_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#ifndef AMBREL_BINARY
#error "AMBREL_BINARY must name the program under test"
#endif

namespace ambrel_test {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const char *what) {
  // Adds strerror(errno) to the message, so this must be called right after the failing call,
  // before errno can change.
  throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// In the child, after fork: apply the environment changes.
void apply_env(const std::vector<EnvVar> &env) {
  // An entry marked unset removes the variable, and any other entry sets it with overwrite. Later
  // entries therefore win over earlier ones and over the inherited environment.
  for (const auto &e : env) {
    if (e.unset)
      unsetenv(e.name.c_str());
    else
      setenv(e.name.c_str(), e.value.c_str(), 1);
  }
}

// argv[0] is the program path itself. The pointers point into program and args, so those must
// outlive the exec, and the closing null is required by execv.
std::vector<char *> make_argv(const std::string &program, const std::vector<std::string> &args) {
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(program.c_str()));
  for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// In the child: working directory, then exec; reports failure as status 127.
[[noreturn]] void exec_child(const std::string &program, std::vector<char *> &argv,
                             const std::string &workDir) {
  // Exit codes 126 for a failed chdir and 127 for a failed exec let a test tell setup failures
  // apart from the program's own status. _exit avoids running the parent's cleanup in the child.
  if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(126);
  execv(program.c_str(), argv.data());
  _exit(127);
}

// Non-blocking descriptors let pump's reads and writes return EAGAIN instead of stalling while
// other channels wait.
void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// One descriptor the parent reads from (collecting into `sink`) or writes
// to (from `pending`).
struct Channel {
  // A descriptor of -1 marks a closed or unused channel, and pump skips it.
  int fd = -1;
  std::string *sink = nullptr;   // reading channel
  std::string pending;           // writing channel
  bool writing = false;
  // When true, pump closes the descriptor as soon as pending is empty, which gives a pipe reader
  // end of input.
  bool closeWhenWritten = true;  // pipes close; the terminal stays open
};

// Sets fd to -1 so that closing the same descriptor twice does nothing.
void close_fd(int &fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// A stopped child matches neither branch and leaves both outputs as they were. A signal death
// reports exitStatus -1.
void record_status(int status, int &exitStatus, int &termSignal) {
  if (WIFEXITED(status)) {
    exitStatus = WEXITSTATUS(status);
    termSignal = 0;
  } else if (WIFSIGNALED(status)) {
    exitStatus = -1;
    termSignal = WTERMSIG(status);
  }
}

// Pumps the channels until every reading channel reaches its end and the
// child has been reaped, or the time runs out. `onData` is called after
// every read so the caller can react (send a signal, start typing).
template <class OnData>
void pump(pid_t child, std::vector<Channel> &ch, double timeoutSeconds, bool &timedOut,
          int &exitStatus, int &termSignal, OnData onData) {
  // The deadline is fixed once, so time spent in the loop counts against the single limit.
  const auto deadline = Clock::now() + std::chrono::duration<double>(timeoutSeconds);
  bool reaped = false;
  char buf[65536];
  // Each pass rebuilds the poll set from the channels still open. The which vector maps each poll
  // entry back to its channel.
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<size_t> which;
    bool anyReader = false;
    for (size_t i = 0; i < ch.size(); i++) {
      if (ch[i].fd < 0) continue;
      if (ch[i].writing) {
        // A writer with nothing left is closed here, if allowed, and is not polled.
        if (ch[i].pending.empty()) {
          if (ch[i].closeWhenWritten) close_fd(ch[i].fd);
          continue;
        }
        fds.push_back({ch[i].fd, POLLOUT, 0});
      } else {
        fds.push_back({ch[i].fd, POLLIN, 0});
        anyReader = true;
      }
      which.push_back(i);
    }
    if (!reaped) {
      int status;
      pid_t r = waitpid(child, &status, WNOHANG);
      if (r == child) {
        reaped = true;
        record_status(status, exitStatus, termSignal);
      }
    }
    // Stops only when no reader is open and the child is reaped, so output written just before the
    // exit is not lost.
    if (!anyReader && reaped) break;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // On timeout the child is killed with SIGKILL and reaped, so no zombie is left and a status is
    // still recorded.
    if (left <= 0) {
      timedOut = true;
      if (!reaped) {
        kill(child, SIGKILL);
        int status;
        waitpid(child, &status, 0);
        record_status(status, exitStatus, termSignal);
      }
      break;
    }
    // Once the child is gone a terminal master may never report the end;
    // poll briefly then.
    int wait = (int)std::min<long long>(left, reaped ? 50 : 100);
    // With nothing to poll, the loop sleeps instead, and n stays 0.
    int n = fds.empty() ? 0 : poll(fds.data(), fds.size(), wait);
    if (fds.empty()) usleep(wait * 1000);
    // A poll interrupted by a signal is not an error. n is then negative, so no channel is served
    // and the loop simply goes round again.
    if (n < 0 && errno != EINTR) fail("poll");
    bool idle = true;
    for (size_t k = 0; k < fds.size() && n > 0; k++) {
      Channel &c = ch[which[k]];
      if (!fds[k].revents) continue;
      idle = false;
      if (c.writing) {
        // Partial writes are normal on non-blocking descriptors. Only the written prefix is
        // removed, and the rest waits for the next POLLOUT.
        ssize_t w = write(c.fd, c.pending.data(), c.pending.size());
        if (w > 0)
          c.pending.erase(0, (size_t)w);
        else if (w < 0 && errno != EAGAIN && errno != EINTR) {
          // Any error other than EAGAIN or EINTR drops the remaining input. SIGPIPE is ignored by
          // the callers, so that error here is EPIPE rather than death.
          c.pending.clear();  // the child stopped reading
          close_fd(c.fd);
        }
      } else {
        ssize_t r = read(c.fd, buf, sizeof buf);
        if (r > 0) {
          c.sink->append(buf, (size_t)r);
          // onData runs after each chunk, so a caller can react to text as it arrives.
          onData();
        } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
          close_fd(c.fd);  // end of data (EIO on a terminal whose slave closed)
        }
      }
    }
    // Once the child is reaped and a poll returns nothing, the readers are emptied until they
    // report no data. They are then closed, so the next pass finds no reader and ends.
    if (reaped && idle && n == 0) {
      // Nothing more arrived after the child ended: drain whatever the
      // readers still hold without waiting, then stop.
      for (auto &c : ch) {
        if (c.fd < 0 || c.writing) continue;
        for (;;) {
          ssize_t r = read(c.fd, buf, sizeof buf);
          if (r <= 0) break;
          c.sink->append(buf, (size_t)r);
        }
        close_fd(c.fd);
      }
    }
  }
  // Closes whatever is still open after a timeout or break, so no descriptors leak between runs.
  for (auto &c : ch) close_fd(c.fd);
}

}  // namespace

const char *ambrel_path() { return AMBREL_BINARY; }

RunResult run_program(const std::string &program, const std::vector<std::string> &args,
                      const RunOptions &opt) {
  // Three pipes: index 0 is each pipe's read end and index 1 its write end. The child gets in[0],
  // out[1] and err[1].
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) fail("pipe");
  auto argv = make_argv(program, args);
  // Flushing stdio before fork keeps buffered parent output from being written twice, once by each
  // process.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    if (!opt.inputFile.empty()) {
      int fd = open(opt.inputFile.c_str(), O_RDONLY);
      if (fd < 0) _exit(125);
      // Putting the file's descriptor over in[0] means the dup2 to 0 below makes the file stdin
      // instead of the pipe. Exit 125 reports that the file could not be opened.
      dup2(fd, in[0]);
      close(fd);
    }
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // Closing every pipe end in the child matters. A stray write end would keep the parent's
    // readers from ever seeing end of data.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    // Ignored signals stay ignored across exec, so the default is restored for the child.
    signal(SIGPIPE, SIG_DFL);
    apply_env(opt.env);
    exec_child(program, argv, opt.workDir);
  }
  // The parent drops the child's ends, so end of data arrives when the child closes its own.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  RunResult res;
  std::vector<Channel> ch(3);
  ch[0].fd = in[1];
  ch[0].writing = true;
  ch[0].pending = opt.input;
  ch[1].fd = out[0];
  ch[1].sink = &res.out;
  ch[2].fd = err[0];
  ch[2].sink = &res.err;
  for (auto &c : ch) set_nonblocking(c.fd);
  // Ignoring SIGPIPE while pumping makes a write to a child that has exited fail with an error
  // that pump handles, instead of killing the test. The old handler is restored afterwards.
  auto oldPipe = signal(SIGPIPE, SIG_IGN);
  pump(pid, ch, opt.timeoutSeconds, res.timedOut, res.exitStatus, res.termSignal, [] {});
  signal(SIGPIPE, oldPipe);
  // Durations in stderr go through whole_second_durations unless rawDurations asks for the text as
  // written.
  if (!opt.rawDurations) res.err = whole_second_durations(res.err);
  return res;
}

RunResult run_ambrel(const std::vector<std::string> &args, const RunOptions &opt) {
  return run_program(ambrel_path(), args, opt);
}


PtyResult run_ambrel_pty(const std::vector<std::string> &args, const PtyOptions &opt) {
  int master, slave;
  termios tio{};
  // Canonical input without echo, and output passed through untouched, so
  // that what the program writes arrives byte for byte.
  cfmakeraw(&tio);
  // cfmakeraw clears everything, and then line editing is turned back on without echo. VEOF = 4
  // makes the '\x04' that can be appended to the input end it, as Ctrl-D would.
  tio.c_lflag |= ICANON;
  tio.c_lflag &= ~(ECHO | ECHONL);
  tio.c_iflag |= ICRNL;
  tio.c_cc[VEOF] = 4;
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  cfsetispeed(&tio, B38400);
  cfsetospeed(&tio, B38400);
  // A 24-row, 80-column window is set.
  winsize ws{24, 80, 0, 0};
  if (openpty(&master, &slave, nullptr, &tio, &ws) != 0) fail("openpty");
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  // Each stream not put on the terminal by the opt.streams bitmask gets its own pipe. Unused pipe
  // entries stay -1.
  if (!(opt.streams & PtyIn) && pipe(in)) fail("pipe");
  if (!(opt.streams & PtyOut) && pipe(out)) fail("pipe");
  if (!(opt.streams & PtyErr) && pipe(err)) fail("pipe");

  std::string program = ambrel_path();
  auto argv = make_argv(program, args);
  bool termSet = false;
  // TERM defaults to xterm only when opt.env does not set it. apply_env runs after that default,
  // so an unset entry can still remove it.
  for (const auto &e : opt.env) termSet = termSet || e.name == "TERM";
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    // setsid starts a new session, so that TIOCSCTTY can make the slave the child's controlling
    // terminal.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2((opt.streams & PtyIn) ? slave : in[0], 0);
    dup2((opt.streams & PtyOut) ? slave : out[1], 1);
    dup2((opt.streams & PtyErr) ? slave : err[1], 2);
    // Only descriptors above 2 are closed. This keeps the three standard streams just set up, and
    // skips the -1 entries.
    for (int fd : {master, slave, in[0], in[1], out[0], out[1], err[0], err[1]})
      if (fd > 2) close(fd);
    signal(SIGPIPE, SIG_DFL);
    if (!termSet) setenv("TERM", "xterm", 1);
    apply_env(opt.env);
    exec_child(program, argv, opt.workDir);
  }
  // The parent closes its slave copy, so reads on the master fail once the child's side closes,
  // which pump treats as the end.
  close(slave);
  for (int fd : {in[0], out[1], err[1]})
    if (fd >= 0) close(fd);

  PtyResult res;
  // 0: terminal reader, 1: terminal writer (a dup of the master),
  // 2: stdin pipe, 3: stdout pipe, 4: stderr pipe.
  std::vector<Channel> ch(5);
  ch[0].fd = master;
  ch[0].sink = &res.terminal;
  std::string typed = opt.input;
  // The end-of-file character is added only when stdin is the terminal and opt.endInput asks for
  // it.
  if ((opt.streams & PtyIn) && opt.endInput) typed += '\x04';
  ch[1].writing = true;
  ch[1].closeWhenWritten = false;
  ch[2].writing = true;
  // Typing goes to a dup of the master when stdin is the terminal, and to the stdin pipe
  // otherwise. The dup lets the writer stay open independently of the reader's closing.
  if (opt.streams & PtyIn)
    ch[1].fd = dup(master);
  else
    ch[2].fd = in[1];
  ch[3].fd = out[0];
  ch[3].sink = &res.out;
  ch[4].fd = err[0];
  ch[4].sink = &res.err;
  for (auto &c : ch)
    if (c.fd >= 0) set_nonblocking(c.fd);

  // When signalToSend is nonzero, input is held back until waitFor appears in any output. The
  // signal is then sent, and only then does typing start.
  bool signalled = opt.signalToSend == 0;
  auto startTyping = [&] {
    if (opt.streams & PtyIn)
      ch[1].pending = typed;
    else
      ch[2].pending = typed;
  };
  if (signalled) startTyping();
  auto onData = [&] {
    if (signalled) return;
    // Searches all three outputs joined together, so the text is found whichever stream carries
    // it.
    if ((res.terminal + res.out + res.err).find(opt.waitFor) == std::string::npos) return;
    signalled = true;
    kill(pid, opt.signalToSend);
    startTyping();
  };
  auto oldPipe = signal(SIGPIPE, SIG_IGN);
  // One check before pumping handles text that is already satisfied. An empty waitFor is found at
  // once, since find of "" returns 0.
  onData();
  pump(pid, ch, opt.timeoutSeconds, res.timedOut, res.exitStatus, res.termSignal, onData);
  signal(SIGPIPE, oldPipe);
  if (!opt.rawDurations) {
    res.terminal = whole_second_durations(res.terminal);
    res.err = whole_second_durations(res.err);
  }
  return res;
}

RunOptions in_dir(const TempDir &dir, const std::string &input) {
  RunOptions opt;
  // Runs inside the temporary directory with OMP_NUM_THREADS set to 2.
  opt.workDir = dir.path();
  opt.input = input;
  opt.env = {{"OMP_NUM_THREADS", "2"}};
  return opt;
}

RunResult run_on_primers(const std::string &fasta, const std::vector<std::string> &options) {
  TempDir dir;
  std::vector<std::string> args = options;
  // The FASTA is written into the temporary directory, and its path is passed as the last argument
  // after the options. dir lives until the run ends.
  args.push_back(dir.write("primers.fa", fasta));
  RunResult r = run_ambrel(args);
  // The banner is cut from stderr, so tests compare only the report that follows it.
  r.err = after_banner(r.err);
  return r;
}

// '\33' is the escape character, so this finds any terminal control sequence in the text.
bool has_escape(const std::string &text) { return text.find('\33') != std::string::npos; }

}  // namespace ambrel_test
