// The command line end to end: help, version, the no-argument question, file
// errors and their statuses, extra arguments and the pool-count checks.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "driver/terminal.hpp"
#include "run_program.hpp"

namespace {

using ambrel_test::run_ambrel;
using ambrel_test::RunOptions;
using ambrel_test::TempDir;

// The exact text every run that is not quiet writes first on standard error; nearly every
// expectation in these tests is built as banner() plus the messages that follow it, so a change to
// this wording must be made here as well. The compile line is completed with build_date() when the
// test runs, so the expected text matches the binary under test.
std::string banner() {
  return std::string("Ambrel v1.89 Copyright (c) 2026 the Ambrel developers\n"
                     "Free software under the MIT licence: use, copy, change and share it freely.\n"
                     "Compiled on ") +
         build_date() + " for 64-bit multi-core CPUs.\n\n";
}

// The whole help text, character for character, with the caller's program name in front of the
// usage line. It takes the name as a parameter because the program prints the name it was started
// under (see NamesTheProgramByItsInvocationBaseName), so a run through a link expects a different
// first word. Any option added to the program's help must also be added here, or every help test
// fails.
std::string help(const std::string &name) {
  return name +
         " [options] FASTA-file\n"
         "Options can include any of:\n"
         "--counts  (show score or deltaG-range pair counts for whole input)\n"
         "--self-omit (omits self-interaction and pair-interaction in --counts)\n"
         "--print-bonds=THRESHOLD e.g. --print-bonds=1\n"
         "--dg[=KELVIN[,mg[,cation[,dNTP]]]] to use dG instead of score\n"
         "--suggest-pools suggests a number for --pools (or use --pools=?)\n"
         "--pools[=NUM[,MINS[,PREFIX]]] e.g. --pools=2,1,poolfile-\n"
         "(Set prefix to a single hyphen (-) to write all to stdout)\n"
         "--max-count=NUM (groups per pool)\n"
         "--genome=PATH to check amplicons for overlaps in the genome (.2bit or .fa)\n"
         "--scan-variants scans variant sequences in the genome too (_ and - in names)\n"
         "--amp-max=LENGTH sets max amplicon length for the overlap check (default 220)\n"
         "--multiplx=FILE (write MultiPLX input after the --genome stage)\n"
         "--seedless (don't seed random number generator)\n"
         "More options:\n"
         "-h, -v (short for --help and --version; --version also prints \"ambrel VERSION\" on stdout)\n"
         "--threads=N (threads for every parallel stage; 0, the default, is one per core;\n"
         "  at most 4 per available core)\n"
         "--quiet (no banner, progress lines or elapsed times on stderr)\n"
         "--mismatches=K lets the genome check place primers with up to K mismatches\n"
         "  (none in a primer's last 3 bases; default 0)\n"
         "  In a FASTA genome an IUPAC letter matches a primer base it shares a base with;\n"
         "  N matches nothing\n"
         "--strict ends with status 1 when primers or amplicons are not found, overlapping\n"
         "  amplicons share a pool, or an argument was ignored\n"
         "--report=FILE.html (visual report of the run as one self-contained web page)\n"
         "--dg-model=duplex|span (with --dg: duplex prices the most stable duplex with loops and\n"
         "  dangling ends; span, the default, the span from the first to the last pair)\n"
         "--stall=SECONDS stops the pool search when the best has not improved for that long\n"
         "  (default without a time limit: 60 s, or as long as the best took to find, if longer;\n"
         "  5 s when no split can keep overlapping amplicons apart)\n"
         "--balance prefers even pools among splits of equal cost\n"
         "  (fewest groups apart, then total amplicon length; the sizes before and after are shown)\n"
         "--memory=GB (memory the pair table and pool search may take; a larger panel is refused\n"
         "  at the start; default three quarters of the physical memory)\n"
         "--pool-table=FILE writes name, sequence, group, amplicon, pool, fixed as TSV (- for stdout)\n"
         "--scheme-out=FILE writes the scheme BED again with the new pools in column 5\n"
         "--amplicons-bed=FILE writes every amplicon as BED6 (chrom, start, end, name, pool, strand)\n"
         "--bonds-table=FILE writes the pairs at or beyond --print-bonds (or every bond) as TSV\n"
         "--summary-json=FILE writes counts, genome check, pools and search as one JSON object\n"
         "--monitor=GENOMES checks every primer and amplicon against each genome of a FASTA file\n"
         "  (gzip or not, - for stdin): best site on either strand, mismatches, 3' end hits\n"
         "--max-mismatches=K (with --monitor: beyond K mismatches a primer is absent; default 6)\n"
         "--monitor-table=FILE writes per primer: genomes, exact, mm1, mm2, mm3plus, absent,\n"
         "  mm_last5, worst_genome as TSV (without it or --monitor-amplicons: to stdout)\n"
         "--monitor-amplicons=FILE writes per amplicon: genomes, at_risk, absent as TSV\n"
         "--monitor-detail=FILE writes each genome's primers with mismatches or absent as TSV\n"
         "--background=GENOME searches this genome too for off-target products (.2bit or FASTA,\n"
         "  gzip or not; repeatable): primers of different amplicons facing each other\n"
         "--offtarget-max=LENGTH (longest off-target product; default the --amp-max length)\n"
         "--offtarget-table=FILE writes primer1, primer2, sequence, start, end, length, pool1,\n"
         "  pool2, same_pool per off-target product as TSV; the pool search keeps them apart\n"
         "--offtarget-sites=N (sites of one primer in one genome paired at most; default 10000)\n"
         "--out-dir=DIR writes every output into DIR: pool_1.fasta..., pools.tsv, primer.bed (for a\n"
         "  scheme), amplicons.bed, bonds.tsv, summary.json, report.html and the overlap report\n"
         "  (an option naming one file still wins for that file)\n"
         "--keep-pools keeps every primer whose input gives a pool (scheme column 5, a pool\n"
         "  column, @N:) in that pool; the search moves only the others\n"
         "--add=FILE adds the primers of FILE (FASTA, scheme BED or table; repeatable): those of\n"
         "  an existing amplicon join its pool, the others are placed as new amplicons\n"
         "--added-bonds=FILE writes every bond of an added primer within its pool as TSV\n"
         "--info-json=FILE names the scheme's info.json (default: info.json beside the scheme)\n"
         "--info-json-out=FILE writes it again with the new md5s (and version, when primers were added)\n"
         "An unknown option ends the run with status 1 before any work.\n";
}

// Two amplicons; what the loader says about them.
const char *kPanel =
    ">amp1F\nACGTTGCAAGGCTTCAGTCA\n>amp1R\nTTGACCGATCGGATACCTGA\n"
    ">amp2F\nGGATCCTTAGCAGTCAGGTAC\n>amp2R\nCATGCAAGTCGTTAGGACTT\n";
// The loader's report on standard error after reading kPanel: amp1F, amp1R, amp2F and amp2R make 4
// primers, and there are no tags. The shortest primer is 20 bases and the longest is amp2F at 21.
// A test that expects this line before an error shows that the primer file was loaded before the
// failure, and a test without it shows that the run stopped earlier.
const char *kPanelLoaded = "4 primers + 0 tags\nShortest primer length is 20 bases; longest is 21\n";

// Each spelling prints the help and ends with 0, even though --counts and a file that does not
// exist follow it. No "Unable to open" line appears, so help ends the run before the file argument
// is opened.
TEST(Help, EveryHelpFormPrintsTheHelpAndEndsWithZero) {
  for (const char *form : {"--help", "/help", "/?", "-h"}) {
    // The trailing "no-such-file" would end the run with status 1 if it were opened, so a status
    // of 0 here shows that it never was.
    auto r = run_ambrel({form, "--counts", "no-such-file"});
    EXPECT_EQ(r.out, help("ambrel")) << form;
    EXPECT_EQ(r.err, banner()) << form;
    EXPECT_EQ(r.exitStatus, 0) << form;
  }
}

// With the primer file in front, the loader's report comes before the help. Arguments are
// therefore acted on in order, and --help ends the run only when it is reached, not by an up-front
// scan.
TEST(Help, ComesWhereItStandsAfterAnEarlierPrimerFileLoads) {
  TempDir dir;
  auto r = run_ambrel({dir.write("p.fa", kPanel), "--help"});
  EXPECT_EQ(r.err, banner() + kPanelLoaded);
  EXPECT_EQ(r.out, help("ambrel"));
  EXPECT_EQ(r.exitStatus, 0);
}

// A link named mydesigner points at the built binary. Running through the link must put
// "mydesigner" into the usage line, so the name is taken from the invocation path's last
// component. ASSERT stops the test if the link cannot be made, because the run would otherwise
// test nothing.
TEST(Help, NamesTheProgramByItsInvocationBaseName) {
  TempDir dir;
  std::string link = dir.path("mydesigner");
  ASSERT_EQ(symlink(ambrel_test::ambrel_path(), link.c_str()), 0);
  auto r = ambrel_test::run_program(link, {"--help"});
  EXPECT_EQ(r.out, help("mydesigner"));
  EXPECT_EQ(r.exitStatus, 0);
}

// The banner on standard error, and for scripts the name and version as one
// line on standard output; --quiet does not silence an asked-for version.
TEST(Version, ShowsTheBannerAndTheVersionLineAndEndsWithZero) {
  // The first list puts a file that does not exist after --version, and the status is still 0, so
  // the version ends the run before any file is opened. The last list shows that --quiet neither
  // hides the banner nor the version line when a version is asked for.
  for (std::vector<std::string> args : {std::vector<std::string>{"--version", "no-such-file"}, {"-v"},
                                        {"--quiet", "-v"}}) {
    auto r = run_ambrel(args);
    // args[0] labels which of the three argument lists failed.
    EXPECT_EQ(r.out, "ambrel 1.89\n") << args[0];
    EXPECT_EQ(r.err, banner()) << args[0];
    EXPECT_EQ(r.exitStatus, 0) << args[0];
  }
}

// The three replies are "maybe", an empty line and "nope". Each reply that is not a clear answer
// brings the same prompt again, which is why q appears three times. "maybe" draws the Y-or-N
// complaint, the empty line draws only a blank line, and "nope" is taken as a no, so the run ends
// with the help hint and status 0.
TEST(NoArguments, AnsweringNoSaysGoodbyeWithTheHelpHint) {
  RunOptions opt;
  opt.input = "maybe\n\nnope\n";
  auto r = run_ambrel({}, opt);
  EXPECT_EQ(r.out,
            "You did not specify any command-line arguments.\n"
            "That wasn't a Y or N answer.\n"
            "\n"
            "OK, bye for now.\nRun ambrel --help to show command-line help.\n\n");
  // The prompt goes to standard error with no newline, so repeated prompts follow each other
  // directly after the banner.
  const std::string q = "Would you like to run interactively? (y/n): ";
  EXPECT_EQ(r.err, banner() + q + q + q);
  EXPECT_EQ(r.exitStatus, 0);
}

// No input at all: the first read meets end of file. The question is shown once, nothing follows
// it on either stream, and the status is 0, not an error.
TEST(NoArguments, EndOfInputEndsQuietlyWithZero) {
  auto r = run_ambrel({});
  EXPECT_EQ(r.out, "You did not specify any command-line arguments.\n");
  EXPECT_EQ(r.err, banner() + "Would you like to run interactively? (y/n): ");
  EXPECT_EQ(r.exitStatus, 0);
}

// Each case names a file that cannot be opened: a missing primer file, a missing genome, or an
// output inside a folder that does not exist. Each must end with exactly one "Unable to open"
// line, nothing on standard output, and status 1.
TEST(Files, AnyFileThatCannotBeOpenedEndsWithStatusOne) {
  TempDir dir;
  std::string panel = dir.write("p.fa", kPanel);
  std::string missing = dir.path("missing.fa");
  std::string unwritable = dir.path("no-dir/out.txt");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{missing}, "Unable to open " + missing + "\n"},
      {{"--genome=" + missing, panel}, "Unable to open " + missing + "\n"},
      {{"--multiplx=" + unwritable, panel}, "Unable to open " + unwritable + "\n"},
      {{panel, "--genome=" + missing}, kPanelLoaded + ("Unable to open " + missing + "\n")},
  };
  // In the second case --genome comes before the panel and fails with no loader report. In the
  // fourth case it comes after the panel, and the panel is loaded first. Files are therefore
  // opened in the order of the arguments. The third case fails before loading even though its
  // panel exists.
  for (const auto &c : cases) {
    auto r = run_ambrel(c.args);
    // c.args[0] identifies the case in the failure message, because the expected text alone does
    // not always tell the cases apart.
    EXPECT_EQ(r.err, banner() + c.err) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
    EXPECT_EQ(r.exitStatus, 1) << c.args[0];
  }
}

