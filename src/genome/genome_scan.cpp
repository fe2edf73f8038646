// The genome scan: every base of every sequence enters a 32-base window that
// is offered to the primer lookup. A .2bit genome is scanned by a team of
// threads, one sequence each at a time; a FASTA genome on the calling thread.
#include "genome/genome_scan.hpp"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "common/console.hpp"
#include "common/stage_clock.hpp"
#include "common/terminal_style.hpp"
#include "genome/mismatch_lookup.hpp"
#include "genome/primer_lookup.hpp"
#include "genome/twobit.hpp"

int skippedVariants = 0;

namespace {

constexpr uint64_t topSlot = 0xC000000000000000ull;

// What the scan offers each known base to: the exact lookup, or the
// mismatch-tolerant one, which must also hear of every window reset.
struct ExactLooker {
  int32_t seqNo;
  void base(uint64_t window, uint64_t valid, uint32_t pos) { look(window, valid, seqNo, pos); }
  void reset() {}
};

struct MismatchLooker {
  const MismatchTable &table;
  int32_t seqNo;
  MismatchCursor cursor{};
  void base(uint64_t window, uint64_t valid, uint32_t pos) {
    look_mismatch(table, cursor, window, valid, seqNo, pos);
  }
  void reset() { flush_mismatch(table, cursor, seqNo); }
};

// Runs f with the looker for sequence seqNo.
template <class F>
void with_looker(const MismatchTable *mismatch, int32_t seqNo, F &&f) {
  if (mismatch) {
    MismatchLooker lk{*mismatch, seqNo};
    f(lk);
    lk.reset();
  } else {
    ExactLooker lk{seqNo};
    f(lk);
  }
}

bool is_variant_name(const char *name) { return std::strchr(name, '_') || std::strchr(name, '-'); }

void copy_name(SeqName &dst, const char *src) {
  size_t n = std::min(std::strlen(src), dst.size() - 1);
  std::memcpy(dst.data(), src, n);
  dst[n] = 0;
}

// ---------------------------------------------------------------- FASTA

// Per character of a FASTA genome: the base code 0-3, a character that is
// skipped (white space), or an unknown base (N). Every other byte reads as T.
enum : uint8_t { fastaSkip = 4, fastaUnknown = 5 };

struct FastaClasses {
  uint8_t cls[256];
  constexpr FastaClasses() : cls() {
    for (int c = 0; c < 256; c++) cls[c] = 0;
    cls[uint8_t('A')] = cls[uint8_t('a')] = 2;
    cls[uint8_t('C')] = cls[uint8_t('c')] = 1;
    cls[uint8_t('G')] = cls[uint8_t('g')] = 3;
    cls[uint8_t('N')] = cls[uint8_t('n')] = fastaUnknown;
    cls[uint8_t(' ')] = cls[uint8_t('\t')] = cls[uint8_t('\r')] = cls[uint8_t('\n')] = fastaSkip;
  }
};
constexpr FastaClasses fastaClasses;

// Lines are read in pieces of at most 255 characters. A line ends at LF or at
// CR, so that files with CR-only line ends (old Mac style) read as lines too;
// a CR LF pair gives an extra empty line, which holds no bases.
constexpr int pieceSize = 256;

bool read_piece(FILE *stream, char *piece) {
  int n = 0, c = 0;
  while (n < pieceSize - 1 && (c = getc_unlocked(stream)) != EOF) {
    piece[n++] = static_cast<char>(c);
    if (c == '\n' || c == '\r') break;
  }
  piece[n] = 0;
  return n > 0;
}

bool ends_line(const char *piece) {
  size_t len = std::strlen(piece);
  return len && (piece[len - 1] == '\n' || piece[len - 1] == '\r');
}

// Discards the rest of a line whose first piece did not hold all of it.
void discard_rest_of_line(FILE *stream, const char *piece) {
  if (ends_line(piece)) return;
  int c;
  while ((c = getc_unlocked(stream)) != EOF && c != '\n' && c != '\r') {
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

// Returns false when the file holds no '>' at all (it is then rewound).
bool scan_fasta(FILE *stream, bool skipVariants, const MismatchTable *mismatch, std::vector<SeqName> &seqNames) {
  int c;
  while ((c = std::fgetc(stream)) != EOF && c != '>') {
  }
  if (c == EOF) {
    std::fputs("FASTA file with no sequences??\n", stderr);
    std::rewind(stream);
    return false;
  }
  std::fputs("Reading genome from FASTA file\n(slower than .2bit; may take time)\n", stderr);
  char header[pieceSize + 1];
  char piece[pieceSize];
  header[0] = '>';
  bool haveHeader = read_piece(stream, header + 1);
  for (;;) {
    if (!haveHeader) {
      std::fputs("End of FASTA genome scan\n", stderr);
      return true;
    }
    header_name(header, nameBuffer);
    discard_rest_of_line(stream, header);
    haveHeader = false;
    if (skipVariants && is_variant_name(nameBuffer)) {
      skippedVariants++;
      while (read_piece(stream, piece)) {
        if (piece[0] == '>') {
          std::strcpy(header, piece);
          haveHeader = true;
          break;
        }
      }
      continue;
    }
    std::fprintf(stderr, "%s\n", nameBuffer);
    size_t seqNo = seqNames.size();
    if (!try_resize(seqNames, seqNo + 1) ||
        add_event_list(static_cast<int32_t>(seqNo + 1)) != static_cast<int32_t>(seqNo + 1)) {
      std::vector<SeqName>().swap(seqNames);
      std::fputs("Genome metadata: Out of memory!\n", stderr);
      std::fputs("End of FASTA genome scan\n", stderr);
      return true;
    }
    copy_name(seqNames[seqNo], nameBuffer);
    if (!read_piece(stream, piece)) continue;
    if (piece[0] == '>') {
      std::strcpy(header, piece);
      haveHeader = true;
      continue;
    }
    with_looker(mismatch, static_cast<int32_t>(seqNo), [&](auto &lk) {
      uint64_t window = 0, valid = 0;
      uint32_t pos = 0;
      do {
        if (piece[0] == '>') {
          std::strcpy(header, piece);
          haveHeader = true;
          break;
        }
        for (const char *p = piece; *p; p++) {
          uint8_t cls = fastaClasses.cls[static_cast<uint8_t>(*p)];
          if (cls == fastaSkip) continue;
          if (cls == fastaUnknown) {
            if (valid) lk.reset();
            window = valid = 0;
          } else {
            window = (window >> 2) | (uint64_t(cls) << 62);
            valid = (valid >> 2) | topSlot;
            lk.base(window, valid, pos);
          }
          pos++;
        }
      } while (read_piece(stream, piece));
    });
  }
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
  FILE *stream;
  TwoBitLayout layout;
  long indexPos;
  bool skipVariants;
  int32_t counter = 0;
  std::vector<SeqName> seqNames;  // size() is the capacity; counter the used part
  bool failed = false;            // seqNames released; later entries skipped
  char statusLine[80] = {};
  int lastSlot = 0;  // the last slot shown
  std::atomic<time_t> nextPrint{0};
  const MismatchTable *mismatch = nullptr;  // none: exact matches only
  std::vector<PackedBuffer> buffers;        // one per thread of the team
};

struct ThreadProgress {
  int thread;
  const char *name;
  uint32_t size;
  time_t nextSlotUpdate;
};

void update_progress(TwoBitScan &scan, ThreadProgress &tp, uint32_t i) {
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

// Scans bases [begin, end) of a sequence whose packed bytes from base
// `begin` on are at `bytes` (begin is a multiple of 4).
struct BaseCursor {
  uint64_t window = 0;
  uint64_t valid = 0;
  size_t block = 0;  // current N block; the sentinel starts at the DNA size
};

template <class Looker>
void scan_packed(const TwoBitSequence &seq, const uint8_t *bytes, uint32_t begin, uint32_t end, Looker &lk,
                 BaseCursor &cur) {
  uint64_t window = cur.window, valid = cur.valid;
  size_t block = cur.block;
  uint32_t i = begin;
  auto code_at = [&](uint32_t b) { return uint64_t(bytes[(b - begin) >> 2] >> (6 - 2 * (b & 3))) & 3; };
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
      // Whole bytes, four bases each, the first in the top two bits.
      for (; i + 4 <= runEnd; i += 4) {
        const uint64_t byte = bytes[(i - begin) >> 2];
        window = (window >> 2) | (byte >> 6 << 62);
        lk.base(window, ~uint64_t(0), i + 1);
        window = (window >> 2) | ((byte >> 4 & 3) << 62);
        lk.base(window, ~uint64_t(0), i + 2);
        window = (window >> 2) | ((byte >> 2 & 3) << 62);
        lk.base(window, ~uint64_t(0), i + 3);
        window = (window >> 2) | ((byte & 3) << 62);
        lk.base(window, ~uint64_t(0), i + 4);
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
                          size_t bufferBytes, bool whole, long nextPos, ThreadProgress &tp, Looker &lk);

void scan_2bit_sequence(TwoBitScan &scan, int thread) {
  TwoBitSequence seq;
  int32_t seqNo = -1;
  char name[256];
  PackedBuffer &buffer = scan.buffers[static_cast<size_t>(thread)];
  size_t bufferBytes = 0;
  long nextPos = 0;
  size_t packedBytes = 0;
  bool whole = false;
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
          if (here >= 0 && std::fseek(scan.stream, 0, SEEK_END) == 0) fileEnd = std::ftell(scan.stream);
          std::fseek(scan.stream, here, SEEK_SET);
          // The packed bytes must all be in the file: checked before any
          // memory is asked for, so a corrupt size cannot cause a huge
          // allocation or a scan of bytes that were never read.
          const bool inFile =
              here >= 0 && (fileEnd < 0 || static_cast<unsigned long long>(fileEnd - here) >= packedBytes);
          bool present = inFile;
          if (present && packedBytes) {
            whole = buffer.reserve(packedBytes);
            bufferBytes = whole ? packedBytes : std::min(packedBytes, fallbackChunkBytes);
            if (!whole) present = buffer.reserve(bufferBytes);
            if (whole && std::fread(buffer.bytes.get(), 1, packedBytes, scan.stream) != packedBytes) present = false;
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

  ThreadProgress tp{thread, name, seq.dnaSize, std::time(nullptr) + 1};
  with_looker(scan.mismatch, seqNo, [&](auto &lk) {
    scan_packed_sequence(scan, seq, name, buffer, bufferBytes, whole, nextPos, tp, lk);
  });
  if (thread < statusSlots) {
#pragma omp critical
    {
      char *slot = scan.statusLine + slotWidth * thread;
      std::memset(slot, ' ', thread == scan.lastSlot ? slotWidth - 1 : slotWidth);
    }
  }
}

// The bases of one sequence: from the whole buffer, or piece by piece.
template <class Looker>
void scan_packed_sequence(TwoBitScan &scan, const TwoBitSequence &seq, const char *name, PackedBuffer &buffer,
                          size_t bufferBytes, bool whole, long nextPos, ThreadProgress &tp, Looker &lk) {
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
    const uint8_t *bytes = buffer.bytes.get();
    for (uint32_t a = chunkBegin; a < chunkEnd;) {
      uint32_t b = chunkEnd - a > basesPerClockCheck ? a + basesPerClockCheck : chunkEnd;
      update_progress(scan, tp, a);
      scan_packed(seq, bytes + (a - chunkBegin) / 4, a, b, lk, cur);
      a = b;
    }
    chunkBegin = chunkEnd;
  }
}

bool scan_2bit(FILE *stream, bool skipVariants, const MismatchTable *mismatch, std::vector<SeqName> &seqNames) {
  TwoBitScan scan;
  scan.stream = stream;
  scan.skipVariants = skipVariants;
  scan.mismatch = mismatch;
  uint32_t entries = read_2bit_header(stream, scan.layout, scan.indexPos);
  if (entries == 0 || entries > uint32_t(INT32_MAX) || init_event_lists(static_cast<int32_t>(entries)) == 0)
    return false;
  time_t start = std::time(nullptr);
  scan.nextPrint.store(start + 1);
  int threads = omp_get_max_threads();
  if (threads >= 2) {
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
  std::fputs("\rGenome scan complete", stderr);
  print_elapsed_since(start);
  std::fputs(fancy_terminal() ? CLEAR_TO_LINE_END_SEQUENCE : "         ", stderr);
  std::fputs("\n", stderr);
  if (scan.failed) return false;
  scan.seqNames.resize(static_cast<size_t>(scan.counter));
  seqNames.swap(scan.seqNames);
  return true;
}

}  // namespace

std::vector<SeqName> scan_genome(FILE *stream, bool skipVariants, const MismatchTable *mismatch) {
  skippedVariants = 0;
  std::vector<SeqName> seqNames;
  unsigned char head[4];
  size_t got = std::fread(head, 1, sizeof head, stream);
  std::rewind(stream);
  if (got > 0 && (head[0] == '\r' || head[0] == '\n' || head[0] == 0xEF || head[0] == 0xBB || head[0] == 0xBF ||
                  head[0] == '>')) {
    if (scan_fasta(stream, skipVariants, mismatch, seqNames)) return seqNames;
  }
  scan_2bit(stream, skipVariants, mismatch, seqNames);
  return seqNames;
}
