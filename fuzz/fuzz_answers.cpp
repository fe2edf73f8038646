// Fuzz target: any bytes as typed answers. The first byte picks the mode.
//
// Below 0x80, single questions: standard input is the fuzzer's bytes followed
// by an endless supply of answers that every question accepts, so each
// question ends; the byte picks the questions and the count's minimum.
//
// From 0x80, the whole program in-process on a dialogue: the rest is a primer
// file, a NUL byte, the typed answers, a NUL byte and a genome (the rest,
// NUL bytes and all); standard input ends after the answers (which ends the
// dialogue). Its flags (bits of the first byte):
//   1  "--interactive" (else no arguments: the program asks first)
//   2  standard error on a pseudo-terminal with TERM=xterm (bold, colour,
//      the window title, the search's status line)
//   4  two threads (else one)
//   8  a memory budget of 500 bytes (pool searches refused)
//  16  the genome is named hg38.2bit, which the dialogue offers by itself
//      (else g.fa, which must be typed)
// Files live in a private scratch folder: '/' in the answers becomes '_', so
// every name typed stays inside it (and none looks like an output's temporary
// name, ".ambrel-XXXXXX"); full.txt there is the full device. The
// pool search is bounded by moves. Forced pools ("@2:" names) are disarmed
// ("_2:"), since a maximum below what they force stops the program with the
// abort signal by design. The primer file is kept small (2 KB) and its
// sequences concrete (degenerate letters become A): the duplex model prices a
// degenerate pair once per pair of variants, up to 64 x 64 times, which the
// other targets fuzz; here it would only slow every listing down.
#include <dirent.h>
#include <fcntl.h>
#include <omp.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "driver/main.hpp"
#include "driver/prompts.hpp"
#include "fuzz_support.hpp"

namespace {

struct Input {
  const uint8_t *data;
  size_t size;
  size_t pos;
  size_t tailPos;
  bool endless;  // the accepting tail follows the bytes; else the input ends
};

// After the fuzzer's bytes: end any open line, then "y" and "999" in turn; a
// yes/no question takes the first, a count or number question the second.
const char tail[] = "\ny\n999\n";

ssize_t read_input(void *cookie, char *buffer, size_t size) {
  Input &in = *static_cast<Input *>(cookie);
  size_t n = 0;
  while (n < size && in.pos < in.size) buffer[n++] = static_cast<char>(in.data[in.pos++]);
  while (in.endless && n < size) {
    buffer[n++] = tail[in.tailPos];
    in.tailPos = in.tailPos + 1 < sizeof tail - 1 ? in.tailPos + 1 : 1;
  }
  return static_cast<ssize_t>(n);
}

// Standard input replaced by the bytes for as long as this lives.
class FuzzedStdin {
 public:
  explicit FuzzedStdin(Input &in) {
    cookie_io_functions_t io{read_input, nullptr, nullptr, nullptr};
    stream_ = fopencookie(&in, "r", io);
    require(stream_ != nullptr, "fopencookie");
    // Unbuffered, so that `in.pos` tells how much the questions have read.
    setvbuf(stream_, nullptr, _IONBF, 0);
    saved_ = stdin;
    stdin = stream_;
  }
  ~FuzzedStdin() {
    stdin = saved_;
    std::fclose(stream_);
  }
  FuzzedStdin(const FuzzedStdin &) = delete;
  FuzzedStdin &operator=(const FuzzedStdin &) = delete;

