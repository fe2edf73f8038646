// The duplex model of deltaG: hand-worked duplexes priced from the parameter
// tables, the symmetry of a pair, degenerate primers against their variants,
// and the model never weaker than a perfect stretch priced the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "thermo/duplex_model.hpp"
#include "thermo_reference.hpp"

namespace {

// 37 C, 50 mM monovalent, no Mg2+ or dNTP.
constexpr double T = 310.15;
DGParams at37() {
  DGParams p;
  p.temperature = static_cast<float>(T);
  return p;
}

// dG at 37 C of a table entry (dH kcal/mol, dS cal/(K mol)).
constexpr double g(double dH, double dS) { return dH - T * dS / 1000.0; }

// Per base pair after the first: -T * 0.368 ln(0.050) / 1000.
const double salt = -T * 0.368 * std::log(0.050) / 1000.0;
const double init = g(0.2, -5.7);
const double GC = g(-9.8, -24.4), CG = g(-10.6, -27.2), CA = g(-8.5, -22.7), AG = g(-7.8, -21.0),
             GA = g(-8.2, -22.2), AT = g(-7.2, -20.4), GT = g(-8.4, -22.4), AA = g(-7.9, -22.2);
const double terminalAT = g(2.2, 6.9);
// GCGCAGCGCG with its complement: 9 stacks GC CG GC CA AG GC CG GC CG.
const double perfect10 = init + 4 * GC + 3 * CG + CA + AG + 9 * salt;

float model(const std::string &a, const std::string &b, const DuplexTable &t) {
  return duplex_dG(t, duplex_oligo(a.data(), a.size()), duplex_oligo(b.data(), b.size()));
}

struct Case {
  const char *name;
  const char *a;  // 5'->3'
  const char *b;  // 5'->3'
  double expected;
};

TEST(DuplexModel, HandWorkedDuplexesAt37C) {
  const Case cases[] = {
      {"perfect duplex, G.C ends: initiation + 9 stacks + 9 salt steps", "GCGCAGCGCG", "CGCGCTGCGC", perfect10},
      // A.C at the end: the top strand's 3' A and the bottom's 5' C hang on
      // the last G.C pair. An end takes, of the treatments with deltaG < 0 and
      // deltaS < 0, the one of lowest enthalpy: here the two dangling ends
      // .C/AG and CC/.G (dH -6.5, dG -1.38), not the terminal mismatch GA/CC
      // (dH -5.0, dG -0.72).
      {"mismatch at an end as two dangling ends", "GCGCAGCGCGA", "CCGCGCTGCGC",
       perfect10 + g(-2.1, -3.9) + g(-4.4, -12.6)},
      // A.G before the first G.C pair: the dangling ends AG/.C (-0.60) and
      // .G/GC (+0.03) together have the lower enthalpy (-6.9 against -6.0),
      // so they are taken although the terminal mismatch CG/GA has the lower
      // deltaG (-1.19 against -0.57).
      {"two dangling ends of lower enthalpy than the terminal mismatch", "AGCGCAGCGCG", "CGCGCTGCGCG",
       perfect10 + g(-3.7, -10.0) + g(-3.2, -10.4)},
      // T.C before the first C.G pair (the duplex above read from its other
      // strand): the terminal mismatch GC/CT (dH -4.9, dG -0.71) beats the
      // dangling ends TC/.G and .C/CG (together dH -4.2, dG -0.79).
      {"terminal mismatch", "TCGCGCTGCGC", "GCGCAGCGCGC", perfect10 + g(-4.9, -13.5)},
      // A.T pairs at both ends, no overhang: both pairs are kept with their
      // A.T penalties. Opening them so that their bases dangle would not be
      // stronger: bases that could pair with each other get no stacking.
      // Stacks AC(= GT) CG GT TG(= CA) GC CA AT TG GC CA AA AT TG GC CA.
      {"A.T ends kept, not frayed", "ACGTGCATGCAATGCA", "TGCATTGCATGCACGT",
       init + 2 * terminalAT + 2 * GT + CG + 6 * CA + 3 * GC + 2 * AT + AA + 15 * salt},
      // The top strand's A hangs 5' of the first pair, A.T: AA/.T would give
      // -0.51, but its entropy is positive (dH +0.2, dS +2.3), so the base is
      // left unstacked. Stacks AC(= GT) CG GC CG GC CA AG GC CG GC CG.
      {"dangling end of positive entropy left unstacked", "AACGCGCAGCGCG", "CGCGCTGCGCGT",
       init + terminalAT + GT + 4 * CG + 4 * GC + CA + AG + 11 * salt},
      // The bottom strand's G alone would dangle at +0.03: left unstacked.
      {"unfavourable dangling end left unstacked", "GCGCAGCGCG", "CGCGCTGCGCG", perfect10},
      // A.A in the middle: the steps CA/GA and AG/AC (= CA/GA) replace CA and
      // AG; 9 pairs, 8 salt steps.
      {"internal mismatch", "GCGCAGCGCG", "CGCGCAGCGC", init + 4 * GC + 3 * CG + 2 * g(-0.9, -4.2) + 8 * salt},
      // The top strand's A unpaired: bulge of 1 (4.0 at 37 C) plus the step
      // CG/GC across it; 9 pairs.
      {"bulge of 1", "GCGCAGCGCG", "CGCGCGCGC", init + 4 * GC + 4 * CG + 4.0 + 8 * salt},
      // TTT unpaired between two G.C closing pairs (no A.T penalty): bulge of
      // 3 (3.1 at 37 C); GCGCG and CGCGC stacks; 10 pairs.
      {"bulge of 3", "GCGCGTTTCGCGC", "GCGCGCGCGC", init + 4 * GC + 4 * CG + 3.1 + 9 * salt},
      // AA against CCC: internal loop of 5 (4.0 at 37 C), asymmetry 0.3, and
      // the mismatches closing it, CA/GC on the left and CC/GA on the right.
      {"internal loop 2x3", "GCGCAAGCGCG", "CGCGCCCCGCGC",
       init + 3 * GC + 4 * CG - CG + GC + 4.0 + 0.3 + g(-2.6, -5.9) + g(-2.7, -6.0) + 8 * salt},
      // The top strand's 3' A hangs on the last G.C pair: dangling end .C/AG.
      {"dangling end", "GCGCAGCGCGA", "CGCGCTGCGC", perfect10 + g(-2.1, -3.9)},
      // GCGATCGC is its own complement: GC CG GA AT TC(= GA) CG GC.
      {"palindrome self-dimer", "GCGATCGC", "GCGATCGC", init + 2 * GC + 2 * CG + 2 * GA + AT + 7 * salt},
      // N stands for A, C, G or T: its strongest variant, A, is the perfect duplex.
      {"degenerate primer against its variants", "GCGCNGCGCG", "CGCGCTGCGC", perfect10},
  };
  const DuplexTable t = build_duplex_table(at37());
  for (const Case &c : cases) {
    EXPECT_NEAR(model(c.a, c.b, t), c.expected, 2e-4) << c.name;
    EXPECT_NEAR(model(c.b, c.a, t), c.expected, 2e-4) << c.name << " (strands exchanged)";
  }
}

TEST(DuplexModel, DuplexFoundIsTheOneDrawn) {
  const DuplexTable t = build_duplex_table(at37());
  const std::string a = "GCGCAGCGCG", b = "CGCGCGCGC";  // the bulge of 1 above
  const Duplex d = best_duplex(t, duplex_oligo(a.data(), a.size()), duplex_oligo(b.data(), b.size()));
  EXPECT_EQ(d.dG, model(a, b, t));
  const std::vector<std::pair<int, int>> expected = {{0, 8}, {1, 7}, {2, 6}, {3, 5}, {5, 4},
                                                      {6, 3}, {7, 2}, {8, 1}, {9, 0}};
  EXPECT_EQ(d.pairs, expected);
}

TEST(DuplexModel, PricingRefusesWhatIsNoDuplex) {
  const DuplexTable t = build_duplex_table(at37());
  const std::string a = "GCGCAGCGCG", b = "CGCGCTGCGC";
  const DuplexOligo oa = duplex_oligo(a.data(), a.size()), ob = duplex_oligo(b.data(), b.size());
  auto price = [&](std::vector<std::pair<int, int>> p) {
    return price_duplex(t, oa.variants.data(), oa.length, ob.variants.data(), ob.length, p);
  };
  EXPECT_NEAR(price({{0, 9}, {1, 8}, {2, 7}, {3, 6}, {4, 5}, {5, 4}, {6, 3}, {7, 2}, {8, 1}, {9, 0}}), perfect10, 2e-4);
  EXPECT_EQ(price({}), INFINITY);
  EXPECT_EQ(price({{0, 8}}), INFINITY);          // G against G
  EXPECT_EQ(price({{1, 8}, {0, 9}}), INFINITY);  // out of order
  EXPECT_EQ(price({{0, 9}, {2, 7}}), INFINITY);  // a 1x1 "mismatch" that pairs
}

TEST(DuplexModel, NothingPairsGivesInfinityAndZeroSaltGivesInfinity) {
  const DuplexTable t = build_duplex_table(at37());
  EXPECT_EQ(model("AAAAAAAA", "AAAAAAAA", t), INFINITY);
  EXPECT_EQ(model("", "ACGT", t), INFINITY);
  DGParams none = at37();
  none.monovalent = 0.0f;
  EXPECT_EQ(model("GCGCAGCGCG", "CGCGCTGCGC", build_duplex_table(none)), INFINITY);
}

std::string random_primer(std::mt19937 &rng, int lo, int hi, const char *alphabet = "ACGT") {
  const int len = lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1));
  std::string s;
  const size_t n = std::string(alphabet).size();
  for (int k = 0; k < len; k++) s += alphabet[rng() % n];
  return s;
}

