// Published nearest-neighbour parameters of the duplex model (enthalpy and
// entropy at 1 M NaCl) and the free-energy table built from them at the user's
// temperature and salt, which the duplex dynamic programming adds up.
#pragma once

#include <cstdint>

#include "thermo/dg_model.hpp"

// Bases of the duplex model: A = 0, C = 1, G = 2, T = 3, so the Watson-Crick
// partner of x is 3 - x and x pairs with y exactly when x + y == 3.
inline constexpr int DUPLEX_MAX_LOOP = 30;  // largest bulge or internal loop (unpaired bases)

// Free energies (kcal/mol) at one temperature and salt. A step, a mismatch or a
// dangling end is named as in the tables of the literature: "XY/X'Y'" is the
// top strand reading 5'-XY-3' over the bottom strand reading 3'-X'Y'-5'.
struct DuplexTable {
  // step[x<<6 | y<<4 | x2<<2 | y2]: XY/X'Y' with at least one Watson-Crick pair
  // (a stack or one side of a single internal mismatch); other entries 0.
  float step[256];
  // tmm[x<<4 | y<<2 | y2]: the pair x.(3-x) followed on the top strand's 3'
  // side by the mismatch y.y2, as it closes an internal loop or ends a duplex.
  float tmm[64];
  // dangle5[x<<2 | y]: top-strand base x hanging 5' of the pair y.(3-y).
  float dangle5[16];
  // dangle3[x2<<2 | y]: bottom-strand base x2 hanging 3' of the pair y.(3-y),
  // that is under the place 5' of y on the top strand.
  float dangle3[16];
  // end[(x5 * 5 + y) * 5 + x3]: the end of a duplex at the pair y.(3-y),
  // with the top strand's base x5 hanging 5' of y and the bottom strand's
  // base x3 hanging 3' under it (4: no base there): both dangling ends or
  // the terminal mismatch x5.x3 when both are there, the one dangling end
  // when one is, or 0 (unstacked); the choice is made in build_duplex_table.
  // The right end of a duplex is the same with the strands exchanged.
  float end[125];
  float bulge[DUPLEX_MAX_LOOP + 1];     // by number of unpaired bases, 1..30
  float interior[DUPLEX_MAX_LOOP + 1];  // by total unpaired bases, 3..30 (1x1 are mismatches)
  float asymmetry;   // per base of |left - right| in an internal loop
  float init;        // duplex initiation
  float terminalAT;  // per A.T pair ending a helix (duplex ends, bulges of 2 or more)
  float atPenalty[4];  // by base: terminalAT for A and T, 0 for C and G
  float salt;        // per base pair after the first (the phosphates of the duplex)
  // For the exact bounds of the dynamic programming: the cheapest internal
  // loop term (size and asymmetry), the most favourable closing mismatch, and
  // the dearest duplex start (initiation, A.T penalty and end).
  float minInterior;
  float minTmm;
  float maxStart;
  // The same prices summed ahead for the bases one row of the dynamic
  // programming fixes (x the top strand's base, p and q the bases 5' and 3'
  // of it, r the base after q; 4: no base there), so that a cell reads each
  // by one base of the bottom strand (b; e where 4 means no base). The start
  // is added in the order the recurrence adds it; the others serve the
  // bounds read from the far side.
  float start[5][4][5];           // [p][x][e]: initiation + A.T penalty of x + left end with e hanging
  float farFinish[4][5][5];       // [x][q][e]: A.T penalty of x, right end with e hanging
  float farMismatch[4][4][4][4];  // [x][q][r][b]: the two steps around the mismatch q.b, and a salt step
  float farLoop[4][4][4];         // [x][q][b]: the cheapest bulge or internal loop opened after x (q.b its mismatch)
  float farClosing[4][4][4];      // [x][p][b]: the cheapest close of a loop before x (p.b its mismatch) + salt
};

// The table at the settings --dg takes (temperature in kelvin, concentrations
// in mM). Zero concentrations give +infinity and a negative sodium equivalent
// NaN, as the span model's table does.
DuplexTable build_duplex_table(const DGParams &params);

// Entropy per pair step of the salt correction, 0.368 ln([Na+] equivalent), in
// cal/(K mol); the same sodium equivalent as the span model.
double duplex_salt_entropy(const DGParams &params);
