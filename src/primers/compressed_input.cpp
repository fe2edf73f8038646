// Inflating gzip and bgzip input into a temporary file, member after member,
// and copying pipes that a reader must seek in.
#include "primers/compressed_input.hpp"

#include <zlib.h>

#include <functional>
#include <vector>

namespace {

constexpr size_t kBlock = size_t(1) << 16;

bool seekable(FILE *stream) { return std::fseek(stream, 0, SEEK_CUR) == 0; }

// Copies the rest of `in` into a new temporary file; nullptr on failure.
FILE *copy_to_temp(FILE *in) {
  FILE *copy = std::tmpfile();
  if (!copy) return nullptr;
  std::vector<char> block(kBlock);
  size_t n;
  while ((n = std::fread(block.data(), 1, block.size(), in)) > 0) {
    if (std::fwrite(block.data(), 1, n, copy) != n) {
      std::fclose(copy);
      return nullptr;
    }
  }
  if (std::ferror(in) || std::fflush(copy) != 0) {
    std::fclose(copy);
    return nullptr;
  }
  std::rewind(copy);
  return copy;
}

// Inflates every gzip member of `in` (bgzip writes many), starting with the
// `have` bytes already in `inBuf`, and hands each inflated block to `emit`.
// False when the data is damaged, cut short or cannot be read, or when
// `emit` refuses a block.
bool inflate_members(FILE *in, std::vector<unsigned char> &inBuf, size_t have,
                     const std::function<bool(const unsigned char *, size_t)> &emit) {
  std::vector<unsigned char> outBuf(kBlock);
  z_stream zs{};
  if (inflateInit2(&zs, 15 + 16) != Z_OK) return false;
  zs.next_in = inBuf.data();
  zs.avail_in = static_cast<uInt>(have);
  bool ok = true, inMember = true, atEnd = false;
  while (ok) {
    if (zs.avail_in == 0 && !atEnd) {
      zs.avail_in = static_cast<uInt>(std::fread(inBuf.data(), 1, inBuf.size(), in));
      zs.next_in = inBuf.data();
      if (zs.avail_in == 0) {
        atEnd = true;
        if (std::ferror(in)) ok = false;
      }
    }
    if (zs.avail_in == 0 && atEnd) {
      ok = ok && !inMember;  // a member cut short
      break;
    }
    if (!inMember) {
      // Another member follows the one just ended.
      if (inflateReset(&zs) != Z_OK) ok = false;
      inMember = true;
      continue;
    }
    zs.next_out = outBuf.data();
    zs.avail_out = static_cast<uInt>(outBuf.size());
    int rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) ok = false;
    size_t produced = outBuf.size() - zs.avail_out;
    if (produced && !emit(outBuf.data(), produced)) ok = false;
    if (rc == Z_STREAM_END) inMember = false;
    else if (rc == Z_BUF_ERROR && zs.avail_in != 0 && produced == 0) ok = false;
  }
  inflateEnd(&zs);
  return ok;
}

// Inflates `in` into a temporary file; nullptr when the data is damaged, cut
// short or cannot be stored.
FILE *inflate_to_temp(FILE *in) {
  FILE *out = std::tmpfile();
  if (!out) return nullptr;
  std::vector<unsigned char> inBuf(kBlock);
  bool ok = inflate_members(in, inBuf, 0, [&](const unsigned char *bytes, size_t n) {
    return std::fwrite(bytes, 1, n, out) == n;
  });
  if (ok && std::fflush(out) != 0) ok = false;
  if (!ok) {
    std::fclose(out);
    return nullptr;
  }
  std::rewind(out);
  return out;
}

}  // namespace

bool starts_gzip(FILE *stream) {
  if (!seekable(stream)) return false;
  long here = std::ftell(stream);
  if (here < 0) return false;
  unsigned char magic[2] = {0, 0};
  size_t got = std::fread(magic, 1, 2, stream);
  std::clearerr(stream);
  std::fseek(stream, here, SEEK_SET);
  return got == 2 && magic[0] == 0x1f && magic[1] == 0x8b;
}

FILE *plain_stream(FILE *stream, const char *what, bool copyPipes) {
  if (!stream) return nullptr;
  FILE *in = stream;
  if (!seekable(stream)) {
    if (!copyPipes) return stream;
    in = copy_to_temp(stream);
    if (stream != stdin) std::fclose(stream);
    if (!in) {
      std::fprintf(stderr, "Unable to make a temporary copy of %s\n", what);
      return nullptr;
    }
  }
  if (!starts_gzip(in)) return in;
  FILE *plain = inflate_to_temp(in);
  if (in != stdin) std::fclose(in);
  if (!plain) std::fprintf(stderr, "Could not decompress %s\n", what);
  return plain;
}

bool read_plain_blocks(FILE *stream, const char *what, const std::function<void(const char *, size_t)> &consume) {
  std::vector<unsigned char> block(kBlock);
  // The first bytes tell gzip from plain text, so a pipe needs no seeking.
  size_t have = 0;
  while (have < 2) {
    size_t got = std::fread(block.data() + have, 1, block.size() - have, stream);
    if (got == 0) break;
    have += got;
  }
  if (std::ferror(stream)) {
    std::fprintf(stderr, "Could not read %s\n", what);
    return false;
  }
  if (have >= 2 && block[0] == 0x1f && block[1] == 0x8b) {
    bool ok = inflate_members(stream, block, have, [&](const unsigned char *bytes, size_t n) {
      consume(reinterpret_cast<const char *>(bytes), n);
      return true;
    });
    if (!ok) std::fprintf(stderr, "Could not decompress %s\n", what);
    return ok;
  }
  while (have > 0) {
    consume(reinterpret_cast<const char *>(block.data()), have);
    have = std::fread(block.data(), 1, block.size(), stream);
  }
  if (std::ferror(stream)) {
    std::fprintf(stderr, "Could not read %s\n", what);
    return false;
  }
  return true;
}
