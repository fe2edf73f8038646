// The visual report's parts read back without a browser: escaping of user
// text, the PNG and base64 encoders, the per-pool histograms against the
// whole-file reports on each pool's primers, and the page's facts, bars and
// heatmap.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "pooling/group_matrix.hpp"
#include "pooling/grouping.hpp"
#include "primers/primer_file.hpp"
#include "primers/tags.hpp"
#include "report/pool_report.hpp"
#include "report/report_html.hpp"
#include "scoring/score_reports.hpp"
#include "thermo/dg_reports.hpp"
#include "thermo/duplex_model.hpp"
#include "page_text.hpp"
#include "test_support.hpp"

namespace {

using ambrel_test::capture;
using ambrel_test::primers_from_text;
using report_test::counts_of_table;
using report_test::values_after;

// Renders the record through write_html_report into a string, and fails the test if the writer
// reports an error.
std::string page_of(const ReportData &d) {
  return capture([&](FILE *out) { EXPECT_TRUE(write_html_report(out, d)); });
}

// The value of `attribute` in every tag that begins with `tagStart`.
std::vector<std::string> attribute_of_each(const std::string &text, const std::string &tagStart,
                                           const std::string &attribute) {
  // Each match is cut at the next '>', so only the opening tag's own attributes are searched; a
  // tag without the attribute gives "(none)", which keeps the results lined up with the tags
  // found.
  std::vector<std::string> found;
  for (size_t at = text.find(tagStart); at != std::string::npos; at = text.find(tagStart, at + 1)) {
    std::string tag = text.substr(at, text.find('>', at) - at);
    std::vector<std::string> value = values_after(tag, " " + attribute + "=\"", '"');
    found.push_back(value.empty() ? "(none)" : value.front());
  }
  return found;
}

// The tooltip of every element that begins with `tagStart`.
std::vector<std::string> titles_of_each(const std::string &text, const std::string &tagStart) {
  std::vector<std::string> found;
  for (size_t at = text.find(tagStart); at != std::string::npos; at = text.find(tagStart, at + 1)) {
    // Adding 8 skips the "><title>" marker; the tooltip runs up to the next '<'. Each matched
    // element must have its title right after its opening tag.
    size_t title = text.find("><title>", at) + 8;
    found.push_back(text.substr(title, text.find('<', title) - title));
  }
  return found;
}

// Zero-count bars are left out, so the map can equal counts_of_table, which also drops zero
// counts.
std::map<int, uint64_t> counts_of_pool(const ReportPool &pool) {
  std::map<int, uint64_t> counts;
  for (const HistogramBar &b : pool.histogram)
    if (b.count) counts[b.value] = b.count;
  return counts;
}

TEST(ReportText, UserTextIsEscapedForHtml) {
  struct Case {
    std::string text, escaped;
  } cases[] = {
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"\"onload=alert(1)", "&quot;onload=alert(1)"},
      {"a&b 'c'", "a&amp;b &#39;c&#39;"},
      {"tab\there", "tab\there"},
      {std::string("bell\x07"), "bell\xEF\xBF\xBD"},
      {"Gen\xC3\xA9", "Gen\xC3\xA9"},
  };
  // Angle brackets, quotes, ampersands and apostrophes become entities; a tab stays, a bell
  // control byte becomes the UTF-8 replacement character, and valid UTF-8 such as an accented
  // letter passes through unchanged.
  for (const Case &c : cases) EXPECT_EQ(html_escape(c.text), c.escaped) << c.text;
}

TEST(ReportText, ValueLabelsFollowTheRangeTable) {
  struct Case {
    int32_t value;
    bool deltaG;
    const char *label;
  } cases[] = {{0, false, "0"}, {13, false, "13"}, {0, true, "0.0"}, {1, true, "-0.5"},
               {7, true, "-3.5"}, {16383, true, "-8191.5"}};
  // Scores print as plain integers; deltaG values count half-kcal steps and print negated with one
  // decimal, so 7 gives -3.5 and 16383 gives -8191.5.
  for (const Case &c : cases) EXPECT_EQ(value_label(c.value, c.deltaG), c.label) << c.value;
}

