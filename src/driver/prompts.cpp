// Console questions: every answer is read by read_answer, which refuses empty,
// over-long and non-ASCII lines and throws EndOfInput at the end of input;
// the typed questions and the bond-listing and pool-size fragments sit on top.
#include "driver/prompts.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/console.hpp"
#include "common/terminal_style.hpp"
#include "driver/pair_measure.hpp"
#include "primers/tags.hpp"

int32_t questionsAsked = 0;

namespace {

constexpr size_t SHORT_ANSWER = 80;  // yes/no, numbers
constexpr size_t NAME_ANSWER = 1024;  // file names

// Shows the prompt on standard error, in bold where the terminal allows.
void show_prompt(const char *prompt) {
  std::fflush(stdout);
  const bool bold = fancy_terminal();
  if (bold) std::fputs(BOLD_ON_SEQUENCE, stderr);
  std::fputs(prompt, stderr);
  std::fflush(stderr);
  if (bold) std::fputs(ATTRIBUTES_OFF_SEQUENCE, stderr);
}

// Reads like fgets: at most size - 1 bytes, stopping after a line feed, and
// zero-terminates. Counting the bytes ourselves keeps a zero byte in the input
// from hiding the line end. `atEnd` tells whether the input ended first.
size_t read_line(char *buffer, size_t size, bool &atEnd) {
  size_t len = 0;
  atEnd = false;
  while (len + 1 < size) {
    const int c = std::getc(stdin);
    if (c == EOF) {
      atEnd = true;
      break;
    }
    buffer[len++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  if (size) buffer[len] = '\0';
  return len;
}

// Throws input away up to and including the next line feed.
void skip_rest_of_line() {
  for (;;) {
    const int c = std::getc(stdin);
    if (c == EOF) throw EndOfInput{};
    if (c == '\n') return;
  }
}

// End of the decimal number at the start of `s` (blanks, sign, digits,
// fraction, exponent), or `s` itself when it does not start with one. Only
// the decimal form counts: "nan", "inf" and hexadecimal are not numbers here.
const char *decimal_end(const char *s) {
  const char *p = s;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  if (*p == '+' || *p == '-') ++p;
  bool digits = false;
  while (std::isdigit(static_cast<unsigned char>(*p))) ++p, digits = true;
  if (*p == '.') {
    ++p;
    while (std::isdigit(static_cast<unsigned char>(*p))) ++p, digits = true;
  }
  if (!digits) return s;
  if (*p == 'e' || *p == 'E') {
    const char *q = p + 1;
    if (*q == '+' || *q == '-') ++q;
    if (std::isdigit(static_cast<unsigned char>(*q))) {
      while (std::isdigit(static_cast<unsigned char>(*q))) ++q;
      p = q;
    }
  }
  return p;
}

// fopen that refuses directories (which open for reading but hold no data).
FILE *open_named_file(const char *name, const char *mode) {
  FILE *f = std::fopen(name, mode);
  if (!f) return nullptr;
  struct stat info;
  if (fstat(fileno(f), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(f);
    return nullptr;
  }
  return f;
}

// For a file to write: offers to add ".txt" to a name without an extension
// and asks before an existing entry is replaced. False when the user would
// rather give another name.
bool confirm_name_to_write(char *name, size_t size) {
  if (!std::strchr(name, '.') && ask_yes_no("You didn't specify an extension.  Shall I add \".txt\"? (y/n): "))
    std::strncat(name, ".txt", size - std::strlen(name) - 1);
  // Any existing entry counts, also one we could not read but could overwrite.
  struct stat existing;
  return stat(name, &existing) != 0 ||
         ask_yes_no("That file already exists.  Are you sure you want to overwrite it? (y/n): ");
}

// Whether a file can be made under this name now: the folder takes it and the
// system accepts the name (tried by making and removing an empty file when
// none is there). An existing file must be one we may replace.
bool can_write_name(const char *name) {
  if (!output_path_writable(name)) return false;
  const int fd = open(name, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return errno == EEXIST;
  close(fd);
  unlink(name);
  return true;
}

}  // namespace

void print_current_directory() {
  char dir[1024];
  if (getcwd(dir, sizeof dir)) std::printf("Current directory (folder) is: %s%c\n", dir, '/');
}

std::unique_ptr<OutputFile> choose_results_output() {
  if (ask_yes_no("Do you want to see the results on the screen now?\n"
                 "(Answer 'no' if you want to save them to a file instead.)\n"
                 "Show on screen? (y/n): "))
    return std::make_unique<OutputFile>("-");
  return ask_output_file("Name of new results file: ");
}

void read_answer(const char *prompt, char *buffer, size_t size) {
  ++questionsAsked;
  for (;;) {
    show_prompt(prompt);
    bool atEnd = false;
    size_t len = read_line(buffer, size, atEnd);
    if (atEnd && len == 0) throw EndOfInput{};
    size_t end = 0;
    while (end < len && buffer[end] != '\n' && buffer[end] != '\r') ++end;
    // A last line without a line end is a whole answer, not an over-long one.
    if (end == len && !atEnd) {
      std::puts("Do you really expect me to process an answer THAT long?");
      skip_rest_of_line();
      continue;
    }
    buffer[end] = '\0';
    len = end;
    if (len == 0) continue;
    bool plain = true;
    for (size_t k = 0; k < len; ++k) {
      const unsigned char c = static_cast<unsigned char>(buffer[k]);
      if (c >= 0x80 || c == 0) plain = false;
    }
    if (!plain) {
      std::puts("ASCII-only answers please (check your input method)");
      continue;
    }
    return;
  }
}

int ask_yes_no(const char *prompt) {
  char answer[SHORT_ANSWER];
  for (;;) {
    read_answer(prompt, answer, sizeof answer);
    if (answer[0] == 'Y' || answer[0] == 'y') {
      std::putchar('\n');
      return 1;
    }
    if (answer[0] == 'N' || answer[0] == 'n') {
      std::putchar('\n');
      return 0;
    }
    std::puts("That wasn't a Y or N answer.");
  }
}

namespace {

// A number in plain decimal digits with one point (such as "0.25" or "2.5")
// that is above 0 and below 1000000, or 0.
double fraction_answer(const char *answer) {
  int points = 0, digits = 0;
  for (const char *c = answer; *c; c++) {
    if (*c == '.') points++;
    else if (*c >= '0' && *c <= '9') digits++;
    else return 0;
  }
  if (points != 1 || !digits) return 0;
  const double x = std::strtod(answer, nullptr);
  return x > 0 && x < 1000000 ? x : 0;
}

// ask_count's judgement of one answer: the count, or 0 after its complaint.
int judge_count(const char *answer, int minimum) {
  char *tail = nullptr;
  errno = 0;
  const long n = std::strtol(answer, &tail, 10);  // saturates, so huge answers stay huge
  bool refused = false;
  if (n >= 1000000) {
    std::puts("Ha ha ... how big is YOUR grant?");
    refused = true;
  }
  if (*tail) {
    std::printf("\"%s\" doesn't work:\n  please enter a whole number in digits.\n", tail);
    refused = true;
    if (n == 0) return 0;
  }
  if (n < 0) {
    std::puts("A minus number?  Are you trying to break me?");
    return 0;
  }
  if (n == 0) {
    std::puts("Nought?  Are you trying to be funny?");
    return 0;
  }
  if (refused) return 0;
  if (n < minimum) {
    std::printf("Cannot possibly solve for lower than %d/pool!\n", minimum);
    return 0;
  }
  return static_cast<int>(n);
}

}  // namespace

int ask_count(const char *prompt, int minimum) {
  char answer[SHORT_ANSWER];
  for (;;) {
    read_answer(prompt, answer, sizeof answer);
    const int n = judge_count(answer, minimum);
    if (!n) continue;
    std::putchar('\n');
    return n;
  }
}

double ask_minutes(const char *prompt) {
  char answer[SHORT_ANSWER];
  for (;;) {
    read_answer(prompt, answer, sizeof answer);
    const double fraction = fraction_answer(answer);
    const double minutes = fraction > 0 ? fraction : judge_count(answer, 0);
    if (minutes <= 0) continue;
    std::putchar('\n');
    return minutes;
  }
}

float ask_number(const char *prompt) {
  char answer[SHORT_ANSWER];
  for (;;) {
    read_answer(prompt, answer, sizeof answer);
    const char *tail = decimal_end(answer);
    const std::string digits(static_cast<const char *>(answer), tail);
    const float x = tail == answer ? 0.0f : std::strtof(digits.c_str(), nullptr);
    if (std::fabs(x) > 1000000.0f) {
      std::puts("Ha ha ... how big is YOUR grant?");
      if (*tail) std::printf("\"%s\" doesn't work:\n  please enter a number in digits.\n", tail);
      continue;
    }
    if (*tail) {
      std::printf("\"%s\" doesn't work:\n  please enter a number in digits.\n", tail);
      continue;
    }
    std::putchar('\n');
    return x;
  }
}

FILE *open_file_prompt(const char *prompt, const char *mode, const char *defaultName, const char *hint,
                       std::string *chosenName) {
  const bool reading = mode[0] == 'r';
  if (reading) {
    if (defaultName) {
      // Held so that the end of input during the question closes it.
      if (std::unique_ptr<FILE, int (*)(FILE *)> f{open_named_file(defaultName, mode), std::fclose}; f) {
        std::printf("%s\nI found %s in this folder.\n", prompt, defaultName);
        if (ask_yes_no("Shall I use that? (y/n): ")) {
          if (chosenName) *chosenName = defaultName;
          return f.release();
        }
        f.reset();
        std::puts("OK.");
      }
    }
    if (hint) std::printf("You might be able to find an appropriate file at\n%s\n", hint);
  }
  print_current_directory();
  char name[NAME_ANSWER];
  for (;;) {
    read_answer(prompt, name, sizeof name);
    if (!reading && !confirm_name_to_write(name, sizeof name)) continue;
    if (FILE *f = open_named_file(name, mode)) {
      if (chosenName) *chosenName = name;
      return f;
    }
    std::puts("I could not open that file.  Are we in the right folder?");
  }
}

std::unique_ptr<OutputFile> ask_output_file(const char *prompt, std::string *chosenName) {
  print_current_directory();
  char name[NAME_ANSWER];
  for (;;) {
    read_answer(prompt, name, sizeof name);
    if (!confirm_name_to_write(name, sizeof name)) continue;
    if (can_write_name(name)) {
      auto file = std::make_unique<OutputFile>(name);
      if (*file) {
        if (chosenName) *chosenName = name;
        return file;
      }
    }
    std::puts("I could not open that file.  Are we in the right folder?");
  }
}

bool ask_bond_listing(const int32_t *pools, const DGTable *table, PrimerSet &set) {
  bool written = true;
  do {
    float dgThreshold = 0;
    int scoreThreshold = 0;
    if (table) {
      dgThreshold = ask_number("What dG threshold shall we go for? ");
      if (dgThreshold > 0 && ask_yes_no("You entered a positive number.  Shall I negate it? (y/n): "))
        dgThreshold = -dgThreshold;
    } else {
      scoreThreshold = ask_count("What score threshold shall we go for? ", 0);
    }
    std::unique_ptr<OutputFile> out = choose_results_output();
    apply_tags(set);
    print_strongest_bonds({table}, out->lend(), pools, dgThreshold, scoreThreshold, set);
    written = out->finish() && written;
    if (out->stream() == stdout && ask_yes_no("Do you want to save this to a file as well? (y/n): ")) {
      std::unique_ptr<OutputFile> file = ask_output_file("Name of new results file: ");
      print_strongest_bonds({table}, file->lend(), pools, dgThreshold, scoreThreshold, set);
      written = file->finish() && written;
    }
    remove_tags(set);
  } while (ask_yes_no("Do you want to try another threshold? (y/n): "));
  return written;
}

void print_max_count_advice(int numPools, int minPerPool, int total) {
  std::printf("With these parameters, we must allow at least %d per pool, so:\n", minPerPool);
  const int64_t step = minPerPool <= 1000 ? 10 : 100;
  int64_t m = (minPerPool / step + 1) * step;
  if (m <= 0) m = step;  // only a negative minimum could get here
  const int64_t n = numPools, t = total;
  int printed = 0;
  while (printed < 4) {
    const int64_t d = std::min(m, std::max<int64_t>(0, t - (n - 1) * m));
    const int64_t p = (m - d) * 100 / m;
    if (printed > 0 && p > 30) return;
    if (p == 100) {
      std::printf("I suggest max %d groups per pool for room to manoeuvre\n"
                  "(I suggest don't worry about percentages with these small pools)\n",
                  static_cast<int>(m));
      return;
    }
    if (p >= 11) {
      std::printf("For max difference %d (%d%%), set max/pool=%d\n", static_cast<int>(m - d), static_cast<int>(p),
                  static_cast<int>(m));
      ++printed;
    }
    m += step;
  }
}
