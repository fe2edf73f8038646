// The interactive dialogue: the temperature units and their sanity questions,
// the concentration questions, and whole dialogues run end to end by the
// built program with scripted answers, on pipes and on a pseudo-terminal.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/dialogue.hpp"
#include "in_child.hpp"
#include "run_program.hpp"

using dialogue_test::BODY_RETURNED;
using dialogue_test::ChildRun;
using dialogue_test::run_in_child;

namespace {

// T and the prompts below are the exact questions that ask_temperature writes to standard error,
// each without a newline. A test's expected stderr is therefore these constants joined in the
// order they are asked.
const std::string T = "deltaG temperature (at annealing e.g. 45): ";
const std::string IS_C = "Is that C ? (y/n): ";
const std::string SER_F = "Seriously, Fahrenheit? (y/n): ";
const std::string HMM_F = "Hmmm... Fahrenheit? (y/n): ";
const std::string SER_C = "Seriously, Celsius ? (y/n): ";
const std::string IS_K = "Is that Kelvin? (y/n): ";
const std::string SER_K = "Seriously, kelvin? (y/n): ";
// The first question for numbers above 400, before kelvin is offered (see "Rankine first above
// 400").
const std::string RANKINE_SCALE = "What?  Are you using the Rankine scale? (y/n): ";
// LIST_K through FELSIUS are the further units, offered one by one after the first guesses are
// refused. They always come in this order, starting at kelvin for small numbers and at Reaumur for
// 500.
const std::string LIST_K = "Kelvin?? (y/n): ";
const std::string LIST_R = "Rankine?? (y/n): ";
const std::string REAUMUR = "Reaumur?? (y/n): ";
const std::string ROMER = "Romer?? (y/n): ";
const std::string DELISLE = "Delisle?? (y/n): ";
const std::string ZEPTO = "Average translational kinetic energy of a gas in zeptojoules?? (y/n): ";
const std::string FELSIUS = "Tobrick's joke 'Felsius' unit??? (y/n): ";
// Asked after a unit is accepted, when the result is very low. A conversion to 10 K triggers it,
// and so does 0 C, which is 273.15 K.
const std::string COLD = "That's COLD.  Do you have high-pressure cryonics or something? (y/n): ";
// Asked when the result is very high, as for 113 C (386.15 K) or 400 K.
const std::string HOT = "That's HOT.  Do you seriously have a way to do this? (y/n): ";
// Asked when the result is below absolute zero. IMPOSSIBLE follows it as a second check.
const std::string PHYSICS = "Do you have a way to defy the laws of physics? (y/n): ";
const std::string IMPOSSIBLE = "This temperature is physically impossible. Continue anyway? (y/n): ";
// The only constant printed on standard output, with its own newline. It is shown when every unit
// has been refused, and the temperature question then starts again.
const std::string GIVE_UP = "I give up.  You'll have to pick a unit that I know.\n";

// Returns n lines of "n", used to refuse the first n units offered. For example, no(4) refuses
// Celsius, Fahrenheit, kelvin and Rankine.
std::string no(int n) {
  std::string s;
  for (int k = 0; k < n; ++k) s += "n\n";
  return s;
}

// The conversions behind the expected kelvin values: 45 C + 273.15 = 318.15; 80 F gives (80 - 32)
// × 5/9 + 273.15 = 299.82; 113 F is 45 C; 500 R × 5/9 = 277.78. 36 Reaumur × 1.25, (31.125 Romer -
// 7.5) × 40/21, 100 - 82.5 Delisle × 2/3, and 79 Felsius via (79 - 16) × 5/7 all give 45 C. 6.5 zJ
// gives 2E/(3k) = 313.86.
TEST(TemperatureDialogue, NarrowsTheUnitByTheSizeOfTheNumber) {
  // questions holds every prompt shown, in order. It checks both which unit is offered first for
  // each size of number and how far down the list the refusals went.
  const struct {
    const char *name;
    std::string input;
    const char *kelvin;
    std::string questions;  // every prompt shown, in order
  } cases[] = {
      {"Celsius", "45\ny\n", "318.15", T + IS_C},
      {"Fahrenheit below 90 after refusing Celsius", "80\nn\ny\n", "299.82", T + IS_C + SER_F},
      {"Fahrenheit offered first above 90", "113\ny\n", "318.15", T + HMM_F},
      {"hot Celsius", "113\nn\ny\ny\n", "386.15", T + HMM_F + SER_C + HOT},
      {"kelvin", "300\ny\n", "300.00", T + IS_K},
      {"Rankine first above 400", "500\ny\n", "277.78", T + RANKINE_SCALE},
      {"seriously kelvin above 400", "500\nn\ny\ny\n", "500.00", T + RANKINE_SCALE + SER_K + HOT},
      {"kelvin from the list is cold", "10\nn\nn\ny\ny\n", "10.00", T + IS_C + SER_F + LIST_K + COLD},
      {"Reaumur", "36\n" + no(4) + "y\n", "318.15", T + IS_C + SER_F + LIST_K + LIST_R + REAUMUR},
      {"Romer", "31.125\n" + no(5) + "y\n", "318.15", T + IS_C + SER_F + LIST_K + LIST_R + REAUMUR + ROMER},
      {"Delisle", "82.5\n" + no(6) + "y\n", "318.15",
       T + IS_C + SER_F + LIST_K + LIST_R + REAUMUR + ROMER + DELISLE},
      {"zeptojoules", "6.5\n" + no(7) + "y\n", "313.86",
       T + IS_C + SER_F + LIST_K + LIST_R + REAUMUR + ROMER + DELISLE + ZEPTO},
      {"Felsius", "79\n" + no(8) + "y\n", "318.15",
       T + IS_C + SER_F + LIST_K + LIST_R + REAUMUR + ROMER + DELISLE + ZEPTO + FELSIUS},
      {"Rankine offered from the list between 270 and 400", "300\n" + no(3) + "y\ny\n", "166.67",
       T + IS_K + HMM_F + SER_C + LIST_R + COLD},
  };
  // SCOPED_TRACE names the case in every failure inside this iteration, because the three checks
  // do not mention the case themselves.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The body prints "=" before the result, so the check can take the text after the last "=" and
    // ignore remarks printed earlier on standard output.
    const ChildRun r = run_in_child(c.input, [] { std::printf("=%.2f\n", ask_temperature()); });
    // BODY_RETURNED means ask_temperature returned normally, so the lambda's print was reached.
    EXPECT_EQ(r.status, BODY_RETURNED);
    EXPECT_EQ(r.err, c.questions);
    // rfind is used because "=" could also occur earlier in the output. The last one is the
    // printed result.
    EXPECT_EQ(r.out.substr(r.out.rfind('=') + 1), std::string(c.kelvin) + "\n");
  }
}