TEST(ReportEncoding, Base64OfKnownTexts) {
  // These cover every padding case: one leftover byte gives two '=', two leftover bytes give one,
  // and whole three-byte groups give none; the last case uses bytes with the high bit set.
  const char *cases[][2] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"},
                            {"\xff\xfe", "//4="}};
  for (auto &c : cases) EXPECT_EQ(base64(c[0]), c[1]) << c[0];
}

// Reads four bytes at `at` as a big-endian number, the byte order of PNG lengths and the zlib
// checksum; each char goes through uint8_t first so that high bytes do not sign-extend.
uint32_t be32(const std::string &s, size_t at) {
  return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
         uint8_t(s[at + 3]);
}

// Walks the chunks of a PNG; returns the pixel rows held in stored deflate blocks.
std::string png_rows(const std::string &png, uint32_t &width, uint32_t &height, std::string &palette) {
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  std::string z;
  size_t at = 8;
  std::vector<std::string> types;
  // A chunk is a 4-byte length, a 4-byte type, `len` data bytes and a 4-byte CRC, hence the step
  // of 12 + len. A truncated final chunk stops the loop and then fails the end-of-data check. Only
  // the IEND CRC is verified.
  while (at + 12 <= png.size()) {
    uint32_t len = be32(png, at);
    std::string type = png.substr(at + 4, 4), data = png.substr(at + 8, len);
    types.push_back(type);
    if (type == "IHDR") {
      width = be32(data, 0);
      height = be32(data, 4);
      // After the two 4-byte sizes, the remaining IHDR fields (bit depth, colour type,
      // compression, filter, interlace) must match these fixed bytes.
      EXPECT_EQ(data.substr(8), std::string("\x04\x03\x00\x00\x00", 5));
    }
    if (type == "PLTE") palette = data;
    if (type == "IDAT") z += data;
    if (type == "IEND") {
      EXPECT_EQ(be32(png, at + 8), 0xAE426082u);  // the well-known CRC of an empty IEND
    }
    at += 12 + len;
  }
  EXPECT_EQ(at, png.size());
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}));
  std::string raw;
  // p = 2 skips the two-byte zlib header. Each block is read as a stored block: a header byte
  // whose low bit marks the last block, then LEN and its ones' complement NLEN, both
  // little-endian, then LEN raw bytes.
  size_t p = 2;
  for (bool last = false; !last;) {
    last = z[p] & 1;
    size_t len = uint8_t(z[p + 1]) | size_t(uint8_t(z[p + 2])) << 8;
    EXPECT_EQ(len ^ 0xffff, uint8_t(z[p + 3]) | size_t(uint8_t(z[p + 4])) << 8);
    raw += z.substr(p + 5, len);
    p += 5 + len;
  }
  // Adler-32 over the inflated bytes must follow the last block in big-endian order, and nothing
  // may come after it.
  uint32_t s1 = 1, s2 = 0;
  for (unsigned char c : raw) s1 = (s1 + c) % 65521, s2 = (s2 + s1) % 65521;
  EXPECT_EQ(be32(z, p), (s2 << 16) | s1);
  EXPECT_EQ(p + 4, z.size());
  return raw;
}

