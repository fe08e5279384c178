// A world archive as the tests write it: an 8-byte head (its fourth to eighth bytes the directory's
// place), the pieces, then the directory: a count and a (type, offset, key) record per piece.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace saldris::test {

struct Archive {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(8);
  std::vector<std::array<uint32_t, 3>> records;
  void Add(uint32_t type, uint32_t key, size_t size, uint8_t fill) {
    records.push_back({type, uint32_t(bytes.size()), key});
    bytes.insert(bytes.end(), size, fill);
  }
  // The archive's bytes; a count other than 0 is written in place of the number of pieces.
  std::vector<uint8_t> Done(uint32_t count = 0) const {
    std::vector<uint8_t> out = bytes;
    const uint32_t d = uint32_t(out.size()), n = count ? count : uint32_t(records.size());
    std::memcpy(out.data() + 4, &d, 4);
    auto put = [&](uint32_t v) {
      const auto* b = reinterpret_cast<const uint8_t*>(&v);
      out.insert(out.end(), b, b + 4);
    };
    put(n);
    for (const auto& r : records) put(r[0]), put(r[1]), put(r[2]);
    return out;
  }
};

}  // namespace saldris::test
