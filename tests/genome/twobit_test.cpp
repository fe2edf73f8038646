// The .2bit reader: both byte orders, N blocks, names, printing bases, and
// refusal of corrupt files with a message instead of a crash.
#include <gtest/gtest.h>

#include <cstring>

#include "genome/twobit.hpp"
#include "genome_fixtures.hpp"

using namespace ambrel_test;
using namespace genome_test;

namespace {

// One sequence as `read_all` collects it: its name, its base count, and the N-block starts and
// lengths, which are compared as whole vectors.
struct ReadBack {
  std::string name;
  uint32_t size;
  std::vector<uint32_t> starts, lens;
};

// Reads the header once for the entry count and the index position, then calls `read_2bit_nBases`
// once per entry, passing `indexPos` so each call takes the next index entry. Entries it refuses
// are dropped, so a result shorter than the count means some entry failed. Each name is copied
// from `nameBuffer` right after its successful call.
std::vector<ReadBack> read_all(const std::string &path, bool skipVariants = false) {
  FILE *f = open_read(path);
  TwoBitLayout swap;
  long indexPos = 0;
  uint32_t count = read_2bit_header(f, swap, indexPos);
  std::vector<ReadBack> out;
  TwoBitSequence seq;
  for (uint32_t e = 0; e < count; e++) {
    // A failed entry is skipped rather than ending the loop. The callers compare `out.size()`
    // against the expected number of sequences to catch it.
    if (!read_2bit_nBases(f, swap, indexPos, skipVariants, seq)) continue;
    out.push_back({nameBuffer, seq.dnaSize, seq.nStarts, seq.unknownLen});
  }
  std::fclose(f);
  return out;
}

// Sequences that cover an N run at the start, middle and end (lowercase n included), soft-masked
// bases, an empty sequence, a name of 255 characters, a single base and a sequence that is all N.
const std::vector<GenomeRecord> edgeGenome = {
    {"nblocks", "NNNNNACGTACGTTTGCAnnnACGTNN"},
    {"masked", "acgtACGTacgtNNnnACG"},
    {"empty", ""},
    {std::string(255, 'x'), "ACGTACG"},
    {"one", "G"},
    {"allN", "NNNNNNNNNN"},
};

// Declared here so the first test can call it; defined further down.
std::string print_bases_of(const std::string &path, int seqNo, uint32_t start, uint32_t n, bool skip);

// The little-endian version-0 file is the reference. Each of the other three byte-order/version
// forms must read back identically to it.
TEST(TwoBitReader, BothByteOrdersAndBothVersionsGiveTheSameSequencesSizesAndNBlocks) {
  TempDir dir;
  auto le = read_all(dir.write("le.2bit", make_2bit(edgeGenome, false)));
  ASSERT_EQ(le.size(), edgeGenome.size());
  // Version 1 has 64-bit record offsets in the index.
  for (auto [bigEndian, version] : {std::pair{true, 0u}, {false, 1u}, {true, 1u}}) {
    SCOPED_TRACE(std::to_string(bigEndian) + " " + std::to_string(version));
    std::string path = dir.write("other.2bit", make_2bit(edgeGenome, bigEndian, version));
    auto other = read_all(path);
    ASSERT_EQ(other.size(), edgeGenome.size());
    for (size_t i = 0; i < le.size(); i++) {
      EXPECT_EQ(le[i].name, edgeGenome[i].name);
      EXPECT_EQ(other[i].name, le[i].name);
      EXPECT_EQ(other[i].size, le[i].size);
      EXPECT_EQ(other[i].starts, le[i].starts);
      EXPECT_EQ(other[i].lens, le[i].lens);
    }
    // Sequence numbers count from 0 and base positions from 1: sequence 4 is "one", whose first
    // base is G.
    EXPECT_EQ(print_bases_of(path, 4, 1, 1, false), "G");
  }
  // "nblocks" gives N runs at 0 (5 long), 18 (the lowercase nnn, 3 long) and 25 (2 long). A final
  // entry at 27, the sequence length, has length 0 and closes the list.
  EXPECT_EQ(le[0].size, 27u);
  EXPECT_EQ(le[0].starts, (std::vector<uint32_t>{0, 18, 25, 27}));
  EXPECT_EQ(le[0].lens, (std::vector<uint32_t>{5, 3, 2, 0}));
  // No N blocks: only the sentinel.
  EXPECT_EQ(le[4].starts, (std::vector<uint32_t>{1}));
  EXPECT_EQ(le[4].lens, (std::vector<uint32_t>{0}));
  // The longest name a one-byte length field allows comes back whole.
  EXPECT_EQ(le[3].name.size(), 255u);
}

// The first two names count as variants and "chr1" does not. Without skipping, nothing is flagged.
// Either way the call still succeeds, so dropping a flagged entry is left to the caller.
TEST(TwoBitReader, VariantNamesAreFlaggedOnlyWhenSkipping) {
  TempDir dir;
  std::string path = dir.write("v.2bit", make_2bit({{"chr1_KI270706v1_random", "ACGT"}, {"chrX-alt", "A"}, {"chr1", "C"}}));
  for (bool skip : {true, false}) {
    FILE *f = open_read(path);
    TwoBitLayout swap;
    long pos;
    ASSERT_EQ(read_2bit_header(f, swap, pos), 3u);
    TwoBitSequence seq;
    std::vector<bool> flags;
    for (int e = 0; e < 3; e++) {
      ASSERT_TRUE(read_2bit_nBases(f, swap, pos, skip, seq));
      flags.push_back(seq.variant);
    }
    std::fclose(f);
    EXPECT_EQ(flags, (std::vector<bool>{skip, skip, false}));
  }
}

// Collects what `print_2bit_bases` writes in an `open_memstream` buffer. `out` must be closed
// before `buf` and `size` are read, because the stream sets them on flush or close. The buffer is
// then the caller's to `free`.
std::string print_bases_of(const std::string &path, int seqNo, uint32_t start, uint32_t n, bool skip) {
  FILE *f = open_read(path);
  char *buf = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&buf, &size);
  print_2bit_bases(f, seqNo, start, n, out, skip);
  std::fclose(out);
  std::fclose(f);
  std::string s(buf, size);
  free(buf);
  return s;
}