TEST(ReportEncoding, PalettePngHoldsTheFourBitPixelsRowByRow) {
  struct Case {
    int width, height;
  } cases[] = {{1, 1}, {3, 2}, {300, 300}};  // odd widths; more than one stored block
  for (const Case &c : cases) {
    std::vector<uint8_t> pixels(size_t(c.width * c.height));
    // i * 7 % 10 gives a varied run of values from 0 to 9, each of which fits in one nibble.
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = uint8_t(i * 7 % 10);
    uint32_t w = 0, h = 0;
    std::string palette;
    std::string raw = png_rows(png_palette4(c.width, c.height, pixels, {0xff0000, 0x00ff00, 0x123456}), w, h, palette);
    EXPECT_EQ(w, uint32_t(c.width));
    EXPECT_EQ(h, uint32_t(c.height));
    // Each 0xRRGGBB colour becomes three bytes, red first, with no alpha.
    EXPECT_EQ(palette, std::string("\xff\x00\x00\x00\xff\x00\x12\x34\x56", 9));
    // One filter byte per row plus one byte per two pixels, rounded up: width 3 gives 1 + 2 = 3
    // bytes per row, and width 300 gives 151.
    const size_t rowBytes = 1 + size_t(c.width + 1) / 2;
    ASSERT_EQ(raw.size(), rowBytes * size_t(c.height));
    for (int y = 0; y < c.height; y++) {
      // Every row starts with filter type 0.
      EXPECT_EQ(raw[size_t(y) * rowBytes], 0);
      for (int x = 0; x < c.width; x++) {
        uint8_t byte = uint8_t(raw[size_t(y) * rowBytes + 1 + size_t(x) / 2]);
        // Even x is in the high nibble and odd x in the low one; for an odd width, the low nibble
        // of the last byte is padding and is not checked.
        EXPECT_EQ(x % 2 ? byte & 15 : byte >> 4, pixels[size_t(y * c.width + x)]) << x << "," << y;
      }
    }
  }
}

// A tag record followed by four forward/reverse pairs; the pools vectors below index the primers
// in the order A_F, A_R, B_F and so on.
const std::string panel =
    ">tagF\nACACTGACGACATGGTTCTACA\n"
    ">A_F\nGACTAACGTCTTGATTTGGGAA\n>A_R\nGCTAGTGCCGGCGCTTCTGTGTTATTCC\n"
    ">B_F\nCAATGAGGTCATAATGGAAGAGCA\n>B_R\nCTAACGCCTAGATGAATGTTTGATTGC\n"
    ">C_F\nGGATCCTTAGCAGTCAAGTCGAATTC\n>C_R\nCATTGCAGGTACCTAGGATCGAATTC\n"
    ">D_F\nACGTTGCAAGGCTTACCGTACCGG\n>D_R\nTTGACCAGTCAGGATCCATGCCGG\n";

// The primers of one pool as a FASTA file with the set's tag in front.
std::string pool_fasta(const PrimerSet &set, const std::vector<int32_t> &pools, int pool, const std::string &all) {
  // The same tag record as in the panel opens the file, so tagging the parsed pool matches tagging
  // the whole panel.
  std::string fasta = ">tagF\nACACTGACGACATGGTTCTACA\n";
  for (int i = 0; i < set.numPrimers; i++) {
    if (pools[size_t(i)] != pool) continue;
    std::string name = set.names[size_t(i)];
    // The + 2 steps over the '>' and the newline around the name, and the sequence runs to the
    // next newline. Each name must appear in `all` as a whole header line.
    size_t at = all.find(">" + name + "\n") + name.size() + 2;
    fasta += ">" + name + "\n" + all.substr(at, all.find('\n', at) - at) + "\n";
  }
  return fasta;
}

