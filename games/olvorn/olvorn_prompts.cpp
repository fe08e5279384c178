// Olvorn's movies and button prompts: the logo and all-movie skips at the game's movie start, the
// widest shape of fitted movies, and the A-button prompt as a PlayStation or Nintendo picture or
// a key cap of the key bound to A.
#include <atomic>
#include <cstring>

#include "app/log.h"
#include "bindings/data.h"
#include "common/prompts.h"
#include "gpu/backend.h"
#include "kernel/guest_view.h"
#include "kernel/kernel.h"
#include "olvorn/olvorn.h"

namespace olvorn {

std::atomic<uint32_t> g_movie_slot{0};

namespace {

using logx::Level;
namespace prompts = games::prompts;

constexpr uint32_t kPlayerState = 0xC0;  // u32: 3 and 4 playing, 4 about to play
constexpr uint32_t kFileName = 0x115;    // the movie's file name
constexpr int kSkipMessages = 20;
std::atomic<int> g_skip_messages{0};

constexpr uint64_t kPromptHash = 0xACA5EACD437FA203ull;
constexpr uint32_t kPromptSide = 32;
// Indexed by family minus kPlayStation, so slot 0 is PlayStation and slot 1 Nintendo.
std::atomic<bool> g_family_logged[2] = {false, false};
std::atomic<bool> g_keys_logged{false};

// Looks at the first four bytes only, so any file name that begins with logo counts. A name that
// can't be read is no logo.
bool IsLogo(uint32_t object) {
  uint8_t name[4];
  if (!guest::Committed(object + kFileName, sizeof name)) return false;
  std::memcpy(name, guest::At(object + kFileName), sizeof name);
  static const char kLogo[] = "logo";
  // Setting bit 0x20 folds capitals to lower case: L, 0x4C, becomes l, 0x6C.
  for (int i = 0; i < 4; ++i)
    if ((name[i] | 0x20) != kLogo[i]) return false;
  return true;
}

}  // namespace

void InitMovieShape() { gpu::g_movie_fit_max.store(4.0f); }

void MovieStart(X86Context& ctx, uint8_t* base, X86Function game) {
  const uint32_t object = ctx.eax;
  // Stored before the choice below, so it names skipped movies too.
  g_movie_slot.store(object);
  const bool all = g_skip_all_videos;
  const bool skip = all || (g_skip_logos && IsLogo(object));
  uint32_t state = 0;
  // A skip needs state 4, about to play. In any other state, or when it can't be read, the game's
  // start runs as usual.
  if (!skip || !guest::Read32(object + kPlayerState, state) || state != 4) {
    game(ctx, base);
    return;
  }
  if (g_skip_messages.fetch_add(1) < kSkipMessages)
    logx::Write(Level::Info, "olvorn: movie skipped (%s)", all ? "skip_all_videos" : "skip_logos");
  // The game's own stop runs in place of its start; the return address is then popped because the
  // start never returns by itself.
  kernel::CallGuest(ctx, games::data::kMovieStop, nullptr, 0);
  ctx.esp += 4;
}

void InitPrompts() {
  // Auto installs the hook too, and Builtin settles the family at each match.
  if (g_button_pictures != prompts::kXbox) gpu::pack::g_builtin = &Builtin;
}

bool Builtin(uint64_t hash, uint32_t width, uint32_t height, gpu::pack::Image& out) {
  // Hash and size must both match, which leaves all other textures alone.
  if (hash != kPromptHash || width != kPromptSide || height != kPromptSide) return false;
  const int family = prompts::Choose(g_button_pictures);
  gpu::pack::Image picture;
  if (family == prompts::kPlayStation || family == prompts::kNintendo) {
    if (!prompts::Decode(family, "A", picture)) return false;
    if (!g_family_logged[family - prompts::kPlayStation].exchange(true))
      logx::Write(Level::Info, "olvorn: %s button picture for %s (%ux%u)", prompts::FamilyName(family), "A",
                  picture.width, picture.height);
  } else if (family == prompts::kKeyboard) {
    if (!prompts::KeyCap(prompts::KeyLabel(keys::kA), prompts::kKeyCap256, picture)) return false;
    if (!g_keys_logged.exchange(true)) logx::Write(Level::Info, "olvorn: keyboard key pictures in the hints");
  } else {
    // Any other family keeps the game's own picture.
    return false;
  }
  // Reached only with a finished picture, so out stays untouched whenever the answer is false.
  prompts::Place(picture, {}, out);
  return true;
}

}  // namespace olvorn