TEST(DuplexModel, DuplexDrawnPricesToTheValueFound) {
  std::mt19937 rng(29);
  const DuplexTable t = build_duplex_table(at37());
  for (int trial = 0; trial < 200; trial++) {
    const char *alphabet = trial % 2 ? "ACGT" : "GCGCAT";
    const std::string a = random_primer(rng, 10, 40, alphabet), b = random_primer(rng, 10, 40, alphabet);
    const DuplexOligo oa = duplex_oligo(a.data(), a.size()), ob = duplex_oligo(b.data(), b.size());
    const Duplex d = best_duplex(t, oa, ob);
    ASSERT_EQ(d.dG, model(a, b, t));
    ASSERT_NEAR(price_duplex(t, oa.variants.data(), oa.length, ob.variants.data(), ob.length, d.pairs), d.dG, 1e-4)
        << a << " " << b;
  }
}

TEST(DuplexModel, PairAndItsReverseGiveTheSameValueToTheLastBit) {
  std::mt19937 rng(3);
  for (const double celsius : {37.0, 60.0}) {
    DGParams p = at37();
    p.temperature = static_cast<float>(celsius + 273.15);
    p.magnesium = 1.5f;
    p.dNTP = 0.2f;
    const DuplexTable t = build_duplex_table(p);
    for (int trial = 0; trial < 300; trial++) {
      const std::string a = random_primer(rng, 8, 30), b = random_primer(rng, 8, 30);
      ASSERT_EQ(model(a, b, t), model(b, a, t)) << a << " " << b;
    }
  }
}