TEST(ReportPools, HistogramsMatchTheWholeFileCountsOfEachPool) {
  PrimerSet set = primers_from_text(panel);
  // The A and C pairs go to pool 0 and the B and D pairs to pool 1, four primers each.
  const std::vector<int32_t> pools = {0, 0, 1, 1, 0, 0, 1, 1};
  // Both tables start from the same default parameters, and only the second goes through
  // choose_duplex_model. The loop therefore covers bond scores (null table), the span model and
  // the duplex model.
  std::unique_ptr<DGTable> span = build_dg_table(DGParams{}), duplex = build_dg_table(DGParams{});
  choose_duplex_model(*duplex, DGParams{});
  for (const DGTable *table : std::vector<const DGTable *>{nullptr, span.get(), duplex.get()}) {
    const bool deltaG = table != nullptr;
    // describe_pools sees the tagged set; the tags come off right after, so the next pass tags an
    // untagged set again.
    apply_tags(set);
    std::vector<ReportPool> report = describe_pools(set, pools.data(), 2, nullptr, table, 3);
    remove_tags(set);
    ASSERT_EQ(report.size(), 2u);
    for (int p = 0; p < 2; p++) {
      EXPECT_EQ(report[size_t(p)].primers, 4);
      EXPECT_EQ(report[size_t(p)].groups, 4);  // no leaders given: each primer alone
      // The pool's primers are read back as a set of their own and counted with the whole-file
      // reports, for comparison with describe_pools.
      PrimerSet one = primers_from_text(pool_fasta(set, pools, p, panel));
      apply_tags(one);
      // Whatever the counting writes to standard error is captured and thrown away.
      testing::internal::CaptureStderr();
      std::string table_text = capture([&](FILE *out) {
        if (deltaG)
          count_dg_ranges(*table, out, one);
        else
          print_score_counts(out, one);
      }, true);
      testing::internal::GetCapturedStderr();
      // A range line reads "-3.5\t12\t (score 4-7)": value and count lead.
      EXPECT_EQ(counts_of_pool(report[size_t(p)]), counts_of_table(table_text, deltaG)) << "pool " << p << deltaG;
      // The strongest bonds are drawn as the bond listing of that model draws them.
      const std::string listing =
          deltaG ? capture([&](FILE *out) { print_dg_bonds(out, nullptr, *table, 0.0f, one); }, true) : "";
      // For deltaG, each drawing of the pool's strongest bonds must appear verbatim in that pool's
      // own bond listing; for scores, the loop runs over an empty vector.
      for (const ReportBond &b : deltaG ? report[size_t(p)].worst : std::vector<ReportBond>())
        EXPECT_NE(listing.find(b.drawing), std::string::npos) << b.drawing;
      remove_tags(one);
      free_primers(one);
    }
  }
  free_primers(set);
}

TEST(ReportPools, StrongestBondsAreTheBondListingsFirstBlocks) {
  PrimerSet set = primers_from_text(panel);
  // Alternating pools split every forward/reverse pair across the two pools.
  const std::vector<int32_t> pools = {0, 1, 0, 1, 0, 1, 0, 1};
  apply_tags(set);
  std::vector<ReportPool> report = describe_pools(set, pools.data(), 2, nullptr, nullptr, 2);
  // The listing is taken while the set is still tagged, as describe_pools saw it.
  std::string listing = capture([&](FILE *out) { print_bonds(out, 1, pools.data(), set); }, true);
  remove_tags(set);
  // Blocks of both pools, strongest first: each pool's first two blocks
  // appear in the listing, and the strongest overall leads it.
  for (const ReportPool &pool : report) {
    ASSERT_EQ(pool.worst.size(), 2u);
    for (const ReportBond &b : pool.worst) {
      EXPECT_NE(listing.find(b.drawing), std::string::npos) << b.drawing;
      // Every drawing begins with a "first versus second" line naming the pair.
      EXPECT_EQ(b.drawing.rfind(b.first + " versus " + b.second + "\n", 0), 0u);
    }
  }
  // The pool whose first entry has the larger value supplies the block that must open the listing;
  // on a tie, pool 0's block is used.
  const std::string &lead = report[0].worst[0].value >= report[1].worst[0].value ? report[0].worst[0].drawing
                                                                                  : report[1].worst[0].drawing;
  EXPECT_EQ(listing.rfind(lead, 0), 0u);
  free_primers(set);
}

