// The interactive dialogue: each go loads a primer file, picks score or deltaG
// (the temperature may be given in any of several units), offers counts, bond
// listings and the genome check, then tries as many pool counts as wanted.
#include "driver/dialogue.hpp"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <omp.h>
#include <unistd.h>

#include "common/memory_budget.hpp"
#include "common/output_file.hpp"
#include "driver/pair_measure.hpp"
#include "driver/prompts.hpp"
#include "driver/run_report.hpp"
#include "driver/terminal.hpp"
#include "genome/amplicons.hpp"
#include "pooling/group_matrix.hpp"
#include "pooling/grouping.hpp"
#include "pooling/pool_memory.hpp"
#include "pooling/pool_search.hpp"
#include "pooling/pool_suggest.hpp"
#include "primers/primer_file.hpp"
#include "primers/primer_output.hpp"
#include "primers/tags.hpp"
#include "thermo/duplex_model.hpp"

namespace {

const char *const GENOME_HINT = "https://hgdownload.soe.ucsc.edu/goldenPath/hg38/bigZips/";

enum class TempUnit { None, Kelvin, Celsius, Fahrenheit, Rankine, Reaumur, Romer, Delisle, Zeptojoules, Felsius };

// Narrows the unit down by the size of the number; the first yes decides.
TempUnit ask_temperature_unit(float x) {
  // Each unit is offered at most once. Rankine and kelvin are asked first only for numbers large
  // enough to suit them. The later kelvin and Rankine questions carry the negated conditions, so a
  // unit already declined is not asked again. For example, x = 45 gets C, F, kelvin, Rankine, then
  // the rare scales; x = 300 gets kelvin, F, C, Rankine, and so on.
  if (x > 400 && ask_yes_no("What?  Are you using the Rankine scale? (y/n): ")) return TempUnit::Rankine;
  if (x > 270 && ask_yes_no(x > 400 ? "Seriously, kelvin? (y/n): " : "Is that Kelvin? (y/n): "))
    return TempUnit::Kelvin;
  // Above 90 Fahrenheit is offered before Celsius; at or below 90 Celsius comes first.
  if (x > 90) {
    if (ask_yes_no("Hmmm... Fahrenheit? (y/n): ")) return TempUnit::Fahrenheit;
    if (ask_yes_no("Seriously, Celsius ? (y/n): ")) return TempUnit::Celsius;
  } else {
    if (ask_yes_no("Is that C ? (y/n): ")) return TempUnit::Celsius;
    if (ask_yes_no("Seriously, Fahrenheit? (y/n): ")) return TempUnit::Fahrenheit;
  }
  if (!(x > 270) && ask_yes_no("Kelvin?? (y/n): ")) return TempUnit::Kelvin;
  if (!(x > 400) && ask_yes_no("Rankine?? (y/n): ")) return TempUnit::Rankine;
  if (ask_yes_no("Reaumur?? (y/n): ")) return TempUnit::Reaumur;
  if (ask_yes_no("Romer?? (y/n): ")) return TempUnit::Romer;
  if (ask_yes_no("Delisle?? (y/n): ")) return TempUnit::Delisle;
  if (ask_yes_no("Average translational kinetic energy of a gas in zeptojoules?? (y/n): "))
    return TempUnit::Zeptojoules;
  if (ask_yes_no("Tobrick's joke 'Felsius' unit??? (y/n): ")) return TempUnit::Felsius;
  // Every question was declined; ask_temperature then asks for the number again.
  return TempUnit::None;
}

// Kelvin in double precision, kept as a float. For the scales defined as an
// offset Celsius, the Celsius value is a float before 273.15 is added.
float to_kelvin(TempUnit unit, float x) {
  // Arithmetic is done in double and only the result is narrowed. For example, 45 °C gives 318.15,
  // and 113 °F gives (113 + 459.67) × 5 / 9 = 318.15.
  const double X = x;
  // The Celsius value is rounded to float first, then 273.15 is added in double. Reaumur 36, Romer
  // 31.125, Delisle 82.5 and Felsius 79 each give 45 °C, so each gives 318.15 K.
  auto celsius = [](double c) { return static_cast<float>(static_cast<double>(static_cast<float>(c)) + 273.15); };
  switch (unit) {
    case TempUnit::Kelvin: return x;
    case TempUnit::Celsius: return static_cast<float>(X + 273.15);
    case TempUnit::Fahrenheit: return static_cast<float>((X + 459.67) * 5 / 9);
    case TempUnit::Rankine: return static_cast<float>(X * 5 / 9);
    case TempUnit::Reaumur: return celsius(1.25 * X);
    case TempUnit::Romer: return celsius((X - 7.5) * 40 / 21);
    case TempUnit::Delisle: return celsius(100 - 2 * X / 3);
    case TempUnit::Zeptojoules: {
      // Mean translational kinetic energy is 3/2 kT; k = 0.01380649 zJ/K.
      const float twoThirds = static_cast<float>(2 * X / 3);
      return static_cast<float>(twoThirds / 0.01380649);
    }
    case TempUnit::Felsius: return celsius((X - 16) * 5 / 7);
    case TempUnit::None: break;
  }
  // Reached only for None, which returns the number unchanged; ask_temperature never passes None
  // here.
  return x;
}

// Per go: the reproducibility answer, asked at the first attempt that needs it.
struct PoolingChoices {
  // The value is 0 or 1 once answered. It is kept for every later attempt of the same go, so the
  // question comes once per go.
  int predictable = -1;  // -1: not asked yet
};

// Across goes: whether a file the user asked for was not written whole (each
// failure says "Could not write to" at once); the dialogue then ends with
// status 1.
struct DialogueRun {
  DialogueSettings settings;
  bool outputFailed = false;
  // The flag is sticky: one failed write keeps it true for the rest of the dialogue, whatever
  // later writes do.
  void note(bool written) { outputFailed = outputFailed || !written; }
};

// The last question of an attempt: the visual report of its pools.
void offer_report(DialogueRun &dialogue, const RunRecord &go, const GroupMatrix &matrix,
                  const std::vector<int32_t> &pools, int numPools, const std::string &attempt, PrimerSet &set) {
  if (!ask_yes_no("Shall I write a visual report of these pools as a web page (HTML)? (y/n): ")) return;
  print_current_directory();
  char name[1024];
  read_answer("Report file name: ", name, sizeof name);
  // A copy, so this attempt's text and its pointers to the matrix and pools stay out of the go's
  // record that later attempts reuse. The pointers are only valid during this call.
  RunRecord run = go;
  run.invocation += "; " + attempt;
  run.matrix = &matrix;
  run.pools = pools.data();
  run.numPools = numPools;
  const bool written = write_run_report(name, run, set);
  if (written) std::printf("Wrote %s\n", name);
  dialogue.note(written);
}

// One pooling attempt with a user-chosen number of pools.
void pooling_attempt(DialogueRun &dialogue, PoolingChoices &choices, const DGTable *table, PrimerSet &set,
                     const GroupMatrix &matrix, const RunRecord &go) {
  // Answers of 0 or 1 are turned away by the first check. The attempt then ends, and the caller
  // offers another count.
  const int numPools = ask_count("How many pools? ", 0);
  if (numPools < 2) {
    std::puts("Cannot divide into fewer than 2 pools.");
    return;
  }
  // The matrix's poolsNeeded comes from the largest forced pool named by an @N: prefix, so fewer
  // pools could not honour every forced choice.
  if (numPools < matrix.poolsNeeded) {
    std::printf("Must be at least %d pools, because you have primers with names starting @%d:\n", matrix.poolsNeeded,
                matrix.poolsNeeded);
    return;
  }
  // As on the command line: pools beyond one per primer could only stay
  // empty, and the search's tables grow with primers times pools, so such a
  // count is refused before anything is allocated.
  if (numPools > set.numPrimers) {
    std::printf("Cannot divide %d primers into %d pools: at most one pool per primer\n", set.numPrimers, numPools);
    return;
  }
  const int groups = count_primer_groups(set);
  // The ceiling of groups over pools. For example, 10 groups in 3 pools give (10 + 2) / 3 = 4, the
  // smallest maximum that can hold every group.
  const int minPerPool = (groups + numPools - 1) / numPools;
  std::puts("Setting a maximum size of each pool can make the pools more even.");
  print_max_count_advice(numPools, minPerPool, set.numPrimers);
  int maxCount = 0;
  if (ask_yes_no("Do you want to set a maximum? (y/n): ")) {
    // A maximum equal to that ceiling is asked again, with the advice shown again, until a
    // different number is given or the user confirms it. Any other number is taken at once.
    for (;;) {
      maxCount = ask_count("Maximum size of each pool (number of products): ", minPerPool);
      if (maxCount != minPerPool ||
          ask_yes_no("Setting the maximum count exactly equal to the average is a BAD idea.\n"
                     "It will severely restrict the program's movement of primers between pools,\n"
                     "meaning pools cannot be optimised and the only progress will\n"
                     "be by repeated re-randomization from the beginning.\n"
                     "Are you sure you're happy with this? (y/n): "))
        break;
      print_max_count_advice(numPools, minPerPool, set.numPrimers);
    }
  }
  // A time limit of 0 means no limit; the attempt's description says "no time limit" in that case.
  const double minutes =
      ask_yes_no("Do you want to give me a time limit? (y/n): ") ? ask_minutes("How many minutes? ") : 0;
  // Asked only by the first attempt of the go that gets this far. Attempts refused above never
  // ask.
  if (choices.predictable < 0)
    choices.predictable =
        ask_yes_no("Do you want my \"random\" choices to be 100% reproducible for demonstrations? (y/n): ");
  // A search too large for the memory budget is refused before it starts.
  const uint64_t budget = dialogue.settings.memoryBudget ? dialogue.settings.memoryBudget : default_memory_budget();
  const uint64_t needed =
      pooling_memory_needed(set.numPrimers, numPools, choices.predictable ? 1 : omp_get_max_threads());
  if (budget && needed > budget) {
    std::printf("Not enough memory: %d primers need %s for the pair table and the pool search, over the budget of %s\n",
                set.numPrimers, memory_size_text(needed).c_str(), memory_size_text(budget).c_str());
    return;
  }

  PoolSearchOptions options;
  // The live status line is drawn only when standard error is a terminal.
  options.statusLine = isatty(2) != 0;
  options.memoryBudget = budget;
  options.giveUpMoves = dialogue.settings.giveUpMoves;
  std::vector<int32_t> pools =
      optimise_pools(numPools, minutes, choices.predictable != 0, table, maxCount, set, matrix, options);
  // With no pools there is nothing to show or save, so the attempt ends without its remaining
  // questions.
  if (pools.empty()) return;

  if (ask_yes_no("Do you want to see the statistics of each pool? (y/n): ")) {
    std::unique_ptr<OutputFile> out = choose_results_output();
    print_pool_statistics({table}, pools.data(), matrix.pairValue.data(), out->lend(), set);
    dialogue.note(out->finish());
    // The copy to a file is offered only when the first output went to the screen. Each output's
    // success is noted on its own.
    if (out->stream() == stdout && ask_yes_no("Do you want to save this to a file as well? (y/n): ")) {
      std::unique_ptr<OutputFile> file = ask_output_file("Name of new results file: ");
      print_pool_statistics({table}, pools.data(), matrix.pairValue.data(), file->lend(), set);
      dialogue.note(file->finish());
    }
  }
  if (ask_yes_no("Do you want to see the highest bonds of these pools? (y/n): "))
    dialogue.note(ask_bond_listing(pools.data(), table, set));

  if (ask_yes_no("Shall I write each pool to a different result file? (y/n): ")) {
    std::puts("OK, let's call them file1.txt, file2.txt etc.\nBut what prefix shall I use instead of 'file'?");
    print_current_directory();
    char prefix[80];
    read_answer("Prefix: ", prefix, sizeof prefix);
    // Each pool goes to its own file, named by the prefix with the pool number and .txt.
    dialogue.note(write_pool_files(prefix, pools.data(), numPools, set));
  } else if (ask_yes_no("OK, shall I merge all pools and put a banner above each? (y/n): ")) {
    std::unique_ptr<OutputFile> out = choose_results_output();
    write_merged_pools(out->stream(), pools.data(), numPools, set);
    dialogue.note(out->finish());
    if (out->stream() == stdout && ask_yes_no("Do you want to save this to a file as well? (y/n): ")) {
      std::unique_ptr<OutputFile> file = ask_output_file("Name of new results file: ");
      write_merged_pools(file->stream(), pools.data(), numPools, set);
      dialogue.note(file->finish());
    }
  } else {
    std::puts("OK, I'll forget about those pools.");
  }
  // Appended to the report's invocation. For example: "4 pools, at most 30 groups per pool, at
  // most 5.000000 min, reproducible", because std::to_string prints a double with six decimals.
  std::string attempt = std::to_string(numPools) + " pools, " +
                        (maxCount ? "at most " + std::to_string(maxCount) + " groups per pool" : "no maximum") + ", " +
                        (minutes ? "at most " + std::to_string(minutes) + " min" : "no time limit") +
                        (choices.predictable ? ", reproducible" : "");
  offer_report(dialogue, go, matrix, pools, numPools, attempt, set);
}

// The genome check (if wanted), the group matrix, the suggestion and the attempts.
void pooling_part(DialogueRun &dialogue, const DGTable *table, PrimerSet &set, RunRecord &go) {
  // Declared outside the check, so the pointers stored in go stay valid through every attempt.
  // Without a check, both stay empty.
  AmpliconFindings findings;
  AmpliconOverlaps overlaps;
  if (ask_yes_no("Shall I check the amplicons for overlaps in the genome? (y/n): ")) {
    std::puts("OK, I need to see a genome file in .2bit or .fa format.");
    std::string genomeName;
    // Held until the check takes it, so that the end of input at the questions
    // in between closes it.
    std::unique_ptr<FILE, int (*)(FILE *)> genome{
        open_file_prompt("File name: ", "rb", "hg38.2bit", GENOME_HINT, &genomeName), std::fclose};
    const bool skipVariants = ask_yes_no(
        "Do you want me to ignore variant chromosomes\ni.e. sequences with _ or - in their names? (y/n): ");
    std::puts("Please enter the maximum amplicon length (bp), for example 220\n");
    const int ampMax = ask_count("Maximum amplicon length: ", 0);
    const bool multiplx = ask_yes_no("Do you want to write a file of amplicons for MultiPLX as well? (y/n): ");
    std::unique_ptr<OutputFile> out;
    // The MultiPLX answer implies the locations file. The second question is asked only when
    // MultiPLX was declined.
    if (multiplx || ask_yes_no("or do you want to write a file with the locations of all amplicons? (y/n): "))
      out = ask_output_file("File name for all amplicon locations: ");
    // release hands the open genome file to the check. The file stays under the unique_ptr until
    // this point.
    overlaps = check_amplicons(genome.release(), out ? out->stream() : nullptr, set,
                               {ampMax, multiplx, skipVariants, 0, true, genomeName.c_str()}, &findings);
    if (out) dialogue.note(out->finish());
    go.inputFiles.push_back(genomeName);
    go.invocation += "; genome " + genomeName + ", amplicons up to " + std::to_string(ampMax) + " bp";
    go.findings = &findings;
    go.ampliconOverlaps = &overlaps.ampliconOverlaps;
  }

  GroupMatrix matrix;
  // When no genome check was done, the overlaps are empty.
  build_group_matrix(matrix, table, &overlaps, set);
  if (matrix.pairValue.empty()) return;  // the build has said why
  std::puts("Preliminary pooling by threshold...");
  // A suggestion of 1 asks whether to divide at all; above 1 it is printed. Any other value goes
  // straight to the attempts without a message.
  const int suggestion = suggest_pools(table, set, matrix);
  bool divide = true;
  if (suggestion == 1) {
    std::puts("Computer suggestion is only 1 pool.");
    divide = ask_yes_no("Do you still want to divide into multiple pools? (y/n): ");
  } else if (suggestion > 1) {
    std::printf("Computer suggestion is %d pools.\nYou can go with this, or you can pick your own number.\n",
                suggestion);
  }
  if (divide) {
    PoolingChoices choices;
    // At least one attempt is made, and more follow for as long as the user says yes.
    do {
      pooling_attempt(dialogue, choices, table, set, matrix, go);
    } while (ask_yes_no("Do you want to try a different number of pools? (y/n): "));
  }
  // The matrix is released and the pointers into this function's locals are cleared, because go
  // outlives them in one_go.
  free_group_matrix(matrix);
  go.findings = nullptr;
  go.ampliconOverlaps = nullptr;
}

void one_go(DialogueRun &dialogue) {
  std::puts(
      "Please enter the name of the primers file to read.\n"
      "I'm expecting a text file in multiple-sequence FASTA format;\n"
      "it is allowed to use degenerate bases.\n"
      "Names of amplicons' primers should end with F or R, and otherwise match.\n"
      "(Optionally include Taq probes etc ending with P/Q/etc.\n"
      "All names differing in only the last letter will be kept in the same pool.\n"
      "To force a pool choice, put @2: at start of primer name for pool 2.)\n"
      "Optionally include tags to apply to all primers: >tagF and >tagR\n"
      "(you can change these mid-file if you want to vary your tags)");
  PrimerSet set;
  RunRecord go;  // for the visual report
  go.dialogue = true;
  std::string primerName;
  // A go that loads no primers skips every question, down to the question counter.
  load_primers(set, open_file_prompt("File name: ", "rb", nullptr, nullptr, &primerName));
  go.inputFiles.push_back(primerName);
  go.invocation = "primers " + primerName;
  if (set.numPrimers > 0) {
    std::puts(
        "To sort by deltaG, I'll need temperature and concentration settings.\n"
        "Or we can skip it and use score (faster and simpler but less accurate).");
    bool useDG = ask_yes_no("Do you want to use deltaG? (y/n): ");
    // Only for primers of 35 bases or more, tags included. Here answering "no" turns deltaG on.
    if (!useDG && set.maxLen >= 35)
      useDG = !ask_yes_no(
          "Your primers (including any tags) are seriously long.\n"
          "Score is even LESS accurate when using long primers and/or tags.\n"
          "Are you REALLY SURE you do NOT want to use deltaG? (y/n): ");
    std::unique_ptr<DGTable> table;
    if (useDG) {
      std::puts("OK, please enter the deltaG settings:");
      go.dgParams = ask_dg_settings();
      table = build_dg_table(go.dgParams);
      // A table that cannot be built leaves table null, and the go then runs on score.
      if (!table) std::puts("Out of memory: falling back to score (no deltaG)");
      else if (ask_yes_no("Shall I price each pair by its most stable duplex (loops, dangling ends)? (y/n): "))
        choose_duplex_model(*table, go.dgParams);
    }
    // The measure holds the table pointer; null means bond score.
    go.measure = {table.get()};
    go.invocation += table ? "; deltaG" : "; bond score";

    if (ask_yes_no(table ? "Shall I count how many pairs have what deltaG range? (y/n): "
                         : "Shall I count how many pairs have what score? (y/n): ")) {
      std::puts("OK, just a sec...");
      std::fflush(stdout);
      // Tags are applied only while pairs are counted, and removed again before the later
      // questions.
      apply_tags(set);
      print_pair_counts(go.measure, stdout, set);
      std::putchar('\n');
      if (ask_yes_no("Do you want to save this to a file? (y/n): ")) {
        std::unique_ptr<OutputFile> file = ask_output_file("File name: ");
        print_pair_counts(go.measure, file->lend(), set);
        dialogue.note(file->finish());
      }
      remove_tags(set);
    }
    if (ask_yes_no("Do you want to see the highest bonds of the whole file? (y/n): "))
      dialogue.note(ask_bond_listing(nullptr, table.get(), set));
    if (ask_yes_no("Shall I split this into pools for you? (y/n): ")) pooling_part(dialogue, table.get(), set, go);

    std::puts("OK, I'll forget about those primers.");
    // Primers and table are released at the end of each go, before the next go loads a new file.
    free_primers(set);
    table.reset();
  }
  // questionsAsked counts the answers given this go; it is reset so that each go is praised on its
  // own.
  if (questionsAsked >= 20) std::printf("You have answered %d questions.  Well done :-)\n", questionsAsked);
  questionsAsked = 0;
}

}  // namespace

