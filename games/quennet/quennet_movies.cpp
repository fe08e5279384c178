// Quennet's movies: every video made skippable on request, the opening logos skipped by pressing
// A for the player, each movie's subtitles, and the movie frames the game draws (a 768 x 544
// picture over the screen) told to the graphics front end with the shape to show them in. Also the
// record's hook for the loaded executable.
#include <atomic>
#include <mutex>
#include <string>

#include "app/app.h"
#include "bindings/data.h"
#include "common/clock.h"
#include "common/movie_watch.h"
#include "gpu/backend.h"
#include "gpu/state.h"
#include "gpu/texture.h"
#include "input/pad.h"
#include "kernel/guest_view.h"
#include "kernel/kernel.h"
#include "quennet/quennet.h"
#include "text/text.h"

namespace quennet {

namespace {

using logx::Level;
using u32 = uint32_t;

// The logo skip: until when it presses A (steady-clock milliseconds, 0 when it is not running),
// whether a movie frame came since it began, when it began and whether the menus were up then.
std::atomic<int64_t> g_skip_until{0};
std::atomic<bool> g_skip_seen{false};

constexpr u32 kMovieEntries = 64;
constexpr int64_t kLogoSkipMs = 10000;
// A logo skip that sees no movie frame this long after the movie's start stops pressing.
constexpr int64_t kFirstFrameMs = 1000;
constexpr u32 kMovieWidth = 768, kMovieHeight = 544;

std::mutex g_name_lock;
std::string g_movie_name;
std::atomic<bool> g_movie_new{false};
std::atomic<int> g_shape{2};  // the shape of the movie playing
std::atomic<int64_t> g_skip_start{0};
std::atomic<bool> g_menus_at_skip{false};

std::string Upper(std::string s) {
  for (char& c : s) c = text::Upper(c);
  return s;
}

struct Shape {
  float fit_bottom;
  int shape;
  const char* description;
};

Shape ShapeOf(const std::string& upper) {
  if (upper == "LOGOS") return {0.9166667f, 0, "logos, fill the width"};
  if (upper == "ATTRFMV1") return {0.0f, 2, "4:3"};
  if (upper.find("FMV") != std::string::npos) return {0.0f, 0, "letterboxed film, fills the width"};
  return {0.0f, 2, "4:3"};
}

void WatchMovie(const gpu::State& state) {
  if (!MovieFrame(state)) {
    if (games::movie_watch::Other())
      logx::Write(Level::Detail, "quennet: movie over or fading into the game (%d ms after its last frame)",
                  static_cast<int>(games::clock::SteadyMs() - games::movie_watch::LastFrameMs()));
    return;
  }
  if (!games::movie_watch::Frame(g_shape.load())) return;
  g_skip_seen = true;
  if (!g_movie_new.exchange(false)) return;
  std::string name;
  {
    std::lock_guard lock(g_name_lock);
    name = Upper(g_movie_name);
  }
  const Shape s = ShapeOf(name);
  g_shape = s.shape;
  gpu::g_movie_shape = s.shape;
  gpu::g_movie_fit_bottom = s.fit_bottom;
  logx::Write(Level::Info, "quennet: movie %s (%s)", name.c_str(), s.description);
}

const bool g_watch = [] {
  gpu::g_draw_observer = WatchMovie;
  return true;
}();

}  // namespace

bool MovieFrame(const gpu::State& state) {
  if (!state.textures[2] || !state.pixel_shader) return false;
  gpu::TextureDesc desc;
  return gpu::Describe(state.textures[2], desc) && desc.width == kMovieWidth && desc.height == kMovieHeight &&
         desc.linear && desc.pitch != 0;
}

void Loaded() {
  InitFonts();
  InitSelvane();
  if (!g_skip_all_videos) return;
  int changed = 0;
  for (u32 i = 0; i < kMovieEntries; ++i) {
    const u32 entry = games::data::kMovieTable + 8 * i;
    if (!guest::Committed(entry, 8)) {
      logx::Write(Level::Info, "quennet: movie table not recognised at entry %u, videos keep the game's rules", i);
      break;
    }
    const u32 rule = x86_load32(kernel::g_base, entry + 4);
    if (rule >= 3) {
      logx::Write(Level::Info, "quennet: movie table not recognised at entry %u, videos keep the game's rules", i);
      break;
    }
    if (rule != 1) {
      x86_store32(kernel::g_base, entry + 4, 1);
      ++changed;
    }
    if (x86_load32(kernel::g_base, entry) == 0) break;
  }
  logx::Write(Level::Info, "quennet: every video can be skipped (%d table entries changed)", changed);
}

void MovieStart(X86Context& ctx, uint8_t* base, X86Function game) {
  const u32 at = ctx.ecx;
  const std::string name = at ? kernel::ReadCString(at, 260) : std::string();
  if (at) {
    {
      std::lock_guard lock(g_name_lock);
      g_movie_name = name;
    }
    g_movie_new = true;
  }
  game(ctx, base);
  app::MovieSubtitles(name);
  const std::string upper = Upper(name);
  if (g_skip_logos && upper == "LOGOS") {
    ctx.eax = 1;
    const int64_t now = games::clock::SteadyMs();
    g_skip_seen = false;
    g_skip_start = now;
    g_menus_at_skip = InMenus();
    g_skip_until = now + kLogoSkipMs;
    logx::Write(Level::Info, "quennet: movie %s skipped (skip_logos)", upper.c_str());
  }
}

void SkipPress(int port, input::Pad& pad) {
  if (port != 0) return;
  const int64_t until = g_skip_until.load();
  if (until == 0) return;
  const int64_t now = games::clock::SteadyMs();
  const bool seen = g_skip_seen.load();
  const char* why = nullptr;
  if (now > until)
    why = "its 10 s are over";
  else if (seen && !gpu::g_movie.load())
    why = "the logos are over";
  else if (!seen && now - g_skip_start.load() > kFirstFrameMs)
    why = "no movie frame came";
  else if (InMenus() && !g_menus_at_skip.load())
    why = "the menus are up";
  if (why) {
    if (g_skip_until.exchange(0) != 0) logx::Write(Level::Detail, "quennet: logo skip ends (%s)", why);
    return;
  }
  if ((now / 100) % 2 == 0) pad.analog[input::kA] = 255;
}

}  // namespace quennet
