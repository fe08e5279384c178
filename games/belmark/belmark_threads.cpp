// Belmark's thread turns: on the console the game's main thread and its timer thread shared one
// processor and never ran at once, and the game relies on it. Here the main thread holds the turn
// while it runs and gives it up inside kernel waits; each timer tick takes the turn for its run,
// waiting for it at most 250 ms.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "app/log.h"
#include "belmark/belmark.h"

namespace belmark {

namespace {

using logx::Level;
using Clock = std::chrono::steady_clock;

constexpr auto kTickWait = std::chrono::milliseconds(250);
// The main thread's own take is bounded too: a timer tick that blocks in a kernel wait while
// holding the turn must not stop the game for good.
constexpr auto kMainWait = std::chrono::milliseconds(250);
constexpr int kSpins = 400;
constexpr auto kSpin = std::chrono::microseconds(10);

std::timed_mutex g_turn;
std::atomic<bool> g_have_main{false};
std::atomic<uint64_t> g_ticks{0}, g_waited_us{0}, g_late{0}, g_main_late{0};
std::atomic<int> g_waiting{0};

thread_local bool t_main = false;
thread_local int t_depth = 0;
thread_local bool t_holds = false;

// The main thread takes the turn back; when a tick keeps it past the bound, the main thread runs
// without it and tries again at its next frame or wait.
void TakeMain() {
  if (g_turn.try_lock_for(kMainWait)) {
    t_holds = true;
    return;
  }
  const uint64_t late = g_main_late.fetch_add(1) + 1;
  if (late <= 3 || late % 100 == 0)
    logx::Write(Level::Info, "belmark: the main thread ran without its turn after 250 ms (%llu times so far)",
                static_cast<unsigned long long>(late));
}

void Blocking(bool done) {
  if (!t_main) return;
  if (!done) {
    if (t_depth++ == 0 && t_holds) {
      t_holds = false;
      g_turn.unlock();
    }
    return;
  }
  if (t_depth > 0) --t_depth;
  if (t_depth != 0 || t_holds) return;
  // A timer tick waiting for the turn gets it first.
  for (int i = 0; i < kSpins && g_waiting.load() != 0; ++i) std::this_thread::sleep_for(kSpin);
  TakeMain();
}

}  // namespace

void MainFrame(X86Context& ctx, uint8_t* base, X86Function game) {
  if (!t_main && !g_have_main.exchange(true)) {
    t_main = true;
    kernel::g_blocking = Blocking;
    logx::Write(Level::Info,
                "belmark: the timer thread takes turns with the main thread (the console's one processor; main "
                "thread by %s)",
                "its first frame");
  }
  if (t_main && t_depth == 0 && !t_holds) TakeMain();
  game(ctx, base);
}

void TimerTick(X86Context& ctx, uint8_t* base, X86Function game) {
  if (t_main) {
    game(ctx, base);
    return;
  }
  g_waiting.fetch_add(1);
  const auto start = Clock::now();
  const bool have = g_turn.try_lock_until(start + kTickWait);
  g_waiting.fetch_sub(1);
  const uint64_t us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
  const uint64_t ticks = g_ticks.fetch_add(1) + 1;
  const uint64_t waited = g_waited_us.fetch_add(us) + us;
  if (ticks % 2000 == 0)
    logx::Write(Level::Detail, "belmark: %llu timer ticks, %.2f ms average wait for the turn",
                static_cast<unsigned long long>(ticks), waited / 1000.0 / ticks);
  if (have) {
    game(ctx, base);
    g_turn.unlock();
    return;
  }
  const uint64_t late = g_late.fetch_add(1) + 1;
  if (late <= 3 || late % 100 == 0)
    logx::Write(Level::Info, "belmark: a timer tick ran without its turn after 250 ms (%llu of %llu ticks so far)",
                static_cast<unsigned long long>(late), static_cast<unsigned long long>(ticks));
  game(ctx, base);
}

}  // namespace belmark
