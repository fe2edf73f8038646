// Captures what a report writes to a stream, for comparing it byte for byte.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace scoring_test {

// Calls write(FILE *) on an in-memory stream; closes the stream afterwards
// unless `writerCloses` says the writer does that itself.
template <class Write>
std::string capture(Write &&write, bool writerCloses = false) {
  char *buffer = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&buffer, &size);
  write(out);
  if (!writerCloses) fclose(out);
  std::string text(buffer, size);
  free(buffer);
  return text;
}

}  // namespace scoring_test
