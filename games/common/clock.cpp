// The games' clock: the steady clock and the guest clock, or a test's readings.
#include "common/clock.h"

#include <atomic>
#include <chrono>

#include "kernel/kernel.h"

namespace games::clock {

namespace {
std::atomic<const Source*> g_source{nullptr};
}  // namespace

int64_t SteadyMs() {
  const Source* s = g_source.load(std::memory_order_acquire);
  if (s && s->steady_ms) return s->steady_ms();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
             .count() /
         1000000;
}

int64_t GuestNs() {
  const Source* s = g_source.load(std::memory_order_acquire);
  if (s && s->guest_ns) return s->guest_ns();
  return kernel::GuestNs();
}

void Use(const Source* source) { g_source.store(source, std::memory_order_release); }

}  // namespace games::clock
