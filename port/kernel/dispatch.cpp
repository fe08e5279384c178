#include "kernel/dispatch.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "app/log.h"
#include "kernel/internal.h"

namespace dispatch {
namespace {

// The code range is a dense array: one slot per guest byte address, so a lookup is one load.
// Ranges larger than this fall back to the map.
constexpr uint32_t kMaxDense = 16u << 20;

uint32_t g_lo = 0, g_span = 0;
std::unique_ptr<std::atomic<X86Function>[]> g_dense;
size_t g_count = 0;

// Kernel export stubs live at kernel::kExportBase + ordinal * stride.
constexpr uint32_t kExportSlots = 512;
std::atomic<X86Function> g_exports[kExportSlots];

std::shared_mutex g_lock;
std::unordered_map<uint32_t, X86Function> g_other;

}  // namespace

bool HasRecompiledCode() { return X86CodeEnd > X86CodeBase && X86FuncMappings[0].host; }

bool Build(std::string* why) {
  const uint32_t lo = X86CodeBase, hi = X86CodeEnd;
  if (!HasRecompiledCode()) {
    *why = "this build has no recompiled code for the game (it was built without its generated sources)";
    return false;
  }
  uint32_t span = hi - lo;
  if (span <= kMaxDense) {
    g_dense.reset(new std::atomic<X86Function>[span]);
    for (uint32_t i = 0; i < span; ++i) g_dense[i].store(nullptr, std::memory_order_relaxed);
    g_lo = lo;
    g_span = span;
  }
  size_t count = 0, outside = 0;
  for (const X86FuncMapping* m = X86FuncMappings; m->host; ++m) {
    if (m->guest >= 0xFFFF0000u) continue;  // pseudo ids: never dispatched
    if (m->guest < lo || m->guest >= hi) {
      if (++outside <= 8)
        logx::Write(logx::Level::Warning, "boot: function %08X lies outside the code range %08X..%08X", m->guest, lo, hi);
      continue;
    }
    if (g_dense) {
      g_dense[m->guest - lo].store(m->host, std::memory_order_relaxed);
    } else {
      std::unique_lock lock(g_lock);
      g_other[m->guest] = m->host;
    }
    ++count;
  }
  g_count = count;
  if (!count) {
    *why = "the recompiled code lists no guest functions";
    return false;
  }
  logx::Write(logx::Level::Info, "boot: %u guest functions in %08X..%08X", static_cast<unsigned>(count), lo, hi);
  return true;
}

size_t Count() { return g_count; }

X86Function Find(uint32_t address) {
  uint32_t at = address - g_lo;
  if (at < g_span) {
    if (X86Function f = g_dense[at].load(std::memory_order_relaxed)) return f;
  }
  uint32_t e = address - kernel::kExportBase;
  if (e < kExportSlots * kernel::kExportStride && e % kernel::kExportStride == 0)
    return g_exports[e / kernel::kExportStride].load(std::memory_order_relaxed);
  std::shared_lock lock(g_lock);
  auto it = g_other.find(address);
  return it == g_other.end() ? nullptr : it->second;
}

void Bind(uint32_t address, X86Function host) {
  uint32_t at = address - g_lo;
  if (at < g_span) {
    g_dense[at].store(host, std::memory_order_relaxed);
    return;
  }
  uint32_t e = address - kernel::kExportBase;
  if (e < kExportSlots * kernel::kExportStride && e % kernel::kExportStride == 0) {
    g_exports[e / kernel::kExportStride].store(host, std::memory_order_relaxed);
    return;
  }
  std::unique_lock lock(g_lock);
  g_other[address] = host;
}

}  // namespace dispatch
