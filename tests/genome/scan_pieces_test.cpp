// Long sequences scanned in pieces by the whole thread team: at every piece
// length, down to a single base, and at one and two threads, the scan records
// the events of a scan of each whole sequence, in the same order and with the
// same counters, and these agree with the letter-by-letter reference. The
// genomes are dense with primer sites on both strands, with and without
// mismatches, N runs and lower case, so that pieces begin and end inside
// sites, inside N runs and right beside them.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <climits>
#include <random>
#include <tuple>

#include "genome/amplicons.hpp"
#include "genome/genome_scan.hpp"
#include "genome/mismatch_lookup.hpp"
#include "genome/primer_lookup.hpp"
#include "genome_fixtures.hpp"

using namespace ambrel_test;
using namespace genome_test;

namespace {

// An event as recorded, with its primer's name.
using Recorded = std::tuple<int32_t, uint32_t, int32_t, int32_t, int32_t, std::string>;

// What a scan leaves behind: names, every list's events in the order they
// were recorded and its capacity, and the hit counters.
struct ScanRecord {
  std::vector<std::string> names;
  std::vector<std::vector<Recorded>> events;
  std::vector<size_t> capacities;
  std::vector<int32_t> hits;
  bool operator==(const ScanRecord &) const = default;
};

// Placement with at most k mismatches; exactLookup: the exact lookup table.
constexpr int exactLookup = -1;
// A piece length no test sequence reaches: every sequence is scanned whole.
constexpr uint32_t wholeSequences = UINT32_MAX;

ScanRecord scan_with(const std::string &primerText, FILE *genome, int k, uint32_t pieceBases) {
  PrimerSet set = primers_from_text(primerText);
  std::vector<int32_t> of;
  auto amps = pair_amplicons(set, of);
  MismatchTable table;
  ScanRecord r;
  {
    StderrCapture quiet;  // the note on primers over 32 bases
    if (k == exactLookup)
      EXPECT_TRUE(build_lookup_table(amps, set));
    else
      EXPECT_TRUE(build_mismatch_table(amps, set, k, table));
    primerHits.assign(static_cast<size_t>(set.numPrimers), 0);
    for (const SeqName &n : scan_genome(genome, false, k == exactLookup ? nullptr : &table, false, nullptr, pieceBases))
      r.names.push_back(n.data());
  }
  std::fclose(genome);
  for (size_t s = 0; s < r.names.size(); s++) {
    const std::vector<AmpliconEvent> &list = eventLists[s].events;
    r.events.emplace_back();
    for (const AmpliconEvent &e : list)
      r.events.back().emplace_back(e.end, e.start, e.amplicon, e.code, e.mismatches, e.name);
    r.capacities.push_back(list.capacity());
  }
  r.hits = primerHits;
  free_lookup_state();
  return r;
}

// The events as the reference gives them: sorted, without names.
RefEvents sorted_events(const ScanRecord &r) {
  RefEvents out;
  for (const auto &list : r.events) {
    std::vector<RefEvent> ev;
    for (const auto &[end, start, amplicon, code, mismatches, name] : list)
      ev.emplace_back(end, start, amplicon, code, mismatches);
    std::sort(ev.begin(), ev.end());
    out.push_back(ev);
  }
  return out;
}

// A panel of four amplicons (primers of 16 to 36 bases, one degenerate) and
// a genome of a long sequence, a short one and a middle one, with sites one
// after the other, up to 20 bases apart: as written or reverse-complemented, up to two bases
// changed outside the 3' end, and N runs of 1 to 80 bases between and over them.
struct DenseGenome {
  std::string primerText;
  std::vector<RefPrimer> primers;
  std::vector<GenomeRecord> records;
};

DenseGenome dense_genome(unsigned seed) {
  std::mt19937 rng(seed);
  DenseGenome d;
  std::vector<std::string> bases;
  for (int a = 0; a < 4; a++)
    for (int side = 0; side < 2; side++) {
      std::string p = random_bases(rng, 16 + rng() % 21);
      if (a == 3 && side == 0) p[rng() % (p.size() - 3)] = 'R';
      bases.push_back(p);
      add_primer(d.primerText, d.primers, p, a, side);
    }
  const std::string letters = "ACGT";
  for (size_t len : {4099u, 150u, 1203u}) {
    std::vector<std::pair<size_t, std::string>> sites;
    for (size_t at = rng() % 20;;) {
      std::string p = concrete_variant(bases[rng() % bases.size()], rng);
      for (int m = static_cast<int>(rng() % 3); m > 0; m--) p[rng() % (p.size() - 3)] = letters[rng() % 4];
      if (rng() % 2) p = reverse_complement(p);
      if (at + p.size() > len) break;
      sites.push_back({at, p});
      at += p.size() + rng() % 20;
    }
    std::string b = plant(len, static_cast<unsigned>(rng()), sites);
    for (size_t n = 0; n < len / 300; n++) {
      size_t at = rng() % len, run = 1 + rng() % (n % 4 == 0 ? 80 : 6);
      if (at + run <= len) b.replace(at, run, std::string(run, 'N'));
    }
    for (size_t i = rng() % 500; i < len && i < 700; i++) b[i] = static_cast<char>(b[i] | 0x20);
    d.records.push_back({"chr" + std::to_string(d.records.size() + 1), b});
  }
  return d;
}

// Piece lengths: single bases, lengths about the window and the seeds' reach
// (32 to 63 bases), odd ones and one longer than the short sequences.
const uint32_t pieceLengths[] = {1, 2, 3, 4, 5, 7, 31, 32, 33, 61, 64, 65, 100, 257, 1000};

class ScanPieces : public ::testing::Test {
 protected:
  TempDir dir;
  void TearDown() override { omp_set_num_threads(2); }

