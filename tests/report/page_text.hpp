// Reading what the report tests compare: values between markers of a page or
// a file, and the "value\tcount" lines of the whole-file count tables.
#pragma once

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace report_test {

// The text after every `marker` up to the next `stop`, in order.
inline std::vector<std::string> values_after(const std::string &text, const std::string &marker, char stop) {
  std::vector<std::string> found;
  for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
    size_t from = at + marker.size();
    found.push_back(text.substr(from, text.find(stop, from) - from));
  }
  return found;
}

// The lines of --counts (a score or a deltaG range, then a count) as
// value -> count, zero counts left out; the deltaG range labels become the
// report's half-kcal buckets.
inline std::map<int, uint64_t> counts_of_table(const std::string &table, bool deltaG) {
  std::map<int, uint64_t> counts;
  std::istringstream in(table);
  std::string line;
  while (std::getline(in, line)) {
    const double value = std::stod(line);
    const uint64_t count = std::stoull(line.substr(line.find('\t') + 1));
    if (count) counts[deltaG ? int(-value * 2 + 0.5) : int(value)] = count;
  }
  return counts;
}

}  // namespace report_test