TEST(TemperatureDialogue, GivesUpAfterEveryUnitIsRefusedAndAsksAgain) {
  // For 20, after Celsius and Fahrenheit are refused, the list starts at kelvin and runs through
  // all seven units. Nine refusals exhaust it.
  const std::string listLow = LIST_K + LIST_R + REAUMUR + ROMER + DELISLE + ZEPTO + FELSIUS;
  // For 500, kelvin and Rankine were already offered as first guesses, so the list starts at
  // Reaumur.
  const std::string listHigh = REAUMUR + ROMER + DELISLE + ZEPTO + FELSIUS;
  // After the ninth "n" the dialogue gives up and asks for a temperature again. The answers "45"
  // and "y" then end it with 318.15.
  ChildRun r = run_in_child("20\n" + no(9) + "45\ny\n", [] { std::printf("=%.2f\n", ask_temperature()); });
  EXPECT_EQ(r.err, T + IS_C + SER_F + listLow + T + IS_C);
  // Standard output carries only newlines around the give-up line and the result, so every
  // question is on standard error.
  EXPECT_EQ(r.out, std::string(10, '\n') + GIVE_UP + "\n\n=318.15\n");

  r = run_in_child("500\n" + no(9) + "45\ny\n", [] { std::printf("=%.2f\n", ask_temperature()); });
  // The order of guesses for 500 is Rankine, then kelvin, then Fahrenheit and Celsius, then the
  // rest of the list.
  EXPECT_EQ(r.err, T + RANKINE_SCALE + SER_K + HMM_F + SER_C + listHigh + T + IS_C);
}

TEST(TemperatureDialogue, ImplausibleTemperaturesMustBeConfirmed) {
  // -300 C is below absolute zero: defended once, then questioned again.
  ChildRun r = run_in_child("-300\ny\ny\ny\n", [] { std::printf("=%.2f\n", ask_temperature()); });
  // -300 C is -300 + 273.15 = -26.85 K. The physics question and the impossibility check are both
  // answered yes, and the value is returned as it is, even though it is negative.
  EXPECT_EQ(r.err, T + IS_C + PHYSICS + IMPOSSIBLE);
  // The joke reply goes to standard output once both checks are confirmed.
  EXPECT_EQ(r.out, "\n\n\nOK superhero.  Try not to destroy the universe while you're at it.\n\n=-26.85\n");

  // A no to any check goes back to the temperature question.
  r = run_in_child("-300\ny\nn\n-300\ny\ny\nn\n0\ny\nn\n400\ny\nn\n45\ny\n",
                   [] { std::printf("=%.2f\n", ask_temperature()); });
  // The script refuses at each kind of check in turn and gets T again each time: the physics
  // question, the impossibility check, COLD for 0 C, and HOT for 400 K, which was offered first as
  // kelvin. 45 C finally passes with no check.
  EXPECT_EQ(r.err, T + IS_C + PHYSICS + T + IS_C + PHYSICS + IMPOSSIBLE + T + IS_C + COLD + T + IS_K + HOT + T + IS_C);
  // Only the final result matters here, after four returns to the temperature question.
  EXPECT_EQ(r.out.substr(r.out.rfind('=')), "=318.15\n");
}

TEST(ConcentrationQuestions, AllThreeZeroMustBeConfirmedOrAskedAgain) {
  const std::string mg = "Magnesium concentration mM/L (0 for no correction): ";
  const std::string na = "Monovalent cation (e.g. sodium) concentration mM/L (e.g. 50): ";
  const std::string dntp = "dNTP concentration mM/L (0 for no correction): ";
  const std::string zero = "Zeroing all 3 concentrations will give infinite deltaG.\nCarry on regardless? (y/n): ";
  // Prints the temperature with two decimals and the three concentrations with %g, so whole
  // numbers show without decimals (for example "50").
  auto show = [] {
    const DGParams p = ask_dg_settings();
    std::printf("=%.2f %g %g %g\n", p.temperature, p.magnesium, p.monovalent, p.dNTP);
  };
  // All three zero and refused with "n": only the three concentrations are asked again, not the
  // temperature, and the new answers 1.5, 50 and 0.2 are returned.
  ChildRun r = run_in_child("45\ny\n0\n0\n0\nn\n1.5\n50\n0.2\n", show);
  EXPECT_EQ(r.err, T + IS_C + mg + na + dntp + zero + mg + na + dntp);
  EXPECT_EQ(r.out.substr(r.out.rfind('=')), "=318.15 1.5 50 0.2\n");

  // Confirming with "y" keeps all three zeros as given. The infinite free energies this causes are
  // left to later stages.
  r = run_in_child("45\ny\n0\n0\n0\ny\n", show);
  EXPECT_EQ(r.out.substr(r.out.rfind('=')), "=318.15 0 0 0\n");

  // A negative cation value is taken without any check of its own, since only the case where all
  // three are zero is questioned.
  r = run_in_child("45\ny\n0\n-5\n0\n", show);  // not all zero: no question
  EXPECT_EQ(r.err, T + IS_C + mg + na + dntp);
}

// ---- Whole dialogues, run by the program itself ----

// Eight primers of four amplicons; the d4 pair is forced into pool 2.
const char *const PRIMERS =
    ">a1F\nACGTTGCAAGGCTTACCGAT\n>a1R\nTTGACCGGTAACGTCAGGCA\n"
    ">b2F\nGGATCCTTAGCAGTCGATCA\n>b2R\nCATGCAAGTTCGGATACGTC\n"
    ">c3F\nTCGATCGGAATTCCGGTAAC\n>c3R\nAGCTTAGGCATCGACTTGCA\n"
    ">@2:d4F\nCCGTAAGCTTGACTGGATCG\n>@2:d4R\nGATTACAGGCTCGATCCAGT\n";

// Four amplicons of which only a1 and b2 bond (C against G); every other pair
// scores 0, so the pool search reaches a perfect split at once and stops.
const char *const CLEAN_SPLIT_PRIMERS =
    ">a1F\nCCCCCCCCCCCCCCCCCCCC\n>a1R\nAAAAAAAAAAAAAAAAAAAA\n"
    ">b2F\nGGGGGGGGGGGGGGGGGGGG\n>b2R\nGGGGGAGGGGAGGGGGAGGG\n"
    ">c3F\nAAAAAAAAAAAAAAAAAAA\n>c3R\nAAAAAAAAAAAAAAAAAAAAA\n"
    ">@2:d4F\nAAAAAAAAAAAAAAAAAA\n>@2:d4R\nAAAAAAAAAAAAAAAAAAAAAA\n";

// Printed on standard output each time a primer file is requested, followed by cwd_line. In the
// dialogue tests its appearance marks the start of a go.
const std::string LOAD_TEXT =
    "Please enter the name of the primers file to read.\n"
    "I'm expecting a text file in multiple-sequence FASTA format;\n"
    "it is allowed to use degenerate bases.\n"
    "Names of amplicons' primers should end with F or R, and otherwise match.\n"
    "(Optionally include Taq probes etc ending with P/Q/etc.\n"
    "All names differing in only the last letter will be kept in the same pool.\n"
    "To force a pool choice, put @2: at start of primer name for pool 2.)\n"
    "Optionally include tags to apply to all primers: >tagF and >tagR\n"
    "(you can change these mid-file if you want to vary your tags)\n";
// Printed on standard output just before the deltaG question of each go.
const std::string SCORE_OR_DG =
    "To sort by deltaG, I'll need temperature and concentration settings.\n"
    "Or we can skip it and use score (faster and simpler but less accurate).\n";

// The expected "Current directory" line for dir. realpath gives the resolved form of the temporary
// path, and if it fails the line is built with an empty path.
std::string cwd_line(const ambrel_test::TempDir &dir) {
  char buf[4096];
  return std::string("Current directory (folder) is: ") + (realpath(dir.path().c_str(), buf) ? buf : "") + "/\n";
}

