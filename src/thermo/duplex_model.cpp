// Dynamic programming for the most stable duplex of two oligos.
//
// The top strand a is read 5'->3' (index i), the bottom strand b 3'->5'
// (c[k] = b[lenB-1-k]), so a duplex is a chain of Watson-Crick pairs (i, k)
// increasing in both indexes. E(i, k) is the lowest free energy of a duplex
// part that ends (on its right) with the pair (i, k): its start (initiation,
// terminal A.T penalty, the end on the left) and every transition from
// one pair to the next (stack, single mismatch, bulge, internal loop), each
// with one salt step. The duplex's deltaG is the lowest E(i, k) plus the right
// end of (i, k) (terminal A.T penalty, the end on the right).
#include "thermo/duplex_model.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>

namespace {

constexpr float infinity = INFINITY;
constexpr int MAXB = DUPLEX_MAX_BASES;

inline bool pairs(int x, int y) { return x + y == 3; }

inline float step(const DuplexTable &t, int x, int y, int x2, int y2) { return t.step[x << 6 | y << 4 | x2 << 2 | y2]; }

// Bit masks over the places of a strand: 64 bits when both strands fit,
// else 128.
template <class M>
inline M bit(int k) {
  return M(1) << k;
}
// Bits max(lo, 0)..hi (inclusive); empty when that is empty.
template <class M>
inline M bit_range(int lo, int hi) {
  if (lo < 0) lo = 0;
  if (lo > hi) return 0;
  const M upTo = hi >= word_bits<M> - 1 ? ~M(0) : (bit<M>(hi + 1) - 1);
  return upTo & ~(bit<M>(lo) - 1);
}

// The cell a transition came from: -1 for a start, else its index in E.
template <bool Trace>
struct Back {
  int16_t *from;
  void set(int cell, int pred) {
    if constexpr (Trace) from[cell] = static_cast<int16_t>(pred);
  }
};

// Loop bounds. A bulge of d >= 2 unpaired bases from the pair (ip, kp) to
// (i, k) costs bulge[d] + AT(ip) + AT(i) + salt >= Fb(ip, kp) + AT(i) + salt
// with Fb = E + AT(ip) + bulge[2]; an internal loop costs interior[d] +
// asymmetry + tmm(ip side) + tmm(i side) + salt >= Fi(ip, kp) + tmm(i side) +
// salt with Fi = E + tmm(ip side) + minInterior. Fb and Fi are known when
// (ip, kp) is done; the rest is known at (i, k). Bulges of one base are
// priced at (i, k) directly, like stacks and single mismatches.
//
// Cells are kept in bit masks by how low their Fb and Fi are: level j holds
// the cells below cut - j * levelStep, so that a cell scans only the cells
// from which a loop could beat what it already has, and no cell is kept from
// which no loop can beat the dearest start. Bulge cells are kept by row and by
// column (a bulge comes from the row or the column just before the cell),
// internal-loop cells by row.
constexpr int levels = 16;
constexpr float levelStep = 0.25f;
constexpr float margin = 1e-3f;  // covers the rounding of the sums compared

// Few cells are kept, so a row or column of the masks is cleared only when
// its first cell is kept, and read only once it has been.
template <class M>
struct LevelMasks {
  M rows[levels][MAXB];    // per level and row: the columns of its cells
  M rowsWith[levels];      // per level: the rows holding a cell
  M columnsWith[levels];   // per level: the columns holding a cell
  M columns[levels][MAXB]; // per level and column: the rows of its cells (bulges only)
  M rowsCleared = 0, columnsCleared = 0;

