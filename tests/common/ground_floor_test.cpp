// The ground floor's own output: the opening and closing lines of a stage, the
// progress throttle, and the colour sequence.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "common/stage_clock.hpp"
#include "common/terminal_style.hpp"

namespace {

TEST(StageClock, OpensWithTheMessageAndClosesWithDoneAndTheElapsedTime) {
  testing::internal::CaptureStderr();
  const time_t before = std::time(nullptr);
  const StageStart start = start_stage("Precalculating dG... ");
  finish_stage("Precalculating dG... ", start);
  const std::string text = testing::internal::GetCapturedStderr();
  EXPECT_GE(start.wall, before);
  // A stage that ends at once says how small a part of a second it took.
  const std::string done = "Precalculating dG... \rPrecalculating dG... done (0.";
  EXPECT_EQ(text.substr(0, done.size()), done) << text;
  EXPECT_TRUE(text.ends_with(" s)\n")) << text;
}

// Each case pairs a fractional time with the whole-second count the caller passes. The fractional
// form is used below one second even when the whole count is already 1 (0.994 prints 0.99), and it
// never goes below 0.001 s. From one second up, the whole count is printed as is (1.9 with 2
// prints "2 seconds"), turning into minutes and seconds, then h:mm:ss.
TEST(StageClock, DurationsUnderASecondPrintAsSuchAndLongerOnesInWholeSeconds) {
  struct Case {
    const char *name;
    double seconds;
    long whole;
    const char *expected;
  };
  const Case cases[] = {
      {"a twentieth", 0.05, 0, " (0.05 s)"},
      {"two digits kept", 0.1234, 0, " (0.12 s)"},
      {"nearly nothing", 0.00001, 0, " (0.001 s)"},
      {"just under one", 0.994, 1, " (0.99 s)"},
      {"one second", 1.2, 1, " (1 second)"},
      {"whole seconds by the wall clock", 1.9, 2, " (2 seconds)"},
      {"minutes", 75.5, 75, " (1min 15sec)"},
      {"hours", 3725, 3725, " (1:02:05)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    print_elapsed_seconds(c.seconds, c.whole);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
  }
}

// A start built from a time_t alone, read in the same second, still prints as one second and never
// in the fractional form.
TEST(StageClock, AStartKnownOnlyInWholeSecondsKeepsTheWholeSecondForm) {
  testing::internal::CaptureStderr();
  print_elapsed_since(StageStart(std::time(nullptr)));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), " (1 second)");
}

// progress_due answers true once the clock has reached `due`, and then moves `due` to the current
// time plus the interval. When it answers false, `due` is left as it was.
TEST(StageClock, ProgressIsDueOnlyOnceTheClockReachesTheDueTime) {
  const time_t now = std::time(nullptr);
  struct Case {
    const char *name;
    time_t due, interval;
    bool expectDue;
  };
  const Case cases[] = {
      {"long past", now - 100, 2, true},
      {"now", now, 3, true},
      {"far ahead", now + 1000, 2, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    time_t due = c.due;
    EXPECT_EQ(progress_due(due, c.interval), c.expectDue);
    if (c.expectDue) {
      // The new due time falls between the test's start plus the interval and the clock's reading
      // now plus the interval.
      EXPECT_GE(due, now + c.interval);
      EXPECT_LE(due, std::time(nullptr) + c.interval);
      EXPECT_FALSE(progress_due(due, c.interval));  // not again straight away
    } else {
      EXPECT_EQ(due, c.due);
    }
  }
}

// The colour sequence is ESC '[' foreground ';' background, then ";1" for bold, then 'm'.
TEST(TerminalStyle, ColourSequenceCarriesBothCodesAndOptionalBold) {
  struct Case {
    int foreground, background;
    bool bold;
    const char *expected;
  };
  const Case cases[] = {
      {36, 40, true, "\33[36;40;1m"},
      {37, 41, false, "\33[37;41m"},
  };
  for (const Case &c : cases) {
    char *buffer = nullptr;
    size_t size = 0;
    // open_memstream collects the output in a malloc'd buffer. `buffer` and `size` hold the final
    // text once the stream is closed, and the buffer must then be freed.
    FILE *out = open_memstream(&buffer, &size);
    write_colour(out, c.foreground, c.background, c.bold);
    std::fclose(out);
    EXPECT_EQ(std::string(buffer, size), c.expected);
    std::free(buffer);
  }
}

}  // namespace
