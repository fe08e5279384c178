// Quennet's port: its bindings' expectations for the shared tests, its Direct3D device data and
// own bodies, its record's settings hooks, and the game functions it hooks (unlock all, damage,
// the main menu's Exit), each run with a stand-in of the game's own function.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <toml++/toml.hpp>

#include "app/ach/ach.h"
#include "app/app.h"
#include "app/cfg/cfg.h"
#include "bindings/data.h"
#include "d3d8/d3d8.h"
#include "games_test.h"
#include "gpu/backend.h"
#include "kernel/dispatch.h"
#include "quennet/quennet.h"

namespace games::test {

// 54 Direct3D rows and 29 render-state setters, 5 x87, 21 sound and 8 controller bindings, and the
// 5 game functions it hooks; the handled list holds the 21 and 59 pseudo ids.
const Counts kBound = {.d3d8 = 83, .math = 5, .dsound = 21, .xapi = 8, .hooks = 5};
const size_t kHandled = 80;
const uint32_t kGamepadTable = 0x00147834, kSecondTable = 0x001478E0;

namespace {

// The game's reference counting, as counts in the resource's first word; the lowest count seen.
uint32_t g_lowest = 0xFFFFFFFF;
void AddRef(X86Context& ctx, uint8_t* base) {
  const uint32_t r = kernel::Args(ctx)[0];
  x86_store32(base, r, x86_load32(base, r) + 1);
  kernel::Return(ctx, 1, 0);
}
void Release(X86Context& ctx, uint8_t* base) {
  const uint32_t r = kernel::Args(ctx)[0];
  x86_store32(base, r, x86_load32(base, r) - 1);
  g_lowest = std::min(g_lowest, x86_load32(base, r));
  kernel::Return(ctx, 1, 0);
}
// The game's menu routines: what the Exit hooks call.
std::vector<std::vector<uint32_t>> g_labels;
uint32_t g_choice = 0;
void MenuItemLabel(X86Context& ctx, uint8_t*) {
  kernel::Args a(ctx);
  g_labels.push_back({a[0], a[1], a[2]});
  kernel::Return(ctx, 3, 0);
}
void MenuChoice(X86Context& ctx, uint8_t*) { kernel::Return(ctx, 2, g_choice); }

}  // namespace

void Prepare() {
  // The launcher's journey values: damage dealt 40%, taken 25% (read once).
  _putenv_s("LANTHORN_VIRTUES", "40,25");
  _putenv_s("LANTHORN_COVENRY", "1");
  dispatch::Bind(d3d::Data().add_ref, &AddRef);
  dispatch::Bind(d3d::Data().release, &Release);
  dispatch::Bind(data::kMenuItemLabel, &MenuItemLabel);
  dispatch::Bind(data::kMenuChoice, &MenuChoice);
}

}  // namespace games::test

