// The interactive dialogue: leads the user by questions through loading a
// primer file, score or deltaG, counts and bond listings, the genome check and
// repeated pooling attempts, for as many goes as the user wants.
#pragma once

#include <cstdint>

#include "thermo/dg_model.hpp"

// What the dialogue takes from outside its questions.
struct DialogueSettings {
  uint64_t memoryBudget = 0;  // bytes the pair table and pool search may take; 0: the machine's default budget
  int32_t giveUpMoves = 0;    // the pool search's fruitless moves before it stops; 0: its default
};

// Runs goes until the user declines another or standard input ends; returns
// the exit status: 0, or 1 when a file the user asked for was not written
// whole (also when the input ends later).
int run_dialogue(const DialogueSettings &settings = {});

// The temperature question with its unit dialogue; the answer in kelvin.
float ask_temperature();

// The temperature and the three concentrations (Mg, monovalent cation, dNTP).
DGParams ask_dg_settings();