TEST(ReportPools, SameResultAtOneAndTwoThreads) {
  std::string fasta;
  // 60 primers of 24 bases come from a fixed linear congruential generator whose top two bits pick
  // each base, so the panel is the same on every run.
  for (int i = 0; i < 60; i++) {
    std::string s;
    unsigned x = 12345u + unsigned(i) * 7919u;
    for (int k = 0; k < 24; k++) s += "ACGT"[(x = x * 1103515245u + 12345u) >> 30];
    fasta += ">P" + std::to_string(i / 2) + (i % 2 ? "_R\n" : "_F\n") + s + "\n";
  }
  PrimerSet set = primers_from_text(fasta);
  std::vector<int32_t> pools(60);
  // Names alternate P<k>_F and P<k>_R, and (i / 2) % 3 keeps each pair in the same one of three
  // pools.
  for (int i = 0; i < 60; i++) pools[size_t(i)] = (i / 2) % 3;
  std::unique_ptr<DGTable> table = build_dg_table(DGParams{});
  for (const DGTable *t : {(const DGTable *)nullptr, (const DGTable *)table.get()}) {
    std::vector<std::vector<ReportPool>> runs;
    for (int threads : {1, 2}) {
      omp_set_num_threads(threads);
      runs.push_back(describe_pools(set, pools.data(), 3, nullptr, t, 4));
    }
    // Restores the thread count so that later tests do not keep running at two threads.
    omp_set_num_threads(omp_get_num_procs());
    // For scores and for deltaG alike, the histograms and every strongest-bond drawing must match
    // between one and two threads.
    for (size_t p = 0; p < 3; p++) {
      EXPECT_EQ(counts_of_pool(runs[0][p]), counts_of_pool(runs[1][p]));
      ASSERT_EQ(runs[0][p].worst.size(), runs[1][p].worst.size());
      for (size_t k = 0; k < runs[0][p].worst.size(); k++)
        EXPECT_EQ(runs[0][p].worst[k].drawing, runs[1][p].worst[k].drawing);
    }
  }
  free_primers(set);
}

// A record as a run with a genome check and two pools would fill it, with
// user text that tries to break out of the page.
ReportData hostile_run() {
  // File names, sequence names, the invocation and the bond drawing all carry markup or quote
  // break-outs that the page tests expect to be escaped.
  ReportData d;
  d.version = "Ambrel v1.89";
  d.date = "2026-12-13 05:00 UTC";
  d.invocation = "ambrel --report=r.html <script>alert(1)</script>.fa";
  d.inputFiles = {"<script>alert(1)</script>.fa", "\"onload=alert(1).2bit"};
  d.numPrimers = 6;
  d.numGroups = 3;
  d.valueSettings = "bond score";
  d.genomeChecked = true;
  d.sequences = {"chr<1>", "\"onload=x"};
  // The page test expects D_F/D_R, which has no product, to be listed as not found; B and C share
  // the second pool, and their products 151-320 and 300-500 overlap, so these are the two bars
  // marked as overlapping.
  d.amplicons = {{"<script>F/<script>R", 0, false, true},
                 {"B_F/B_R", 1, true, true},
                 {"C_F/C_R", 1, true, true},
                 {"D_F/D_R", 0, false, false}};
  d.products = {{0, 51, 220, 0}, {0, 151, 320, 1}, {0, 300, 500, 2}};
  d.primersNotFound = {"\"onload=alert(1)"};
  ReportPool p0, p1;
  // p0's zero count at value 1 checks that only non-zero bars are drawn.
  p0.groups = 2, p0.primers = 4, p0.histogram = {{0, 3}, {1, 0}, {2, 5}, {3, 2}};
  p1.groups = 1, p1.primers = 2, p1.histogram = {{0, 1}, {4, 2}};
  // The drawing holds markup and apostrophes, which must appear escaped inside the page's pre
  // block.
  p0.worst = {{"<script>", "x", "score 3", "<script> versus x\n5'-ACGT-3'\n"}};
  d.pools = {p0, p1};
  return d;
}

TEST(ReportPage, UserTextShowsAsTextAndNothingRuns) {
  std::string page = page_of(hostile_run());
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("\"onload"), std::string::npos);
  // The sequence name "\"onload=x" must not be able to close an attribute.
  EXPECT_EQ(page.find("onload=x\""), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;.fa"), std::string::npos);
  EXPECT_NE(page.find("&quot;onload=alert(1)"), std::string::npos);
  EXPECT_NE(page.find("chr&lt;1&gt;"), std::string::npos);
  // Nothing is fetched: no address outside the page itself.
  EXPECT_EQ(page.find("http://"), std::string::npos);
  EXPECT_EQ(page.find("https://"), std::string::npos);
  // Beyond the checks for absolute addresses, the page must carry a Content-Security-Policy.
  EXPECT_NE(page.find("Content-Security-Policy"), std::string::npos);
}

