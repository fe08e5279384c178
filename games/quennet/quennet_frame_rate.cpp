// Quennet's frame rate: at another rate than the console's 30 the host paces the frames, and the
// game's frame wait, frame clock, menu auto-repeat and per-frame slide thresholds follow real
// time. The presentation wait of the frame routine is always the port's own.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "app/app.h"
#include "app/log.h"
#include "bindings/data.h"
#include "common/clock.h"
#include "common/frame_clock.h"
#include "d3d8/d3d8.h"
#include "kernel/guest_view.h"
#include "kernel/kernel.h"
#include "quennet/quennet.h"

namespace quennet {

// Decided once in InitFrameRate; the hooks below read it to choose between the game's own timing
// and real time.
bool g_unlocked = false;

namespace {

namespace data = games::data;
using u32 = uint32_t;

constexpr u32 kFrameRoutineReturn = 0x000D0400;  // the frame routine's call of the presentation wait
constexpr float kMenuStep = 1.0f / 30.0f;
constexpr float kMaxMenuGap = 0.1f;

u32 LoadU32(u32 a) {
  u32 v = 0;
  guest::Read32(a, v);
  return v;
}
// An address that is not committed is skipped without a word to the caller.
void StoreU32(u32 a, u32 v) {
  if (guest::Committed(a, 4)) std::memcpy(guest::MutableAt(a), &v, 4);
}
float LoadF32(u32 a) {
  const u32 v = LoadU32(a);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}
void StoreF32(u32 a, float f) {
  u32 v;
  std::memcpy(&v, &f, 4);
  StoreU32(a, v);
}

// The x87 stack as the recompiled code keeps it.
void Push(X86Context& ctx, double v) {
  // The stack grows downwards through eight registers and wraps, so a push from 0 goes to 7. Each
  // register has two tag bits: 00 marks it in use here, and Pop sets 11 for empty before moving
  // on.
  ctx.x87_top = (ctx.x87_top - 1) & 7;
  ctx.st[ctx.x87_top] = v;
  ctx.x87_tags = static_cast<uint16_t>(ctx.x87_tags & ~(3u << (2 * ctx.x87_top)));
}
void Pop(X86Context& ctx) {
  ctx.x87_tags = static_cast<uint16_t>(ctx.x87_tags | (3u << (2 * (ctx.x87_top & 7))));
  ctx.x87_top = (ctx.x87_top + 1) & 7;
}
double St0(const X86Context& ctx) { return ctx.st[ctx.x87_top & 7]; }

// The object's frame seconds (ESI + 1740) as the slide thresholds use them.
struct Thresholds {
  float slide, rest;
};
Thresholds SlideThresholds(const X86Context& ctx) {
  const float t = LoadF32(ctx.esi + 1740);
  // The fixed pair equals what the formula gives at 0.001 s, so the thresholds do not jump there
  // and never reach 0. At 1/30 s they are 0.001 and 0.1; above 0.1 s they stay at 0.003 and 0.3.
  if (t < 0.001f) return {3.0e-5f, 0.003f};
  const float m = std::min(t, 0.1f);
  return {m * 0.03f, m * 3.0f};
}

}  // namespace

void InitFrameRate() {
  g_unlocked = g_fps != 30;
  if (!g_unlocked) return;
  app::Get().frame_rate = g_fps;
  const std::string rate = g_fps == 0 ? "unlimited" : std::to_string(g_fps);
  logx::Write(logx::Level::Info, "quennet: frame rate %s (the console's is 30)", rate.c_str());
}

void PresentWait(X86Context& ctx, uint8_t* base, X86Function game) {
  u32 back = 0;
  // Only the call from the frame routine is replaced, recognised by the return address on top of
  // the guest stack. Any other caller gets the game's own function.
  if (!guest::Read32(ctx.esp, back) || back != kFrameRoutineReturn) {
    game(ctx, base);
    return;
  }
  for (u32 stage = 0; stage < 4; ++stage) {
    const u32 args[2] = {stage, 0};
    kernel::CallGuest(ctx, data::kStageTexture, args, 2);
  }
  StoreU32(data::kFrameCounter, LoadU32(data::kFrameCounter) + 1);
  if (!g_unlocked) d3d::WaitVBlank(40);
  // The game's function did not run, so its return address is taken off the stack here.
  ctx.esp += 4;
}

void FrameClock(X86Context& ctx, uint8_t* base, X86Function game) {
  CheatsFrame(ctx);
  if (!g_unlocked) {
    game(ctx, base);
    return;
  }
  // On the first call both times are read one after the other, so the first step is close to zero.
  static int64_t previous = games::clock::GuestNs();
  const int64_t now = games::clock::GuestNs();
  const float dt = static_cast<float>(static_cast<double>(now - previous) * 1e-9);
  previous = now;
  // Done before the checks below, so the early return leaves the guest stack right as well.
  ctx.esp += 4;
  const u32 c = data::kFrameClock;  // vblank copy, seconds, reset byte, ticks, tick fraction
  if (!guest::Committed(c, 20) || !guest::Committed(data::kFrameCopySource, 4)) return;
  StoreU32(c, LoadU32(data::kFrameCopySource));
  const bool reset = *guest::At(c + 8) != 0;
  // The request is cleared once taken, so one reset affects one frame.
  if (reset) *guest::MutableAt(c + 8) = 0;
  // Ticks and fraction are loaded from the game's memory, advanced by FrameStep and written back,
  // so the part of a tick left over carries into the next frame.
  games::clock::TickClock clock{LoadU32(c + 12), LoadF32(c + 16)};
  StoreF32(c + 4, games::clock::FrameStep(dt, reset, clock));
  StoreU32(c + 12, clock.ticks);
  StoreF32(c + 16, clock.fraction);
}

}  // namespace quennet