// Only the first plain argument is the primer file. Each later one is named on its own line and
// skipped, and the run still ends with 0 because --strict is not given. "-5" counts as an extra
// argument here, whereas "-p" in AnUnknownOptionEndsTheRunBeforeAnyWork is an unknown option.
TEST(Files, ArgumentsAfterThePrimerFileAreIgnoredWithANote) {
  TempDir dir;
  auto r = run_ambrel({dir.write("p.fa", kPanel), "other.fa", "-5"});
  EXPECT_EQ(r.err, banner() + kPanelLoaded +
                       "Ignoring extra argument other.fa\n"
                       "Ignoring extra argument -5\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.exitStatus, 0);
}

// An argument that looks like an option but names none is a mistake: the
// run ends with status 1 before any file is read, wherever it stands, and
// the nearest option is named when one is close.
TEST(Options, AnUnknownOptionEndsTheRunBeforeAnyWork) {
  TempDir dir;
  const std::string panel = dir.write("p.fa", kPanel);
  // Each case pairs the arguments with the exact message. The runs use in_dir(dir), so any output
  // they created would show up in dir.list() below.
  struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{panel, "--pool=2,1,p-"}, "Unknown option --pool=2,1,p- (did you mean --pools?)"},
      {{"--pool=2,1,p-", panel}, "Unknown option --pool=2,1,p- (did you mean --pools?)"},
      {{"--count", panel}, "Unknown option --count (did you mean --counts?)"},
      {{panel, "--thraeds=2"}, "Unknown option --thraeds=2 (did you mean --threads=?)"},
      {{panel, "--genome"}, "Unknown option --genome (did you mean --genome=?)"},
      {{panel, "--counts=3"}, "Unknown option --counts=3 (did you mean --counts?)"},
      {{panel, "--dgx"}, "Unknown option --dgx (did you mean --dg?)"},
      {{panel, "--self_omit"}, "Unknown option --self_omit (did you mean --self-omit?)"},
      {{panel, "--sugg"}, "Unknown option --sugg (did you mean --suggest-pools?)"},
      {{panel, "-t", "2"}, "Unknown option -t (did you mean --threads=?)"},
      {{panel, "-ou", "out"}, "Unknown option -ou (did you mean --out-dir=?)"},
      {{panel, "-p"}, "Unknown option -p"},
      {{panel, "--"}, "Unknown option --"},
      {{"--help", "--frobnicate"}, "Unknown option --frobnicate"},
  };
  // The first two cases put the same mistake before and after the primer file, and both expect no
  // loader report, so all options are checked before the file is read. Names that take a value are
  // suggested with their "=" (--threads=, --genome=, --out-dir=), and a bare "--genome" is itself
  // unknown. "-p" and "--" get no suggestion, and "--help" does not prevent the refusal of
  // "--frobnicate".
  for (const auto &c : cases) {
    auto r = run_ambrel(c.args, ambrel_test::in_dir(dir));
    EXPECT_EQ(r.err, banner() + c.message + "\n") << c.message;
    EXPECT_EQ(r.out, "") << c.message;
    EXPECT_EQ(r.exitStatus, 1) << c.message;
  }
  // Only p.fa remains, so none of the refused runs created an output file before stopping.
  EXPECT_EQ(dir.list(), std::vector<std::string>{"p.fa"});
  // --interactive starts the dialogue only alone.
  auto r = run_ambrel({"--interactive", panel});
  // --interactive given together with a primer file is refused with status 1. It is not treated as
  // an ignored extra argument.
  EXPECT_EQ(r.err, banner() + "--interactive starts the dialogue only as the one argument\n");
  EXPECT_EQ(r.exitStatus, 1);
}

