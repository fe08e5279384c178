// Belmark's camera: the picture widened to the window (up to 32:9), graphics.fov on the gameplay
// camera, the HUD kept 16:9 in the middle of a wider picture, full-screen 2D screens squeezed the
// same way, and F1 to hide the HUD.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "app/app.h"
#include "app/log.h"
#include "belmark/belmark.h"
#include "common/clock.h"
#include "gpu/backend.h"
#include "gpu/state.h"
#include "kernel/dispatch.h"
#include "kernel/guest_view.h"
#include "kernel/kernel.h"

namespace belmark {

std::atomic<bool> g_hud_hidden{false};

namespace {

using logx::Level;

constexpr float kSixteenNine = 16.0f / 9.0f;
constexpr float kDegrees = 57.2958f;
constexpr uint32_t kGameObject = 0x001ECBA8;  // the game object (its byte at +48: 16:9 mode)
constexpr uint32_t kAngleFunction = 0x000D68B0, kProjectionFunction = 0x000D6A60, kSetProjection = 0x000D6840,
                   kProjectionReturn = 0x000D6AD6, kCameraUpdate = 0x0010DBC0;
constexpr uint32_t kCutsceneCaller = 0x0010E3BD;
// Return addresses of the calls whose angle takes graphics.fov and is recorded in g_cam.
// CameraAngle tells its callers apart by the return address on the guest stack.
constexpr uint32_t kGameplayCallers[] = {0x0010E1D3, 0x0010E21E, 0x0010E292, 0x00110767, 0x00110A66,
                                         0x00110D86, 0x00110E2E, 0x00110ECA, 0x00112C8F};
constexpr int kHudSlot = 45, kHudTestSlot = 48;

constexpr uint32_t kHudProgram[] = {
    0x00000000, 0x00806615, 0x097E1854, 0x3070C848, 0x00000000, 0x00808615, 0x097E1854, 0x3070C850,
    0x00000000, 0x0020001B, 0x0836106C, 0x2EA00FF8, 0x00000000, 0x0020041B, 0x0836106C, 0x2070F818,
    0x00000000, 0x00C5A01B, 0xA436186C, 0x20708800, 0x00000000, 0x00C5C01B, 0xA436186C, 0x20704800,
    0x00000000, 0x00C5E01B, 0xA436186C, 0x20702800, 0x00000000, 0x00C6001B, 0xA436186C, 0x20701800,
    0x00000000, 0x0647401B, 0xC4361BFF, 0x1078E800, 0x00000000, 0x0087601B, 0xC400286C, 0x3070E801};
constexpr uint32_t kScreenProgram[] = {
    0x00000000, 0x0220201B, 0x0C3613FC, 0x2F203804, 0x00000000, 0x0020041B, 0x0836106C, 0x2070F818,
    0x00000000, 0x00600015, 0x08361454, 0x9C300FF8, 0x00000000, 0x00200615, 0x0836106C, 0x2070C848,
    0x00000000, 0x00400015, 0x357E486C, 0x2070C800, 0x00000000, 0x0647401B, 0xC4361BFF, 0x1078E800,
    0x00000000, 0x0087601B, 0xC400286C, 0x3070E801};

// The last gameplay camera call.
struct Camera {
  uint32_t object = 0;  // ESI of the call; 0: nothing recorded
  uint32_t caller = 0;
  // The angle as the game passed it and as it was handed on. The first lets CameraFrame start
  // afresh without widening twice; the second shows whether the object still holds this camera.
  float angle_in = 0, angle_out = 0;
  uint32_t fov = 0;
  float k = 1;
};
Camera g_cam;

bool g_squeezed = false;
// The constant as WideHud wrote it and as it was before, so that the change can be undone at the
// next draw.
float g_put[4], g_orig[4];
std::atomic<uint64_t> g_frame{0};
// Start values that read as "no world drawn yet": a time far in the past and a frame number that
// no real frame has.
std::atomic<int64_t> g_world_ms{-100000}, g_world_frame{-1};
std::atomic<int> g_angle_lines{0}, g_hud_lines{0};

bool First(std::atomic<int>& calls) { return calls.fetch_add(1, std::memory_order_relaxed) == 0; }

float LoadF32(uint32_t a) {
  uint32_t v = 0;
  guest::Read32(a, v);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}
void StoreF32(uint32_t a, float f) {
  if (guest::Committed(a, 4)) std::memcpy(guest::MutableAt(a), &f, 4);
}
void Push(X86Context& ctx, uint32_t value) {
  ctx.esp -= 4;
  std::memcpy(guest::MutableAt(ctx.esp), &value, 4);
}
void PushF32(X86Context& ctx, float value) {
  uint32_t v;
  std::memcpy(&v, &value, 4);
  Push(ctx, v);
}
// Runs the guest function bound at an address (its own return pops the return address).
void Run(X86Context& ctx, uint8_t* base, uint32_t address) {
  if (X86Function f = dispatch::Find(address)) f(ctx, base);
}

bool WideMode() {
  uint32_t object = 0;
  if (!guest::Read32(kGameObject, object) || object == 0 || !guest::Committed(object + 48, 1)) return false;
  return *guest::At(object + 48) != 0;
}

bool Gameplay(uint32_t caller) {
  for (uint32_t c : kGameplayCallers)
    if (c == caller) return true;
  return false;
}

// Both length and contents must match exactly, so a program that differs in one word is treated as
// another shader.
template <size_t N>
bool IsProgram(const gpu::VertexShader& shader, const uint32_t (&words)[N]) {
  return shader.program.size() == N && std::memcmp(shader.program.data(), words, sizeof words) == 0;
}
const gpu::VertexShader* Program(const gpu::State& s) {
  return (s.vertex_handle & 1) && s.vertex_shader ? s.vertex_shader.get() : nullptr;
}

}  // namespace

// A 32:9 window gives 2. The small margin above 1 keeps rounding in the window's size from
// switching the widening on.
float Wider() {
  if (!WideMode()) return 1.0f;
  const float k = app::FrameAspect() / kSixteenNine;
  return k > 1.001f ? k : 1.0f;
}

// Runs in place of the game's function, so [ESP] is still the return address and [ESP+4] the angle
// in radians. The changed angle is written over that argument before the game's own code runs.
void CameraAngle(X86Context& ctx, uint8_t* base, X86Function game) {
  uint32_t caller = 0;
  guest::Read32(ctx.esp, caller);
  if (caller == kCutsceneCaller) {
    game(ctx, base);
    return;
  }
  const float in = LoadF32(ctx.esp + 4);
  float angle = in;
  const bool gameplay = Gameplay(caller);
  const uint32_t fov = static_cast<uint32_t>(g_fov_percent);
  if (gameplay && fov != 100) {
    const float p = static_cast<float>(std::clamp(g_fov_percent, 50, 200));
    // The cap keeps half the angle below a right angle, past which the tangent in the widening
    // would turn negative.
    angle = std::min(2.9f, angle * p / 100.0f);
  }
  const float k = Wider();
  // The tangent of the half angle is what grows with the picture's width, not the angle: 1.2
  // radians at twice the width becomes about 1.88, not 2.4.
  if (k > 1.0f) angle = std::min(3.05f, 2.0f * std::atan(std::tan(angle / 2.0f) * k));
  // Recorded even when the angle didn't change, so that a later change of setting or window can be
  // applied to this camera.
  if (gameplay) g_cam = {ctx.esi, caller, in, angle, fov, k};
  if (angle != in) {
    StoreF32(ctx.esp + 4, angle);
    if (First(g_angle_lines))
      logx::Write(Level::Detail, "belmark: camera angle %.1f -> %.1f degrees (fov %u%%, %.2f of 16:9)", in * kDegrees,
                  angle * kDegrees, fov, k);
  }
  game(ctx, base);
}

// Works out the vertical angle from the half horizontal angle at +8 and the real aspect. A half
// angle of 0.6 at 16:9 and its widened 0.94 at 32:9 both give about 0.73, so widening adds picture
// at the sides and keeps the height.
void Projection(X86Context& ctx, uint8_t* base, X86Function game) {
  const float k = Wider();
  if (k <= 1.0f) {
    game(ctx, base);
    return;
  }
  const float h = LoadF32(ctx.eax + 8);
  const float v = 2.0f * std::atan(std::tan(h) / (k * kSixteenNine));
  const uint32_t esi = ctx.esi;
  // The guest function gets the object in ESI and the angle on the stack, so ESI is borrowed for
  // the call and put back after it.
  ctx.esi = ctx.eax;
  PushF32(ctx, v);
  Push(ctx, kProjectionReturn);
  Run(ctx, base, kSetProjection);
  ctx.esi = esi;
  ctx.esp += 4;  // the argument
  ctx.esp += 4;  // the override's own return
}

void AspectArgument(X86Context& ctx, uint8_t* base, X86Function game) {
  const float k = Wider();
  // Only an argument that is 16:9 is replaced; other aspects pass through unchanged.
  if (k > 1.0f && std::fabs(LoadF32(ctx.esp + 8) - kSixteenNine) < 0.001f) StoreF32(ctx.esp + 8, k * kSixteenNine);
  game(ctx, base);
}

void CameraFrame(X86Context& ctx, uint8_t* base) {
  if (g_cam.object == 0) return;
  const float k = Wider();
  if (static_cast<uint32_t>(g_fov_percent) == g_cam.fov && std::fabs(g_cam.k - k) < 0.0001f) return;
  // If the object's first value is no longer the angle recorded, the camera was changed elsewhere,
  // so the record is dropped rather than written over it.
  if (LoadF32(g_cam.object) != g_cam.angle_out) {
    g_cam.object = 0;
    return;
  }
  // The guest calls below may change any register, and this copy brings them all back. It also
  // makes up for the last call's argument, which is left on the guest stack.
  const X86Context saved = ctx;
  // A copy, because CameraAngle rewrites g_cam if it runs during these calls.
  const Camera cam = g_cam;
  ctx.esi = cam.object;
  PushF32(ctx, cam.angle_in);
  // The recorded caller serves as return address, so CameraAngle recognises a gameplay call and
  // applies the current settings to the untouched angle.
  Push(ctx, cam.caller);
  Run(ctx, base, kAngleFunction);
  ctx.esp += 4;
  ctx.eax = cam.object;
  Push(ctx, cam.caller);
  Run(ctx, base, kProjectionFunction);
  Push(ctx, cam.object - 0x434);
  Push(ctx, cam.caller);
  Run(ctx, base, kCameraUpdate);
  ctx = saved;
  logx::Write(Level::Detail, "belmark: camera set again: fov %u%%, %.2f of 16:9", static_cast<uint32_t>(g_fov_percent),
              k);
}

void WideHud(const gpu::State& state) {
  float(&hud)[4] = const_cast<gpu::State&>(state).vs_constants[kHudSlot];
  if (g_squeezed) {
    // Undoes the last draw's change first. A component that no longer holds the value written here
    // was set by the game since, and is kept.
    for (int i = 0; i < 4; ++i)
      if (hud[i] == g_put[i]) hud[i] = g_orig[i];
    g_squeezed = false;
  }
  const gpu::VertexShader* shader = Program(state);
  if (!shader) return;
  if (IsProgram(*shader, kHudProgram)) {
    const float* test = state.vs_constants[kHudTestSlot];
    // The HUD's program alone is not enough: draws whose test constant isn't (0, 0, 0, 1) are left
    // as they are.
    if (test[0] != 0 || test[1] != 0 || test[2] != 0 || test[3] != 1) return;
    if (g_hud_hidden.load()) {
      std::memcpy(g_orig, hud, sizeof g_orig);
      const float off[4] = {0, 0, 0, -4};
      std::memcpy(hud, off, sizeof off);
      std::memcpy(g_put, off, sizeof off);
      g_squeezed = true;
      return;
    }
    const float k = Wider();
    if (k <= 1.0f) return;
    std::memcpy(g_orig, hud, sizeof g_orig);
    for (int i = 0; i < 4; ++i) hud[i] /= k;
    std::memcpy(g_put, hud, sizeof g_put);
    g_squeezed = true;
    if (First(g_hud_lines)) logx::Write(Level::Detail, "belmark: HUD kept 16:9 in the middle (%.2f of 16:9)", k);
    return;
  }
  if (IsProgram(*shader, kScreenProgram)) return;
  // Any other vertex program counts as drawing the world. ScreenPlace reads these marks to tell a
  // 2D overlay from a screen that is 2D only.
  g_world_ms = games::clock::SteadyMs();
  g_world_frame = static_cast<int64_t>(g_frame.load());
}

float ScreenSqueeze(const gpu::State& state) {
  const gpu::VertexShader* shader = Program(state);
  if (!shader || !IsProgram(*shader, kScreenProgram) || gpu::g_movie.load()) return 1.0f;
  return 1.0f / Wider();
}

// Narrows a 2D draw and centres it: at width 1280, a scale of 0.5 gives an offset of 320. A
// squeeze other than 1 is applied as given; otherwise the draw is narrowed only when no world was
// drawn.
void ScreenPlace(float, float, float, float, float width, float squeeze, float& x_scale, float& x_offset, float&,
                 float&) {
  if (squeeze != 1.0f) {
    x_scale = squeeze;
    x_offset = (1.0f - squeeze) * width / 2.0f;
    return;
  }
  const uint64_t frame = g_frame.load();
  if (frame != 0 && g_world_frame.load() == static_cast<int64_t>(frame)) return;
  // Until the first frame is counted, frame numbers can't tell, so a world draw within the last
  // 250 ms stands in for "this frame".
  if (frame == 0 && games::clock::SteadyMs() - g_world_ms.load() < 250) return;
  const float k = Wider();
  if (k <= 1.0f) return;
  x_scale = 1.0f / k;
  x_offset = (1.0f - x_scale) * width / 2.0f;
}

bool Message(HWND, UINT message, WPARAM wparam, LPARAM lparam, LRESULT*) {
  // Bit 30 of lparam is set when the key was already down, so holding F1 toggles only once.
  if (message == WM_KEYDOWN && wparam == VK_F1 && !(lparam & (1 << 30))) {
    const bool hidden = !g_hud_hidden.load();
    g_hud_hidden = hidden;
    logx::Write(Level::Info, "belmark: HUD %s (F1)", hidden ? "hidden" : "shown");
  }
  return false;
}

void FrameShown(double) { g_frame.fetch_add(1); }

namespace {
// The initializer runs during static initialization and installs the hooks without a call from
// elsewhere; the bool exists only to make it run.
const bool g_camera_hooks = [] {
  app::g_max_frame_aspect = 32.0f / 9.0f;
  gpu::g_wide_targets = true;
  gpu::g_screen_space_hook = ScreenSqueeze;
  gpu::g_screen_space_place = ScreenPlace;
  return true;
}();
}  // namespace

}  // namespace belmark
