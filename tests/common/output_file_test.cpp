// Output files written whole or not at all: what the target holds after a
// finished, an abandoned and a failed write, and what is said on failure.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/output_file.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;

using ambrel_test::TempDir;

using Names = std::vector<std::string>;

// Writes `text` through an OutputFile and finishes it; returns what finish()
// said and what was printed on standard error.
std::pair<bool, std::string> write_whole(const std::string &path, const std::string &text) {
  testing::internal::CaptureStderr();
  bool ok;
  {
    OutputFile out(path);
    if (out) std::fputs(text.c_str(), out.stream());
    ok = out.finish();
    EXPECT_EQ(out.finish(), ok);  // asked again: the same answer, said once
  }
  return {ok, testing::internal::GetCapturedStderr()};
}

TEST(OutputFile, TargetChangesOnlyWhenTheFileIsFinished) {
  TempDir dir;
  std::string target = dir.write("pool-1.txt", "old\n");
  {
    OutputFile out(target);
    ASSERT_TRUE(out);
    std::fputs(">a\nACGT\n", out.stream());
    std::fflush(out.stream());
    EXPECT_EQ(dir.read("pool-1.txt"), "old\n");  // still the old text while writing
    EXPECT_TRUE(out.finish());
  }
  EXPECT_EQ(dir.read("pool-1.txt"), ">a\nACGT\n");
  EXPECT_EQ(dir.list(), Names{"pool-1.txt"});

  {  // abandoned without finish(): nothing changes, nothing is left behind
    OutputFile out(target);
    std::fputs("half a rec", out.stream());
  }
  EXPECT_EQ(dir.read("pool-1.txt"), ">a\nACGT\n");
  {
    OutputFile out(dir.path("new.txt"));
  }
  EXPECT_EQ(dir.list(), Names{"pool-1.txt"});
}

