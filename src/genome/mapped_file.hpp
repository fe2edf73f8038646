// A genome file mapped read-only into memory while it is scanned, guarded
// against another program cutting the file short meanwhile: pages past the
// new end then read as zeros instead of ending the process with a bus error,
// and cut_short() tells the scan that what it read cannot be trusted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Empty (bytes null) when the stream is not a regular file, cannot be mapped,
// or another mapping is guarded already; the scan then reads the stream.
struct MappedFile {
  const uint8_t *bytes = nullptr;
  size_t size = 0;

  explicit MappedFile(FILE *stream);
  ~MappedFile();
  MappedFile(const MappedFile &) = delete;
  MappedFile &operator=(const MappedFile &) = delete;

  // Unmaps the whole pages of bytes [from, to) once they have been read:
  // they stay in the page cache, but no longer count as the process's
  // memory, so that a whole genome does not show up as resident.
  void release(size_t from, size_t to) const;

  // Whether the file is now shorter than when it was mapped, or a read past
  // its end was caught (the file may have grown again since).
  bool cut_short() const;
  // The file's size now (-1 when it cannot be told).
  long long size_now() const;

 private:
  int fd = -1;
};
