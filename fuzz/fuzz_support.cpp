// Helpers shared by the fuzz targets.
#include "fuzz_support.hpp"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <list>
#include <string>

namespace {

std::list<std::string> scratchFolders;  // stable addresses for the returned names

}  // namespace

FILE *stream_over(const uint8_t *data, size_t size, std::vector<char> &store) {
  store.assign(data, data + size);
  // fmemopen wants a buffer of at least one byte; the stream's size is set by
  // the mode "r" to the given length, so a zero-length stream reads nothing.
  if (store.empty()) store.push_back(0);
  FILE *f = fmemopen(store.data(), size ? size : 1, "rb");
  if (!f) {
    std::fputs("fmemopen failed\n", stderr);
    std::abort();
  }
  if (size == 0) {
    // Make the one-byte buffer read as empty.
    std::fclose(f);
    f = std::fopen("/dev/null", "rb");
    if (!f) std::abort();
  }
  return f;
}

void require(bool ok, const char *what) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

const char *make_scratch_folder(const char *name) {
  std::string path = std::string("/tmp/ambrel-fuzz-") + name + "-XXXXXX";
  require(mkdtemp(path.data()) != nullptr, "a scratch working directory");
  if (scratchFolders.empty())
    std::atexit([] {
      for (const std::string &folder : scratchFolders) rmdir(folder.c_str());
    });
  return scratchFolders.emplace_back(std::move(path)).c_str();
}