// Each piece must occur in `text`, in this order.
void expect_in_order(const std::string &text, const std::vector<std::string> &pieces) {
  // at moves past each match, so pieces must appear without overlap, and a text that should appear
  // twice must be listed twice.
  size_t at = 0;
  for (const auto &p : pieces) {
    const size_t found = text.find(p, at);
    // ASSERT returns from this helper only. The calling test records the failure and continues
    // with its next line. The message shows the whole text that was searched.
    ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": " << p << "\n--- in ---\n" << text;
    at = found + p.size();
  }
}

size_t occurrences(const std::string &text, const std::string &piece) {
  size_t n = 0;
  // The search resumes one character after each match, so overlapping matches count. For example,
  // "aa" occurs twice in "aaa".
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// The script names a missing file, then p.fa, then answers no to deltaG, counts, bonds and pools,
// and no to another go. "File name: " is asked twice because of the missing file. Standard output
// ends with the farewell.
TEST(Dialogue, AGoThatOnlyLoadsTheFileEndsWithForgetAndBye) {
  ambrel_test::TempDir dir;
  dir.write("p.fa", PRIMERS);
  ambrel_test::RunOptions opt;
  opt.workDir = dir.path();
  opt.input = "missing.fa\np.fa\nn\nn\nn\nn\nn\n";
  const auto r = ambrel_test::run_ambrel({"--interactive"}, opt);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, LOAD_TEXT + cwd_line(dir) + "I could not open that file.  Are we in the right folder?\n" +
                       SCORE_OR_DG + "\n\n\n\nOK, I'll forget about those primers.\n\nBye.\n\n");
  // The questions come after the banner and the loader's report, in order.
  expect_in_order(r.err, {"File name: File name: ", "Do you want to use deltaG? (y/n): ",
                          "Shall I count how many pairs have what score? (y/n): ",
                          "Do you want to see the highest bonds of the whole file? (y/n): ",
                          "Shall I split this into pools for you? (y/n): ", "Would you like another go? (y/n): "});
  // The prompt is 34 characters long. The size check keeps the compare within the string, and the
  // compare shows that stderr ends with the last question, since the farewell is on standard
  // output.
  EXPECT_TRUE(r.err.size() >= 35 && r.err.compare(r.err.size() - 34, 34, "Would you like another go? (y/n): ") == 0);
  // On pipes no terminal escape codes are written. Bold prompts and the window title appear only
  // on a terminal (see OnATerminalQuestionsAreBoldAndTheTitleIsSet).
  EXPECT_FALSE(ambrel_test::has_escape(r.err));
}

// "yes" starts the dialogue, which then prints its file request and waits. End of input at "File
// name: " ends the run quietly with 0.
TEST(Dialogue, WithoutArgumentsAsksFirstAndEndsAtTheEndOfInput) {
  ambrel_test::TempDir dir;
  ambrel_test::RunOptions opt;
  opt.workDir = dir.path();
  opt.input = "yes\n";
  const auto r = ambrel_test::run_ambrel({}, opt);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, "You did not specify any command-line arguments.\n\n" + LOAD_TEXT + cwd_line(dir));
  expect_in_order(r.err, {"Would you like to run interactively? (y/n): ", "File name: "});
}

// short.fa has a 34-base primer and long.fa a 35-base one. Only the 35-base file brings the second
// question, so the limit lies between the two lengths.
TEST(Dialogue, LongPrimersNeedASecondNoToDeclineDeltaG) {
  ambrel_test::TempDir dir;
  dir.write("short.fa", ">a1F\n" + std::string(34, 'A') + "\n>a1R\nCCCCCCCCCCCCCCCCCCCC\n");
  dir.write("long.fa", ">a1F\n" + std::string(35, 'A') + "\n>a1R\nCCCCCCCCCCCCCCCCCCCC\n");
  const std::string seriously =
      "Your primers (including any tags) are seriously long.\n"
      "Score is even LESS accurate when using long primers and/or tags.\n"
      "Are you REALLY SURE you do NOT want to use deltaG? (y/n): ";
  ambrel_test::RunOptions opt;
  opt.workDir = dir.path();
  // A single "n" to deltaG is enough for the 34-base file, and the counts question comes next.
  opt.input = "short.fa\nn\n";
  auto r = ambrel_test::run_ambrel({"--interactive"}, opt);
  expect_in_order(r.err, {"Do you want to use deltaG? (y/n): ", "Shall I count how many pairs have what score? (y/n): "});
  EXPECT_EQ(r.err.find(seriously), std::string::npos);

  // The second "n" means the user is not sure after all, so the deltaG settings follow, starting
  // with T.
  opt.input = "long.fa\nn\nn\n";  // not sure after all: deltaG settings follow
  r = ambrel_test::run_ambrel({"--interactive"}, opt);
  expect_in_order(r.err, {"Do you want to use deltaG? (y/n): ", seriously, T});
  expect_in_order(r.out, {"OK, please enter the deltaG settings:\n"});

  // "y" confirms score, and the dialogue moves on to counts.
  opt.input = "long.fa\nn\ny\n";
  r = ambrel_test::run_ambrel({"--interactive"}, opt);
  expect_in_order(r.err, {seriously, "Shall I count how many pairs have what score? (y/n): "});
}

// The primer names found in a FASTA text, in order.
std::vector<std::string> names_in(const std::string &fasta) {
  // The names are kept as written, so a forced-pool prefix such as "@2:" stays part of the name
  // ("@2:d4F").
  std::vector<std::string> names;
  size_t at = 0;
  // Each name runs from just after '>' to the end of its line.
  while ((at = fasta.find('>', at)) != std::string::npos) {
    const size_t end = fasta.find('\n', at);
    names.push_back(fasta.substr(at + 1, end - at - 1));
    at = end;
  }
  return names;
}

