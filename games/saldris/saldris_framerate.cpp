// Saldris at the rate of graphics.fps: the game's extra vertical-blank waits removed, the host
// pacing the frames above 60, one level held at 30 (its catapult moves too fast above that),
// the game clock summed in double precision so that it keeps advancing over long sessions, and
// its slow-motion cheat kept slow at high rates. The game's per-frame function is replaced here:
// every per-frame task of the port runs from it. Two test aids: a fixed-step clock
// (SALDRIS_FIXED_FPS) and timed screenshot requests (SALDRIS_SNAP_EVERY).
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/app.h"
#include "app/log.h"
#include "app/settings.h"
#include "d3d8/d3d8.h"
#include "saldris/saldris.h"
#include "saldris/saldris_guest.h"

namespace saldris {

// Set by FrameRateWorld as files are opened by path, and read by the per-frame code and the hooks
// below.
std::atomic<bool> g_level_at_30{false};

namespace {

using logx::Level;
using u32 = uint32_t;
using u64 = uint64_t;
using namespace guestio;

constexpr u32 kFrameLock = 0x004B75F1, kNoWait = 0x004B75F4, kSlowMotion = 0x004B8B80;
// Words that may repeat the clock's value; ClockUpdate rewrites one only when it matches.
constexpr u32 kMsCopies[2] = {0x004B8B94, 0x004B8BA4}, kSecondCopies[2] = {0x004B8B9C, 0x004B8BAC};
constexpr u32 kClockMs = 0x004B8BB4, kClock = 0x004B8BBC, kStep = 0x004B8BC0;
constexpr u32 kAnimSteps[2] = {0x004B8BA0, 0x004B8BB0}, kAnimStepsMs[2] = {0x004B8B98, 0x004B8BA8};
// Return addresses, not data: they tell the hooks which call site is asking, as do the next two
// lines.
constexpr u32 kFrameLoopSleeps[2] = {0x000E0177, 0x000E015C};
constexpr u32 kMenuFrameLock = 0x000E8CB0;
constexpr u32 kCounterReads[3] = {0x000E329C, 0x000E3338, 0x000E354F}, kClockRead = 0x000E354F;
constexpr u64 kTscHz = 733333333;
constexpr float kSlowShare = 0.18f;

// Read once; unset or non-numeric text gives 0, which leaves the fixed clock off.
int FixedFps() {
  static const int fps = [] {
    const char* v = std::getenv("SALDRIS_FIXED_FPS");
    return v ? std::atoi(v) : 0;
  }();
  return fps;
}

// Valid only on entry to a hook, while esp still points at the return address.
u32 ReturnAddress(const X86Context& ctx) { return U32(ctx.esp); }

void PutU32IfNot(u32 a, u32 v) {
  if (U32(a) != v) PutU32(a, v);
}
void PutU8IfNot(u32 a, uint8_t v) {
  if (U8(a) != v) PutU8(a, v);
}

// Zero means the virtual counter has not started. `g_sum_bits` keeps the float last written to the
// game's clock, so that a change made by the game itself can be noticed.
u64 g_virtual_tsc = 0;
double g_sum = 0;
u32 g_sum_bits = 0;

// Screenshot requests to an outside tool at every `every` seconds of a level's clock.
void SnapshotTest() {
  static const double every = [] {
    const char* v = std::getenv("SALDRIS_SNAP_EVERY");
    return FixedFps() != 0 && v ? std::atof(v) : 0.0;
  }();
  if (every <= 0) return;
  // The label of the one request outstanding, or -1.
  static int pending = -1;
  static double origin = -1.0, next = 0;
  const std::filesystem::path folder = app::ExeDir();
  std::error_code ec;
  // The request is finished once `snap` is gone and the image exists. This comes before the menu
  // test, so a late image is still collected there.
  if (pending >= 0 && !std::filesystem::exists(folder / "snap", ec) &&
      std::filesystem::exists(folder / "snap_1.tga", ec)) {
    std::filesystem::rename(folder / "snap_1.tga", folder / ("snap_t" + std::to_string(pending) + ".tga"), ec);
    pending = -1;
  }
  if (InMenus() || g_movie_playing.load() != 0) {
    origin = -1.0;
    return;
  }
  if (origin < 0) {
    origin = g_sum, next = 0;
    logx::Write(Level::Detail, "saldris: level clock starts at %.2f s", g_sum);
  }
  // Time 0 only advances `next`. With an interval of 10 the requests fall at 10, 20 and so on; one
  // that falls due while another is pending waits, yet keeps its scheduled time as label.
  if (pending < 0 && next <= g_sum - origin) {
    if (next > 0) {
      logx::Write(Level::Detail, "saldris: level clock %.2f s: snap", g_sum - origin);
      if (std::FILE* f = _wfopen((folder / "snap").c_str(), L"wb")) std::fclose(f);
      pending = int(next + 0.5);
    }
    next += every;
  }
}

}  // namespace

// Opening the held level's world sets the flag, and only an empty path clears it: other worlds
// opened meanwhile, and paths outside the worlds folder, change nothing.
void FrameRateWorld(const std::string& path) {
  const size_t worlds = path.find("\\worlds\\");
  bool value = false;
  if (worlds != std::string::npos) {
    const std::string held = LevelWorld(10);
    const bool in_held = !held.empty() && path.find(held, worlds) != std::string::npos;
    if (!in_held && g_level_at_30.load()) return;
    value = in_held;
  } else if (!path.empty()) {
    return;
  }
  if (g_level_at_30.exchange(value) != value && g_fps_mode > 30)
    logx::Write(Level::Info, "saldris: %s",
                value ? "Cragmoor plays at 30 fps (its catapult is too fast above that, GitHub #68)"
                      : "frame rate back to the setting");
}

// A setting of 144 gives host pacing at 144 and no blank wait. In the held level the same setting
// gives a rate of 30, host pacing 0, the wait restored and the frame lock on.
void FrameRateFrame() {
  static bool was30 = false, logged = false;
  const bool at30 = g_level_at_30.load();
  // Releases the lock once on leaving the held level, since nothing below clears it.
  if (was30 && !at30 && g_fps_mode > 30) PutU8(kFrameLock, 0);
  was30 = at30;
  int rate = std::max(g_fps_mode, 30);
  if (at30) rate = 30;
  rate = std::min(rate, 1000);
  app::Get().frame_rate = rate > 60 ? rate : 0;
  const bool movie = g_movie_playing.load() != 0;
  if (rate > 60) {
    PutU32IfNot(kNoWait, movie ? 0 : 1);
    if (!movie && !logged) {
      logged = true;
      logx::Write(Level::Info, "saldris: frame rate up to %u (no vertical blank wait)", unsigned(rate));
    }
    return;
  }
  // Reached with a setting above 60 only in the held level, where the 1 written earlier must be
  // undone.
  if (g_fps_mode > 60) PutU32IfNot(kNoWait, 0);
  if (at30 && g_fps_mode > 30 && !movie) PutU8IfNot(kFrameLock, 1);
}

// The port's tasks come before the game's frame so that it sees the words they write. Cheats
// follow the developer holds and so win where both write the same address.
void Frame(X86Context& ctx, uint8_t* base, X86Function game) {
  HudFrame();
  WorldFrame();
  FrameRateFrame();
  DevSettingsFrame();
  CheatsFrame(ctx);
  game(ctx, base);
}

// Clears the lock after the game's setup, so a value stored there does not survive.
void FrameSetup(X86Context& ctx, uint8_t* base, X86Function game) {
  game(ctx, base);
  if (g_fps_mode > 30) PutU8(kFrameLock, 0);
}

void FrameLock(X86Context& ctx, uint8_t* base, X86Function game) {
  // Zeroes the first argument before the game reads it; the menu's call and the held level keep
  // theirs.
  if (!g_level_at_30.load() && g_fps_mode > 30 && ReturnAddress(ctx) != kMenuFrameLock) PutU32(ctx.esp + 4, 0);
  game(ctx, base);
}

// The frame loop's two sleeps poll for the vertical blank: they wait for the host's instead.
void FrameSleep(X86Context& ctx, uint8_t* base, X86Function game) {
  const u32 from = ReturnAddress(ctx);
  if ((from == kFrameLoopSleeps[0] || from == kFrameLoopSleeps[1]) && U32(ctx.esp + 4) == 0) d3d::WaitVBlank(20);
  game(ctx, base);
}

// Only the clock's read advances the virtual counter, so the other two see a steady value between.
// At 60 fps each advance is 733333333 / 60 = 12222222 ticks.
void GuestCounter(X86Context& ctx, uint8_t* base, X86Function game) {
  const int fps = FixedFps();
  const u32 from = ReturnAddress(ctx);
  if (fps == 0 || std::find(std::begin(kCounterReads), std::end(kCounterReads), from) == std::end(kCounterReads))
    return game(ctx, base);
  if (g_virtual_tsc == 0) g_virtual_tsc = u64(1) << 32;
  if (from == kClockRead) g_virtual_tsc += kTscHz / u64(fps);
  const u32 out = U32(ctx.esp + 4);
  PutU32(out, u32(g_virtual_tsc));
  PutU32(out + 4, u32(g_virtual_tsc >> 32));
  kernel::Return(ctx, 1, 1);
}

// A float near 131072 s has steps of 1/64 s, so adding 1/144 s would leave it unchanged; the
// double keeps the fraction.
void ClockUpdate(X86Context& ctx, uint8_t* base, X86Function game) {
  const u32 before_bits = U32(kClock);
  game(ctx, base);
  const float before = FromBits(before_bits), after = F32(kClock);
  // Takes the game's value when the clock was changed since the last call or ran backwards;
  // otherwise adds the step.
  if (before_bits != g_sum_bits || before > after)
    g_sum = after;
  else
    g_sum += double(F32(kStep));
  // Saved before the word is overwritten, to recognise its copies below.
  const u32 game_ms = U32(kClockMs);
  const float sum = float(g_sum), sum_ms = float(g_sum * 1000.0);
  PutF32(kClock, sum);
  PutF32(kClockMs, sum_ms);
  for (u32 a : kSecondCopies)
    if (U32(a) == Bits(after)) PutF32(a, sum);
  for (u32 a : kMsCopies)
    if (U32(a) == game_ms) PutF32(a, sum_ms);
  g_sum_bits = Bits(sum);
  // Shortens only the animation steps, not the clock's own: at 144 fps, 6.94 ms becomes 1.25 ms.
  if (U32(kSlowMotion) != 0 && !g_level_at_30.load() && g_fps_mode > 30 && FixedFps() == 0) {
    const float step = F32(kStep) * kSlowShare;
    for (u32 a : kAnimSteps) PutF32(a, step);
    for (u32 a : kAnimStepsMs) PutF32(a, step * 1000.0f);
    LOG_LIMITED(1, Level::Detail, "saldris: slow motion at %u fps: 0.18 of the real step", unsigned(g_fps_mode));
  }
  // Last, because it measures by the updated `g_sum`.
  SnapshotTest();
}

}  // namespace saldris
