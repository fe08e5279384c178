// Saldris in widescreen: the game's projection gets the real frame aspect, and its 2D drawing
// (HUD, menus, text) is squeezed back into proportion piece by piece. While a level is played,
// HUD pieces near a side move to the edges of the wide picture, pieces drawn together move
// together, and the game's full-screen panels are enlarged to fill the screen. Also the field
// of view, the F1 HUD switch, and a free camera for tests (SALDRIS_FREECAM).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/app.h"
#include "app/log.h"
#include "common/clock.h"
#include "gpu/backend.h"
#include "gpu/state.h"
#include "gpu/texture.h"
#include "input/pad.h"
#include "saldris/saldris.h"
#include "saldris/saldris_guest.h"

namespace saldris {

namespace {

using logx::Level;
using u32 = uint32_t;
using namespace guestio;

// Fits the game's 4:3 picture into a wider frame. Projection widens the 3D view; HudSqueeze counts
// a draw as 3D or returns the horizontal scale of a 2D one, and HudPlace picks the offset that
// goes with that scale. WorldFrame closes a frame: it steps the counter that dates chains,
// placements and panels, and judges from the draw count whether a level is on screen. HudPlace
// moves pieces to the sides only while that holds.
constexpr u32 kHudShown = 0x004A8C74;
constexpr u32 kCamera = 0x0043B164;
constexpr int64_t kWorldLost = 1500, kWorldSettled = 500;
constexpr int kWorldFrameDraws = 100, kWorldDrawsSoFar = 20;
constexpr size_t kMaxPlaced = 512;
constexpr float kPanelScale = 1.081081f;  // about 1 / 0.925, the console's safe-area margin
constexpr uint64_t kNoFrame = ~uint64_t(0);

std::atomic<uint64_t> g_frame{0};
std::atomic<int> g_world_draws{0};
std::atomic<int64_t> g_world_ms{INT64_MIN / 4}, g_world_since{INT64_MIN / 4};
std::atomic<uint64_t> g_panel_frame{kNoFrame};

struct Box {
  float x0 = 0, x1 = -1, y0 = 0, y1 = -1;
};
bool Overlaps(const Box& a, const Box& b, float grow_x = 0, float grow_y = 0) {
  return a.x0 <= b.x1 + grow_x && a.x1 >= b.x0 - grow_x && a.y0 <= b.y1 + grow_y && a.y1 >= b.y0 - grow_y;
}

struct Chain {
  Box box;
  float offset = 0;
  bool edge = false;
};
// HudPlace changes this and the lists below without a lock, so it must stay on one thread.
Chain g_chain;
uint64_t g_chain_frame = kNoFrame;

struct Placed {
  Box box;
  float offset;
};
std::vector<Placed> g_placed, g_placed_before;
uint64_t g_placed_frame = kNoFrame;

// The game's pass-through programs for 2D drawing: at most six instructions that copy their
// inputs.
bool PassThrough(const std::vector<u32>& p) {
  if (p.empty() || p.size() * 4 >= 100 || p.size() % 4 != 0) return false;
  for (size_t i = 0; i < p.size(); i += 4) {
    if (p[i] != 0 || (p[i + 1] & ~0x1E00u) != 0x0020001B || p[i + 2] != 0x0836106C ||
        (p[i + 3] & 0xFFFFFF00u) != 0x2070F800)
      return false;
  }
  return p[1] == 0x0020001B && (p[3] & 0xFF) < 2;
}

const gpu::VertexShader* Program(const gpu::State& state) {
  if (!(state.vertex_handle & 1) || !state.vertex_shader) return nullptr;
  return state.vertex_shader.get();
}

bool ScreenSpace(const gpu::State& state) {
  const gpu::VertexShader* shader = Program(state);
  return shader && PassThrough(shader->program);
}

// A full-screen picture: one of the stages holds a texture of at least 640 x 480.
bool FullScreenPicture(const gpu::State& state) {
  for (u32 header : state.textures) {
    gpu::TextureDesc desc;
    if (header && gpu::Describe(header, desc) && desc.width >= 640 && desc.height >= 480) return true;
  }
  return false;
}

// Programs that fail the PassThrough test count as 3D draws, but only in widescreen, since the
// early return comes first. 2D draws outside a 640 x 480 surface and full-screen pictures keep
// scale 1. At 16:9 the rest get (4/3) / (16/9) = 0.75.
float HudSqueeze(const gpu::State& state) {
  const gpu::VertexShader* shader = Program(state);
  if (!shader || !app::Widescreen()) return 1.0f;
  if (!PassThrough(shader->program)) {
    g_world_draws.fetch_add(1);
    return 1.0f;
  }
  u32 w = 0, h = 0;
  gpu::SurfaceSize(state.colour_surface, w, h);
  if (w != 640 || h != 480 || FullScreenPicture(state)) return 1.0f;
  return (4.0f / 3.0f) / app::FrameAspect();
}

bool PanelRecent(uint64_t frame) {
  const uint64_t panel = g_panel_frame.load();
  return panel != kNoFrame && frame - panel <= 1;
}

void PanelScaling(float x0, float x1, float W, float s, float& sx, float& ox, float& sy, float& oy) {
  const float aspect = app::FrameAspect();
  // Panels widen up to 21:9 (7/3) and stop there: o is 1 at 16:9 and 2.333 / 3.556 = 0.656 at
  // 32:9.
  const float o = std::min(aspect, 7.0f / 3.0f) / aspect;
  if (s == 1.0f)
    sx = o < 1.0f && x0 <= 1.0f && x1 >= W - 1.0f ? o : o * kPanelScale;
  else
    sx = s * kPanelScale;
  if (o < 0.999f) gpu::g_frame_sides = o;
  ox = (1.0f - sx) * W / 2.0f;
  sy = kPanelScale;
  // 3W/8 is half the height of a 4:3 target, so the enlargement keeps the middle line in place:
  // for W = 640, 240 x 1.081081 - 19.46 = 240.
  oy = -0.08108103f * (3.0f * W / 8.0f);
}

void Keep(std::vector<Placed>& list, const Box& box, float offset) {
  if (list.size() < kMaxPlaced) list.push_back({box, offset});
}

const Placed* FirstOverlap(const std::vector<Placed>& list, const Box& box) {
  for (const Placed& p : list)
    if (Overlaps(box, p.box)) return &p;
  return nullptr;
}

void HudPlace(float x0, float x1, float y0, float y1, float W, float s, float& sx, float& ox, float& sy, float& oy) {
  const uint64_t frame = g_frame.load();
  const int64_t now = games::clock::SteadyMs(), world_ms = g_world_ms.load();
  // A level counts as on screen when a busy frame was seen in the last 1.5 s, such frames have
  // gone on for 0.5 s, and this frame already has 20 3D draws.
  const bool world = now - world_ms <= kWorldLost && world_ms - g_world_since.load() >= kWorldSettled &&
                     g_world_draws.load() >= kWorldDrawsSoFar && !InMenus();
  const Box box{x0, x1, y0, y1};
  if (s != 1.0f) {
    if (PanelRecent(frame)) return PanelScaling(x0, x1, W, s, sx, ox, sy, oy);
    sx = s;
    const float oc = (1.0f - s) * W / 2.0f;
    if (!world || !g_hud_edges) {
      ox = oc;
      return;
    }
    if (g_chain_frame != frame) {
      g_chain = Chain{};
      g_chain_frame = frame;
    }
    const bool wide = x1 - x0 > 0.4f * W;
    // A piece close to the one before takes over its offset, so a row that starts at the left edge
    // isn't torn apart where it leaves the edge zone. The box moves on to the newest piece to
    // follow the row.
    if (Overlaps(box, g_chain.box, 16.0f, 8.0f)) {
      ox = g_chain.offset;
      g_chain.box = box;
      if (g_chain.edge && ox != oc && g_placed_frame == frame) Keep(g_placed, box, ox);
      return;
    }
    // The previous list is kept because a piece may be drawn before the edge piece it lies on; the
    // earlier placement then gives its offset.
    if (g_placed_frame != frame) {
      std::swap(g_placed, g_placed_before);
      g_placed.clear();
      g_placed_frame = frame;
    }
    bool edge = false;
    // With W = 640 and s = 0.75, a piece at 20..60 gets offset 0 and lands at 15..45, one at
    // 580..620 gets 160 and lands at 595..625, and one in the middle gets 80.
    if (x0 < 0.15f * W && x1 < W / 2.0f) {
      ox = 0.0f;
      edge = true;
    } else if (x1 > 0.85f * W && x0 > W / 2.0f) {
      ox = (1.0f - s) * W;
      edge = true;
    }
    if (edge) {
      if (ox != oc && !wide) Keep(g_placed, box, ox);
    } else {
      ox = oc;
      if (!wide) {
        const Placed* p = FirstOverlap(g_placed, box);
        if (!p) p = FirstOverlap(g_placed_before, box);
        if (p) ox = p->offset;
      }
    }
    // A wide piece placed here neither starts a chain nor enters the lists, so its neighbours
    // don't inherit an offset from it.
    if (wide)
      g_chain = Chain{};
    else
      g_chain = Chain{box, ox, edge};
    return;
  }
  const float k = W / 640.0f;
  // This rectangle is 592 x 444 on a 640 x 480 screen, and 1.081081 times that is 640 x 480.
  // PanelRecent stays true through the next frame, so pieces drawn there ahead of the panel are
  // scaled with it.
  if (std::fabs(x0 - 24 * k) <= 2 && std::fabs(x1 - 616 * k) <= 2 && std::fabs(y0 - 18 * k) <= 2 &&
      std::fabs(y1 - 462 * k) <= 2)
    g_panel_frame = frame;
  if (!PanelRecent(frame)) return;
  PanelScaling(x0, x1, W, s, sx, ox, sy, oy);
}

// The field of view as a percentage of the game's: the camera's value as the game set it is
// kept, so that 100 gives it back.
void ApplyFov() {
  static int last = 100;
  static u32 field = 0;
  static float original = 0, written = 0;
  static const char* env = std::getenv("SALDRIS_FOV_PERCENT");
  const int percent = env ? std::atoi(env) : g_fov_percent;
  if (percent == 100 && last == 100) return;
  if (percent < 50 || percent > 200) return;
  last = percent;
  const u32 camera = U32(kCamera);
  if (!Record(camera)) return;
  const u32 view = U32(camera + 0x18);
  if (!Record(view)) return;
  const u32 at = view + 0x14;
  const float value = F32(at);
  float base = value;
  // Finding the last written number at the same address means the game hasn't set it since, so
  // scaling starts from the kept original. At 120 percent, 60 becomes 72 and stays 72; scaling the
  // value just read would give 86.4.
  if (at == field && value == written) {
    base = original;
  } else {
    field = at;
    original = value;
  }
  if (!(base > 1.0f && base < 170.0f)) return;
  written = std::min(base * float(percent) / 100.0f, 170.0f);
  PutF32(at, written);
}

struct FreeCam {
  bool on = false;
  float pivot = 0;
};
const FreeCam& FreeCamSetting() {
  static const FreeCam cam = [] {
    FreeCam c;
    const char* on = std::getenv("SALDRIS_FREECAM");
    c.on = on && on[0] != '0';
    if (const char* p = std::getenv("SALDRIS_FREECAM_PIVOT")) c.pivot = float(std::atof(p));
    if (c.on) {
      gpu::g_orbit_pivot = c.pivot;
      logx::Write(Level::Info, "saldris: free camera test on, pivot %.0f units in front of the camera", c.pivot);
    }
    return c;
  }();
  return cam;
}

float Stick(int16_t raw) {
  const float v = float(raw) / 32767.0f;
  if (std::fabs(v) <= 0.25f) return 0.0f;
  return (v - std::copysign(0.25f, v)) / 0.75f;
}

// A held stick turns at up to about 2 radians a second; once released, the angle decays towards 0,
// each step capped at the whole angle so that it can't swing past.
void Turn(std::atomic<float>& angle, float stick, float dt, float limit) {
  float a = angle.load();
  if (stick != 0.0f)
    a += stick * 2.0f * dt;
  else
    a -= std::min(3.0f * dt, 1.0f) * a;
  angle = std::clamp(a, -limit, limit);
}

// Runs as a static initialiser, so the hooks are set without an init call; the variable exists
// only to run it.
const bool g_installed = [] {
  app::g_max_frame_aspect = 32.0f / 9.0f;
  gpu::g_wide_targets = true;
  gpu::g_screen_space_hook = HudSqueeze;
  gpu::g_screen_space_place = HudPlace;
  gpu::g_screen_space_test = ScreenSpace;
  return true;
}();

}  // namespace

void ApplyView() { gpu::g_alpha_edges = false; }

void WorldFrame() {
  const uint64_t frame = g_frame.fetch_add(1) + 1;
  const int draws = g_world_draws.exchange(0);
  static const bool log = std::getenv("SALDRIS_WORLD_LOG") != nullptr;
  if (log)
    logx::Write(Level::Detail, "saldris: frame %llu: %d 3D draws", static_cast<unsigned long long>(frame), draws);
  if (draws < kWorldFrameDraws) return;
  const int64_t now = games::clock::SteadyMs();
  if (now - g_world_ms.load() > kWorldLost) {
    g_world_since = now;
    LOG_LIMITED(16, Level::Info, "saldris: world on screen (%d 3D draws a frame): HUD to the screen edges", draws);
  }
  g_world_ms = now;
}

void HudFrame() {
  static const bool hidden = std::getenv("SALDRIS_HUD_HIDDEN") != nullptr;
  PutU8(kHudShown, g_hud_hidden.load() || hidden ? 0 : 1);
  ApplyFov();
}

void Projection(X86Context& ctx, uint8_t* base, X86Function game) {
  const kernel::Args args(ctx);
  float aspect = args.F32(1);
  // Only a 4:3 projection is widened; one of another shape keeps its own. The new value overwrites
  // the second argument on the stack before the game's function runs.
  if (app::Widescreen() && std::fabs(aspect - 4.0f / 3.0f) < 0.01f) {
    aspect = app::FrameAspect();
    PutF32(ctx.esp + 8, aspect);
  }
  FreeCamProjection(args.F32(0), aspect, args.F32(2), args.F32(3));
  game(ctx, base);
}

void FreeCamProjection(float fov, float aspect, float near_distance, float back_distance) {
  if (!FreeCamSetting().on) return;
  LOG_LIMITED(6, Level::Info, "saldris: free camera: projection fov %g aspect %g near %g far %g", double(fov),
              double(aspect), double(near_distance), double(back_distance));
  if (fov > 0.05f && near_distance > 0 && near_distance < back_distance) {
    // Above 3.2, just over pi, the angle is taken as degrees, otherwise as radians: 90 gives g =
    // 1.
    const double angle = fov > 3.2f ? fov * 3.14159265358979323846 / 180.0 : fov;
    const double g = std::tan(angle / 2.0);
    gpu::g_orbit_p22 = float(1.0 / g);
    gpu::g_orbit_p11 = float(1.0 / g / aspect);
    // With these two, a + b / z comes out as 1 at the near distance and 0 at the far one.
    gpu::g_orbit_a = -near_distance / (back_distance - near_distance);
    gpu::g_orbit_b = near_distance * back_distance / (back_distance - near_distance);
  }
  static int64_t last = games::clock::SteadyMs();
  const int64_t now = games::clock::SteadyMs();
  float dt = float(now - last) / 1000.0f;
  if (dt < 0.004f) return;
  last = now;
  dt = std::min(dt, 0.1f);
  const input::Pad pad = input::Raw(0);
  Turn(gpu::g_orbit_yaw, Stick(pad.rx), dt, 3.1f);
  Turn(gpu::g_orbit_pitch, Stick(pad.ry), dt, 0.8f);
  gpu::g_orbit_on = std::fabs(gpu::g_orbit_yaw.load()) > 0.0001f || std::fabs(gpu::g_orbit_pitch.load()) > 0.0001f;
}

}  // namespace saldris
