// Reading .2bit genomes: header check, one index entry and its N blocks at a
// time, and stretches of packed bases written out as letters. Every count read
// from the file is checked against the file's size before it is trusted.
#include "genome/twobit.hpp"

#include <climits>
#include <cstring>

#include "common/console.hpp"

char nameBuffer[256];

namespace {

constexpr uint32_t twoBitSignature = 0x1A412743;
constexpr uint32_t twoBitSignatureSwapped = 0x4327411A;

uint32_t swap32(uint32_t v) { return __builtin_bswap32(v); }

// Reads one 32-bit value in the file's byte order.
bool read_u32(FILE *stream, bool byteSwap, uint32_t &value) {
  unsigned char b[4];
  if (std::fread(b, 1, 4, stream) != 4) return false;
  uint32_t v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  value = byteSwap ? swap32(v) : v;
  return true;
}

// Reads one 64-bit value (a version 1 record offset) in the file's byte order.
bool read_u64(FILE *stream, bool byteSwap, uint64_t &value) {
  unsigned char b[8];
  if (std::fread(b, 1, 8, stream) != 8) return false;
  uint64_t v = 0;
  for (int k = 7; k >= 0; k--) v = v << 8 | b[k];
  value = byteSwap ? __builtin_bswap64(v) : v;
  return true;
}

// Reads a value as the format's reader does: a value that cannot be read is
// reported and taken as 0.
uint32_t read_u32_or_zero(FILE *stream, bool byteSwap) {
  uint32_t v;
  if (read_u32(stream, byteSwap, v)) return v;
  std::fputs("Read error\n", stderr);
  return 0;
}

// Size of the file behind the stream, or -1 when it cannot be told. The
// stream position is kept.
long stream_size(FILE *stream) {
  long here = std::ftell(stream);
  if (here < 0) return -1;
  if (std::fseek(stream, 0, SEEK_END) != 0) return -1;
  long size = std::ftell(stream);
  std::fseek(stream, here, SEEK_SET);
  return size;
}

// True when `bytes` more bytes from the current position lie inside the file
// (always true when the size cannot be told).
bool fits_in_file(FILE *stream, unsigned long long bytes) {
  long size = stream_size(stream);
  long here = std::ftell(stream);
  if (size < 0 || here < 0) return true;
  return here <= size && bytes <= static_cast<unsigned long long>(size - here);
}

}  // namespace

bool is_variant_name(const char *name) {
  if (!std::strchr(name, '_') && !std::strchr(name, '-')) return false;
  if (std::strncmp(name, "chr", 3) == 0 || std::strncmp(name, "Chr", 3) == 0 || std::strncmp(name, "CHR", 3) == 0)
    return true;
  const size_t len = std::strlen(name);
  for (const char *ending : {"_random", "_alt", "-alt", "_fix"}) {
    const size_t e = std::strlen(ending);
    if (len >= e && std::strcmp(name + len - e, ending) == 0) return true;
  }
  return false;
}

std::vector<std::string> namedSequences;

bool skipped_as_variant(const char *name, bool skipVariants) {
  if (!skipVariants || !is_variant_name(name)) return false;
  for (const std::string &named : namedSequences)
    if (named == name) return false;
  return true;
}

uint32_t read_2bit_header(FILE *stream, TwoBitLayout &layout, long &indexPos) {
  bool &byteSwap = layout.byteSwap;
  layout.wideOffsets = false;
  uint32_t sig;
  if (!read_u32(stream, false, sig)) {
    std::fputs("Read error\n", stderr);
    std::fputs("Invalid signature (is this really a .2bit genome file?)\n", stderr);
    return 0;
  }
  if (sig == twoBitSignature) {
    byteSwap = false;
  } else if (sig == twoBitSignatureSwapped) {
    byteSwap = true;
  } else {
    std::fputs("Invalid signature (is this really a .2bit genome file?)\n", stderr);
    return 0;
  }
  uint32_t version;
  if (!read_u32(stream, byteSwap, version)) {
    std::fputs("Read error\n", stderr);
  } else if (version > 1) {
    std::fputs("Invalid version\n", stderr);
    return 0;
  } else {
    layout.wideOffsets = version == 1;
  }
  uint32_t count = read_u32_or_zero(stream, byteSwap);
  read_u32_or_zero(stream, byteSwap);  // reserved
  indexPos = std::ftell(stream);
  // Every index entry takes at least 6 bytes (name length, one name byte,
  // record offset; 10 with 64-bit offsets); a count the file cannot hold is
  // corruption, and would otherwise size per-sequence tables from a random
  // number.
  if (count && !fits_in_file(stream, (layout.wideOffsets ? 10ull : 6ull) * count)) {
    std::fprintf(stderr, "Sequence count %u does not fit in this file (corrupt .2bit genome?)\n", count);
    return 0;
  }
  return count;
}

