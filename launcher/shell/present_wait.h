// The launcher's frame pacing: when the next frame is built (a frame is built on input, at most 30
// times a second while the picture changes, and otherwise only now and then to look at clocks and
// workers), and the wait where a present does not wait for the display's refresh (v-sync not
// honoured: Xvfb, some remote desktops and virtual machines). Portable, tested natively.
#pragma once

#include <algorithm>
#include <cstdint>

// The time to wait after a present that came back `sinceLastNs` after the previous one, on a
// display refreshing at `refreshHz` (0 or less: unknown, taken as 60 Hz). A present that waited for
// the refresh takes about one interval (give or take the display's jitter) and gets no wait; one
// that came back in less than three quarters of an interval waits out the rest of the interval.
inline uint64_t PresentWaitNs(uint64_t sinceLastNs, float refreshHz) {
  const double hz = refreshHz > 0 ? refreshHz : 60.0;
  const auto interval = static_cast<uint64_t>(1e9 / hz);
  return sinceLastNs < interval / 4 * 3 ? interval - sinceLastNs : 0;
}

// While the picture changes (an effect animates, something is held down) frames come at most this
// often.
constexpr uint64_t kAnimationFrameNs = 1000000000ull / 30;
// With nothing changing and no input, a frame is still built this long after the last one, so that
// clocks (a page's timed switch, a status line's end) and workers' results show; it is drawn only
// when its picture differs.
constexpr uint64_t kIdleFrameNs = 250000000ull;

// What the next frame waits for.
struct FramePacing {
  uint64_t sinceLastFrameNs = 0;  // since the last frame was built
  bool input = false;             // events arrived since then
  bool changing = false;          // the last frame's picture differed from the one before it
  bool held = false;              // a key, mouse button or pad button is held down
  uint64_t clockNs = UINT64_MAX;  // something is due this long from now (UINT64_MAX: nothing)
};

// How long to wait for events before the next frame is built; 0 builds it now. Input is drawn at
// once (a frame after the previous one by at least the display's refresh interval `refreshNs`).
inline uint64_t FrameWaitNs(const FramePacing& p, uint64_t refreshNs) {
  auto rest = [&](uint64_t interval) { return p.sinceLastFrameNs >= interval ? 0 : interval - p.sinceLastFrameNs; };
  if (p.input) return rest(refreshNs);
  if (p.changing || p.held) return rest(kAnimationFrameNs);
  return std::min(rest(kIdleFrameNs), p.clockNs);
}
