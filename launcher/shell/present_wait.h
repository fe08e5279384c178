// The launcher's frame pacing where a present does not wait for the display's refresh (v-sync not
// honoured: Xvfb, some remote desktops and virtual machines): portable, tested natively.
#pragma once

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
