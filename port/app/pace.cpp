// Frame pacing, fast forward, game speed and the held state.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "app/app.h"
#include "app/window_internal.h"

namespace app {

// Called by SpeedStateChanged after its lock is released, and only when the effective speed or the
// held state differs from the last report. May stay null.
void (*g_speed_changed)(unsigned speed, bool held) = nullptr;

namespace {

// The toggle and the key are kept apart, so letting go of the key doesn't end a fast forward that
// was toggled on.
std::atomic<bool> g_ff_toggle{false};
std::atomic<bool> g_ff_key{false};
std::atomic<unsigned> g_speed{1};

// Guards the four fields below. They hold the last reported state, not the live one, and
// g_held_since means something only while g_last_held is true.
std::mutex g_state_lock;
bool g_last_held = false;
unsigned g_last_speed = 1;
double g_held_since = 0;
double g_held_total = 0;

double Seconds() {
  static const double inv = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return 1.0 / static_cast<double>(f.QuadPart);
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) * inv;
}

// Sleeps until a time of Seconds(): a waitable timer (or Sleep at 1 ms resolution) for most of
// it, then a short spin for the last part.
void WaitUntil(double deadline) {
  static HANDLE timer = [] {
    // High-resolution timers exist from Windows 10 1803; older systems and Wine take the plain one.
    HANDLE t = CreateWaitableTimerExW(nullptr, nullptr, 0x00000002 /* CREATE_WAITABLE_TIMER_HIGH_RESOLUTION */,
                                      TIMER_ALL_ACCESS);
    return t ? t : CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
  }();
  for (;;) {
    double left = deadline - Seconds();
    if (left <= 0) return;
    if (left > 0.002) {
      // Wakes 1.5 ms early and leaves the rest to the spin: with 16.7 ms left it sleeps about 15.2
      // ms.
      double sleep = left - 0.0015;
      if (timer) {
        LARGE_INTEGER due;
        // A negative due time is relative, in units of 100 ns, so 0.0152 s becomes -152000.
        due.QuadPart = -static_cast<LONGLONG>(sleep * 1e7);
        if (SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
          // The 100 ms limit does no harm to longer waits, since the loop measures the time left
          // again.
          WaitForSingleObject(timer, 100);
          continue;
        }
      }
      Sleep(static_cast<DWORD>(sleep * 1000));
      continue;
    }
    if (left > 0.0002)
      SwitchToThread();
    else
      YieldProcessor();
  }
}

struct PaceState {
  std::atomic<bool> first{true};
  std::mutex lock;
  double next = 0;
};

// Never deleted, so no destructor can run at exit while another thread is still pacing.
PaceState& P() {
  static PaceState* p = new PaceState;
  return *p;
}

}  // namespace

bool FastForward() { return g_ff_toggle.load() || g_ff_key.load(); }

void SetFastForward(bool on) {
  if (g_ff_toggle.exchange(on) == on) return;
  Note(on ? "Fast forward on" : "Fast forward off", 1.5);
  SpeedStateChanged();
}

void SetFastForwardKey(bool held) {
  if (g_ff_key.exchange(held) == held) return;
  SpeedStateChanged();
}

void SetGameSpeed(unsigned n) {
  n = std::clamp(n, 1u, 8u);
  if (g_speed.exchange(n) == n) return;
  SpeedStateChanged();
}

unsigned SpeedFactor() {
  unsigned s = g_speed.load();
  // The factors multiply: game speed 3 with fast forward at 4 gives 12, which is then cut to
  // kMaxSpeedFactor.
  if (FastForward()) s *= static_cast<unsigned>(std::clamp(Get().system.fast_forward_speed, 2, 8));
  return std::min(s, kMaxSpeedFactor);
}

bool Held() { return OverlayOpen() || (Window() && !Focused() && Get().window.pause_unfocused); }

bool Muted() { return Held() || FastForward() || (Get().window.mute_unfocused && !Focused()); }

// Time that stands still while held. With 5 s of earlier holds and a hold begun at 100, a call at
// 103 gives 103 - 5 - 3 = 95, the same as at 100. On release the 3 s move into g_held_total, so
// the clock goes on without a jump.
double GameSeconds() {
  std::lock_guard lock(g_state_lock);
  double now = Seconds();
  return now - g_held_total - (g_last_held ? now - g_held_since : 0);
}

// Must run after a change to anything Held() or SpeedFactor() reads, such as focus or the overlay,
// because the game clock stops and restarts only here. Calls that change nothing return early.
void SpeedStateChanged() {
  bool held = Held();
  unsigned speed = SpeedFactor();
  {
    std::lock_guard lock(g_state_lock);
    if (held == g_last_held && speed == g_last_speed) return;
    double now = Seconds();
    if (held && !g_last_held) g_held_since = now;
    if (!held && g_last_held) g_held_total += now - g_held_since;
    g_last_held = held;
    g_last_speed = speed;
  }
  logx::Write(logx::Level::Detail, "pace: speed %ux%s", speed, held ? ", held" : "");
  if (auto hook = g_speed_changed) hook(speed, held);
}

void Pace() {
  PaceState& p = P();
  if (p.first.exchange(false)) FirstFrameShown();
  int rate = Get().frame_rate;
  double deadline;
  {
    std::lock_guard lock(p.lock);
    if (rate <= 0) {
      // Zero marks the schedule as unset, so a limit turned on later starts from the current time.
      p.next = 0;
      return;
    }
    // Speed shortens the interval: a rate of 60 at speed 2 gives 1/120 s.
    double interval = 1.0 / (static_cast<double>(rate) * SpeedFactor());
    double now = Seconds();
    if (p.next == 0) p.next = now;
    p.next += interval;
    // More than a frame behind (a load, a hitch, the game held): start afresh from now rather
    // than racing to catch up.
    if (p.next < now - interval) p.next = now;
    deadline = p.next;
  }
  // Waits on a copy of the deadline, so the lock isn't held during the sleep.
  WaitUntil(deadline);
}

}  // namespace app
