// A genome file cut short by another program while it is mapped and scanned:
// no bus error, zeros in place of the missing pages, and a scan that fails
// naming the file. The cut is made from inside the scan: this test program
// provides its own madvise (which the scan calls when it lets go of the
// pages of a sequence it has read), and that one truncates the file once.
#include <gtest/gtest.h>
#include <omp.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

#include "genome/amplicons.hpp"
#include "genome/genome_scan.hpp"
#include "genome/mapped_file.hpp"
#include "genome/primer_lookup.hpp"
#include "genome_fixtures.hpp"

using namespace ambrel_test;
using namespace genome_test;

namespace {

// The file to cut at the next release of pages, and to what size.
std::string cutPath;
off_t cutTo = 0;
bool cutDone = false;

}  // namespace

// Found before the C library's: forwards every call, after cutting the armed
// file at the first release of pages (the scan's, not the allocator's, since
// the cut is armed only around the scan on one thread).
extern "C" int madvise(void *address, size_t length, int advice) {
  if (!cutPath.empty() && advice == MADV_DONTNEED) {
    cutDone = truncate(cutPath.c_str(), cutTo) == 0;
    cutPath.clear();
  }
  return static_cast<int>(syscall(SYS_madvise, address, length, advice));
}

namespace {

TEST(MappedFile, PagesPastTheEndOfAFileCutShortReadAsZeros) {
  TempDir dir;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const std::string path = dir.write("g.2bit", std::string(3 * page + 100, 'x'));
  FILE *f = open_read(path);
  {
    MappedFile map(f);
    ASSERT_NE(map.bytes, nullptr);
    EXPECT_FALSE(map.cut_short());
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(page + 10)), 0);
    size_t xs = 0, zeros = 0;
    for (size_t i = 0; i < map.size; i++) {
      const uint8_t b = static_cast<const volatile uint8_t *>(map.bytes)[i];
      xs += b == 'x';
      zeros += b == 0;
    }
    EXPECT_EQ(xs, page + 10);
    EXPECT_EQ(zeros, map.size - xs);
    EXPECT_TRUE(map.cut_short());
    EXPECT_EQ(map.size_now(), static_cast<long long>(page + 10));
  }
  std::fclose(f);
  // The guard is given back with the mapping: the next file maps and is whole.
  f = open_read(dir.write("h.2bit", "y"));
  MappedFile again(f);
  EXPECT_NE(again.bytes, nullptr);
  EXPECT_FALSE(again.cut_short());
  std::fclose(f);
}

TEST(MappedFile, StreamsThatAreNotFilesAreNotMapped) {
  char text[] = "ACGT";
  FILE *f = fmemopen(text, 4, "r");
  MappedFile map(f);
  EXPECT_EQ(map.bytes, nullptr);
  EXPECT_FALSE(map.cut_short());
  std::fclose(f);
}

// A genome of three sequences of 100,000 bases, cut in the middle of the
// second one's bases (as stored) when the first one's pages are let go.
TEST(MappedFile, GenomeCutShortDuringTheScanFailsItNamingTheFile) {
  TempDir dir;
  const std::vector<GenomeRecord> genome = {
      {"chr1", random_bases(100000, 1)}, {"chr2", random_bases(100000, 2)}, {"chr3", random_bases(100000, 3)}};
  const struct {
    const char *name;
    std::string image;
    size_t cut;
  } cases[] = {
      {"g.2bit", make_2bit(genome), record_offset(genome, 1) + 12000},
      {"g.fa", make_fasta(genome), 140000},
  };
  PrimerSet set = primers_from_text(">X-F\nACGTACGTAAGGCCTT\n>X-R\nTTGGCCAATTGGCCAA\n");
  std::vector<int32_t> of;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    {
      StderrCapture quiet;
      ASSERT_TRUE(build_lookup_table(pair_amplicons(set, of), set));
    }
    primerHits.assign(static_cast<size_t>(set.numPrimers), 0);
    const std::string path = dir.write(c.name, c.image);
    FILE *f = open_read(path);
    omp_set_num_threads(1);
    cutPath = path;
    cutTo = static_cast<off_t>(c.cut);
    cutDone = false;
    std::vector<SeqName> names;
    std::string err;
    {
      StderrCapture capture;
      names = scan_genome(f, true, nullptr, false, path.c_str());
      err = capture.text();
    }
    cutPath.clear();
    omp_set_num_threads(2);
    std::fclose(f);
    free_lookup_state();
    ASSERT_TRUE(cutDone) << "the scan let go of no pages";
    EXPECT_TRUE(names.empty());
    const std::string message = "The genome file " + path + " became shorter while it was being read (" +
                                std::to_string(c.image.size()) + " bytes when the scan began, " +
                                std::to_string(c.cut) + " now), so none of its sequences are used\n";
    EXPECT_NE(err.find(message), std::string::npos) << err;
  }
}

}  // namespace
