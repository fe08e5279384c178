// Quennet's port: its bindings' expectations for the shared tests, its Direct3D device data and
// own bodies, its record's settings hooks, and the game functions it hooks (unlock all, damage,
// the main menu's Exit), each run with a stand-in of the game's own function.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>
#include <toml++/toml.hpp>

#include "app/ach/ach.h"
#include "app/app.h"
#include "app/cfg/cfg.h"
#include "bindings/data.h"
#include "common/clock.h"
#include "d3d8/d3d8.h"
#include "games_test.h"
#include "gpu/backend.h"
#include "kernel/dispatch.h"
#include "quennet/quennet.h"
#include "quennet/quennet_progress.h"
#include "quennet/quennet_selvane.h"
#include "quennet_scenes.h"

namespace games::test {

// 54 Direct3D rows and 29 render-state setters, 5 x87, 21 sound and 8 controller bindings, and the
// 7 game functions it hooks (with the presentation wait and the frame clock); the handled list
// holds the 21 and 59 pseudo ids.
const Counts kBound = {.d3d8 = 83, .math = 5, .dsound = 21, .xapi = 8, .hooks = 16};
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

// The clocks the frame-rate hooks read, moved by the tests.
std::atomic<int64_t> g_ms{100000000}, g_ns{5000000000};
const games::clock::Source kFakeClock = {[] { return g_ms.load(); }, [] { return g_ns.load(); }};

void Prepare() {
  // The launcher's journey values: damage dealt 40%, taken 25% (read once).
  _putenv_s("LANTHORN_VIRTUES", "40,25");
  _putenv_s("LANTHORN_COVENRY", "1");
  dispatch::Bind(d3d::Data().add_ref, &AddRef);
  dispatch::Bind(d3d::Data().release, &Release);
  dispatch::Bind(data::kMenuItemLabel, &MenuItemLabel);
  dispatch::Bind(data::kMenuChoice, &MenuChoice);
  games::clock::Use(&kFakeClock);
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

// --- Frame rate ------------------------------------------------------------------------------------

namespace {

float RdF(uint32_t a) {
  const uint32_t v = Rd(a);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}
void WrF(uint32_t a, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  Wr(a, v);
}

// The stage texture routine the presentation wait calls: the stages and textures it was given.
std::vector<std::pair<uint32_t, uint32_t>> g_stages;
void StageTexture(X86Context& ctx, uint8_t*) {
  const kernel::Args a(ctx);
  g_stages.push_back({a[0], a[1]});
  kernel::Return(ctx, 2, 0);
}

// A call of the hook at `address` with `back` as its return address.
X86Context CallFrom(uint32_t address, uint32_t back) {
  const games::Binding* b = nullptr;
  for (const char* name : {"hook:quennet::PresentWait", "hook:quennet::FrameClock"}) {
    const games::Binding* f = FindBinding(name);
    if (f && f->address == address) b = f;
  }
  X86Context ctx;
  if (!b) {
    ADD_FAILURE() << "no hook at " << address;
    return ctx;
  }
  ctx.esp = StackTop();
  Wr(ctx.esp, back);
  b->host(ctx, kernel::g_base);
  return ctx;
}

}  // namespace

TEST(Quennet, ThePresentationOfTheFrameRoutineUnbindsCountsAndWaitsOnlyAtThirty) {
  const uint32_t at = At("hook:quennet::PresentWait");
  EXPECT_EQ(at, 0x000BF1A0u);
  const X86Function stage = dispatch::Find(games::data::kStageTexture);
  dispatch::Bind(games::data::kStageTexture, &StageTexture);
  const std::vector<std::pair<uint32_t, uint32_t>> unbound = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
  struct Case {
    int fps;
    uint32_t back;
    bool own;  // the game's routine runs
    bool waits;
  };
  const Case cases[] = {
      {30, 0x000D0400, false, true},
      {60, 0x000D0400, false, false},
      {0, 0x000D0400, false, false},
      {30, 0x000D0401, true, false},
      {60, 0x00012345, true, false},
  };
  for (const Case& c : cases) {
    quennet::g_fps = c.fps;
    quennet::InitFrameRate();
    g_stages.clear();
    Wr(games::data::kFrameCounter, 41);
    const size_t own = GameRuns(at);
    // The wait for the vertical blank blocks the guest thread: the kernel is told.
    int blocked = 0;
    const auto blocking = kernel::g_blocking;
    kernel::g_blocking = [&](bool done) { blocked += done ? 0 : 1; };
    const X86Context ctx = CallFrom(at, c.back);
    kernel::g_blocking = blocking;
    const std::string what = std::to_string(c.fps) + " fps from " + std::to_string(c.back);
    EXPECT_EQ(GameRuns(at), own + (c.own ? 1 : 0)) << what;
    if (c.own) {
      EXPECT_TRUE(g_stages.empty()) << what;
      EXPECT_EQ(Rd(games::data::kFrameCounter), 41u) << what;
      continue;
    }
    EXPECT_EQ(ctx.esp, StackTop() + 4) << what;
    EXPECT_EQ(g_stages, unbound) << what;
    EXPECT_EQ(Rd(games::data::kFrameCounter), 42u) << what;
    EXPECT_EQ(blocked, c.waits ? 1 : 0) << what;
  }
  dispatch::Bind(games::data::kStageTexture, stage);
  quennet::g_fps = 30;
  quennet::InitFrameRate();
  EXPECT_GE(LogCount("quennet: frame rate 60 (the console's is 30)"), 2u);
  EXPECT_GE(LogCount("quennet: frame rate unlimited (the console's is 30)"), 1u);
  EXPECT_EQ(LogCount("quennet: frame rate 30"), 0u);
}

TEST(Quennet, TheFrameClockCountsRealTimeAt1200TicksASecondAwayFromThirty) {
  const uint32_t at = At("hook:quennet::FrameClock");
  EXPECT_EQ(at, 0x0009EB20u);
  const uint32_t clock = games::data::kFrameClock;
  quennet::g_fps = 30;
  quennet::InitFrameRate();
  const size_t own = GameRuns(at);
  EXPECT_EQ(CallFrom(at, 0x1234).esp, StackTop());
  EXPECT_EQ(GameRuns(at), own + 1) << "at 30 fps the game's own clock runs";

  quennet::g_fps = 60;
  quennet::InitFrameRate();
  Wr(clock + 8, 0), Wr(clock + 12, 0), Wr(clock + 16, 0);
  Wr(games::data::kFrameCopySource, 777);
  EXPECT_EQ(CallFrom(at, 0x1234).esp, StackTop() + 4);  // the first call: no time
  EXPECT_EQ(GameRuns(at), own + 1) << "replaced";
  EXPECT_EQ(Rd(clock), 777u);
  EXPECT_EQ(Rd(clock + 12), 0u);
  struct Step {
    const char* what;
    int64_t ns;
    bool reset;
    uint32_t ticks;
    float seconds;
  };
  const Step steps[] = {
      {"a pause of 5 s counts 0.1 s", 5000000000, false, 120, 0.1f},
      {"25 ms are 30 ticks", 25000000, false, 150, 0.025f},
      {"a frame at 60", 16666667, false, 170, 0.016666667f},
      {"a reset", 1000000, true, 40, 0.033366702f},
  };
  for (const Step& s : steps) {
    g_ns += s.ns;
    if (s.reset) kernel::g_base[clock + 8] = 1;
    CallFrom(at, 0x1234);
    EXPECT_EQ(Rd(clock + 12), s.ticks) << s.what;
    EXPECT_FLOAT_EQ(RdF(clock + 4), s.seconds) << s.what;
    EXPECT_EQ(kernel::g_base[clock + 8], 0u) << s.what;
  }
  EXPECT_EQ(Rd(clock + 4), 0x3D08AB86u) << "the reset frame's seconds";
  EXPECT_NEAR(RdF(clock + 16), 0.04f, 0.001f) << "the fraction carried";
  quennet::g_fps = 30;
  quennet::InitFrameRate();
}

TEST(Quennet, TheMenuRepeatMovesAtMostThirtyTimesASecond) {
  const uint32_t counter = games::data::kMenuRepeat;
  X86Context ctx;
  // One frame of the game's menu input: the hook, then the game's raise of the counter.
  auto frame = [&] {
    QUENNET_MenuRepeat(ctx, kernel::g_base);
    Wr(counter, Rd(counter) + 1);
  };
  quennet::g_fps = 30;
  quennet::InitFrameRate();
  Wr(counter, 0);
  for (int i = 0; i < 10; ++i) frame();
  EXPECT_EQ(Rd(counter), 10u) << "at 30 the game's own count";

  quennet::g_fps = 60;
  quennet::InitFrameRate();
  frame();  // the first call: no time yet
  Wr(counter, 0);
  for (int i = 0; i < 60; ++i) {
    g_ms += (i % 3 == 2) ? 16 : 17;  // 60 frames in one second
    frame();
  }
  EXPECT_GE(Rd(counter), 29u);
  EXPECT_LE(Rd(counter), 30u);
  Wr(counter, 0);
  g_ms += 4000;  // a loading screen
  frame();
  EXPECT_EQ(Rd(counter), 1u) << "a long gap counts as one step";
  g_ms += 1;
  frame();
  EXPECT_EQ(Rd(counter), 1u) << "and not more";
  quennet::g_fps = 30;
  quennet::InitFrameRate();
}

TEST(Quennet, TheSlideHooksCompareWithThresholdsOfTheFramesSeconds) {
  const uint32_t object = Scratch(0x100);
  ClearScratch();
  const double nan = std::nan("");
  struct Case {
    const char* what;
    float t;    // the object's frame seconds
    double st0;  // ST(0) before the hook
    bool (*hook)(X86Context&, uint8_t*);
    uint16_t bits;  // C3 C2 C0 after a compare
    bool pops;
  };
  // Thresholds: slide 3.0e-5 and rest 0.003 below t = 0.001, else min(t, 0.1) x 0.03 and x 3.
  const Case cases[] = {
      {"above the slide threshold", 1.0f / 60, 0.001, QUENNET_SlideCompare, 0x0000, false},
      {"below it", 1.0f / 60, 0.0004, QUENNET_SlideCompare, 0x0100, false},
      {"equal", 0.02f, double(0.02f * 0.03f), QUENNET_SlideCompare, 0x4000, false},
      {"unordered", 0.02f, nan, QUENNET_SlideCompare, 0x4500, false},
      {"a tiny frame", 0.0005f, 2.0e-5, QUENNET_SlideComparePop, 0x0100, true},
      {"a long frame is held to 0.1 s", 0.5f, 0.0031, QUENNET_SlideComparePop, 0x0000, true},
      {"rest below", 1.0f / 60, 0.04, QUENNET_SlideRest, 0x0100, true},
      {"rest of a tiny frame", 0.0005f, 0.004, QUENNET_SlideRest, 0x0000, true},
      {"rest held to 0.1 s", 0.5f, 0.29, QUENNET_SlideRest, 0x0100, true},
  };
  quennet::g_fps = 60;
  quennet::InitFrameRate();
  for (const Case& c : cases) {
    X86Context ctx;
    ctx.esi = object;
    WrF(object + 1740, c.t);
    ctx.x87_top = 5;
    ctx.st[5] = c.st0;
    ctx.x87_status = 0x3A87;  // other bits the compare keeps, C0 C2 C3 set
    EXPECT_TRUE(c.hook(ctx, kernel::g_base)) << c.what;
    EXPECT_EQ(ctx.x87_status & 0x4500, c.bits) << c.what;
    EXPECT_EQ(ctx.x87_status & ~0x4500, 0x3A87 & ~0x4500) << c.what;
    EXPECT_EQ(ctx.x87_top, c.pops ? 6u : 5u) << c.what;
  }
  struct Load {
    float t;
    float s;
  };
  for (const Load& l : {Load{0.0005f, 3.0e-5f}, Load{1.0f / 60, (1.0f / 60) * 0.03f}, Load{2.0f, 0.1f * 0.03f}}) {
    X86Context ctx;
    ctx.esi = object;
    WrF(object + 1740, l.t);
    ctx.x87_top = 5;
    EXPECT_TRUE(QUENNET_SlideLoad(ctx, kernel::g_base));
    EXPECT_EQ(ctx.x87_top, 4u);
    EXPECT_FLOAT_EQ(static_cast<float>(ctx.st[4]), l.s) << l.t;
  }
  quennet::g_fps = 30;
  quennet::InitFrameRate();
  X86Context ctx;
  ctx.esi = object;
  ctx.x87_top = 5;
  for (auto hook : {QUENNET_SlideCompare, QUENNET_SlideComparePop, QUENNET_SlideLoad, QUENNET_SlideRest,
                    QUENNET_FrameWait})
    EXPECT_FALSE(hook(ctx, kernel::g_base)) << "at 30 the game's own instruction runs";
  EXPECT_EQ(ctx.x87_top, 5u);
  quennet::g_fps = 60;
  quennet::InitFrameRate();
  EXPECT_TRUE(QUENNET_FrameWait(ctx, kernel::g_base)) << "at 60 the spin loop is left";
  quennet::g_fps = 30;
  quennet::InitFrameRate();
}

// --- Deeds ------------------------------------------------------------------------------------------

TEST(Quennet, TheDeedsAreTheLevelsTheHeroesTheFourOfTheGameAndTheSharedOnes) {
  const std::vector<ach::Def>& list = app::kGame.achievements;
  struct Row {
    const char* id;
    const char* title;
    const char* description;
  };
  // The launcher's journey table reads these ids and titles; both Ashen Gates share one deed.
  const Row rows[] = {
      {"level_tarrow_keep", "Tarrow Keep", "Complete Tarrow Keep."},
      {"level_road_to_vellmoor", "Road to Vellmoor", "Complete Road to Vellmoor."},
      {"level_tarnhollow", "Escape from Tarnhollow", "Complete Escape from Tarnhollow."},
      {"level_gloamway", "The Gloamway", "Complete the Gloamway."},
      {"level_gloam_lord", "The Gloam Lord", "Complete the Gloam Lord."},
      {"level_ashen_gate", "The Ashen Gate", "Complete the Ashen Gate."},
      {"level_top_of_the_wall", "Top of the Wall", "Complete Top of the Wall."},
      {"level_barbican", "The Barbican", "Complete the Barbican."},
      {"level_quillmoor_fields", "Quillmoor Fields", "Complete Quillmoor Fields."},
      {"level_spinners_lair", "Spinner's Lair", "Complete Spinner's Lair."},
      {"level_korrath_pass", "Korrath Pass", "Complete Korrath Pass."},
      {"level_ember_rift", "The Ember Rift", "Complete the Ember Rift."},
      {"hero_vaskel", "Vaskel", "Complete a level as Vaskel."},
      {"hero_ithrel", "Ithrel", "Complete a level as Ithrel."},
      {"hero_hadrek", "Hadrek", "Complete a level as Hadrek."},
      {"hero_orrick", "Orrick", "Complete a level as Orrick."},
      {"hero_tobin", "Tobin", "Complete a level as Tobin."},
      {"hero_wendel", "Wendel", "Complete a level as Wendel."},
      {"hero_rolo", "Rolo", "Complete a level as Rolo (a hero you unlock)."},
      {"hero_cobb", "Cobb", "Complete a level as Cobb (a hero you unlock)."},
      {"hero_dathen", "Dathen", "Complete a level as Dathen (a hero you unlock)."},
      {"coop", "Side by Side", "Complete a level in co-op."},
      {"hero_level_10", "Seasoned Hero", "Raise a hero to level 10."},
      {"every_level", "Quennet", "Complete every level."},
      {"every_level_every_hero", "Every Path Walked", "Complete every level with every hero."},
  };
  std::vector<ach::Def> shared;
  ach::SharedDeeds(shared);
  const size_t own = sizeof rows / sizeof rows[0];
  ASSERT_EQ(list.size(), own + shared.size());
  for (size_t i = 0; i < own; ++i) {
    EXPECT_STREQ(list[i].id, rows[i].id);
    EXPECT_STREQ(list[i].title, rows[i].title) << rows[i].id;
    EXPECT_STREQ(list[i].description, rows[i].description) << rows[i].id;
  }
  for (size_t i = 0; i < shared.size(); ++i) EXPECT_STREQ(list[own + i].id, shared[i].id);
}

TEST(Quennet, APollRoundEarnsDeedsAndCompletesOnlyLevelsNewSinceTheLastRound) {
  using quennet::progress::Hero;
  using quennet::progress::Poller;
  using Ids = std::vector<std::string>;
  auto ids = [](const std::vector<const char*>& v) { return Ids(v.begin(), v.end()); };
  auto has = [](const std::vector<const char*>& v, const char* id) {
    for (const char* x : v)
      if (std::strcmp(x, id) == 0) return true;
    return false;
  };
  Poller poller;
  bool (*no_fate)(const char*) = [](const char*) { return false; };
  Hero heroes[9] = {};
  heroes[0].mask = 1 << 0;  // Tarrow Keep
  heroes[3].coop = 1 << 4;  // Quillmoor Fields in co-op
  heroes[3].level = 100.0f;
  quennet::progress::Round r = poller.Poll(heroes, no_fate);
  EXPECT_TRUE(r.done.empty()) << "what the first round finds was done before";
  EXPECT_EQ(ids(r.unlock), (Ids{"hero_vaskel", "hero_orrick", "level_tarrow_keep", "level_quillmoor_fields", "coop"}))
      << "a hero at level 100 is not a seasoned hero's";

  // The Gloamway (bit 1) done by two heroes, and the Ashen Gate (bit 3) by one of them in co-op.
  heroes[1].mask = 1 << 1;
  heroes[2].mask = 1 << 1 | 1 << 3 | 0xE000;  // bits above the 13 levels are not levels
  heroes[2].coop = 1 << 5;
  heroes[2].level = 10.0f;
  r = poller.Poll(heroes, no_fate);
  EXPECT_EQ(ids(r.done), (Ids{"level_gloamway", "level_gloamway", "level_ashen_gate", "level_ashen_gate"}));
  EXPECT_TRUE(has(r.unlock, "hero_level_10"));
  EXPECT_TRUE(has(r.unlock, "hero_ithrel"));
  EXPECT_FALSE(has(r.unlock, "every_level"));
  r = poller.Poll(heroes, no_fate);
  EXPECT_TRUE(r.done.empty()) << "nothing new";

  for (Hero& h : heroes) h.mask = 0x1FFF;
  heroes[8].mask = 0x0FFF;
  r = poller.Poll(heroes, no_fate);
  EXPECT_TRUE(has(r.unlock, "every_level"));
  EXPECT_FALSE(has(r.unlock, "every_level_every_hero"));
  EXPECT_EQ(r.done.size(), 12u + 12 + 11 + 13 * 5 + 12) << "each hero's new bits";
  heroes[8].coop = 0x1000;
  r = poller.Poll(heroes, no_fate);
  EXPECT_TRUE(has(r.unlock, "every_level_every_hero"));
  EXPECT_EQ(ids(r.done), (Ids{"level_ember_rift"}));
  EXPECT_FALSE(has(r.unlock, "fate_all"));
  r = poller.Poll(heroes, [](const char*) { return true; });
  EXPECT_TRUE(has(r.unlock, "fate_all")) << "every level done on Fate";
}

TEST(Quennet, ThePollerReadsTheHeroRecordsOfGuestMemory) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / "lanthorn-quennet-deeds";
  fs::remove_all(folder);
  fs::create_directories(folder);
  ach::Setup s;
  s.folder = folder;
  s.game_title = "Quennet Xbox";
  s.defs = app::kGame.achievements;
  ach::Start(s);
  const uint32_t records = games::data::kHeroRecords;
  for (uint32_t h = 0; h < 9; ++h)
    for (uint32_t w = 0; w < 15; ++w) Wr(records + h * 60 + w * 4, 0);
  quennet::progress::Poller poller;
  quennet::PollProgress(poller);
  ach::LevelStarted("level_barbican");
  const uint64_t done = ach::Counter("completed@level_barbican");
  Wr(records + 8 * 60, 1 << 8);  // Dathen completes the Barbican
  WrF(records + 5 * 60 + 24, 12.0f);
  quennet::PollProgress(poller);
  EXPECT_TRUE(ach::Has("hero_dathen"));
  EXPECT_TRUE(ach::Has("level_barbican"));
  EXPECT_TRUE(ach::Has("hero_level_10"));
  EXPECT_FALSE(ach::Has("hero_wendel"));
  EXPECT_EQ(ach::Counter("completed@level_barbican"), done + 1);
}

TEST(Quennet, TheScenesTheGameOpensTellThePresence) {
  struct Case {
    const char* path;
    const char* activity;
    const char* state;
  };
  const Case cases[] = {
      {"d:\\data\\game\\dad\\cas03.scx", "", ""},
      {"d:\\data\\player\\char_tqb.scx", "", ""},  // a hero chosen in the front end
      {"d:\\data\\game\\qlm\\qlm02.scx", "Quillmoor Fields", "As Tobin"},
      {"d:\\data\\game\\globscen.scx", "Quillmoor Fields", "As Tobin"},
      {"d:\\data\\player\\char_dzq.scx", "Quillmoor Fields", "As Dathen"},
      {"d:\\data\\player\\char_xyz.scx", "Quillmoor Fields", "As Dathen"},
      {"d:\\data\\game\\glo\\glo02.scx", "The Gloamway", "As Dathen"},
      {"d:\\data\\game\\kor\\kor01.scx", "Korrath Pass", "As Dathen"},
      {"d:\\data\\game\\oqb\\oqb01.scx", "A secret level", "As Dathen"},
      {"d:\\data\\sound\\tar01.scx", "A secret level", "As Dathen"},
      {"d:\\data\\game\\tar\\tar01.xbm", "A secret level", "As Dathen"},
      {"d:\\data\\game\\tar\\tar01.scx", "Tarrow Keep", "As Dathen"},
      {"d:\\data\\game\\zzz\\zzz01.scx", "", ""},
      {"d:\\data\\player\\char_vqa.scx", "", ""},
  };
  for (const Case& c : cases) {
    quennet::AchievementsFile(c.path);
    EXPECT_EQ(quennet::Activity(), c.activity) << c.path;
    EXPECT_EQ(quennet::ActivityState(), c.state) << c.path;
  }
  EXPECT_GE(LogCount("achievements: level level_quillmoor_fields started"), 1u);
  EXPECT_EQ(app::kGame.activity, &quennet::Activity);
  EXPECT_EQ(app::kGame.activity_state, &quennet::ActivityState);
}

// --- Selvane in Dathen's place ------------------------------------------------------------------------

namespace {

using namespace quennet_scenes;
using scxtest::Get32;
using Bytes = std::vector<uint8_t>;

// The data of the first resource of a name whose data passes a test.
template <typename Test>
bool Resource(const Bytes& file, const char* name, Bytes& data, Test test) {
  for (const auto& r : quennet::scx::Read(file))
    if (r.name == name && quennet::scx::Data(file, r, data) && test(data)) return true;
  return false;
}
bool Marker(const Bytes& mesh, const char* text) {
  return mesh.size() > 800 && std::memcmp(&mesh[796], text, std::strlen(text)) == 0;
}

std::map<std::string, Bytes> g_disc;
bool ReadFake(const std::string& path, Bytes& bytes) {
  const auto f = g_disc.find(path);
  if (f == g_disc.end()) return bytes.clear(), false;
  bytes = f->second;
  return true;
}

}  // namespace

TEST(Quennet, HerFigureIsBoundToHisRigWithHisBowAndPictures) {
  namespace sv = quennet::selvane;
  sv::Pieces her;
  std::string message;
  ASSERT_TRUE(sv::FindPieces(Level(), her, message)) << message;
  EXPECT_TRUE(Marker(her.mesh, "SELa")) << "her mesh, not his in the same level";

  std::array<int, 256> map;
  const Bytes his_rig = Rig(kHisRig, HisBones()), his_mesh = Mesh("DZQ", kHisRig, {HisBody()});
  ASSERT_TRUE(sv::BoneMap(her, his_rig, his_mesh, map, message)) << message;
  for (int i = 0; i < 21; ++i) EXPECT_EQ(map[i], 21 - i) << "bone " << i << " by its key";
  EXPECT_EQ(map[21], 0) << "the key he lacks takes his bone of the pair";
  EXPECT_EQ(map[30], 7) << "a bone outside her skeleton takes his nearest centre";
  EXPECT_EQ(map[40], -1) << "a bone without vertices stays unmapped";

  Bytes out;
  ASSERT_TRUE(sv::BuildHero(HeroFile("DZQ", true, true), her, out, message));
  EXPECT_EQ(message, "");
  Bytes mesh, pack, events;
  ASSERT_TRUE(Resource(out, "scbm", mesh, [](const Bytes& m) { return Marker(m, "SELa"); }));
  EXPECT_EQ(Get32(mesh, 128), kHisRig);
  std::vector<uint64_t> vertices;
  ASSERT_TRUE(quennet::scx::Vertices(mesh, vertices));
  ASSERT_EQ(vertices.size(), 23u + 2);
  EXPECT_EQ(mesh[vertices[5] + 16], 16) << "her bone 5 is his 16";
  EXPECT_EQ(mesh[vertices[22] + 16], 7);
  EXPECT_EQ(mesh[vertices[22] + 17], 18);
  EXPECT_EQ(mesh[vertices[0] + 17], 255) << "no second bone stays none";
  EXPECT_EQ(Get32(mesh, 808), 3u) << "her part and his bow and arrows";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&mesh[940 + 16])), "01RNGD000_BOW");
  EXPECT_EQ(mesh.size() % 1024, 0u);
  EXPECT_EQ(Get32(mesh, 660), mesh.size() - 664);
  ASSERT_TRUE(Resource(out, "txfs", pack, [](const Bytes&) { return true; }));
  for (const char* name : {"selamapa", "dathmapb", "dathmapd", "dathmape"}) {
    quennet::scx::Texture t;
    EXPECT_TRUE(quennet::scx::FindTexture(pack, name, t)) << name;
  }
  ASSERT_TRUE(Resource(out, "evt ", events, [](const Bytes&) { return true; }));
  uint32_t args[4];
  for (uint32_t k = 0; k < 4; ++k) args[k] = Get32(events, 32 + 16 * k + 12);
  EXPECT_EQ(Get32(events, args[0] + 4), 8u) << "0, 2 becomes 0, 8";
  EXPECT_EQ(Get32(events, args[1] + 4), 2u);
  EXPECT_EQ(Get32(events, args[2] + 4), 3u);
  EXPECT_EQ(Get32(events, args[3] + 4), 2u) << "another event";

  // Without his bow pictures: her pack and mesh alone.
  ASSERT_TRUE(sv::BuildHero(HeroFile("DZQ", false, false), her, out, message));
  EXPECT_EQ(message, "his bow could not be added");
  ASSERT_TRUE(Resource(out, "scbm", mesh, [](const Bytes& m) { return Marker(m, "SELa"); }));
  EXPECT_EQ(Get32(mesh, 808), 1u);
}

