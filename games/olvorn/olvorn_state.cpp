// Where Olvorn is, told by the files it opens and reads: the current scene (and whether it is the
// front end), each movie as it starts (its shape and zoom), and, from every draw, whether a movie
// is playing, with one art shot of each story movie.
#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "app/app.h"
#include "common/clock.h"
#include "gpu/backend.h"
#include "kernel/guest_view.h"
#include "olvorn/olvorn.h"
#include "text/text.h"

namespace olvorn {

namespace {

using logx::Level;

constexpr uint32_t kPlayerState = 0xC0;
constexpr int64_t kSameMovieMs = 5000;  // reads of movie files closer than this are one movie
constexpr int64_t kArtShotMs = 2500;    // how far into a story movie its art shot is taken

std::mutex g_lock;  // g_scene, g_vid_name, g_vid_started, g_art_asked
std::string g_scene;
std::atomic<bool> g_front{false};
std::string g_vid_name;
int64_t g_vid_started = 0;
bool g_art_asked = false;
std::atomic<int64_t> g_vid_read{0};

bool EndsWith(const char* path, size_t n, const char* a, const char* b) {
  if (n < 4) return false;
  const char* tail = path + n - 4;
  return std::strcmp(tail, a) == 0 || std::strcmp(tail, b) == 0;
}

// A picture's file name from a movie name: only lower-case letters, digits, '_' and '-', so a
// name taken from a guest path cannot lead out of the art folder.
std::string ArtName(const std::string& name) {
  std::string out;
  for (char c : name)
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') out += c;
  return out;
}

bool Playing(uint32_t object) {
  uint32_t state = 0;
  return guest::Read32(object + kPlayerState, state) && (state == 3 || state == 4);
}

void Observe(const gpu::State&) {
  const uint32_t object = g_movie_slot.load();
  if (!object) {
    if (gpu::g_movie.exchange(false)) logx::Write(Level::Info, "olvorn: movie %s", "over");
    return;
  }
  const bool playing = Playing(object);
  if (playing != gpu::g_movie.load()) {
    gpu::g_movie.store(playing);
    logx::Write(Level::Info, "olvorn: movie %s", playing ? "playing" : "over");
    if (!playing) return;
  } else if (!playing) {
    return;
  }
  std::string name;
  {
    std::lock_guard lock(g_lock);
    if (g_art_asked || g_vid_name.empty() || g_vid_name == "logo" ||
        games::clock::SteadyMs() - g_vid_started < kArtShotMs)
      return;
    g_art_asked = true;
    name = ArtName(g_vid_name);
  }
  if (name.empty()) return;
  const std::filesystem::path path = app::ExeDir() / "art" / (name + ".png");
  std::error_code error;
  if (std::filesystem::exists(path, error) || error) return;
  std::lock_guard lock(gpu::g_art_shot_lock);
  gpu::g_art_shot = text::Utf8(path.wstring());  // the presenter reads it as UTF-8
}

}  // namespace

std::string SceneName(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

void FileOpened(const char* path) {
  if (!path) return;
  const size_t n = std::strlen(path);
  if (!EndsWith(path, n, ".scx", ".SCX")) return;
  const std::string name = SceneName(path);
  if (name == "globscen" || name == "loadonce") return;
  const bool front = name.compare(0, 3, "e98") == 0;
  {
    std::lock_guard lock(g_lock);
    if (name == g_scene) return;
    g_scene = name;
  }
  g_front.store(front);
  logx::Write(Level::Info, "olvorn: scene %s%s", name.c_str(), front ? " (front end)" : "");
  BattleScene();
  if (!front) AchievementsScene(name);
}

std::string Scene() {
  std::lock_guard lock(g_lock);
  return g_scene;
}

bool InMenus() { return g_front.load(); }

std::string Activity() {
  if (g_front.load()) return {};
  const char* title = AreaTitle(Scene());
  return title ? title : "";
}

void FileRead(const char* path) {
  if (!path) return;
  const size_t n = std::strlen(path);
  if (!EndsWith(path, n, ".vid", ".VID")) return;
  const int64_t now = games::clock::SteadyMs();
  const int64_t last = g_vid_read.load();
  if (last != 0 && now - last < kSameMovieMs) {
    g_vid_read.store(now);
    return;
  }
  const std::string name = SceneName(path);
  const bool logo = name == "logo";
  gpu::g_movie_shape.store(0);
  gpu::g_movie_fit_zoom.store(logo ? 1.0f : static_cast<float>(g_movie_zoom) / 100.0f);
  logx::Write(Level::Info, "olvorn: movie %s (fit, zoom %u%%)", name.c_str(),
              logo ? 100u : static_cast<unsigned>(g_movie_zoom));
  {
    std::lock_guard lock(g_lock);
    g_vid_name = name;
    g_vid_started = now;
    g_art_asked = false;
  }
  g_vid_read.store(now);
}

void InitMovies() { gpu::g_draw_observer = &Observe; }

}  // namespace olvorn
