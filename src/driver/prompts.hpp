// Console questions: the one line reader every answer goes through, the typed
// questions built on it (yes/no, whole number, decimal number, file name), and
// two dialogue fragments used in several places (bond listing, pool-size advice).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "common/output_file.hpp"

#include "primers/primer_set.hpp"

struct DGTable;

// Questions put since the counter was last cleared (the dialogue shows and
// clears it at the end of each go).
extern int32_t questionsAsked;

// Thrown by every question when standard input ends before an answer: the
// questions never end the process themselves. The dialogue's top level (and
// the entry's first question) catch it and end quietly, without a message,
// with the status of what happened before.
struct EndOfInput {};

// Shows the prompt (bold on a fancy terminal) on standard error and reads one
// line from standard input into `buffer` (of `size` bytes, line end and zero
// included). Refuses answers that are empty, too long or not plain ASCII and
// asks again. Throws EndOfInput at the end of input.
void read_answer(const char *prompt, char *buffer, size_t size);

// 1 for an answer starting with Y or y, 0 for N or n; asks again otherwise.
int ask_yes_no(const char *prompt);

// A whole number from 1 to 999999 and not below `minimum`.
int ask_count(const char *prompt, int minimum);

// A number of minutes: a whole number as ask_count takes it (at least 1), or
// a decimal fraction such as 0.25 (above 0, below 1000000).
double ask_minutes(const char *prompt);

// A decimal number of magnitude at most 1000000 (negative and 0 allowed).
float ask_number(const char *prompt);

// Asks for a file name until one opens in `mode` ("rb" or "w"). For reading, a
// default file found in the current directory is offered first, then the hint
// (where such a file may be found) is shown; either may be null. For writing,
// offers to add ".txt" and asks before overwriting. The caller owns the stream.
// `chosenName`, when given, receives the name of the file opened.
FILE *open_file_prompt(const char *prompt, const char *mode, const char *defaultName, const char *hint,
                       std::string *chosenName = nullptr);

// Prints "Current directory (folder) is: <dir>/" when the directory is known.
void print_current_directory();

// Asks for the name of a file to write, as open_file_prompt does for writing
// (".txt" offered, overwriting confirmed, asked again when the name cannot be
// written), and opens it to be written whole or not at all: the caller writes
// it and calls finish(), which says "Could not write to" on failure.
std::unique_ptr<OutputFile> ask_output_file(const char *prompt, std::string *chosenName = nullptr);

// Standard output ("-") when the user wants the results on screen, else a new
// results file named by the user through ask_output_file; the caller finishes it.
std::unique_ptr<OutputFile> choose_results_output();

// The threshold loop that lists the strongest bonds, of the whole set or (with
// `pools`) of primers sharing a pool, by deltaG with `table` or else by score,
// on the screen and/or into files. False when a listing was not written whole
// (already said).
bool ask_bond_listing(const int32_t *pools, const DGTable *table, PrimerSet &set);

// Advice on a maximum pool size for numPools pools when at least minPerPool
// groups per pool must be allowed; total is the number of primers.
void print_max_count_advice(int numPools, int minPerPool, int total);