TEST(ReportPage, HeaderFactsBarsAndHistogramsReadBack) {
  ReportData d = hostile_run();
  std::string page = page_of(d);
  struct Fact {
    const char *key, *value;
  } facts[] = {{"primers", "6"}, {"groups", "3"}, {"amplicons", "4"}, {"amplicons-found", "3"}, {"pools", "2"},
               {"values", "bond score"}, {"version", "Ambrel v1.89"}};
  for (const Fact &f : facts)
    EXPECT_EQ(values_after(page, std::string("data-fact=\"") + f.key + "\">", '<'), std::vector<std::string>{f.value})
        << f.key;
  // One bar per product, in its pool; the two overlapping ones marked.
  EXPECT_EQ(attribute_of_each(page, "<rect class=\"amplicon", "data-pool"), (std::vector<std::string>{"1", "2", "2"}));
  EXPECT_EQ(attribute_of_each(page, "<rect class=\"amplicon overlap\"", "data-pool"),
            (std::vector<std::string>{"2", "2"}));
  EXPECT_EQ(attribute_of_each(page, "<rect class=\"amplicon", "data-amplicon"),
            (std::vector<std::string>{"&lt;script&gt;F/&lt;script&gt;R", "B_F/B_R", "C_F/C_R"}));
  EXPECT_EQ(values_after(page, "data-list=\"amplicons-not-found\"><li>", '<'), std::vector<std::string>{"D_F/D_R"});
  // Histogram bars: every non-zero count, per pool.
  EXPECT_EQ(attribute_of_each(page, "<rect class=\"bar\"", "data-value"),
            (std::vector<std::string>{"0", "2", "3", "0", "4"}));
  EXPECT_EQ(attribute_of_each(page, "<rect class=\"bar\"", "data-count"),
            (std::vector<std::string>{"3", "5", "2", "1", "2"}));
  // The newlines stay inside the pre block, and the apostrophes become &#39;.
  EXPECT_NE(page.find("&lt;script&gt; versus x\n5&#39;-ACGT-3&#39;\n</pre>"), std::string::npos);
}

TEST(ReportPage, GivenPoolsAreShownBesideOurs) {
  ReportData d = hostile_run();
  // With given pools equal to the run's pools, each pool's run histogram is followed by its input
  // histogram.
  d.givenPools = d.pools;
  std::string page = page_of(d);
  EXPECT_EQ(attribute_of_each(page, "<svg role=\"img\" class=\"histogram\"", "data-source"),
            (std::vector<std::string>{"run", "input", "run", "input"}));
}

TEST(ReportPage, HeatmapDrawsCellsForSmallPanelsAndAnImageBeyond) {
  // 6 and HEATMAP_CELL_GROUPS + 1 sit on either side of the cell/image threshold; whether the
  // block note applies is decided by comparing n with heatmap_image_side().
  for (int n : {6, HEATMAP_CELL_GROUPS + 1, 3000}) {
    GroupMatrix m;
    m.groupLeader.assign(size_t(n), -1);
    // One entry per unordered pair including the diagonal, n(n + 1) / 2 in all, addressed through
    // pair_index.
    m.pairValue.assign(size_t(n) * size_t(n + 1) / 2, 0);
    std::vector<int32_t> pools(static_cast<size_t>(n));
    // store holds the name text that the c_str pointers given to set.names point into.
    std::vector<std::string> store(static_cast<size_t>(n));
    PrimerSet set;
    set.numPrimers = n;
    for (int i = 0; i < n; i++) {
      pools[size_t(i)] = i % 2;
      store[size_t(i)] = 'G' + std::to_string(i);
      set.names.push_back(store[size_t(i)].c_str());
    }
    // Pairs (0, 2) bond with 9, (1, 3) overlap; the rest have no bond.
    m.pairValue[pair_index(0, 2, n)] = 9;
    // OVERLAP_VALUE marks a pair whose amplicons overlap, not a bond score.
    m.pairValue[pair_index(1, 3, n)] = OVERLAP_VALUE;
    ReportData d;
    d.heatmap = heatmap_of(m, pools.data(), set);
    ASSERT_EQ(d.heatmap.leader.size(), size_t(n));
    EXPECT_EQ(d.heatmap.pool.front(), 0);
    EXPECT_EQ(d.heatmap.pool.back(), 1);
    std::string page = page_of(d);
    const bool cells = n <= HEATMAP_CELL_GROUPS;
    EXPECT_EQ(values_after(page, "data-mode=\"", '"'), std::vector<std::string>{cells ? "cells" : "image"}) << n;
    // In either mode, only the two pairs set above get a tooltip.
    std::vector<std::string> titles = titles_of_each(page, cells ? "<rect class=\"cell\"" : "<rect class=\"mark\"");
    EXPECT_EQ(titles.size(), 2u) << n;
    std::string block = n > heatmap_image_side() ? " (strongest in its block of 3 groups)" : "";
    // Each tooltip names the higher-numbered group first; the overlap pair is expected before the
    // scored pair.
    EXPECT_EQ(titles, (std::vector<std::string>{"G3 \xC3\x97 G1: amplicons overlap" + block,
                                                "G2 \xC3\x97 G0: score 9" + block}))
        << n;
    // An embedded PNG appears only in image mode.
    EXPECT_EQ(page.find("data:image/png") != std::string::npos, !cells) << n;
  }
}

