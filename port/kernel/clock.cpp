// The guest clock: host time scaled by the game speed, stopped while the game is frozen; and the
// 1 ms tick that keeps the kernel's clock variables in guest memory.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "app/app.h"
#include "app/log.h"
#include "kernel/internal.h"

namespace kernel {
namespace {

LARGE_INTEGER Frequency() {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  return f;
}
const LARGE_INTEGER g_frequency = Frequency();

// The clock is guest = base_guest + (host - base_host) * speed, or base_guest while frozen. The
// parameters change rarely; readers use the sequence number to read them consistently.
std::atomic<uint32_t> g_sequence{0};
std::atomic<int64_t> g_base_host{0}, g_base_guest{0};
std::atomic<unsigned> g_speed{1};
std::atomic<bool> g_frozen{false};
std::atomic<int64_t> g_last{0};  // the highest value handed out, so the clock never goes back
std::mutex g_change;
int64_t g_start_system = 0;  // host system time at start, 100 ns since 1601

int64_t Compute(int64_t host) {
  for (;;) {
    uint32_t s = g_sequence.load(std::memory_order_acquire);
    if (s & 1) continue;
    int64_t bh = g_base_host.load(std::memory_order_relaxed);
    int64_t bg = g_base_guest.load(std::memory_order_relaxed);
    unsigned speed = g_speed.load(std::memory_order_relaxed);
    bool frozen = g_frozen.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (g_sequence.load(std::memory_order_relaxed) != s) continue;
    return frozen ? bg : bg + (host - bh) * static_cast<int64_t>(speed);
  }
}

void Rebase(unsigned speed, bool frozen) {
  std::lock_guard lock(g_change);
  int64_t host = HostNs();
  int64_t guest = Compute(host);
  g_sequence.fetch_add(1, std::memory_order_acq_rel);
  g_base_host.store(host, std::memory_order_relaxed);
  g_base_guest.store(guest, std::memory_order_relaxed);
  g_speed.store(speed, std::memory_order_relaxed);
  g_frozen.store(frozen, std::memory_order_relaxed);
  g_sequence.fetch_add(1, std::memory_order_release);
  ClockChanged();
}

}  // namespace

int64_t HostNs() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  int64_t q = now.QuadPart, f = g_frequency.QuadPart;
  return q / f * 1000000000 + q % f * 1000000000 / f;
}

int64_t GuestNs() {
  int64_t v = Compute(HostNs());
  int64_t last = g_last.load(std::memory_order_relaxed);
  while (v > last && !g_last.compare_exchange_weak(last, v, std::memory_order_relaxed)) {
  }
  return v > last ? v : last;
}

void SetSpeed(unsigned factor) {
  factor = std::clamp(factor, 1u, app::kMaxSpeedFactor);
  if (factor != g_speed.load()) Rebase(factor, g_frozen.load());
}
unsigned Speed() { return g_speed.load(); }
void Freeze(bool frozen) {
  if (frozen != g_frozen.load()) Rebase(g_speed.load(), frozen);
}
bool Frozen() { return g_frozen.load(); }

int64_t HostNsUntil(int64_t guest_deadline) {
  int64_t left = guest_deadline - GuestNs();
  if (left <= 0) return 0;
  if (g_frozen.load(std::memory_order_relaxed)) return INT64_MAX / 4;
  return (left + g_speed.load(std::memory_order_relaxed) - 1) / g_speed.load(std::memory_order_relaxed);
}

int64_t SystemTime() { return g_start_system + GuestNs() / 100; }

int64_t DueDeadline(int64_t due) {
  // Times further off than about 700 years (a timer set for "never") are held there, so the
  // nanoseconds cannot overflow.
  constexpr int64_t kFar = INT64_MAX / 400;
  int64_t left = due < 0 ? (due < -kFar ? kFar : -due) : std::clamp<int64_t>(due - SystemTime(), 0, kFar);
  return GuestNs() + left * 100;
}

std::optional<int64_t> Deadline(uint32_t timeout_address) {
  if (!timeout_address) return std::nullopt;
  int64_t v = static_cast<int64_t>(Load64(timeout_address));
  // The most negative relative values are "forever": the infinite wait passes 0x8000000000000000.
  if (v < -(INT64_MAX / 200)) return std::nullopt;
  return DueDeadline(v);
}

void StartClock() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  g_start_system = (static_cast<int64_t>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime) - GuestNs() / 100;
  std::thread([] {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
    for (;;) {
      int64_t now = GuestNs();
      uint64_t interrupt = static_cast<uint64_t>(now / 100);
      uint64_t system = static_cast<uint64_t>(g_start_system) + interrupt;
      if (g_tick_count) Store32(g_tick_count, static_cast<uint32_t>(now / 1000000));
      // KSYSTEM_TIME: the high part twice around the low part, as readers expect.
      for (uint32_t at : {g_interrupt_time, g_system_time}) {
        if (!at) continue;
        uint64_t v = at == g_interrupt_time ? interrupt : system;
        Store32(at + 8, static_cast<uint32_t>(v >> 32));
        Store32(at + 0, static_cast<uint32_t>(v));
        Store32(at + 4, static_cast<uint32_t>(v >> 32));
      }
      Sleep(1);
    }
  }).detach();
}

}  // namespace kernel
