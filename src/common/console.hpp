// Small helpers every unit of the program shares: the allocation check with its
// message, the elapsed-time suffix of long stages, the program's base name and
// the test for a terminal that takes escape sequences.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <new>
#include <stdexcept>
#include <vector>

// Reports a failed group of allocations. Each entry of `present` says whether
// one allocation of the group succeeded. When all did, returns 0. Otherwise
// prints "Out of memory! (<unit> line <line>)" on standard error and returns 1;
// the owners (vectors, unique_ptrs) release whatever was allocated.
int check_alloc(const char *unit, int line, std::initializer_list<bool> present);

// Calls grow() (a vector's resize or reserve) and reports whether the memory
// could be had, instead of throwing.
template <class Grow>
bool try_grow(Grow &&grow) {
  try {
    grow();
    return true;
  } catch (const std::bad_alloc &) {
    return false;
  } catch (const std::length_error &) {
    return false;
  }
}

// Resizes a vector without throwing: false when the memory could not be had.
template <class T>
bool try_resize(std::vector<T> &v, size_t n) {
  return try_grow([&] { v.resize(n); });
}

// Reserves room for n elements without throwing; false when it could not be had.
template <class T>
bool try_reserve(std::vector<T> &v, size_t n) {
  return try_grow([&] { v.reserve(n); });
}

// Writes " (1 second)", " (%d seconds)", " (%dmin %dsec)" or " (%d:%02d:%02d)"
// for an elapsed whole number of seconds on standard error.
void print_elapsed_time(long seconds);

// The invocation name without any leading directory. Set once at start.
void set_program_base_name(const char *argv0);
const char *program_base_name();

// True when standard error is a terminal and TERM names one that understands
// bold, colour, the window title and line clearing. Evaluated afresh each call.
bool fancy_terminal();
