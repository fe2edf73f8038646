// The visual report of a run: one self-contained HTML page (inline CSS and SVG,
// no script, nothing fetched) with the run's settings, the amplicons on the
// genome coloured by pool, each pool's bond histogram and worst bonds, the
// interaction heatmap of the groups ordered by pool, and the panel against
// many genomes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// One bar of a histogram: the value it stands for (a score, or a deltaG
// bucket: -bucket/2 kcal/mol) and how many primer pairs have it.
struct HistogramBar {
  int32_t value = 0;
  uint64_t count = 0;
};

// One of the strongest bonds of a pool: the two primers, the value as it is
// printed in the bond listing ("score 7", "dG = -9.1") and the listing's
// drawing of the bond as text.
struct ReportBond {
  std::string first;
  std::string second;
  std::string value;
  std::string drawing;
};

struct ReportPool {
  int groups = 0;
  int primers = 0;
  std::vector<HistogramBar> histogram;  // every pair of primers in the pool, self pairs included
  std::vector<ReportBond> worst;        // strongest first
};

// A product found in the genome: sequence (index into ReportData::sequences),
// first and last base as the genome check reports them, and its amplicon.
struct ReportProduct {
  int32_t sequence = 0;
  uint32_t start = 0;
  uint32_t end = 0;
  int32_t amplicon = 0;
};

struct ReportAmplicon {
  std::string name;           // "forward/reverse"
  int32_t pool = -1;          // from 0; -1 before pooling
  bool overlapsInPool = false;  // overlaps another amplicon of its pool
  bool found = false;
};

// The group interaction matrix as the pool search saw it: the triangular
// table over the primers (values on the group leaders' entries), and the
// groups in the order to draw them (by pool), each with its leader, pool and
// a name to show.
struct ReportHeatmap {
  const int32_t *pairValue = nullptr;  // null: no heatmap
  int32_t numPrimers = 0;
  std::vector<int32_t> leader;
  std::vector<int32_t> pool;
  std::vector<std::string> name;
};

// The panel against many genomes (--monitor=): per primer, in how many
// genomes its best site has 0, 1, 2, or 3 or more mismatches, in how many it
// is absent and in how many a mismatch hits its last 5 bases; per amplicon,
// where its main pair lies on the reference and in how many genomes it is at
// risk or absent.
struct ReportMonitorPrimer {
  std::string name;
  bool placed = false;    // found on the reference
  uint32_t position = 0;  // on the reference, from 0
  uint64_t exact = 0, mm1 = 0, mm2 = 0, mm3plus = 0, absent = 0, endHit = 0;
};
struct ReportMonitorAmplicon {
  std::string name;
  bool placed = false;
  uint32_t start = 0, end = 0;  // first and last base on the reference, from 0
  uint64_t atRisk = 0, absent = 0;
};
struct ReportMonitor {
  bool ran = false;
  uint64_t genomes = 0;
  int maxMismatches = 0;
  std::string reference;  // the genome the primers were placed on
  uint32_t referenceLength = 0;
  std::vector<ReportMonitorPrimer> primers;  // along the reference, unplaced last
  std::vector<ReportMonitorAmplicon> amplicons;
};

// An off-target product: two primers of different amplicons facing each
// other on a sequence of the genome or of a background genome (bases from 1),
// with their pools (-1: not pooled).
struct ReportOfftarget {
  std::string primer1, primer2, genome, sequence;
  uint32_t first = 0, last = 0;
  int pool1 = -1, pool2 = -1;
  bool onReference = false;  // on the checked genome: drawn on its map as well
};

struct ReportData {
  std::string version;                // "Ambrel v1.89"
  std::string date;                   // when the run ended, as text
  std::string invocation;             // the command line, or the dialogue's answers
  bool dialogue = false;              // the invocation is the dialogue's answers
  std::vector<std::string> inputFiles;
  int numPrimers = 0;
  int numGroups = 0;                  // -1: not grouped in this run
  bool deltaG = false;
  std::string valueSettings;          // "bond score", or deltaG with its temperature and concentrations

  bool genomeChecked = false;
  std::vector<std::string> sequences;  // names of the sequences scanned
  std::vector<ReportAmplicon> amplicons;
  std::vector<ReportProduct> products;
  std::vector<std::string> primersNotFound;
  std::vector<std::string> primersNotPaired;

  std::vector<ReportPool> pools;       // empty: no pooling in this run
  bool interrupted = false;            // Control-C stopped the pool search
  // The pools the input file came with, shown beside ours; empty when the
  // input had none.
  std::vector<ReportPool> givenPools;

  ReportHeatmap heatmap;
  ReportMonitor monitor;
  bool offtargetSearched = false;  // --background=, --offtarget-table= or --offtarget-max= given
  std::vector<ReportOfftarget> offtarget;
};

// Text made safe for HTML element content and quoted attribute values.
std::string html_escape(const std::string &text);

// The label of a histogram value: the score itself, or the deltaG bucket as
// the range table labels it ("0.0", "-3.5").
std::string value_label(int32_t value, bool deltaG);

// The heatmap draws one SVG rectangle per cell up to this many groups, and an
// image of at most heatmap_image_side() pixels a side beyond (the largest
// value of each block of groups).
inline constexpr int HEATMAP_CELL_GROUPS = 120;
int heatmap_image_side();

// Writes the page. Returns false when the stream reported a write error.
bool write_html_report(FILE *out, const ReportData &data);

// A PNG image of 4-bit palette pixels (each byte of `pixels` a palette
// index, width * height of them, row by row), stored without compression.
std::string png_palette4(int width, int height, const std::vector<uint8_t> &pixels,
                         const std::vector<uint32_t> &paletteRgb);

std::string base64(const std::string &bytes);
