// Reading the primer file: multiple-sequence FASTA with IUPAC letters, tag
// records (">tagF", ">tagR") and names that may carry a pool prefix ("@2:").
#pragma once

#include <cstdio>
#include <memory>

#include "primers/primer_set.hpp"

// Fills `set` from `stream` and closes the stream. On failure prints its
// message on standard error and sets numPrimers to -1 (the arrays are then
// empty). A sequence that comes before the first header is loaded as a primer
// whose name is empty; it takes no tag.
void load_primers(PrimerSet &set, FILE *stream);

// Releases everything the set owns. A loaded set is left empty (numPrimers 0),
// a failed one keeps numPrimers -1.
void free_primers(PrimerSet &set);

// The whole stream with a zero byte after it, or nullptr; closes the stream.
// `size` receives the number of bytes read.
std::unique_ptr<char[]> read_whole_file(FILE *stream, size_t &size);

// The counting pass: the number of primers or -1; gives back maxLen and the
// number of tag records.
int count_primers(const char *text, size_t size, int &maxLen, int &numTags);

// 0 when maxLen is at most 128, else prints the message and returns -1.
int check_primer_length(int maxLen);