// The monitoring section: one row per primer in the order given (along the
// reference), its bar's parts in proportion to the genomes, the 3' end hits
// beside it, and only the amplicons at risk outlined on the map.
TEST(ReportPage, MonitorSectionShowsPrimersAlongTheReferenceAndAmpliconsAtRisk) {
  ReportData d;
  d.version = "Ambrel test";
  // A record whose monitor has not run produces no monitor section.
  EXPECT_EQ(page_of(d).find("id=\"monitor\""), std::string::npos);
  ReportMonitor &m = d.monitor;
  m.ran = true;
  m.genomes = 200;
  m.maxMismatches = 6;
  m.reference = "ref<1>";
  m.referenceLength = 1000;
  // The last field of a-R, 20, is the only non-zero value in that position, so a-R is the only
  // primer with a 3' end-hit bar.
  m.primers = {{"a-F", true, 10, 200, 0, 0, 0, 0, 0},
               {"a-R", true, 380, 150, 30, 10, 5, 5, 20},
               {"b-F", true, 500, 100, 0, 0, 0, 100, 0}};
  m.amplicons = {{"a", true, 10, 400, 20, 5}, {"b", true, 500, 900, 0, 0}};
  const std::string page = page_of(d);
  ASSERT_NE(page.find("<section id=\"monitor\"><h2>The panel against 200 genomes</h2>"), std::string::npos);
  EXPECT_NE(page.find("ref&lt;1&gt;"), std::string::npos);
  EXPECT_EQ(attribute_of_each(page, "<g data-primer", "data-primer"), (std::vector<std::string>{"a-F", "a-R", "b-F"}));
  EXPECT_EQ(attribute_of_each(page, "<rect class=\"end-hit\"", "data-count"), (std::vector<std::string>{"20"}));
  // Only amplicon a is at risk, and it is the only one outlined. Its start 10 and end 400 show as
  // 11-401, and 20 of 200 genomes gives 10.0%.
  EXPECT_EQ(titles_of_each(page, "<rect class=\"amplicon at-risk\""),
            (std::vector<std::string>{"a: 11-401, at risk in 20 genomes (10.0%), absent in 5"}));
  EXPECT_EQ(attribute_of_each(page, "<rect class=\"amplicon", "data-at-risk"), (std::vector<std::string>{"20", "0"}));
  // a-R: 150 exact, 30 with one mismatch, ... of 200 genomes on a 560-pixel
  // bar, then the 170-pixel track of the 3' end hits.
  const size_t row = page.find("<g data-primer=\"a-R\"");
  const std::string rowText = page.substr(row, page.find("</g>", row) - row);
  // a-R's counts 150, 30, 10, 5, 5 out of 200 genomes, scaled to 560 pixels, give 420, 84, 28, 14
  // and 14.
  EXPECT_EQ(attribute_of_each(rowText, "<rect x=", "width"),
            (std::vector<std::string>{"420.00", "84.00", "28.00", "14.00", "14.00", "170"}));
}

}  // namespace