TEST(Dialogue, ScoreGoWithCountsBondsPoolingAndPoolFilesThenAFailedGo) {
  ambrel_test::TempDir dir;
  dir.write("p.fa", CLEAN_SPLIT_PRIMERS);
  dir.write("empty.fa", "");
  ambrel_test::RunOptions opt;
  opt.workDir = dir.path();
  opt.input =
      "p.fa\n"
      "n\n"                      // deltaG
      "y\ny\ncounts.txt\n"       // counts, saved
      "y\n5\ny\nn\nn\n"          // bonds of the whole file at 5, on screen only, no other threshold
      "y\nn\n"                   // pools, no genome
      "2\nn\nn\ny\n"             // 2 pools, no maximum, no time limit, reproducible
      "y\ny\ny\nstats\ny\n"      // statistics on screen and into stats.txt
      "n\n"                      // no bonds of the pools
      "y\npool-\n"               // one file per pool
      "n\n"                      // no visual report
      "y\n1\n"                   // another number of pools: refused
      "n\n"                      // no more attempts
      "y\nempty.fa\n"            // another go, with a file that does not load
      "n\n";
  const auto r = ambrel_test::run_ambrel({"--interactive"}, opt);
  // ASSERT stops the test if the run failed, since the files read next would then be missing.
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  // Both saved files must also appear word for word on standard output, because counts and
  // statistics were asked for on screen as well. expect_in_order below checks this.
  const std::string counts = dir.read("counts.txt");
  const std::string stats = dir.read("stats.txt");
  ASSERT_FALSE(counts.empty());
  ASSERT_FALSE(stats.empty());
  // The stdout pieces follow the whole first go, then the second go's file request and the
  // farewell. The suggestion of 2 pools comes from the one bonding pair (a1 with b2).
  expect_in_order(r.out, {
                             SCORE_OR_DG,
                             "OK, just a sec...\n" + counts + "\n",
                             "Computer suggestion is 2 pools.\nYou can go with this, or you can pick your own number.\n",
                             "Setting a maximum size of each pool can make the pools more even.\n"
                             "With these parameters, we must allow at least 2 per pool, so:\n",
                             stats,
                             "OK, let's call them file1.txt, file2.txt etc.\nBut what prefix shall I use instead of 'file'?\n" +
                                 cwd_line(dir),
                             "Cannot divide into fewer than 2 pools.\n",
                             "OK, I'll forget about those primers.\n",
                             "You have answered 28 questions.  Well done :-)\n",
                             LOAD_TEXT,
                             "\nBye.\n\n",
                         });
  // The second go fails at loading, so it neither says it forgets the primers nor repeats the
  // answer count.
  EXPECT_EQ(occurrences(r.out, "OK, I'll forget about those primers."), 1u);  // not after the failed load
  EXPECT_EQ(occurrences(r.out, "Well done"), 1u);
  // "Wrote" lines go to standard error. The second "How many pools? " is the retry that is refused
  // with 1, and the loader's error from empty.fa comes last.
  expect_in_order(r.err, {"What score threshold shall we go for? ", "How many pools? ",
                          "Do you want my \"random\" choices to be 100% reproducible for demonstrations? (y/n): ",
                          "Prefix: ", "Wrote pool-1.txt\n", "Wrote pool-2.txt\n", "How many pools? ",
                          "No sequences found in this file\n"});
  // The reproducibility question is asked once per go.
  EXPECT_EQ(occurrences(r.err, "100% reproducible"), 1u);

  // Between them the two files hold all 8 primers, each in exactly one file.
  const auto pool1 = names_in(dir.read("pool-1.txt")), pool2 = names_in(dir.read("pool-2.txt"));
  EXPECT_EQ(pool1.size() + pool2.size(), 8u);
  // Both d4 primers carry "@2:" and must land in pool 2.
  EXPECT_NE(std::find(pool2.begin(), pool2.end(), "@2:d4F"), pool2.end());
  EXPECT_NE(std::find(pool2.begin(), pool2.end(), "@2:d4R"), pool2.end());
  // The one bonding pair of amplicons is split.
  EXPECT_NE(std::find(pool1.begin(), pool1.end(), "a1F") != pool1.end(),
            std::find(pool1.begin(), pool1.end(), "b2F") != pool1.end());
  // The F and R primers of each amplicon share a pool, because names differing only in the last
  // letter form one group.
  for (const auto &stem : {"a1", "b2", "c3"}) {
    const bool in1 = std::find(pool1.begin(), pool1.end(), std::string(stem) + "F") != pool1.end();
    EXPECT_EQ(in1, std::find(pool1.begin(), pool1.end(), std::string(stem) + "R") != pool1.end()) << stem;
  }
}

// The --counts and maximum answers in this go show the deltaG wording of the prompts. 113 goes
// through Fahrenheit to Celsius and the hot check, and 4 groups in 3 pools need at least ceil(4/3)
// = 2 per pool.
TEST(Dialogue, DeltaGGoWithMergedPoolsOnScreenAndInAFile) {
  ambrel_test::TempDir dir;
  dir.write("p.fa", PRIMERS);
  ambrel_test::RunOptions opt;
  opt.workDir = dir.path();
  opt.input =
      "p.fa\n"
      "yes\n"                    // deltaG
      "113\nn\ny\ny\n"           // 113 is Celsius after all, and hot
      "3\n50\n0.8\n"             // concentrations
      "n\n"                      // the span model
      "n\nn\ny\nn\n"             // no counts, no bonds, pools, no genome
      "3\n"                      // pools needed by @2: is 2, so 3 is fine
      "y\n3\n"                   // maximum 3 (at least 2 per pool are needed)
      "y\n1\n"                   // one minute at most
      "y\n"                      // reproducible
      "n\nn\n"                   // no statistics, no bonds
      "n\ny\ny\ny\nmerged.fa\n"  // merged pools on screen, saved as well
      "n\n"                      // no visual report
      "n\nn\n";
  const auto r = ambrel_test::run_ambrel({"--interactive"}, opt);
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  // The merged file opens with a banner block for pool 1, and pools 2 and 3 follow, each with its
  // own banner line.
  const std::string merged = dir.read("merged.fa");
  expect_in_order(merged, {">\n>\n> --- Pool 1 of 3 ---\n>\n>\n", "> --- Pool 2 of 3 ---", "> --- Pool 3 of 3 ---"});
  // The merged text also appears on standard output between the pool-size advice and the end of
  // the go, because it was asked for on screen as well.
  expect_in_order(r.out, {"OK, please enter the deltaG settings:\n", "With these parameters, we must allow at least 2 per pool, so:\n",
                          merged, "OK, I'll forget about those primers.\n", "Bye.\n\n"});
  expect_in_order(r.err, {HMM_F, SER_C, HOT, "Magnesium concentration", "Shall I count how many pairs have what deltaG range? (y/n): ",
                          "Maximum size of each pool (number of products): ", "How many minutes? ",
                          "OK, shall I merge all pools and put a banner above each? (y/n): "});
  // A maximum of 3 is above the minimum of 2, so the warning about a maximum equal to the average
  // is not given.
  EXPECT_EQ(r.err.find("Setting the maximum count exactly equal to the average is a BAD idea."), std::string::npos);
}

TEST(Dialogue, DeltaGAsksForTheModelAndListsDuplexesWhenChosen) {
  ambrel_test::TempDir dir;
  // bF is the reverse complement of aF, so these two form a full 10-base duplex. The aR and bR
  // primers are single-letter repeats.
  dir.write("p.fa", ">aF\nGCGCAGCGCG\n>aR\nAAAAAAAAAA\n>bF\nCGCGCTGCGC\n>bR\nCCCCCCCCCC\n");
  const std::string model = "Shall I price each pair by its most stable duplex (loops, dangling ends)? (y/n): ";
  // The same script is run twice, answering the model question yes and then no. Only the bonds
  // printed differ.
  for (const bool duplex : {true, false}) {
    ambrel_test::RunOptions opt;
    opt.workDir = dir.path();
    opt.input = std::string("p.fa\ny\n") +
                "45\ny\n"               // 45 Celsius
                "0\n50\n0\n" +          // concentrations
                (duplex ? "y\n" : "n\n") +  // the duplex model or the span model
                "n\ny\n-10\ny\nn\nn\n"  // no counts; bonds at -10 on screen, not saved, no other threshold
                "n\nn\n";               // no pools, no other go
    const auto r = ambrel_test::run_ambrel({"--interactive"}, opt);
    EXPECT_EQ(r.exitStatus, 0);
    expect_in_order(r.err, {"dNTP concentration mM/L (0 for no correction): ", model,
                            "Shall I count how many pairs have what deltaG range? (y/n): "});
    // The duplex model draws the matched strands with a bar for each of the ten pairs. The span
    // model reports 19 positions, which is 10 + 10 - 1 for these two 10-base primers.
    if (duplex)
      expect_in_order(r.out, {"aF versus bF\ndG = -11.2\n5' GCGCAGCGCG 3'\n   ||||||||||\n3' CGCGTCGCGC 5'\n\n"});
    else
      expect_in_order(r.out, {"aF versus bF\nPositions tried: 19\n"});
  }
  // Without deltaG the question is not asked.
  ambrel_test::RunOptions opt;
  opt.workDir = dir.path();
  // No to deltaG and to everything after it, so the model question must not appear in stderr.
  opt.input = "p.fa\nn\nn\nn\nn\nn\n";
  EXPECT_EQ(ambrel_test::run_ambrel({"--interactive"}, opt).err.find(model), std::string::npos);
}

