// Inflating gzip and bgzip input, member after member, into a temporary file
// or block by block, and copying pipes that a reader must seek in; copies stop
// at their limit.
#include "primers/compressed_input.hpp"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "common/memory_budget.hpp"

namespace {

constexpr size_t kBlock = size_t(1) << 16;

bool seekable(FILE *stream) { return std::fseek(stream, 0, SEEK_CUR) == 0; }

// What a temporary copy may take when no limit is given: the free space of
// the folder that holds temporary files, less a reserve.
uint64_t free_space_limit() {
  constexpr uint64_t reserve = uint64_t(1) << 30;
  struct statvfs vfs;
  if (statvfs(P_tmpdir, &vfs) != 0) return UINT64_MAX;
  const uint64_t space = uint64_t(vfs.f_bavail) * vfs.f_frsize;
  return space > reserve ? space - reserve : 1;
}

// Set when a copy or an inflation stopped at its limit.
struct Copying {
  uint64_t limit;
  uint64_t written = 0;
  bool overLimit = false;
  // Counts `n` more bytes; false (and overLimit set) when they pass the limit.
  bool take(size_t n) {
    written += n;
    if (written > limit) overLimit = true;
    return !overLimit;
  }
};

// Copies the rest of `in` into a new temporary file; nullptr on failure.
FILE *copy_to_temp(FILE *in, Copying &copying) {
  FILE *copy = std::tmpfile();
  if (!copy) return nullptr;
  std::vector<char> block(kBlock);
  size_t n;
  while ((n = std::fread(block.data(), 1, block.size(), in)) > 0) {
    if (!copying.take(n) || std::fwrite(block.data(), 1, n, copy) != n) {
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

// Inflates `in` into a temporary file within the copy's limit; nullptr when
// the data is damaged, cut short, over the limit or cannot be stored.
FILE *inflate_to_temp(FILE *in, Copying &copying) {
  FILE *out = std::tmpfile();
  if (!out) return nullptr;
  std::vector<unsigned char> inBuf(kBlock);
  bool ok = inflate_members(in, inBuf, 0, [&](const unsigned char *bytes, size_t n) {
    return copying.take(n) && std::fwrite(bytes, 1, n, out) == n;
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

FILE *plain_stream(FILE *stream, const char *what, bool copyPipes, uint64_t limit) {
  if (!stream) return nullptr;
  // A copy also needs the room for it, whatever the limit.
  Copying copying{std::min(limit ? limit : UINT64_MAX, free_space_limit())};
  auto too_large = [&]() {
    std::fprintf(stderr, "Could not read %s: its content is larger than %s\n", what,
                 memory_size_text(copying.limit).c_str());
    return nullptr;
  };
  FILE *in = stream;
  if (!seekable(stream)) {
    if (!copyPipes) return stream;
    in = copy_to_temp(stream, copying);
    if (stream != stdin) std::fclose(stream);
    if (!in) {
      if (copying.overLimit) return too_large();
      std::fprintf(stderr, "Unable to make a temporary copy of %s\n", what);
      return nullptr;
    }
  }
  if (!starts_gzip(in)) {
    struct stat st;
    if (limit && fstat(fileno(in), &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) > limit) {
      if (in != stdin) std::fclose(in);
      return too_large();
    }
    return in;
  }
  copying.written = 0;
  FILE *plain = inflate_to_temp(in, copying);
  if (in != stdin) std::fclose(in);
  if (!plain) {
    if (copying.overLimit) return too_large();
    std::fprintf(stderr, "Could not decompress %s\n", what);
  }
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
