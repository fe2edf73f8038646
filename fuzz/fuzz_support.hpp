// Small helpers shared by the fuzz targets: a seekable read-only stream over
// the fuzzer's bytes, and a stop that libFuzzer reports as a crash when an
// invariant of the program does not hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

// A seekable stream over a private copy of the bytes (kept in `store`, which
// must outlive the stream). Never null: an empty input gives an empty stream.
FILE *stream_over(const uint8_t *data, size_t size, std::vector<char> &store);

// Stops with a message when `ok` is false (libFuzzer records the input).
void require(bool ok, const char *what);

// A private folder for the files a run writes, /tmp/ambrel-fuzz-NAME-XXXXXX,
// made once per fuzzer process and removed at its exit (when empty).
const char *make_scratch_folder(const char *name);
