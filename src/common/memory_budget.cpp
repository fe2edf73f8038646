// The physical memory from sysconf and the cgroup (v2, then v1) memory limit.
#include "common/memory_budget.hpp"

#include <unistd.h>

#include <cstdio>

namespace {

// The first number in a small file such as memory.max; 0 for "max", a
// missing file or anything else.
uint64_t number_in_file(const char *path) {
  FILE *f = std::fopen(path, "r");
  if (!f) return 0;
  unsigned long long value = 0;
  if (std::fscanf(f, "%llu", &value) != 1) value = 0;
  std::fclose(f);
  return value;
}

}  // namespace

uint64_t physical_memory_bytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  uint64_t bytes = pages > 0 && pageSize > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) : 0;
  for (const char *limitFile : {"/sys/fs/cgroup/memory.max", "/sys/fs/cgroup/memory/memory.limit_in_bytes"}) {
    const uint64_t limit = number_in_file(limitFile);
    if (limit > 0 && (bytes == 0 || limit < bytes)) bytes = limit;
  }
  return bytes;
}

std::string memory_size_text(uint64_t bytes) {
  char text[64];
  if (bytes >= 1000000000)
    std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(bytes) / 1e9);
  else if (bytes >= 1000000)
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  else
    std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
  return text;
}

uint64_t default_memory_budget() { return physical_memory_bytes() / 4 * 3; }