TEST(OutputFile, NewFileGetsTheUsualPermissionsAndAnExistingOneKeepsItsOwn) {
  TempDir dir;
  mode_t mask = umask(022);
  EXPECT_TRUE(write_whole(dir.path("new.txt"), "x").first);
  std::string kept = dir.write("kept.txt", "y");
  chmod(kept.c_str(), 0640);
  EXPECT_TRUE(write_whole(kept, "z").first);
  umask(mask);
  struct stat st;
  ASSERT_EQ(stat(dir.path("new.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_EQ(stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(dir.read("kept.txt"), "z");
}

TEST(OutputFile, LinkToAFileIsFollowedAndKept) {
  TempDir dir;
  dir.write("real.txt", "old");
  ASSERT_EQ(symlink(dir.path("real.txt").c_str(), dir.path("link.txt").c_str()), 0);
  EXPECT_EQ(write_whole(dir.path("link.txt"), "new"), std::make_pair(true, std::string()));
  EXPECT_TRUE(fs::is_symlink(dir.path("link.txt")));
  EXPECT_EQ(dir.read("real.txt"), "new");
}

// True when /dev/full is the device that refuses every write (a test must not
// write to it when it is anything else: the name would become a file).
bool have_full_device() {
  struct stat st;
  return stat("/dev/full", &st) == 0 && S_ISCHR(st.st_mode);
}

TEST(OutputFile, FailuresAreSaidOnceAndLeaveNoFileBehind) {
  if (!have_full_device()) GTEST_SKIP() << "no full device";
  TempDir dir;
  std::string readOnly = dir.write("read-only.txt", "keep");
  chmod(readOnly.c_str(), 0444);
  ASSERT_EQ(symlink("/dev/full", dir.path("full.txt").c_str()), 0);
  struct Case {
    const char *what;
    std::string path;
  } cases[] = {
      {"folder missing", dir.path("no/such/pool-1.txt")},
      {"a folder", dir.path()},
      {"name ends in a slash", dir.path("x/")},
      {"full device", "/dev/full"},
      {"link to a full device", dir.path("full.txt")},
      {"read-only file", readOnly},  // the superuser may write it, as fopen would
  };
  for (const Case &c : cases) {
    if (c.path == readOnly && geteuid() == 0) continue;
    SCOPED_TRACE(c.what);
    auto [ok, err] = write_whole(c.path, std::string(100000, 'A'));
    EXPECT_FALSE(ok);
    EXPECT_EQ(err, "Could not write to " + c.path + "\n");
  }
  EXPECT_EQ(dir.read("read-only.txt"), "keep");
  EXPECT_EQ(dir.list(), (Names{"full.txt", "read-only.txt"}));
}

TEST(OutputFile, DiskFullMidFileKeepsTheOldFile) {
  TempDir dir;
  std::string target = dir.write("out.txt", "old\n");
  // A file size limit makes writes fail part way, as a full disk does.
  struct rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  struct rlimit small = saved;
  small.rlim_cur = 4096;
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto [ok, err] = write_whole(target, std::string(44815, 'C'));
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(ok);
  EXPECT_EQ(err, "Could not write to " + target + "\n");
  EXPECT_EQ(dir.read("out.txt"), "old\n");
  EXPECT_EQ(dir.list(), Names{"out.txt"});
}

TEST(OutputFile, StandardOutputIsCheckedWhenFinished) {
  if (!have_full_device()) GTEST_SKIP() << "no full device";
  std::fflush(stdout);
  int saved = dup(1);
  for (const char *device : {"/dev/null", "/dev/full"}) {
    SCOPED_TRACE(device);
    int fd = open(device, O_WRONLY);
    ASSERT_GE(fd, 0);
    dup2(fd, 1);
    close(fd);
    auto [ok, err] = write_whole("-", "counts\n");
    dup2(saved, 1);
    EXPECT_EQ(ok, device == std::string("/dev/null"));
    EXPECT_EQ(err, ok ? "" : "Could not write to standard output\n");
    EXPECT_FALSE(std::ferror(stdout));  // later writers start clean
  }
  close(saved);
}

// Report writers close the stream they are given: a lent stream takes their
// text into the file, their close leaves the file to be finished, and a
// lent stream left open is closed by finish().
TEST(OutputFile, LentStreamsFeedTheFileWhetherTheWriterClosesThemOrNot) {
  TempDir dir;
  for (const bool writerCloses : {true, false}) {
    SCOPED_TRACE(writerCloses ? "writer closes" : "writer leaves open");
    {
      OutputFile out(dir.path("report.txt"));
      ASSERT_TRUE(out);
      std::fputs("head\n", out.stream());
      FILE *lent = out.lend();
      ASSERT_NE(lent, nullptr);
      std::fputs("body\n", lent);
      if (writerCloses) {
        EXPECT_EQ(std::fclose(lent), 0);
      }
      EXPECT_FALSE(fs::exists(dir.path("report.txt")));  // nothing in place before finish()
      EXPECT_TRUE(out.finish());
    }
    EXPECT_EQ(dir.read("report.txt"), "head\nbody\n");
    std::remove(dir.path("report.txt").c_str());
  }
  {  // abandoned while lent: nothing is left behind
    OutputFile out(dir.path("gone.txt"));
    std::fputs("half", out.lend());
  }
  EXPECT_EQ(dir.list(), Names{});
  OutputFile screen("-");
  EXPECT_EQ(screen.lend(), stdout);
}

TEST(OutputFile, AFailedWriteThroughALentStreamIsSaid) {
  if (!have_full_device()) GTEST_SKIP() << "no full device";
  testing::internal::CaptureStderr();
  bool ok;
  {
    OutputFile out("/dev/full");
    FILE *lent = out.lend();
    ASSERT_NE(lent, nullptr);
    std::fputs(std::string(100000, 'A').c_str(), lent);
    std::fclose(lent);  // as a report writer does, without looking
    ok = out.finish();
  }
  EXPECT_FALSE(ok);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not write to /dev/full\n");
}

TEST(OutputFile, WritablePathsAreToldWithoutTouchingAnything) {
  TempDir dir;
  std::string existing = dir.write("existing.txt", "keep");
  std::string readOnly = dir.write("read-only.txt", "keep");
  chmod(readOnly.c_str(), 0444);
  struct Case {
    std::string path;
    bool writable;
  } cases[] = {
      {"-", true},
      {existing, true},
      {dir.path("new.txt"), true},
      {"/dev/null", true},
      {readOnly, geteuid() == 0},
      {dir.path("no/such/file.txt"), false},
      {dir.path(), false},
      {"", false},
  };
  for (const Case &c : cases) EXPECT_EQ(output_path_writable(c.path), c.writable) << c.path;
  EXPECT_EQ(dir.read("existing.txt"), "keep");
  EXPECT_EQ(dir.list(), (Names{"existing.txt", "read-only.txt"}));
}

TEST(OutputFile, SameFileIsToldByIdentityNotByName) {
  TempDir dir;
  std::string a = dir.write("a.fa", ">x\nA\n");
  std::string b = dir.write("b.fa", ">x\nA\n");
  ASSERT_EQ(symlink(a.c_str(), dir.path("link.fa").c_str()), 0);
  FILE *open = std::fopen(a.c_str(), "rb");
  ASSERT_TRUE(open);
  EXPECT_TRUE(same_file(identity_of(a), identity_of(dir.path("link.fa"))));
  EXPECT_TRUE(same_file(identity_of(open), identity_of(dir.path() + "/./a.fa")));
  EXPECT_FALSE(same_file(identity_of(a), identity_of(b)));
  EXPECT_FALSE(same_file(identity_of(dir.path("none")), identity_of(dir.path("none"))));
  std::fclose(open);
}

}  // namespace

// A file being written when the process ends, by a signal that ends it or by
// exit() (which runs no destructors), leaves no temporary file behind, and
// the signal still ends the process as it would have.
TEST(OutputFile, TemporaryFilesGoWhenTheProcessEnds) {
  struct Case {
    const char *what;
    int signal;  // 0: exit(3)
  } cases[] = {{"interrupt", SIGINT}, {"termination", SIGTERM}, {"hangup", SIGHUP}, {"abort", SIGABRT},
               {"exit", 0}};
  for (const Case &c : cases) {
    TempDir dir;
    dir.write("pool-1.txt", "old\n");
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      static OutputFile first(dir.path("pool-1.txt"));
      static OutputFile second(dir.path("new.txt"));
      std::fputs("half", first.stream());
      std::fputs("half", second.stream());
      std::fflush(nullptr);
      if (c.signal) std::raise(c.signal);
      std::exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (c.signal) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << c.what;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << c.what;
    }
    EXPECT_EQ(dir.list(), Names{"pool-1.txt"}) << c.what;
    EXPECT_EQ(dir.read("pool-1.txt"), "old\n") << c.what;
  }
}
