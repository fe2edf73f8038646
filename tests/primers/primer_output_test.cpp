// Writing primers back as letters and pools as FASTA, to a stream and to one
// file per pool.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "test_support.hpp"
#include "primers/primer_output.hpp"
#include "primers/tags.hpp"

using ambrel_test::load_primer_text;
using Loaded = ambrel_test::LoadedPrimers;
using ambrel_test::read_file;
using ambrel_test::TempDir;

namespace {

// What `write` puts on a stream.
template <class F>
std::string captured(F &&write) {
  // Runs write against an open_memstream and returns its text. The buffer is settled by fclose, so
  // the copy follows it.
  char *buf = nullptr;
  size_t len = 0;
  FILE *f = open_memstream(&buf, &len);
  write(f);
  std::fclose(f);
  std::string s(buf, len);
  std::free(buf);
  return s;
}

std::string bases(const PrimerSet &set, int i) {
  return captured([&](FILE *f) { print_bases(i, f, set); });
}

TEST(PrintBases, LettersComeBackUpperCaseWithoutSkippedBytesInBothWidths) {
  // 73 bases is over 64, so this round uses the u128 arrays.
  const std::string longPrimer = std::string(70, 'a') + "cgt";  // forces the 128-bit width
  for (const std::string &extra : {std::string("acgt"), longPrimer}) {
    // Letters are upper-cased, and blanks, '-', '1' and '.' are dropped. The degenerate letters K,
    // Y, S, B, W, R, D, M, H, V and N are written back as read.
    Loaded l = load_primer_text(">a\nacgt n\n>b\nTG-KC YS1BA\nWRDMH.VN\n>c\nG\n>d\n" + extra + "\n");
    ASSERT_EQ(l.set.numPrimers, 4);
    EXPECT_EQ(is_wide(l.set), extra.size() > 64);
    EXPECT_EQ(bases(l.set, 0), "ACGTN");
    EXPECT_EQ(bases(l.set, 1), "TGKCYSBAWRDMHVN");
    EXPECT_EQ(bases(l.set, 2), "G");
    EXPECT_EQ(bases(l.set, 3), std::string(extra.size() - 3, 'A') + "CGT");
    EXPECT_EQ(bases(l.set, 4), "");  // no such primer
  }
}

TEST(PrintBases, TaggedPrimerIsWrittenWithItsTag) {
  Loaded l = load_primer_text(">tagF\nggn\n>aF\nACGT\n>aR\nTTT\n");
  // apply_tags puts the F tag's letters in front of aF, giving GGN then ACGT. aR has no R tag and
  // stays unchanged, and remove_tags takes the tag off again.
  apply_tags(l.set);
  EXPECT_EQ(bases(l.set, 0), "GGNACGT");
  EXPECT_EQ(bases(l.set, 1), "TTT");
  remove_tags(l.set);
  EXPECT_EQ(bases(l.set, 0), "ACGT");
}

TEST(PrimerPools, MergedPoolsHaveABannerAboveEachPool) {
  // pools gives each primer's 0-based pool, while banners count from 1, and an empty pool still
  // gets its banner. A primer with an empty name, including the headerless first record, is
  // written as "(no name)".
  Loaded l = load_primer_text("cc\n>@2:x-F\nAC\n>x-R\nG G\n>y\nT\n>\nA\n");
  ASSERT_EQ(l.set.numPrimers, 5);
  std::vector<int32_t> pools = {0, 1, 0, 0, 0};
  std::string out = captured([&](FILE *f) { write_merged_pools(f, pools.data(), 3, l.set); });
  EXPECT_EQ(out,
            ">\n>\n> --- Pool 1 of 3 ---\n>\n>\n"
            ">(no name)\nCC\n>x-R\nGG\n>y\nT\n>(no name)\nA\n"
            ">\n>\n> --- Pool 2 of 3 ---\n>\n>\n"
            ">@2:x-F\nAC\n"
            ">\n>\n> --- Pool 3 of 3 ---\n>\n>\n");
}

TEST(PrimerPools, OneFilePerPoolIsWrittenAndReported) {
  TempDir dir;
  Loaded l = load_primer_text(">a\nAC\n>b\nGT\n>c\nTT\n");
  std::vector<int32_t> pools = {2, 0, 2};
  std::string prefix = dir.path("pool-");
  testing::internal::CaptureStderr();
  // File numbers are pool index + 1. Pool 1 holds nothing, yet its file is still created, empty,
  // and each file written is reported.
  EXPECT_TRUE(write_pool_files(prefix.c_str(), pools.data(), 3, l.set));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Wrote " + prefix + "1.txt\nWrote " + prefix + "2.txt\nWrote " + prefix + "3.txt\n");
  EXPECT_EQ(read_file(prefix + "1.txt"), ">b\nGT\n");
  EXPECT_EQ(access((prefix + "2.txt").c_str(), F_OK), 0);
  EXPECT_EQ(read_file(prefix + "2.txt"), "");
  EXPECT_EQ(read_file(prefix + "3.txt"), ">a\nAC\n>c\nTT\n");
}

TEST(PrimerPools, FilesThatCannotBeWrittenAreReportedAndTheOthersStillWritten) {
  TempDir dir;
  Loaded l = load_primer_text(">a\nAC\n>b\nGT\n");
  std::vector<int32_t> pools = {0, 1};
  std::string missing = dir.path("no/such/dir-");
  testing::internal::CaptureStderr();
  // Each file that cannot be opened is reported and the rest are still tried; any failure makes
  // the call return false.
  EXPECT_FALSE(write_pool_files(missing.c_str(), pools.data(), 2, l.set));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Could not write to " + missing + "1.txt\nCould not write to " + missing + "2.txt\n");

  // A full device takes the open but not the data: never reported as written.
  std::string prefix = dir.path("full-");
  struct stat full;
  // Runs only where /dev/full exists and the symlink could be made. Opening succeeds there but
  // writing fails, so file 1 is reported as not written while file 2 is still written.
  if (stat("/dev/full", &full) == 0 && S_ISCHR(full.st_mode) && symlink("/dev/full", (prefix + "1.txt").c_str()) == 0) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(write_pool_files(prefix.c_str(), pools.data(), 2, l.set));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Could not write to " + prefix + "1.txt\nWrote " + prefix + "2.txt\n");
    EXPECT_EQ(read_file(prefix + "2.txt"), ">b\nGT\n");
  }
}

