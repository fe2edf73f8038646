// Pooling end to end: the built program run on small primer files, with its
// messages, exit status, pool files, predictable runs and Control-C.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <random>
#include <string>

#include "run_program.hpp"

using ambrel_test::reverse_complement;
using ambrel_test::run_ambrel;
using ambrel_test::TempDir;

namespace {

// Primers of only A and C never pair with each other, nor do primers of only
// G and T; an A/C primer and a G/T primer usually do. So groups of one kind
// and groups of the other split perfectly into two pools.
std::string two_kind_panel(int groupsPerKind, unsigned seed) {
  std::mt19937 rng(seed);
  auto bases = [&](const char *letters) {
    std::string s;
    int len = 18 + static_cast<int>(rng() % 13);
    for (int i = 0; i < len; i++) s += letters[rng() % 2];
    return s;
  };
  std::string text;
  for (int g = 0; g < 2 * groupsPerKind; g++) {
    const char *letters = g % 2 ? "GT" : "AC";
    std::string name = "amp" + std::to_string(g);
    text += ">" + name + "-F\n" + bases(letters) + "\n>" + name + "-R\n" + bases(letters) + "\n";
  }
  return text;
}

// Two groups forced into pool 1 that bond with each other (B-F is A-F's
// reverse complement) and one free group.
const char *kFixedPairPanel =
    ">@1:A-F\nACGTACGTTTGACCA\n>@1:A-R\nGGTTCACGTAAGTCA\n"
    ">@1:B-F\nTGGTCAAACGTACGT\n>@1:B-R\nCCATGGATCGATTAC\n"
    ">C-F\nAAGGCCTTGATCGAT\n>C-R\nTTTGGGCCCAAATGC\n";

// Four groups share a palindrome (any two of them in one pool bond) among
// eight groups that bond with nothing: in three pools two of the four always
// meet, so no split can be proven the best and the search runs until a limit.
std::string pigeonhole_panel() {
  std::mt19937 rng(4);
  auto ac = [&](int len) {
    std::string s;
    for (int i = 0; i < len; i++) s += "AC"[rng() % 2];
    return s;
  };
  std::string text;
  for (int g = 0; g < 4; g++) text += ">pal" + std::to_string(g) + "-F\n" + ac(8) + "GCATATGC\n>pal" + std::to_string(g) + "-R\n" + ac(16) + "\n";
  for (int g = 0; g < 8; g++) text += ">ac" + std::to_string(g) + "-F\n" + ac(18) + "\n>ac" + std::to_string(g) + "-R\n" + ac(18) + "\n";
  return text;
}

// The text after the loader's lines (the banner and load report come first).
std::string after_loading(const std::string &err) {
  const std::string mark = "longest is ";
  size_t at = err.find(mark);
  if (at == std::string::npos) return err;
  size_t end = err.find('\n', at);
  return end == std::string::npos ? "" : err.substr(end + 1);
}

TEST(PoolingCli, ImpossibleSettingsAreRefused) {
  TempDir dir;
  std::string fixed3 = dir.write("fixed3.fa", ">@3:X-F\nACGTACGTACGTAAAC\n>@3:X-R\nTTGACCAGTAACGTTA\n>Y-F\nGATTACAGATCCAAGT\n>Y-R\nCCTTAGGACATGACCA\n");
  std::string allFixed = dir.write("fixed.fa", ">@1:X-F\nACGTACGTACGTAAAC\n>@1:X-R\nTTGACCAGTAACGTTA\n>@2:Y-F\nGATTACAGATCCAAGT\n>@2:Y-R\nCCTTAGGACATGACCA\n");
  struct {
    const char *name;
    std::vector<std::string> args;
    std::string errAfterLoading;
    int status;
  } cases[] = {
      {"one pool", {"--pools=1", allFixed}, "Cannot divide into fewer than 2 pools\n", 1},
      // Asked for pools, none made: status 1 after the search's own message.
      {"prefix beyond the pools", {"--pools=2", fixed3},
       "ERROR: @3:primers need at least 3 pools, but only got 2\n", 1},
      {"every group fixed", {"--pools=2", allFixed}, "Can't move anything!\n", 1},
      // More pools than primers: refused before any table is made.
      {"more pools than primers", {"--pools=5,0,-", allFixed},
       "Cannot divide 4 primers into 5 pools: at most one pool per primer\n", 1},
      {"the largest count", {"--pools=2147483647", allFixed},
       "Cannot divide 4 primers into 2147483647 pools: at most one pool per primer\n", 1},
  };
  for (const auto &c : cases) {
    auto r = run_ambrel(c.args);
    EXPECT_EQ(after_loading(r.err), c.errAfterLoading) << c.name;
    EXPECT_EQ(r.exitStatus, c.status) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
  }
  auto low = run_ambrel({"--pools=2", "--max-count=1", dir.write("p.fa", kFixedPairPanel)});
  EXPECT_EQ(low.exitStatus, 1);
  EXPECT_TRUE(after_loading(low.err).starts_with("Can't do that: --max-count is too low!\n")) << low.err;
}

TEST(PoolingCli, PanelsOverTheMemoryBudgetAreRefusedBeforeAnyTable) {
  TempDir dir;
  // Six primers in three groups: a 21-entry pair table.
  const std::string panel = dir.write("p.fa",
                                      ">A-F\nACGTACGTTTGACCA\n>A-R\nGGTTCACGTAAGTCA\n>B-F\nTGGTCAAACGTACGT\n"
                                      ">B-R\nCCATGGATCGATTAC\n>C-F\nAAGGCCTTGATCGAT\n>C-R\nTTTGGGCCCAAATGC\n");
  struct {
    const char *name;
    std::vector<std::string> args;
    std::string errAfterLoading;
  } refused[] = {
      // One search thread (--seedless): the table, the move list, the square
      // copy and one thread's profiles; a second thread adds its own tables.
      {"table and search", {"--seedless", "--memory=0.0000005", "--pools=2"},
       "Not enough memory: 6 primers need 668 bytes for the pair table and the pool search, over the budget of 500 "
       "bytes (--memory=GB)\n"},
      {"two search threads", {"--threads=2", "--memory=0.0000005", "--pools=2"},
       "Not enough memory: 6 primers need 868 bytes for the pair table and the pool search, over the budget of 500 "
       "bytes (--memory=GB)\n"},
      {"the table for the counts", {"--memory=0.0000002", "--counts", "--self-omit"},
       "Not enough memory: 6 primers need 276 bytes for the pair table, over the budget of 200 bytes (--memory=GB)\n"},
      // The number of pools is known only after the suggestion: the search is
      // checked then, before it starts.
      {"search after the suggestion", {"--seedless", "--memory=0.0000005", "--pools"},
       "Computer suggestion is 2 pools.\nNot enough memory: 6 primers need 668 bytes for the pair table and the pool "
       "search, over the budget of 500 bytes (--memory=GB)\n"},
      {"not a number", {"--memory=lots", "--pools=2"}, ""},
      {"zero", {"--memory=0", "--pools=2"}, ""},
      {"hexadecimal", {"--memory=0x10", "--pools=2"}, ""},
  };
  for (const auto &c : refused) {
    std::vector<std::string> args = c.args;
    args.push_back(panel);
    auto r = run_ambrel(args);
    EXPECT_EQ(r.exitStatus, 1) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    if (c.errAfterLoading.empty())
      EXPECT_TRUE(r.err.ends_with("--memory takes a number of gigabytes above 0: " + c.args[0] + "\n")) << r.err;
    else
      EXPECT_EQ(after_loading(r.err), c.errAfterLoading) << c.name;
  }
  // Within the budget the run is the run without one; stages that need no
  // table are not held to it.
  auto plain = run_ambrel({"--seedless", "--pools=2,0,-", panel});
  auto budgeted = run_ambrel({"--seedless", "--memory=0.000001", "--pools=2,0,-", panel});
  EXPECT_EQ(budgeted.exitStatus, 0);
  EXPECT_EQ(budgeted.out, plain.out);
  EXPECT_NE(plain.out.find("--- Pool 2 of 2 ---"), std::string::npos) << plain.out;
  auto counts = run_ambrel({"--memory=0.000000001", "--counts", panel});
  EXPECT_EQ(counts.exitStatus, 0) << counts.err;
}

TEST(PoolingCli, AMBREL_MEMORYIsTheBudgetWhenNoMemoryOptionIsGiven) {
  TempDir dir;
  const std::string panel = dir.write("p.fa",
                                      ">A-F\nACGTACGTTTGACCA\n>A-R\nGGTTCACGTAAGTCA\n>B-F\nTGGTCAAACGTACGT\n"
                                      ">B-R\nCCATGGATCGATTAC\n>C-F\nAAGGCCTTGATCGAT\n>C-R\nTTTGGGCCCAAATGC\n");
  const std::string refusal =
      "Not enough memory: 6 primers need 668 bytes for the pair table and the pool search, over the budget of 500 "
      "bytes (--memory=GB)\n";
  struct {
    const char *name;
    const char *value;  // of AMBREL_MEMORY
    std::vector<std::string> args;
    int status;
    std::string errAfterLoading;
  } cases[] = {
      {"a budget too small", "0.0000005", {"--seedless", "--pools=2"}, 1, refusal},
      {"--memory= wins", "0.0000005", {"--seedless", "--memory=1", "--pools=2"}, 0, ""},
      {"--memory= wins the other way", "1", {"--seedless", "--memory=0.0000005", "--pools=2"}, 1, refusal},
      {"empty: the machine's budget", "", {"--seedless", "--pools=2"}, 0, ""},
      {"not a number", "lots", {"--seedless", "--pools=2"}, 1,
       "AMBREL_MEMORY takes a number of gigabytes above 0: lots\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.push_back(panel);
    ambrel_test::RunOptions opt;
    opt.env = {{"AMBREL_MEMORY", c.value}};
    auto r = run_ambrel(args, opt);
    EXPECT_EQ(r.exitStatus, c.status) << r.err;
    if (c.status == 1) EXPECT_EQ(after_loading(r.err), c.errAfterLoading);
    else EXPECT_NE(r.err.find("Pool sizes:"), std::string::npos) << r.err;  // the search ran
  }
}

TEST(PoolingCli, PerfectSplitEndsByItselfAndWritesThePools) {
  TempDir dir;
  std::string panel = dir.write("panel.fa", two_kind_panel(3, 1));
  auto r = run_ambrel({"--pools=2,0," + dir.path("pool-"), panel});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_FALSE(r.timedOut);
  ASSERT_TRUE(dir.exists("pool-1.txt") && dir.exists("pool-2.txt")) << r.err;
  // Each file holds the primers of one kind only.
  for (const char *file : {"pool-1.txt", "pool-2.txt"}) {
    std::string text = dir.read(file);
    bool ac = text.find("\nA") != std::string::npos || text.find("\nC") != std::string::npos;
    bool gt = text.find("\nG") != std::string::npos || text.find("\nT") != std::string::npos;
    EXPECT_NE(ac, gt) << file << ":\n" << text;
  }
}

TEST(PoolingCli, SeedlessRunsAreReproducible) {
  TempDir dir;
  std::string panel = dir.write("panel.fa", two_kind_panel(5, 2));
  auto first = run_ambrel({"--seedless", "--pools=3,0,-", panel});
  auto second = run_ambrel({"--seedless", "--pools=3,0,-", panel});
  EXPECT_EQ(first.exitStatus, 0);
  EXPECT_NE(first.out.find("--- Pool 3 of 3 ---"), std::string::npos) << first.out;
  EXPECT_EQ(first.out, second.out);
  EXPECT_NE(first.err.find("OK, here goes... (press Control-C to stop)\n"), std::string::npos) << first.err;
}

TEST(PoolingCli, MissingFolderPrefixReportsEveryPool) {
  TempDir dir;
  std::string panel = dir.write("panel.fa", two_kind_panel(2, 3));
  std::string prefix = dir.path("no-such-folder/pool-");
  auto r = run_ambrel({"--pools=2,0," + prefix, panel});
  EXPECT_EQ(r.exitStatus, 1);  // pools asked for and not written
  EXPECT_TRUE(r.err.ends_with("Could not write to " + prefix + "1.txt\nCould not write to " + prefix + "2.txt\n"))
      << r.err;
}

TEST(PoolingCli, ControlCPrintsAndWritesTheBestPools) {
  // Twelve groups in three pools of at most four: every pool is full, so no
  // shake is possible, and no split can be proven the best; the search must
  // still end on Control-C with the pools it found, and say it was
  // interrupted: on a line of its own, in the JSON summary and in the report.
  TempDir dir;
  std::string panel = dir.write("panel.fa", pigeonhole_panel());
  ambrel_test::PtyOptions opt;
  opt.streams = ambrel_test::PtyIn;
  opt.signalToSend = SIGINT;
  opt.waitFor = "Trying to better it... (press Control-C to stop)\n";
  opt.timeoutSeconds = 60;
  auto r = ambrel_test::run_ambrel_pty({"--pools=3,0," + dir.path("best-"), "--max-count=4",
                                        "--summary-json=" + dir.path("s.json"), "--report=" + dir.path("r.html"), panel},
                                       opt);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.err.find("\nPool 3: 4 groups, 8 primers\ninterrupted\nWrote "), std::string::npos) << r.err;
  EXPECT_NE(dir.read("s.json").find("\"stopReason\": \"interrupted\""), std::string::npos);
  EXPECT_NE(dir.read("r.html").find("<td data-fact=\"search\">interrupted</td>"), std::string::npos);
  EXPECT_NE(r.err.find("... looks like this is the best I can do:\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Pool sizes: 4|4|4 products\n"), std::string::npos) << r.err;
  for (const char *file : {"best-1.txt", "best-2.txt", "best-3.txt"}) {
    const std::string pool = dir.read(file);
    EXPECT_EQ(std::count(pool.begin(), pool.end(), '>'), 8) << file << ":\n" << pool;
  }
}

// A fraction of a minute and a stall limit end a search that cannot end by
// itself, with the closing lines, the per-pool lines and the pools written.
TEST(PoolingCli, FractionalMinutesAndStallEndTheSearch) {
  TempDir dir;
  std::string panel = dir.write("panel.fa", pigeonhole_panel());
  struct {
    std::vector<std::string> args;
    std::vector<std::string> elapsed;  // the moves line's time, by whole seconds of the clock
    const char *stopReason;            // as the JSON summary gives it
  } cases[] = {
      {{"--pools=3,0.05,-"}, {" (3 seconds)", " (4 seconds)"}, "time-limit"},
      {{"--pools=3,0,-", "--stall=1.5"}, {" (1 second)", " (2 seconds)", " (3 seconds)", " (4 seconds)", " (5 seconds)"},
       "stall"},
  };
  for (auto &c : cases) {
    c.args.push_back("--summary-json=" + dir.path("s.json"));
    c.args.push_back(panel);
    auto r = run_ambrel(c.args);
    EXPECT_NE(dir.read("s.json").find("\"stopReason\": \"" + std::string(c.stopReason) + "\""), std::string::npos)
        << c.stopReason;
    EXPECT_EQ(r.err.find("interrupted"), std::string::npos) << r.err;
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.err.find("OK, here goes... (press Control-C to stop" + std::string(c.args[0] == "--pools=3,0.05,-" ? " early" : "") + ")\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("... looks like this is the best I can do:\n"), std::string::npos) << r.err;
    bool timeShown = false;
    for (const std::string &e : c.elapsed) timeShown = timeShown || r.err.find(" moves" + e + " = ") != std::string::npos;
    EXPECT_TRUE(timeShown) << r.err;
    EXPECT_EQ(r.err.find("best possible"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Pool 1: "), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("--- Pool 3 of 3 ---"), std::string::npos) << r.out;
  }
}

// On a terminal a status line is redrawn in place while the search runs and
// wiped before the closing lines; with standard error redirected there is none.
TEST(PoolingCli, StatusLineOnlyOnATerminal) {
  TempDir dir;
  std::string panel = dir.write("panel.fa", pigeonhole_panel());
  ambrel_test::PtyOptions opt;
  opt.streams = ambrel_test::PtyAll;
  auto pty = ambrel_test::run_ambrel_pty({"--pools=3,0.05", panel}, opt);
  EXPECT_EQ(pty.exitStatus, 0) << pty.terminal;
  const size_t status = pty.terminal.find("moves/s  best: worst bond ");
  ASSERT_NE(status, std::string::npos) << pty.terminal;
  EXPECT_EQ(pty.terminal[pty.terminal.rfind('\n', status) + 1], '\r') << pty.terminal;  // drawn from the line start
  EXPECT_NE(pty.terminal.find(", found at ", status), std::string::npos) << pty.terminal;
  const size_t closing = pty.terminal.find("... looks like this is the best I can do:");
  ASSERT_NE(closing, std::string::npos) << pty.terminal;
  EXPECT_EQ(pty.terminal.rfind("moves/s", closing), pty.terminal.rfind("moves/s", closing));
  EXPECT_EQ(pty.terminal.substr(closing - 1, 1), "\r") << pty.terminal;  // wiped before the closing lines

  auto piped = run_ambrel({"--pools=3,0.05", panel});
  EXPECT_EQ(piped.exitStatus, 0);
  EXPECT_EQ(piped.err.find("moves/s"), std::string::npos) << piped.err;
  EXPECT_EQ(piped.err.find('\r'), std::string::npos) << piped.err;
}

// A panel whose best split keeps the bonds of two forced groups: proven at
// once, said so, and written.
TEST(PoolingCli, ProvenBestSplitEndsAtOnceAndSaysSo) {
  TempDir dir;
  std::string panel = dir.write("panel.fa", kFixedPairPanel);
  auto r = run_ambrel({"--pools=2,0," + dir.path("best-"), panel});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.err.find("/sec\n"
                       "This split is the best possible: every bond left in a pool is one that no split avoids.\n"
                       "Pool 1: 2 groups, 4 primers\nPool 2: 1 group, 2 primers\nWrote "),
            std::string::npos)
      << r.err;
  EXPECT_EQ(dir.read("best-2.txt"), ">C-F\nAAGGCCTTGATCGAT\n>C-R\nTTTGGGCCCAAATGC\n");
}

// Eight 400-base amplicons tiled along a genome, each overlapping the next:
// the alternating split is listed as the best possible, and the per-pool
// lines give the amplicon lengths the genome check found.
TEST(PoolingCli, TilingPanelSplitsProvenWithAmpliconLengths) {
  TempDir dir;
  std::mt19937 rng(8);
  std::string genome = ambrel_test::random_bases(rng, 8 * 330 + 400);
  std::string panel;
  for (int a = 0; a < 8; a++) {
    const int start = a * 330, end = start + 400;
    panel += ">tile" + std::to_string(a + 1) + "-F\n" + genome.substr(start, 22) + "\n";
    panel += ">tile" + std::to_string(a + 1) + "-R\n" + reverse_complement(genome.substr(end - 22, 22)) + "\n";
  }
  const std::string fa = dir.write("genome.fa", ">tiled\n" + genome + "\n");
  ambrel_test::RunOptions opt;
  opt.workDir = dir.path();  // the overlap report is written there
  auto r = run_ambrel({"--genome=" + fa, "--amp-max=450", "--pools=2,5,-", dir.write("panel.fa", panel)}, opt);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.err.find("This split is the best possible: every split that keeps overlapping amplicons apart was tried.\n"
                       "Pool 1: 4 groups, 8 primers, amplicons 1600 bases in all, 400 on average\n"
                       "Pool 2: 4 groups, 8 primers, amplicons 1600 bases in all, 400 on average\n"),
            std::string::npos)
      << r.err;
  const size_t second = r.out.find("--- Pool 2 of 2 ---");
  ASSERT_NE(second, std::string::npos) << r.out;
  auto in_second = [&](int a) { return r.out.find(">tile" + std::to_string(a) + "-F\n") > second; };
  for (int a = 1; a < 8; a++) EXPECT_NE(in_second(a), in_second(a + 1)) << a;
}

}  // namespace
