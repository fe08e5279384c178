// Writers of the games' picture files from their layouts, for the tests of the art readers:
// the third game's texture headers, XPR files, DXT1 blocks, texture packs, scene chunks and the
// tokens of packed chunks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace art_test {

inline void Put32(std::string& b, size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}
inline void Put16(std::string& b, size_t at, uint16_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = static_cast<char>(v);
  b[at + 1] = static_cast<char>(v >> 8);
}

inline std::string Block(uint16_t c0, uint16_t c1, uint32_t indices) {
  std::string b;
  Put16(b, 0, c0);
  Put16(b, 2, c1);
  Put32(b, 4, indices);
  return b;
}


inline std::string BffPicture(uint32_t w, uint32_t h, uint32_t format, const std::string& pixels) {
  std::string p(128, '\0');
  Put32(p, 0, 352888);
  Put32(p, 4, w);
  Put32(p, 8, h);
  Put32(p, 12, format);
  return p + pixels;
}

inline std::string Xpr(uint32_t w, uint32_t h, uint32_t pitch, uint32_t format, uint32_t headerSize = 64) {
  std::string x(headerSize, '\0');
  std::memcpy(&x[0], "XPR0", 4);
  Put32(x, 8, headerSize);
  Put32(x, 12, 0x00040001);
  Put32(x, 24, format << 8);
  Put32(x, 28, (w - 1) | (h - 1) << 12 | (pitch / 64 - 1) << 24);
  for (uint32_t y = 0; y < h; ++y) {
    std::string row(pitch, '\x77');  // padding past the row's pixels
    for (uint32_t px = 0; px < w && 4 * px < pitch; ++px) {
      row[4 * px] = static_cast<char>(px);      // blue
      row[4 * px + 1] = static_cast<char>(y);   // green
      row[4 * px + 2] = '\x10';                 // red
      row[4 * px + 3] = '\x00';
    }
    x += row;
  }
  return x;
}

// A texture pack resource's bytes: 8 bytes, then the TXHE entries and the TXDA data.
struct PackEntry {
  std::string name;
  uint32_t offset;
  uint16_t w, h;
  uint8_t format;
};
inline std::string TexturePack(const std::vector<PackEntry>& entries, const std::string& data) {
  std::string heads;
  for (const PackEntry& e : entries) {
    std::string h(80, '\0');
    std::memcpy(&h[0], e.name.data(), std::min<size_t>(8, e.name.size()));
    Put32(h, 8, e.offset);
    Put16(h, 56, e.w);
    Put16(h, 58, e.h);
    h[60] = static_cast<char>(e.format);
    heads += h;
  }
  std::string pack(8, '\0');
  std::string chunk = "TXHE";
  Put32(chunk, 4, static_cast<uint32_t>(heads.size()));
  pack += chunk + heads;
  chunk = "TXDA";
  Put32(chunk, 4, static_cast<uint32_t>(data.size()));
  return pack + chunk + data;
}

// Scene chunks: "COHS", length, type at +16 (kind at +24 for headers), data from +64 (+68 packed).
inline std::string Chunk(uint32_t type, const std::string& body, uint32_t kind = 0, uint32_t unpacked = 0) {
  std::string c(64, '\0');
  std::memcpy(&c[0], "COHS", 4);
  Put32(c, 16, type);
  Put32(c, 24, kind);
  if (type == 0x52646174) {
    Put32(c, 64, unpacked);
  }
  c += body;
  Put32(c, 4, static_cast<uint32_t>(c.size()));
  return c;
}
inline constexpr uint32_t kHeader = 0x53484452, kData = 0x53444154, kPacked = 0x52646174, kPackKind = 0x74786667;

// Tokens of the packed stream (big-endian 16-bit words).
inline std::string Token(uint16_t v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }
inline std::string Literal(const std::string& bytes) { return Token(static_cast<uint16_t>(0x8800 | bytes.size())) + bytes; }
// The whole of `bytes` as literal runs of at most 2047 bytes.
inline std::string Literals(const std::string& bytes) {
  std::string s;
  for (size_t at = 0; at < bytes.size(); at += 2047) s += Literal(bytes.substr(at, 2047));
  return s;
}

inline std::string Dxt1Blocks(int w, int h) {
  std::string b;
  for (int i = 0; i < w * h / 16; ++i) b += Block(static_cast<uint16_t>(0xF800 + i), 0x001F, 0x1B1B1B1Bu);
  return b;
}

}  // namespace art_test
