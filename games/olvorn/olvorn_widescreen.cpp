// Olvorn's wide picture: the game's 4:3 projection widened to the frame, the renderer's wide
// render targets, graphics.fov on the game's camera angles for the length of the game's own
// calls, graphics.draw_distance on the back plane and the fog, and the TV-safe border removed.
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "app/app.h"
#include "app/log.h"
#include "bindings/data.h"
#include "common/projection.h"
#include "gpu/backend.h"
#include "kernel/guest_view.h"
#include "olvorn/olvorn.h"

namespace olvorn {

namespace {

using logx::Level;
namespace data = games::data;

// Changes the game's view in two places. InitWidescreen sets Projection as the renderer's hook,
// where perspective matrices are widened and pushed back; CameraMethod and CameraFov wrap the
// game's own routines and put a scaled angle into the camera record only while those run.
// ApplyCameraSettings passes the draw distance on to the fog, and OLVORN_SafeArea works on guest
// data alone.
constexpr float kDegrees = 57.29578f;
constexpr float kWideLimit = 16.0f / 9.0f + 0.01f;
constexpr uint32_t kCameraAngle = 0xE0;  // the field-of-view angle of a camera record, radians
// About 25 and 172 degrees; angles at or beyond either end are left alone.
constexpr float kAngleMin = 0.43633232f, kAngleMax = 3.0f;

// The cameras already logged: {vertical angle, aspect}.
struct Logged {
  float angle, aspect;
};
Logged g_logged[8];
int g_logged_count = 0;
std::atomic<bool> g_safe_said{false};

bool ReadF32(uint32_t a, float& f) {
  uint32_t v = 0;
  if (!guest::Read32(a, v)) return false;
  std::memcpy(&f, &v, 4);
  return true;
}
void WriteF32(uint32_t a, float f) {
  if (guest::Committed(a, 4)) std::memcpy(guest::MutableAt(a), &f, 4);
}

void Projection(float m[16]) {
  const bool wide = app::Widescreen();
  const float frame = app::FrameAspect();
  // Set before the early return, so it doesn't depend on the matrix: a 16:9 frame gives 0.75, and
  // 0 stands for widescreen off.
  gpu::g_program_widen = wide ? (4.0f / 3.0f) / frame : 0.0f;
  if (!games::projection::Perspective(m, false)) return;
  // Read before Widen changes the matrix, so the log shows the game's own aspect.
  const float aspect = games::projection::Aspect(m);
  const bool widened = wide && games::projection::Widen(m, frame);
  if (g_draw_percent != 100) games::projection::PushBack(m, static_cast<float>(g_draw_percent) / 100.0f);
  const float angle = 2.0f * std::atan(1.0f / std::fabs(m[5])) * kDegrees;
  if (g_logged_count >= 8) return;
  for (int i = 0; i < g_logged_count; ++i)
    if (std::fabs(g_logged[i].angle - angle) < 0.5f && std::fabs(g_logged[i].aspect - aspect) < 0.01f) return;
  g_logged[g_logged_count++] = {angle, aspect};
  logx::Write(Level::Info, "olvorn: 3D camera %.1f deg at aspect %.4f: %s", angle, aspect,
              widened ? "widened" : wide ? "left as it is (not 4:3)" : "widescreen off");
}

// The angle scaled by graphics.fov, or false when it stays.
bool Scaled(float a, float& out) {
  const int p = g_fov_percent;
  if (p == 100 || !(a > kAngleMin && a < kAngleMax)) return false;
  // The tangent is scaled, not the angle, so the visible height grows by the percentage: 90
  // degrees at 120 percent becomes about 100.4.
  out = 2.0f * std::atan(std::tan(a / 2.0f) * static_cast<float>(p) / 100.0f);
  return true;
}

}  // namespace

void InitWidescreen() {
  gpu::g_projection_hook = Projection;
  gpu::g_wide_targets = true;
  app::g_max_frame_aspect = 32.0f / 9.0f;
  const char* mode = !app::Widescreen()                 ? "off (4:3)"
                     : app::FrameAspect() > kWideLimit ? "on (ultrawide)"
                                                        : "on (16:9)";
  logx::Write(Level::Info, "olvorn: widescreen %s", mode);
  ApplyCameraSettings();
}

void ApplyCameraSettings() {
  gpu::g_fog_scale = static_cast<float>(g_draw_percent) / 100.0f;
  // Read once; later calls reuse the first answer.
  static const bool alpha_edges = std::getenv("OLVORN_ALPHA_EDGES") != nullptr;
  gpu::g_alpha_edges = alpha_edges;
  if (alpha_edges) logx::Write(Level::Info, "olvorn: OLVORN_ALPHA_EDGES: smooth cut-out edges on (test)");
  if (g_draw_percent != 100)
    logx::Write(Level::Info, "olvorn: draw distance %u%%", static_cast<unsigned>(g_draw_percent));
}

// Returns the old angle for the caller to put back, or -1 when nothing was changed. An angle that
// gets scaled is above 0.43, so the two can't be confused.
float WidenFov(uint32_t camera) {
  float a = 0, wider = 0;
  if (camera == 0 || !ReadF32(camera + kCameraAngle, a) || !Scaled(a, wider)) return -1.0f;
  WriteF32(camera + kCameraAngle, wider);
  return a;
}

void CameraMethod(X86Context& ctx, uint8_t* base, X86Function game) {
  uint32_t camera = 0;
  guest::Read32(ctx.ecx + 4, camera);
  // The record's address is kept from before the call, since the game's routine may change the
  // registers. If the angle weren't put back, the next call would scale the already scaled one.
  const float old = WidenFov(camera);
  game(ctx, base);
  if (old >= 0) WriteF32(camera + kCameraAngle, old);
}

void CameraFov(X86Context& ctx, uint8_t* base, X86Function game) {
  // Here EAX is the camera record itself, not an object pointing to it.
  const uint32_t camera = ctx.eax;
  const float old = WidenFov(camera);
  game(ctx, base);
  if (old >= 0) WriteF32(camera + kCameraAngle, old);
}

}  // namespace olvorn

// With the setting on the game's border is kept; otherwise both 16-bit words are cleared at each
// call, and the message is written once.
void OLVORN_SafeArea(X86Context&, uint8_t*) {
  if (olvorn::g_safe_area) return;
  for (uint32_t a : {games::data::kSafeBorderX, games::data::kSafeBorderY})
    if (guest::Committed(a, 2)) std::memset(guest::MutableAt(a), 0, 2);
  if (!olvorn::g_safe_said.exchange(true))
    logx::Write(logx::Level::Info, "olvorn: no TV-safe border, the picture fills the screen");
}