  M row(int level, int i) const { return rowsCleared & bit<M>(i) ? rows[level][i] : M(0); }
  M column(int level, int k) const { return columnsCleared & bit<M>(k) ? columns[level][k] : M(0); }
  void clear_row(int i) {
    if (rowsCleared & bit<M>(i)) return;
    rowsCleared |= bit<M>(i);
    for (int j = 0; j < levels; j++) rows[j][i] = 0;
  }
  void clear_column(int k) {
    if (columnsCleared & bit<M>(k)) return;
    columnsCleared |= bit<M>(k);
    for (int j = 0; j < levels; j++) columns[j][k] = 0;
  }
};

inline int level_of(float cut, float need) {
  const float depth = (cut - need) * (1.0f / levelStep);
  return depth <= 0.0f ? 0 : depth < levels - 1 ? static_cast<int>(depth) : levels - 1;
}

// Bounds from the far side, for skipping work that cannot reach the optimum.
// A pass from the last row back to the first finds, for every paired cell,
// rest(i, k): a lower bound on what the duplex adds after E(i, k) (the same
// transitions as the recurrence, but a bulge or an internal loop may lead to
// any later cell at its cheapest price), and an upper bound on the optimum (the
// best run of stacks with its ends, a duplex the recurrence also prices).
// Every cell of the optimal chain has E + rest <= optimum, so a cell above
// that, or a loop that cannot bring a later cell below it, is skipped without
// changing the result: skipping only raises E elsewhere (sums and minima are
// monotone in float too), never on the optimal chain. The sums here are added
// in another order than the recurrence's, so the comparison keeps a margin
// far above their rounding.
constexpr int farMaxBases = 64;       // only the 64-bit masks use the far bounds
constexpr int farBlockShift = 3;
constexpr int farBlock = 1 << farBlockShift;  // columns per block of the quadrant minima
constexpr int farBlocks = farMaxBases / farBlock + 1;
constexpr float farMargin = 0.05f;

struct FarBounds {
  float rest[(farMaxBases + 2) * (farMaxBases + 2)];  // by (i, k), two rows and columns of +infinity after the ends
  // exit[i][b]: the lowest price of leaving a loop, min(A.T penalty, closing
  // mismatch) + salt + rest, over the paired cells of rows i and after,
  // columns of blocks b and after.
  float exit[farMaxBases + 2][farBlocks + 1];
  float upper;  // an upper bound on the optimum
};

// The quadrant minimum of loop exits beyond the cell (i, k) (inclusive).
inline float far_exit(const FarBounds &f, int i, int k) { return f.exit[i][k >> farBlockShift]; }

// a and c carry two placeholder bases before and after their ends; ae and ce
// are the same strands for the end table, with 4 (no base) around them.
//
// The price of a step into a later cell counts only where that cell pairs
// (rest is +infinity elsewhere), and there the bottom strand's bases are the
// partners of the top strand's: a stack or a bulge of one from (i, k) costs
// the same for every k of the row, and the rest is read from the tables
// summed ahead by the row's bases.
void far_bounds(const DuplexTable &t, const uint8_t *a, const uint8_t *ae, int m, const uint8_t *c, const uint8_t *ce,
                int n, const uint64_t partners[4], FarBounds &f) {
  const int W = n + 2;
  std::fill(f.rest, f.rest + (m + 2) * W, infinity);
  // the best run of stacks from each cell on, in the row being done and the
  // row after it
  float runRows[2][farMaxBases + 2];
  std::fill(runRows[m & 1], runRows[m & 1] + W, infinity);
  // blocks of the columns 0..n+1 that the bounds read
  const int blocks = (n + 1) / farBlock + 1;
  for (int j = 0; j <= blocks; j++) f.exit[m][j] = f.exit[m + 1][j] = infinity;
  float upper = infinity;
  for (int i = m - 1; i >= 0; i--) {
    float *rest = f.rest + i * W;
    const float *rest1 = rest + W, *rest2 = rest + 2 * W;
    float *run = runRows[i & 1];
    const float *runNext = runRows[(i + 1) & 1];
    std::fill(run, run + W, infinity);
    float blockMin[farBlocks + 1];
    std::fill(blockMin, blockMin + blocks, infinity);
    // The cells come in descending k, so the lowest exit from the columns
    // from k on is a running minimum; each block keeps the one stored at its
    // lowest cell (stored at every cell, so that no branch waits on the
    // change of block).
    float lowestExit = infinity;
    const int x = a[i], y = 3 - x, q = a[i + 1], r2 = a[i + 2];
    const float stack = step(t, x, q, y, 3 - q) + t.salt;
    const float bulgeTop = t.bulge[1] + step(t, x, r2, y, 3 - r2) + t.salt;  // to (i + 2, k + 1)
    const float bulgeBottom = t.bulge[1] + step(t, x, q, y, 3 - q) + t.salt;  // to (i + 1, k + 2)
    const float *mismatch = t.farMismatch[x][q][r2], *loop = t.farLoop[x][q], *closing = t.farClosing[x][a[i - 1]];
    const float *finish = t.farFinish[x][ae[i + 1]], *starts = t.start[ae[i - 1]][x];
    for (uint64_t todo = partners[x]; todo;) {
      const int k = highest_bit(todo);
      todo ^= bit<uint64_t>(k);
      const int b = c[k + 1];
      const float end = finish[ce[k + 1]];
      run[k] = std::min(end, stack + runNext[k + 1]);
      // (minima taken as a tree, not a chain: they are exact in any order)
      const float helix = std::min(end, stack + rest1[k + 1]);
      // a single mismatch (taken also where the middle pairs: a bound may be low)
      const float across = std::min(mismatch[b] + rest2[k + 2], loop[b] + far_exit(f, i + 1, k + 1));
      const float bulge = std::min(bulgeTop + rest2[k + 1], bulgeBottom + rest1[k + 2]);
      const float rk = std::min(helix, std::min(across, bulge));
      rest[k] = rk;
      upper = std::min(upper, starts[ce[k - 1]] + run[k]);
      // no loop ends at the first row or column: the placeholders only lower the bound
      lowestExit = std::min(lowestExit, closing[c[k - 1]] + rk);
      blockMin[k >> farBlockShift] = lowestExit;
    }
    f.exit[i][blocks] = infinity;
    float beyond = infinity;
    for (int j = blocks - 1; j >= 0; j--) {
      // by value: a minimum of references compiles to a branch here
      const float below = f.exit[i + 1][j], here = blockMin[j];
      beyond = std::min(beyond, std::min(below, here));
      f.exit[i][j] = beyond;
    }
  }
  f.upper = upper;
}

template <bool Trace, class M>
float fill(const DuplexTable &t, const uint8_t *a0, int m, const uint8_t *c0, int n, int16_t *from, int *bestCell) {
  // E has two rows and two columns of +infinity in front, so that the cells
  // before the strands' first bases can be read without a test; the bases
  // get two placeholders in front likewise (their value never counts).
  const int W = n + 2;
  float E[(MAXB + 2) * (MAXB + 2)];
  std::fill(E, E + (m + 2) * W, infinity);
  uint8_t ap[MAXB + 4] = {}, cp[MAXB + 4] = {};
  std::memcpy(ap + 2, a0, static_cast<size_t>(m));
  std::memcpy(cp + 2, c0, static_cast<size_t>(n));
  const uint8_t *a = ap + 2, *c = cp + 2;
  uint8_t aep[MAXB + 4], cep[MAXB + 4];
  std::fill(aep, aep + m + 4, 4);
  std::fill(cep, cep + n + 4, 4);
  std::memcpy(aep + 2, a0, static_cast<size_t>(m));
  std::memcpy(cep + 2, c0, static_cast<size_t>(n));
  const uint8_t *ae = aep + 2, *ce = cep + 2;
  LevelMasks<M> bulgeCells, loopCells;
  for (int j = 0; j < levels; j++) {
    bulgeCells.rowsWith[j] = loopCells.rowsWith[j] = loopCells.columnsWith[j] = 0;
  }
  Back<Trace> back{from};
  const float bulgeCut = t.maxStart - (std::min(0.0f, t.terminalAT) + t.salt - margin);
  const float loopCut = t.maxStart - (std::min(0.0f, t.minTmm) + t.salt - margin);
  float best = infinity;
  int bestAt = -1;
  // The lowest Fb and Fi of the cells kept so far: where even these cannot
  // beat a cell, its scans are skipped.
  float lowestFb = infinity, lowestFi = infinity;
  // partners[x]: the places k of the bottom strand that pair with base x.
  M partners[4] = {};
  for (int k = 0; k < n; k++) partners[3 - c[k]] |= bit<M>(k);
  // The drawing keeps the full search, so that ties resolve as they always did.
  constexpr bool prune = !Trace && std::is_same_v<M, uint64_t>;
  FarBounds far;
  if constexpr (prune) far_bounds(t, a, ae, m, c, ce, n, partners, far);
  // finite[i + 2]: the cells of row i whose E is finite (two empty rows in front)
  M finite[MAXB + 2];
  finite[0] = finite[1] = 0;
  for (int i = 0; i < m; i++) {
    finite[i + 2] = 0;
    // the cells with a finite cell among the four just before them
    const M nearby = finite[i + 1] << 1 | finite[i + 1] << 2 | finite[i] << 1 | finite[i] << 2;
    const int x = a[i], y = 3 - x;  // every cell visited pairs x with y
    const float at = t.atPenalty[x];
    const float *starts = t.start[ae[i - 1]][x];      // init + at + the left end, by the bottom's overhang
    const float *ends = t.end + y * 5 + ae[i + 1];    // the right end, by the bottom's overhang (stride 25)
    const float *closings = t.tmm + (y << 4 | a[i - 1]);  // a loop closed at the cell, by c[k - 1] (stride 4)
    // A step from an earlier cell counts only where that cell is finite, so
    // paired: there the bottom strand's bases are the partners of the top's,
    // and the step of a stack or of a bulge of one is the same for every k.
    const int p = a[i - 1], p2 = a[i - 2];
    const float stackStep = step(t, p, x, 3 - p, 3 - x), bulgeStep = step(t, p2, x, 3 - p2, 3 - x);
    // a single mismatch p.b: the step into it by b = c[k - 1], and out of it
    const float *intoMismatch = t.step + (p2 << 6 | p << 4 | (3 - p2) << 2);
    const float *outOfMismatch = t.step + (p << 6 | x << 4 | (3 - x));  // stride 4
    // Only paired cells are visited; E of every other cell stays +infinity.
    for (M todo = partners[x]; todo; todo &= todo - 1) {
      const int k = lowest_bit(todo);
      const int cell = (i + 2) * W + k + 2;
      float v = starts[ce[k - 1]];
      int pred = -1;
      auto offer = [&](float w, int source) {
        if constexpr (Trace) {
          if (w < v) v = w, pred = source;
        } else {
          v = std::min(v, w);
        }
      };
      if (nearby & bit<M>(k)) {  // else all four are +infinity
        offer(E[cell - W - 1] + stackStep + t.salt, cell - W - 1);
        // a single mismatch: only where the cells between do not pair
        const int b = c[k - 1];
        const float mismatch = E[cell - 2 * W - 2] + intoMismatch[b] + outOfMismatch[b << 2] + t.salt;
        offer(pairs(p, b) ? infinity : mismatch, cell - 2 * W - 2);
        // one unpaired base on either strand: the step across it
        offer(E[cell - 2 * W - 1] + t.bulge[1] + bulgeStep + t.salt, cell - 2 * W - 1);
        offer(E[cell - W - 2] + t.bulge[1] + stackStep + t.salt, cell - W - 2);
      }
      // Loops are looked for only below what the optimal chain could hold here.
      float reach = v;
      float limit = infinity;
      if constexpr (prune) {
        limit = std::min(far.upper, best) + farMargin - far.rest[i * W + k];
        reach = std::min(v, limit);
      }

      // Bulges of 2 or more: from row i-1 (bases of the bottom strand left
      // out) or column k-1 (bases of the top strand left out).
      const auto bulge_from = [&](int ip, int kp) {
        const int d = (i - 1 - ip) + (k - 1 - kp);
        offer(E[(ip + 2) * W + kp + 2] + t.bulge[d] + t.atPenalty[a[ip]] + at + t.salt,
              (ip + 2) * W + kp + 2);
      };
      if (lowestFb < reach - (at + t.salt - margin)) {
        const int level = level_of(bulgeCut, reach - (at + t.salt - margin));
        if (i >= 1)
          for (M mask = bulgeCells.row(level, i - 1) & bit_range<M>(k - 1 - DUPLEX_MAX_LOOP, k - 3); mask;
               mask &= mask - 1)
            bulge_from(i - 1, lowest_bit(mask));
        if (k >= 1)
          for (M mask = bulgeCells.column(level, k - 1) & bit_range<M>(i - 1 - DUPLEX_MAX_LOOP, i - 3); mask;
               mask &= mask - 1)
            bulge_from(lowest_bit(mask), k - 1);
      }

      // Internal loops: from rows i-2 and before, columns k-2 and before.
      // (at the first row or column no loop can end: the scans find nothing)
      if (lowestFi < reach - (t.minTmm + t.salt - margin)) {
        const float closing = closings[c[k - 1] << 2];
        const float loopNeed = reach - (closing + t.salt - margin);
        const int level = level_of(loopCut, loopNeed);
        const bool anyColumn = (loopCells.columnsWith[level] & bit_range<M>(k - 1 - DUPLEX_MAX_LOOP, k - 2)) != 0;
        for (M rows = anyColumn ? loopCells.rowsWith[level] & bit_range<M>(i - DUPLEX_MAX_LOOP, i - 2) : M(0); rows;) {
          const int ip = highest_bit(rows);
          rows &= ~bit<M>(ip);
          const int d1 = i - 1 - ip;
          // d2 >= 1, d1 + d2 <= 30, and not the single mismatch (1, 1)
          const int kHigh = d1 == 1 ? k - 3 : k - 2;
          for (M mask = loopCells.rows[level][ip] & bit_range<M>(k - 1 - (DUPLEX_MAX_LOOP - d1), kHigh); mask;
               mask &= mask - 1) {
            const int kp = lowest_bit(mask);
            const int d2 = k - 1 - kp;
            offer(E[(ip + 2) * W + kp + 2] + t.interior[d1 + d2] + t.asymmetry * static_cast<float>(std::abs(d1 - d2)) +
                      t.tmm[a[ip] << 4 | a[ip + 1] << 2 | c[kp + 1]] + closing + t.salt,
                  (ip + 2) * W + kp + 2);
          }
        }
      }
      // A cell off every chain that could be optimal stays +infinity.
      if (prune && v > limit) continue;
      E[cell] = v;
      finite[i + 2] |= bit<M>(k);
      back.set(cell, pred);
      if (i + 1 < m && k + 1 < n) {
        float fb = v + at + t.bulge[2];
        float fi = v + t.tmm[x << 4 | a[i + 1] << 2 | c[k + 1]] + t.minInterior;
        if constexpr (prune) {
          const float upper = std::min(far.upper, best) + farMargin;
          if (fb + far_exit(far, i + 1, k + 1) > upper) fb = infinity;
          if (fi + far_exit(far, i + 2, k + 2) > upper) fi = infinity;
        }
        if (fb < bulgeCut) lowestFb = std::min(lowestFb, fb);
        if (fi < loopCut) lowestFi = std::min(lowestFi, fi);
        if (fb < bulgeCut) bulgeCells.clear_row(i), bulgeCells.clear_column(k);
        if (fi < loopCut) loopCells.clear_row(i);
        for (int j = 0; j < levels && fb < bulgeCut - static_cast<float>(j) * levelStep; j++) {
          bulgeCells.rows[j][i] |= bit<M>(k);
          bulgeCells.columns[j][k] |= bit<M>(i);
        }
        for (int j = 0; j < levels && fi < loopCut - static_cast<float>(j) * levelStep; j++) {
          loopCells.rows[j][i] |= bit<M>(k);
          loopCells.rowsWith[j] |= bit<M>(i);
          loopCells.columnsWith[j] |= bit<M>(k);
        }
      }
      const float end = v + at + ends[ce[k + 1] * 25];
      if constexpr (Trace) {
        if (end < best) best = end, bestAt = cell;
      } else {
        best = std::min(best, end);
      }
    }
  }
  if (bestCell) *bestCell = bestAt;
  return best;
}

// Orders the two strands so that (a, b) and (b, a) do the same arithmetic.
bool swap_strands(const uint8_t *a, int m, const uint8_t *b, int n) {
  if (m != n) return n < m;
  return std::memcmp(b, a, static_cast<size_t>(m)) < 0;
}

float concrete_dG(const DuplexTable &t, const uint8_t *a, int m, const uint8_t *b, int n) {
  // A table without finite free energies (no salt at all, or a negative
  // sodium equivalent) finds no duplex, as the span model finds none.
  if (m <= 0 || n <= 0 || m > MAXB || n > MAXB || !(std::fabs(t.init) < infinity)) return infinity;
  if (swap_strands(a, m, b, n)) std::swap(a, b), std::swap(m, n);
  uint8_t c[MAXB];
  for (int k = 0; k < n; k++) c[k] = b[n - 1 - k];
  if (m <= 64 && n <= 64) return fill<false, uint64_t>(t, a, m, c, n, nullptr, nullptr);
  return fill<false, u128>(t, a, m, c, n, nullptr, nullptr);
}

// Appends every concrete variant of the codes (at most the cap), the 3' base
// varying fastest.
void expand(DuplexOligo &o) {
  const int len = o.length;
  o.variants.clear();
  o.numVariants = 0;
  o.capped = false;
  if (len == 0) return;
  std::vector<int> choice(len, 0);
  auto bases_of = [](uint8_t code, int n) {
    // the n-th base (0-3) present in the code, A C G T order
    for (int b = 0; b < 4; b++)
      if (code & (8 >> b))
        if (n-- == 0) return b;
    return -1;
  };
  auto count_of = [](uint8_t code) { return __builtin_popcount(code & 15); };
  for (int p = 0; p < len; p++)
    if (count_of(o.codes[p]) == 0) return;  // no base at all: nothing can be expanded
  while (true) {
    if (o.numVariants == DUPLEX_MAX_VARIANTS) {
      o.capped = true;
      return;
    }
    for (int p = 0; p < len; p++) o.variants.push_back(static_cast<uint8_t>(bases_of(o.codes[p], choice[p])));
    o.numVariants++;
    int p = len - 1;
    while (p >= 0 && ++choice[p] == count_of(o.codes[p])) choice[p--] = 0;
    if (p < 0) return;
  }
}

}  // namespace

