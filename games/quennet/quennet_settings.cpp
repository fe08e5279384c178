// Quennet's init and setting-changed hooks and the game functions its settings work through: the
// PC game's settings file found and, on request, its settings brought over; the draw distance
// applied at once, the unlock of every level and character, the damage scaling (with the
// launcher's journey values and its co-op bonus), and the main menu's Exit.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/app.h"
#include "app/cfg/cfg.h"
#include "bindings/data.h"
#include "common/damage.h"
#include "common/settings.h"
#include "gpu/backend.h"
#include "kernel/guest_view.h"
#include "kernel/memory.h"
#include "quennet/quennet.h"
#include "quennet/quennet_ini.h"
#include "quennet_fix_ini.h"
#include "text/text.h"

namespace quennet {

namespace {

using logx::Level;
using u32 = uint32_t;

u32 Load(u32 a) { return mem::IsCommitted(a) ? x86_load32(kernel::g_base, a) : 0; }
void Store(u32 a, u32 v) {
  if (mem::IsCommitted(a)) x86_store32(kernel::g_base, a, v);
}
uint16_t Load16(u32 a) {
  uint16_t v = 0;
  if (mem::IsCommitted(a)) std::memcpy(&v, kernel::g_base + a, 2);
  return v;
}

// A character of the game: an address it can be at, whether it is a player, and its health.
bool ValidCharacter(u32 c) { return c >= 0x10000 && c <= 0x3FFFFFF; }
bool Player(u32 c) { return ValidCharacter(c) && Load16(c + 122) == 99; }
int32_t Health(u32 c) { return static_cast<int32_t>(Load(c + 144)); }

}  // namespace

void SettingChanged(const cfg::Desc& row) {
  if (cfg::Id(row) == "graphics.draw_distance") gpu::g_fog_scale.exchange(static_cast<float>(g_draw_percent) / 100.0f);
}

// --- Unlock all ----------------------------------------------------------------------------------------

void UnlockAll(X86Context& ctx, uint8_t* base, X86Function game) {
  game(ctx, base);
  static std::atomic<int> calls{0};
  if (calls.fetch_add(1) == 0)
    logx::Write(Level::Detail, "quennet: unlock-all byte 0x1DFD40 = %u, debug respawn byte 0x1DFD41 = %u",
                ctx.eax & 0xFF,
                mem::IsCommitted(games::data::kUnlockDebugByte) ? base[games::data::kUnlockDebugByte] : 0u);
  if (g_unlock_all) ctx.eax = (ctx.eax & ~0xFFu) | 1;
}

// --- Damage --------------------------------------------------------------------------------------------

void DamageTaken(X86Context& ctx, uint8_t* base, X86Function game) {
  game(ctx, base);
  const u32 table = games::data::kDamageRanges;
  if (!mem::IsCommitted(table) || !mem::IsCommitted(table + 47)) return;
  float f[12];
  std::memcpy(f, base + table, sizeof f);
  logx::Write(Level::Info,
              "quennet: damage taken: easy %.2f-%.2f (co-op %.2f-%.2f), normal %.2f-%.2f (%.2f-%.2f), hard %.2f-%.2f "
              "(%.2f-%.2f)",
              f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11]);
  const u32 p = games::DamagePercent(static_cast<u32>(g_damage_percent), ach::VirtueTaken());
  if (p == 100) return;
  for (float& v : f) v = v * static_cast<float>(p) / 100.0f;
  std::memcpy(base + table, f, sizeof f);
  logx::Write(Level::Info, "quennet: damage taken scaled to %u%%", static_cast<u32>(g_damage_percent));
}

namespace {

// The last two players who hit an enemy, with the time of their last hit (the combat thread's).
struct Hitter {
  u32 who = 0;
  int64_t at = 0;
};
Hitter g_hitters[2];

int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Both players fought within the last 5 s.
bool BothFighting(u32 attacker) {
  const int64_t now = Now();
  Hitter* slot = nullptr;
  for (Hitter& h : g_hitters)
    if (h.who == attacker) slot = &h;
  if (!slot) slot = g_hitters[0].at < g_hitters[1].at ? &g_hitters[0] : &g_hitters[1];
  *slot = {attacker, now};
  const Hitter &a = g_hitters[0], &b = g_hitters[1];
  constexpr int64_t kWindow = 5000000000;
  return a.who && b.who && a.who != b.who && now - a.at <= kWindow && now - b.at <= kWindow;
}

}  // namespace