TEST(Quennet, TheBuilderLogsEachFailureAndKeepsTheDiscsFiles) {
  namespace sv = quennet::selvane;
  g_disc = {{"d:\\Data\\Game\\qlm\\qlm02.scx", Level()},
            {"d:\\Data\\Player\\Char_Dzq.scx", HeroFile("DZQ", false, true)},
            {"d:\\Data\\Player\\Foll_Dzq.scx", HeroFile("DZQ", true, false)},
            {"d:\\Data\\Game\\Dad\\cas03.scx", HeroFile("DZQx", true, false)},  // no room for her
            {"d:\\Data\\Game\\GlobScen.scx", HudFile()}};
  sv::Files files = sv::BuildAll(&ReadFake);
  EXPECT_TRUE(files.hero && files.follower && files.hud);
  EXPECT_FALSE(files.menu);
  EXPECT_EQ(LogCount("quennet: Selvane: Char_Dzq.scx: his bow could not be added"), 1u);
  EXPECT_EQ(LogCount("quennet: Selvane: the character select keeps Dathen's figure (her textures do not fit in "
                     "the menu's file)"),
            1u);
  EXPECT_EQ(LogCount("quennet: Selvane in Dathen's place: hero file ready, co-op file ready, character select his, "
                     "HUD face ready"),
            1u);
  Bytes face;
  ASSERT_TRUE(Resource(*files.hud, "txfg", face, [](const Bytes&) { return true; }));
  quennet::scx::Texture t;
  ASSERT_TRUE(quennet::scx::FindTexture(face, "dathen", t));
  const Bytes rgba = quennet::scx::DecodeDxt(std::span(face).subspan(t.offset), 64, 64, 12);
  ASSERT_EQ(rgba.size(), 64u * 64 * 4);
  EXPECT_EQ(rgba[(20 * 64 + 16) * 4 + 3], 255) << "her face inside the ellipse";
  EXPECT_EQ(rgba[(63 * 64 + 63) * 4 + 3], 0) << "transparent outside";

  // With room in the character select: all four; her mesh there too.
  g_disc["d:\\Data\\Game\\Dad\\cas03.scx"] = HeroFile("DZQx", true, false, 40000);
  files = sv::BuildAll(&ReadFake);
  ASSERT_TRUE(files.menu);
  EXPECT_EQ(files.menu->size(), g_disc["d:\\Data\\Game\\Dad\\cas03.scx"].size()) << "changed in place";
  Bytes mesh;
  EXPECT_TRUE(Resource(*files.menu, "scbm", mesh, [](const Bytes& m) { return Get32(m, 128) == kHisRig; }));

  // Damaged and missing files, each at its own step: one line each, nothing built from it.
  struct Case {
    const char* what;
    const char* path;
    size_t keep;  // bytes kept of the file; SIZE_MAX: removed
    const char* line;
  };
  const Case cases[] = {
      {"her textures missing", "d:\\Data\\Game\\qlm\\qlm02.scx", 0,
       "quennet: Selvane: Dathen stays Dathen (her mesh not found in qlm02.scx)"},
      {"the hero file cut short", "d:\\Data\\Player\\Char_Dzq.scx", 3000,
       "quennet: Selvane: Char_Dzq.scx stays Dathen's (Dathen's textures not found)"},
      {"no co-op file", "d:\\Data\\Player\\Foll_Dzq.scx", SIZE_MAX,
       "quennet: Selvane: Data\\Player\\Foll_Dzq.scx not read"},
      {"no HUD", "d:\\Data\\Game\\GlobScen.scx", SIZE_MAX, "quennet: Selvane: Data\\Game\\GlobScen.scx not read"},
      {"no character select", "d:\\Data\\Game\\Dad\\cas03.scx", SIZE_MAX,
       "quennet: Selvane: Data\\Game\\Dad\\cas03.scx not read"},
  };
  for (const Case& c : cases) {
    const auto disc = g_disc;
    if (c.keep == SIZE_MAX)
      g_disc.erase(c.path);
    else
      g_disc[c.path].resize(c.keep);
    const size_t before = LogCount(c.line);
    sv::BuildAll(&ReadFake);
    EXPECT_EQ(LogCount(c.line), before + 1) << c.what;
    g_disc = disc;
  }
}

