// The panel monitor against a plain letter-by-letter search: best sites in
// random genomes with planted mismatches, N runs, IUPAC letters, indels and
// reverse-strand hits; and the tables of a small stream of genomes with each
// kind of change.
#include "genome/monitor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace {

using ambrel_test::capture;
using ambrel_test::primers_from_text;
using ambrel_test::random_bases;
using ambrel_test::reverse_complement;
using ambrel_test::StderrCapture;

// The bases an IUPAC letter stands for; none for N in a genome and for
// letters that name no base.
std::string bases_of(char letter, bool genome) {
  static const std::map<char, std::string> sets = {
      {'A', "A"},   {'C', "C"},   {'G', "G"},   {'T', "T"},   {'R', "AG"},  {'Y', "CT"},   {'S', "CG"},  {'W', "AT"},
      {'K', "GT"},  {'M', "AC"},  {'B', "CGT"}, {'D', "AGT"}, {'H', "ACT"}, {'V', "ACG"}, {'N', "ACGT"}};
  const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  if (genome && up == 'N') return "";
  auto it = sets.find(up);
  return it == sets.end() ? "" : it->second;
}

bool letters_match_slowly(char primer, char genome) {
  for (char b : bases_of(primer, false))
    if (bases_of(genome, true).find(b) != std::string::npos) return true;
  return false;
}

// The same, looked up: the reference search compares millions of letters.
bool letters_match(char primer, char genome) {
  static const std::vector<uint8_t> table = [] {
    std::vector<uint8_t> t(256 * 256);
    for (int p = 0; p < 256; p++)
      for (int g = 0; g < 256; g++) t[size_t(p) * 256 + size_t(g)] = letters_match_slowly(char(p), char(g));
    return t;
  }();
  return table[size_t(static_cast<unsigned char>(primer)) * 256 + static_cast<unsigned char>(genome)];
}

char complement_letter(char c) {
  static const std::string from = "ACGTRYSWKMBDHVN", to = "TGCAYRSWMKVHDBN";
  return to[from.find(c)];
}

std::string reverse_complement_iupac(const std::string &s) {
  std::string r(s.rbegin(), s.rend());
  for (char &c : r) c = complement_letter(c);
  return r;
}

// A genome's letters as the monitor reads them: everything but letters dropped.
std::string genome_letters(const std::string &text) {
  std::string g;
  for (char c : text)
    if (std::isalpha(static_cast<unsigned char>(c))) g.push_back(c);
  return g;
}

struct Best {
  int mismatches, end;  // end: mismatches among the last 5 primer bases
};

// Every start on both strands, letter by letter.
Best reference_best(const std::string &primer, const std::string &genome, int limit) {
  Best best{limit + 1, 6};
  const size_t len = primer.size();
  for (size_t pos = 0; pos + len <= genome.size(); pos++) {
    for (int strand = 0; strand < 2; strand++) {
      int mm = 0, end = 0;
      for (size_t j = 0; j < len; j++) {
        // j counts along the primer from its 5' end.
        const char g = strand == 0 ? genome[pos + j] : genome[pos + len - 1 - j];
        const char p = strand == 0 ? primer[j] : complement_letter(primer[j]);
        if (letters_match(p, g)) continue;
        mm++;
        end += j + 5 >= len;
      }
      if (mm <= limit && (mm < best.mismatches || (mm == best.mismatches && end < best.end))) best = {mm, end};
    }
  }
  return best;
}

std::vector<uint8_t> genome_codes(const std::string &text) {
  std::vector<uint8_t> codes;
  for (char c : genome_letters(text)) {
    int code = base_code(static_cast<unsigned char>(c));
    codes.push_back(code == 0 || code == 15 ? noBase : static_cast<uint8_t>(code));
  }
  return codes;
}

std::string fasta_of(const std::vector<std::pair<std::string, std::string>> &records) {
  std::string text;
  for (const auto &[name, seq] : records) text += ">" + name + "\n" + seq + "\n";
  return text;
}

// A panel of amplicons cut from `reference`: forward primers as they read,
// reverse primers reverse-complemented, some with an alternate of each side.
struct TestPanel {
  std::string fasta;
  std::vector<std::string> primers;  // in file order
};

