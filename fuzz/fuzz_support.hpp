// Small helpers shared by the fuzz targets: a seekable read-only stream over
// the fuzzer's bytes, a stop that libFuzzer reports as a crash when an
// invariant of the program does not hold, and the input files a run reads
// (written plain, as gzip, or as a .2bit genome).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A seekable stream over a private copy of the bytes (kept in `store`, which
// must outlive the stream). Never null: an empty input gives an empty stream.
FILE *stream_over(const uint8_t *data, size_t size, std::vector<char> &store);

// Stops with a message when `ok` is false (libFuzzer records the input).
void require(bool ok, const char *what);

// A private folder for the files a run writes, /tmp/ambrel-fuzz-NAME-XXXXXX,
// made once per fuzzer process and removed at its exit (when empty).
const char *make_scratch_folder(const char *name);

// Writes `bytes` to the file `name` (a scratch file of the run).
void write_file(const std::string &name, const std::string &bytes);

// One gzip member holding `text`.
std::string gzip_member(const std::string &text);

// A sequence of a genome: its name and its bases (ACGT and N).
struct NamedSequence {
  std::string name;
  std::string bases;
};

// The sequences as a .2bit file in either byte order: N runs as N blocks, no
// mask blocks, any other letter as T. Names longer than 255 bytes are cut.
std::string two_bit_file(const std::vector<NamedSequence> &seqs, bool bigEndian = false);
