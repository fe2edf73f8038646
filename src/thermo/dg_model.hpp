// The nearest-neighbour free-energy model: the user's deltaG settings, the
// constant table of 258 enthalpy/entropy pairs, and the table of free energies
// at the chosen temperature and salt that every deltaG computation adds up.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

// Temperature in kelvin; magnesium, monovalent cation and dNTP in mM.
struct DGParams {
  float temperature = 318.15f;
  float magnesium = 0.0f;
  float monovalent = 50.0f;
  float dNTP = 0.0f;
};

// Entries 0-255: two-base steps, index
//   128 w(X) + 64 w(Y) + 32 g(X) + 16 g(Y) + 8 w(X') + 4 w(Y') + 2 g(X') + g(Y')
// for primer 1 reading 5'-XY-3' over primer 2 reading 3'-X'Y'-5'
// (w = 1 for A/T, g = 1 for G/T). Entry 256: G.C initiation, 257: A.T initiation.
inline constexpr int DG_TABLE_SIZE = 258;
inline constexpr int DG_INIT_GC = 256;
inline constexpr int DG_INIT_AT = 257;

// dH in kcal/mol, dS in cal/(K mol).
struct NNParam {
  float dH;
  float dS;
};

// The constant parameter table, in DGTable order.
const std::array<NNParam, DG_TABLE_SIZE> &nn_parameters();

struct DuplexTable;

// Free energies in kcal/mol at one temperature and salt. Read-only once built,
// so any number of threads may read it. With `duplex` set (--dg-model=duplex),
// every pair's deltaG comes from the duplex model built for the same settings
// instead of the span model that the 258 entries price.
struct DGTable {
  float dG[DG_TABLE_SIZE];
  float operator[](int k) const { return dG[k]; }
  std::shared_ptr<const DuplexTable> duplex;
};

// The table for the given settings, or null when its memory cannot be had.
// All three concentrations zero gives +infinity in every entry; a negative
// sodium equivalent gives NaN in every entry.
std::unique_ptr<DGTable> build_dg_table(const DGParams &params);
