#pragma once
// The one clock the games' timed rules read (how long since the last blow, since a movie file
// was read, since a movie started) and the guest clock their frame-time hooks read. Both are the
// real clocks unless a test puts its own in their place.
#include <cstdint>

namespace games::clock {

// Milliseconds of the steady clock (its nanoseconds / 1,000,000).
int64_t SteadyMs();
// The guest clock in nanoseconds (kernel::GuestNs).
int64_t GuestNs();

// Readings in place of the real clocks; a null member keeps that real clock. Use(nullptr) puts
// both real clocks back. The source must outlive its use.
struct Source {
  int64_t (*steady_ms)() = nullptr;
  int64_t (*guest_ns)() = nullptr;
};
void Use(const Source* source);

}  // namespace games::clock
