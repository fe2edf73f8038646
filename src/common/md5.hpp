// MD5 digests (RFC 1321) of files a run writes or reads, as a published
// scheme's info.json records them for its BED and its reference. A checksum
// for telling files apart, not a safeguard against anyone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// A digest fed block by block: update() as often as needed, then hex().
class Md5 {
 public:
  Md5();
  void update(const void *data, size_t size);
  // The 32 lower-case hexadecimal digits of everything fed so far; the
  // digest is finished by this call and takes no more data after it.
  std::string hex();

 private:
  void block(const unsigned char *p);
  std::array<uint32_t, 4> state_;
  std::array<unsigned char, 64> buffer_{};
  uint64_t length_ = 0;  // bytes fed
  bool finished_ = false;
};

// The digest of one piece of memory.
std::string md5_hex(const void *data, size_t size);
inline std::string md5_hex(const std::string &text) { return md5_hex(text.data(), text.size()); }
