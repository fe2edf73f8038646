// The genome fuzz targets' common run: the whole amplicon stage (pairing,
// lookup table, scan, products, overlap and missing reports, MultiPLX or
// locations output) over a genome made from the fuzzer's bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// Sets up the fixed primer set and a scratch directory for the stage's
// overlap report.
void genome_harness_init();

// The last byte chooses the settings (variants skipped, MultiPLX form, the
// longest amplicon, an output file, two threads, and in its top two bits the
// mismatches allowed); the bytes before it, after `prefix`
// (may be empty), are the genome.
void genome_harness_run(const uint8_t *data, size_t size, const char *prefix);