TestPanel cut_panel(const std::string &reference, std::mt19937 &rng, int amplicons) {
  TestPanel panel;
  const size_t step = reference.size() / static_cast<size_t>(amplicons);
  for (int a = 0; a < amplicons; a++) {
    const size_t start = static_cast<size_t>(a) * step + 5;
    auto add = [&](const std::string &name, std::string seq) {
      panel.fasta += ">" + name + "\n" + seq + "\n";
      panel.primers.push_back(seq);
    };
    const size_t lf = 18 + rng() % 13, lr = 18 + rng() % 13;
    const std::string stem = "amp" + std::to_string(a) + "-";
    add(stem + "F", reference.substr(start, lf));
    add(stem + "R", reverse_complement(reference.substr(start + step / 2, lr)));
    if (a % 3 == 0) {
      add(stem + "G", reference.substr(start + 3, lf));
      add(stem + "S", reverse_complement(reference.substr(start + step / 2 - 4, lr)));
    }
    if (a % 4 == 1) {
      // A degenerate primer: two bases made IUPAC sets that hold them.
      std::string deg = reference.substr(start + 40, 24);
      deg[3] = deg[3] == 'A' || deg[3] == 'G' ? 'R' : 'Y';
      deg[10] = 'N';
      add(stem + "P", deg);
    }
  }
  return panel;
}

// A genome derived from the reference by the kind of change real genomes carry.
std::string derive(const std::string &reference, std::mt19937 &rng, int kind) {
  std::string g = reference;
  auto pos = [&]() { return rng() % g.size(); };
  const std::string acgt = "ACGT";
  switch (kind) {
    case 0: break;  // the reference itself
    case 1:         // point changes
      for (int i = 0; i < 40; i++) g[pos()] = acgt[rng() % 4];
      break;
    case 2:  // N runs, one long
      for (int i = 0; i < 5; i++) {
        size_t at = pos();
        g.replace(at, std::min<size_t>(rng() % 30, g.size() - at), std::string(std::min<size_t>(rng() % 30, g.size() - at), 'N'));
      }
      g.replace(g.size() / 3, 400, std::string(400, 'N'));
      break;
    case 3:  // deletions and insertions, shifting the places
      for (int i = 0; i < 6; i++) g.erase(pos(), rng() % 12);
      for (int i = 0; i < 6; i++) g.insert(pos(), random_bases(rng, rng() % 12));
      break;
    case 4:  // IUPAC letters, lower case, gaps and line ends of aligned FASTA
      for (int i = 0; i < 30; i++) g[pos()] = "RYSWKMBDHVN"[rng() % 11];
      for (size_t i = 0; i < g.size(); i += 7) g[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(g[i])));
      for (int i = 0; i < 10; i++) g.insert(pos(), "--");
      for (size_t i = 70; i < g.size(); i += 71) g.insert(i, "\r\n");
      break;
    case 5:  // the whole genome reverse-complemented (every hit on the other strand), with changes
      g = reverse_complement(g);
      for (int i = 0; i < 30; i++) g[pos()] = acgt[rng() % 4];
      break;
    case 6:  // rearranged: halves swapped, so that primers lie far from their places
      g = g.substr(g.size() / 2) + g.substr(0, g.size() / 2);
      for (int i = 0; i < 30; i++) g[pos()] = acgt[rng() % 4];
      break;
    case 7:  // heavy changes: many primers beyond the limit
      for (int i = 0; i < 600; i++) g[pos()] = acgt[rng() % 4];
      break;
    case 8:  // a fragment shorter than some primers
      g = g.substr(100, 20);
      break;
  }
  return g;
}

constexpr int kinds = 9;

TEST(Monitor, BestSitesAgreeWithALetterByLetterSearch) {
  for (int limit : {0, 2, 6}) {
    std::mt19937 rng(17 + limit);
    const std::string reference = random_bases(rng, 3000);
    const TestPanel tp = cut_panel(reference, rng, 12);
    const PrimerSet set = primers_from_text(tp.fasta);
    ASSERT_EQ(set.numPrimers, static_cast<int>(tp.primers.size()));
    MonitorPanel panel = prepare_monitor_panel(set, limit);
    set_monitor_reference(panel, genome_codes(reference), "ref");
    MonitorScratch scratch;
    for (int round = 0; round < 2; round++)
      for (int kind = 0; kind < kinds; kind++) {
        const std::string text = derive(reference, rng, kind);
        const std::string letters = genome_letters(text);
        const std::vector<uint8_t> codes = genome_codes(text);
        std::vector<PrimerSite> sites;
        find_best_sites(panel, codes, sites, scratch);
        for (size_t p = 0; p < tp.primers.size(); p++) {
          SCOPED_TRACE("limit " + std::to_string(limit) + ", kind " + std::to_string(kind) + ", primer " +
                       std::to_string(p));
          const Best want = reference_best(tp.primers[p], letters, limit);
          const PrimerSite &got = sites[p];
          if (want.mismatches > limit) {
            EXPECT_GT(got.mismatches, limit);
            continue;
          }
          EXPECT_EQ(got.mismatches, want.mismatches);
          EXPECT_EQ(got.endMismatches, want.end);
          // The site given has the counts given.
          const std::string &primer = tp.primers[p];
          ASSERT_LE(got.position + primer.size(), letters.size());
          const std::string placed = got.strand == '+' ? primer : reverse_complement_iupac(primer);
          int mm = 0;
          for (size_t j = 0; j < placed.size(); j++) mm += !letters_match(placed[j], letters[got.position + j]);
          EXPECT_EQ(mm, got.mismatches);
          EXPECT_EQ(static_cast<int>(mismatch_positions(panel, static_cast<int>(p), codes, got).size()), mm);
        }
      }
  }
}