void DamageDealt(X86Context& ctx, uint8_t* base, X86Function game) {
  const u32 esp = ctx.esp;
  const kernel::Args a(esp);
  const u32 target = a[0], attacker = a[2];
  const int32_t damage = a.I32(1);
  u32 e = static_cast<u32>(g_enemy_damage_percent) * ach::VirtueDealt() / 100;
  const bool player_hits_enemy = Player(attacker) && target && !Player(target);
  if (ach::CovenryOn() && player_hits_enemy && BothFighting(attacker)) {
    e = e * 110 / 100;
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) logx::Write(Level::Detail, "quennet: covenry bonus (both players fighting)");
  }
  if (e != 100 && player_hits_enemy && damage > 0) {
    const int64_t product = int64_t{damage} * e;
    const int32_t scaled = product < 50 ? 1 : static_cast<int32_t>((product + 50) / 100);
    Store(esp + 8, static_cast<u32>(scaled));
    static std::atomic<int> logged{0};
    if (logged.fetch_add(1) < 2)
      logx::Write(Level::Detail, "quennet: hit by a player %d scaled to %d (EnemyDamage %u%%)", damage, scaled, e);
  }
  // A player felling an enemy counts as a defeat: its health was above 0 and no longer is.
  const bool player_hits_character = Player(attacker) && ValidCharacter(target) && !Player(target);
  const int32_t health = player_hits_character ? Health(target) : 0;
  game(ctx, base);
  Store(esp + 8, static_cast<u32>(damage));
  if (player_hits_character && health > 0 && Health(target) <= 0) EnemyDefeated();
}

// --- The main menu's Exit ------------------------------------------------------------------------------

namespace {

constexpr char kOnline[] = "mainMenuOnline\0Online";  // 21 bytes
constexpr char kExit[] = "mainMenuExit\0\0\0Exit\0\0";
constexpr u32 kLabelSize = 21;
static_assert(sizeof kOnline == kLabelSize + 1 && sizeof kExit == kLabelSize + 1);

u32 g_label = 0;  // where the string table's entry was found

// The first "mainMenuOnline" entry in committed guest memory below 64 MiB, or 0. The memory is
// walked by runs of pages; an entry may reach over into the next page only when that page is
// committed too.
u32 FindOnline(const uint8_t* base) {
  constexpr u32 kPage = 4096, kFrom = 0x10000, kTo = 0x4000000, kCommitted = 0x1000;
  for (u32 at = kFrom; at < kTo;) {
    mem::RegionInfo run;
    if (!mem::Query(at, run) || run.size == 0) {
      at += kPage;
      continue;
    }
    const u32 end = static_cast<u32>(std::min<uint64_t>(uint64_t{run.base} + run.size, kTo));
    if (run.state == kCommitted) {
      const u32 last = end < kTo && mem::IsCommitted(end) ? end - 1 : end - kLabelSize;
      for (u32 p = run.base; p <= last; ++p)
        if (base[p] == 'm' && std::memcmp(base + p, kOnline, kLabelSize) == 0) return p;
    }
    at = std::max(end, at + kPage);
  }
  return 0;
}

}  // namespace

void MainMenuBuilt(X86Context& ctx, uint8_t* base, X86Function game) {
  game(ctx, base);
  const auto start = std::chrono::steady_clock::now();
  // Found at an earlier build and still there (labelled, or loaded again at the same place):
  // memory is not searched again. A string table that has gone from there is looked for anew.
  const bool in_place = g_label && guest::Committed(g_label, kLabelSize) &&
                        (std::memcmp(base + g_label, kOnline, kLabelSize) == 0 ||
                         std::memcmp(base + g_label, kExit, kLabelSize) == 0);
  if (in_place) {
    if (std::memcmp(base + g_label, kOnline, kLabelSize) == 0) std::memcpy(base + g_label, kExit, kLabelSize);
  } else if (const u32 at = FindOnline(base)) {
    std::memcpy(base + at, kExit, kLabelSize);
    g_label = at;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    logx::Write(Level::Info, "quennet: main menu Exit labelled (string table at %08X, %.1f ms)", at, ms);
  } else if (!g_label) {
    logx::Write(Level::Info,
                "quennet: main menu Exit: the string table's Online entry was not found, the item has no label");
  }
  const u32 args[3] = {0, games::data::kMainMenu, 1};
  kernel::CallGuest(ctx, games::data::kMenuItemLabel, args, 3);
  static std::atomic<bool> logged{false};
  if (!logged.exchange(true)) logx::Write(Level::Info, "quennet: main menu shows Exit");
}