// "-" as the primer file reads the FASTA text from standard input, which opt.inputFile fills from
// p.fa. The loader's report is the same as when the file is read by its path.
TEST(Files, AHyphenReadsThePrimersFromStandardInput) {
  TempDir dir;
  RunOptions opt;
  opt.inputFile = dir.write("p.fa", kPanel);
  auto r = run_ambrel({"-"}, opt);
  EXPECT_EQ(r.err, banner() + kPanelLoaded);
  EXPECT_EQ(r.exitStatus, 0);
}

TEST(Files, WithoutALoadedSetNothingElseRuns) {
  TempDir dir;
  std::string empty = dir.write("empty.fa", "");
  // No primer file at all: options alone are a mistake, not a finished job.
  for (std::vector<std::string> options : {std::vector<std::string>{"--counts", "--pools=1"},
                                           {"--pools=2", "--report=" + dir.path("r.html")}, {"--quiet"}}) {
    // Every set of options without a primer file gives the same error and status 1. With --quiet
    // first the banner is left out, and the expected text is chosen by checking options[0] for
    // that. The error itself is still shown under --quiet.
    auto none = run_ambrel(options);
    EXPECT_EQ(none.err, (options[0] == "--quiet" ? "" : banner()) +
                            "No primer file was given: run ambrel --help to show command-line help\n");
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.exitStatus, 1);
  }
  // The second set names r.html as a report, yet the file was never created, because the run stops
  // before any output is written.
  EXPECT_FALSE(dir.exists("r.html"));
  // A file that fails to load: the loader's message, then the end with
  // status 1 (no sequences, primers too long, a folder).
  const std::string tooLong = dir.write("long.fa", ">a\n" + std::string(129, 'A') + "\n");
  // Each failing file is paired with its exact stderr text. The empty file has no sequences. The
  // 129-base primer is one base past the 128-base limit, and its counts and lengths are reported
  // before the refusal. A folder (dir.path()) cannot be loaded at all. Each ends with status 1 and
  // writes nothing on standard output.
  const std::vector<std::pair<std::string, std::string>> failures = {
      {empty, "No sequences found in this file\n"},
      {tooLong, "1 primers + 0 tags\nShortest primer length is 129 bases; longest is 129\n"
                ">128-base primers not yet supported\n"},
      {dir.path(), "Could not load file\n"}};
  for (const auto &[file, message] : failures) {
    // The options come first and are all valid, so each failure comes from loading the file, not
    // from the option check.
    auto r = run_ambrel({"--counts", "--pools=1", file});
    EXPECT_EQ(r.err, banner() + message) << file;
    EXPECT_EQ(r.out, "") << file;
    EXPECT_EQ(r.exitStatus, 1) << file;
  }
}

