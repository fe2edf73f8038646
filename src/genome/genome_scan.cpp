// The genome scan: every base of every sequence enters a 32-base window that
// is offered to the primer lookup. A .2bit genome is scanned by a team of
// threads, one sequence each at a time; a FASTA genome likewise, after a
// first pass over its headers. A long sequence is cut into pieces that any
// thread of the team takes; each piece first reads the bases before it that
// its window needs, and the pieces' events are joined in order. Both forms
// are read in place from a read-only mapping of the file when it can be
// mapped; a file cut short meanwhile fails the scan instead of the process
// (mapped_file.hpp).
#include "genome/genome_scan.hpp"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "common/console.hpp"
#include "common/stage_clock.hpp"
#include "common/terminal_style.hpp"
#include "genome/mapped_file.hpp"
#include "genome/mismatch_lookup.hpp"
#include "genome/primer_lookup.hpp"
#include "genome/twobit.hpp"

int skippedVariants = 0;

namespace {

constexpr uint64_t topSlot = 0xC000000000000000ull;

// Eight packed bytes (32 bases, the first in the top bits of the first byte)
// as the window they leave: the first base in the low bits, the last in the
// top bits. A little-endian load puts the bytes in that order already; the
// four bases within each byte are then reversed.
inline uint64_t packed_word_window(const uint8_t *bytes) {
  uint64_t x;
  std::memcpy(&x, bytes, sizeof x);
  static_assert(std::endian::native == std::endian::little, "the packed words are read as little-endian");
  x = ((x >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((x & 0x0F0F0F0F0F0F0F0Full) << 4);
  return ((x >> 2) & 0x3333333333333333ull) | ((x & 0x3333333333333333ull) << 2);
}

// The four windows that end at the bases of one packed byte, one at a time:
// `w0` is the window before them, `r` the bases in reverse order (the first
// in the low bits) and `last` the window after them.
template <class Looker>
void four_bases(Looker &lk, uint64_t w0, uint64_t r, uint64_t last, uint32_t first) {
  lk.base((w0 >> 2) | (r << 62), ~uint64_t(0), first);
  lk.base((w0 >> 4) | (r << 60), ~uint64_t(0), first + 1);
  lk.base((w0 >> 6) | (r << 58), ~uint64_t(0), first + 2);
  lk.base(last, ~uint64_t(0), first + 3);
}

// What the scan offers each known base to: the exact lookup, or the
// mismatch-tolerant one, which must also hear of every window reset. Each
// records into the event list it is given: the sequence's own, or one
// piece's when a long sequence is scanned in pieces. `warm` and `forget`
// take the bases before a piece, which only set up the looker's state.
struct ExactLooker {
  EventList &events;
  // The filters held in registers: the lookup state is read-only while the
  // scan runs.
  const uint8_t *filter = lookupFilter.data();
  const uint8_t *offsets = lookupOffsetFilter.data();
  const int offsetBases = lookupOffsetBases;
  void base(uint64_t window, uint64_t valid, uint32_t pos) {
    if (filter[filter_slot(window)]) look_candidates(window, valid, events, pos);
  }
  void warm(uint64_t, uint64_t, uint32_t) {}
  void forget() {}
  void ambiguous(const uint64_t planes[4], uint64_t slots, uint32_t pos) { look_ambiguous(ambiguityEntries, planes, slots, pos, 0, events); }
  // Whether any of the four windows that end at the bases of one packed byte
  // can pass the filter, `last` being the window after the byte's last base.
  // A window's filter bits are its newest bases, and the byte's earlier
  // windows hold theirs in `last` one, two and three bases lower.
  bool any_of_four(uint64_t last) const {
    constexpr uint64_t bits = (uint64_t(1) << lookupFilterBits) - 1;
    const uint64_t x = last >> (64 - lookupFilterBits - 6);
    return (filter[x >> 6] | filter[(x >> 4) & bits] | filter[(x >> 2) & bits] | filter[x & bits]) != 0;
  }
  // Four known bases at positions first..first+3 in a full window: `w0` is
  // the window before them, `r` the bases in reverse order (the first in the
  // low bits) and `last` the window after them.
  void four(uint64_t w0, uint64_t r, uint64_t last, uint32_t first) {
    if (any_of_four(last)) four_bases(*this, w0, r, last, first);
  }
  // Whether the scan takes whole packed words (words) rather than bytes
  // (four): while the offset filter is in use.
  bool takes_words() const { return offsetBases != 0; }
  // Whole packed words of 32 bases, from `byte` to `end`, the first base at
  // position `first`, after `window`; returns the window after the last.
  uint64_t words(uint64_t window, const uint8_t *byte, const uint8_t *end, uint32_t first) {
    if (offsetBases == 7) return words_by_offsets<7>(window, byte, end, first);
    if (offsetBases == 8) return words_by_offsets<8>(window, byte, end, first);
    return words_by_offsets<9>(window, byte, end, first);
  }
  // With `prev` the window before a word and `cur` the one after it (the
  // word's bases in reverse order, the first in the low bits), the window
  // ending at the word's base j (1-based) is cur's low 2j bits above prev's
  // top 64 - 2j. The offset filter's pieces of the windows that end at the
  // word's bases 1..16 lie in the middle word of prev's upper and cur's lower
  // half, and those of bases 17..32 in cur, at the same shifts.
  template <int Bases>
  uint64_t words_by_offsets(uint64_t prev, const uint8_t *byte, const uint8_t *end, uint32_t first) {
    uint8_t tail = 0xFF;
    for (; byte != end; byte += 8, first += 32) {
      const uint64_t cur = packed_word_window(byte);
      if (offsets_pass<Bases>((cur << 32) | (prev >> 32), tail))
        for (int j = 1; j <= 16; j++) base((cur << (64 - 2 * j)) | (prev >> (2 * j)), ~uint64_t(0), first + j - 1);
      if (offsets_pass<Bases>(cur, tail)) {
        for (int j = 17; j < 32; j++) base((cur << (64 - 2 * j)) | (prev >> (2 * j)), ~uint64_t(0), first + j - 1);
        base(cur, ~uint64_t(0), first + 31);
      }
      prev = cur;
    }
    return prev;
  }
  // Whether the 16 windows that end at the 16 positions whose pieces end in
  // w at bits 33, 35, ..., 63 can hold a match. A window ending at position j
  // needs bit o in the byte of position j - o for every o < 8. Only every
  // other position is read (the 2nd, 4th, ... 16th of the run, and those of
  // the run before, ORed in `tail`; before the first word they were not
  // read, so they count as holding every bit): a window at an even position
  // still finds bits 0, 2, 4 and 6 among them and one at an odd position
  // bits 1, 3, 5 and 7. Half the loads, and on random sequence a run rarely
  // finds all of either. The empty asm keeps the compiler from joining the
  // ORs into one chain that would hold back the independent loads.
  template <int Bases>
  bool offsets_pass(uint64_t w, uint8_t &tail) const {
    constexpr uint64_t bits = (uint64_t(1) << (2 * Bases)) - 1;
    constexpr int low = 34 - 2 * Bases;  // the piece that ends at the run's first base
    auto at = [&](int k) { return offsets[(w >> (low + 2 * k)) & bits]; };
    uint8_t a0 = at(1) | at(5), a1 = at(3), a2 = at(7);
    uint8_t b0 = at(9) | at(13), b1 = at(11) | at(15);
    asm("" : "+r"(a0), "+r"(a1), "+r"(a2), "+r"(b0), "+r"(b1));
    const uint8_t last = b0 | b1;
    const uint8_t all = (a0 | a1) | (a2 | last) | tail;
    tail = last;
    return (all & 0x55) == 0x55 || (all & 0xAA) == 0xAA;
  }
  void reset() {}
};

struct MismatchLooker {
  const MismatchTable &table;
  EventList &events;
  MismatchCursor cursor{};
  // Called for every known base, in increasing position order per sequence:
  // records the window for later verification and looks up its oldest span
  // bases among the seeds. The seed filter and word mask stay in registers,
  // and the cursor's last position is kept here until a reset needs it.
  const uint64_t *seedFilter = table.seedFilter.data();
  const uint64_t seedMask = (uint64_t(1) << (2 * table.span)) - 1;
  uint32_t lastPos = 0;
  bool any = false;
  void base(uint64_t window, uint64_t valid, uint32_t pos) {
    warm(window, valid, pos);
    // The seed word is the window's oldest span bases; slot 31 valid means all are.
    if (!(valid & 1)) return;
    const uint64_t w = window & seedMask;
    if ((seedFilter[w >> 6] >> (w & 63)) & 1) mismatch_candidates(table, cursor, window, pos, 0, events);
  }
  // The window enters the ring, so that seeds found at the next bases can
  // verify matches that end here.
  void warm(uint64_t window, uint64_t valid, uint32_t pos) {
    cursor.window[pos & 31] = window;
    cursor.valid[pos & 31] = valid;
    lastPos = pos;
    any = true;
  }
  // A reset before the piece: its matches were recorded by the piece before.
  void forget() { any = false; }
  void ambiguous(const uint64_t planes[4], uint64_t slots, uint32_t pos) {
    look_ambiguous(table.entries, planes, slots, pos, table.maxMismatches, events);
  }
  // As ExactLooker::four, one base at a time: a quarter or more of the bytes
  // hold a seed word, too many for a test of the four windows together to pay.
  void four(uint64_t w0, uint64_t r, uint64_t last, uint32_t first) { four_bases(*this, w0, r, last, first); }
  // Whole packed words go by bytes as well (taking them 32 bases at a time
  // was slower: the seed test is needed at every base anyway).
  bool takes_words() const { return false; }
  uint64_t words(uint64_t window, const uint8_t *, const uint8_t *, uint32_t) { return window; }
  void reset() {
    cursor.lastPos = lastPos;
    cursor.any = any;
    any = false;
    flush_mismatch(table, cursor, events);
  }
};

// Takes the bases before a piece of a sequence: the looker's window state
// (the mismatch looker's ring of windows) is set up as a scan from the
// sequence's start leaves it, but nothing is looked up or recorded.
template <class Looker>
struct Warming {
  Looker &lk;
  void base(uint64_t window, uint64_t valid, uint32_t pos) { lk.warm(window, valid, pos); }
  void ambiguous(const uint64_t *, uint64_t, uint32_t) {}
  void four(uint64_t w0, uint64_t r, uint64_t last, uint32_t first) { four_bases(*this, w0, r, last, first); }
  bool takes_words() const { return false; }
  uint64_t words(uint64_t window, const uint8_t *, const uint8_t *, uint32_t) { return window; }
  void reset() { lk.forget(); }
};

// Runs f with a looker that records into `events`. The mismatch looker
// flushes its last seeds when the scan reaches the sequence's end
// (`endsSequence`), not at the end of a piece before it.
template <class F>
void with_looker(const MismatchTable *mismatch, EventList &events, bool endsSequence, F &&f) {
  if (mismatch) {
    MismatchLooker lk{*mismatch, events};
    f(lk);
    if (endsSequence) lk.reset();
  } else {
    ExactLooker lk{events};
    f(lk);
  }
}

// Bases a piece's scan takes before its first base: a whole window, and with
// mismatches also the windows that the seeds of the piece's first bases
// verify (up to 31 bases earlier).
uint32_t piece_overlap(const MismatchTable *mismatch) {
  return mismatch ? 32 + static_cast<uint32_t>(32 - mismatch->span) : 32;
}

// Scans pieces 0..n-1 of one sequence as tasks of the thread team, each into
// an event list of its own: scanPiece(k, list). The thread that asks takes
// pieces too, and threads that have run out of sequences join it. The lists
// are returned in piece order.
template <class F>
std::vector<EventList> scan_pieces(size_t n, F &&scanPiece) {
  std::vector<EventList> pieces(n);
#pragma omp taskloop grainsize(1) shared(pieces, scanPiece)
  for (size_t k = 0; k < n; k++) scanPiece(k, pieces[k]);
  return pieces;
}

// Appends the pieces' events in piece order: the list a scan of the whole
// sequence would have made, down to its capacity (0, 2, 6, 14, ...).
void append_pieces(EventList &list, std::vector<EventList> &pieces) {
  size_t total = list.events.size();
  for (const EventList &p : pieces) total += p.events.size();
  size_t capacity = list.events.capacity();
  while (capacity < total) capacity = capacity * 2 | 2;
  if (check_alloc("amplicons", __LINE__, {try_reserve(list.events, capacity)})) {
    std::fputs("Won't be able to record any more amplicon events\n", stderr);
    return;
  }
  for (EventList &p : pieces) {
    list.events.insert(list.events.end(), p.events.begin(), p.events.end());
    std::vector<AmpliconEvent>().swap(p.events);
  }
}


void copy_name(SeqName &dst, const char *src) {
  size_t n = std::min(std::strlen(src), dst.size() - 1);
  std::memcpy(dst.data(), src, n);
  dst[n] = 0;
}

// Says that the genome file became shorter while it was scanned: what was
// read cannot be trusted, so the scan fails as for an unreadable genome.
void report_cut_genome(const MappedFile &map, const char *genomeName) {
  std::fprintf(stderr,
               "The genome file%s%s became shorter while it was being read (%zu bytes when the scan began, %lld now), "
               "so none of its sequences are used\n",
               genomeName ? " " : "", genomeName ? genomeName : "", map.size, map.size_now());
}

// ---------------------------------------------------------------- FASTA

// Per character of a FASTA genome: the base code 0-3, a character that is
// skipped (white space), an unknown base (N), or a letter that stands for
// several bases (IUPAC). Every other byte reads as T.
enum : uint8_t { fastaSkip = 4, fastaUnknown = 5, fastaNul = 6, fastaAmbiguous = 7 };

struct FastaClasses {
  uint8_t cls[256];
  constexpr FastaClasses() : cls() {
    for (int c = 0; c < 256; c++) cls[c] = 0;
    cls[uint8_t('A')] = cls[uint8_t('a')] = 2;
    cls[uint8_t('C')] = cls[uint8_t('c')] = 1;
    cls[uint8_t('G')] = cls[uint8_t('g')] = 3;
    cls[uint8_t('N')] = cls[uint8_t('n')] = fastaUnknown;
    for (const char *c = "RYSWKMBDHVryswkmbdhv"; *c; c++) cls[uint8_t(*c)] = fastaAmbiguous;
    cls[uint8_t(' ')] = cls[uint8_t('\t')] = cls[uint8_t('\r')] = cls[uint8_t('\n')] = fastaSkip;
    cls[0] = fastaNul;
  }
};
constexpr FastaClasses fastaClasses;

// Lines are taken in pieces of at most 255 characters: a piece that starts
// with '>' is a header, even in the middle of a long line, and a piece's
// bases end at a NUL byte. A line ends at LF or at CR, so that files with
// CR-only line ends (old Mac style) read as lines too; a CR LF pair gives an
// extra empty line, which holds no bases.
constexpr int pieceSize = 256;
// Bytes read from the file at a time.
constexpr size_t fastaBlock = size_t(1) << 22;

// Reads a stream in large blocks from a given offset (a thread of its own
// with `locked`, under the scan's lock) and hands out single bytes or pieces.
class PieceReader {
 public:
  // `buffer` is the caller's, reused from one reader to the next.
  PieceReader(FILE *stream, long offset, long end, bool locked, std::vector<char> &buffer)
      : stream(stream), next(offset), end(end), locked(locked), buffer(buffer) {
    if (buffer.size() < fastaBlock + pieceSize) buffer.resize(fastaBlock + pieceSize);
  }

  // File offset of the next byte.
  long offset() const { return next - static_cast<long>(len - pos); }

  // Passes over the pieces that do not start with '>' and returns the next
  // one that does (0 at the end of the file); `before` is the offset where
  // the passed pieces end.
  size_t next_header(const char *&start, long &before) {
    size_t n;
    before = offset();
    while ((n = piece(start)) != 0) {
      if (start[0] == '>') return n;
      before = offset();
    }
    return 0;
  }

  int getc() {
    if (pos == len && !refill()) return EOF;
    return static_cast<unsigned char>(buffer[pos++]);
  }

  // The next piece: up to 255 bytes or through a line end (LF or CR). Returns its
  // start in the buffer (valid until the next call) and its length; 0 at
  // the end of the file.
  size_t piece(const char *&start) {
    if (len - pos < pieceSize - 1) refill();
    size_t avail = std::min(len - pos, size_t(pieceSize - 1));
    start = buffer.data() + pos;
    size_t n = 0;
    while (n < avail) {
      char ch = start[n++];
      if (ch == '\n' || ch == '\r') break;
    }
    pos += n;
    return n;
  }

 private:
  // Keeps the unread bytes and appends a block. False when nothing is left.
  bool refill() {
    if (atEnd) return pos < len;
    std::memmove(buffer.data(), buffer.data() + pos, len - pos);
    len -= pos;
    pos = 0;
    size_t want = fastaBlock;
    if (end >= 0) want = std::min<size_t>(want, static_cast<size_t>(std::max(0L, end - next)));
    size_t got = 0;
    if (want) {
      if (locked) {
#pragma omp critical
        {
          if (std::fseek(stream, next, SEEK_SET) == 0) got = std::fread(buffer.data() + len, 1, want, stream);
        }
      } else {
        got = std::fread(buffer.data() + len, 1, want, stream);
      }
    }
    if (got < want || want == 0) atEnd = true;
    len += got;
    next += static_cast<long>(got);
    return len > 0;
  }

  FILE *stream;
  long next;  // file offset of the byte after the buffer's last
  long end;   // stop reading here (-1: the end of the file)
  bool locked;
  bool atEnd = false;
  std::vector<char> &buffer;
  size_t pos = 0, len = 0;
};

// Is a byte a line end?
bool line_end(uint8_t c) { return c == '\n' || c == '\r'; }

// Offsets of every '>' in a mapped file, in order, found by the thread team
// in parts of the file: the pass over the headers then reads the pages of
// the headers only, instead of every page of the bases on one thread. Empty
// when there is no memory for the list (the pass then searches itself).
std::vector<size_t> header_marks(const MappedFile &map) {
  constexpr long parts = 64;
  std::vector<std::vector<size_t>> found(parts);
  bool failed = false;
#pragma omp parallel for schedule(dynamic, 1)
  for (long part = 0; part < parts; part++) {
    size_t from = map.size / parts * static_cast<size_t>(part);
    const size_t to = part == parts - 1 ? map.size : from + map.size / parts;
    try {
      for (const void *gt; from < to && (gt = std::memchr(map.bytes + from, '>', to - from)); from++) {
        from = static_cast<size_t>(static_cast<const uint8_t *>(gt) - map.bytes);
        found[static_cast<size_t>(part)].push_back(from);
      }
    } catch (const std::bad_alloc &) {
#pragma omp atomic write
      failed = true;
    }
  }
  std::vector<size_t> marks;
  try {
    for (const std::vector<size_t> &f : found) marks.insert(marks.end(), f.begin(), f.end());
  } catch (const std::bad_alloc &) {
    failed = true;
  }
  if (failed) std::vector<size_t>().swap(marks);
  return marks;
}

// The pieces of a mapped FASTA file, cut as PieceReader cuts them. `marks`
// lists the offsets of the file's '>' characters (header_marks), or is empty.
class MappedPieces {
 public:
  MappedPieces(const MappedFile &map, const std::vector<size_t> &marks)
      : map(map), bytes(map.bytes), size(map.size), marks(marks) {}

  long offset() const { return static_cast<long>(pos); }

  int getc() { return pos < size ? bytes[pos++] : EOF; }

  size_t piece(const char *&start) {
    const size_t avail = std::min(size - pos, size_t(pieceSize - 1));
    start = reinterpret_cast<const char *>(bytes + pos);
    size_t n = 0;
    while (n < avail)
      if (line_end(bytes[pos + n++])) break;
    pos += n;
    return n;
  }

  // As PieceReader::next_header, but looking only at the '>' characters:
  // one starts a piece when it lies a multiple of 255 characters after the
  // start of its line, or after the current offset (a piece boundary) when
  // no line ends between them.
  size_t next_header(const char *&start, long &before) {
    // The bases passed over are not needed again until their scan.
    const size_t passedFrom = pos;
    for (size_t from = pos; from < size;) {
      const size_t at = next_mark(from);
      if (at == size) break;
      size_t line = at;
      while (line > pos && !line_end(bytes[line - 1])) line--;
      if ((at - line) % (pieceSize - 1) == 0) {
        map.release(passedFrom, at);
        pos = at;
        before = offset();
        return piece(start);
      }
      from = at + 1;
    }
    map.release(passedFrom, size);
    pos = size;
    before = offset();
    return 0;
  }

 private:
  // The offset of the first '>' at or after `from` (size when there is none).
  size_t next_mark(size_t from) const {
    if (marks.empty()) {
      const void *gt = std::memchr(bytes + from, '>', size - from);
      return gt ? static_cast<size_t>(static_cast<const uint8_t *>(gt) - bytes) : size;
    }
    const auto next = std::lower_bound(marks.begin(), marks.end(), from);
    return next == marks.end() ? size : *next;
  }

  const MappedFile &map;
  const uint8_t *bytes;
  size_t size;
  const std::vector<size_t> &marks;
  size_t pos = 0;
};

// Copies a piece into a NUL-terminated text.
void piece_text(const char *start, size_t n, char *text) {
  std::memcpy(text, start, n);
  text[n] = 0;
}

// Discards the rest of a line whose first piece (as a text) did not hold all of it.
template <class Reader>
void discard_rest_of_line(Reader &in, const char *text) {
  size_t len = std::strlen(text);
  if (len && (text[len - 1] == '\n' || text[len - 1] == '\r')) return;
  int c;
  while ((c = in.getc()) != EOF && c != '\n' && c != '\r') {
  }
}

// The name of a header piece: after '>' up to the first blank, tab or line end.
void header_name(const char *piece, char *name) {
  const char *p = piece + 1;
  size_t n = 0;
  while (n < 255 && p[n] && p[n] != ' ' && p[n] != '\t' && p[n] != '\r' && p[n] != '\n') n++;
  std::memcpy(name, p, n);
  name[n] = 0;
}

// The bytes of one sequence's base lines: [begin, end) of the file.
struct FastaSequence {
  long begin;
  long end;
};

// Where a scan of FASTA text stands: the window and the position of the next
// base, and while one of the last 32 letters stands for several bases, the
// window as letters too (see AmbiguityEntry).
struct TextCursor {
  uint64_t window = 0;
  uint64_t valid = 0;
  uint32_t pos = 0;
  uint64_t ambiguous = 0;  // 11 in the slots that hold such a letter
  uint64_t planes[4] = {};
};

// A base of class c (0-3 or fastaAmbiguous; the letter `letter`) while a
// letter that stands for several bases is among the window's or arrives.
// That letter's slot holds no base for the plain lookups; the windows that
// hold one go to the looker's `ambiguous` as well.
template <class Looker>
void letter_base(Looker &lk, uint8_t c, uint8_t letter, uint64_t &window, uint64_t &valid, uint32_t pos,
                 TextCursor &cur) {
  if (!cur.ambiguous)
    for (uint64_t k = 0; k < 4; k++) {
      const uint64_t x = window ^ (k * 0x5555555555555555ull);
      const uint64_t same = ~(x | (x >> 1)) & 0x5555555555555555ull;
      cur.planes[k] = (same | (same << 1)) & valid;
    }
  const bool several = c == fastaAmbiguous;
  const unsigned set = several ? genome_code_set(base_code(letter)) : 1u << c;
  for (unsigned k = 0; k < 4; k++) cur.planes[k] = (cur.planes[k] >> 2) | ((set >> k & 1) ? topSlot : 0);
  cur.ambiguous = (cur.ambiguous >> 2) | (several ? topSlot : 0);
  window = (window >> 2) | (uint64_t(several ? 0 : c) << 62);
  valid = (valid >> 2) | (several ? 0 : topSlot);
  lk.base(window, valid, pos);
  if (cur.ambiguous) lk.ambiguous(cur.planes, cur.ambiguous, pos);
}

// Scans one sequence's lines, piece by piece as the index pass cut them.
template <class Looker>
void scan_fasta_bases(FILE *stream, const FastaSequence &seq, std::vector<char> &buffer, Looker &lk) {
  PieceReader in(stream, seq.begin, seq.end, true, buffer);
  uint64_t window = 0, valid = 0;
  uint32_t pos = 0;
  TextCursor cur;
  const char *p;
  size_t n;
  while ((n = in.piece(p)) != 0) {
    for (const char *q = p, *e = p + n; q != e && *q; q++) {
      uint8_t cls = fastaClasses.cls[static_cast<uint8_t>(*q)];
      if (cls == fastaSkip) continue;
      if (cls == fastaUnknown) {
        if (valid) lk.reset();
        window = valid = 0;
        cur.ambiguous = 0;
      } else if (cls == fastaAmbiguous || cur.ambiguous) {
        letter_base(lk, cls, static_cast<uint8_t>(*q), window, valid, pos, cur);
      } else {
        window = (window >> 2) | (uint64_t(cls) << 62);
        valid = (valid >> 2) | topSlot;
        lk.base(window, valid, pos);
      }
      pos++;
    }
  }
}

// Where the piece holding the NUL byte at `nul` ends: pieces start at every
// line start (`begin` is one) and every 255 characters along a line, and run
// through their first line end.
const uint8_t *end_of_piece(const uint8_t *begin, const uint8_t *nul, const uint8_t *end) {
  const uint8_t *line = nul;
  while (line > begin && !line_end(line[-1])) line--;
  const uint8_t *piece = line + (nul - line) / (pieceSize - 1) * (pieceSize - 1);
  const uint8_t *stop = end - piece > pieceSize - 1 ? piece + (pieceSize - 1) : end;
  for (const uint8_t *t = nul; t < stop; t++)
    if (line_end(*t)) return t + 1;
  return stop;
}


// Scans one sequence's lines in place in the mapped file: the same bases and
// positions as scan_fasta_bases, four characters at a time while they are
// all bases and the window is full. The lines start at `begin`; the scan
// takes [from, end) and goes on from `cur`.
template <class Looker>
void scan_fasta_text(const uint8_t *begin, const uint8_t *from, const uint8_t *end, Looker &lk, TextCursor &cur) {
  const uint8_t *cls = fastaClasses.cls;
  uint64_t window = cur.window, valid = cur.valid;
  uint32_t pos = cur.pos;
  const uint8_t *q = from;
  while (q < end) {
    if (!~valid) {
      for (; end - q >= 4; q += 4, pos += 4) {
        const uint64_t c0 = cls[q[0]], c1 = cls[q[1]], c2 = cls[q[2]], c3 = cls[q[3]];
        // Codes are 0-3 and the other classes 4 and up.
        if ((c0 | c1 | c2 | c3) > 3) break;
        // The four bases in reverse order, the first in the low bits, as
        // the .2bit scan has them.
        const uint64_t r = c0 | c1 << 2 | c2 << 4 | c3 << 6;
        const uint64_t w0 = window;
        window = (w0 >> 8) | (r << 56);
        lk.four(w0, r, window, pos);
      }
      if (q == end) break;
    }
    const uint8_t c = cls[*q];
    if (c == fastaNul) {
      // The rest of a piece after a NUL byte holds no bases.
      q = end_of_piece(begin, q, end);
      continue;
    }
    q++;
    if (c == fastaSkip) continue;
    if (c == fastaUnknown) {
      if (valid) lk.reset();
      window = valid = 0;
      cur.ambiguous = 0;
    } else if (c == fastaAmbiguous || cur.ambiguous) {
      letter_base(lk, c, q[-1], window, valid, pos, cur);
    } else {
      window = (window >> 2) | (uint64_t(c) << 62);
      valid = (valid >> 2) | topSlot;
      lk.base(window, valid, pos);
    }
    pos++;
  }
  cur.window = window;
  cur.valid = valid;
  cur.pos = pos;
}

// A piece of a sequence's text: its bases are [begin, end), and the scan
// starts at `warm` to fill the window (and the seeds' ring) first.
struct TextPiece {
  const uint8_t *warm;
  const uint8_t *begin;
  const uint8_t *end;
};

// Cuts the text [begin, end) of one sequence into pieces of about
// `pieceBytes`. A cut needs `overlap` bases before it (or the sequence's
// start), found within a short walk back, and no NUL byte among them or in
// the 255 characters before them: a NUL makes the rest of its 255-character
// piece of a line hold no bases, which a scan starting after it would not know.
std::vector<TextPiece> text_pieces(const uint8_t *begin, const uint8_t *end, size_t pieceBytes, uint32_t overlap) {
  constexpr size_t longestWalk = size_t(1) << 16;
  std::vector<TextPiece> pieces{{begin, begin, end}};
  for (const uint8_t *cut = begin + pieceBytes; end - cut > 0; cut += std::min<size_t>(pieceBytes, end - cut)) {
    const uint8_t *warm = cut;
    uint32_t bases = 0;
    bool clean = true;
    while (warm > begin && bases < overlap && clean && size_t(cut - warm) < longestWalk) {
      const uint8_t c = fastaClasses.cls[*--warm];
      clean = c != fastaNul;
      bases += c != fastaSkip;
    }
    const uint8_t *before = warm - begin > pieceSize - 1 ? warm - (pieceSize - 1) : begin;
    if (!clean || (bases < overlap && warm > begin) || std::memchr(before, 0, static_cast<size_t>(warm - before)))
      continue;
    pieces.back().end = cut;
    pieces.push_back({warm, cut, end});
  }
  return pieces;
}

// The text of a long sequence in pieces on every free thread, into `events`.
// A piece counts positions from its warm start; once all are scanned, the
// positions of each piece's events are moved by the bases of the pieces
// before it.
void scan_fasta_pieces(const uint8_t *begin, const uint8_t *end, const MismatchTable *mismatch, size_t pieceBytes,
                       EventList &events) {
  const std::vector<TextPiece> cuts = text_pieces(begin, end, pieceBytes, piece_overlap(mismatch));
  std::vector<uint32_t> warmBases(cuts.size()), ownBases(cuts.size());
  std::vector<EventList> pieces = scan_pieces(cuts.size(), [&](size_t k, EventList &list) {
    const TextPiece &p = cuts[k];
    with_looker(mismatch, list, p.end == end, [&](auto &lk) {
      TextCursor cur;
      Warming<std::remove_reference_t<decltype(lk)>> warming{lk};
      scan_fasta_text(begin, p.warm, p.begin, warming, cur);
      warmBases[k] = cur.pos;
      scan_fasta_text(begin, p.begin, p.end, lk, cur);
      ownBases[k] = cur.pos - warmBases[k];
    });
  });
  uint32_t first = 0;  // the position of the piece's first base, as the whole scan counts
  for (size_t k = 0; k < pieces.size(); k++) {
    const uint32_t shift = first - warmBases[k];
    for (AmpliconEvent &e : pieces[k].events) {
      e.end = static_cast<int32_t>(static_cast<uint32_t>(e.end) + shift);
      e.start += shift;
    }
    first += ownBases[k];
  }
  append_pieces(events, pieces);
}

enum class FastaIndex { noSequences, outOfMemory, done };

// The first pass, over the headers: names, variants skipped, event lists,
// and where each sequence's lines lie. A file with no '>' at all is rewound.
template <class Reader>
FastaIndex index_fasta(Reader &in, FILE *stream, bool skipVariants, bool showProgress, std::vector<SeqName> &seqNames,
                       std::vector<FastaSequence> &sequences) {
  int c;
  while ((c = in.getc()) != EOF && c != '>') {
  }
  if (c == EOF) {
    std::fputs("FASTA file with no sequences??\n", stderr);
    std::rewind(stream);
    return FastaIndex::noSequences;
  }
  if (showProgress) std::fputs("Reading genome from FASTA file\n(slower than .2bit; may take time)\n", stderr);
  char header[pieceSize + 1];
  header[0] = '>';
  const char *p;
  size_t n = in.piece(p);
  bool haveHeader = n != 0;
  if (haveHeader) piece_text(p, n, header + 1);
  while (haveHeader) {
    header_name(header, nameBuffer);
    discard_rest_of_line(in, header);
    long end;
    if (skipped_as_variant(nameBuffer, skipVariants)) {
      skippedVariants++;
      n = in.next_header(p, end);
      if ((haveHeader = n != 0)) piece_text(p, n, header);
      continue;
    }
    if (showProgress) std::fprintf(stderr, "%s\n", nameBuffer);
    size_t seqNo = seqNames.size();
    if (!try_resize(seqNames, seqNo + 1) || !try_resize(sequences, seqNo + 1) ||
        add_event_list(static_cast<int32_t>(seqNo + 1)) != static_cast<int32_t>(seqNo + 1)) {
      std::vector<SeqName>().swap(seqNames);
      std::fputs("Genome metadata: Out of memory!\n", stderr);
      return FastaIndex::outOfMemory;
    }
    copy_name(seqNames[seqNo], nameBuffer);
    FastaSequence &seq = sequences[seqNo];
    seq.begin = in.offset();
    n = in.next_header(p, end);
    seq.end = end;
    if ((haveHeader = n != 0)) piece_text(p, n, header);
  }
  return FastaIndex::done;
}

// Returns false when the file holds no '>' at all (it is then rewound). A
// first pass on this thread reads the headers; then the sequences are
// scanned in parallel, in place in the mapped file, or (a stream that cannot
// be mapped) each thread reading its own sequence in large blocks.
bool scan_fasta(FILE *stream, bool skipVariants, const MismatchTable *mismatch, bool showProgress,
                const char *genomeName, uint32_t pieceBases, std::vector<SeqName> &seqNames) {
  const MappedFile map(stream);
  std::vector<FastaSequence> sequences;
  FastaIndex indexed;
  if (map.bytes) {
    const std::vector<size_t> marks = header_marks(map);
    MappedPieces in(map, marks);
    indexed = index_fasta(in, stream, skipVariants, showProgress, seqNames, sequences);
  } else {
    std::vector<char> firstBuffer;
    PieceReader in(stream, 0, -1, false, firstBuffer);
    indexed = index_fasta(in, stream, skipVariants, showProgress, seqNames, sequences);
  }
  if (indexed == FastaIndex::noSequences) return false;
  if (indexed == FastaIndex::done) {
#pragma omp parallel
    {
      std::vector<char> buffer;
#pragma omp for schedule(dynamic, 1)
      for (long k = 0; k < static_cast<long>(sequences.size()); k++) {
        const FastaSequence &seq = sequences[static_cast<size_t>(k)];
        if (seq.end <= seq.begin) continue;
        EventList &events = eventLists[static_cast<size_t>(k)];
        // Text bytes stand for bases: a long sequence goes in pieces (read
        // in place; a stream that cannot be mapped is read whole by one thread).
        const size_t pieceBytes = std::max<uint32_t>(pieceBases, 1);
        if (map.bytes && static_cast<size_t>(seq.end - seq.begin) > pieceBytes) {
          scan_fasta_pieces(map.bytes + seq.begin, map.bytes + seq.end, mismatch, pieceBytes, events);
        } else {
          with_looker(mismatch, events, true, [&](auto &lk) {
            TextCursor cur;
            if (map.bytes)
              scan_fasta_text(map.bytes + seq.begin, map.bytes + seq.begin, map.bytes + seq.end, lk, cur);
            else
              scan_fasta_bases(stream, seq, buffer, lk);
          });
        }
        map.release(static_cast<size_t>(seq.begin), static_cast<size_t>(seq.end));
      }
    }
  }
  if (showProgress) std::fputs("End of FASTA genome scan\n", stderr);
  if (map.cut_short()) {
    report_cut_genome(map, genomeName);
    std::vector<SeqName>().swap(seqNames);
  }
  return true;
}

// ---------------------------------------------------------------- .2bit

// Bases between two looks at the clock (the progress is at most once a second).
constexpr uint32_t basesPerClockCheck = 16384;
// Bytes fetched per read when a sequence's packed bytes cannot be held whole.
constexpr size_t fallbackChunkBytes = size_t(1) << 16;
constexpr int statusSlots = 6;
constexpr int slotWidth = 13;

// A thread's buffer for packed bases, kept from one sequence to the next and
// never zero-filled: every byte scanned is read from the file first.
struct PackedBuffer {
  std::unique_ptr<uint8_t[]> bytes;
  size_t capacity = 0;
  // Room for n bytes; false when the memory cannot be had.
  bool reserve(size_t n) {
    if (n <= capacity) return true;
    bytes.reset();
    capacity = 0;
    bytes.reset(new (std::nothrow) uint8_t[n]);
    if (!bytes) return false;
    capacity = n;
    return true;
  }
};

struct TwoBitScan {
  explicit TwoBitScan(FILE *stream) : stream(stream), map(stream) {}
  FILE *stream;
  MappedFile map;
  TwoBitLayout layout;
  long indexPos;
  bool skipVariants;
  bool showProgress;
  int32_t counter = 0;
  std::vector<SeqName> seqNames;  // size() is the capacity; counter the used part
  bool failed = false;            // seqNames released; later entries skipped
  char statusLine[80] = {};
  int lastSlot = 0;  // the last slot shown
  std::atomic<time_t> nextPrint{0};
  const MismatchTable *mismatch = nullptr;  // none: exact matches only
  std::vector<PackedBuffer> buffers;        // one per thread of the team
  uint32_t pieceBases = scanPieceBases;     // longer sequences are scanned in pieces
};

struct ThreadProgress {
  int thread;
  const char *name;
  uint32_t size;
  time_t nextSlotUpdate;
};

void update_progress(TwoBitScan &scan, ThreadProgress &tp, uint32_t i) {
  if (!scan.showProgress) return;
  time_t now = std::time(nullptr);
  if (tp.thread < statusSlots && now >= tp.nextSlotUpdate) {
    char text[300];
    std::snprintf(text, sizeof text, "%*s %2d%%", 8, tp.name, static_cast<int>(i * 100.0 / tp.size));
    size_t len = std::min<size_t>(std::strlen(text), slotWidth - 1);
#pragma omp critical
    {
      char *slot = scan.statusLine + slotWidth * tp.thread;
      std::memcpy(slot, text, len);
      std::memset(slot + len, ' ', slotWidth - 1 - len);
      slot[slotWidth - 1] = tp.thread == scan.lastSlot ? '\0' : ' ';
    }
    tp.nextSlotUpdate = now + 1;
  }
  if (now >= scan.nextPrint.load(std::memory_order_relaxed)) {
#pragma omp critical
    {
      now = std::time(nullptr);
      if (now >= scan.nextPrint.load(std::memory_order_relaxed)) {
        std::fputs(omp_get_num_threads() == 1 ? "\rScanning " : "\r", stderr);
        std::fwrite(scan.statusLine, 1, strnlen(scan.statusLine, sizeof scan.statusLine), stderr);
        std::fflush(stderr);
        scan.nextPrint.store(now + 2, std::memory_order_relaxed);
      }
    }
  }
}

// Per packed byte, its four 2-bit bases in reverse order.
struct ReversedBases {
  uint8_t of[256];
  constexpr ReversedBases() : of() {
    for (int b = 0; b < 256; b++) of[b] = static_cast<uint8_t>((b >> 6) | ((b >> 2) & 0x0C) | ((b << 2) & 0x30) | (b << 6));
  }
};
constexpr ReversedBases reversedBases;

// Where a scan of a .2bit sequence stands: the window and the N block it is
// in or before.
struct BaseCursor {
  uint64_t window = 0;
  uint64_t valid = 0;
  size_t block = 0;  // current N block; the sentinel starts at the DNA size
};

// Scans bases [begin, end) of a sequence; `bytes` is the packed byte that
// holds base `begin`, and the bytes after it follow.
template <class Looker>
void scan_packed(const TwoBitSequence &seq, const uint8_t *bytes, uint32_t begin, uint32_t end, Looker &lk,
                 BaseCursor &cur) {
  uint64_t window = cur.window, valid = cur.valid;
  size_t block = cur.block;
  uint32_t i = begin;
  const uint32_t base0 = begin & ~uint32_t(3);  // the first base of `bytes`
  auto code_at = [&](uint32_t b) { return uint64_t(bytes[(b - base0) >> 2] >> (6 - 2 * (b & 3))) & 3; };
  while (i < end) {
    uint32_t nStart = seq.nStarts[block];
    if (i < nStart) {
      const uint32_t runEnd = std::min(nStart, end);
      // Until 32 bases have been read the validity mask fills up; after that
      // it is all ones and stays so until the next unknown base.
      for (; i < runEnd && ~valid; i++) {
        window = (window >> 2) | (code_at(i) << 62);
        valid = (valid >> 2) | topSlot;
        lk.base(window, valid, i + 1);
      }
      for (; i < runEnd && (i & 3); i++) {
        window = (window >> 2) | (code_at(i) << 62);
        lk.base(window, ~uint64_t(0), i + 1);
      }
      // Whole bytes, four bases each, the first in the top two bits. With
      // the byte's bases in reverse order (the first in the low bits), the
      // four windows all come from the one before the byte, so they do not
      // wait on each other, and the looker takes the four together.
      // Here i is a multiple of 4 unless the run has ended.
      const uint8_t *byte = bytes + ((i - base0) >> 2);
      // Whole words first, 32 bases each, then the bytes left.
      if (lk.takes_words()) {
        const uint8_t *const wordEnd = byte + (runEnd - i) / 32 * 8;
        window = lk.words(window, byte, wordEnd, base0 + 4 * static_cast<uint32_t>(byte - bytes) + 1);
        i += 4 * static_cast<uint32_t>(wordEnd - byte);
        byte = wordEnd;
      }
      const uint8_t *const byteEnd = byte + (runEnd - i) / 4;
      i += 4 * static_cast<uint32_t>(byteEnd - byte);
      for (; byte != byteEnd; byte++) {
        const uint64_t r = reversedBases.of[*byte];
        const uint64_t w0 = window;
        window = (w0 >> 8) | (r << 56);
        lk.four(w0, r, window, base0 + 4 * static_cast<uint32_t>(byte - bytes) + 1);
      }
      for (; i < runEnd; i++) {
        window = (window >> 2) | (code_at(i) << 62);
        lk.base(window, ~uint64_t(0), i + 1);
      }
    } else {
      // Inside block `block`; blocks were checked to be nonzero, ordered and
      // inside the sequence, so the window restarts after its last base.
      if (valid) lk.reset();
      uint64_t blockEnd = uint64_t(nStart) + seq.unknownLen[block];
      if (blockEnd <= end) {
        i = static_cast<uint32_t>(blockEnd);
        window = valid = 0;
        block++;
      } else {
        window = valid = 0;
        i = end;
      }
    }
  }
  cur.window = window;
  cur.valid = valid;
  cur.block = block;
}

// Names the sequence whose packed bases the file does not hold: the genome
// is cut short (or its sizes are corrupt), and no shorter sequence is
// scanned in its place.
void report_cut_sequence(const char *name, size_t packedBytes, long here, long fileEnd) {
  long held = fileEnd >= here && here >= 0 ? fileEnd - here : 0;
  std::fprintf(stderr, "Sequence %s needs %zu bytes of packed bases but the file holds only %ld\n", name,
               packedBytes, held);
}

template <class Looker>
void scan_packed_sequence(TwoBitScan &scan, const TwoBitSequence &seq, const char *name, PackedBuffer &buffer,
                          size_t bufferBytes, const uint8_t *whole, long nextPos, ThreadProgress &tp, Looker &lk);

// Fills a thread's slot of the status line with spaces.
void clear_slot(TwoBitScan &scan, int thread) {
  if (thread >= statusSlots) return;
#pragma omp critical
  {
    char *slot = scan.statusLine + slotWidth * thread;
    std::memset(slot, ' ', thread == scan.lastSlot ? slotWidth - 1 : slotWidth);
  }
}

// Bases [begin, end) from `bytes`, whose first byte holds base `bytesBase`
// (a multiple of 4), with the progress updated between runs of bases.
template <class Looker>
void scan_with_progress(TwoBitScan &scan, const TwoBitSequence &seq, const uint8_t *bytes, uint32_t bytesBase,
                        uint32_t begin, uint32_t end, ThreadProgress &tp, Looker &lk, BaseCursor &cur) {
  for (uint32_t a = begin; a < end;) {
    uint32_t b = end - a > basesPerClockCheck ? a + basesPerClockCheck : end;
    update_progress(scan, tp, a);
    scan_packed(seq, bytes + (a - bytesBase) / 4, a, b, lk, cur);
    a = b;
  }
}

// The N block that holds base i, or the first after it (the sentinel when
// there is none).
size_t block_at(const TwoBitSequence &seq, uint32_t i) {
  size_t lo = 0, hi = seq.nStarts.size() - 1;
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (uint64_t(seq.nStarts[mid]) + seq.unknownLen[mid] <= i)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// Bases [begin, end) of a sequence whose packed bytes are all at `packed`,
// into `list`, on whichever thread of the team runs it (`owner` is the
// thread that scans the rest of the sequence). The bases before `begin`
// that the window and the seeds need are taken first, without lookups, so
// that the piece records what a scan from the sequence's start records at
// these bases.
void scan_packed_piece(TwoBitScan &scan, const TwoBitSequence &seq, const char *name, const uint8_t *packed,
                       uint32_t begin, uint32_t end, EventList &list, int owner) {
  const int thread = omp_get_thread_num();
  ThreadProgress tp{thread, name, seq.dnaSize, std::time(nullptr) + 1};
  const uint32_t overlap = piece_overlap(scan.mismatch);
  const uint32_t from = begin > overlap ? begin - overlap : 0;
  BaseCursor cur;
  cur.block = block_at(seq, from);
  with_looker(scan.mismatch, list, end == seq.dnaSize, [&](auto &lk) {
    Warming<std::remove_reference_t<decltype(lk)>> warming{lk};
    scan_packed(seq, packed + from / 4, from, begin, warming, cur);
    scan_with_progress(scan, seq, packed, 0, begin, end, tp, lk, cur);
  });
  if (thread != owner) clear_slot(scan, thread);
}

void scan_2bit_sequence(TwoBitScan &scan, int thread) {
  TwoBitSequence seq;
  int32_t seqNo = -1;
  char name[256];
  PackedBuffer &buffer = scan.buffers[static_cast<size_t>(thread)];
  size_t bufferBytes = 0;
  long nextPos = 0;
  size_t packedBytes = 0;
  bool whole = false;
  const uint8_t *packed = nullptr;  // the sequence's packed bytes when whole
#pragma omp critical
  {
    if (!scan.failed && read_2bit_nBases(scan.stream, scan.layout, scan.indexPos, scan.skipVariants, seq)) {
      if (seq.variant) {
        skippedVariants++;
      } else {
        int32_t s = scan.counter++;
        if (static_cast<size_t>(s) >= scan.seqNames.size() &&
            check_alloc("genome", __LINE__, {try_resize(scan.seqNames, 2 * scan.seqNames.size() + 2)})) {
          std::vector<SeqName>().swap(scan.seqNames);
          scan.failed = true;
        } else {
          copy_name(scan.seqNames[static_cast<size_t>(s)], nameBuffer);
          std::memcpy(name, nameBuffer, sizeof name);
          packedBytes = (size_t(seq.dnaSize) + 3) / 4;
          long here = std::ftell(scan.stream);
          long fileEnd = -1;
          if (scan.map.bytes) {
            fileEnd = static_cast<long>(scan.map.size);
          } else {
            if (here >= 0 && std::fseek(scan.stream, 0, SEEK_END) == 0) fileEnd = std::ftell(scan.stream);
            std::fseek(scan.stream, here, SEEK_SET);
          }
          // The packed bytes must all be in the file: checked before any
          // memory is asked for, so a corrupt size cannot cause a huge
          // allocation or a scan of bytes that were never read.
          const bool inFile =
              here >= 0 && (fileEnd < 0 || static_cast<unsigned long long>(fileEnd - here) >= packedBytes);
          bool present = inFile;
          if (present && packedBytes && scan.map.bytes) {
            whole = true;
            packed = scan.map.bytes + here;
          } else if (present && packedBytes) {
            whole = buffer.reserve(packedBytes);
            bufferBytes = whole ? packedBytes : std::min(packedBytes, fallbackChunkBytes);
            if (!whole) present = buffer.reserve(bufferBytes);
            if (whole && std::fread(buffer.bytes.get(), 1, packedBytes, scan.stream) != packedBytes) present = false;
            packed = buffer.bytes.get();
          }
          if (!present) {
            std::fprintf(stderr, "\nError reading %d bytes (current pointer is &%lx)\nCorrupt genome file?\n",
                         static_cast<int>(packedBytes), static_cast<unsigned long>(std::max(here, 0L)));
            if (!inFile) report_cut_sequence(name, packedBytes, here, fileEnd);
            std::vector<SeqName>().swap(scan.seqNames);
            scan.failed = true;
          } else {
            seqNo = s;
            nextPos = whole ? here + static_cast<long>(packedBytes) : here;
          }
        }
      }
    }
  }
  if (seqNo < 0) return;

  EventList &events = eventLists[static_cast<size_t>(seqNo)];
  if (whole && seq.dnaSize > scan.pieceBases) {
    // A long sequence held whole goes in pieces to every free thread.
    const uint32_t size = seq.dnaSize, step = scan.pieceBases;
    std::vector<EventList> pieces = scan_pieces((size_t(size) + step - 1) / step, [&](size_t k, EventList &list) {
      const uint32_t begin = static_cast<uint32_t>(k * step);
      scan_packed_piece(scan, seq, name, packed, begin, size - begin > step ? begin + step : size, list, thread);
    });
    append_pieces(events, pieces);
  } else {
    ThreadProgress tp{thread, name, seq.dnaSize, std::time(nullptr) + 1};
    with_looker(scan.mismatch, events, true, [&](auto &lk) {
      scan_packed_sequence(scan, seq, name, buffer, bufferBytes, whole ? packed : nullptr, nextPos, tp, lk);
    });
  }
  if (packed && scan.map.bytes) {
    const size_t from = static_cast<size_t>(packed - scan.map.bytes);
    scan.map.release(from, from + packedBytes);
  }
  clear_slot(scan, thread);
}

// The bases of one sequence: all at `whole` (the mapped file or the thread's
// buffer), or piece by piece through the buffer when `whole` is null.
template <class Looker>
void scan_packed_sequence(TwoBitScan &scan, const TwoBitSequence &seq, const char *name, PackedBuffer &buffer,
                          size_t bufferBytes, const uint8_t *whole, long nextPos, ThreadProgress &tp, Looker &lk) {
  BaseCursor cur;
  uint32_t chunkBegin = 0;
  bool readFailed = false;
  while (chunkBegin < seq.dnaSize && !readFailed) {
    uint32_t chunkEnd = seq.dnaSize;
    if (!whole) {
      // Fallback: the packed bytes come in pieces, each read under the lock.
      size_t n = std::min(bufferBytes, (size_t(seq.dnaSize) - chunkBegin + 3) / 4);
#pragma omp critical
      {
        if (std::fseek(scan.stream, nextPos, SEEK_SET) != 0 ||
            std::fread(buffer.bytes.get(), 1, n, scan.stream) != n) {
          std::fprintf(stderr, "\nError reading %d bytes (current pointer is &%lx)\nCorrupt genome file?\n",
                       static_cast<int>(n), static_cast<unsigned long>(nextPos));
          std::fprintf(stderr, "Sequence %s could not be read to its end\n", name);
          // A sequence scanned in part would pass for a shorter one.
          std::vector<SeqName>().swap(scan.seqNames);
          scan.failed = true;
          readFailed = true;
        }
        nextPos += static_cast<long>(n);
      }
      if (readFailed) break;
      chunkEnd = static_cast<uint32_t>(std::min<uint64_t>(seq.dnaSize, chunkBegin + 4 * uint64_t(n)));
    }
    const uint8_t *bytes = whole ? whole : buffer.bytes.get();
    scan_with_progress(scan, seq, bytes, chunkBegin, chunkBegin, chunkEnd, tp, lk, cur);
    chunkBegin = chunkEnd;
  }
}

bool scan_2bit(FILE *stream, bool skipVariants, const MismatchTable *mismatch, bool showProgress,
               const char *genomeName, uint32_t pieceBases, std::vector<SeqName> &seqNames) {
  TwoBitScan scan(stream);
  scan.pieceBases = std::max<uint32_t>(pieceBases, 1);
  scan.skipVariants = skipVariants;
  scan.showProgress = showProgress;
  scan.mismatch = mismatch;
  uint32_t entries = read_2bit_header(stream, scan.layout, scan.indexPos);
  if (entries == 0 || entries > uint32_t(INT32_MAX) || init_event_lists(static_cast<int32_t>(entries)) == 0)
    return false;
  const StageStart start = stage_clock_now();
  scan.nextPrint.store(start + 1);
  int threads = omp_get_max_threads();
  if (threads >= 2 && showProgress) {
    if (entries > static_cast<uint32_t>(threads))
      std::fprintf(stderr, "Parallelising scan (up to %d chromosomes simultaneously)\n", threads);
    else
      std::fprintf(stderr, "Parallelising scan (all %d chromosomes simultaneously)\n", static_cast<int>(entries));
  }
#pragma omp parallel
  {
#pragma omp single
    {
      scan.lastSlot = std::min(statusSlots, omp_get_num_threads()) - 1;
      scan.buffers.resize(static_cast<size_t>(omp_get_num_threads()));
    }
#pragma omp for schedule(dynamic, 1)
    for (long e = 0; e < static_cast<long>(entries); e++) scan_2bit_sequence(scan, omp_get_thread_num());
  }
  if (showProgress) {
    std::fputs("\rGenome scan complete", stderr);
    print_elapsed_since(start);
    std::fputs(fancy_terminal() ? CLEAR_TO_LINE_END_SEQUENCE : "         ", stderr);
    std::fputs("\n", stderr);
  }
  if (scan.map.cut_short()) {
    report_cut_genome(scan.map, genomeName);
    return false;
  }
  if (scan.failed) return false;
  scan.seqNames.resize(static_cast<size_t>(scan.counter));
  seqNames.swap(scan.seqNames);
  return true;
}

}  // namespace

std::vector<SeqName> scan_genome(FILE *stream, bool skipVariants, const MismatchTable *mismatch, bool showProgress,
                                 const char *genomeName, uint32_t pieceBases) {
  skippedVariants = 0;
  std::vector<SeqName> seqNames;
  unsigned char head[4];
  size_t got = std::fread(head, 1, sizeof head, stream);
  std::rewind(stream);
  if (got > 0 && starts_like_fasta(head[0])) {
    if (scan_fasta(stream, skipVariants, mismatch, showProgress, genomeName, pieceBases, seqNames)) return seqNames;
  }
  scan_2bit(stream, skipVariants, mismatch, showProgress, genomeName, pieceBases, seqNames);
  return seqNames;
}