namespace {

using namespace games::test;

TEST(Quennet, TheLiveKeysAreTheNineOfTheRecord) {
  ExpectLiveKeys({"graphics.fov", "graphics.draw_distance", "graphics.hud_edges", "gameplay.damage_taken",
                  "gameplay.enemy_damage", "cheats.invulnerable", "cheats.always_devastating",
                  "cheats.infinite_missiles", "cheats.perfect_mode"},
                 {"gameplay.selvane", "graphics.sharp_text"});
}

TEST(Quennet, ASettingsFileWithoutThemStartsWithoutSmooth2dAndMovieSharpening) {
  app::Settings& s = app::Get();
  struct Case {
    const char* text;
    bool smooth;
    int sharpening;
  };
  for (const Case& c : {Case{"[display]\nmode = \"windowed\"\n", false, 0},
                        Case{"[graphics]\nsmooth_2d = true\n", true, 0},
                        Case{"[graphics]\nmovie_sharpening = 40\n", false, 75}}) {
    s.graphics.smooth_2d = true;
    s.graphics.movie_sharpening = 75;
    toml::table t = toml::parse(c.text);
    quennet::LoadTable(t);
    EXPECT_EQ(s.graphics.smooth_2d, c.smooth) << c.text;
    EXPECT_EQ(s.graphics.movie_sharpening, c.sharpening) << c.text;
  }
}

TEST(Quennet, TheDrawDistanceMovesTheFogAtOnce) {
  gpu::g_fog_scale = 1.0f;
  quennet::g_draw_percent = 250;
  quennet::SettingChanged(*app::FindRow("graphics", "fov"));
  EXPECT_EQ(gpu::g_fog_scale.load(), 1.0f);
  quennet::SettingChanged(*app::FindRow("graphics", "draw_distance"));
  EXPECT_EQ(gpu::g_fog_scale.load(), 2.5f);
  quennet::g_draw_percent = 100;
}

TEST(Quennet, UnlockAllAnswersOneOverTheGamesByte) {
  const uint32_t at = At("hook:quennet::UnlockAll");
  OnGameRoutine(at, [](X86Context& ctx) { ctx.eax = 0x12345600; });
  quennet::g_unlock_all = false;
  X86Context ctx = CallBinding(at, Call{{}});
  EXPECT_EQ(ctx.eax, 0x12345600u);
  quennet::g_unlock_all = true;
  ctx = CallBinding(at, Call{{}});
  EXPECT_EQ(ctx.eax, 0x12345601u);
  quennet::g_unlock_all = false;
  OnGameRoutine(at, nullptr);
  EXPECT_EQ(LogCount("quennet: unlock-all byte 0x1DFD40 = "), 1u);
}

TEST(Quennet, TheDamageTakenTableIsScaledByTheSettingAndTheJourney) {
  const uint32_t at = At("hook:quennet::DamageTaken");
  const float table[12] = {1, 2, 3, 4, 10, 20, 30, 40, 100, 200, 300, 400};
  OnGameRoutine(at, [&](X86Context&) {
    std::memcpy(kernel::g_base + games::data::kDamageRanges, table, sizeof table);
  });
  float got[12];
  // 400% of the setting with the journey's 25%: 100, unchanged.
  quennet::g_damage_percent = 400;
  const size_t scaled = LogCount("quennet: damage taken scaled to");
  CallBinding(at, Call{{}});
  std::memcpy(got, kernel::g_base + games::data::kDamageRanges, sizeof got);
  EXPECT_EQ(std::memcmp(got, table, sizeof got), 0);
  EXPECT_EQ(LogCount("quennet: damage taken scaled to"), scaled);
  // 10% with 25%: the product 250 is below 1,000, so 10%, not 2%.
  quennet::g_damage_percent = 10;
  CallBinding(at, Call{{}});
  std::memcpy(got, kernel::g_base + games::data::kDamageRanges, sizeof got);
  for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(got[i], table[i] * 10.0f / 100.0f) << i;
  EXPECT_EQ(LogCount("quennet: damage taken scaled to 10%"), 1u);
  EXPECT_GE(LogCount("quennet: damage taken: easy 1.00-2.00 (co-op 3.00-4.00), normal 10.00-20.00 (30.00-40.00), hard "
                     "100.00-200.00 (300.00-400.00)"),
            2u);
  quennet::g_damage_percent = 100;
  OnGameRoutine(at, nullptr);
}

// Characters in guest memory: a player (its kind field 99) and an enemy, with their health.
constexpr uint32_t kPlayer = 0x00300000, kPlayer2 = 0x00300400, kEnemy = 0x00300800;
void MakeCharacters() {
  for (uint32_t c : {kPlayer, kPlayer2, kEnemy}) std::memset(kernel::g_base + c, 0, 0x200);
  uint16_t player = 99, enemy = 7;
  std::memcpy(kernel::g_base + kPlayer + 122, &player, 2);
  std::memcpy(kernel::g_base + kPlayer2 + 122, &player, 2);
  std::memcpy(kernel::g_base + kEnemy + 122, &enemy, 2);
  Wr(kEnemy + 144, 50);
}

TEST(Quennet, DamagePlayersDealToEnemiesIsScaledAndTheGameSeesTheScaledValue) {
  MakeCharacters();
  const uint32_t at = At("hook:quennet::DamageDealt");
  int32_t seen = 0;
  OnGameRoutine(at, [&](X86Context& ctx) { seen = kernel::Args(ctx).I32(1); });
  // The journey's 40% of damage dealt, times the setting.
  struct Case {
    int setting;
    uint32_t target, attacker;
    int32_t damage, want;
  };
  const Case cases[] = {
      {100, kEnemy, kPlayer, 1, 1},     // 40: 1 x 40 < 50 gives 1
      {150, kEnemy, kPlayer, 1, 1},     // 60: (60 + 50) / 100
      {625, kEnemy, kPlayer, 1, 3},     // 250: (250 + 50) / 100
      {100, kEnemy, kPlayer, 100, 40},  //
      {100, kPlayer, kPlayer, 100, 100},   // a player hitting a player: never scaled
      {100, kPlayer, kEnemy, 100, 100},    // an enemy hitting a player
      {100, kEnemy, 0x05000000, 100, 100}, // an attacker outside the characters' memory
      {100, kEnemy, kPlayer, 0, 0},
      {250, kEnemy, kPlayer, 100, 100},  // 100%: nothing to scale
  };
  for (const Case& c : cases) {
    quennet::g_enemy_damage_percent = c.setting;
    X86Context ctx = CallBinding(at, Call{{c.target, static_cast<uint32_t>(c.damage), c.attacker}});
    EXPECT_EQ(seen, c.want) << c.setting << " " << c.damage;
    EXPECT_EQ(static_cast<int32_t>(Rd(StackTop() + 8)), c.damage) << "the caller's argument is restored";
    EXPECT_EQ(ctx.esp, StackTop());
  }
  // The co-op bonus: both players fought within 5 s, 10% more.
  quennet::g_enemy_damage_percent = 100;
  CallBinding(at, Call{{kEnemy, 100, kPlayer2}});
  EXPECT_EQ(seen, 44);
  CallBinding(at, Call{{kEnemy, 100, kPlayer}});
  EXPECT_EQ(seen, 44);
  EXPECT_EQ(LogCount("quennet: covenry bonus (both players fighting)"), 1u);
  OnGameRoutine(at, nullptr);
}

TEST(Quennet, AnEnemyAPlayerFellsCountsAsDefeated) {
  // The game's function takes the damage off the target's health; a defeat is a player's hit
  // that takes an enemy's health from above 0 to 0 or below, and nothing else.
  MakeCharacters();
  const uint32_t at = At("hook:quennet::DamageDealt");
  OnGameRoutine(at, [](X86Context& ctx) {
    const kernel::Args a(ctx);
    Wr(a[0] + 144, static_cast<uint32_t>(static_cast<int32_t>(Rd(a[0] + 144)) - a.I32(1)));
  });
  quennet::g_enemy_damage_percent = 250;  // with the journey's 40%: damage as given
  struct Case {
    const char* what;
    uint32_t target, attacker;
    int32_t health, damage;
    bool defeat;
  };
  const Case cases[] = {
      {"a hit that leaves health", kEnemy, kPlayer, 50, 20, false},
      {"the hit that fells it", kEnemy, kPlayer, 30, 30, true},
      {"a hit past 0", kEnemy, kPlayer2, 10, 100, true},
      {"an enemy already felled", kEnemy, kPlayer, 0, 10, false},
      {"an enemy felling a player", kPlayer, kEnemy, 10, 100, false},
      {"a player felling a player", kPlayer2, kPlayer, 10, 100, false},
      {"an attacker outside the characters' memory", kEnemy, 0x05000000, 10, 100, false},
  };
  for (const Case& c : cases) {
    Wr(c.target + 144, static_cast<uint32_t>(c.health));
    const uint64_t before = ach::Counter("enemies_defeated");
    CallBinding(at, Call{{c.target, static_cast<uint32_t>(c.damage), c.attacker}});
    EXPECT_EQ(ach::Counter("enemies_defeated"), before + (c.defeat ? 1 : 0)) << c.what;
  }
  quennet::g_enemy_damage_percent = 100;
  OnGameRoutine(at, nullptr);
}

TEST(Quennet, TheMainMenusOnlineItemBecomesExit) {
  const uint32_t built = At("hook:quennet::MainMenuBuilt"), input = At("hook:quennet::MainMenuInput");
  const char online[] = "mainMenuOnline\0Online";
  const char exit[] = "mainMenuExit\0\0\0Exit\0\0";
  // Before the string table is in memory the item has no label, and the game is told each time.
  const size_t missing = LogCount("the string table's Online entry was not found");
  const size_t builds = GameRuns(built);
  g_labels.clear();
  CallBinding(built, Call{{}});
  EXPECT_EQ(LogCount("the string table's Online entry was not found"), missing + 1);
  ASSERT_EQ(g_labels.size(), 1u);
  EXPECT_EQ(g_labels[0], (std::vector<uint32_t>{0, games::data::kMainMenu, 1}));
  // A string table at the end of a page whose next page is committed too.
  const uint32_t table = 0x00330FF8;
  std::memcpy(kernel::g_base + table, online, 21);
  CallBinding(built, Call{{}});
  EXPECT_EQ(std::memcmp(kernel::g_base + table, exit, 21), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(kernel::g_base + table + 15)), "Exit");
  EXPECT_EQ(LogCount("quennet: main menu Exit labelled (string table at 00330FF8"), 1u);
  // Once found, memory is not searched again: an entry elsewhere (even lower) stays as it is,
  // and the string table loaded again at its place is labelled again.
  const uint32_t lower = 0x00320000;
  std::memcpy(kernel::g_base + lower, online, 21);
  std::memcpy(kernel::g_base + table, online, 21);
  CallBinding(built, Call{{}});
  EXPECT_EQ(std::memcmp(kernel::g_base + table, exit, 21), 0);
  EXPECT_EQ(std::memcmp(kernel::g_base + lower, online, 21), 0);
  EXPECT_EQ(LogCount("the string table's Online entry was not found"), missing + 1);
  EXPECT_EQ(LogCount("quennet: main menu Exit labelled"), 1u);
  EXPECT_EQ(LogCount("quennet: main menu shows Exit"), 1u);
  EXPECT_EQ(GameRuns(built), builds + 3);
  std::memset(kernel::g_base + lower, 0, 21);
  // The menu's input goes on to the game unless Exit was chosen.
  const size_t runs = GameRuns(input);
  Wr(games::data::kMenuExitWord, 0);
  CallBinding(input, Call{{6}});  // no Exit item yet
  Wr(games::data::kMenuExitWord, 0x51);
  g_choice = 0x50;
  CallBinding(input, Call{{7}});  // another item chosen
  g_choice = 0x51;
  CallBinding(input, Call{{5}});  // not a choice
  EXPECT_EQ(GameRuns(input), runs + 3);
  Wr(games::data::kMenuExitWord, 0);
}

