// The cores a process may use and the cap on threads per core.
#include "common/threads.hpp"

#include <omp.h>
#include <sched.h>

#include <algorithm>

int available_cores() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof mask, &mask) == 0 && CPU_COUNT(&mask) > 0) return CPU_COUNT(&mask);
  return std::max(omp_get_num_procs(), 1);
}

int capped_threads(int requested) { return std::clamp(requested, 1, THREADS_PER_CORE * available_cores()); }
