// Figures of the game-art decoders (not run by the test suite; build without sanitizers for real
// numbers): build/native/bin/game_art_bench
// DXT1 decoding of a 2048 x 2048 picture against memcpy of its RGBA bytes, and the scene unpacker
// over a chunk of literal runs and copies against memcpy of the unpacked bytes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "art_writers.h"
#include "bench_clock.h"
#include "fix/game_art_decode.h"

using namespace art_test;

namespace {
// Keeps the copies from being optimised away.
volatile unsigned char sink;
}

int main() {
  const int side = 2048;
  std::string blocks;
  for (int i = 0; i < side * side / 16; ++i)
    blocks += Block(static_cast<uint16_t>(unsigned(i) * 7919u), static_cast<uint16_t>(unsigned(i) * 104729u), unsigned(i) * 2654435761u);
  std::vector<unsigned char> from(static_cast<size_t>(side) * side * 4, 1), to(from.size());
  const double copy = bench::SecondsPerCall([&] {
    from[0]++;
    std::memcpy(to.data(), from.data(), from.size());
    sink = to[0];
  });
  const double dxt = bench::SecondsPerCall([&] {
    unsigned char* px = nullptr;
    DecodeDxt1(blocks, side, side, &px);
    std::free(px);
  });
  std::printf("DecodeDxt1 2048 x 2048: %.2f ms; memcpy of its 16 MiB: %.2f ms; ratio %.1f\n", dxt * 1e3, copy * 1e3,
              dxt / copy);

  // 16 MiB unpacked: literal runs of 64 bytes each followed by a copy of 66 bytes.
  std::string stream, expect;
  while (expect.size() < (16u << 20)) {
    std::string lit(64, '\0');
    for (char& c : lit) c = static_cast<char>(std::rand());
    stream += Literal(lit);
    expect += lit;
    stream += Token(0x7040) + std::string(1, static_cast<char>(56));  // copy 66 from 64 back
    expect += expect.substr(expect.size() - 64, 64) + expect.substr(expect.size() - 64, 2);
  }
  const xbe::MemorySource source(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(stream.data()), stream.size()));
  std::string buffer;
  const double unpack = bench::SecondsPerCall([&] {
    buffer.clear();
    UnpackSceneChunk(source, 0, stream.size(), static_cast<uint32_t>(expect.size()), buffer);
  });
  std::vector<char> a(expect.begin(), expect.end()), b(a.size());
  const double copy2 = bench::SecondsPerCall([&] {
    a[0]++;
    std::memcpy(b.data(), a.data(), a.size());
    sink = static_cast<unsigned char>(b[0]);
  });
  std::printf("scene unpacker, %zu MiB: %.2f ms (%s); memcpy: %.2f ms; ratio %.1f\n", expect.size() >> 20,
              unpack * 1e3, buffer == expect ? "matches" : "DIFFERS", copy2 * 1e3, unpack / copy2);
  return 0;
}
