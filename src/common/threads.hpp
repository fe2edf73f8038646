// How many threads a parallel stage may run: the cores this process may use
// (its affinity mask, which containers narrow) and the cap on threads per
// core, beyond which threads only wait for each other.
#pragma once

// Threads per available core that a run may ask for.
inline constexpr int THREADS_PER_CORE = 4;

// The cores this process may run on (at least 1).
int available_cores();

// `requested` threads held to THREADS_PER_CORE per available core (at least 1).
int capped_threads(int requested);
