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
  const time_t start = start_stage("Precalculating dG... ");
  finish_stage("Precalculating dG... ", start);
  const std::string text = testing::internal::GetCapturedStderr();
  EXPECT_GE(start, before);
  // Under two seconds reads as one second.
  EXPECT_EQ(text, "Precalculating dG... \rPrecalculating dG... done (1 second)\n");
}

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
      EXPECT_GE(due, now + c.interval);
      EXPECT_LE(due, std::time(nullptr) + c.interval);
      EXPECT_FALSE(progress_due(due, c.interval));  // not again straight away
    } else {
      EXPECT_EQ(due, c.due);
    }
  }
}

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
    FILE *out = open_memstream(&buffer, &size);
    write_colour(out, c.foreground, c.background, c.bold);
    std::fclose(out);
    EXPECT_EQ(std::string(buffer, size), c.expected);
    std::free(buffer);
  }
}

}  // namespace