// Each case is refused after the panel loads, as kPanelLoaded shows. The refusal covers a bare
// count of 1, a count of 1 with a minutes field and a prefix, and a negative count, and it happens
// before the genome stage would begin.
TEST(Pools, FewerThanTwoPoolsAreRefusedBeforeAnyOtherStage) {
  TempDir dir;
  std::string panel = dir.write("p.fa", kPanel);
  // The genome file exists but is never read: the refusal comes first.
  std::string genome = dir.write("g.fa", ">chr1\nACGT\n");
  // In "--pools=1,5,out-" the prefix out- would have named pool files. The folder listing below
  // shows that none were created.
  for (const char *pools : {"--pools=1", "--pools=1,5,out-", "--pools=-2"}) {
    auto r = run_ambrel({pools, "--genome=" + genome, panel});
    EXPECT_EQ(r.err, banner() + kPanelLoaded + "Cannot divide into fewer than 2 pools\n") << pools;
    EXPECT_EQ(r.out, "") << pools;
    EXPECT_EQ(r.exitStatus, 1) << pools;
  }
  // Only the two input files remain, so no pool files and no genome output were written.
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"g.fa", "p.fa"}));
}

TEST(DeltaG, SettingsWithoutFiniteFreeEnergiesAreWarnedAboutAndUsed) {
  TempDir dir;
  std::string panel = dir.write("p.fa", kPanel);
  // The first setting zeroes magnesium, cation and dNTP, and the second gives a negative cation
  // concentration. Each gets a warning that quotes the setting as typed. The bonds are still
  // sorted, --print-bonds=0 prints nothing, and the status is 0. The sorting line is rewritten in
  // place with a carriage return.
  for (const char *dg : {"--dg=318,0,0,0", "--dg=318,0,-60"}) {
    auto r = run_ambrel({panel, dg, "--print-bonds=0"});
    EXPECT_EQ(r.err, banner() + kPanelLoaded + "Warning: the deltaG settings " + dg +
                         " give no finite free energies\n" + "Sorting... \rSorting... done (1 second)\n")
        << dg;
    EXPECT_EQ(r.out, "") << dg;
    EXPECT_EQ(r.exitStatus, 0) << dg;
  }
  // Odd but computable settings are used as given: 0 K from an empty field,
  // and from a word that is not a decimal number.
  for (const char *dg : {"--dg=", "--dg=,1.5", "--dg=330,1.5,50,0.2,9", "--dg=nan"}) {
    auto r = run_ambrel({panel, dg, "--counts"});
    EXPECT_EQ(r.exitStatus, 0) << dg;
    EXPECT_FALSE(r.out.empty()) << dg;
  }
}