float ask_temperature() {
  // Any answer the user withdraws restarts from the number, including the unit questions.
  for (;;) {
    const float x = ask_number("deltaG temperature (at annealing e.g. 45): ");
    const TempUnit unit = ask_temperature_unit(x);
    if (unit == TempUnit::None) {
      std::puts("I give up.  You'll have to pick a unit that I know.");
      continue;
    }
    const float k = to_kelvin(unit, x);
    // A negative kelvin value passes on the user's say-so; otherwise it is too cold or too hot.
    if (k < 0) {
      if (!ask_yes_no("Do you have a way to defy the laws of physics? (y/n): ")) continue;
      std::puts("OK superhero.  Try not to destroy the universe while you're at it.");
    } else {
      // At or below 274 K, or at or above 373 K, the user must confirm or start again.
      if (k <= 274 && !ask_yes_no("That's COLD.  Do you have high-pressure cryonics or something? (y/n): ")) continue;
      if (k >= 373 && !ask_yes_no("That's HOT.  Do you seriously have a way to do this? (y/n): ")) continue;
    }
    // NaN fails both k < 0 and k >= 0, so it skips the checks above and is caught only here. A
    // negative value already confirmed above is asked about once more.
    if (!(k >= 0) && !ask_yes_no("This temperature is physically impossible. Continue anyway? (y/n): ")) continue;
    return k;
  }
}

