// Saldris's movie start (the opening logos skipped, every movie skippable, the movie's shape
// and subtitles, the count of movies playing), the level-select questions that the unlock_all
// and all_heroes settings answer, the hero a level starts with (SALDRIS_PLAY_AS), and the
// button prompts shown as PlayStation or Nintendo pictures or as key caps.
#include <atomic>
#include <cstdlib>
#include <string>

#include "app/app.h"
#include "app/log.h"
#include "common/prompts.h"
#include "gpu/backend.h"
#include "kernel/guest_view.h"
#include "kernel/kernel.h"
#include "saldris/saldris.h"
#include "text/text.h"

namespace saldris {

std::atomic<int> g_movie_playing{0};

namespace {

using logx::Level;
using u32 = uint32_t;

constexpr u32 kHero = 0x004AB69D;  // 1 Vaskel, 2 Ithrel, 3 Hadrek, 4 Ulmaris
constexpr u32 kCompleted[] = {0x004AB69E, 0x004AB6AD, 0x004AB6BC, 0x004AB6CB};  // per hero, a byte per level
constexpr const char* kNames[] = {"?", "Vaskel", "Ithrel", "Hadrek", "Ulmaris"};

u32 g_screen = 0;  // the last level-select screen the hero question saw

u32 Word(u32 a) {
  u32 v = 0;
  guest::Read32(a, v);
  return v;
}
uint8_t Byte(u32 a) { return guest::Committed(a, 1) ? kernel::g_base[a] : 0; }
bool Within(u32 a, u32 from, u32 to) { return a >= from && a < to; }

// The level a level-select screen object selects for; -1 for no object.
int LevelOf(u32 screen) {
  u32 level = 0;
  if (screen < 0x10000 || !guest::Read32(screen + 20, level)) return -1;
  return static_cast<int>(level);
}

bool EndsWith(const std::string& s, const char* tail) {
  const size_t n = std::char_traits<char>::length(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Answers a question of the game's own: EAX as given, the return address popped (the caller
// pops the arguments).
void Answer(X86Context& ctx, u32 eax) {
  ctx.eax = eax;
  ctx.esp += 4;
}

}  // namespace

bool HeroQuestion(u32 caller) {
  static constexpr u32 kRanges[][2] = {
      {0x00074F20, 0x00074F65}, {0x00075080, 0x00075105}, {0x00075250, 0x000752A0}, {0x00075430, 0x00075490},
      {0x00075540, 0x00075578}, {0x000758A0, 0x000758F3}, {0x00075917, 0x00075970}, {0x000760DE, 0x000762A0},
      {0x00076740, 0x00076790}, {0x00076800, 0x00076850}, {0x00076CCA, 0x00076D41}, {0x00077893, 0x0007789B},
  };
  for (const auto& r : kRanges)
    if (Within(caller, r[0], r[1])) return true;
  return false;
}

bool Opened(int level) {
  if (level < 2 || level > 14 || !g_all_heroes) return false;
  for (u32 hero : kCompleted)
    if (Byte(hero + static_cast<u32>(level)) == 1) return true;
  return false;
}

int MovieShape(const std::string& name) {
  return (name.size() >= 4 && EndsWith(name, "int")) || name == "death" || name == "makingof" ? 2 : 0;
}

// Movie start (name, mode); the caller pops.
void MovieStart(X86Context& ctx, uint8_t* base, X86Function game) {
  const u32 name_at = Word(ctx.esp + 4);
  const std::string name = kernel::ReadCString(name_at, 260);
  if (name_at && g_skip_logos && name == "logos") {
    logx::Write(Level::Info, "saldris: opening logos skipped (skip_logos)");
    return Answer(ctx, 1);
  }
  if (g_skip_all_videos && Word(ctx.esp + 8) == 1 && guest::Committed(ctx.esp + 8, 4))
    x86_store32(base, ctx.esp + 8, 0);
  logx::Write(Level::Detail, "saldris: movie %s (mode %u)", name.c_str(), Word(ctx.esp + 8));
  gpu::g_movie_shape.store(MovieShape(name));
  app::MovieSubtitles(name);
  g_movie_playing.fetch_add(1);
  gpu::g_movie.store(true);
  game(ctx, base);
  const int before = g_movie_playing.fetch_sub(1);
  gpu::g_movie.store(before >= 2);
  logx::Write(Level::Detail, "saldris: movie %s ended", name.c_str());
}

// The level-select screen (ECX) asks whether a hero may be chosen.
void HeroOffered(X86Context& ctx, uint8_t* base, X86Function game) {
  if (HeroQuestion(Word(ctx.esp))) {
    g_screen = ctx.ecx;
    const int level = LevelOf(ctx.ecx);
    if (Opened(level)) {
      LOG_LIMITED(8, Level::Detail, "saldris: level %u completed: every hero offered (all_heroes)",
                  static_cast<u32>(level));
      return Answer(ctx, 1);
    }
  }
  game(ctx, base);
}

// Whether something (a level, a hero, an extra: the kind) is open for a hero.
void Unlocked(X86Context& ctx, uint8_t* base, X86Function game) {
  const u32 caller = Word(ctx.esp), kind = Byte(ctx.esp + 4), hero = Word(ctx.esp + 8);
  if (hero >= 1 && hero <= 4 && g_unlock_all && kind <= 14 && InMenus()) {
    LOG_LIMITED(1, Level::Detail, "saldris: every level open (unlock_all)");
    return Answer(ctx, (ctx.eax & ~0xFFu) | 1);
  }
  if ((kind == 11 || kind == 13) && hero >= 1 && hero <= 3 && g_all_heroes && HeroQuestion(caller)) {
    int level;
    if (Within(caller, 0x00075540, 0x00075578))
      level = static_cast<int>(ctx.esi);
    else
      level = LevelOf(Within(caller, 0x00076CCA, 0x00076D41) ? ctx.esi : g_screen);
    if (Opened(level)) return Answer(ctx, (ctx.eax & ~0xFFu) | 1);
  }
  game(ctx, base);
}

int HeroByName(const char* value) {
  if (!value) return 0;
  for (int i = 1; i <= 4; ++i)
    if (text::SameLetters(value, kNames[i])) return i;
  return 0;
}

// A level starts with the current hero (argument 1: 0 for a normal start).
void LevelWithHero(X86Context& ctx, uint8_t* base, X86Function game) {
  static const int forced = HeroByName(std::getenv("SALDRIS_PLAY_AS"));
  if (forced && Word(ctx.esp + 8) == 0 && guest::Committed(kHero, 1)) {
    const uint8_t old = base[kHero];
    base[kHero] = static_cast<uint8_t>(forced);
    if (old != forced)
      logx::Write(Level::Detail, "saldris: playing as %s (SALDRIS_PLAY_AS) instead of %s", kNames[forced],
                  old < 5 ? kNames[old] : "?");
  }
  game(ctx, base);
}

namespace {

namespace prompts = games::prompts;

// The game's A, B, X and Y prompts: three plain buttons of 32 texels, and three framed icons of
// 64 whose button takes 204 of the replacement's 256 pixels, 20 from the left and 28 from the top.
struct Known {
  uint64_t hash;
  uint32_t side;
  const char* button;
  prompts::Placement at;
};
constexpr Known kKnown[] = {
    {0xDE68B21786D495C1ull, 32, "A", {0, 0, 1.0f}},
    {0xCE41150702D5DD62ull, 32, "B", {0, 0, 1.0f}},
    {0xA1BF0DC4C267BBE0ull, 32, "X", {0, 0, 1.0f}},
    {0x548332F9B3DF50B1ull, 64, "A", {0.078125f, 0.109375f, 0.796875f}},
    {0x73A802AADE5D5690ull, 64, "X", {0.078125f, 0.109375f, 0.796875f}},
    {0x1FF51BFF42DD7FF7ull, 64, "Y", {0.078125f, 0.109375f, 0.796875f}},
};
constexpr size_t kKnownCount = sizeof kKnown / sizeof kKnown[0];

std::atomic<int> g_keys_logged{0};
std::atomic<uint32_t> g_rows_logged{0};

bool KeyCap(const char* button, gpu::pack::Image& out) {
  static const struct {
    const char* button;
    keys::Action action;
  } kActions[] = {{"A", keys::kA}, {"B", keys::kB}, {"X", keys::kX}, {"Y", keys::kY}};
  for (const auto& a : kActions)
    if (std::string(button) == a.button) return prompts::KeyCap(prompts::KeyLabel(a.action), prompts::kKeyCap256, out);
  return false;
}

bool Builtin(uint64_t hash, uint32_t width, uint32_t height, gpu::pack::Image& out) {
  size_t row = 0;
  while (row < kKnownCount && kKnown[row].hash != hash) ++row;
  if (row == kKnownCount || width != kKnown[row].side || height != kKnown[row].side) return false;
  const Known& k = kKnown[row];
  const int family = prompts::Choose(g_button_pictures);
  gpu::pack::Image picture;
  if (family == prompts::kKeyboard) {
    if (!KeyCap(k.button, picture)) return false;
    if (g_keys_logged.fetch_add(1) == 0) logx::Write(Level::Info, "saldris: keyboard key pictures in the hints");
  } else if (family == prompts::kPlayStation || family == prompts::kNintendo) {
    if (!prompts::Decode(family, k.button, picture)) return false;
    if (!(g_rows_logged.fetch_or(1u << row) & (1u << row)))
      logx::Write(Level::Info, "saldris: %s button picture for %s (%ux%u)", prompts::FamilyName(family), k.button,
                  width, height);
  } else {
    return false;
  }
  prompts::Place(picture, k.at, out);
  return true;
}

}  // namespace

void InitPrompts() {
  if (g_button_pictures != prompts::kXbox) gpu::pack::g_builtin = Builtin;
}

}  // namespace saldris
