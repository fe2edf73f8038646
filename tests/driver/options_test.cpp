// The option readers: numbers at the start of a text, --dg fields and the
// --pools= form.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "driver/options.hpp"

namespace {

// Each case pairs a text with what both readers take from its start: "2.7" gives 2 and 2.7 because
// the whole-number reader stops at the dot, "1e2" gives 1 and 100 because only the real reader
// takes an exponent, and ".5" gives 0 and 0.5.
TEST(Numbers, AreReadFromTheStartOfTheTextOnly) {
  struct Case {
    const char *text;
    int whole;
    float real;
  } cases[] = {
      {"12", 12, 12.0f},    {"12abc", 12, 12.0f}, {" -7", -7, -7.0f},   {"+3", 3, 3.0f},
      {"abc", 0, 0.0f},     {"", 0, 0.0f},        {"2.7", 2, 2.7f},     {"1e2", 1, 100.0f},
      {"-0.5x", 0, -0.5f},
      // Decimal only: no hexadecimal, infinity or not-a-number words.
      {"0x3", 0, 0.0f},     {"0X1p4", 0, 0.0f},   {"inf", 0, 0.0f},     {"-infinity", 0, 0.0f},
      {"nan", 0, 0.0f},     {".5", 0, 0.5f},      {"-.", 0, 0.0f},      {"1e", 1, 1.0f},
      {"2E+1x", 2, 20.0f},  {"3e-", 3, 3.0f},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(leading_int(c.text), c.whole) << c.text;
    EXPECT_FLOAT_EQ(leading_float(c.text), c.real) << c.text;
  }
}

// Values out of range stop at the type's limit: fourteen nines exceed INT_MAX and read as INT_MAX,
// while 1e300 is too large for a float and reads as infinity of its sign.
TEST(Numbers, TooLargeForTheirTypeStayAtItsLimits) {
  EXPECT_EQ(leading_int("99999999999999"), INT_MAX);
  EXPECT_EQ(leading_int("-99999999999999"), INT_MIN);
  EXPECT_EQ(leading_float("1e300"), INFINITY);
  EXPECT_EQ(leading_float("-1e300"), -INFINITY);
}

// Fields after "--dg=" fill temperature, magnesium, monovalent and dNTP in that order. A bare
// "--dg", or "--dgx", keeps the defaults 318.15, 0, 50 and 0, and a fifth field changes none of
// the four.
TEST(DGOption, FieldsFillTemperatureThenConcentrations) {
  struct Case {
    const char *arg;
    DGParams want;
  } cases[] = {
      {"--dg", {318.15f, 0, 50, 0}},
      {"--dgx", {318.15f, 0, 50, 0}},
      {"--dg=330", {330, 0, 50, 0}},
      {"--dg=330,1.5", {330, 1.5f, 50, 0}},
      {"--dg=330,1.5,60", {330, 1.5f, 60, 0}},
      {"--dg=330,1.5,50,0.2,9", {330, 1.5f, 50, 0.2f}},
      {"--dg=", {0, 0, 50, 0}},
      {"--dg=,2", {0, 2, 50, 0}},
      {"--dg=310,,70", {310, 0, 70, 0}},
      // An empty field is 0 like an empty temperature; only a missing one
      // keeps its default.
      {"--dg=310,1,,0.8", {310, 1, 0, 0.8f}},
      {"--dg=330,1.5,", {330, 1.5f, 0, 0}},
      {"--dg=0x150,0x2", {0, 0, 50, 0}},
  };
  for (const auto &c : cases) {
    DGParams got = parse_dg_option(c.arg);
    EXPECT_FLOAT_EQ(got.temperature, c.want.temperature) << c.arg;
    EXPECT_FLOAT_EQ(got.magnesium, c.want.magnesium) << c.arg;
    EXPECT_FLOAT_EQ(got.monovalent, c.want.monovalent) << c.arg;
    EXPECT_FLOAT_EQ(got.dNTP, c.want.dNTP) << c.arg;
  }
}

// The text is the pool count, then minutes, then a prefix that takes the rest, commas included, so
// "2,1,a,b" gives the prefix "a,b". "?" reads as -1 pools and "x" as 0.
TEST(PoolsOption, SplitsNumberMinutesAndPrefix) {
  struct Case {
    const char *text;
    int pools;
    double mins;
    const char *prefix;  // nullptr: none
  } cases[] = {
      {"3", 3, 0, nullptr},          {"?", -1, 0, nullptr},
      {"?x,4", -1, 4, nullptr},      {"3,5,out-", 3, 5, "out-"},
      {"3,0,-", 3, 0, "-"},          {"2,1,a,b", 2, 1, "a,b"},
      {"x", 0, 0, nullptr},          {"4,,p", 4, 0, "p"},
      // Fractions of a minute; negative or non-numeric text reads as before.
      {"2,0.25", 2, 0.25, nullptr},  {"2,.5,p-", 2, 0.5, "p-"},
      {"2,1.5x", 2, 1.5, nullptr},   {"2,3.", 2, 3, nullptr},
      {"2,-0.5", 2, 0, nullptr},     {"2,-2", 2, -2, nullptr},
      {"2,.x", 2, 0, nullptr},       {"2,0x10", 2, 0, nullptr},
  };
  // A fresh BatchSettings for each case, so a field the text leaves out shows its default: 0
  // minutes and no prefix.
  for (const auto &c : cases) {
    BatchSettings s;
    parse_pools_option(c.text, s);
    EXPECT_EQ(s.numPools, c.pools) << c.text;
    EXPECT_DOUBLE_EQ(s.timeLimitMinutes, c.mins) << c.text;
    if (c.prefix) {
      ASSERT_TRUE(s.poolPrefix.has_value()) << c.text;
      EXPECT_EQ(*s.poolPrefix, c.prefix) << c.text;
    } else {
      EXPECT_FALSE(s.poolPrefix.has_value()) << c.text;
    }
  }
}

// Only plain decimal digits from 0 to 1024 are taken, with leading zeros allowed ("007" is 7). A
// sign, a space, an exponent, hex, trailing text or 1025 and above gives -1.
TEST(ThreadsOption, TakesPlainDecimalCountsUpToTheLimit) {
  struct Case {
    const char *text;
    int threads;  // -1: refused
  } cases[] = {
      {"0", 0},   {"1", 1},   {"16", 16}, {"007", 7},  {"1024", 1024}, {"1025", -1},
      {"", -1},   {"-1", -1}, {"+2", -1}, {" 2", -1},  {"2x", -1},     {"1e2", -1},
      {"0x10", -1}, {"99999999999999999999", -1},
  };
  for (const auto &c : cases) EXPECT_EQ(parse_thread_count(c.text), c.threads) << c.text;
}

}  // namespace