  // Every piece length at one and two threads gives the record of the
  // scan of whole sequences.
  void expect_pieces_alike(const std::string &primerText, const std::string &file, int k,
                           const ScanRecord &whole) {
    for (int threads : {1, 2}) {
      omp_set_num_threads(threads);
      for (uint32_t piece : pieceLengths) {
        SCOPED_TRACE("pieces of " + std::to_string(piece) + " at " + std::to_string(threads) + " threads");
        EXPECT_EQ(scan_with(primerText, open_read(file), k, piece), whole);
      }
    }
  }
};

TEST_F(ScanPieces, EveryPieceLengthRecordsWhatTheWholeScanRecordsAndTheReferenceFinds) {
  for (unsigned seed : {1u, 2u}) {
    SCOPED_TRACE("genome " + std::to_string(seed));
    const DenseGenome d = dense_genome(seed);
    struct Form {
      const char *name;
      std::string contents;
      uint32_t firstPos;
    } forms[] = {
        {"g.2bit", make_2bit(d.records), 1},
        {"g.be.2bit", make_2bit(d.records, true), 1},
        {"g.fa", make_fasta(d.records, 60), 0},
        {"one-line.fa", make_fasta(d.records, 0), 0},
        {"crlf.fa", make_fasta(d.records, 7, "\r\n"), 0},
    };
    for (const Form &form : forms) {
      const std::string file = dir.write(form.name, form.contents);
      for (int k : {exactLookup, 1, 2}) {
        SCOPED_TRACE(std::string(form.name) + " with k " + std::to_string(k));
        omp_set_num_threads(1);
        const ScanRecord whole = scan_with(d.primerText, open_read(file), k, wholeSequences);
        ASSERT_EQ(whole.names.size(), 3u);
        EXPECT_EQ(sorted_events(whole), reference(d.records, d.primers, std::max(k, 0), form.firstPos));
        EXPECT_GT(whole.events[0].size(), 40u);
        expect_pieces_alike(d.primerText, file, k, whole);
      }
    }
  }
}

// Letters that stand for several bases, over sites and near piece cuts, are
// matched by the bases they share with a primer, whole or in pieces.
TEST_F(ScanPieces, LettersForSeveralBasesMatchAlikeInEveryPiece) {
  DenseGenome d = dense_genome(3);
  std::mt19937 rng(7);
  const std::string codes = "RYSWKMBDHVrykm";
  for (GenomeRecord &rec : d.records)
    for (size_t n = 0; n < rec.bases.size() / 40; n++) {
      char &b = rec.bases[rng() % rec.bases.size()];
      if ((b | 0x20) != 'n') b = codes[rng() % codes.size()];
    }
  for (const auto &[name, lineLength] : {std::pair<const char *, int>{"g.fa", 60}, {"one-line.fa", 0}}) {
    const std::string file = dir.write(name, make_fasta(d.records, lineLength));
    for (int k : {exactLookup, 1, 2}) {
      SCOPED_TRACE(std::string(name) + " with k " + std::to_string(k));
      omp_set_num_threads(1);
      const ScanRecord whole = scan_with(d.primerText, open_read(file), k, wholeSequences);
      EXPECT_EQ(sorted_events(whole), reference(d.records, d.primers, std::max(k, 0), 0));
      expect_pieces_alike(d.primerText, file, k, whole);
    }
  }
}

// A .2bit stream that cannot be mapped is read whole into memory and then
// scanned in pieces like a mapped one.
TEST_F(ScanPieces, UnmappedTwoBitStreamIsScannedInPiecesAlike) {
  const DenseGenome d = dense_genome(3);
  std::string image = make_2bit(d.records);
  for (int k : {exactLookup, 2}) {
    SCOPED_TRACE(k);
    omp_set_num_threads(1);
    const ScanRecord whole = scan_with(d.primerText, fmemopen(image.data(), image.size(), "r"), k, wholeSequences);
    EXPECT_EQ(sorted_events(whole), reference(d.records, d.primers, std::max(k, 0), 1));
    for (int threads : {1, 2}) {
      omp_set_num_threads(threads);
      for (uint32_t piece : {1u, 33u, 64u, 1000u})
        EXPECT_EQ(scan_with(d.primerText, fmemopen(image.data(), image.size(), "r"), k, piece), whole)
            << piece << " bases a piece at " << threads << " threads";
    }
  }
}

// FASTA text in which a piece may not begin anywhere: a NUL byte ends the
// bases of its 255-character stretch of a line, and runs of blanks hold no
// bases for the window before a piece.
TEST_F(ScanPieces, FastaWithNulBytesAndBlankRunsIsCutOnlyWhereTheScanAgrees) {
  const DenseGenome d = dense_genome(4);
  std::string text = make_fasta(d.records, 0);
  std::mt19937 rng(9);
  const size_t firstBase = text.find('\n') + 1;
  for (int n = 0; n < 12; n++) text.insert(firstBase + rng() % 4000, n % 3 ? std::string(1, '\0') : std::string("\0ACGT", 5));
  for (int n = 0; n < 12; n++) text.insert(firstBase + rng() % 4000, std::string(1 + rng() % 300, n % 2 ? ' ' : '\t'));
  const std::string file = dir.write("odd.fa", text);
  for (int k : {exactLookup, 2}) {
    SCOPED_TRACE(k);
    omp_set_num_threads(1);
    const ScanRecord whole = scan_with(d.primerText, open_read(file), k, wholeSequences);
    EXPECT_GT(whole.events[0].size(), 10u);
    expect_pieces_alike(d.primerText, file, k, whole);
  }
}

}  // namespace
