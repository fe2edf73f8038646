// The test suite of RFC 1321 (appendix A.5), and the same digests when the
// text arrives in uneven blocks, as a file read block by block gives it.
#include "common/md5.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

struct Vector {
  const char *text;
  const char *digest;
};

constexpr Vector kRfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, GivesTheDigestsOfRfc1321) {
  for (const Vector &v : kRfc1321) EXPECT_EQ(md5_hex(std::string(v.text)), v.digest) << '"' << v.text << '"';
}

TEST(Md5, UnevenBlocksGiveTheSameDigestAsOnePiece) {
  for (const Vector &v : kRfc1321) {
    const std::string text = v.text;
    for (size_t step : {1, 3, 7, 63, 64, 65}) {
      Md5 digest;
      for (size_t at = 0; at < text.size(); at += step) digest.update(text.data() + at, std::min(step, text.size() - at));
      EXPECT_EQ(digest.hex(), v.digest) << '"' << v.text << "\" in blocks of " << step;
    }
  }
}

// 55, 56 and 64 bytes: the padding takes one more block from 56 bytes on.
TEST(Md5, LengthsAtThePaddingBoundaries) {
  EXPECT_EQ(md5_hex(std::string(55, 'a')), "ef1772b6dff9a122358552954ad0df65");
  EXPECT_EQ(md5_hex(std::string(56, 'a')), "3b0c8ac703f828b04c6c197006d17218");
  EXPECT_EQ(md5_hex(std::string(64, 'a')), "014842d480b571495a4a0363793f7367");
}

}  // namespace
