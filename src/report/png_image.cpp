// Images inline in the page: a PNG of 4-bit palette pixels stored without
// compression, and base64 text for a data: address.
#include <algorithm>
#include <array>

#include "report/report_html.hpp"

namespace {

uint32_t crc32_of(const uint8_t *data, size_t n, uint32_t crc = 0) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t c = i;
      // Builds, once, the table for the reflected CRC-32 polynomial that PNG chunks use.
      for (int k = 0; k < 8; k++) c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  // Inverting on entry and on exit lets a returned CRC be passed back in as crc to continue over
  // more bytes.
  crc = ~crc;
  for (size_t i = 0; i < n; i++) crc = table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
  return ~crc;
}

void put_be32(std::string &s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s += char((v >> shift) & 0xff);
}

void png_chunk(std::string &png, const char *type, const std::string &data) {
  // The length counts the data only, while the CRC covers the four type bytes and the data.
  put_be32(png, uint32_t(data.size()));
  std::string body = std::string(type, 4) + data;
  png += body;
  put_be32(png, crc32_of(reinterpret_cast<const uint8_t *>(body.data()), body.size()));
}

}  // namespace

std::string png_palette4(int width, int height, const std::vector<uint8_t> &pixels,
                         const std::vector<uint32_t> &paletteRgb) {
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  put_be32(ihdr, uint32_t(width));
  put_be32(ihdr, uint32_t(height));
  ihdr += std::string("\x04\x03\x00\x00\x00", 5);  // 4 bits, palette, deflate, no filter, no interlace
  png_chunk(png, "IHDR", ihdr);
  std::string plte;
  for (uint32_t rgb : paletteRgb) {
    plte += char((rgb >> 16) & 0xff);
    plte += char((rgb >> 8) & 0xff);
    plte += char(rgb & 0xff);
  }
  png_chunk(png, "PLTE", plte);

  // Each row holds a filter byte and then two pixels a byte, the first in the high nibble. An odd
  // width leaves the last low nibble at 0; width 5 gives 4 bytes a row.
  const size_t rowBytes = 1 + (size_t(width) + 1) / 2;
  std::string raw(rowBytes * size_t(height), '\0');
  for (int y = 0; y < height; y++) {
    char *row = raw.data() + size_t(y) * rowBytes;
    row[0] = 0;  // filter: none
    for (int x = 0; x < width; x++) {
      // Only the low 4 bits are kept, so each value must index an entry of paletteRgb.
      const uint8_t v = pixels[size_t(y) * size_t(width) + size_t(x)] & 0x0f;
      row[1 + x / 2] = char(uint8_t(row[1 + x / 2]) | (x % 2 ? v : uint8_t(v << 4)));
    }
  }
  // zlib stream of stored deflate blocks (no compression), then Adler-32.
  std::string z = "\x78\x01";
  // Adler-32 of the uncompressed data, which the zlib trailer needs; 65521 is its modulus.
  uint32_t s1 = 1, s2 = 0;
  for (unsigned char c : raw) {
    s1 = (s1 + c) % 65521;
    s2 = (s2 + s1) % 65521;
  }
  size_t at = 0;
  // A stored block holds at most 65535 bytes. Its header byte sets BFINAL only on the last block,
  // with type 0, and is followed by LEN and its complement, low byte first. The do-while writes
  // one empty final block when raw is empty.
  do {
    const size_t len = std::min<size_t>(65535, raw.size() - at);
    const bool final = at + len == raw.size();
    z += char(final ? 1 : 0);
    z += char(len & 0xff);
    z += char(len >> 8);
    z += char(~len & 0xff);
    z += char((~len >> 8) & 0xff);
    z.append(raw, at, len);
    at += len;
  } while (at < raw.size());
  put_be32(z, (s2 << 16) | s1);
  png_chunk(png, "IDAT", z);
  png_chunk(png, "IEND", "");
  return png;
}

std::string base64(const std::string &bytes) {
  static const char *digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Each full group of three bytes becomes four digits of six bits each.
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
    out += digits[v >> 18];
    out += digits[(v >> 12) & 63];
    out += digits[(v >> 6) & 63];
    out += digits[v & 63];
  }
  // One leftover byte gives two digits and "==", two leftover bytes give three digits and "=".
  if (i < bytes.size()) {
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    if (i + 1 < bytes.size()) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    out += digits[v >> 18];
    out += digits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}