TEST(Dialogue, DecliningToDivideWhenOnePoolIsSuggestedEndsTheGo) {
  ambrel_test::TempDir dir;
  // Nothing here pairs (A and C only), so one pool holds everything.
  dir.write("p.fa", ">a1F\nAAAAAAAAAAAAAAAAAAAA\n>a1R\nCCCCCCCCCCCCCCCCCCCC\n>b2F\nACACACACACACACACACAC\n>b2R\nCACACACACACACACACACA\n");
  ambrel_test::RunOptions opt;
  opt.workDir = dir.path();
  // The answers are p.fa, no deltaG, no counts, no bonds, yes to pools, no genome, no to dividing
  // anyway, and no other go.
  opt.input = "p.fa\nn\nn\nn\ny\nn\nn\nn\n";
  const auto r = ambrel_test::run_ambrel({"--interactive"}, opt);
  EXPECT_EQ(r.exitStatus, 0);
  expect_in_order(r.out, {"Preliminary pooling by threshold...\nComputer suggestion is only 1 pool.\n\n"
                          "OK, I'll forget about those primers.\n\nBye.\n\n"});
  // Declining after "only 1 pool" skips the pool count altogether.
  EXPECT_EQ(r.err.find("How many pools? "), std::string::npos);
  // Nothing is written to stderr between declining and the another-go question, so the two prompts
  // follow each other directly.
  expect_in_order(r.err, {"Do you still want to divide into multiple pools? (y/n): Would you like another go? (y/n): "});
}

TEST(Dialogue, PoolCountsBelowWhatNamesRequireEndOnlyTheAttempt) {
  ambrel_test::TempDir dir;
  // e5 is forced into pool 3, so at least 3 pools are needed even though the suggestion also gives
  // 3.
  dir.write("p.fa", std::string(PRIMERS) + ">@3:e5F\nTTGGCCAATTGGCCAATTGG\n>@3:e5R\nAACCGGTTAACCGGTTAACC\n");
  ambrel_test::RunOptions opt;
  opt.workDir = dir.path();
  // The answers after "no genome" are 2, which is refused, then yes to retry. Next come "abc",
  // which is not a number, then 0, then 2, which is refused again. Finally come no to more
  // attempts and no other go.
  opt.input = "p.fa\nn\nn\nn\ny\nn\n" "2\ny\n" "abc\n0\n2\n" "n\nn\n";
  const auto r = ambrel_test::run_ambrel({"--interactive"}, opt);
  EXPECT_EQ(r.exitStatus, 0);
  // Each refused count ends only that attempt, and the dialogue carries on to its normal end.
  expect_in_order(r.out, {"Computer suggestion is 3 pools.\n",
                          "Must be at least 3 pools, because you have primers with names starting @3:\n",
                          "\"abc\" doesn't work:\n  please enter a whole number in digits.\n",
                          "Nought?  Are you trying to be funny?\n",
                          "Must be at least 3 pools, because you have primers with names starting @3:\n",
                          "OK, I'll forget about those primers.\n", "Bye.\n\n"});
}

TEST(Dialogue, PoolCountsBeyondOnePerPrimerAreRefusedBeforeAnySearch) {
  ambrel_test::TempDir dir;
  dir.write("p.fa", PRIMERS);  // 8 primers
  // Both 9 and 999999 exceed the 8 primers. After 9 the user asks to retry, and after 999999 does
  // not. The count is refused before any pool-size or search question.
  const std::string input = "p.fa\nn\nn\nn\ny\nn\n" "9\ny\n" "999999\nn\n" "n\n";
  // Each answer is followed by an empty line.
  const std::string refusals = "Cannot divide 8 primers into 9 pools: at most one pool per primer\n\n\n"
                               "Cannot divide 8 primers into 999999 pools: at most one pool per primer\n\n"
                               "OK, I'll forget about those primers.\n";
  ambrel_test::RunOptions opt;
  opt.workDir = dir.path();
  opt.input = input;
  const auto r = ambrel_test::run_ambrel({"--interactive"}, opt);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  // Both refusals appear in order, followed by the forgetting line and the farewell.
  expect_in_order(r.out, {"Computer suggestion is", refusals, "Bye.\n\n"});
  // No pool-size advice is printed and no search is started, so the refusal comes before both.
  EXPECT_EQ(r.out.find("Setting a maximum size"), std::string::npos);  // nothing asked after the count
  EXPECT_EQ(r.err.find("here goes"), std::string::npos);              // and no search started

  ambrel_test::PtyOptions pty;
  pty.workDir = dir.path();
  pty.input = input;
  // The same script on a pseudo-terminal. The retry question is shown in bold between the two
  // refusals.
  const auto t = ambrel_test::run_ambrel_pty({"--interactive"}, pty);
  EXPECT_EQ(t.exitStatus, 0);
  expect_in_order(t.terminal, {"Cannot divide 8 primers into 9 pools: at most one pool per primer",
                               "\33[1mDo you want to try a different number of pools? (y/n): \33[0m",
                               "Cannot divide 8 primers into 999999 pools: at most one pool per primer", "Bye."});
}

// True when /dev/full is the device that refuses every write.
bool have_full_device() {
  // The same check as in the command-line tests' write-failure case. It is used to skip cases that
  // need /dev/full.
  struct stat st;
  return stat("/dev/full", &st) == 0 && S_ISCHR(st.st_mode);
}