// Any run of consecutive Watson-Crick pairs, priced as the model prices a
// duplex of only that run (initiation, A.T penalties, stacks, salt steps,
// ends), is a duplex the model may choose: the model is never weaker.
double stretch_price(const DuplexTable &t, const std::string &a, const std::string &b, int i, int j, int len) {
  auto code = [](char ch) { return ch == 'A' ? 0 : ch == 'C' ? 1 : ch == 'G' ? 2 : 3; };
  const int m = static_cast<int>(a.size()), n = static_cast<int>(b.size());
  // pairs (i + s, j - s) for s = 0 .. len-1: a read 5'->3', b read 3'->5'
  double v = t.init;
  auto weakPair = [&](int ia) { return a[ia] == 'A' || a[ia] == 'T'; };
  v += weakPair(i) ? t.terminalAT : 0.0;
  v += weakPair(i + len - 1) ? t.terminalAT : 0.0;
  for (int s = 0; s + 1 < len; s++)
    v += t.step[code(a[i + s]) << 6 | code(a[i + s + 1]) << 4 | code(b[j - s]) << 2 | code(b[j - s - 1])] + t.salt;
  v += t.end[((i > 0 ? code(a[i - 1]) : 4) * 5 + code(a[i])) * 5 + (j + 1 < n ? code(b[j + 1]) : 4)];
  const int ie = i + len - 1, je = j - len + 1;
  v += t.end[((je > 0 ? code(b[je - 1]) : 4) * 5 + code(b[je])) * 5 + (ie + 1 < m ? code(a[ie + 1]) : 4)];
  return v;
}