 private:
  FILE *stream_;
  FILE *saved_;
};

void single_questions(const uint8_t *data, size_t size, uint8_t script) {
  Input in{data, size, 0, 0, true};
  FuzzedStdin input(in);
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
}

// ---- The whole dialogue ----

const char *scratchDir = nullptr;

void write_file(const char *name, const std::string &text) {
  FILE *f = std::fopen(name, "wb");
  require(f != nullptr, "a scratch file");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// Removes everything the run left in the scratch folder (the current
// directory); true when no temporary file of a half-written output was among it.
bool clear_scratch() {
  bool clean = true;
  DIR *dir = opendir(".");
  require(dir != nullptr, "the scratch folder lists");
  while (const dirent *entry = readdir(dir)) {
    const char *name = entry->d_name;
    if (!std::strcmp(name, ".") || !std::strcmp(name, "..")) continue;
    if (!std::strncmp(name, ".ambrel-", 8)) clean = false;
    require(unlink(name) == 0, "a scratch file is removed");
  }
  closedir(dir);
  return clean;
}

// At most 2 KB of primer file, with only A, C, G and T in its sequence lines.
void keep_primers_small(std::string &text) {
  if (text.size() > 2048) text.resize(2048);
  bool header = false, lineStart = true;
  for (char &c : text) {
    if (lineStart) header = c == '>';
    lineStart = c == '\n' || c == '\r';
    if (!header && !lineStart && c && std::strchr("BDHKMNRSVWYbdhkmnrsvwy", c)) c = 'A';
  }
}

// "@" before a digit becomes "_": no name asks for a forced pool.
void disarm_forced_pools(std::string &text) {
  for (size_t i = 0; i + 1 < text.size(); i++)
    if (text[i] == '@' && std::isdigit(static_cast<unsigned char>(text[i + 1]))) text[i] = '_';
}

// Every signal's disposition, put back when this ends: the program installs
// handlers of its own (the title's restorers, the dialogue's abort pause, the
// search's interrupt), which must not outlive the run.
class SavedSignals {
 public:
  SavedSignals() {
    for (int sig = 1; sig < NSIG; sig++) saved_[sig].ok = sigaction(sig, nullptr, &saved_[sig].action) == 0;
  }
  ~SavedSignals() {
    for (int sig = 1; sig < NSIG; sig++)
      if (saved_[sig].ok) sigaction(sig, &saved_[sig].action, nullptr);
  }
  SavedSignals(const SavedSignals &) = delete;
  SavedSignals &operator=(const SavedSignals &) = delete;

 private:
  struct Disposition {
    struct sigaction action;
    bool ok = false;
  } saved_[NSIG];
};

// Standard error on a new pseudo-terminal and TERM=xterm while this lives; a
// thread reads what the terminal shows, so that no write waits.
class PretendTerminal {
 public:
  PretendTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    require(master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0, "a pseudo-terminal");
    const int slave = open(ptsname(master_), O_RDWR | O_NOCTTY);
    require(slave >= 0, "the terminal side of the pseudo-terminal");
    std::fflush(stderr);
    savedErr_ = dup(2);
    require(savedErr_ >= 0 && dup2(slave, 2) == 2, "standard error on the terminal");
    close(slave);
    if (const char *term = std::getenv("TERM")) savedTerm_ = term;
    setenv("TERM", "xterm", 1);
    reader_ = std::thread([this] {
      char buffer[4096];
      while (read(master_, buffer, sizeof buffer) > 0) {
      }
    });
  }
  ~PretendTerminal() {
    std::fflush(stderr);
    dup2(savedErr_, 2);  // the terminal's last user goes: the reader sees its end
    close(savedErr_);
    reader_.join();
    close(master_);
    if (savedTerm_) setenv("TERM", savedTerm_->c_str(), 1);
    else unsetenv("TERM");
  }
  PretendTerminal(const PretendTerminal &) = delete;
  PretendTerminal &operator=(const PretendTerminal &) = delete;

 private:
  int master_ = -1;
  int savedErr_ = -1;
  std::optional<std::string> savedTerm_;
  std::thread reader_;
};

void whole_dialogue(const uint8_t *data, size_t size, uint8_t flags) {
  const std::string bytes(reinterpret_cast<const char *>(data), size);
  const size_t firstNul = bytes.find('\0');
  const size_t secondNul = firstNul == std::string::npos ? std::string::npos : bytes.find('\0', firstNul + 1);
  std::string primers = bytes.substr(0, firstNul);
  std::string answers = firstNul == std::string::npos
                            ? ""
                            : bytes.substr(firstNul + 1, secondNul == std::string::npos ? secondNul : secondNul - firstNul - 1);
  std::string genome = secondNul == std::string::npos ? "" : bytes.substr(secondNul + 1);
  keep_primers_small(primers);
  disarm_forced_pools(primers);
  disarm_forced_pools(genome);
  for (char &c : answers)
    if (c == '/') c = '_';
  // A typed name that looks like an output's temporary name would read as a
  // file left half-written: such names begin with '_' instead.
  for (size_t at = answers.find(".ambrel-"); at != std::string::npos; at = answers.find(".ambrel-", at + 1))
    answers[at] = '_';

  const int home = open(".", O_RDONLY | O_DIRECTORY);
  require(home >= 0 && chdir(scratchDir) == 0, "into the scratch directory");
  write_file("p.fa", primers);
  if (!genome.empty()) write_file((flags & 16) ? "hg38.2bit" : "g.fa", genome);
  require(symlink("/dev/full", "full.txt") == 0, "full.txt names the full device");

  const uint8_t *typed = reinterpret_cast<const uint8_t *>(answers.data());
  Input in{typed, answers.size(), 0, 0, false};
  std::string program = "ambrel", interactive = "--interactive";
  char *argv[] = {program.data(), (flags & 1) ? interactive.data() : nullptr, nullptr};
  DialogueSettings settings;
  settings.memoryBudget = (flags & 8) ? 500 : 0;
  settings.giveUpMoves = 2000;  // a short search: the fuzzer wants many runs
  omp_set_num_threads((flags & 4) ? 2 : 1);
  questionsAsked = 0;
  int status = -1;
  {
    SavedSignals signals;
    FuzzedStdin input(in);
    std::optional<PretendTerminal> terminal;
    if (flags & 2) terminal.emplace();
    status = program_main((flags & 1) ? 2 : 1, argv, settings);
    std::fflush(stdout);
  }
  require(status == 0 || status == 1, "the dialogue ends with status 0 or 1");
  require(clear_scratch(), "no output is left half-written");
  require(fchdir(home) == 0, "back to the working directory");
  close(home);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  scratchDir = make_scratch_folder("dialogue");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  if (mode < 0x80) single_questions(data + 1, size - 1, mode);
  else whole_dialogue(data + 1, size - 1, mode & 0x7f);
  return 0;
}