TEST(Dialogue, FilesThatCannotBeWrittenAreSaidAndEndTheDialogueWithStatus1) {
  if (!have_full_device()) GTEST_SKIP() << "no full device";
  ambrel_test::TempDir dir;
  dir.write("p.fa", CLEAN_SPLIT_PRIMERS);
  const std::string spacer = "GATTACAGATTACAGATTACAGATTACAGATTACA";
  // The genome holds a1F (twenty C), the 35-base spacer, and the reverse complement of a1R (twenty
  // T), so the genome stage finds one amplicon whose locations can be written.
  dir.write("g.fa", ">chr1\nTTTTTTTTTTCCCCCCCCCCCCCCCCCCCC" + spacer + "TTTTTTTTTTTTTTTTTTTTGGGGGGGGGG\n");
  const std::string full = "/dev/full\nn\ny\n";  // no ".txt", and yes, replace it
  const struct {
    const char *name;
    std::string input;
    // The number of "Could not write" lines expected. The last case saves both the statistics and
    // the merged pools to /dev/full, so it expects 2.
    int failures;
  } cases[] = {
      {"counts saved", "p.fa\nn\n" "y\ny\n" + full + "n\nn\n" "n\n", 1},
      {"bonds of the whole file", "p.fa\nn\nn\n" "y\n5\nn\n" + full + "n\n" "n\n" "n\n", 1},
      {"amplicon locations", "p.fa\nn\nn\nn\ny\n" "y\ng.fa\ny\n220\nn\ny\n" + full + "1\nn\n" "n\n", 1},
      {"statistics and merged pools",
       "p.fa\nn\nn\nn\ny\nn\n" "2\nn\nn\ny\n" "y\nn\n" + full + "n\n" "n\ny\nn\n" + full + "n\n" "n\n" "n\n", 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ambrel_test::RunOptions opt;
    opt.workDir = dir.path();
    opt.input = c.input;
    const auto r = ambrel_test::run_ambrel({"--interactive"}, opt);
    // A failed write does not end the dialogue. It is remembered, and the run ends with status 1.
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    // Each failed file is reported exactly once on stderr.
    EXPECT_EQ(occurrences(r.err, "Could not write to /dev/full\n"), static_cast<size_t>(c.failures)) << r.err;
    EXPECT_TRUE(r.out.ends_with("Bye.\n\n")) << r.out;  // the dialogue went on to its end
  }
  // The same on a terminal.
  ambrel_test::PtyOptions pty;
  pty.workDir = dir.path();
  pty.input = cases[0].input;
  const auto t = ambrel_test::run_ambrel_pty({"--interactive"}, pty);
  EXPECT_EQ(t.exitStatus, 1);
  // On the terminal the failure is shown before the next bold question, and the dialogue still
  // reaches its farewell.
  expect_in_order(t.terminal, {"Could not write to /dev/full", "\33[1mDo you want to see the highest bonds", "Bye."});
}

TEST(Dialogue, TheEndOfInputEndsQuietlyWithTheStatusOfWhatCameBefore) {
  const bool full = have_full_device();
  // status is 1 only when an earlier answer saved to /dev/full, so it also gives the expected
  // count of "Could not write" lines. files lists the outputs expected besides g.fa and p.fa.
  const struct {
    const char *name;
    std::vector<std::string> args;
    std::string input;  // ends in the middle of the dialogue
    int status;
    const char *lastPrompt;  // the question the input ended at
    std::string after;       // printed after it, before the input ended
    std::vector<std::string> files;  // what the folder holds afterwards
  } cases[] = {
      {"at the question before the dialogue", {}, "", 0, "Would you like to run interactively? (y/n): ", "", {}},
      {"at the first question", {"--interactive"}, "", 0, "File name: ", "", {}},
      {"inside an over-long answer", {"--interactive"}, "p.fa\n" + std::string(100, 'n'), 0,
       "Do you want to use deltaG? (y/n): ", "Do you really expect me to process an answer THAT long?\n", {}},
      {"after a file was written", {"--interactive"}, "p.fa\nn\n" "y\ny\ncounts.txt\n", 0,
       "Do you want to see the highest bonds of the whole file? (y/n): ", "", {"counts.txt"}},
      {"with the genome open", {"--interactive"}, "p.fa\nn\nn\nn\ny\n" "y\ng.fa\ny\n", 0,
       "Maximum amplicon length: ", "", {}},
      {"after a file that could not be written", {"--interactive"}, "p.fa\nn\n" "y\ny\n/dev/full\nn\ny\n", 1,
       "Do you want to see the highest bonds of the whole file? (y/n): ", "", {}},
      {"a go later than the failed write", {"--interactive"},
       "p.fa\nn\n" "y\ny\n/dev/full\nn\ny\n" "n\nn\n" "y\np.fa\nn\n", 1,
       "Shall I count how many pairs have what score? (y/n): ", "", {}},
  };
  const std::string spacer = "GATTACAGATTACAGATTACAGATTACAGATTACA";
  auto folder = [&](ambrel_test::TempDir &dir) {
    dir.write("p.fa", CLEAN_SPLIT_PRIMERS);
    dir.write("g.fa", ">chr1\nTTTTTTTTTTCCCCCCCCCCCCCCCCCCCC" + spacer + "TTTTTTTTTTTTTTTTTTTTGGGGGGGGGG\n");
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The cases that need /dev/full are skipped where it is missing.
    if (c.status == 1 && !full) continue;
    // The expected listing is sorted to match the sorted form that dir.list() returns, as the
    // other listings in these tests also assume.
    std::vector<std::string> files = c.files;
    files.insert(files.end(), {"g.fa", "p.fa"});
    std::sort(files.begin(), files.end());
    {
      // This folder goes out of scope before the terminal run, so each run starts from a fresh
      // folder with only g.fa and p.fa.
      ambrel_test::TempDir dir;
      folder(dir);
      ambrel_test::RunOptions opt;
      opt.workDir = dir.path();
      opt.input = c.input;
      const auto r = ambrel_test::run_ambrel(c.args, opt);
      EXPECT_EQ(r.exitStatus, c.status) << r.err;
      // termSignal 0 means the run ended on its own and was not stopped by a signal at end of
      // input.
      EXPECT_EQ(r.termSignal, 0);
      // Nothing is said at the end: the last question is the last thing
      // shown, and the dialogue does not say goodbye.
      EXPECT_TRUE(r.err.ends_with(c.lastPrompt)) << r.err;
      // after is the text printed after the last prompt and before the input ran out. For example,
      // the complaint about a 100-letter answer is already printed when the input ends inside it.
      EXPECT_TRUE(r.out.ends_with(c.after)) << r.out;
      // No farewell is printed, since end of input is not a no.
      EXPECT_EQ(r.out.find("Bye."), std::string::npos) << r.out;
      // The status equals the number of failed writes, which is 0 or 1 in these cases.
      EXPECT_EQ(occurrences(r.err, "Could not write to /dev/full\n"), static_cast<size_t>(c.status));
      // What was written whole is kept; no temporary file is left behind.
      EXPECT_EQ(dir.list(), files);
    }
    // The same typed on a terminal and ended by Control-D (which first hands
    // over a line typed so far; a second one ends the input).
    ambrel_test::TempDir dir;
    // The terminal run uses the same prepared folder contents as the pipe run.
    folder(dir);
    ambrel_test::PtyOptions pty;
    pty.workDir = dir.path();
    // Only the over-long answer lacks a final newline. It gets one Control-D to hand over the
    // partial line, and the terminal then sends end of input.
    pty.input = c.input.empty() || c.input.ends_with('\n') ? c.input : c.input + '\x04';
    const auto t = ambrel_test::run_ambrel_pty(c.args, pty);
    // The status on the terminal must match the pipe run for the same answers.
    EXPECT_EQ(t.exitStatus, c.status) << t.terminal;
    // The last question, then only the title put back at the exit.
    EXPECT_TRUE(t.terminal.ends_with(std::string("\33[1m") + c.lastPrompt + "\33[0m" + c.after + "\33]0; \a\33]0;\a"))
        << t.terminal;
    // No temporary or partial file is left behind on the terminal either.
    EXPECT_EQ(dir.list(), files);
  }
}

TEST(Dialogue, APoolSearchOverTheMemoryBudgetIsRefusedAndOnlyTheAttemptEnds) {
  ambrel_test::TempDir dir;
  dir.write("p.fa", CLEAN_SPLIT_PRIMERS);
  // No deltaG, counts or bonds; pools, no genome; 2 pools, no maximum, no
  // time limit, reproducible (one search thread); then 3 pools the same way.
  // A search that runs is followed by five questions, all answered no.
  auto input = [](int refusals) {
    // The five questions shown after a search that runs, all answered no. An attempt that is
    // refused for memory skips them, which is why input() leaves them out for each refusal.
    const std::string after = "n\nn\nn\nn\nn\n";
    // With refusals == 2 both attempts are refused, and with refusals == 1 only the 3-pool attempt
    // is. The "y" before 3 answers the question about trying another number of pools.
    return "p.fa\nn\nn\nn\ny\nn\n" "2\nn\nn\ny\n" + (refusals == 2 ? "" : after) + "y\n3\nn\nn\n" +
           (refusals >= 1 ? "" : after) + "n\nn\n";
  };
  struct {
    const char *name;
    std::vector<ambrel_test::EnvVar> env;
    int status;
    int refusals;  // of the two attempts
  } cases[] = {
      {"the machine's budget", {{"AMBREL_MEMORY", "", true}}, 0, 0},
      {"a budget of 500 bytes", {{"AMBREL_MEMORY", "0.0000005"}}, 0, 2},
      {"a budget of 1000 bytes: 3 pools need more than 2", {{"AMBREL_MEMORY", "0.000001"}}, 0, 1},
  };
  // AMBREL_MEMORY is in gigabytes. 0.0000005 GB is 500 bytes and 0.000001 GB is 1000 bytes. 2
  // pools need 984 bytes and 3 pools need 1084, so a budget of 1000 bytes refuses only the second
  // attempt.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ambrel_test::RunOptions opt;
    opt.workDir = dir.path();
    opt.input = input(c.refusals);
    opt.env = c.env;
    const auto r = ambrel_test::run_ambrel({"--interactive"}, opt);
    EXPECT_EQ(r.exitStatus, c.status) << r.err;
    // Each refused attempt prints one "Not enough memory" line on standard output.
    EXPECT_EQ(occurrences(r.out, "Not enough memory: 8 primers need "), static_cast<size_t>(c.refusals)) << r.out;
    // Each attempt that is not refused starts a search and says "OK, here goes" on stderr.
    EXPECT_EQ(occurrences(r.err, "OK, here goes"), static_cast<size_t>(2 - c.refusals)) << r.err;
    expect_in_order(r.out, {"OK, I'll forget about those primers.\n", "Bye.\n\n"});
    // The two needs differ by 100 bytes for one extra pool. Both attempts are measured against the
    // same 500-byte budget.
    if (c.refusals == 2)
      expect_in_order(r.out, {"Not enough memory: 8 primers need 984 bytes for the pair table and the pool search, "
                              "over the budget of 500 bytes\n",
                              "Not enough memory: 8 primers need 1084 bytes for the pair table and the pool search, "
                              "over the budget of 500 bytes\n"});
  }
  // A budget that is not one ends the run before the dialogue begins.
  ambrel_test::RunOptions opt;
  opt.workDir = dir.path();
  opt.input = input(0);
  // 0 is not above 0, so the setting is rejected before the dialogue begins. The run ends with 1
  // and prints nothing on standard output.
  opt.env = {{"AMBREL_MEMORY", "0"}};
  const auto r = ambrel_test::run_ambrel({"--interactive"}, opt);
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.out, "");
  // The message quotes the rejected value as given.
  EXPECT_TRUE(r.err.ends_with("AMBREL_MEMORY takes a number of gigabytes above 0: 0\n")) << r.err;
}

