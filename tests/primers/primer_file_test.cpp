// Loading primer files: record rules, names, tags, width choice, messages and
// bad input. Files are made from string literals as temporary streams.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "test_support.hpp"
#include "primers/primer_file.hpp"
#include "primers/primer_output.hpp"

using ambrel_test::load_primer_text;
using Loaded = ambrel_test::LoadedPrimers;
using primers_test::stream_of;

namespace {

// Prints primer i through print_bases into an open_memstream buffer. The buffer and its length are
// settled only by fclose, so the copy comes after it.
std::string bases(const PrimerSet &set, int i) {
  char *buf = nullptr;
  size_t len = 0;
  FILE *f = open_memstream(&buf, &len);
  print_bases(i, f, set);
  std::fclose(f);
  std::string s(buf, len);
  std::free(buf);
  return s;
}

std::vector<std::string> names_of(const PrimerSet &set) {
  std::vector<std::string> v;
  for (int i = 0; i < set.numPrimers; i++) v.emplace_back(set.names[i]);
  return v;
}

std::vector<std::string> all_bases(const PrimerSet &set) {
  std::vector<std::string> v;
  for (int i = 0; i < set.numPrimers; i++) v.push_back(bases(set, i));
  return v;
}

// In the expectations below, -1 marks a primer with no tag, and other values index the stored tags
// in file order.
std::vector<int32_t> tags_of(const PrimerSet &set) { return set.tagIndex; }

// A string literal with its NUL bytes.
template <size_t N>
std::string bytes(const char (&s)[N]) {
  // N - 1 drops the terminator but keeps interior NULs, which the const char * constructor would
  // stop at.
  return std::string(s, N - 1);
}

// Builds the loader's summary of primer and tag counts. The shortest and longest lengths in it
// cover primers only, without their tags.
std::string counts(int primers, int tags, int shortest, int longest) {
  return std::to_string(primers) + " primers + " + std::to_string(tags) + " tags\nShortest primer length is " +
         std::to_string(shortest) + " bases; longest is " + std::to_string(longest) + "\n";
}

// ---- Line separators and record rules --------------------------------------

struct SeparatorCase {
  const char *name;
  std::string text;
};

TEST(PrimerFileLines, EveryLineEndStyleLoadsTheSameSet) {
  // Each of \n, \r and the three byte-order-mark bytes ends a line, even alone as in the last
  // case. Blank lines are skipped, and a sequence split over lines is joined.
  const std::vector<SeparatorCase> cases = {
      {"plain", ">p1F\nACGTAC\n>p1R\nGGCCTT\n"},
      {"windows and mark", "\xEF\xBB\xBF>p1F\r\nACGTAC\r\n>p1R\r\nGGCCTT\r\n"},
      {"cr only", ">p1F\rACGTAC\r>p1R\rGGCCTT"},
      {"blank lines and leading separators", "\n\n\r\n>p1F\n\n\nACG\n\nTAC\n\n>p1R\nGG\nCC\nTT"},
      {"mark bytes end lines", ">p1F\xBF" "ACGTAC\xBB>p1R\xEFGGCCTT"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Loaded l = load_primer_text(c.text);
    ASSERT_EQ(l.set.numPrimers, 2);
    EXPECT_EQ(names_of(l.set), (std::vector<std::string>{"p1F", "p1R"}));
    EXPECT_EQ(all_bases(l.set), (std::vector<std::string>{"ACGTAC", "GGCCTT"}));
    EXPECT_EQ(l.err, counts(2, 0, 6, 6));
  }
}

TEST(PrimerFileLines, WrappedSequenceKeepsOnlyItsLetters) {
  // Only base letters survive. Case is folded, and blanks, tabs, '-', digits, '.', '*' and a '>'
  // inside a line are dropped. Y and N stay as degenerate letters, giving 10 bases.
  Loaded l = load_primer_text(">a\nac gt-12\n  n.*Y\n\tgg>tt\n>b\nT\n");
  ASSERT_EQ(l.set.numPrimers, 2);
  EXPECT_EQ(bases(l.set, 0), "ACGTNYGGTT");  // '>' inside a line is skipped
  EXPECT_EQ(l.err, counts(2, 0, 1, 10));
}

TEST(PrimerFileNames, NamesAreTrimmedOfBlanksOnlyAndPointIntoTheText) {
  // The first name loses only its edge spaces and keeps its inner blank and tab. ">x" has no
  // sequence before the next header, so it makes no primer.
  Loaded l = load_primer_text(">   @2:amp 1\tF   \nACGT\n>x\n>y \nCC\n");
  ASSERT_EQ(l.set.numPrimers, 2);
  EXPECT_EQ(names_of(l.set), (std::vector<std::string>{"@2:amp 1\tF", "y"}));
  const char *text = l.set.fileText.get();
  // Names are stored in place inside fileText, so they stay valid only while the set holds that
  // text. The whole text is 33 bytes, within the 40 checked.
  for (const char *n : l.set.names) {
    EXPECT_GE(n, text);
    EXPECT_LT(n, text + 40);
  }
}

TEST(PrimerFileNames, RecordBeforeAnyHeaderIsANamelessPrimer) {
  // Lines before the first header form one primer with an empty name and no tag, and its two lines
  // join to ACGTGG.
  Loaded l = load_primer_text("ACGT\nGG\n>p1R\nTTT\n");
  ASSERT_EQ(l.set.numPrimers, 2);
  EXPECT_EQ(names_of(l.set), (std::vector<std::string>{"", "p1R"}));
  EXPECT_EQ(all_bases(l.set), (std::vector<std::string>{"ACGTGG", "TTT"}));
  EXPECT_EQ(l.set.tagIndex[0], -1);
  EXPECT_EQ(l.err, counts(2, 0, 3, 6));
}

TEST(PrimerFileNames, NulBytesAreOrdinaryBytesInBothPasses) {
  // The NUL in the header ends the name; NULs in a sequence are skipped; the
  // record after them is still found.
  Loaded l = load_primer_text(bytes(">ab\0cd\nAC\0GT\n\0\n>e\0\nTT\n"));
  ASSERT_EQ(l.set.numPrimers, 2);
  EXPECT_EQ(names_of(l.set), (std::vector<std::string>{"ab", "e"}));
  EXPECT_EQ(all_bases(l.set), (std::vector<std::string>{"ACGT", "TT"}));
}

// ---- Tags -------------------------------------------------------------------

struct TagCase {
  const char *name;
  const char *text;
  // Holds the expected tag index for each primer in file order. Tag records are not primers and
  // have no entry.
  std::vector<int32_t> tagIndex;
  const char *warning;  // what follows the counts message
};

// Expected when a letter has more than one tag and the last of them is followed by no primer of
// that letter.
const char *kLongWarningF =
    "\nWARNING: You have multiple >tagF sequences\n"
    "         and the last one does not precede a >...F primer.\n"
    "         This probably means you've made a mistake.\n"
    "         Apart from the first >tagF, all >tagF tags will apply to\n"
    "         >...F primers AFTER the >tagF (not before it).\n";

TEST(PrimerFileTags, TagAssignmentFollowsFileOrderAndLetters) {
  // A tag is a header that, after trimming, is exactly lower-case "tag" plus one letter. It
  // applies to primers whose name ends in that letter, with case folded. The first tag of a letter
  // also covers earlier primers; later ones cover only primers below them. A header with no
  // sequence is dropped, whether it names a primer or a tag.
  const std::vector<TagCase> cases = {
      {"first tag applies to earlier primers of its letter", ">aF\nAC\n>bF\nAC\n>tagF\nGG\n>cF\nAC\n>dR\nAC\n",
       {0, 0, 0, -1}, ""},
      {"later tag applies only below itself", ">tagF\nGG\n>aF\nAC\n>tagF\nTT\n>bF\nAC\n", {0, 1}, ""},
      {"letters compare folded", ">tagf\nGG\n>af\nAC\n>bF\nAC\n>cx\nAC\n", {0, 0, -1}, ""},
      {"tag header with blanks is still a tag", ">  tagR  \nGG\n>aR\nAC\n", {0}, ""},
      {"five-character name is a primer", ">tagFF\nGG\n>aF\nAC\n", {-1, -1}, ""},
      {"upper-case TAG is a primer", ">TAGF\nGG\n", {-1}, ""},
      {"header before a tag header names nothing", ">aF\n>tagF\nGG\n>bF\nAC\n", {0}, ""},
      {"tag header before a primer header names nothing", ">tagF\n>aF\nAC\n", {-1}, ""},
      {"empty name takes no tag", ">tagF\nGG\n>\nAC\n", {-1}, ""},
      {"unfollowed second tag warns", ">tagF\nGG\n>aF\nAC\n>tagF\nTT\n", {0}, kLongWarningF},
      {"second letter gets the short warning",
       ">tagR\nGG\n>tagF\nGG\n>aF\nAC\n>aR\nAC\n>tagR\nTT\n>tagF\nTT\n", {1, 0}, nullptr},
      {"a single unfollowed tag gives no warning", ">aF\nAC\n>tagF\nGG\n", {0}, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Loaded l = load_primer_text(c.text);
    ASSERT_EQ(l.set.numPrimers, static_cast<int>(c.tagIndex.size()));
    EXPECT_EQ(tags_of(l.set), c.tagIndex);
    // A null warning stands for the long F warning followed by the one-line R warning, which is
    // the form used when both letters end in an unfollowed tag. In that case aF takes tag 1, the
    // second tag stored, and aR takes tag 0.
    std::string w = c.warning ? c.warning : std::string(kLongWarningF) + "WARNING: Same applies to >tagR\n";
    ASSERT_GE(l.err.size(), w.size());
    // Only the tail of stderr is compared, since the summary before it differs from case to case.
    EXPECT_EQ(l.err.substr(l.err.size() - w.size()), w);
    if (w.empty()) {
      EXPECT_EQ(l.err.find("WARNING"), std::string::npos);
    }
  }
}

TEST(PrimerFileTags, TagsAreStoredInFileOrderAndCounted) {
  // The tags have 3 and 5 bases. The summary's lengths 2 and 4 cover primers only, while maxLen is
  // the longest primer plus the longest tag: 4 + 5 = 9.
  Loaded l = load_primer_text(">tagF\nGGG\n>aF\nAC\n>tagR\nTTTTT\n>aR\nACGT\n");
  ASSERT_EQ(l.set.numPrimers, 2);
  EXPECT_EQ(l.err, counts(2, 2, 2, 4) + "(max tag length is 5, so max tagged primer length is 9)\n");
  EXPECT_EQ(l.set.maxLen, 9);
  // 9 bases fit a 64-bit word, so the tags sit in the narrow arrays. TTTTT sets five valid bits,
  // and since T sets both planes it also sets five gt bits.
  const auto &tags = l.set.narrow.tags;
  ASSERT_EQ(tags.size(), 2u);
  EXPECT_EQ(tags[0].validBits, 0b111u);
  EXPECT_EQ(tags[1].validBits, 0b11111u);
  EXPECT_EQ(tags[1].gtBits, 0b11111u);
  EXPECT_EQ(l.set.tagIndex, (std::vector<int32_t>{0, 1}));
}

// ---- Width choice and length limit -----------------------------------------

std::string primer_and_tag(int primerLen, int tagLen) {
  std::string s = ">aF\n" + std::string(primerLen, 'A') + "\n";
  // With a tag, the file is a tagF record followed by aF, so aF takes that tag.
  if (tagLen) s = ">tagF\n" + std::string(tagLen, 'C') + "\n" + s;
  return s;
}

TEST(PrimerFileWidth, LongestTaggedPrimerChoosesTheWidth) {
  struct Case {
    int primerLen, tagLen;
    bool wide;
  };
  // A primer plus its tag of up to 64 bases stays in the 64-bit arrays, and 65 or more moves to
  // u128. So 60+4 and 64 are narrow, while 60+5, 65 and 100+28 are wide.
  for (Case c : {Case{60, 4, false}, Case{64, 0, false}, Case{60, 5, true}, Case{65, 0, true}, Case{100, 28, true}}) {
    SCOPED_TRACE(std::to_string(c.primerLen) + "+" + std::to_string(c.tagLen));
    Loaded l = load_primer_text(primer_and_tag(c.primerLen, c.tagLen));
    ASSERT_EQ(l.set.numPrimers, 1);
    EXPECT_EQ(l.set.maxLen, c.primerLen + c.tagLen);
    EXPECT_EQ(is_wide(l.set), c.wide);
    EXPECT_EQ(l.set.narrow.forward.size(), c.wide ? 0u : 1u);
    EXPECT_EQ(l.set.wide.forward.size(), c.wide ? 1u : 0u);
    EXPECT_EQ(bases(l.set, 0), std::string(c.primerLen, 'A'));
    std::string expect = counts(1, c.tagLen ? 1 : 0, c.primerLen, c.primerLen);
    if (c.tagLen)
      expect += "(max tag length is " + std::to_string(c.tagLen) + ", so max tagged primer length is " +
                std::to_string(c.primerLen + c.tagLen) + ")\n";
    EXPECT_EQ(l.err, expect);
  }
}

TEST(PrimerFileWidth, MoreThan128TaggedBasesFail) {
  // 120 + 9 = 129 tagged bases is over 128, so the set fails with -1. The error follows the full
  // summary, so the limit is checked after counting, against the longest tagged length.
  Loaded l = load_primer_text(primer_and_tag(120, 9));
  EXPECT_EQ(l.set.numPrimers, -1);
  EXPECT_EQ(l.err, counts(1, 1, 120, 120) + "(max tag length is 9, so max tagged primer length is 129)\n" +
                       ">128-base primers not yet supported\n");
  // Without tags, the limit applies to the longest primer itself, and the one 200-base primer
  // fails the whole file.
  Loaded l200 = load_primer_text(">long\n" + std::string(200, 'G') + "\n>short\nAC\n");
  EXPECT_EQ(l200.set.numPrimers, -1);
  EXPECT_EQ(l200.err, counts(2, 0, 2, 200) + ">128-base primers not yet supported\n");
}

TEST(PrimerFileWidth, CheckPrimerLengthAcceptsUpTo128) {
  testing::internal::CaptureStderr();
  // Lengths up to 128, zero included, return 0 silently; only the failing length writes the
  // message.
  EXPECT_EQ(check_primer_length(128), 0);
  EXPECT_EQ(check_primer_length(0), 0);
  EXPECT_EQ(check_primer_length(129), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), ">128-base primers not yet supported\n");
}

TEST(PrimerFileWidth, ReversedCopiesMirrorTheForwardRecords) {
  // The 92-base third primer makes the set wide, and primer b, with its N, is degenerate.
  Loaded l = load_primer_text(">a\nACGTTGCA\n>b\nACGNTT\n>c\n" + std::string(90, 'C') + "GA\n");
  ASSERT_TRUE(is_wide(l.set));
  for (int i = 0; i < 3; i++) {
    const auto &f = l.set.wide.forward[i];
    const auto &r = l.set.wide.reversed[i];
    EXPECT_EQ(r.degenerate, f.degenerate);
    // Each reversed record is its forward record mirrored, so reversing it again must give the
    // forward bits back.
    auto back = reverse_primer(r);
    EXPECT_EQ(back.atBits, f.atBits);
    EXPECT_EQ(back.gtBits, f.gtBits);
    EXPECT_EQ(back.validBits, f.validBits);
  }
  EXPECT_EQ(l.set.wide.reversed[2].gtBits, u128(1) << 90);  // the one G, second from the 3' end
}

// ---- Unrecognised bases ------------------------------------------------------

TEST(PrimerFileBases, UnrecognisedByteWarnsOncePerRunWhateverItsCase) {
  // The warned-bytes table lasts for the whole process: this test owns U, E and
  // 0x80, and runs before the junk test below, which warns about anything.
  Loaded first = load_primer_text(">a\nACUGu\n>b\nEeAC\n>c\nA\x80" "C\n");
  // Each unrecognised byte is dropped from its primer, leaving lengths 3, 2 and 2. u and U count
  // as one byte, and so do e and E.
  ASSERT_EQ(first.set.numPrimers, 3);
  EXPECT_EQ(all_bases(first.set), (std::vector<std::string>{"ACG", "AC", "AC"}));
  // The counting pass is silent, so the warnings follow the counts.
  EXPECT_EQ(first.err, counts(3, 0, 2, 3) +
                           "Ignoring unrecognised base U\nIgnoring unrecognised base E\nIgnoring unrecognised base \x80\n");
  // A second file in the same run does not warn again.
  Loaded second = load_primer_text(">a\nuU\x80GE\n");
  // Only G survives, so the primer has one base and no warning is written.
  EXPECT_EQ(second.err, counts(1, 0, 1, 1));
}

TEST(PrimerFileBases, HeaderBytesAndSeparatorsAreNeverWarnedAbout) {
  // The é bytes lie in a header, and the mark bytes act as separators inside the sequence, so none
  // of them warns.
  Loaded l = load_primer_text(">Xylophone \xC3\xA9\nAC\r\n\xEF\xBB\xBFGT\n");
  ASSERT_EQ(l.set.numPrimers, 1);
  EXPECT_EQ(bases(l.set, 0), "ACGT");
  EXPECT_EQ(l.err, counts(1, 0, 4, 4));
}

// ---- Failures --------------------------------------------------------------

TEST(PrimerFileFailures, FilesWithoutPrimersFail) {
  // Tag records are not primers and headers with no sequence make no primer, so each file counts
  // zero. The message then stands alone, with no summary.
  const std::vector<std::pair<const char *, std::string>> cases = {
      {"empty", ""},
      {"separators only", "\xEF\xBB\xBF\r\n\n"},
      {"tags only", ">tagF\nACGT\n>tagR\nGG\n"},
      {"headers only", ">a\n>b\n"},
  };
  for (const auto &[name, text] : cases) {
    SCOPED_TRACE(name);
    Loaded l = load_primer_text(text);
    EXPECT_EQ(l.set.numPrimers, -1);
    EXPECT_EQ(l.err, "No sequences found in this file\n");
  }
}

// A pipe holding a valid record is still refused, as the stream cannot be read whole. A directory
// and a null stream fail the same way, each leaving numPrimers at -1.
TEST(PrimerFileFailures, StreamsThatCannotBeReadWholeFail) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], ">a\nACGT\n", 8), 8);
  close(fds[1]);
  PrimerSet set;
  testing::internal::CaptureStderr();
  load_primers(set, fdopen(fds[0], "rb"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not load file\n");
  EXPECT_EQ(set.numPrimers, -1);

  ambrel_test::TempDir dir;
  FILE *d = std::fopen(dir.path().c_str(), "rb");
  if (d) {  // a directory opens as a stream on Linux
    testing::internal::CaptureStderr();
    load_primers(set, d);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not load file\n");
    EXPECT_EQ(set.numPrimers, -1);
  }

  testing::internal::CaptureStderr();
  load_primers(set, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not load file\n");
  EXPECT_EQ(set.numPrimers, -1);
}

TEST(PrimerFileFailures, ReadWholeFileAddsAZeroAndClosesTheStream) {
  size_t size = 99;
  // size starts at 99 to show that it is overwritten. The result holds the 4 bytes, interior NUL
  // kept, plus one added 0.
  auto text = read_whole_file(stream_of(std::string("AB\0C", 4)), size);
  ASSERT_TRUE(text);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(std::string(text.get(), 5), std::string("AB\0C\0", 5));
  text = read_whole_file(stream_of(""), size);
  ASSERT_TRUE(text);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(text[0], 0);
}

TEST(PrimerFileFailures, FreeReleasesALoadedSetAndLeavesAFailedOneFailed) {
  Loaded l = load_primer_text(">a\nAC\n");
  free_primers(l.set);
  EXPECT_EQ(l.set.numPrimers, 0);
  EXPECT_TRUE(l.set.names.empty());
  EXPECT_FALSE(l.set.fileText);
  Loaded bad = load_primer_text("");
  free_primers(bad.set);
  EXPECT_EQ(bad.set.numPrimers, -1);
}

TEST(PrimerFileFailures, ReloadingASetReplacesItsContents) {
  // The first load is wide because of its 100 bases. Loading a narrow file into the same set must
  // clear the wide arrays rather than leave them beside the new ones.
  Loaded l = load_primer_text(">a\n" + std::string(100, 'A') + "\n>b\nC\n");
  testing::internal::CaptureStderr();
  load_primers(l.set, stream_of(">z\nGG\n"));
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(l.set.numPrimers, 1);
  EXPECT_FALSE(is_wide(l.set));
  EXPECT_TRUE(l.set.wide.forward.empty());
  EXPECT_EQ(bases(l.set, 0), "GG");
}

// ---- Bad input never crashes or hangs --------------------------------------

TEST(PrimerFileBadInput, HugeHeaderLineIsAName) {
  std::string name(100000, 'n');
  // The three trailing blanks are trimmed, leaving exactly the 100000 letters.
  Loaded l = load_primer_text(">" + name + "   \nACGT\n");
  ASSERT_EQ(l.set.numPrimers, 1);
  EXPECT_EQ(std::string(l.set.names[0]), name);
}

TEST(PrimerFileBadInput, BinaryJunkLoadsConsistentlyOrFailsCleanly) {
  // Junk biased towards the bytes that shape records, so that headers, tags,
  // separators, NULs and letters all occur in odd places.
  const std::string alphabet = bytes(">>\n\r\0\xEF\xBB\xBF tagFRAcgtNn@:");
  // A fixed seed makes every run see the same junk.
  std::mt19937 rng(12345);
  int loaded = 0;
  for (int round = 0; round < 200; round++) {
    std::string text;
    // Each text is up to 399 bytes. Two draws in three come from the alphabet, and the rest can be
    // any byte.
    size_t len = rng() % 400;
    for (size_t i = 0; i < len; i++)
      text += (rng() % 3) ? alphabet[rng() % alphabet.size()] : static_cast<char>(rng() & 0xFF);
    Loaded l = load_primer_text(text);
    if (l.set.numPrimers == -1) continue;
    ASSERT_GE(l.set.numPrimers, 1);
    loaded++;
    // with_width hands the lambda whichever width's arrays the set uses, so one generic body
    // checks both. Every primer needs a valid tag index or -1, a name, and a primer-plus-tag
    // length within maxLen.
    with_width(l.set, [&](const auto &a) {
      ASSERT_EQ(a.forward.size(), static_cast<size_t>(l.set.numPrimers));
      for (int i = 0; i < l.set.numPrimers; i++) {
        int t = l.set.tagIndex[i];
        ASSERT_TRUE(t == -1 || (t >= 0 && static_cast<size_t>(t) < a.tags.size()));
        int tagLen = t >= 0 ? primer_length(a.tags[t]) : 0;
        ASSERT_LE(primer_length(a.forward[i]) + tagLen, l.set.maxLen);
        ASSERT_NE(l.set.names[i], nullptr);
      }
    });
  }
  EXPECT_GT(loaded, 100);  // the junk must also reach the encoding pass
}

}  // namespace