// Whichever comes first, the second use of standard input is refused with status 1.
TEST(Files, StandardInputCannotHoldBothPrimersAndGenome) {
  TempDir dir;
  RunOptions opt;
  opt.inputFile = dir.write("p.fa", kPanel);
  const std::string refusal = "Standard input cannot hold both the primer file and the genome\n";
  // With the genome first, the refusal comes before any loading, so no loader report appears.
  auto genomeFirst = run_ambrel({"--genome=-", "-"}, opt);
  EXPECT_EQ(genomeFirst.err, banner() + refusal);
  EXPECT_EQ(genomeFirst.exitStatus, 1);
  // With the primers first, the file is read from standard input and reported before the refusal.
  auto primersFirst = run_ambrel({"-", "--genome=-"}, opt);
  EXPECT_EQ(primersFirst.err, banner() + kPanelLoaded + refusal);
  EXPECT_EQ(primersFirst.exitStatus, 1);
}

// Without --genome the --multiplx file is neither emptied nor replaced. Its old text stays, no
// other file appears, and the run ends with 0.
TEST(Files, MultiplxFileIsWrittenOnlyWhenThereIsAGenomeStage) {
  TempDir dir;
  std::string panel = dir.write("p.fa", kPanel);
  std::string out = dir.write("mx.txt", "old contents");
  auto r = run_ambrel({"--multiplx=" + out, panel});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(dir.read("mx.txt"), "old contents");
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"mx.txt", "p.fa"}));
}