TEST(Dialogue, ANameTheSystemRefusesIsAskedAgainAndNothingIsLeftBehind) {
  ambrel_test::TempDir dir;
  dir.write("p.fa", CLEAN_SPLIT_PRIMERS);
  ambrel_test::RunOptions opt;
  opt.workDir = dir.path();
  // The 304-character name is longer than file systems allow for one name, so creating it fails.
  // The question is then asked again, and counts.txt is accepted.
  opt.input = "p.fa\nn\n" "y\ny\n" + std::string(300, 'c') + ".txt\ncounts.txt\n" "n\nn\n" "n\n";
  const auto r = ambrel_test::run_ambrel({"--interactive"}, opt);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  expect_in_order(r.out, {"I could not open that file.  Are we in the right folder?\n", "Bye.\n\n"});
  EXPECT_FALSE(dir.read("counts.txt").empty());
  // Only the valid output and the input remain, so the refused name left no file behind.
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"counts.txt", "p.fa"}));
}

TEST(Dialogue, MaximumEqualToTheMinimumIsQuestionedAndTheAdviceRepeated) {
  ambrel_test::TempDir dir;
  dir.write("p.fa", CLEAN_SPLIT_PRIMERS);
  ambrel_test::RunOptions opt;
  opt.workDir = dir.path();
  // 4 groups in 2 pools: at least 2 per pool. 2 is questioned; refuse, then 3.
  opt.input = "p.fa\nn\nn\nn\ny\nn\n2\ny\n1\n2\nn\n3\nn\ny\nn\nn\nn\nn\nn\nn\n";
  // 4 groups in 2 pools need at least ceil(4/2) = 2 per pool. A maximum of 1 is refused outright,
  // and 2 (equal to that minimum) draws the warning. The user declines and chooses 3.
  const auto r = ambrel_test::run_ambrel({"--interactive"}, opt);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  // The advice is printed again after the refused maximum, so it appears twice in order.
  const std::string advice = "With these parameters, we must allow at least 2 per pool, so:\n";
  expect_in_order(r.out, {advice, "Cannot possibly solve for lower than 2/pool!\n", advice, "OK, I'll forget about those pools.\n"});
  expect_in_order(r.err, {"Setting the maximum count exactly equal to the average is a BAD idea.\n",
                          "Maximum size of each pool (number of products): "});
}

TEST(Dialogue, GenomeCheckWritesTheAmpliconLocations) {
  ambrel_test::TempDir dir;
  dir.write("p.fa", PRIMERS);
  // A genome holding the a1 product: a1F, a spacer, and the reverse complement of a1R.
  const std::string spacer = "GATTACAGATTACAGATTACAGATTACAGATTACA";
  // The genome holds a1F, the 35-base spacer, and the reverse complement of a1R, which is a
  // product of 20 + 35 + 20 = 75 bases, within the 220 given. The other amplicons are absent from
  // it.
  dir.write("g.fa", ">chr1\nTTTTTTTTTTACGTTGCAAGGCTTACCGAT" + spacer + "TGCCTGACGTTACCGGTCAATTTTTTTTTT\n");
  ambrel_test::RunOptions opt;
  opt.workDir = dir.path();
  opt.input =
      "p.fa\nn\nn\nn\ny\n"
      "y\ng.fa\ny\n220\nn\ny\namps.txt\n"  // genome, skip variants, 220 bp, locations file
      "1\nn\n"                             // one pool is refused; no other attempt
      "n\n";
  const auto r = ambrel_test::run_ambrel({"--interactive"}, opt);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  // The genome stage prints its help text, the current folder and the amplicon-length advice
  // before the preliminary pooling.
  expect_in_order(r.out, {"OK, I need to see a genome file in .2bit or .fa format.\n",
                          "You might be able to find an appropriate file at\n", cwd_line(dir),
                          "Please enter the maximum amplicon length (bp), for example 220\n\n",
                          "Preliminary pooling by threshold...\n"});
  expect_in_order(r.err, {"Do you want me to ignore variant chromosomes\ni.e. sequences with _ or - in their names? (y/n): ",
                          "Maximum amplicon length: ",
                          "Do you want to write a file of amplicons for MultiPLX as well? (y/n): ",
                          "or do you want to write a file with the locations of all amplicons? (y/n): ",
                          "File name for all amplicon locations: "});
  // The locations file exists and mentions a1, the one amplicon found in the genome.
  EXPECT_TRUE(dir.exists("amps.txt"));
  EXPECT_NE(dir.read("amps.txt").find("a1"), std::string::npos);
}

