// Fuzz target: arbitrary bytes as a push buffer in guest memory, walked into the 3D class, whose
// draws are assembled as a renderer would. The reader must stop on its own (bounded), never
// read outside the buffer, and every draw it makes must be safe to assemble.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "d3d8/kelvin.h"
#include "d3d8/push.h"
#include "gpu/assemble.h"
#include "kernel/guest_view.h"
#include "gpu/tests/guest_fixture.h"
#include "kernel/memory.h"

namespace {

constexpr uint32_t kBufferBytes = 64 * 1024;
constexpr uint32_t kStageBytes = 1 << 20;

struct Region {
  uint32_t start = 0, size = 0;
};

const uint8_t* Words(void* ctx, uint32_t address, uint32_t count) {
  auto* r = static_cast<Region*>(ctx);
  uint64_t end = uint64_t(address) + 4ull * count;
  if (address < r->start || end > uint64_t(r->start) + r->size) return nullptr;
  return gputest::Ptr(address);
}
uint32_t Target(void* ctx, uint32_t gpu) {
  // Jumps name addresses relative to the buffer so that fuzzed streams can reach themselves.
  return static_cast<Region*>(ctx)->start + (gpu % (kBufferBytes + 64));
}

struct Host : d3d::Kelvin::Host {
  uint32_t stage = 0, used = 0;
  gpu::State* state = nullptr;
  gpu::Assembled assembled;
  void Draw(uint32_t prim, uint32_t start, uint32_t count, const uint8_t* indices) override {
    gpu::Assemble(*state, prim, start, count, indices, assembled);
  }
  uint32_t Take(uint32_t n) {
    if (used + n > kStageBytes) used = 0;
    if (n > kStageBytes) return 0;
    uint32_t at = stage + used;
    used += (n + 15) & ~15u;
    return at;
  }
  uint32_t Stage(const void* data, uint32_t n) override {
    uint32_t at = Take(n);
    if (at) std::memcpy(gputest::Ptr(at), data, n);
    return at;
  }
  uint32_t StreamHeader(uint32_t data) override {
    uint32_t at = Take(12);
    uint32_t w[3] = {gpu::kTypeVertexBuffer | gpu::kCommonVirtualData, data, 0};
    std::memcpy(gputest::Ptr(at), w, 12);
    return at;
  }
  uint32_t GuestAddress(uint32_t gpu) override { return mem::VirtualFromPhysical(gpu); }
  void Clear(uint32_t, const uint8_t*, uint32_t, uint32_t, float, uint32_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Region region;
  static Host host;
  if (!region.start) {
    gputest::Init();
    region.start = gputest::Alloc(kBufferBytes);
    region.size = kBufferBytes;
    host.stage = gputest::Alloc(kStageBytes);
  }
  if (size < 8) return 0;
  uint32_t put;
  std::memcpy(&put, data, 4);
  data += 4, size -= 4;
  size = std::min<size_t>(size, kBufferBytes);
  std::memset(gputest::Ptr(region.start), 0, kBufferBytes);
  std::memcpy(gputest::Ptr(region.start), data, size);

  gpu::State state;
  host.state = &state;
  d3d::Kelvin kelvin(state, host);
  kelvin.Reset();
  d3d::push::Memory memory{&region, &Words, &Target};
  d3d::push::Position pos{region.start};
  // Four times the buffer's words, and short runs of jumps: every command the buffer holds is still
  // reached, but a stream that loops costs a few milliseconds, not seconds.
  d3d::push::Limits limits;
  limits.max_words = 4 * kBufferBytes / 4;
  limits.max_idle_jumps = 64;
  d3d::push::Walk(memory, kelvin, pos, region.start + (put % (kBufferBytes + 8)) / 4 * 4, limits);
  return 0;
}
