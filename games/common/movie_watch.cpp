// The movie watch: movie frames counted against the other draws, with a watchdog for a movie
// that stops drawing.
#include "common/movie_watch.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "common/clock.h"
#include "gpu/backend.h"

namespace games::movie_watch {

namespace {

constexpr int kOtherDraws = 48;
constexpr int64_t kStaleMs = 250;

std::atomic<int> g_other{0};
std::atomic<int64_t> g_drawn{0};
std::once_flag g_watchdog;

void Watchdog() {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!gpu::g_movie.load() || clock::SteadyMs() - g_drawn.load() <= kStaleMs) continue;
    gpu::g_movie = false;
    // A frame that arrived meanwhile keeps the movie on.
    if (clock::SteadyMs() - g_drawn.load() <= kStaleMs) gpu::g_movie = true;
  }
}

}  // namespace

bool Frame(int shape) {
  if (g_other.exchange(0) > kOtherDraws) return false;
  std::call_once(g_watchdog, [] { std::thread(Watchdog).detach(); });
  g_drawn = clock::SteadyMs();
  gpu::g_movie_shape = shape;
  gpu::g_movie = true;
  return true;
}

bool Other() {
  return g_other.fetch_add(1) >= kOtherDraws && gpu::g_movie.exchange(false);
}

int64_t LastFrameMs() { return g_drawn.load(); }

}  // namespace games::movie_watch
