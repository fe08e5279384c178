// The cost of looking for the game's button-picture atlas in guest memory when it isn't there,
// the worst case (both 64 MiB ranges, every page committed and full of data, a few pages
// carrying the atlas's marker word so that they are hashed), against hashing every page of the
// same ranges in the same run, which is what the search would cost without the marker test.
//   cmake --build build/x64 --target belmark_bench && tools/wine-run.sh build/x64/bin/belmark_bench.exe
#include <cstdio>
#include <cstring>

#include "belmark/belmark.h"
#include "bench_clock.h"
#include "kernel/guest_view.h"
#include "kernel/memory.h"

namespace {

constexpr uint32_t kPage = 4096;
constexpr uint32_t kRanges[2][2] = {{0x80000000u, 0x84000000u}, {0x10000u, 0x4010000u}};
constexpr uint32_t kMarkOffset = 0x430, kMark = 0xFFA6B988;
constexpr uint32_t kDecoyEvery = 1024;  // one page in 1024 has the marker but not the atlas

uint64_t Fnv1a(const uint8_t* p, size_t n) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  return h;
}

void Fill(uint32_t from, uint32_t to) {
  uint32_t x = 0x9E3779B9u ^ from;
  for (uint64_t a = from; a < to; a += 4) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    std::memcpy(guest::MutableAt(static_cast<uint32_t>(a)), &x, 4);
  }
  for (uint64_t page = from; page < to; page += uint64_t{kPage} * kDecoyEvery)
    std::memcpy(guest::MutableAt(static_cast<uint32_t>(page + kMarkOffset)), &kMark, 4);
}

}  // namespace

int main() {
  const char* why = nullptr;
  if (!mem::Init(&why)) {
    std::printf("guest memory: %s\n", why ? why : "?");
    return 1;
  }
  uint32_t low = kRanges[1][0], size = kRanges[1][1] - kRanges[1][0];
  if (const uint32_t status = mem::Allocate(&low, &size, 0x3000, 0x04)) {
    std::printf("the low 64 MiB weren't committed: %08X\n", status);
    return 1;
  }
  for (const auto& r : kRanges) Fill(r[0], r[1]);

  volatile uint64_t sink = 0;
  const double hash_all = bench::SecondsPerCall([&] {
    for (const auto& r : kRanges)
      for (uint64_t p = r[0]; p < r[1]; p += kPage)
        if (mem::IsCommitted(static_cast<uint32_t>(p))) sink = sink + Fnv1a(guest::At(static_cast<uint32_t>(p)), kPage);
  });
  const double search = bench::SecondsPerCall([&] { sink = sink + belmark::FindAtlas(); }, 4);
  if (belmark::FindAtlas() != 0) {
    std::printf("an atlas was found in the bench's data\n");
    return 1;
  }
  const double pages = 2.0 * 0x4000000 / kPage;
  std::printf("memory searched            2 x 64 MiB (%.0f pages, 1 in %u with the marker word)\n", pages, kDecoyEvery);
  std::printf("hashing every page         %9.3f ms\n", hash_all * 1e3);
  std::printf("atlas search, word test    %9.3f ms  (%.4f of hashing every page, %.0fx faster)\n", search * 1e3,
              search / hash_all, hash_all / search);
  return 0;
}
