// Output files that appear whole or not at all: written under a temporary name
// in the target's folder, checked, closed and renamed; removed on failure.
#include "common/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// The folder part of a path: "." when it has none.
std::string folder_of(const std::string &path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The permissions a new file gets from fopen: 0666 less the process's umask.
mode_t new_file_mode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Where a regular file at `path` really lives (a symbolic link followed).
std::string resolved(const std::string &path) {
  char *real = realpath(path.c_str(), nullptr);
  if (!real) return path;
  std::string r(real);
  std::free(real);
  return r;
}

// The temporary names still open, kept in fixed storage so that a signal
// handler can remove them without allocating. A slot is claimed by setting
// its state from free to filling, then to live once the name is in place.
constexpr int MAX_TEMPORARIES = 64;
enum SlotState : int { FREE, FILLING, LIVE };
struct TemporarySlot {
  std::atomic<int> state{FREE};
  char name[PATH_MAX];
};
TemporarySlot temporaries[MAX_TEMPORARIES];

// The signals that end a process by default; each gets the cleanup handler,
// which then hands the signal on to what was there before.
const int endingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGABRT, SIGPIPE, SIGXFSZ, SIGXCPU,
                             SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction previousActions[NSIG];
std::atomic<bool> handlersInstalled{false};

bool is_fault(int sig) { return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL; }

void cleanup_signal_handler(int sig) {
  remove_temporary_files();
  // What was there before comes back: a fault is then met again when the
  // instruction is retried; any other signal is raised again, to arrive
  // (unblocked) as soon as this handler returns.
  sigaction(sig, &previousActions[sig], nullptr);
  if (!is_fault(sig)) raise(sig);
}

// Installs the cleanup handler for every ending signal, once. A signal the
// program was started with ignored (nohup's hangup) stays ignored.
void install_cleanup_handlers() {
  if (handlersInstalled.exchange(true)) return;
  std::atexit(remove_temporary_files);
  for (int sig : endingSignals) {
    struct sigaction current;
    if (sigaction(sig, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    previousActions[sig] = current;
    struct sigaction cleanup {};
    cleanup.sa_handler = cleanup_signal_handler;
    sigemptyset(&cleanup.sa_mask);
    sigaction(sig, &cleanup, nullptr);
  }
}

int keep_temporary(const std::string &name) {
  if (name.size() >= PATH_MAX) return -1;
  install_cleanup_handlers();
  for (int k = 0; k < MAX_TEMPORARIES; k++) {
    int expected = FREE;
    if (!temporaries[k].state.compare_exchange_strong(expected, FILLING)) continue;
    std::memcpy(temporaries[k].name, name.c_str(), name.size() + 1);
    temporaries[k].state.store(LIVE);
    return k;
  }
  return -1;
}

void forget_temporary(int slot) {
  if (slot >= 0) temporaries[slot].state.store(FREE);
}

// Flushes a folder's entries to disk, so that a rename inside it survives a
// power cut. Folders that cannot be opened or synced (some file systems) are
// left as they are: the file itself is already on disk.
void sync_folder(const std::string &folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

void remove_temporary_files() {
  for (TemporarySlot &slot : temporaries)
    if (slot.state.load() == LIVE) unlink(slot.name);
}

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  open();
  if (!stream_) std::fprintf(stderr, "Could not write to %s\n", path_.c_str());
}

void OutputFile::open() {
  if (path_ == "-") {
    stream_ = stdout;
    return;
  }
  if (path_.empty() || path_.back() == '/') return;
  struct stat st;
  mode_t mode;
  if (stat(path_.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      // A device or a pipe cannot be replaced: written in place, and checked.
      if (!S_ISDIR(st.st_mode)) stream_ = std::fopen(path_.c_str(), "w");
      return;
    }
    if (access(path_.c_str(), W_OK) != 0) return;  // as fopen would refuse it
    target_ = resolved(path_);
    mode = st.st_mode & 07777;
  } else {
    target_ = path_;
    mode = new_file_mode();
  }
  std::string name = folder_of(target_) + "/.ambrel-XXXXXX";
  int fd = mkstemp(name.data());
  if (fd < 0) return;
  temporary_ = name;
  slot_ = keep_temporary(temporary_);
  if (fchmod(fd, mode) != 0 || !(stream_ = fdopen(fd, "w"))) {
    close(fd);
    unlink(temporary_.c_str());
    forget_temporary(slot_);
    temporary_.clear();
  }
}

FILE *OutputFile::lend() {
  if (!stream_ || stream_ == stdout) return stream_;
  close_lent();
  lent_ = fopencookie(this, "w", {nullptr, &OutputFile::lent_write, nullptr, &OutputFile::lent_close});
  return lent_;
}

ssize_t OutputFile::lent_write(void *file, const char *bytes, size_t size) {
  // A short write leaves the error on this file's stream, where finish() sees it.
  FILE *stream = static_cast<OutputFile *>(file)->stream_;
  return std::fwrite(bytes, 1, size, stream) == size ? static_cast<ssize_t>(size) : 0;
}

int OutputFile::lent_close(void *file) {
  static_cast<OutputFile *>(file)->lent_ = nullptr;
  return 0;
}

void OutputFile::close_lent() {
  if (lent_) std::fclose(lent_);  // its close hook clears lent_
}

OutputFile::~OutputFile() {
  close_lent();
  if (finished_ || !stream_ || stream_ == stdout) return;
  std::fclose(stream_);
  if (!temporary_.empty()) unlink(temporary_.c_str());
  forget_temporary(slot_);
}

bool OutputFile::fail() {
  if (stream_ == stdout) {
    std::fputs("Could not write to standard output\n", stderr);
    clearerr(stdout);
  } else {
    std::fprintf(stderr, "Could not write to %s\n", path_.c_str());
  }
  return ok_ = false;
}

bool OutputFile::finish() {
  if (finished_) return ok_;
  finished_ = true;
  if (!stream_) return ok_ = false;  // the open failed and said so
  close_lent();
  if (stream_ == stdout) {
    bool bad = std::fflush(stdout) != 0;
    if (bad || std::ferror(stdout)) return fail();
    return ok_ = true;
  }
  // A full disk may show only at the flush. The text reaches the disk before
  // the file takes its name, so that a crash leaves the old file or the new
  // one, never a name on a file that is only partly written.
  bool bad = std::ferror(stream_) != 0;
  bad = std::fflush(stream_) != 0 || bad;
  if (!bad && !temporary_.empty()) bad = fsync(fileno(stream_)) != 0 && errno != EINVAL;
  bad = std::fclose(stream_) != 0 || bad;
  if (!bad && !temporary_.empty()) bad = std::rename(temporary_.c_str(), target_.c_str()) != 0;
  if (!temporary_.empty()) {
    if (bad) unlink(temporary_.c_str());
    forget_temporary(slot_);
  }
  if (bad) return fail();
  if (!temporary_.empty()) sync_folder(folder_of(target_));
  return ok_ = true;
}

bool output_path_writable(const std::string &path) {
  if (path == "-") return true;
  if (path.empty() || path.back() == '/') return false;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode) || access(path.c_str(), W_OK) != 0) return false;
    if (!S_ISREG(st.st_mode)) return true;
    return access(folder_of(resolved(path)).c_str(), W_OK | X_OK) == 0;
  }
  return access(folder_of(path).c_str(), W_OK | X_OK) == 0;
}

FileIdentity identity_of(const std::string &path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return {};
  return {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino), true};
}

FileIdentity identity_of(FILE *stream) {
  struct stat st;
  if (!stream || fstat(fileno(stream), &st) != 0) return {};
  return {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino), true};
}

bool same_file(const FileIdentity &a, const FileIdentity &b) { return a.known && b.known && a == b; }

PathKey path_key(const std::string &path) {
  PathKey key;
  key.identity = identity_of(path);
  if (key.identity.known) return key;
  const size_t slash = path.rfind('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  key.resolved = resolved(folder_of(path)) + "/" + base;
  return key;
}

bool same_place(const PathKey &a, const PathKey &b) {
  if (a.identity.known || b.identity.known) return same_file(a.identity, b.identity);
  return a.resolved == b.resolved;
}

bool write_whole(const std::string &path, const std::function<void(FILE *)> &write) {
  OutputFile out(path);
  if (!out) return false;
  write(out.stream());
  return out.finish();
}