TEST(DuplexModel, NeverWeakerThanTheBestPerfectStretch) {
  std::mt19937 rng(17);
  const DuplexTable t = build_duplex_table(at37());
  auto pairs = [](char x, char y) {
    return (x == 'A' && y == 'T') || (x == 'T' && y == 'A') || (x == 'C' && y == 'G') || (x == 'G' && y == 'C');
  };
  for (int trial = 0; trial < 300; trial++) {
    const std::string a = random_primer(rng, 15, 30), b = random_primer(rng, 15, 30);
    const int m = static_cast<int>(a.size()), n = static_cast<int>(b.size());
    double best = INFINITY;
    for (int i = 0; i < m; i++)
      for (int j = 0; j < n; j++)
        for (int len = 1; i + len <= m && j - len + 1 >= 0 && pairs(a[i + len - 1], b[j - len + 1]); len++)
          best = std::min(best, stretch_price(t, a, b, i, j, len));
    ASSERT_LE(model(a, b, t), best + 1e-4) << a << " " << b;
  }
}

// The recurrence written out plainly, every loop of up to 30 unpaired bases
// tried from every cell: the model's bounds and bit masks must not change a
// single value.
double plain_dG(const DuplexTable &t, const std::string &sa, const std::string &sb) {
  auto code = [](char ch) { return ch == 'A' ? 0 : ch == 'C' ? 1 : ch == 'G' ? 2 : 3; };
  const int m = static_cast<int>(sa.size()), n = static_cast<int>(sb.size());
  std::vector<int> a(m), c(n);
  for (int i = 0; i < m; i++) a[i] = code(sa[i]);
  for (int k = 0; k < n; k++) c[k] = code(sb[n - 1 - k]);
  auto pr = [&](int i, int k) { return a[i] + c[k] == 3; };
  auto st = [&](int x, int y, int x2, int y2) { return double(t.step[x << 6 | y << 4 | x2 << 2 | y2]); };
  auto atp = [&](int i) { return (a[i] == 0 || a[i] == 3) ? double(t.terminalAT) : 0.0; };
  std::vector<double> E(static_cast<size_t>(m) * n, INFINITY);
  double best = INFINITY;
  for (int i = 0; i < m; i++)
    for (int k = 0; k < n; k++) {
      if (!pr(i, k)) continue;
      double v = t.init + atp(i) + t.end[((i > 0 ? a[i - 1] : 4) * 5 + a[i]) * 5 + (k > 0 ? c[k - 1] : 4)];
      for (int ip = i - 1; ip >= 0 && i - 1 - ip <= 30; ip--)
        for (int kp = k - 1; kp >= 0 && (i - 1 - ip) + (k - 1 - kp) <= 30; kp--) {
          if (!pr(ip, kp)) continue;
          const int d1 = i - 1 - ip, d2 = k - 1 - kp;
          double cost;
          if (d1 == 0 && d2 == 0) cost = st(a[ip], a[i], c[kp], c[k]);
          else if (d1 == 1 && d2 == 1) {
            if (pr(i - 1, k - 1)) continue;
            cost = st(a[ip], a[ip + 1], c[kp], c[kp + 1]) + st(a[i - 1], a[i], c[k - 1], c[k]);
          } else if (d1 + d2 == 1) cost = t.bulge[1] + st(a[ip], a[i], c[kp], c[k]);
          else if (d1 == 0 || d2 == 0) cost = t.bulge[d1 + d2] + atp(ip) + atp(i);
          else
            cost = t.interior[d1 + d2] + t.asymmetry * std::abs(d1 - d2) + t.tmm[a[ip] << 4 | a[ip + 1] << 2 | c[kp + 1]] +
                   t.tmm[c[k] << 4 | c[k - 1] << 2 | a[i - 1]];
          v = std::min(v, E[static_cast<size_t>(ip) * n + kp] + cost + t.salt);
        }
      E[static_cast<size_t>(i) * n + k] = v;
      best = std::min(best, v + atp(i) + t.end[((k + 1 < n ? c[k + 1] : 4) * 5 + c[k]) * 5 + (i + 1 < m ? a[i + 1] : 4)]);
    }
  return best;
}

