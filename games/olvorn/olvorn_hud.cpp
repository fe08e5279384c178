// Olvorn's 2D pictures on a wide frame: squeezed back to their shape in the middle (menus up to
// 21:9), or with graphics.hud_edges the battle HUD's groups of touching pieces moved to the
// screen edges they belong to. Runs on the drawing thread only.
#include <algorithm>

#include "app/app.h"
#include "common/hud_groups.h"
#include "gpu/backend.h"
#include "gpu/state.h"
#include "gpu/texture.h"
#include "olvorn/olvorn.h"

namespace olvorn {

namespace {

constexpr float kNarrow = 1.7877778f;  // 16:9 and a little
constexpr float kMenuMax = 7.0f / 3.0f;

games::hud::Groups g_groups;

}  // namespace

bool Place2D(const gpu::State& state, float x0, float x1, float y0, float y1, float& scale, float& offset) {
  if (!app::Widescreen() || gpu::g_movie.load()) return false;
  const float aspect = app::FrameAspect();
  const bool menus = InMenus();
  const bool centred = !g_hud_edges || menus;
  const bool narrow = aspect <= kNarrow;
  if (centred && narrow && menus) return false;
  uint32_t tw = 0, th = 0;
  gpu::SurfaceSize(state.colour_surface, tw, th);
  if (tw != 640 || th != 480) return false;
  g_groups.Frame(g_frame_no.load(std::memory_order_relaxed));
  const bool full_width = x0 <= -0.98f && x1 >= 0.98f;
  const float centre_scale = (menus ? std::min(kMenuMax, aspect) : 4.0f / 3.0f) / aspect;
  gpu::TextureDesc tex;
  if (gpu::Describe(state.textures[0], tex)) {
    if (tex.width >= 640 && tex.height >= 480) return false;
    const bool full_height = y0 <= -0.98f && y1 >= 0.98f;
    const bool edge_strip = (y1 - y0 < 0.5f) && (y0 <= -0.98f || y1 >= 0.98f);
    if (full_width && (full_height || edge_strip)) return false;
    if ((x1 - x0 >= 0.8f && ((x0 <= -0.98f) != (x1 >= 0.98f)) && edge_strip) || (full_width && centred && narrow))
      return false;
    if (centred) {
      scale = centre_scale;
      offset = 0;
      if (menus && scale < 0.999f) gpu::g_frame_sides = scale;
      return true;
    }
    scale = (4.0f / 3.0f) / aspect;
    offset = games::hud::SideOffset(g_groups.Place(x0, x1, y0, y1), scale);
    return true;
  }
  if (full_width || !centred) return false;
  scale = centre_scale;
  offset = 0;
  return true;
}

void InitHud() { gpu::g_ortho_place = Place2D; }

}  // namespace olvorn