DGParams ask_dg_settings() {
  DGParams params;
  // The temperature is asked once; only the three concentrations repeat.
  params.temperature = ask_temperature();
  for (;;) {
    params.magnesium = ask_number("Magnesium concentration mM/L (0 for no correction): ");
    params.monovalent = ask_number("Monovalent cation (e.g. sodium) concentration mM/L (e.g. 50): ");
    params.dNTP = ask_number("dNTP concentration mM/L (0 for no correction): ");
    // When all three are zero and the user does not confirm, all three are asked again.
    if (params.magnesium == 0 && params.monovalent == 0 && params.dNTP == 0 &&
        !ask_yes_no("Zeroing all 3 concentrations will give infinite deltaG.\nCarry on regardless? (y/n): "))
      continue;
    return params;
  }
}

int run_dialogue(const DialogueSettings &settings) {
  hold_abort_signal();  // a fatal stop's message stays on screen until Enter
  // Holds a copy of the settings together with the sticky output-failure flag across goes.
  DialogueRun dialogue{settings};
  try {
    do {
      one_go(dialogue);
    } while (ask_yes_no("Would you like another go? (y/n): "));
  } catch (const EndOfInput &) {
    // The end of input at any question ends the dialogue at once, without a
    // message; what the go held has been released on the way up.
    return dialogue.outputFailed ? 1 : 0;
  }
  // Printed only when the user declines another go, not when input ends.
  std::puts("Bye.\n");
  return dialogue.outputFailed ? 1 : 0;
}