TEST(Quennet, TheDeviceDataIsTheGames) {
  MakeDevice();
  ClearScratch();
  const uint32_t create = At("hle_Direct3D_CreateDevice");
  std::memset(kernel::g_base + 0x0013A8D0 + 16, 0xAB, 64);  // the device block, written by the game
  const size_t identity = LogCount("d3d: transforms start as the identity");
  X86Context ctx = CallBinding(create, Call{{0, 0, 0, 0, Scratch(0x100), Scratch(0x200)}});
  EXPECT_EQ(ctx.esp, StackTop() + 28);
  EXPECT_EQ(ctx.eax, 0u);
  EXPECT_EQ(Rd(0x0013A8D0 + 16), 0u) << "the device block is cleared again";
  EXPECT_EQ(Rd(0x0013A8C8), 0x0013A8D0u);
  EXPECT_EQ(Rd(Scratch(0x200)), 0x0013A8D0u);
  EXPECT_EQ(LogCount("d3d: transforms start as the identity"), identity) << "logged by the first creation only";
  EXPECT_EQ(Rd(games::data::kDepthWord), 0xFFFFFFu) << "no depth surface";
  EXPECT_EQ(Rd(0x0013C2D4), d3d::g_buffers[1]);
  EXPECT_EQ(Rd(0x0013C2D8), d3d::g_buffers[1]);
  // The back-buffer getter: index -1 the front buffer, an index past the end the last buffer.
  const uint32_t getter = At("games::d3d8::BackBuffer");
  const uint32_t front_refs = Rd(d3d::g_buffers[0]) & 0xFFFF;
  EXPECT_EQ(CallBinding(getter, Call{{0xFFFFFFFF}}).eax, d3d::g_buffers[0]);
  EXPECT_EQ(Rd(d3d::g_buffers[0]) & 0xFFFF, front_refs + 1);
  EXPECT_EQ(CallBinding(getter, Call{{7}}).eax, d3d::g_buffers[d3d::g_buffer_count - 1]);
  // The counted vertex constants: a count of 3 words or less changes nothing; 16 words at 190
  // write 190 and 191 only.
  std::vector<float> data(64, 9.0f);
  std::memcpy(kernel::g_base + Scratch(0x1000), data.data(), data.size() * 4);
  auto& vc = d3d::State().vs_constants;
  vc[189][0] = vc[190][0] = vc[191][0] = -1;
  CallBinding(At("games::d3d8::ConstantsN"), Call{{3}, 190, Scratch(0x1000)});
  EXPECT_EQ(vc[190][0], -1.0f);
  CallBinding(At("games::d3d8::ConstantsN"), Call{{16}, 190, Scratch(0x1000)});
  EXPECT_EQ(vc[189][0], -1.0f);
  EXPECT_EQ(vc[190][0], 9.0f);
  EXPECT_EQ(vc[191][0], 9.0f);
  // Binding the same texture again raises it before dropping the old reference.
  const uint32_t texture = Scratch(0x300);
  Wr(texture, 1);
  const uint32_t stage = At("games::d3d8::StageTexture");
  CallBinding(stage, Call{{2, texture}});
  g_lowest = 0xFFFFFFFF;
  CallBinding(stage, Call{{2, texture}});
  EXPECT_EQ(Rd(texture), 2u);
  EXPECT_EQ(g_lowest, 2u);
  EXPECT_EQ(Rd(0x0013B848 + 8), texture);
  EXPECT_EQ(Rd(0x0013A428) & 0x4800, 0x4800u);
  CallBinding(stage, Call{{2, 0}});
  EXPECT_EQ(Rd(texture), 1u);
}

}  // namespace
