// Putting each primer's tag on its 5' end and taking it off again, in both bit
// orders. Always used as a pair around a stage that must see tagged primers.
#pragma once

#include "primers/primer_set.hpp"

void apply_tags(PrimerSet &set);
void remove_tags(PrimerSet &set);