TEST(PrimerPools, LongPrefixesAreUsedWhole) {
  TempDir dir;
  Loaded l = load_primer_text(">a\nAC\n>b\nGT\n");
  std::vector<int32_t> pools = {0, 1};
  // Names far beyond 99 characters, in a folder whose path is long too.
  std::string folder = dir.path(std::string(120, 'f'));
  ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
  // The prefix is used whole: a 150-character file name inside a 120-character folder.
  std::string prefix = folder + "/" + std::string(150, 'p') + "-";
  testing::internal::CaptureStderr();
  EXPECT_TRUE(write_pool_files(prefix.c_str(), pools.data(), 2, l.set));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Wrote " + prefix + "1.txt\nWrote " + prefix + "2.txt\n");
  EXPECT_EQ(read_file(prefix + "1.txt"), ">a\nAC\n");
  EXPECT_EQ(read_file(prefix + "2.txt"), ">b\nGT\n");
  // Beyond what the system takes for one name: refused, nothing else written.
  std::string tooLong = dir.path(std::string(300, 'q'));
  testing::internal::CaptureStderr();
  // With a single pool only file 1 is attempted, and its 300-character name is refused.
  EXPECT_FALSE(write_pool_files(tooLong.c_str(), pools.data(), 1, l.set));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not write to " + tooLong + "1.txt\n");
}

TEST(PrimerPools, PoolFileCutShortByAFullDiskKeepsItsOldContents) {
  TempDir dir;
  std::string big = ">big\n" + std::string(100, 'A') + "\n";
  std::string text;
  for (int i = 0; i < 100; i++) text += big;
  // One pool of 100 records of 106 bytes each comes to about 10600 bytes, well over the 4096-byte
  // limit set below.
  Loaded l = load_primer_text(text);
  std::vector<int32_t> pools(static_cast<size_t>(l.set.numPrimers), 0);
  std::string prefix = dir.path("pool-");
  std::ofstream(prefix + "1.txt") << "previous run\n";
  // A file size limit makes the writes fail part way, as a full disk does.
  struct rlimit saved, small;
  getrlimit(RLIMIT_FSIZE, &saved);
  small = saved;
  small.rlim_cur = 4096;
  // SIGXFSZ is ignored so that passing the limit makes the write fail instead of ending the
  // process.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  testing::internal::CaptureStderr();
  bool ok = write_pool_files(prefix.c_str(), pools.data(), 1, l.set);
  std::string err = testing::internal::GetCapturedStderr();
  // The limit is restored straight after the call, so no later write in the process is held to
  // 4096 bytes.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(ok);
  EXPECT_EQ(err, "Could not write to " + prefix + "1.txt\n");
  // The old contents survive, so a pool file is replaced only once it has been written in full.
  EXPECT_EQ(read_file(prefix + "1.txt"), "previous run\n");
}

}  // namespace
