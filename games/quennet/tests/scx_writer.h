#pragma once
// The tests' own writer of scene files and of the records inside them, and a reference decoder
// of the packed stream, made from the format's tables alone (none of it calls the code under
// test).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace scxtest {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, size_t at, uint32_t v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); }
inline void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
inline uint32_t Get16(const Bytes& b, size_t at) { return uint32_t(b[at] | b[at + 1] << 8); }
inline uint32_t Get32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
// A container tag as the file holds it: the code's characters last first ("SHOC" as "COHS").
inline void PutTag(Bytes& b, size_t at, const char* code) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(code[3 - i]);
}
inline bool TagAt(const Bytes& b, size_t at, const char* code) {
  if (at + 4 > b.size()) return false;
  for (int i = 0; i < 4; ++i)
    if (b[at + i] != uint8_t(code[3 - i])) return false;
  return true;
}
// A record marker: its characters in order ("TXX ").
inline void PutText(Bytes& b, size_t at, const char* text, size_t n = 4) { std::memcpy(&b[at], text, n); }

inline Bytes Text(const std::string& s) { return {s.begin(), s.end()}; }

// A scene file written chunk by chunk; each call returns the chunk's offset.
struct SceneWriter {
  Bytes file;

  size_t Shoc(const char* sub, const Bytes& body, uint32_t length = 0) {
    size_t at = file.size();
    size_t size = (64 + body.size() + 3) & ~size_t{3};
    file.resize(at + size, 0);
    PutTag(file, at, "SHOC");
    Put32(file, at + 4, length ? length : uint32_t(size));
    PutTag(file, at + 16, sub);
    std::copy(body.begin(), body.end(), file.begin() + ptrdiff_t(at + 64));
    return at;
  }
  // A resource header: the name's first character is byte +27, the data size at +32.
  size_t Header(const char* name, uint32_t data_size = 0, size_t length = 64) {
    size_t at = file.size();
    file.resize(at + length, 0);
    PutTag(file, at, "SHOC");
    Put32(file, at + 4, uint32_t(length));
    PutTag(file, at + 16, "SHDR");
    for (int i = 0; i < 4; ++i) file[at + 27 - i] = uint8_t(name[i]);
    if (length >= 36) Put32(file, at + 32, data_size);
    return at;
  }
  size_t Raw(const Bytes& payload) { return Shoc("SDAT", payload); }
  // An SDAT chunk of exactly 64 + payload bytes, not padded to a multiple of 4.
  size_t RawExact(const Bytes& payload) {
    size_t at = Shoc("SDAT", payload, uint32_t(64 + payload.size()));
    file.resize(at + 64 + payload.size());
    return at;
  }
  size_t Packed(const Bytes& stream, uint32_t unpacked) {
    Bytes body(4 + stream.size());
    Put32(body, 0, unpacked);
    std::copy(stream.begin(), stream.end(), body.begin() + 4);
    return Shoc("Rdat", body);
  }
  // A chunk of a skipped kind with the given length word, taking `size` bytes.
  size_t Skipped(const char* tag, uint32_t length_word, size_t size) {
    size_t at = file.size();
    file.resize(at + size, 0);
    PutTag(file, at, tag);
    Put32(file, at + 4, length_word);
    return at;
  }
  // A FILL chunk up to the next 64 KiB boundary, with any length word.
  size_t FillToBoundary(uint32_t length_word) {
    size_t at = file.size();
    size_t to = (at / 65536 + 1) * 65536;
    file.resize(to, 0);
    if (to - at >= 4) PutTag(file, at, "FILL");
    if (to - at >= 8) Put32(file, at + 4, length_word);
    return at;
  }
  void Zeros(size_t n) { file.resize(file.size() + n, 0); }
  // Closes the block with a FILL chunk when a chunk of `length` bytes would cross its end.
  void RoomFor(size_t length) {
    size_t space = 65536 - file.size() % 65536;
    if (space < length) FillToBoundary(uint32_t(space));
  }
};

// The chunks of a written file as its reader walks them: offset, tag and length of each SHOC
// chunk; FILL chunks send the walk to the next boundary. False when the walk meets anything else.
struct Walked {
  size_t offset;
  uint32_t length;
  std::string sub;
};
inline bool Walk(const Bytes& f, std::vector<Walked>& out, size_t from = 0, size_t to = SIZE_MAX) {
  to = std::min(to, f.size());
  for (size_t at = from; at < to;) {
    if (TagAt(f, at, "SHOC")) {
      uint32_t len = Get32(f, at + 4);
      std::string sub = {char(f[at + 19]), char(f[at + 18]), char(f[at + 17]), char(f[at + 16])};
      out.push_back({at, len, sub});
      if (len < 16) return false;
      at += len;
    } else if (TagAt(f, at, "FILL")) {
      at = (at / 65536 + 1) * 65536;
    } else {
      return false;
    }
  }
  return true;
}

