// The duplex the duplex model found, drawn as text, and one entry of a bond
// listing in that model: the two names, the deltaG and the drawing.
#pragma once

#include <cstdio>

#include "thermo/duplex_model.hpp"

// Three lines: the first oligo 5' to 3', a bar under each paired base, the
// second oligo 3' to 5' under it. Inside a loop the strand with fewer unpaired
// bases is filled with '-'. Degenerate bases are shown as written. Nothing is
// drawn for a duplex without pairs.
void draw_duplex(FILE *out, const DuplexOligo &a, const DuplexOligo &b, const Duplex &duplex);

// "NAME1 versus NAME2", "dG = %.3g", the drawing and a blank line; a missing
// or empty name is written "(no name)".
void print_duplex_bond(const char *name1, const char *name2, FILE *out, const DuplexTable &table,
                       const DuplexOligo &a, const DuplexOligo &b);