TEST(DuplexModel, BoundsChangeNoValue) {
  std::mt19937 rng(23);
  for (const double celsius : {25.0, 37.0, 60.0}) {
    DGParams p = at37();
    p.temperature = static_cast<float>(celsius + 273.15);
    const DuplexTable t = build_duplex_table(p);
    for (int trial = 0; trial < 200; trial++) {
      // GC-rich and AT-rich strands too, where loops between helices pay off
      const char *alphabet = trial % 3 == 0 ? "ACGT" : trial % 3 == 1 ? "GCGCAT" : "ATATGC";
      // every tenth pair longer than 64 bases, as tagged primers can be
      const int lo = trial % 10 == 9 ? 60 : 10, hi = trial % 10 == 9 ? 128 : 40;
      const std::string a = random_primer(rng, lo, hi, alphabet), b = random_primer(rng, lo, hi, alphabet);
      ASSERT_NEAR(model(a, b, t), plain_dG(t, a, b), 1e-4) << a << " " << b << " at " << celsius;
    }
  }
}

// The same recurrence in single precision, every sum added in the order the
// model adds it (float addition is not associative) and the strands ordered
// as the model orders them, so that any skipping of work the model does can
// be held to the exact bits of the full search.
float plain_dG_float(const DuplexTable &t, std::string sa, std::string sb) {
  if (sa.size() != sb.size() ? sb.size() < sa.size() : sb < sa) std::swap(sa, sb);
  auto code = [](char ch) { return ch == 'A' ? 0 : ch == 'C' ? 1 : ch == 'G' ? 2 : 3; };
  const int m = static_cast<int>(sa.size()), n = static_cast<int>(sb.size());
  std::vector<int> a(m), c(n);
  for (int i = 0; i < m; i++) a[i] = code(sa[i]);
  for (int k = 0; k < n; k++) c[k] = code(sb[n - 1 - k]);
  auto pr = [&](int i, int k) { return a[i] + c[k] == 3; };
  auto st = [&](int x, int y, int x2, int y2) { return t.step[x << 6 | y << 4 | x2 << 2 | y2]; };
  auto atp = [&](int i) { return (a[i] == 0 || a[i] == 3) ? t.terminalAT : 0.0f; };
  auto endOf = [&](int x5, int y, int x3) { return t.end[(x5 * 5 + y) * 5 + x3]; };
  std::vector<float> E(static_cast<size_t>(m) * n, INFINITY);
  float best = INFINITY;
  for (int i = 0; i < m; i++)
    for (int k = 0; k < n; k++) {
      if (!pr(i, k)) continue;
      float v = (t.init + atp(i)) + endOf(i > 0 ? a[i - 1] : 4, a[i], k > 0 ? c[k - 1] : 4);
      for (int ip = i - 1; ip >= 0 && i - 1 - ip <= 30; ip--)
        for (int kp = k - 1; kp >= 0 && (i - 1 - ip) + (k - 1 - kp) <= 30; kp--) {
          if (!pr(ip, kp)) continue;
          const int d1 = i - 1 - ip, d2 = k - 1 - kp;
          const float e = E[static_cast<size_t>(ip) * n + kp];
          float w;
          if (d1 == 0 && d2 == 0) w = e + st(a[ip], a[i], c[kp], c[k]) + t.salt;
          else if (d1 == 1 && d2 == 1) {
            if (pr(i - 1, k - 1)) continue;
            w = e + st(a[ip], a[ip + 1], c[kp], c[kp + 1]) + st(a[i - 1], a[i], c[k - 1], c[k]) + t.salt;
          } else if (d1 + d2 == 1) w = e + t.bulge[1] + st(a[ip], a[i], c[kp], c[k]) + t.salt;
          else if (d1 == 0 || d2 == 0) w = e + t.bulge[d1 + d2] + atp(ip) + atp(i) + t.salt;
          else
            w = e + t.interior[d1 + d2] + t.asymmetry * static_cast<float>(std::abs(d1 - d2)) +
                t.tmm[a[ip] << 4 | a[ip + 1] << 2 | c[kp + 1]] + t.tmm[c[k] << 4 | c[k - 1] << 2 | a[i - 1]] + t.salt;
          v = std::min(v, w);
        }
      E[static_cast<size_t>(i) * n + k] = v;
      best = std::min(best, v + atp(i) + endOf(k + 1 < n ? c[k + 1] : 4, c[k], i + 1 < m ? a[i + 1] : 4));
    }
  return best;
}