DuplexOligo duplex_oligo(const char *text, size_t len) {
  DuplexOligo o;
  for (size_t i = 0; i < len; i++) {
    const int code = base_code(static_cast<unsigned char>(text[i]));
    if (code) o.codes.push_back(static_cast<uint8_t>(code));
  }
  o.length = static_cast<int>(o.codes.size());
  if (o.length > MAXB) o.length = MAXB, o.codes.resize(MAXB);
  expand(o);
  return o;
}

template <class W>
DuplexOligo duplex_oligo(const Primer<W> &f) {
  DuplexOligo o;
  const W occ = occupied_bits(f);
  const int len = highest_bit(occ) + 1;
  for (int p = len - 1; p >= 0; p--) {
    auto at = [&](W w) { return static_cast<int>((w >> p) & 1); };
    int code;
    if (f.degenerate) code = 8 * at(f.aBits) + 4 * at(f.cBits) + 2 * at(f.gBits) + at(f.tBits);
    else if (!at(f.validBits)) code = 0;
    else code = at(f.atBits) ? (at(f.gtBits) ? 1 : 8) : (at(f.gtBits) ? 2 : 4);
    o.codes.push_back(static_cast<uint8_t>(code));
  }
  o.length = len;
  expand(o);
  return o;
}

std::vector<DuplexOligo> duplex_oligos(const PrimerSet &set) {
  std::vector<DuplexOligo> out;
  const int32_t n = set.numPrimers > 0 ? set.numPrimers : 0;
  out.reserve(static_cast<size_t>(n));
  with_width(set, [&](const auto &arrays) {
    for (int32_t i = 0; i < n; i++) out.push_back(duplex_oligo(arrays.forward[static_cast<size_t>(i)]));
  });
  return out;
}