bool QUENNET_FrameWait(X86Context&, uint8_t*) { return quennet::g_unlocked; }

void QUENNET_MenuRepeat(X86Context&, uint8_t*) {
  if (!quennet::g_unlocked) return;
  static int64_t previous = games::clock::SteadyMs();
  static float owed = 0;
  const int64_t now = games::clock::SteadyMs();
  float d = static_cast<float>(now - previous) * 1e-3f;
  previous = now;
  // A long gap counts as a single step, so a pause does not bring a burst of repeats.
  if (d > quennet::kMaxMenuGap) d = quennet::kMenuStep;
  owed += d;
  if (owed >= quennet::kMenuStep) {
    // The rest is carried over, at most one step. With 8 ms frames the first four reach 32 ms and
    // each take one off the counter; the fifth reaches 40 ms, leaves the counter alone and carries
    // about 6.7 ms.
    owed = std::min(owed - quennet::kMenuStep, quennet::kMenuStep);
    return;
  }
  const uint32_t a = games::data::kMenuRepeat;
  quennet::StoreU32(a, quennet::LoadU32(a) - 1);
}

// True is returned only when the comparison was made here; false comes back with the guest state
// untouched. The other slide hooks follow the same rule.
bool QUENNET_SlideCompare(X86Context& ctx, uint8_t*) {
  if (!quennet::g_unlocked) return false;
  x87_compare(ctx, quennet::St0(ctx), quennet::SlideThresholds(ctx).slide);
  return true;
}

bool QUENNET_SlideComparePop(X86Context& ctx, uint8_t*) {
  if (!quennet::g_unlocked) return false;
  x87_compare(ctx, quennet::St0(ctx), quennet::SlideThresholds(ctx).slide);
  // Popped after the comparison, which still needs the top value.
  quennet::Pop(ctx);
  return true;
}

bool QUENNET_SlideLoad(X86Context& ctx, uint8_t*) {
  if (!quennet::g_unlocked) return false;
  quennet::Push(ctx, quennet::SlideThresholds(ctx).slide);
  return true;
}

bool QUENNET_SlideRest(X86Context& ctx, uint8_t*) {
  if (!quennet::g_unlocked) return false;
  // Compares with the larger of the two thresholds, a hundred times the slide one.
  x87_compare(ctx, quennet::St0(ctx), quennet::SlideThresholds(ctx).rest);
  quennet::Pop(ctx);
  return true;
}
