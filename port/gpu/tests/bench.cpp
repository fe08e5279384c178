// Decode and hash throughput beside a memcpy of the same bytes in the same run:
// 512x512 swizzled A8R8G8B8, DXT1 and P8 textures, and gpu::Hash over 4 MiB.
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_clock.h"
#include "gpu/hash.h"
#include "gpu/pack.h"
#include "gpu/texture.h"

using namespace gpu;

namespace {

template <typename F>
double MegabytesPerSecond(size_t bytes, F&& f) {
  return double(bytes) / bench::SecondsPerCall(f) / 1e6;
}

volatile uint64_t g_sink;

void Line(const char* what, size_t bytes, double mbs, double copy) {
  std::printf("%-34s %9zu bytes %10.1f MB/s   memcpy %10.1f MB/s   ratio %.3f\n", what, bytes, mbs, copy, mbs / copy);
}

void Texture(const char* what, u32 code, u32 bytes_per_texel_x8) {
  TextureDesc d;
  d.format = code, d.width = 512, d.height = 512, d.levels = 1;
  u32 size = TotalSize(d);
  std::vector<u8> guest(size);
  for (u32 i = 0; i < size; ++i) guest[i] = u8(i * 2654435761u >> 13);
  u32 palette[256];
  for (u32 i = 0; i < 256; ++i) palette[i] = i * 0x01010101u;
  std::vector<u8> out, copy(size);
  u32 pitch;
  double mbs = MegabytesPerSecond(size, [&] { DecodeLevel(d, 0, 0, guest.data(), palette, out, pitch); g_sink = out[7]; });
  double mc = MegabytesPerSecond(size, [&] { std::memcpy(copy.data(), guest.data(), size); g_sink = copy[7]; });
  Line(what, size, mbs, mc);
}

}  // namespace

int main() {
  std::printf("gpu decode and hash throughput (input bytes per second)\n");
  Texture("DecodeLevel 512x512 A8R8G8B8 swz", fmt::A8R8G8B8, 32);
  Texture("DecodeLevel 512x512 DXT1", fmt::DXT1, 4);
  Texture("DecodeLevel 512x512 P8 swz", fmt::P8, 8);
  {
    // DXT1 blocks to RGBA (texture dumps and the 4x redraw).
    std::vector<u8> blocks(128 * 128 * 8), out, copy(blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = u8(i * 131);
    double mbs = MegabytesPerSecond(blocks.size(), [&] { pack::ToRgba(pack::kBc1, 512, 512, blocks, out); g_sink = out[9]; });
    double mc = MegabytesPerSecond(blocks.size(), [&] { std::memcpy(copy.data(), blocks.data(), blocks.size()); g_sink = copy[3]; });
    Line("ToRgba 512x512 BC1", blocks.size(), mbs, mc);
  }
  for (size_t size : {size_t(64), size_t(3072), size_t(4) << 20}) {
    std::vector<u8> data(size), copy(size);
    for (size_t i = 0; i < size; ++i) data[i] = u8(i);
    double mbs = MegabytesPerSecond(size, [&] { g_sink = Hash(data.data(), size, kHashSeed); });
    double mc = MegabytesPerSecond(size, [&] { std::memcpy(copy.data(), data.data(), size); g_sink = copy[size - 1]; });
    char what[64];
    std::snprintf(what, sizeof what, "Hash %zu bytes", size);
    Line(what, size, mbs, mc);
  }
  return 0;
}
