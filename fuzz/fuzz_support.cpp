// Helpers shared by the fuzz targets.
#include "fuzz_support.hpp"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>
#include <utility>

namespace {

// A std::list never moves its strings, so the c_str() pointers that make_scratch_folder hands out
// stay valid as later folders are added.
std::list<std::string> scratchFolders;  // stable addresses for the returned names

// Writes v as four bytes: big-endian puts the top byte first, otherwise the lowest byte leads.
void put32(std::string &out, uint32_t v, bool bigEndian) {
  for (int k = 0; k < 4; k++) out.push_back(static_cast<char>((v >> (8 * (bigEndian ? 3 - k : k))) & 0xFF));
}

}  // namespace

FILE *stream_over(const uint8_t *data, size_t size, std::vector<char> &store) {
  store.assign(data, data + size);
  // fmemopen wants a buffer of at least one byte; the stream's size is set by
  // the mode "r" to the given length, so a zero-length stream reads nothing.
  if (store.empty()) store.push_back(0);
  // With size 0 the one padding byte is opened here, and the stream is swapped out below.
  FILE *f = fmemopen(store.data(), size ? size : 1, "rb");
  if (!f) {
    std::fputs("fmemopen failed\n", stderr);
    std::abort();
  }
  if (size == 0) {
    // Make the one-byte buffer read as empty.
    std::fclose(f);
    // This gives an empty stream, so callers never read the padding byte.
    f = std::fopen("/dev/null", "rb");
    if (!f) std::abort();
  }
  return f;
}

void require(bool ok, const char *what) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

const char *make_scratch_folder(const char *name) {
  std::string path = std::string("/tmp/ambrel-fuzz-") + name + "-XXXXXX";
  require(mkdtemp(path.data()) != nullptr, "a scratch working directory");
  // The cleanup is registered only with the first folder. rmdir removes only empty folders, so any
  // folder still holding files is left in place.
  if (scratchFolders.empty())
    std::atexit([] {
      for (const std::string &folder : scratchFolders) rmdir(folder.c_str());
    });
  return scratchFolders.emplace_back(std::move(path)).c_str();
}

void write_file(const std::string &name, const std::string &bytes) {
  FILE *f = std::fopen(name.c_str(), "wb");
  require(f != nullptr, "a scratch file");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

std::string gzip_member(const std::string &text) {
  z_stream z{};
  // A window of 15 plus 16 asks zlib for a gzip header and trailer instead of the zlib wrapper.
  require(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK, "deflate");
  // deflateBound covers the compressed data, and the extra 32 bytes leave room so a single
  // Z_FINISH call can complete the member.
  std::string out(deflateBound(&z, text.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef *>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  require(deflate(&z, Z_FINISH) == Z_STREAM_END, "a whole gzip member");
  // Trims the buffer to the bytes deflate actually wrote.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string two_bit_file(const std::vector<NamedSequence> &seqs, bool bigEndian) {
  std::string out;
  // The header holds the signature, version 0, the sequence count and a reserved word.
  put32(out, 0x1A412743, bigEndian);
  put32(out, 0, bigEndian);
  put32(out, static_cast<uint32_t>(seqs.size()), bigEndian);
  put32(out, 0, bigEndian);
  std::vector<std::string> records;
  for (const NamedSequence &s : seqs) {
    std::vector<std::pair<uint32_t, uint32_t>> blocks;
    // Finds each run of N as a start and a length: "ACNNNG" gives the block (2, 3).
    for (size_t i = 0; i < s.bases.size();) {
      if (s.bases[i] != 'N') {
        i++;
        continue;
      }
      size_t j = i;
      while (j < s.bases.size() && s.bases[j] == 'N') j++;
      blocks.emplace_back(static_cast<uint32_t>(i), static_cast<uint32_t>(j - i));
      i = j;
    }
    std::string r;
    put32(r, static_cast<uint32_t>(s.bases.size()), bigEndian);
    put32(r, static_cast<uint32_t>(blocks.size()), bigEndian);
    for (auto &b : blocks) put32(r, b.first, bigEndian);
    for (auto &b : blocks) put32(r, b.second, bigEndian);
    put32(r, 0, bigEndian);  // mask blocks
    put32(r, 0, bigEndian);  // reserved
    // Packs four bases per byte, with the first base in the top two bits. The tail of the last
    // byte is padded with T, which encodes as 0.
    for (size_t i = 0; i < s.bases.size(); i += 4) {
      unsigned byte = 0;
      for (size_t k = i; k < i + 4; k++) {
        const char c = k < s.bases.size() ? s.bases[k] : 'T';
        const char *p = std::strchr("TCAG", c);
        // strchr also matches the terminating zero, so c is checked as well. Letters outside TCAG
        // become 0, the T code.
        byte = byte << 2 | (c && p ? static_cast<unsigned>(p - "TCAG") : 0);
      }
      r.push_back(static_cast<char>(byte));
    }
    records.push_back(r);
  }
  // Records start after the 16-byte header and the index. Each index entry is a length byte, the
  // name and a four-byte offset.
  size_t offset = 16;
  for (const NamedSequence &s : seqs) offset += 1 + std::min<size_t>(s.name.size(), 255) + 4;
  for (size_t k = 0; k < seqs.size(); k++) {
    const std::string name = seqs[k].name.substr(0, 255);
    out.push_back(static_cast<char>(name.size()));
    out += name;
    put32(out, static_cast<uint32_t>(offset), bigEndian);
    // The next record begins where this one ends.
    offset += records[k].size();
  }
  for (const std::string &r : records) out += r;
  return out;
}
