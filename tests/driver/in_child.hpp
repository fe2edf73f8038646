// Runs a piece of the console code in a forked child with scripted standard
// input, capturing what it writes and how it ends, so that questions that end
// the program at the end of input can be tested like any other.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace dialogue_test {

// Status of a child whose body returned normally (the code under test ends
// the program with 0 at the end of input, so that must stay distinguishable).
inline constexpr int BODY_RETURNED = 100;

struct ChildRun {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or -1 after a signal
};

inline std::string slurp_fd(int fd) {
  std::string s;
  lseek(fd, 0, SEEK_SET);
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}

inline int scratch_fd() {
  char name[] = "/tmp/ambrel-dialogue-XXXXXX";
  int fd = mkstemp(name);
  if (fd >= 0) unlink(name);
  return fd;
}

// Runs body() with `input` as standard input and `workDir` (if not empty) as
// the current directory; standard output and error are captured.
template <class Body>
ChildRun run_in_child(const std::string &input, Body body, const std::string &workDir = "") {
  ChildRun run;
  const int in = scratch_fd(), out = scratch_fd(), err = scratch_fd();
  if (in < 0 || out < 0 || err < 0) return run;
  if (write(in, input.data(), input.size()) != static_cast<ssize_t>(input.size())) return run;
  lseek(in, 0, SEEK_SET);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(126);
    body();
    std::fflush(nullptr);
    _exit(BODY_RETURNED);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = slurp_fd(out);
  run.err = slurp_fd(err);
  close(in);
  close(out);
  close(err);
  return run;
}

}  // namespace dialogue_test
