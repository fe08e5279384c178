// The CPU side of the render targets beside its baselines in the same run: the memory signature
// of a 4 MiB surface (64 sampled blocks) against hashing it whole, the CPU-write comparison of a
// written-back 640x480 picture against a plain memcmp of the same bytes (the comparison first
// checks that the guest pages are in use: in system memory, as here, a page walk; surfaces in the
// physical views need none), and a pipeline key's hash and description.
//   tools/wine-run.sh build/x64/bin/d3d12_bench.exe
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/game_info.h"
#include "bench_clock.h"
#include "gpu/d3d12/d3d12.h"
#include "gpu/d3d12/pipeline.h"
#include "kernel/kernel.h"
#include "kernel/memory.h"

// The program's game record (nothing in it is read here).
namespace app {
const GameInfo kGame{};
}

namespace {

volatile uint64_t g_sink;

// Nanoseconds per call, in batches of 16 calls.
template <typename F>
double Ns(F&& f) {
  return bench::SecondsPerCall(f, 16) * 1e9;
}

}  // namespace

int main() {
  const char* why = nullptr;
  if (!mem::Init(&why)) {
    std::printf("guest memory: %s\n", why ? why : "?");
    return 1;
  }
  const uint32_t size = 4u << 20;
  const uint32_t address = mem::AllocSystem(size, 4096);
  for (uint32_t i = 0; i < size; ++i) kernel::g_base[address + i] = uint8_t(i * 2654435761u >> 13);

  double sig = Ns([&] { g_sink = gpu::MemSig(address, size); });
  double whole = Ns([&] { g_sink = gpu::Hash(kernel::g_base + address, size, gpu::kHashSeed); });
  std::printf("MemSig 4 MiB (64 blocks)          %12.0f ns   whole hash %12.0f ns   ratio %.4f\n", sig, whole,
              sig / whole);

  // A written-back 640x480 picture compared with guest memory (no change: every row is read).
  gpu::Target t;
  t.width = 640, t.height = 480, t.address = address, t.pitch = 2560, t.guest_format = gpu::fmt::LinA8R8G8B8;
  t.cpu_copy.assign(kernel::g_base + address, kernel::g_base + address + 2560 * 480);
  double changed = Ns([&] { g_sink = gpu::Changed(t); });
  std::vector<uint8_t> copy(t.cpu_copy);
  double memcmp_ns = Ns([&] { g_sink = std::memcmp(copy.data(), t.cpu_copy.data(), copy.size()); });
  std::printf("Changed 640x480, unchanged         %12.0f ns   memcmp     %12.0f ns   ratio %.2f\n", changed, memcmp_ns,
              changed / memcmp_ns);

  gpu::PsoKey key;
  key.targets = 1, key.format = 87, key.blend = 1, key.src_blend = 0x302, key.dst_blend = 0x303, key.attr_mask = 7;
  double hash = Ns([&] { g_sink = gpu::PsoHash(key); });
  double desc = Ns([&] {
    D3D12_GRAPHICS_PIPELINE_STATE_DESC d{};
    gpu::FillPipelineDesc(key, nullptr, nullptr, nullptr, d);
    g_sink = d.NumRenderTargets;
  });
  std::printf("pipeline key: hash %.0f ns, description %.0f ns\n", hash, desc);
  return 0;
}
