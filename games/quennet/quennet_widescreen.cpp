// Quennet's wide picture: the game's own 16:9 layout widened to any frame aspect. The camera and
// picture limits at start, the projection's 4:3 widening and back plane, the field of view
// through the vertical angle, wide viewports, the TV-safe border removed, the 2D pictures placed
// in the wide frame (a 16:9 or 21:9 middle, or the HUD's pieces at the edges), and F1 to hide
// the HUD.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "app/app.h"
#include "app/log.h"
#include "bindings/data.h"
#include "common/hud_groups.h"
#include "common/projection.h"
#include "gpu/backend.h"
#include "gpu/state.h"
#include "gpu/texture.h"
#include "kernel/guest_view.h"
#include "quennet/quennet.h"

namespace quennet {

// Message flips this on F1 and Place2D reads it for each 2D picture; being atomic, it can be
// toggled and read from different threads.
std::atomic<bool> g_hud_hidden{false};

namespace {

using logx::Level;
namespace data = games::data;

constexpr float kDegrees = 57.29578f;
// Just over 16:9 (1.7778), so a nearly 16:9 frame such as 1366x768 (1.7786) doesn't count as wide.
constexpr float kWide = 1.7877778f;
constexpr float kZoomMax = 0.43633232f;  // 25 degrees: narrower views keep their angle
constexpr float kHalfMax = 1.3089969f;   // 75 degrees, half of the widest vertical view
constexpr uint32_t kCameraFov = 224, kMethodCheck = 0x0304;

struct Logged {
  float angle, m43;
};
// The cameras logged so far, one entry per distinct pair of angle and _43; once all 8 are used,
// further cameras go unlogged.
Logged g_logged[8];
int g_logged_count = 0;

games::hud::Groups g_groups;
// Frame numbers that Place2D compares with the current one. FrameNumber widens an unsigned 32-bit
// value, so -1 matches no frame.
int64_t g_last_full = -1, g_menu_frame = -1;
std::atomic<bool> g_viewport_said{false}, g_safe_said{false};

float ReadF32(uint32_t a) {
  uint32_t v = 0;
  guest::Read32(a, v);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}
void WriteF32(uint32_t a, float f) {
  if (guest::Committed(a, 4)) std::memcpy(guest::MutableAt(a), &f, 4);
}
int64_t FrameNumber() {
  uint32_t n = 0;
  guest::Read32(data::kFrameCounter, n);
  return n;
}

// The aspect, _33 and _43 are read before the matrix is changed, so the log shows the game's own
// values, while the angle comes from the final matrix: m[5] = 1 gives 90 degrees. The early
// returns after that skip only the log line, as the matrix is already changed.
void Projection(float* m) {
  if (!games::projection::Perspective(m, true)) return;
  const bool wide = app::Widescreen();
  const float a = games::projection::Aspect(m);
  const float m33 = m[10], m43 = m[14];
  if (wide) games::projection::Widen(m, app::FrameAspect());
  if (g_draw_percent != 100) games::projection::PushBack(m, static_cast<float>(g_draw_percent) / 100.0f);
  const float angle = 2.0f * std::atan(1.0f / m[5]) * kDegrees;
  for (int i = 0; i < g_logged_count; ++i)
    if (std::fabs(g_logged[i].angle - angle) < 0.5f && std::fabs(g_logged[i].m43 - m43) <= 0.01f * std::fabs(m43))
      return;
  if (g_logged_count >= 8) return;
  g_logged[g_logged_count++] = {angle, m43};
  logx::Write(Level::Info,
              "quennet: 3D camera %.1f deg at aspect %.4f (_33 %g _43 %g); widescreen %s, field of view %u%%, draw "
              "distance %u%%",
              angle, a, m33, m43, wide ? "on" : "off", static_cast<unsigned>(g_fov_percent),
              static_cast<unsigned>(g_draw_percent));
}

bool ScreenPicture(const gpu::TextureDesc& t) { return t.width >= 640 && t.height >= 480; }

}  // namespace

// Returns true with a horizontal scale and offset to apply, or false with both left unwritten.
// Coordinates run from -1 to 1 across the target.
bool Place2D(const gpu::State& state, float x0, float x1, float y0, float y1, float& scale, float& offset) {
  uint32_t tw = 0, th = 0;
  gpu::SurfaceSize(state.colour_surface, tw, th);
  const bool screen_target = tw == 640 && th == 480;
  const bool full_width = x0 <= -0.98f && x1 >= 0.98f, full_height = y0 <= -0.98f && y1 >= 0.98f;
  gpu::TextureDesc t0;
  const bool textured = gpu::Describe(state.textures[0], t0);
  const bool menus = InMenus();
  // Comes before the widescreen test, so hiding works at any aspect. Full-screen pictures are
  // never hidden; one 129 to 639 wide and over 128 high also keeps the pieces drawn after it in
  // that frame visible.
  if (g_hud_hidden.load() && !menus && screen_target) {
    const int64_t n = FrameNumber();
    if (full_width && full_height) {
      if (textured && t0.width >= 129 && t0.width <= 639 && t0.height > 128) g_menu_frame = n;
    } else if (n != g_menu_frame && !(textured && ScreenPicture(t0)) && !MovieFrame(state)) {
      // A zero scale collapses the picture to a single x of 4, outside the visible -1 to 1.
      scale = 0, offset = 4;
      return true;
    }
  }
  if (!app::Widescreen()) return false;
  const float aspect = app::FrameAspect();
  const bool wide = aspect > kWide;
  if (!wide && !g_hud_edges) return false;
  if (!screen_target) return false;
  const int64_t n = FrameNumber();
  g_groups.Frame(n);
  // In a 32:9 frame centred is 0.656 (a 21:9 middle) and squeezed is 0.5 (a 16:9 middle); up to
  // 21:9 centred is 1.
  const float centred = std::min(7.0f / 3.0f, aspect) / aspect, squeezed = (16.0f / 9.0f) / aspect;
  if (textured) {
    if (ScreenPicture(t0) || MovieFrame(state)) return false;
    const bool edge_strip = (y1 - y0 < 0.5f) && (y1 >= 0.98f || y0 <= -0.98f);
    if (full_width && full_height) {
      if (t0.height <= 128 || t0.width < 129 || (!menus && gpu::SimpleState(state, kMethodCheck) != 0)) return false;
      // Set before the wide test, so that in narrower frames too the pieces drawn after a
      // full-screen picture stay with it and don't move to the edges.
      g_last_full = n;
      if (!wide) return false;
      scale = centred, offset = 0;
      gpu::g_frame_sides = scale;
      return true;
    }
    if (full_width && edge_strip) return false;
    // A strip along the top or bottom that starts at one side and covers at least 0.8 of the 2
    // units of width is left as drawn, like a full-width one.
    if (!full_width && x1 - x0 >= 0.8f && (x0 <= -0.98f || x1 >= 0.98f) && edge_strip) return false;
    if (g_hud_edges && n != g_last_full) {
      scale = (4.0f / 3.0f) / aspect;
      offset = games::hud::SideOffset(g_groups.Place(x0, x1, y0, y1), scale);
      return true;
    }
    if (!wide) return false;
    scale = n == g_last_full ? centred : squeezed, offset = 0;
    return true;
  }
  // Untextured full-width shapes keep covering the whole frame.
  if (full_width || !wide) return false;
  scale = n == g_last_full ? centred : squeezed, offset = 0;
  return true;
}

void InitCamera() {
  app::g_max_frame_aspect = 32.0f / 9.0f;
  gpu::g_wide_targets = true;
  gpu::g_movie_fit_max = 1.8390805f;
  gpu::g_alpha_edges = false;
  // The same factor Projection passes to PushBack, so fog and back plane move together: 150% gives
  // 1.5.
  gpu::g_fog_scale = static_cast<float>(g_draw_percent) / 100.0f;
  if (g_draw_percent != 100)
    logx::Write(Level::Info, "quennet: draw distance %u%%", static_cast<unsigned>(g_draw_percent));
  if (g_hud_edges)
    logx::Write(Level::Info, "quennet: HUD at 4:3 with its pieces at the screen edges (with widescreen)");
}

bool Message(HWND, UINT message, WPARAM wparam, LPARAM lparam, LRESULT*) {
  // Bit 30 is set when the key was already down, so holding F1 toggles only once.
  if (message == WM_KEYDOWN && wparam == VK_F1 && !(lparam & (1 << 30))) {
    bool was = g_hud_hidden.load();
    // A failed exchange reloads was, so the value stored is the opposite of the one replaced.
    while (!g_hud_hidden.compare_exchange_weak(was, !was)) {
    }
    const bool hidden = !was;
    logx::Write(Level::Info, "quennet: HUD %s (F1)", hidden ? "hidden" : "shown");
  }
  return false;
}

// The game's function runs first because the record to change is the one it returns in eax. At
// 32:9 the fields get 0.28125 and 3.5556.
void Viewport(X86Context& ctx, uint8_t* base, X86Function game) {
  game(ctx, base);
  const uint32_t record = ctx.eax;
  if (!app::Widescreen() || record == 0) return;
  const float aspect = app::FrameAspect();
  for (uint32_t at : {20u, 28u}) WriteF32(record + at, 1.0f / aspect);
  for (uint32_t at : {36u, 44u}) WriteF32(record + at, aspect);
  if (!g_viewport_said.exchange(true))
    logx::Write(Level::Info, "quennet: viewports made %.2f:1 (widescreen)", aspect);
}

// Changes the camera's angle only for the length of the game's call. On entry esp + 4 holds the
// first stack argument, whose second word points to the camera.
void FieldOfView(X86Context& ctx, uint8_t* base, X86Function game) {
  uint32_t target = 0, camera = 0;
  if (guest::Read32(ctx.esp + 4, target) && target) guest::Read32(target + 4, camera);
  const bool wide = app::Widescreen();
  const int f = g_fov_percent;
  const float h = camera ? ReadF32(camera + kCameraFov) : 0.0f;
  // The range test also turns away NaN and angles near pi, where the tangent of the half angle
  // runs off.
  if (camera == 0 || !(wide || f != 100) || !(h > 0 && h < 3.1f) || !guest::Committed(camera + kCameraFov, 4)) {
    game(ctx, base);
    return;
  }
  // The stored angle is horizontal for 4:3. For 90 degrees, v is 36.87; at 16:9 and 100% the angle
  // written is 106.26 degrees.
  float v = std::atan(std::tan(h / 2) / (4.0f / 3.0f));
  if (f != 100 && 2 * v > kZoomMax) v = std::min(v * static_cast<float>(f) / 100.0f, kHalfMax);
  const float aspect = wide ? app::FrameAspect() : 4.0f / 3.0f;
  WriteF32(camera + kCameraFov, 2.0f * std::atan(std::tan(v) * aspect));
  game(ctx, base);
  // Puts the game's angle back; otherwise the next call would widen an already widened one.
  WriteF32(camera + kCameraFov, h);
}

namespace {
// The initialiser exists for its side effect: it installs both hooks during static initialisation,
// with no call needed.
const bool g_wide_hooks = [] {
  gpu::g_projection_hook = Projection;
  gpu::g_ortho_place = Place2D;
  return true;
}();
}  // namespace

}  // namespace quennet

// Zeroes the two 16-bit border values, unless g_safe_area asks to leave them alone.
void QUENNET_SafeArea(X86Context&, uint8_t*) {
  if (quennet::g_safe_area) return;
  for (uint32_t a : {games::data::kSafeBorderX, games::data::kSafeBorderY})
    if (guest::Committed(a, 2)) std::memset(guest::MutableAt(a), 0, 2);
  if (!quennet::g_safe_said.exchange(true))
    logx::Write(logx::Level::Info, "quennet: no TV-safe border, the picture fills the screen");
}