TEST(DuplexModel, SameBitsAsTheFullSearch) {
  std::mt19937 rng(31);
  for (const double celsius : {25.0, 37.0, 45.0, 60.0}) {
    DGParams p = at37();
    p.temperature = static_cast<float>(celsius + 273.15);
    if (celsius == 60.0) p.magnesium = 1.5f, p.dNTP = 0.2f;
    const DuplexTable t = build_duplex_table(p);
    for (int trial = 0; trial < 1200; trial++) {
      // primer-like pairs, GC- and AT-rich ones, self-pairs, a few over 64 bases
      const char *alphabet = trial % 3 == 0 ? "ACGT" : trial % 3 == 1 ? "GCGCAT" : "ATATGC";
      const int lo = trial % 40 == 39 ? 60 : 15, hi = trial % 40 == 39 ? 128 : 32;
      const std::string a = random_primer(rng, lo, hi, alphabet);
      const std::string b = trial % 25 == 0 ? a : random_primer(rng, lo, hi, alphabet);
      const float expected = plain_dG_float(t, a, b), found = model(a, b, t);
      ASSERT_TRUE(thermo_test::same_float(found, expected)) << a << " " << b << " at " << celsius << ": " << found
                                                             << " against " << expected;
    }
  }
}

// Every concrete variant of an IUPAC primer (few degenerate bases here).
std::vector<std::string> variants_of(const std::string &primer) {
  std::vector<std::string> out = {""};
  for (const char code : primer) {
    const unsigned set = thermo_test::base_set(code);  // A = 1, C = 2, G = 4, T = 8
    std::vector<std::string> next;
    for (const std::string &v : out)
      for (int b = 0; b < 4; b++)
        if (set & (1u << b)) next.push_back(v + "ACGT"[b]);
    out = std::move(next);
  }
  return out;
}