void MainMenuInput(X86Context& ctx, uint8_t* base, X86Function game) {
  const u32 input = kernel::Args(ctx)[0];
  const u32 exit = Load(games::data::kMenuExitWord);
  if ((input == 6 || input == 7) && exit) {
    const u32 args[2] = {0, games::data::kMainMenu};
    if (kernel::CallGuest(ctx, games::data::kMenuChoice, args, 2) == exit) {
      logx::Write(Level::Info, "quennet: Exit chosen on the main menu");
      logx::Flush();
      // The program ends as when its window closes (the display mode restored, achievements and
      // the log flushed); the kernel's end waits for that a bounded time, then ends it itself.
      if (kernel::g_blocking) kernel::g_blocking(false);
      kernel::Shutdown(0);
    }
  }
  game(ctx, base);
}

// --- The PC game's settings file -----------------------------------------------------------------------

std::filesystem::path g_ini_file;

namespace {

// The fix's file and the launcher's are a few kilobytes; larger files are not read.
constexpr uint64_t kMaxIniBytes = 4u << 20;

// A QuennetFix.ini as the fix reads it.
bool ReadIni(const std::filesystem::path& path, ini::File& file, std::string& why) {
  std::string text;
  switch (app::ReadWholeFile(path, text, kMaxIniBytes)) {
    case app::ReadResult::Ok:
      break;
    case app::ReadResult::TooLarge:
      why = "is larger than 4 MB, which no settings file of the fix is";
      return false;
    case app::ReadResult::Missing:
      why = "not found";
      return false;
    case app::ReadResult::Failed:
      why = "couldn't be read";
      return false;
  }
  file = ini::Parse(text);
  return true;
}

using ini::Reader;

// The offered row of a setting (not one only stored).
bool Offered(const char* section, const char* key) {
  const cfg::Desc* row = app::FindRow(section, key);
  const auto& rows = app::Rows();
  return row && std::find(rows.begin(), rows.end(), row) != rows.end();
}

bool AllDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The fix's keyboard keys by the port's keyboard actions.
constexpr std::pair<const char*, const char*> kKeys[] = {
    {"MoveForward", "move_up"},  {"MoveBack", "move_down"},     {"MoveLeft", "move_left"},
    {"MoveRight", "move_right"}, {"Walk", "walk"},              {"SpeedAttack", "a"},
    {"PhysicalAttack", "b"},     {"Parry", "x"},                {"FierceAttack", "y"},
    {"Action", "black"},         {"JumpBack", "white"},         {"RangedAttack", "left_trigger"},
    {"KillingMove", "right_trigger"}, {"Pause", "start"},       {"Back", "back"},
    {"Special", "left_stick"},   {"RightStick", "right_stick"}, {"MenuUp", "dpad_up"},
    {"MenuDown", "dpad_down"},   {"MenuLeft", "dpad_left"},     {"MenuRight", "dpad_right"},
};

void Apply(Reader& r) {
  app::Settings& s = app::Get();
  auto& d = s.display;
  auto& g = s.graphics;
  r.Text("Graphics", "Screen", d.screen);
  r.Word("Graphics", "DisplayMode", d.mode, {"fullscreen", "borderless", "windowed"});
  r.Int("Graphics", "Width", d.width, 0, 16384);
  r.Int("Graphics", "Height", d.height, 0, 16384);
  r.Int("Graphics", "RefreshRate", d.refresh, 0, 500);
  r.Bool("Graphics", "VSync", d.vsync);
  r.Int("Graphics", "RenderScale", d.render_percent, 50, 300);
  if (r.Int("Graphics", "MSAA", g.anti_aliasing, 0, 8) && !IsMsaaLevel(g.anti_aliasing)) g.anti_aliasing = kMsaaOff;
  r.Int("Graphics", "AnisotropicFiltering", g.anisotropic_filtering, 0, 16);
  r.Float("Graphics", "TextureLODBias", g.lod_bias, static_cast<float>(kTextureLodBiasLowest),
          static_cast<float>(kTextureLodBiasHighest));
  r.Int("Graphics", "Sharpening", g.sharpening, 0, kSharpeningHighest);
  r.Float("Graphics", "Brightness", g.brightness, 0.5f, 2.0f);
  r.Word("Graphics", "ColourLook", g.colour_look, {"original", "film", "vivid", "dark"});
  r.Int("Graphics", "ColourLookStrength", g.look_strength, 0, 100);
  r.Bool("Graphics", "WidescreenFix", g.widescreen);
  r.Int("Graphics", "FieldOfView", g_fov_percent, 70, 150);
  r.Int("Graphics", "DrawDistance", g_draw_percent, 50, 800);
  r.Bool("Graphics", "HUDEdges", g_hud_edges);
  r.Bool("System", "OneCore", s.system.one_core);
  r.Word("Language", "Subtitles", g_subtitles, games::Languages());
  r.Bool("Graphics", "SharperText", g_sharp_text);
  g.smooth_2d = false;
  r.Bool("Graphics", "SmoothMenus", g.smooth_2d);
  int target = g_fps, limiter = 1;
  r.Int("Frame", "TargetFPS", target, 0, 1000);
  r.Int("Frame", "Limiter", limiter, 0, 1);
  g_fps = limiter == 1 ? target : 30;
  r.Bool("Frame", "ShowFPS", d.show_fps);
  r.Word("Video", "MovieDisplay", g.movie_display, {"auto", "stretch", "4:3", "zoom"});
  r.Int("Video", "SharperMovies", g.movie_sharpening, 0, 100);
  r.Int("Video", "CutsceneAudioDelay", g.cutscene_audio_delay, 0, 500);
  r.Bool("Video", "AllowSkippingAllVideos", g_skip_all_videos);
  r.Int("Gamepad", "Vibration", s.input.vibration, 0, 100);
  r.Int("Gamepad", "StickDeadzone", s.input.stick_deadzone, 0, 50);
  r.Int("Gamepad", "TriggerThreshold", s.input.trigger_threshold, 0, 90);
  r.Bool("Gamepad", "SecondController", g_second_controller);
  std::string names;
  if (r.Text("Gamepad", "ButtonNames", names)) {
    names = text::Lower(names);
    g_button_pictures = names == "xbox" || names == "original" ? 1
                        : names == "playstation"               ? 2
                        : names == "nintendo"                  ? 3
                        : names == "keyboard"                  ? 4
                                                               : 0;
  }
  ImportControls([&r](const char* section, const char* key) { return r.Get(section, key); });
  r.Int("Gameplay", "DamageTaken", g_damage_percent, 10, 500);
  r.Int("Gameplay", "EnemyDamage", g_enemy_damage_percent, 10, 500);
  r.Bool("Gameplay", "UnlockAll", g_unlock_all);
  r.Bool("Gameplay", "AllHeroes", g_all_heroes);
  r.Bool("Gameplay", "Selvane", g_selvane);
  r.Bool("Cheats", "Invulnerable", g_cheat_invulnerable);
  r.Bool("Cheats", "InfiniteMissiles", g_cheat_missiles);
  r.Bool("Cheats", "AlwaysDevastating", g_cheat_devastating);
  r.Bool("Cheats", "PerfectMode", g_cheat_perfect);
  r.Bool("Window", "PauseInBackground", s.window.pause_unfocused);
  r.Bool("Window", "MuteInBackground", s.window.mute_unfocused);
  r.Bool("Window", "BackgroundController", s.window.background_input);
  r.Bool("Keyboard", "MouseAim", s.keyboard.mouse_aim);
  r.Int("Keyboard", "MouseSensitivity", s.keyboard.mouse_sensitivity, 10, 400);
  r.Bool("Keyboard", "MouseInvertY", s.keyboard.mouse_invert_y);
  r.Bool("Keyboard", "MouseMenus", s.keyboard.mouse_menus);
  r.Bool("Keyboard", "Enabled", s.keyboard.enabled);
  r.Int("Keyboard", "Player", s.keyboard.player, 1, 2);
  for (const auto& [ini_key, action] : kKeys)
    for (int n = 0; n < app::kKeyActionCount; ++n)
      if (std::strcmp(app::kKeyActions[n].name, action) == 0) r.Text("Keyboard", ini_key, s.keyboard.keys[n]);
  r.Bool("Achievements", "Notify", s.achievements.notify);
  // The presence rows only where the port offers them, and an application id only of digits.
  if (Offered("discord", "enabled")) r.Bool("Discord", "Enabled", s.discord.enabled);
  if (const std::string* id = r.Get("Discord", "AppId"); id && Offered("discord", "app_id")) {
    if (AllDigits(*id))
      r.Text("Discord", "AppId", s.discord.app_id);
    else
      logx::Write(Level::Warning, "quennet: [Discord] AppId \"%s\" is not an application id, it is not brought over",
                  id->c_str());
  }
  r.Bool("Textures", "Dump", s.textures.dump);
  r.Bool("Textures", "Replace", s.textures.replace);
}

// A number the fix takes freely but this port offers as a choice (a frame rate, a filtering level,
// a render scale) becomes the nearest choice, the lower of two as near, so that the settings file
// holds a value the port reads back.
void NearestChoices() {
  for (const cfg::Desc* d : app::Rows()) {
    if (d->type != cfg::kChoice || !d->i || !cfg::NumericChoices(*d) || cfg::ChoiceIndex(*d) >= 0) continue;
    const int was = *d->i;
    int best = -1;
    long long best_gap = 0, best_value = 0;
    for (size_t n = 0; n < d->choices.size(); ++n) {
      const long long v = std::atoi(d->choices[n]), gap = v > was ? v - was : was - v;
      if (best >= 0 && (gap > best_gap || (gap == best_gap && v >= best_value))) continue;
      best = static_cast<int>(n), best_gap = gap, best_value = v;
    }
    if (best < 0) continue;
    cfg::SelectChoice(*d, best);
    logx::Write(Level::Info, "quennet: %s %d is not offered here, %s taken", cfg::Id(*d).c_str(), was,
                d->choices[static_cast<size_t>(best)]);
  }
}

bool ApplyIni(const std::filesystem::path& path) {
  ini::File file;
  std::string why;
  if (!ReadIni(path, file, why)) {
    if (why == "not found")
      logx::Write(Level::Info, "quennet: settings file %s not found", app::PathText(path).c_str());
    else
      logx::Write(Level::Info, "quennet: settings file %s %s", app::PathText(path).c_str(), why.c_str());
    return false;
  }
  Reader r{file};
  Apply(r);
  NearestChoices();
  logx::Write(Level::Info, "quennet: %d settings from %s (Quennet Fix's file)", r.taken, app::PathText(path).c_str());
  return true;
}

bool RegularFile(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

std::filesystem::path PcIni() {
  if (!app::Args().ini.empty()) return app::Args().ini;
  const std::filesystem::path parent = app::ExeDir().parent_path();
  std::string text;
  if (app::ReadWholeFile(parent / "Lanthorn.ini", text, kMaxIniBytes) == app::ReadResult::Ok)
    for (const std::string& folder : ini::PcFolders(text)) {
      const std::filesystem::path file = std::filesystem::path(text::Wide(folder)) / "QuennetFix.ini";
      if (RegularFile(file)) return file;
    }
  if (RegularFile(parent / "QuennetFix.ini")) return parent / "QuennetFix.ini";
  return {};
}

[[noreturn]] void End(unsigned code) {
  logx::Flush();
  std::fflush(nullptr);
  app::EndProcess(code);
}

}  // namespace

void Init() {
  g_ini_file = PcIni();
  if (!g_ini_file.empty())
    logx::Write(Level::Info, "quennet: the PC game's settings file %s (for its Data folder)",
                app::PathText(g_ini_file).c_str());
  const std::filesystem::path& import = app::Args().import_ini;
  if (!import.empty()) {
    if (!ApplyIni(import)) End(1);
    std::string why;
    if (!app::Save(&why)) End(1);
    logx::Write(Level::Info, "quennet: settings brought over from %s into %s", app::PathText(import).c_str(),
                app::PathText(app::SettingsFile()).c_str());
    End(0);
  }
  InitFrameRate();
  InitCamera();
  InitPrompts();
}

}  // namespace quennet