TEST(Files, OutputsThatAreThePrimerFileOrTheGenomeAreRefused) {
  TempDir dir;
  std::string panel = dir.write("p.fa", kPanel);
  std::string genome = dir.write("g.fa", ">chr1\nACGTACGTACGTACGTACGTAAACCCGGGTTT\n");
  // link.fa points at p.fa. It is refused as the primer file, so the check compares the files
  // themselves, not the path strings.
  ASSERT_EQ(symlink(panel.c_str(), dir.path("link.fa").c_str()), 0);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--multiplx=" + panel, "--counts", panel},
       kPanelLoaded + ("Refusing to write to " + panel + ": it is the primer file\n")},
      {{panel, "--multiplx=" + dir.path("link.fa")},
       kPanelLoaded + ("Refusing to write to " + dir.path("link.fa") + ": it is the primer file\n")},
      {{"--genome=" + genome, "--multiplx=" + genome, panel},
       kPanelLoaded + ("Refusing to write to " + genome + ": it is the genome\n")},
  };
  // In every case the panel is reported as loaded before the refusal, even where --multiplx comes
  // before the file. Each ends with status 1 and nothing on standard output.
  for (const auto &c : cases) {
    auto r = run_ambrel(c.args);
    EXPECT_EQ(r.err, banner() + c.err) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
    EXPECT_EQ(r.exitStatus, 1) << c.args[0];
  }
  // Pool files over the primer file: refused before the search begins.
  std::string pool1 = dir.write("pool1.txt", kPanel);
  // Pool files are named by the prefix, then the pool number, then ".txt". With the prefix
  // dir/pool, pool 1 would be dir/pool1.txt, which is the primer file itself, so the run is
  // refused before any pool is written. The middle field, 0, is the minutes field of --pools.
  auto r = run_ambrel({"--pools=2,0," + dir.path("pool"), pool1});
  EXPECT_EQ(r.err, banner() + kPanelLoaded + "Refusing to write to " + pool1 + ": it is the primer file\n");
  EXPECT_EQ(r.exitStatus, 1);
  // All three inputs are unchanged byte for byte, so no refused run opened them for writing.
  EXPECT_EQ(dir.read("p.fa"), kPanel);
  EXPECT_EQ(dir.read("pool1.txt"), kPanel);
  EXPECT_EQ(dir.read("g.fa"), ">chr1\nACGTACGTACGTACGTACGTAAACCCGGGTTT\n");
}

