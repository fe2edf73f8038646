// How much memory a run may take: the machine's physical memory (or the
// container's limit when that is lower) and the default budget drawn from it,
// so that a stage too large for it is refused before it starts.
#pragma once

#include <cstdint>
#include <string>

// Bytes of physical memory, lowered to the cgroup limit when one is set;
// 0 when neither can be read.
uint64_t physical_memory_bytes();

// A size for messages: "%.2f GB" (10^9 bytes) from 1 GB, "%.1f MB" from 1 MB,
// else "%llu bytes".
std::string memory_size_text(uint64_t bytes);

// Three quarters of physical_memory_bytes(); 0 (no budget) when it is not known.
uint64_t default_memory_budget();