// Each byte holds four bases, T=0, C=1, A=2, G=3, with the first base in the high bits. TCAG gives
// 00 01 10 11 = 0x1B.
TEST(TwoBitReader, PrintsBasesFromAnySlotOfAPackedByte) {
  TempDir dir;
  // TCAGGACT packs into the bytes 0x1B 0xE4.
  auto records = std::vector<GenomeRecord>{{"chr1", "AAAA"}, {"chr1_alt", "CCCC"}, {"packed", "TCAGGACTTT"}};
  std::string image = make_2bit(records, true);
  // "packed" has no N or mask blocks, so its record has four 4-byte fields (size, N count, mask
  // count, reserved) before the packed bases, at offset 16.
  EXPECT_EQ(image.substr(record_offset(records, 2) + 16, 2), "\x1B\xE4");
  std::string path = dir.write("p.2bit", image);
  struct Case {
    int seqNo;
    uint32_t start, n;
    bool skip;
    std::string expected;
  } cases[] = {
      {2, 1, 5, false, "TCAGG"},
      {2, 3, 3, false, "AGG"},
      {2, 2, 9, false, "CAGGACTTT"},
      {1, 1, 5, true, "TCAGG"},  // the variant entry gets no number
      {1, 2, 2, false, "CC"},
      {2, 1, 0, false, ""},
      {3, 1, 4, false, ""},  // no such sequence
  };
  // Cases start inside the first and second byte, cross the byte boundary, stop at the sequence's
  // end, and ask for zero bases.
  for (const Case &c : cases)
    EXPECT_EQ(print_bases_of(path, c.seqNo, c.start, c.n, c.skip), c.expected) << c.seqNo << " " << c.start;
}