// Outputs on a device that takes no data: the failure is said and the run
// ends with status 1 (standard output is made /dev/full through the shell).
TEST(Files, WritesThatFailEndWithStatusOne) {
  struct stat full;
  // Skipped where /dev/full is not a character device, since every case depends on writes to it
  // failing.
  if (stat("/dev/full", &full) != 0 || !S_ISCHR(full.st_mode)) GTEST_SKIP() << "no full device";
  TempDir dir;
  std::string panel = dir.write("p.fa", kPanel);
  // One amplicon whose product the genome holds: a MultiPLX line to write.
  std::string amplicon = dir.write("x.fa", ">X-F\nACGTTGCAAGGCTTACCGTA\n>X-R\nTTGACCAGTCAGGATCCATG\n");
  // The genome holds X-F at offset 7, then 13 other bases, then the reverse complement of X-R,
  // which is one product of 20 + 13 + 20 = 53 bases. This gives the genome stage something to
  // write.
  std::string genome = dir.write("g.fa", ">chr1\nGATTACAACGTTGCAAGGCTTACCGTACCCCAGGGGTTTTCATGGATCCTGACTGGTCAAGATTACA\n");
  // Each command runs through /bin/sh so the shell can send standard output to /dev/full.
  // run_ambrel is not used for these cases.
  std::string bin = ambrel_test::ambrel_path();
  struct Case {
    const char *what;
    std::string command;
    std::string lastLine;
  } cases[] = {
      {"counts", bin + " --counts " + panel + " >/dev/full", "Could not write to standard output\n"},
      {"bond listing", bin + " --print-bonds=-5 " + panel + " >/dev/full", "Could not write to standard output\n"},
      {"merged pools", bin + " --seedless --pools=2,0,- " + panel + " >/dev/full",
       "Could not write to standard output\n"},
      {"pool files", bin + " --seedless --pools=2,0,/dev/full/pool- " + panel,
       "Could not write to /dev/full/pool-2.txt\n"},
      {"MultiPLX file", bin + " --genome=" + genome + " --multiplx=/dev/full " + amplicon,
       "Could not write to /dev/full\n"},
  };
  for (const Case &c : cases) {
    auto r = ambrel_test::run_program("/bin/sh", {"-c", c.command});
    // Only the end of stderr is compared, so progress lines and earlier messages before the
    // failure do not matter. In the pool-file case /dev/full is not a folder, so the path under it
    // cannot be created.
    EXPECT_TRUE(r.err.ends_with(c.lastLine)) << c.what << ":\n" << r.err;
    // A failed write is not ignored. It turns a run that would end with 0 into status 1.
    EXPECT_EQ(r.exitStatus, 1) << c.what;
  }
}

}  // namespace
