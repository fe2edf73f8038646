// Fuzz target: any bytes as the dialogue's typed answers. Standard input is
// replaced by the fuzzer's bytes followed by an endless supply of answers that
// every question accepts, so each question ends and the end of input (which
// ends the program) is never reached. The first byte picks the questions.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "driver/prompts.hpp"
#include "fuzz_support.hpp"

namespace {

struct Input {
  const uint8_t *data;
  size_t size;
  size_t pos;
  size_t tailPos;
};

// After the fuzzer's bytes: end any open line, then "y" and "999" in turn; a
// yes/no question takes the first, a count or number question the second.
const char tail[] = "\ny\n999\n";

ssize_t read_input(void *cookie, char *buffer, size_t size) {
  Input &in = *static_cast<Input *>(cookie);
  size_t n = 0;
  while (n < size && in.pos < in.size) buffer[n++] = static_cast<char>(in.data[in.pos++]);
  while (n < size) {
    buffer[n++] = tail[in.tailPos];
    in.tailPos = in.tailPos + 1 < sizeof tail - 1 ? in.tailPos + 1 : 1;
  }
  return static_cast<ssize_t>(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const uint8_t script = data[0];
  Input in{data + 1, size - 1, 0, 0};
  cookie_io_functions_t io{read_input, nullptr, nullptr, nullptr};
  FILE *fuzzedInput = fopencookie(&in, "r", io);
  require(fuzzedInput != nullptr, "fopencookie");
  // Unbuffered, so that `in.pos` tells how much the questions have read.
  setvbuf(fuzzedInput, nullptr, _IONBF, 0);
  FILE *savedStdin = stdin;
  stdin = fuzzedInput;
  const int minimum = script >> 2;
  for (int k = 0; k < 64 && in.pos < in.size; k++) {
    switch ((k + script) % 3) {
      case 0: {
        const int yes = ask_yes_no("? ");
        require(yes == 0 || yes == 1, "a yes/no answer is 0 or 1");
        break;
      }
      case 1: {
        const int n = ask_count("? ", minimum);
        require(n >= 1 && n >= minimum && n <= 999999, "a count within its limits");
        break;
      }
      default: {
        const float x = ask_number("? ");
        require(std::isfinite(x) && std::fabs(x) <= 1000000.0f, "a number within its limits");
        break;
      }
    }
  }
  stdin = savedStdin;
  std::fclose(fuzzedInput);
  return 0;
}