void choose_duplex_model(DGTable &table, const DGParams &params) {
  table.duplex = std::make_shared<const DuplexTable>(build_duplex_table(params));
}

float duplex_dG(const DuplexTable &table, const uint8_t *a, int lenA, const uint8_t *b, int lenB) {
  return concrete_dG(table, a, lenA, b, lenB);
}

float duplex_dG(const DuplexTable &table, const DuplexOligo &a, const DuplexOligo &b) {
  float best = infinity;
  for (int u = 0; u < a.numVariants; u++)
    for (int v = 0; v < b.numVariants; v++) {
      const float g = concrete_dG(table, a.variants.data() + static_cast<size_t>(u) * a.length, a.length,
                                  b.variants.data() + static_cast<size_t>(v) * b.length, b.length);
      if (g < best) best = g;
    }
  return best;
}

Duplex best_duplex(const DuplexTable &table, const DuplexOligo &a, const DuplexOligo &b) {
  Duplex d;
  d.dG = infinity;
  for (int u = 0; u < a.numVariants; u++)
    for (int v = 0; v < b.numVariants; v++) {
      const uint8_t *va = a.variants.data() + static_cast<size_t>(u) * a.length;
      const uint8_t *vb = b.variants.data() + static_cast<size_t>(v) * b.length;
      const float g = concrete_dG(table, va, a.length, vb, b.length);
      if (!(g < d.dG)) continue;
      d.dG = g;
      d.variantA = u;
      d.variantB = v;
    }
  if (!(d.dG < infinity)) return d;
  // Trace the duplex of the winning variants again, in the same strand order
  // the value was computed in, so that the drawing shows the priced duplex.
  const uint8_t *va = a.variants.data() + static_cast<size_t>(d.variantA) * a.length;
  const uint8_t *vb = b.variants.data() + static_cast<size_t>(d.variantB) * b.length;
  int m = a.length, n = b.length;
  const bool swapped = swap_strands(va, m, vb, n);
  if (swapped) std::swap(va, vb), std::swap(m, n);
  uint8_t c[MAXB];
  for (int k = 0; k < n; k++) c[k] = vb[n - 1 - k];
  std::vector<int16_t> from(static_cast<size_t>(m + 2) * (n + 2), -1);
  int cell = -1;
  if (m <= 64 && n <= 64) fill<true, uint64_t>(table, va, m, c, n, from.data(), &cell);
  else fill<true, u128>(table, va, m, c, n, from.data(), &cell);
  while (cell >= 0) {
    const int i = cell / (n + 2) - 2, k = cell % (n + 2) - 2;
    const int j = n - 1 - k;  // position in the bottom oligo, from its 5' end
    d.pairs.emplace_back(swapped ? j : i, swapped ? i : j);
    cell = from[static_cast<size_t>(cell)];
  }
  std::sort(d.pairs.begin(), d.pairs.end());
  return d;
}

