// Console questions: refusals and their messages, the end of input, file name
// questions in a scratch directory, the pool-size advice and the bond-listing
// loop, each run in a child process with scripted answers.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <string>

#include "driver/prompts.hpp"
#include "in_child.hpp"
#include "primers/primer_file.hpp"
#include "primers/tags.hpp"
#include "run_program.hpp"
#include "scoring/score_reports.hpp"
#include "thermo/dg_reports.hpp"

using dialogue_test::BODY_RETURNED;
using dialogue_test::ChildRun;
using dialogue_test::run_in_child;

namespace {

// Prompt texts handed to the questions. The questions print prompts on stderr, so a test can count
// how often a question was shown by comparing stderr with the prompt repeated.
const char *const YN = "Proceed? (y/n): ";
const char *const COUNT = "How many? ";
const char *const NUMBER = "Value? ";

// Builds the stderr a test expects from `n` prompts; n of 0 gives the empty string.
std::string repeat(const std::string &s, int n) {
  std::string r;
  for (int k = 0; k < n; ++k) r += s;
  return r;
}

// The body prints from "=" onward, so the newline before "=" in every expected output is printed
// by the question itself after a taken answer. questionsAsked is the global count the question
// raises each time it is put again.
ChildRun yes_no(const std::string &input) {
  return run_in_child(input, [] {
    const int r = ask_yes_no(YN);
    std::printf("=%d q=%d\n", r, questionsAsked);
  });
}

// `minimum` is captured by value, so the child's lambda holds its own copy.
ChildRun count(const std::string &input, int minimum) {
  return run_in_child(input, [minimum] { std::printf("=%d\n", ask_count(COUNT, minimum)); });
}

ChildRun number(const std::string &input) {
  return run_in_child(input, [] { std::printf("=%g\n", ask_number(NUMBER)); });
}

// Refusal messages that the question prints on stdout before asking again.
const std::string THAT_LONG = "Do you really expect me to process an answer THAT long?\n";
const std::string ASCII_ONLY = "ASCII-only answers please (check your input method)\n";
const std::string NOT_YN = "That wasn't a Y or N answer.\n";

struct AnswerCase {
  const char *name;
  std::string input;
  std::string out;  // everything printed, then the result line
  // Can differ from the q= count: in the table, blank lines re-show the prompt without raising
  // questionsAsked, and so do over-long and non-ASCII lines. Only a refused letter answer raises
  // it.
  int prompts;      // how often the question was shown
};

TEST(YesNoQuestion, TakesOnlyTheFirstLetterAndRefusesEverythingElse) {
  // Only the first character decides, once leading blanks are refused. For example, " y" is
  // refused with NOT_YN and "n" then answers 0. Line length is counted without the line end: 78
  // characters are taken, and at 79 the whole line is dropped. So in the 79-character case the
  // leading 'n' never answers and the next "y" gives 1.
  const AnswerCase cases[] = {
      {"y", "y\n", "\n=1 q=1\n", 1},
      {"yup", "yup\n", "\n=1 q=1\n", 1},
      {"nope", "nope\n", "\n=0 q=1\n", 1},
      {"capital N", "N\n", "\n=0 q=1\n", 1},
      {"crlf", "Y\r\n", "\n=1 q=1\n", 1},
      {"maybe then y", "maybe\ny\n", NOT_YN + "\n=1 q=2\n", 2},
      {"leading blank", " y\nn\n", NOT_YN + "\n=0 q=2\n", 2},
      {"empty lines are ignored silently", "\n\r\n\ny\n", "\n=1 q=1\n", 4},
      {"78 characters fit", std::string("y").append(77, 'x').append("\n"), "\n=1 q=1\n", 1},
      {"79 characters are too long and the rest of the line is dropped",
       std::string("n").append(78, 'x').append("y\ny\n"), THAT_LONG + "\n=1 q=1\n", 2},
      {"a very long line is dropped whole", std::string(5000, 'y') + "\nn\n", THAT_LONG + "\n=0 q=1\n", 2},
      {"utf-8 letter", "y\xc3\xa9s\nn\n", ASCII_ONLY + "\n=0 q=1\n", 2},
      {"zero byte", std::string("y\0s\n", 4) + "n\n", ASCII_ONLY + "\n=0 q=1\n", 2},
      {"last line without a line end", "maybe\ny", NOT_YN + "\n=1 q=2\n", 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const ChildRun r = yes_no(c.input);
    EXPECT_EQ(r.status, BODY_RETURNED);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, repeat(YN, c.prompts));  // no escape sequence off a terminal
  }
}

TEST(YesNoQuestion, EndOfInputIsCarriedUpQuietlyInsteadOfEndingTheProcess) {
  const struct {
    const char *name;
    std::string input;
    std::string out;
  } cases[] = {
      {"nothing at all", "", ""},
      {"after a refusal", "what\n", NOT_YN},
      {"inside an over-long line", std::string(200, 'y'), THAT_LONG},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The question throws EndOfInput when stdin runs out, and the throw reaches the caller here.
    // "answered" is never expected in any case, and any message from before the end is still
    // printed first.
    const ChildRun r = run_in_child(c.input, [] {
      try {
        ask_yes_no(YN);
        std::puts("answered");
      } catch (const EndOfInput &) {
        std::puts("end of input");
      }
    });
    EXPECT_EQ(r.status, BODY_RETURNED);  // the question returned to its caller
    EXPECT_EQ(r.out, c.out + "end of input\n");
  }
}

TEST(CountQuestion, RefusesWhatIsNotAPositiveWholeNumberWithItsMessage) {
  // The quoted text is what follows the digits, printed as typed.
  auto tailMsg = [&](const std::string &t) { return "\"" + t + "\" doesn't work:\n  please enter a whole number in digits.\n"; };
  const std::string minus = "A minus number?  Are you trying to break me?\n";
  const std::string nought = "Nought?  Are you trying to be funny?\n";
  const std::string grant = "Ha ha ... how big is YOUR grant?\n";
  // Message order depends on the fault. With a minus sign the tail message comes before the minus
  // message ("-3x"). Beyond 999999 the grant message comes first ("1000000k"). A zero with a tail
  // gets only the tail message, not the nought one. Values too large for an integer are still
  // judged by sign, as "far beyond" and "far below" show.
  const struct {
    const char *name;
    int minimum;
    std::string input;
    std::string out;
  } cases[] = {
      {"plain", 0, "5\n", "\n=5\n"},
      {"leading blanks and sign", 0, "  +42\n", "\n=42\n"},
      {"largest allowed", 0, "999999\n", "\n=999999\n"},
      {"tail after digits", 0, "12abc\n5\n", tailMsg("abc") + "\n=5\n"},
      {"no digits", 0, "abc\n5\n", tailMsg("abc") + "\n=5\n"},
      {"zero with a tail gets only the tail message", 0, "0abc\n5\n", tailMsg("abc") + "\n=5\n"},
      {"negative", 0, "-3\n5\n", minus + "\n=5\n"},
      {"negative with a tail", 0, "-3x\n5\n", tailMsg("x") + minus + "\n=5\n"},
      {"zero", 0, "0\n5\n", nought + "\n=5\n"},
      {"one million", 0, "1000000\n5\n", grant + "\n=5\n"},
      {"one million with a tail", 0, "1000000k\n5\n", grant + tailMsg("k") + "\n=5\n"},
      {"far beyond any integer", 0, "99999999999999999999999999\n5\n", grant + "\n=5\n"},
      {"far below any integer", 0, "-99999999999999999999999999\n5\n", minus + "\n=5\n"},
      {"below the minimum", 7, "5\n7\n", "Cannot possibly solve for lower than 7/pool!\n\n=7\n"},
      {"minimum one imposes nothing", 1, "1\n", "\n=1\n"},
      {"percent signs are shown as typed", 0, "1%s%n\n5\n", tailMsg("%s%n") + "\n=5\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const ChildRun r = count(c.input, c.minimum);
    EXPECT_EQ(r.status, BODY_RETURNED);
    EXPECT_EQ(r.out, c.out);
  }
}

TEST(CountQuestion, EveryQuestionPutAgainIsCounted) {
  // Traced: "-1" and "0" are refused (q 1→3), the two blank lines only re-show the prompt, and
  // "abc" is refused (q 4). Then "3" is taken: 6 prompts on stderr, q=4.
  const ChildRun r = run_in_child("-1\n0\n\n\nabc\n3\n", [] {
    const int n = ask_count(COUNT, 0);
    std::printf("=%d q=%d\n", n, questionsAsked);
  });
  EXPECT_EQ(r.err, repeat(COUNT, 6));
  EXPECT_NE(r.out.find("=3 q=4\n"), std::string::npos) << r.out;
}

// Minutes: a plain decimal fraction is taken as it is; anything else is
// judged as a whole number of the count question, with its messages.
TEST(MinutesQuestion, TakesFractionsAndOtherwiseAWholeNumber) {
  // Same whole-number message as the count question, because non-plain fractions fall back to the
  // count rules.
  auto tailMsg = [](const std::string &t) { return "\"" + t + "\" doesn't work:\n  please enter a whole number in digits.\n"; };
  const std::string minus = "A minus number?  Are you trying to break me?\n";
  const std::string nought = "Nought?  Are you trying to be funny?\n";
  const struct {
    const char *name;
    std::string input;
    std::string out;
  } cases[] = {
      {"whole", "5\n", "\n=5\n"},
      {"quarter", "0.25\n", "\n=0.25\n"},
      {"leading point", ".5\n", "\n=0.5\n"},
      {"trailing point", "3.\n", "\n=3\n"},
      {"zero fraction", "0.0\n2\n", tailMsg(".0") + "\n=2\n"},
      {"negative fraction", "-0.5\n2\n", tailMsg(".5") + "\n=2\n"},
      {"negative whole", "-3\n2\n", minus + "\n=2\n"},
      {"zero", "0\n2\n", nought + "\n=2\n"},
      {"exponent is not plain", "1e1\n2\n", tailMsg("e1") + "\n=2\n"},
      {"two points", "1.2.3\n2\n", tailMsg(".2.3") + "\n=2\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const ChildRun r = run_in_child(c.input, [] { std::printf("=%g\n", ask_minutes(COUNT)); });
    EXPECT_EQ(r.status, BODY_RETURNED);
    EXPECT_EQ(r.out, c.out);
  }
}

TEST(NumberQuestion, AcceptsDecimalNumbersUpToOneMillionInMagnitude) {
  // Its wording says "a number", unlike the whole-number questions.
  auto tailMsg = [](const std::string &t) { return "\"" + t + "\" doesn't work:\n  please enter a number in digits.\n"; };
  const std::string grant = "Ha ha ... how big is YOUR grant?\n";
  const struct {
    const char *name;
    std::string input;
    std::string out;
  } cases[] = {
      {"whole", "45\n", "\n=45\n"},
      {"negative fraction", "-12.5\n", "\n=-12.5\n"},
      {"zero", "0\n", "\n=0\n"},
      {"leading point", ".5\n", "\n=0.5\n"},
      {"exponent", "2.5e2\n", "\n=250\n"},
      {"exactly one million", "1000000\n", "\n=1e+06\n"},
      {"too big", "1e7\n3\n", grant + "\n=3\n"},
      {"too negative", "-2000000\n3\n", grant + "\n=3\n"},
      {"too big with a tail", "1e7x\n3\n", grant + tailMsg("x") + "\n=3\n"},
      {"unit after the number", "45C\n3\n", tailMsg("C") + "\n=3\n"},
      {"dangling exponent", "4e\n3\n", tailMsg("e") + "\n=3\n"},
      {"not a number", "nan\n3\n", tailMsg("nan") + "\n=3\n"},
      {"infinity is not a number either", "inf\n3\n", tailMsg("inf") + "\n=3\n"},
      {"hexadecimal is not decimal", "0x10\n3\n", tailMsg("x10") + "\n=3\n"},
      {"overflowing exponent", "1e99999\n3\n", grant + "\n=3\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const ChildRun r = number(c.input);
    EXPECT_EQ(r.status, BODY_RETURNED);
    EXPECT_EQ(r.out, c.out);
  }
}

// The scratch directory as getcwd reports it (without symbolic links).
std::string real_dir(const ambrel_test::TempDir &dir) {
  // realpath writes the resolved path into a buffer of at least PATH_MAX. On failure the
  // unresolved path is used instead.
  char buf[PATH_MAX];
  return realpath(dir.path().c_str(), buf) ? std::string(buf) : dir.path();
}

// Opens with open_file_prompt in `dir` and prints what the stream holds (for
// reading) or writes "written" into it (for writing).
ChildRun open_in(const ambrel_test::TempDir &dir, const std::string &input, const char *mode,
                 const char *defaultName = nullptr, const char *hint = nullptr) {
  // The child runs with `dir` as its working directory, so bare names and the "Current directory"
  // line refer to the scratch folder.
  return run_in_child(
      input,
      [=] {
        FILE *f = open_file_prompt("File name: ", mode, defaultName, hint);
        if (mode[0] == 'r') {
          // Zeroed so that an empty file still prints as "=" with nothing after it.
          char buf[100] = {0};
          std::fgets(buf, sizeof buf, f);
          std::printf("=%s", buf);
        } else {
          std::fputs("written", f);
          std::printf("=opened\n");
        }
        // The stream is used unchecked because, as these tests show, open_file_prompt asks again
        // until a stream opens.
        std::fclose(f);
      },
      dir.path());
}

TEST(FileQuestion, AsksAgainUntilAFileOpensForReading) {
  ambrel_test::TempDir dir;
  dir.write("there.fa", "contents\n");
  mkdir(dir.path("sub").c_str(), 0700);  // a folder opens for reading but is no file
  const std::string cwd = "Current directory (folder) is: " + real_dir(dir) + "/\n";
  const std::string refused = "I could not open that file.  Are we in the right folder?\n";
  // Traced: "missing.fa" and the folder "sub" are each refused with the same message, then
  // "there.fa" is read. The directory line is printed once, before the first attempt, and there
  // are three prompts in all.
  const ChildRun r = open_in(dir, "missing.fa\nsub\nthere.fa\n", "rb");
  EXPECT_EQ(r.status, BODY_RETURNED);
  EXPECT_EQ(r.out, cwd + refused + refused + "=contents\n");
  EXPECT_EQ(r.err, repeat("File name: ", 3));
}

TEST(FileQuestion, OffersTheDefaultFileFoundInTheFolder) {
  ambrel_test::TempDir dir;
  dir.write("hg38.2bit", "genome\n");
  dir.write("other.fa", "other\n");
  const std::string cwd = "Current directory (folder) is: " + real_dir(dir) + "/\n";
  const std::string found = "File name: \nI found hg38.2bit in this folder.\n";
  const std::string hint = "You might be able to find an appropriate file at\nhttp://example.org/\n";

  // With the default file present, the "File name: " text and the found line go to stdout, and
  // only the y/n question goes to stderr.
  ChildRun r = open_in(dir, "y\n", "rb", "hg38.2bit", "http://example.org/");
  EXPECT_EQ(r.out, found + "\n=genome\n");
  EXPECT_EQ(r.err, "Shall I use that? (y/n): ");

  // Declining prints "OK.", the hint and the directory, then asks for a name as usual.
  r = open_in(dir, "n\nother.fa\n", "rb", "hg38.2bit", "http://example.org/");
  EXPECT_EQ(r.out, found + "\nOK.\n" + hint + cwd + "=other\n");

  // A default that is absent is not mentioned: only the hint and the directory come before the
  // name question.
  r = open_in(dir, "other.fa\n", "rb", "absent.2bit", "http://example.org/");
  EXPECT_EQ(r.out, hint + cwd + "=other\n");
}

TEST(FileQuestion, OffersTxtAndAsksBeforeOverwriting) {
  ambrel_test::TempDir dir;
  const std::string cwd = "Current directory (folder) is: " + real_dir(dir) + "/\n";
  const char *ext = "You didn't specify an extension.  Shall I add \".txt\"? (y/n): ";
  const char *over = "That file already exists.  Are you sure you want to overwrite it? (y/n): ";

  // A name with no extension gets the .txt question. Each taken y/n answer adds one newline to
  // stdout.
  ChildRun r = open_in(dir, "results\ny\n", "w");
  EXPECT_EQ(r.out, cwd + "\n=opened\n");
  EXPECT_EQ(r.err, std::string("File name: ") + ext);
  EXPECT_EQ(dir.read("results.txt"), "written");

  // Exists now: a no asks for the name again, a yes overwrites.
  dir.write("results.txt", "old");
  // Traced: "results" with "y" finds results.txt existing, and "n" refuses the overwrite, so the
  // name is asked again. The second "results", "y", "y" overwrites. That makes four y/n answers
  // and four newlines.
  r = open_in(dir, "results\ny\nn\nresults\ny\ny\n", "w");
  EXPECT_EQ(r.out, cwd + "\n\n\n\n=opened\n");
  EXPECT_EQ(r.err, std::string("File name: ") + ext + over + "File name: " + ext + over);
  EXPECT_EQ(dir.read("results.txt"), "written");

  // Declining the extension keeps the name as typed.
  r = open_in(dir, "plain\nn\n", "w");
  EXPECT_EQ(r.out, cwd + "\n=opened\n");
  EXPECT_EQ(dir.read("plain"), "written");
}

TEST(FileQuestion, NamesMayBeUpTo1022Characters) {
  ambrel_test::TempDir dir;
  const std::string cwd = "Current directory (folder) is: " + real_dir(dir) + "/\n";
  // The limit excludes the line end: 1023 characters are refused whole, and the next line is asked
  // for.
  std::string input(1023, 'a');  // one too many
  input.append("\nshort.txt\n");
  ChildRun r = open_in(dir, input, "w");
  EXPECT_EQ(r.out, cwd + "Do you really expect me to process an answer THAT long?\n=opened\n");
  EXPECT_EQ(dir.list(), std::vector<std::string>{"short.txt"});
  // The longest name: too long for most file systems, but the question takes it.
  input.assign(1018, 'b');
  input.append(".txt\nshort.txt\ny\n");
  r = open_in(dir, input, "w");
  EXPECT_EQ(r.out.find("THAT long"), std::string::npos);
  EXPECT_EQ(r.status, BODY_RETURNED);
}

TEST(FileQuestion, WritingIntoAMissingFolderIsRefusedAndAskedAgain) {
  ambrel_test::TempDir dir;
  const std::string cwd = "Current directory (folder) is: " + real_dir(dir) + "/\n";
  // fopen fails when the folder is missing, so the name is asked again and nothing is created.
  const ChildRun r = open_in(dir, "nowhere/out.txt\nout.txt\n", "w");
  EXPECT_EQ(r.out, cwd + "I could not open that file.  Are we in the right folder?\n=opened\n");
  EXPECT_EQ(dir.list(), std::vector<std::string>{"out.txt"});
}

TEST(MaxCountAdvice, SuggestsRoundMaximaByTheShortfallOfTheLastPool) {
  // Each suggested maximum is the minimum plus half the difference, and the percentage is
  // difference over that maximum, truncated. For example, 60/530 = 11.3 gives 11 and 80/540 = 14.8
  // gives 14. For minimum 10, a difference of 20 gives 30 and 66%.
  const struct {
    const char *name;
    int pools, minimum, total;
    std::string out;
  } cases[] = {
      {"one suggestion then a big shortfall", 2, 10, 40,
       "With these parameters, we must allow at least 10 per pool, so:\n"
       "For max difference 20 (66%), set max/pool=30\n"},
      {"small pools", 2, 3, 3,
       "With these parameters, we must allow at least 3 per pool, so:\n"
       "I suggest max 10 groups per pool for room to manoeuvre\n"
       "(I suggest don't worry about percentages with these small pools)\n"},
      {"at most four suggestions", 2, 500, 1000,
       "With these parameters, we must allow at least 500 per pool, so:\n"
       "For max difference 60 (11%), set max/pool=530\n"
       "For max difference 80 (14%), set max/pool=540\n"
       "For max difference 100 (18%), set max/pool=550\n"
       "For max difference 120 (21%), set max/pool=560\n"},
      {"steps of 100 above 1000", 2, 1500, 3000,
       "With these parameters, we must allow at least 1500 per pool, so:\n"
       "For max difference 200 (12%), set max/pool=1600\n"
       "For max difference 400 (23%), set max/pool=1700\n"},
      {"many pools do not overflow", 999999, 5000, 5,
       "With these parameters, we must allow at least 5000 per pool, so:\n"
       "I suggest max 5100 groups per pool for room to manoeuvre\n"
       "(I suggest don't worry about percentages with these small pools)\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // stdout is flushed before it is collected, so output still held in the stdio buffer is
    // included.
    testing::internal::CaptureStdout();
    print_max_count_advice(c.pools, c.minimum, c.total);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
  }
}

// Two primers that bond well and a tag, so the listing depends on tags being on.
const char *const PRIMERS =
    ">tagF\nAC\n"
    ">a1F\nGGGGCCCCAATT\n"
    ">a1R\nAATTGGGGCCCC\n"
    ">b2F\nTTTTTTTTTTTTAC\n";

// The listing the code under test should have written, made directly. Made in
// a child too: the listings run threads, and a process that has started
// threads must not fork again.
// With deltaG the table (default settings) is built in the child as well.
std::string expected_listing(PrimerSet &set, const int32_t *pools, bool deltaG, float dg, int score) {
  // The child has empty input and its own copy of the process, so whatever apply_tags changes in
  // `set` stays in the child.
  return run_in_child("", [&] {
           apply_tags(set);
           if (deltaG)
             print_dg_bonds(stdout, pools, *build_dg_table(DGParams{}), dg, set);
           else
             print_bonds(stdout, score, pools, set);
         })
      .out;
}

// Each test gets a new scratch folder and a set parsed anew. PRIMERS holds four records but three
// primers are counted, as SetUp asserts, the tag record being left out.
class BondListing : public testing::Test {
 protected:
  void SetUp() override {
    set = ambrel_test::primers_from_text(PRIMERS);
    ASSERT_EQ(set.numPrimers, 3);
  }
  ambrel_test::TempDir dir;
  PrimerSet set;
};

TEST_F(BondListing, ScoreThresholdOnScreenThenIntoAFileThenAnotherThreshold) {
  const std::string at3 = expected_listing(set, nullptr, false, 0, 3);
  const std::string at9 = expected_listing(set, nullptr, false, 0, 9);
  ASSERT_NE(at3, at9);
  const ChildRun r = run_in_child(
      "3\ny\ny\nlisting\ny\ny\n9\nn\nsecond.txt\nn\n",
      [this] {
        ask_bond_listing(nullptr, nullptr, set);
        std::printf("=done\n");
      },
      dir.path());
  EXPECT_EQ(r.status, BODY_RETURNED);
  const std::string cwd = "Current directory (folder) is: " + real_dir(dir) + "/\n";
  EXPECT_EQ(r.out, "\n\n" + at3 + "\n" + cwd + "\n\n" + "\n\n" + cwd + "\n=done\n");
  EXPECT_EQ(dir.read("listing.txt"), at3);
  EXPECT_EQ(dir.read("second.txt"), at9);
  EXPECT_EQ(r.err,
            "What score threshold shall we go for? "
            "Do you want to see the results on the screen now?\n(Answer 'no' if you want to save them to a file "
            "instead.)\nShow on screen? (y/n): "
            "Do you want to save this to a file as well? (y/n): "
            "Name of new results file: You didn't specify an extension.  Shall I add \".txt\"? (y/n): "
            "Do you want to try another threshold? (y/n): "
            "What score threshold shall we go for? "
            "Do you want to see the results on the screen now?\n(Answer 'no' if you want to save them to a file "
            "instead.)\nShow on screen? (y/n): "
            "Name of new results file: "
            "Do you want to try another threshold? (y/n): ");
}

TEST_F(BondListing, PoolsLimitTheListingToPairsSharingAPool) {
  // Primer 1 alone is in pool 1, so only pairs among primers 0 and 2 share a pool.
  const int32_t pools[] = {0, 1, 0};
  const std::string inPools = expected_listing(set, pools, false, 0, 1);
  ASSERT_NE(inPools, expected_listing(set, nullptr, false, 0, 1));
  // Threshold 1, show on screen, do not save, no other threshold.
  const ChildRun r = run_in_child("1\ny\nn\nn\n", [&] { ask_bond_listing(pools, nullptr, set); });
  EXPECT_EQ(r.out, "\n\n" + inPools + "\n\n");
}

TEST_F(BondListing, PositiveDeltaGThresholdIsNegatedOnRequest) {
  const std::string listing = expected_listing(set, nullptr, true, -7.0f, 0);
  ASSERT_NE(listing, expected_listing(set, nullptr, true, 7.0f, 0));
  // Traced: 7 is positive, "y" negates it to -7, then the listing is shown on screen, not saved,
  // and no other threshold is asked for.
  const ChildRun r =
      run_in_child("7\ny\ny\nn\nn\n", [&] { ask_bond_listing(nullptr, build_dg_table(DGParams{}).get(), set); });
  EXPECT_EQ(r.out, "\n\n\n" + listing + "\n\n");
  EXPECT_EQ(r.err.rfind("What dG threshold shall we go for? You entered a positive number.  Shall I negate it? (y/n): ", 0),
            0u);
}

}  // namespace