bool read_2bit_nBases(FILE *stream, const TwoBitLayout &layout, long &indexPos, bool skipVariants,
                      TwoBitSequence &seq) {
  const bool byteSwap = layout.byteSwap;
  seq = TwoBitSequence();
  if (std::fseek(stream, indexPos, SEEK_SET) != 0) {
    std::fputs("Seek error reading sequence offset\n", stderr);
    return false;
  }
  int nameLen = std::fgetc(stream);
  if (nameLen == EOF || nameLen == 0 ||
      std::fread(nameBuffer, 1, static_cast<size_t>(nameLen), stream) != static_cast<size_t>(nameLen)) {
    nameBuffer[0] = 0;
    std::fputs("Error reading sequence name\n", stderr);
    return false;
  }
  nameBuffer[nameLen] = 0;
  seq.variant = skipped_as_variant(nameBuffer, skipVariants);
  uint64_t offset = 0;
  bool offsetRead;
  if (layout.wideOffsets) {
    offsetRead = read_u64(stream, byteSwap, offset);
  } else {
    uint32_t narrow;
    offsetRead = read_u32(stream, byteSwap, narrow);
    offset = narrow;
  }
  if (!offsetRead) {
    std::fputs("Read error\n", stderr);
    std::fputs("No sequence offset\n", stderr);
    return false;
  }
  if (offset == 0) {
    std::fputs("No sequence offset\n", stderr);
    return false;
  }
  indexPos = std::ftell(stream);
  // A record needs at least its size, N-block count, mask-block count and
  // reserved word; an offset with no room for them points outside the file.
  long size = stream_size(stream);
  if (offset > static_cast<uint64_t>(LONG_MAX) - 16 ||
      (size >= 0 && static_cast<unsigned long long>(offset) + 16 > static_cast<unsigned long long>(size)) ||
      std::fseek(stream, static_cast<long>(offset), SEEK_SET) != 0) {
    std::fputs("Seek error loading sequence\n", stderr);
    return false;
  }
  seq.dnaSize = read_u32_or_zero(stream, byteSwap);
  uint32_t count = read_u32_or_zero(stream, byteSwap);
  if (!fits_in_file(stream, 8ull * count)) {
    std::fprintf(stderr, "read_2bit_nBases: %u N blocks of sequence %s do not fit in the file (corrupt .2bit genome?)\n",
                 count, nameBuffer);
    return false;
  }
  bool ok1 = try_resize(seq.nStarts, size_t(count) + 1);
  bool ok2 = try_resize(seq.unknownLen, size_t(count) + 1);
  if (check_alloc("genome", __LINE__, {ok1, ok2})) {
    seq = TwoBitSequence();
    return false;
  }
  for (uint32_t k = 0; k < count; k++) seq.nStarts[k] = read_u32_or_zero(stream, byteSwap);
  for (uint32_t k = 0; k < count; k++) seq.unknownLen[k] = read_u32_or_zero(stream, byteSwap);
  seq.nStarts[count] = seq.dnaSize;
  seq.unknownLen[count] = 0;
  // The scan walks the blocks with one cursor: a block of length 0 would never
  // be left, and blocks out of order or past the end would hide real bases.
  uint64_t previousEnd = 0;
  for (uint32_t k = 0; k < count; k++) {
    if (seq.unknownLen[k] == 0) {
      std::fprintf(stderr, "read_2bit_nBases: N block %u of sequence %s has length 0 (corrupt .2bit genome?)\n", k,
                   nameBuffer);
      seq = TwoBitSequence();
      return false;
    }
    uint64_t end = uint64_t(seq.nStarts[k]) + seq.unknownLen[k];
    if (seq.nStarts[k] < previousEnd || end > seq.dnaSize) {
      std::fprintf(stderr,
                   "read_2bit_nBases: N block %u of sequence %s is out of order or beyond its end (corrupt .2bit "
                   "genome?)\n",
                   k, nameBuffer);
      seq = TwoBitSequence();
      return false;
    }
    previousEnd = end;
  }
  uint32_t maskCount;
  unsigned long long skip = 4;
  if (!read_u32(stream, byteSwap, maskCount))
    std::fputs("Read error\n", stderr);
  else
    skip += 8ull * maskCount;
  if (!fits_in_file(stream, skip) || std::fseek(stream, static_cast<long>(skip), SEEK_CUR) != 0) {
    std::fputs("Seek error skipping mask\n", stderr);
    seq = TwoBitSequence();
    return false;
  }
  return true;
}

void print_2bit_bases(FILE *stream, int seqNo, uint32_t start, uint32_t count, FILE *out, bool skipVariants) {
  std::rewind(stream);
  TwoBitLayout layout;
  long indexPos = 0;
  uint32_t entries = read_2bit_header(stream, layout, indexPos);
  if (entries < 1) return;
  int counted = 0;
  TwoBitSequence seq;
  for (uint32_t e = 0; e < entries; e++) {
    if (!read_2bit_nBases(stream, layout, indexPos, skipVariants, seq) || seq.variant) continue;
    if (counted++ != seqNo) continue;
    if (count == 0) return;
    uint32_t first = start ? start - 1 : 0;
    if (std::fseek(stream, static_cast<long>(first / 4), SEEK_CUR) != 0) return;
    unsigned slot = first % 4;
    int byte = std::fgetc(stream);
    for (uint32_t written = 0; written < count && byte != EOF; written++) {
      std::fputc("TCAG"[(byte >> (6 - 2 * slot)) & 3], out);
      if (++slot == 4 && written + 1 < count) {
        slot = 0;
        byte = std::fgetc(stream);
      }
    }
    return;
  }
}
