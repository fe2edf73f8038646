// Writing primers back as letters and pools as FASTA: one stream with a banner
// above each pool, or one file per pool.
#pragma once

#include <cstdint>
#include <cstdio>

#include "primers/primer_set.hpp"

// The primer's bases from its forward record, 5' first, no line end.
void print_bases(int primer, FILE *out, const PrimerSet &set);

// Every primer of pool `pool` (from 0) as a header and a sequence line; a
// primer with an empty name is written as "(no name)".
void write_pool_fasta(FILE *out, const int32_t *pools, int pool, const PrimerSet &set);

// All pools, each after its banner; the caller closes the stream.
void write_merged_pools(FILE *out, const int32_t *pools, int numPools, const PrimerSet &set);

// Pool p to the file "<prefix><p><suffix>" (suffix ".txt" unless given) for
// p = 1 .. numPools, reporting each file written ("Wrote"), or not written
// ("Could not write to"), on standard error. A file appears whole or not at
// all. True when every file was written.
bool write_pool_files(const char *prefix, const int32_t *pools, int numPools, const PrimerSet &set,
                      const char *suffix = ".txt");