TEST(Dialogue, OnATerminalQuestionsAreBoldAndTheTitleIsSet) {
  ambrel_test::TempDir dir;
  ambrel_test::PtyOptions opt;
  opt.workDir = dir.path();
  // After the failed name, input ends at the second "File name: ", and the run ends with 0.
  opt.input = "nosuch.fa\n";  // then the end of input
  const auto r = ambrel_test::run_ambrel_pty({"--interactive"}, opt);
  EXPECT_EQ(r.exitStatus, 0);
  // The window title is set first, and each prompt is wrapped in bold on and bold off, which are
  // not written on pipes.
  expect_in_order(r.terminal, {"\33]0;Ambrel v1.89 64-bit multi-core\a", "\33[1mFile name: \33[0m",
                               "I could not open that file.  Are we in the right folder?",
                               "\33[1mFile name: \33[0m"});
}

TEST(Dialogue, AWholeDeltaGGoOnATerminalEndsAtTheEndOfInput) {
  ambrel_test::TempDir dir;
  dir.write("p.fa", CLEAN_SPLIT_PRIMERS);
  ambrel_test::PtyOptions opt;
  opt.workDir = dir.path();
  opt.input =
      "p.fa\n"
      "maybe\ny\n"        // deltaG, after one refused answer
      "113\nn\ny\ny\n"   // 113 Celsius, hot
      "3\n50\n0.8\n"      // concentrations
      "n\n"              // the span model
      "n\nn\ny\nn\n"     // no counts, no bonds, pools, no genome
      "2\nn\nn\ny\n"     // 2 pools, no maximum, no time limit, reproducible
      "n\nn\ny\npool-\n" // no statistics, no bonds, one file per pool
      "y\nreport.html\n" // the visual report of these pools
      "n\n";             // no other attempt; the input ends at "another go?"
  const auto r = ambrel_test::run_ambrel_pty({"--interactive"}, opt);
  EXPECT_EQ(r.exitStatus, 0);
  // Wraps a prompt in the terminal codes for bold on and bold off, as the program writes prompts
  // on a terminal.
  auto bold = [](const std::string &prompt) { return "\33[1m" + prompt + "\33[0m"; };
  // The first "maybe" draws the Y-or-N complaint and the same question again. The report question
  // follows the pool files, and the go ends at the another-go question with no farewell.
  expect_in_order(r.terminal, {"\33]0;Ambrel v1.89 64-bit multi-core\a", bold("Do you want to use deltaG? (y/n): "),
                               "That wasn't a Y or N answer.", bold("Do you want to use deltaG? (y/n): "), bold(T),
                               bold(HMM_F), bold(SER_C), bold(HOT), "Computer suggestion is 2 pools.",
                               bold("Prefix: "), "Wrote pool-1.txt", "Wrote pool-2.txt",
                               bold("Shall I write a visual report of these pools as a web page (HTML)? (y/n): "),
                               bold("Report file name: "), "Wrote report.html",
                               "OK, I'll forget about those primers.", bold("Would you like another go? (y/n): ")});
  EXPECT_EQ(r.terminal.find("Bye."), std::string::npos);
  // The report names the dialogue's answers and holds the pools just made.
  const std::string page = dir.read("report.html");
  // The report's invocation fact summarises the dialogue's answers as if they were options: the
  // file, deltaG, the pool count, no maximum, no time limit, and reproducible.
  EXPECT_NE(page.find("data-fact=\"invocation\">primers p.fa; deltaG; 2 pools, no maximum, no time limit, "
                      "reproducible<"),
            std::string::npos);
  EXPECT_NE(page.find("data-fact=\"pools\">2<"), std::string::npos);
  // 113 was taken as Celsius, so the report gives 113 + 273.15 = 386.15 K.
  EXPECT_NE(page.find("deltaG at 386.15 K"), std::string::npos);
  // The pool files written in the same go hold all 8 primers between them.
  const auto pool1 = names_in(dir.read("pool-1.txt")), pool2 = names_in(dir.read("pool-2.txt"));
  EXPECT_EQ(pool1.size() + pool2.size(), 8u);
}

TEST(Dialogue, AFatalStopKeepsItsMessageUntilEnter) {
  ambrel_test::TempDir dir;
  // Three groups forced into pool 1 cannot fit under a maximum of 2 per pool
  // (four groups in two pools allow a maximum as low as 2).
  dir.write("p.fa",
            ">@1:a1F\nACGTTGCAAGGCTTACCGAT\n>@1:a1R\nTTGACCGGTAACGTCAGGCA\n"
            ">@1:b2F\nGGATCCTTAGCAGTCGATCA\n>@1:b2R\nCATGCAAGTTCGGATACGTC\n"
            ">@1:c3F\nTCGATCGGAATTCCGGTAAC\n>@1:c3R\nAGCTTAGGCATCGACTTGCA\n"
            ">d4F\nCCGTAAGCTTGACTGGATCG\n>d4R\nGATTACAGGCTCGATCCAGT\n");
  // The answers after "no genome" are a further "y", 2 pools, yes to a maximum of 2, and yes to
  // carrying on. Then come no time limit, reproducible, and finally an empty line, the Enter that
  // ends the stop.
  ambrel_test::RunOptions opt;
  opt.workDir = dir.path();
  opt.input = "p.fa\nn\nn\nn\ny\nn\n" "y\n" "2\ny\n2\ny\nn\ny\n" "\n";
  const auto r = ambrel_test::run_ambrel({"--interactive"}, opt);
  // The search's failure ends the process with SIGABRT, and only after the Enter, so the message
  // stays on screen until then.
  EXPECT_EQ(r.termSignal, SIGABRT) << r.out << r.err;
  // The error names the fixed pool that cannot fit. Three groups are forced into pool 1, but a
  // maximum of 2 per pool passes the dialogue's check (ceil(4/2) = 2).
  expect_in_order(r.err, {"randomise_pools ERROR: maxCount too small for fixed primer in pool 1\n"});
  const std::string last = "THIS SHOULD NEVER HAPPEN.\nPress Enter to quit.";
  ASSERT_GE(r.out.size(), last.size());
  // Standard output ends with the Enter prompt, which has no newline, so nothing is printed after
  // the key is pressed.
  EXPECT_EQ(r.out.substr(r.out.size() - last.size()), last);
}

}  // namespace