TEST(DuplexModel, DegeneratePairHasTheBitsOfItsStrongestVariantPairInTheFullSearch) {
  std::mt19937 rng(37);
  for (const double celsius : {37.0, 45.0}) {
    DGParams p = at37();
    p.temperature = static_cast<float>(celsius + 273.15);
    const DuplexTable t = build_duplex_table(p);
    for (int trial = 0; trial < 60; trial++) {
      // one or two degenerate codes in each primer, GC-rich strands in every other pair
      std::string a = random_primer(rng, 15, 30, trial % 2 ? "ACGT" : "GCGCAT");
      std::string b = random_primer(rng, 15, 30, trial % 2 ? "ACGT" : "GCGCAT");
      for (std::string *s : {&a, &b})
        for (int d = 0; d <= trial % 2; d++) (*s)[rng() % s->size()] = "RYSWKMBDHVN"[rng() % 11];
      float expected = INFINITY;
      for (const std::string &va : variants_of(a))
        for (const std::string &vb : variants_of(b)) expected = std::min(expected, plain_dG_float(t, va, vb));
      const float found = model(a, b, t);
      ASSERT_TRUE(thermo_test::same_float(found, expected)) << a << " " << b << " at " << celsius << ": " << found
                                                             << " against " << expected;
    }
  }
}

TEST(DuplexModel, DegeneratePrimerIsItsStrongestVariantOrABoundNeverStronger) {
  std::mt19937 rng(5);
  const DuplexTable t = build_duplex_table(at37());
  auto concrete = [&](const std::string &a, const std::string &b) {
    // every variant of a (at most 4^3 here) against b
    const std::string bases = "ACGT";
    double best = INFINITY;
    std::string v = a;
    std::vector<size_t> at;
    for (size_t p = 0; p < a.size(); p++)
      if (a[p] == 'N') at.push_back(p);
    for (int choice = 0; choice < (1 << (2 * at.size())); choice++) {
      for (size_t q = 0; q < at.size(); q++) v[at[q]] = bases[(choice >> (2 * q)) & 3];
      best = std::min(best, static_cast<double>(model(v, b, t)));
    }
    return best;
  };
  for (int trial = 0; trial < 40; trial++) {
    std::string a = random_primer(rng, 15, 25);
    for (int k = 0; k < 3; k++) a[rng() % a.size()] = 'N';
    const std::string b = random_primer(rng, 15, 25);
    ASSERT_EQ(model(a, b, t), concrete(a, b)) << a << " " << b;
  }
  // Four Ns are 256 variants, more than are kept: the value is that of the
  // variants kept, never stronger than the strongest of all.
  const std::string a = "GCGCNNNNGCGCG", b = "CGCGCATATGCGC";
  const DuplexOligo o = duplex_oligo(a.data(), a.size());
  EXPECT_TRUE(o.capped);
  EXPECT_EQ(o.numVariants, DUPLEX_MAX_VARIANTS);
  EXPECT_GE(model(a, b, t), concrete(a, b));
}

TEST(DuplexModel, OligoOfAnEncodedPrimerReadsItsBases) {
  const std::string text = "ACGTRYN";
  const DuplexOligo direct = duplex_oligo(text.data(), text.size());
  EXPECT_EQ(duplex_oligo(encode_primer<uint64_t>(text.data(), text.size())).codes, direct.codes);
  EXPECT_EQ(duplex_oligo(encode_primer<u128>(text.data(), text.size())).codes, direct.codes);
  const std::string plain = "GATTACA";
  const DuplexOligo p = duplex_oligo(encode_primer<uint64_t>(plain.data(), plain.size()));
  EXPECT_EQ(p.numVariants, 1);
  EXPECT_EQ(std::vector<uint8_t>(p.variants.begin(), p.variants.end()),
            (std::vector<uint8_t>{2, 0, 3, 3, 0, 1, 0}));
  EXPECT_EQ(direct.numVariants, 2 * 2 * 4);
}

}  // namespace