// The packed stream decoded straight from the token table: two bytes c, n; L = (c >> 4) & 7.
inline std::optional<Bytes> ReferenceDecode(const Bytes& s, size_t expected) {
  Bytes o;
  size_t i = 0;
  while (o.size() < expected) {
    if (i + 2 > s.size()) return std::nullopt;
    unsigned c = s[i], n = s[i + 1];
    i += 2;
    unsigned L = (c >> 4) & 7;
    if ((c & 0x88) == 0x88 && L == 0) {  // literals
      size_t count = (c & 7) * 256 + n;
      if (i + count > s.size()) return std::nullopt;
      for (size_t k = 0; k < count; ++k) o.push_back(s[i + k]);
      i += count;
    } else if ((c & 0x88) == 0x88) {  // run of the byte B back
      size_t back = (c & 7) * 8 + L;
      if (back > o.size()) return std::nullopt;
      uint8_t v = o[o.size() - back];
      for (unsigned k = 0; k < n + 3; ++k) o.push_back(v);
    } else {
      size_t length = L + 3;
      if (L == 7) {
        if (i >= s.size()) return std::nullopt;
        length = s[i++] + 10;
      }
      size_t distance = (c & 15) * 256 + n;
      if (distance == 0 || distance > o.size()) return std::nullopt;
      if (c & 0x80) {  // backward: byte k from size - D + 2 - k
        long long size = (long long)o.size();
        for (size_t k = 0; k < length; ++k) {
          long long from = size - (long long)distance + 2 - (long long)k;
          if (from < 0 || from >= size) return std::nullopt;
          o.push_back(o[size_t(from)]);
        }
      } else {  // forward, one byte at a time
        for (size_t k = 0; k < length; ++k) o.push_back(o[o.size() - distance]);
      }
    }
  }
  o.resize(expected);
  return o;
}

// A texture pack: entries of 80 bytes from 32, then "TXDA", its length and the data area.
struct Picture {
  std::string name;
  uint16_t width = 4, height = 4;
  uint8_t format = 12;
  // Level records: offset from the area's start and bytes (a multiple of 16).
  std::vector<std::pair<uint32_t, uint32_t>> levels;
  uint8_t level_count = 0;  // 0: the number of levels given
};
inline Bytes WritePack(const std::vector<Picture>& pictures, const Bytes& area, size_t gap = 0, uint16_t total = 0) {
  size_t n = pictures.size();
  Bytes b(32 + 80 * n + gap + 8, 0);
  PutText(b, 0, "TXX ");
  PutText(b, 8, "HEAD");
  Put16(b, 16, total);
  Put16(b, 18, uint32_t(n));
  PutText(b, 24, "TXHE");
  Put32(b, 28, uint32_t(80 * n));
  for (size_t k = 0; k < n; ++k) {
    const Picture& p = pictures[k];
    size_t e = 32 + 80 * k;
    PutText(b, e, p.name.c_str(), std::min<size_t>(p.name.size(), 8));
    for (size_t j = 0; j < p.levels.size() && j < 4; ++j) {
      Put32(b, e + 8 + 12 * j, p.levels[j].first);
      Put16(b, e + 8 + 12 * j + 4, p.levels[j].second / 16);
      Put16(b, e + 8 + 12 * j + 6, 0xBEEF);  // not touched by the code under test
    }
    Put16(b, e + 56, p.width);
    Put16(b, e + 58, p.height);
    b[e + 60] = p.format;
    b[e + 61] = p.level_count ? p.level_count : uint8_t(p.levels.size());
    b[e + 62] = 7;
  }
  size_t t = 32 + 80 * n + gap;
  PutText(b, t, "TXDA");
  Put32(b, t + 4, uint32_t(area.size()));
  b.insert(b.end(), area.begin(), area.end());
  return b;
}
inline size_t AreaOf(const Bytes& pack) {
  for (size_t at = 32 + 80 * Get16(pack, 18); at + 8 <= pack.size(); at += 4)
    if (std::memcmp(&pack[at], "TXDA", 4) == 0) return at;
  return SIZE_MAX;
}

// A mesh whose parts hold the given vertex counts: part records from 1200, then the vertices.
inline Bytes WriteMesh(const std::vector<uint32_t>& counts, uint32_t stride = 20) {
  const size_t parts_at = 1200, first = parts_at + 32 * counts.size();
  size_t total = 0;
  for (uint32_t c : counts) total += c;
  Bytes m(first + 20 * total, 0);
  scxtest::PutText(m, 0, "OBX ");
  scxtest::PutText(m, 784, "PCsk");
  Put32(m, 808, uint32_t(counts.size()));
  size_t v = first;
  for (size_t k = 0; k < counts.size(); ++k) {
    const size_t part = parts_at + 32 * k;
    Put32(m, 812 + 4 * k, uint32_t(part - 784));
    Put32(m, part + 16, counts[k]);
    Put32(m, part + 20, uint32_t(v - 784));
    Put32(m, part + 24, stride);
    v += 20 * counts[k];
  }
  return m;
}

// A bone record: key, zeros, the index most-significant byte first, zeros and 0xE2.
inline void PutBone(Bytes& b, size_t at, uint64_t key, uint32_t index) {
  for (int i = 0; i < 8; ++i) b[at + i] = uint8_t(key >> (8 * i));
  std::fill(b.begin() + ptrdiff_t(at + 8), b.begin() + ptrdiff_t(at + 20), uint8_t{0});
  b[at + 12] = uint8_t(index >> 24), b[at + 13] = uint8_t(index >> 16), b[at + 14] = uint8_t(index >> 8),
         b[at + 15] = uint8_t(index);
  b[at + 19] = 0xE2;
}

}  // namespace scxtest