// Corrupt files: each gives its message and a failed read, never a crash.
struct CorruptCase {
  const char *name;
  // Edits the valid image in place. The records are passed so offsets of index entries and records
  // can be found.
  void (*damage)(std::string &image, const std::vector<GenomeRecord> &records);
  uint32_t expectedCount;     // from read_2bit_header
  bool entryReads;            // read_2bit_nBases of entry 0
  const char *expectedError;  // a line of standard error
};

// chrA is 14 bases with one N block at 4 of length 4. The corrupt cases below rewrite those
// fields.
const std::vector<GenomeRecord> twoRecords = {{"chrA", "ACGTNNNNACGTAC"}, {"chrB", "GGGG"}};

// Header fields are the signature at 0, the version at 4, the count at 8, and the first
// name-length byte at 16. Record fields are the N-block count at +4, the first block start at +8
// and length at +12, then the mask count at +16. "NBlockPastTheEnd" moves the block to 12, so 12 +
// 4 = 16 passes the 14 bases.
const CorruptCase corruptCases[] = {
    {"BadSignature", [](std::string &im, auto &) { im[0] = 'X'; }, 0, false,
     "Invalid signature (is this really a .2bit genome file?)\n"},
    {"TooShortForSignature", [](std::string &im, auto &) { im.resize(2); }, 0, false,
     "Read error\nInvalid signature (is this really a .2bit genome file?)\n"},
    {"BadVersion", [](std::string &im, auto &) { put32(im, 4, 2); }, 0, false, "Invalid version\n"},
    {"CountBeyondFile", [](std::string &im, auto &) { put32(im, 8, 0xFFFFFFF0u); }, 0, false,
     "Sequence count 4294967280 does not fit in this file (corrupt .2bit genome?)\n"},
    {"RecordOffsetZero", [](std::string &im, auto &r) { put32(im, index_offset_field(r, 0), 0); }, 2, false,
     "No sequence offset\n"},
    {"RecordOffsetBeyondEnd", [](std::string &im, auto &r) { put32(im, index_offset_field(r, 0), 1u << 30); }, 2,
     false, "Seek error loading sequence\n"},
    {"NBlockOfLengthZero", [](std::string &im, auto &r) { put32(im, record_offset(r, 0) + 12, 0); }, 2, false,
     "read_2bit_nBases: N block 0 of sequence chrA has length 0 (corrupt .2bit genome?)\n"},
    {"NBlockPastTheEnd", [](std::string &im, auto &r) { put32(im, record_offset(r, 0) + 8, 12); }, 2, false,
     "read_2bit_nBases: N block 0 of sequence chrA is out of order or beyond its end (corrupt .2bit genome?)\n"},
    {"HugeNBlockCount", [](std::string &im, auto &r) { put32(im, record_offset(r, 0) + 4, 0x7FFFFFFF); }, 2, false,
     "read_2bit_nBases: 2147483647 N blocks of sequence chrA do not fit in the file (corrupt .2bit genome?)\n"},
    {"HugeMaskCount", [](std::string &im, auto &r) { put32(im, record_offset(r, 0) + 16, 0x7FFFFFFF); }, 2, false,
     "Seek error skipping mask\n"},
    {"NameLengthZero", [](std::string &im, auto &) { im[16] = 0; }, 2, false, "Error reading sequence name\n"},
};

class CorruptTwoBit : public ::testing::TestWithParam<CorruptCase> {};