TEST(Quennet, CutScenesNeverBuildHalfAFileAndLeaveTheInPlaceFilesAlone) {
  namespace sv = quennet::selvane;
  sv::Pieces her;
  std::string message;
  ASSERT_TRUE(sv::FindPieces(Level(), her, message));
  const Bytes hero = HeroFile("DZQ", true, true), menu = HeroFile("DZQx", true, false, 40000), hud = HudFile();
  for (size_t cut = 0; cut < hero.size(); cut += 509) {
    Bytes part(hero.begin(), hero.begin() + ptrdiff_t(cut)), out;
    if (sv::BuildHero(part, her, out, message)) {
      EXPECT_FALSE(out.empty()) << cut;
    }
  }
  for (const Bytes* whole : {&menu, &hud}) {
    for (size_t cut = 0; cut < whole->size(); cut += 1021) {
      Bytes part(whole->begin(), whole->begin() + ptrdiff_t(cut));
      const Bytes before = part;
      const bool built = whole == &menu ? sv::BuildMenu(part, her, message) : sv::BuildPortrait(part, her, message);
      if (!built) {
        EXPECT_EQ(part, before) << "a failed build changes nothing, cut at " << cut;
      }
      EXPECT_EQ(part.size(), before.size()) << cut;
    }
  }
  const Bytes level = Level();
  for (size_t cut = 0; cut < level.size(); cut += 733) {
    sv::Pieces p;
    if (sv::FindPieces(Bytes(level.begin(), level.begin() + ptrdiff_t(cut)), p, message)) {
      EXPECT_FALSE(p.mesh.empty() || p.rig.empty() || p.textures.empty()) << cut;
    } else {
      EXPECT_EQ(message.rfind("her ", 0), 0u) << message;
    }
  }
}