float price_duplex(const DuplexTable &t, const uint8_t *a, int m, const uint8_t *b, int n,
                   const std::vector<std::pair<int, int>> &duplexPairs) {
  const auto &ps = duplexPairs;
  if (ps.empty() || !(std::fabs(t.init) < infinity)) return infinity;
  for (size_t p = 0; p < ps.size(); p++) {
    const auto [i, j] = ps[p];
    if (i < 0 || i >= m || j < 0 || j >= n || !pairs(a[i], b[j])) return infinity;
    if (p > 0) {
      const auto [pi, pj] = ps[p - 1];
      if (i <= pi || j >= pj || (i - pi - 1) + (pj - j - 1) > DUPLEX_MAX_LOOP) return infinity;
    }
  }
  auto at = [&](int i) { return t.atPenalty[a[i]]; };
  // In the frame of the dynamic programming: c[k] = b[n-1-k].
  auto cb = [&](int k) { return b[n - 1 - k]; };
  const int i0 = ps.front().first, k0 = n - 1 - ps.front().second;
  float v = t.init + at(i0) + t.end[((i0 > 0 ? a[i0 - 1] : 4) * 5 + a[i0]) * 5 + (k0 > 0 ? cb(k0 - 1) : 4)];
  for (size_t p = 1; p < ps.size(); p++) {
    const int ip = ps[p - 1].first, kp = n - 1 - ps[p - 1].second;
    const int i = ps[p].first, k = n - 1 - ps[p].second;
    const int d1 = i - 1 - ip, d2 = k - 1 - kp;
    float cost;
    if (d1 == 0 && d2 == 0) cost = step(t, a[ip], a[i], cb(kp), cb(k));
    else if (d1 == 1 && d2 == 1 && !pairs(a[i - 1], cb(k - 1)))
      cost = step(t, a[ip], a[ip + 1], cb(kp), cb(kp + 1)) + step(t, a[i - 1], a[i], cb(k - 1), cb(k));
    else if (d1 + d2 == 1) cost = t.bulge[1] + step(t, a[ip], a[i], cb(kp), cb(k));
    else if (d1 == 0 || d2 == 0) cost = t.bulge[d1 + d2] + at(ip) + at(i);
    else
      cost = t.interior[d1 + d2] + t.asymmetry * static_cast<float>(std::abs(d1 - d2)) +
             t.tmm[a[ip] << 4 | a[ip + 1] << 2 | cb(kp + 1)] + t.tmm[cb(k) << 4 | cb(k - 1) << 2 | a[i - 1]];
    v += cost + t.salt;
  }
  const int iL = ps.back().first, kL = n - 1 - ps.back().second;
  v += at(iL) + t.end[((kL + 1 < n ? cb(kL + 1) : 4) * 5 + cb(kL)) * 5 + (iL + 1 < m ? a[iL + 1] : 4)];
  return v;
}

template DuplexOligo duplex_oligo<uint64_t>(const Primer<uint64_t> &);
template DuplexOligo duplex_oligo<u128>(const Primer<u128> &);
