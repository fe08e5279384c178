// Belmark's movies: the opening logos skipped on request, movie frames told to the graphics front
// end, and the subtitles of each movie; the game's file opens also feed the deeds.
#include <atomic>
#include <string>

#include "app/app.h"
#include "app/log.h"
#include "belmark/belmark.h"
#include "common/movie_watch.h"
#include "gpu/backend.h"
#include "gpu/state.h"
#include "gpu/texture.h"

namespace belmark {

namespace {

using logx::Level;

constexpr uint32_t kYuy2 = 0x24;
std::atomic<int> g_kind{0};  // 0 no movie file open, 1 a 4:3 movie, 2 a letterboxed film
std::atomic<int> g_logo_lines{0};

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

void Watch(const gpu::State& state) {
  WideHud(state);
  gpu::TextureDesc desc;
  if (g_kind.load() != 0 && state.textures[0] && gpu::Describe(state.textures[0], desc) && desc.format == kYuy2 &&
      desc.width == 640 && desc.height == 480) {
    games::movie_watch::Frame(0);
    return;
  }
  games::movie_watch::Other();
}

const bool g_watch = [] {
  gpu::g_draw_observer = Watch;
  return true;
}();

}  // namespace

void FileOpened(const char* guest_path) {
  AchievementsFile(guest_path);
  PromptsFile(guest_path);
  const std::string path = guest_path ? guest_path : "";
  size_t at = path.find("\\movies\\");
  if (at == std::string::npos) at = path.find("\\Movies\\");
  if (at == std::string::npos) return;
  const std::string rest = Lower(path.substr(at + 8));
  if (rest.find("start_menu") != std::string::npos) {
    if (g_kind.exchange(0) != 0) logx::Write(Level::Detail, "belmark: movie %s (%s)", rest.c_str(), "title screen background");
    return;
  }
  const bool film = rest.find("fmv_") != std::string::npos;
  const size_t slash = rest.find_last_of('\\');
  std::string name = slash == std::string::npos ? rest : rest.substr(slash + 1);
  name = name.substr(0, name.find('.'));
  app::MovieSubtitles(name);
  g_kind = film ? 2 : 1;
  logx::Write(Level::Detail, "belmark: movie %s (%s)", rest.c_str(), film ? "letterboxed film" : "4:3");
}

}  // namespace belmark

// In the game's start-up sequence, with EAX its step (0..4 while the logos play, 5 when done).
bool BELMARK_LogoEnded(X86Context& ctx, uint8_t*) {
  if (belmark::g_skip_logos && ctx.eax <= 4) {
    ctx.eax = 5;
    if (belmark::g_logo_lines.fetch_add(1) == 0) logx::Write(logx::Level::Detail, "belmark: opening logos skipped");
  }
  return false;
}