TEST_P(CorruptTwoBit, IsRefusedWithAMessage) {
  const CorruptCase &c = GetParam();
  TempDir dir;
  std::string image = make_2bit(twoRecords);
  c.damage(image, twoRecords);
  FILE *f = open_read(dir.write("bad.2bit", image));
  StderrCapture err;
  TwoBitLayout swap;
  long pos = 0;
  uint32_t count = read_2bit_header(f, swap, pos);
  bool entry = false;
  TwoBitSequence seq;
  // Entry 0 is read only when the header gave a count, so header failures stop at one message.
  if (count) entry = read_2bit_nBases(f, swap, pos, true, seq);
  std::fclose(f);
  std::string text = err.text();
  EXPECT_EQ(count, c.expectedCount);
  EXPECT_EQ(entry, c.entryReads);
  // A substring match, since more than one line can reach standard error (the short file gives
  // two).
  EXPECT_NE(text.find(c.expectedError), std::string::npos) << text;
}

// Each case's name becomes its test name.
INSTANTIATE_TEST_SUITE_P(Genome, CorruptTwoBit, ::testing::ValuesIn(corruptCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(TwoBitReader, WideOffsetBeyondTheFileIsRefused) {
  TempDir dir;
  std::string image = make_2bit(twoRecords, false, 1);
  // In a version-1 index the 8-byte offset follows the length byte and the name. Little-endian
  // puts the low word first, so +4 is the high word and 1 there adds 2^32.
  put32(image, 16 + 1 + twoRecords[0].name.size() + 4, 1);  // high word: 4 GiB further
  FILE *f = open_read(dir.write("bad.2bit", image));
  StderrCapture err;
  TwoBitLayout layout;
  long pos;
  ASSERT_EQ(read_2bit_header(f, layout, pos), 2u);
  EXPECT_TRUE(layout.wideOffsets);
  TwoBitSequence seq;
  EXPECT_FALSE(read_2bit_nBases(f, layout, pos, true, seq));
  // The second entry still reads, so a failed seek does not hold back the entry after it.
  EXPECT_TRUE(read_2bit_nBases(f, layout, pos, true, seq));
  std::fclose(f);
  // Exactly one message, from the first entry only.
  EXPECT_EQ(err.text(), "Seek error loading sequence\n");
}

TEST(TwoBitReader, FailedOffsetLeavesTheIndexPositionForTheNextCall) {
  TempDir dir;
  std::string image = make_2bit(twoRecords);
  put32(image, index_offset_field(twoRecords, 0), 0);
  FILE *f = open_read(dir.write("bad.2bit", image));
  StderrCapture err;
  TwoBitLayout swap;
  long pos;
  ASSERT_EQ(read_2bit_header(f, swap, pos), 2u);
  long before = pos;
  TwoBitSequence seq;
  EXPECT_FALSE(read_2bit_nBases(f, swap, pos, true, seq));
  EXPECT_EQ(pos, before);
  std::fclose(f);
}

// The reference edge-case files, when the shared data folder is present.
TEST(TwoBitReader, ReferenceEdgeFilesReadAlikeInBothByteOrders) {
  const std::string dirPath = "/work/shared/data/twobit-edge/";
  FILE *probe = std::fopen((dirPath + "edge.le.2bit").c_str(), "rb");
  // Without the reference files the test is skipped rather than failed.
  if (!probe) GTEST_SKIP() << "reference data absent";
  std::fclose(probe);
  auto le = read_all(dirPath + "edge.le.2bit");
  auto be = read_all(dirPath + "edge.be.2bit");
  ASSERT_EQ(le.size(), 10u);
  ASSERT_EQ(be.size(), 10u);
  for (size_t i = 0; i < le.size(); i++) {
    EXPECT_EQ(le[i].name, be[i].name);
    EXPECT_EQ(le[i].size, be[i].size);
    EXPECT_EQ(le[i].starts, be[i].starts);
    EXPECT_EQ(le[i].lens, be[i].lens);
  }
  EXPECT_EQ(le[0].starts, (std::vector<uint32_t>{0, 305, 323, 994, 1003}));
  EXPECT_EQ(le[3].name, std::string(255, 'x'));
  // Sequence 7's first eight bases span two packed bytes, as in the test of packed bytes above.
  EXPECT_EQ(print_bases_of(dirPath + "edge.le.2bit", 7, 1, 8, false), "TCAGGACT");
}

}  // namespace
