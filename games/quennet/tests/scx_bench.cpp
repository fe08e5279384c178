// Packing and unpacking throughput on 8 KiB chunks of scene-like data beside a memcpy of the same
// bytes, and the in-place replacement of a 1 MiB resource beside one packing pass over the same
// 1 MiB, all in one run.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "bench_clock.h"
#include "quennet/scx.h"

namespace scx = quennet::scx;
using scx::Bytes;

namespace {

// Results are added here because a volatile write cannot be dropped, which keeps the compiler from
// removing work whose output nothing else reads.
volatile size_t g_sink;

// Scene-like bytes in 4 KiB stretches: vertex records, text, block-compressed pictures, zeros.
Bytes SceneLike(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  static const char* words[] = {"the ", "hero ", "gate ", "of ",      "ash ",    "stone ", "and ",  "in ",
                                "a ",   "dark ", "hall ", "Selvane ", "Dathen ", "42 ",    "mesh ", "bone\n"};
  Bytes b;
  while (b.size() < n) {
    // The resize that ends each round keeps the size a multiple of 4,096, so the division below
    // steps through the four kinds in turn.
    const size_t end = b.size() + 4096;
    switch (b.size() / 4096 % 4) {
      case 0:
        while (b.size() < end) {
          float v[3] = {float(rng() % 200) * 0.05f, float(rng() % 50) * 0.1f, -float(rng() % 100) * 0.02f};
          uint8_t rec[20] = {};
          std::memcpy(rec, v, 12);
          // The 20-byte record has floats in bytes 0 to 11, two varying bytes at 16 and 17, and
          // zeros elsewhere. Byte 17 is 255 for about two records in three.
          rec[16] = uint8_t(rng() % 24), rec[17] = uint8_t(rng() % 3 ? 255 : rng() % 24);
          b.insert(b.end(), rec, rec + 20);
        }
        break;
      case 1:
        while (b.size() < end) {
          const char* w = words[rng() % 16];
          b.insert(b.end(), w, w + std::strlen(w));
        }
        break;
      case 2:
        while (b.size() < end) {
          uint16_t c0 = uint16_t(0x8410 + rng() % 64), c1 = uint16_t(c0 - rng() % 32);
          // Even bits are random, while an odd bit is set only when both draws have it, about one
          // time in four. The word is thus less than fully random and leaves the packer something
          // to gain.
          uint32_t idx = rng() & (rng() | 0x55555555);
          uint8_t blk[8];
          std::memcpy(blk, &c0, 2), std::memcpy(blk + 2, &c1, 2), std::memcpy(blk + 4, &idx, 4);
          b.insert(b.end(), blk, blk + 8);
        }
        break;
      default:
        b.resize(end, 0);
    }
    // A record or word may run past the stretch, as 205 records take 4,100 bytes, so the excess is
    // cut off.
    b.resize(end);
  }
  b.resize(n);
  return b;
}

}  // namespace

int main() {
  constexpr size_t kMiB = 1 << 20, kChunk = 8192;
  const Bytes data = SceneLike(kMiB, 1);

  std::vector<Bytes> streams(kMiB / kChunk);
  const double pack = bench::SecondsPerCall([&] {
    // This timing also fills the 128 streams that the size sum and the Unpack timing read, so it
    // has to run before both.
    for (size_t i = 0; i < streams.size(); ++i) streams[i] = scx::Pack(data.data() + i * kChunk, kChunk);
  });
  size_t packed = 0;
  for (const Bytes& s : streams) packed += s.size();
  Bytes out;
  const double unpack = bench::SecondsPerCall([&] {
    for (const Bytes& s : streams) {
      scx::Unpack(s.data(), s.size(), kChunk, out);
      g_sink = g_sink + out[kChunk - 1];
    }
  });
  Bytes copy(kChunk);
  const double memcpy_time = bench::SecondsPerCall([&] {
    for (size_t i = 0; i < streams.size(); ++i) {
      std::memcpy(copy.data(), data.data() + i * kChunk, kChunk);
      g_sink = g_sink + copy[i % kChunk];
    }
  });
  std::printf("8 KiB chunks of scene-like data: packed to %.1f%%\n", 100.0 * double(packed) / double(kMiB));
  std::printf("  Pack     %9.1f MB/s\n", double(kMiB) / pack / 1e6);
  std::printf("  Unpack   %9.1f MB/s\n", double(kMiB) / unpack / 1e6);
  std::printf("  memcpy   %9.1f MB/s\n", double(kMiB) / memcpy_time / 1e6);

  // A file holding a 1 MiB resource in raw chunks, its data replaced in place by other 1 MiB.
  Bytes file;
  {
    const Bytes head = {'C', 'O', 'H', 'S', 64, 0, 0, 0};
    auto header = [&](const char* name) {
      size_t at = file.size();
      file.resize(at + 64, 0);
      std::memcpy(&file[at], head.data(), 8);
      std::memcpy(&file[at + 16], "RDHS", 4);
      // The name is stored backwards: its first letter goes to byte 27 and its fourth to byte 24.
      for (int i = 0; i < 4; ++i) file[at + 27 - i] = uint8_t(name[i]);
    };
    header("frst");
    header("big ");
    header("last");
  }
  std::vector<scx::Resource> list = scx::Read(file);
  const Bytes old_data = SceneLike(kMiB, 2), new_data = SceneLike(kMiB, 3);
  Bytes spaced = scx::Rebuild(file, list, {{1, &old_data}});
  // The new data moves what follows it, so the offsets are read again before list[1] is used.
  list = scx::Read(spaced);
  if (list.size() != 3) return 1;
  size_t chunks = 0, packed_chunks = 0;
  bool ok = true;
  const double replace = bench::SecondsPerCall([&] {
    // A fresh copy lets each call start from the same file. The copying and the Read below are
    // part of the measured time.
    Bytes f = spaced;
    ok = ok && scx::ReplaceInPlace(f, list[1], new_data);
    const scx::Resource r = scx::Read(f)[1];
    chunks = r.chunks.size(), packed_chunks = 0;
    for (const scx::Chunk& c : r.chunks) packed_chunks += c.packed;
  });
  const double one_pass = bench::SecondsPerCall([&] { g_sink = g_sink + scx::Pack(new_data).size(); });
  std::printf("ReplaceInPlace of a 1 MiB resource (%s, %zu chunks, %zu packed): %.1f ms\n", ok ? "done" : "FAILED",
              chunks, packed_chunks, replace * 1e3);
  std::printf("  one Pack pass over the same 1 MiB: %.1f ms\n", one_pass * 1e3);
  std::printf("  ratio %.1f\n", replace / one_pass);
  // A single failed replacement leaves ok false, since the calls are joined with &&, and the
  // program then exits with 1.
  return ok ? 0 : 1;
}
