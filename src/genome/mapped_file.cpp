// The read-only mapping of a genome file and its guard: while a mapping is
// alive, a bus error at one of its addresses (a read past the end of a file
// that was cut short) puts a page of zeros in place of the missing one and
// is noted; any other bus error goes to the handler that was there before.
#include "genome/mapped_file.hpp"

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

namespace {

// The one guarded mapping: [begin, end) of the address space, whether a read
// past the file's end was caught there, and the handler it replaced. Only
// the signal handler and the mapping that claimed the guard touch these.
std::atomic<bool> guardClaimed{false};
std::atomic<uintptr_t> guardedBegin{0}, guardedEnd{0};
std::atomic<bool> readPastEnd{false};
struct sigaction previousBusAction;
size_t pageBytes = 4096;

void on_bus_error(int signal, siginfo_t *info, void *) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
  if (info->si_code == BUS_ADRERR && at >= guardedBegin.load() && at < guardedEnd.load()) {
    // mmap is a plain system call, safe in a handler. The read that faulted
    // is retried on return and finds the zeros.
    void *page = reinterpret_cast<void *>(at & ~(uintptr_t(pageBytes) - 1));
    if (mmap(page, pageBytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      readPastEnd.store(true);
      return;
    }
  }
  // Not a read of the guarded mapping: the earlier handler (or the default
  // action) takes it when the faulting read is retried, or at once when the
  // signal was sent rather than caused.
  sigaction(SIGBUS, &previousBusAction, nullptr);
  if (info->si_code <= 0) raise(signal);
}

}  // namespace

MappedFile::MappedFile(FILE *stream) {
  struct stat st;
  const int descriptor = fileno(stream);
  if (descriptor < 0 || fstat(descriptor, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return;
  if (guardClaimed.exchange(true)) return;
  void *p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, descriptor, 0);
  struct sigaction guard = {};
  guard.sa_sigaction = on_bus_error;
  guard.sa_flags = SA_SIGINFO;
  sigemptyset(&guard.sa_mask);
  if (p != MAP_FAILED) {
    pageBytes = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    guardedBegin.store(reinterpret_cast<uintptr_t>(p));
    guardedEnd.store(reinterpret_cast<uintptr_t>(p) + static_cast<size_t>(st.st_size));
    readPastEnd.store(false);
    if (sigaction(SIGBUS, &guard, &previousBusAction) == 0) {
      bytes = static_cast<const uint8_t *>(p);
      size = static_cast<size_t>(st.st_size);
      fd = descriptor;
      return;
    }
    munmap(p, static_cast<size_t>(st.st_size));
  }
  guardedBegin.store(0);
  guardedEnd.store(0);
  guardClaimed.store(false);
}

MappedFile::~MappedFile() {
  if (!bytes) return;
  sigaction(SIGBUS, &previousBusAction, nullptr);
  guardedBegin.store(0);
  guardedEnd.store(0);
  munmap(const_cast<uint8_t *>(bytes), size);
  guardClaimed.store(false);
}

void MappedFile::release(size_t from, size_t to) const {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t first = (from + page - 1) / page * page, last = (to < size ? to : size) / page * page;
  if (bytes && first < last) madvise(const_cast<uint8_t *>(bytes) + first, last - first, MADV_DONTNEED);
}

long long MappedFile::size_now() const {
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return -1;
  return static_cast<long long>(st.st_size);
}

bool MappedFile::cut_short() const {
  if (!bytes) return false;
  const long long now = size_now();
  return readPastEnd.load() || (now >= 0 && static_cast<unsigned long long>(now) < size);
}