// Three amplicons with an alternate each side on a small reference.
struct SmallPanel {
  std::string reference;
  std::string fasta;
  std::string f, g, r, s;  // amplicon a's primers as written
};

SmallPanel small_panel() {
  SmallPanel p;
  p.reference = random_bases(900, 5);
  p.f = p.reference.substr(100, 22);
  p.g = p.reference.substr(110, 22);
  p.r = reverse_complement(p.reference.substr(400, 22));
  p.s = reverse_complement(p.reference.substr(380, 22));
  p.fasta = ">a-F\n" + p.f + "\n>a-G\n" + p.g + "\n>a-R\n" + p.r + "\n>a-S\n" + p.s + "\n>b-F\n" +
            p.reference.substr(600, 24) + "\n>b-R\n" + reverse_complement(p.reference.substr(820, 24)) + "\n";
  return p;
}

// The genome with its bases at `at` changed.
std::string changed(std::string genome, std::initializer_list<size_t> at) {
  for (size_t i : at) genome[i] = genome[i] == 'A' ? 'C' : 'A';
  return genome;
}

struct RunOutput {
  bool ok;
  std::string primers, amplicons, detail, err;
};

RunOutput run_monitor(const std::string &fastaPanel, const std::string &genomes, int limit = 6) {
  const PrimerSet set = primers_from_text(fastaPanel);
  MonitorPanel panel = prepare_monitor_panel(set, limit);
  MonitorTally tally;
  RunOutput out;
  StderrCapture err;
  out.detail = capture([&](FILE *detail) {
    FILE *in = fmemopen(const_cast<char *>(genomes.data()), genomes.size(), "rb");
    if (genomes.empty()) in = std::tmpfile();
    out.ok = monitor_genomes(in, "genomes.fa", panel, {limit, false, detail}, tally);
  });
  out.err = err.text();
  if (out.ok) {
    out.primers = capture([&](FILE *f) { write_monitor_primers(f, panel, tally, set); });
    out.amplicons = capture([&](FILE *f) { write_monitor_amplicons(f, panel, tally); });
  }
  return out;
}

TEST(Monitor, TablesCountEachKindOfChange) {
  const SmallPanel p = small_panel();
  const std::string &ref = p.reference;
  // a-F covers 100..121 and a-G 110..131 (3' ends at the right), a-S
  // 380..401 and a-R 400..421 (3' ends at the left).
  const std::string twoInF = changed(ref, {110, 107});    // F: 12th and 15th from its 3' end; G: its 5' base
  const std::string endOfF = changed(ref, {119});         // F: 3rd from its 3' end; G: 13th
  const std::string endOfBothLeft = changed(ref, {120, 131});  // F: 2nd; G: 12th and last
  std::string rightGone = ref;
  rightGone.replace(370, 60, std::string(60, 'N'));
  const std::string genomes = fasta_of({{"ref", ref},
                                        {"twoInF", twoInF},
                                        {"endOfF", endOfF},
                                        {"endOfBothLeft", endOfBothLeft},
                                        {"rightGone", rightGone},
                                        {"empty", ""}});
  RunOutput out = run_monitor(p.fasta, genomes);
  ASSERT_TRUE(out.ok) << out.err;
  EXPECT_EQ(out.primers,
            "primer\tgenomes\texact\tmm1\tmm2\tmm3plus\tabsent\tmm_last5\tworst_genome\n"
            "a-F\t6\t2\t2\t1\t0\t1\t2\tempty\n"
            "a-G\t6\t2\t2\t1\t0\t1\t1\tempty\n"
            "a-R\t6\t4\t0\t0\t0\t2\t0\trightGone\n"
            "a-S\t6\t4\t0\t0\t0\t2\t0\trightGone\n"
            "b-F\t6\t5\t0\t0\t0\t1\t0\tempty\n"
            "b-R\t6\t5\t0\t0\t0\t1\t0\tempty\n");
  EXPECT_EQ(out.amplicons,
            "amplicon\tgenomes\tat_risk\tabsent\n"
            "a\t6\t3\t2\n"
            "b\t6\t1\t1\n");
}

}  // namespace