TEST(Quennet, AGuestOpenOfAHeroFileWaitsForTheBuilderWithinABound) {
  namespace sv = quennet::selvane;
  const auto bound = std::chrono::milliseconds(300);
  {
    sv::Shelf shelf;
    EXPECT_EQ(shelf.Serve("\\data\\game\\tar\\tar01.scx", bound), nullptr) << "other files at once";
    const auto built = std::make_shared<const Bytes>(Bytes{1, 2, 3});
    sv::File served;
    std::thread guest(
        [&] { served = shelf.Serve("\\device\\cdrom0\\data\\player\\char_dzq.scx", std::chrono::seconds(30)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    shelf.Publish({built, nullptr, nullptr, nullptr});
    guest.join();
    EXPECT_EQ(served, built);
    EXPECT_EQ(shelf.Serve("\\data\\player\\foll_dzq.scx", bound), nullptr) << "not built: the disc's";
  }
  sv::Shelf never;
  const size_t before = LogCount("was not built in time; the disc's file is used");
  EXPECT_EQ(never.Serve("d:\\data\\game\\dad\\cas03.scx", bound), nullptr);
  EXPECT_EQ(LogCount("was not built in time; the disc's file is used"), before + 1);
  EXPECT_EQ(quennet::SelvaneText("dathen"), 0u) << "the setting is off";
}
