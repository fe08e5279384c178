// Quennet's port: its bindings' expectations for the shared tests, its Direct3D device data and
// own bodies, its record's settings hooks, and the game functions it hooks (unlock all, damage,
// the main menu's Exit), each run with a stand-in of the game's own function.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <thread>
#include <toml++/toml.hpp>

#include "app/ach/ach.h"
#include "app/app.h"
#include "app/cfg/cfg.h"
#include "bindings/data.h"
#include "common/clock.h"
#include "common/prompts.h"
#include "d3d8/d3d8.h"
#include "games_test.h"
#include "gpu/backend.h"
#include "gpu/pack.h"
#include "input/keys.h"
#include "gpu/state.h"
#include "gpu/texture.h"
#include "input/pad.h"
#include "kernel/dispatch.h"
#include "kernel/internal.h"
#include "kernel/kernel.h"
#include "kernel/memory.h"
#include "quennet/quennet.h"
#include "quennet/quennet_fonts.h"
#include "quennet/quennet_menu_art.h"
#include "quennet/quennet_lang.h"
#include "quennet/quennet_progress.h"
#include "quennet/quennet_selvane.h"
#include "quennet_scenes.h"

namespace games::test {

// 54 Direct3D rows and 29 render-state setters, 5 x87, 21 sound and 8 controller bindings, and the
// 14 game functions it hooks (with the presentation wait, the frame clock, the text lookup, the
// spoken line, the movie start, the two of the hero choice, the viewport and the field of view)
// and 4 Direct3D routines it answers
// in the game's place; the handled list holds the 21 and 59 pseudo ids.
const Counts kBound = {.d3d8 = 83, .math = 5, .dsound = 21, .xapi = 8, .hooks = 18};
const size_t kHandled = 80;
const uint32_t kGamepadTable = 0x00147834, kSecondTable = 0x001478E0;

namespace {

// The game's reference counting, as counts in the resource's first word; the lowest count seen.
uint32_t g_lowest = 0xFFFFFFFF;
// Takes one guest argument, the resource, and raises the count in its first word. The second
// argument of kernel::Return is the number of stack arguments the routine takes off, the third the
// value left in eax; the count has to match the routine's arguments, or the tests' checks of esp
// after a call would fail.
void AddRef(X86Context& ctx, uint8_t* base) {
  const uint32_t r = kernel::Args(ctx)[0];
  x86_store32(base, r, x86_load32(base, r) + 1);
  kernel::Return(ctx, 1, 0);
}
// Lowers the count and remembers the lowest value reached after any drop. The final count alone
// can't show the order of a raise and a drop: with a count of 2, raise then drop goes 3, 2, while
// drop then raise goes 1, 2. g_lowest tells them apart, so a test has to reset it to 0xFFFFFFFF
// just before the call it looks at.
void Release(X86Context& ctx, uint8_t* base) {
  const uint32_t r = kernel::Args(ctx)[0];
  x86_store32(base, r, x86_load32(base, r) - 1);
  g_lowest = std::min(g_lowest, x86_load32(base, r));
  kernel::Return(ctx, 1, 0);
}
// The game's menu routines: what the Exit hooks call.
std::vector<std::vector<uint32_t>> g_labels;
// What MenuChoice answers to whoever asks for the chosen item. The menu test compares it with the
// word at kMenuExitWord, so the two have to be set together for a case to mean anything.
uint32_t g_choice = 0;
// Keeps the three arguments of each call in order instead of drawing a label. The menu test reads
// the first entry to see that an item without a label is passed with a first word of 0.
void MenuItemLabel(X86Context& ctx, uint8_t*) {
  kernel::Args a(ctx);
  g_labels.push_back({a[0], a[1], a[2]});
  kernel::Return(ctx, 3, 0);
}
void MenuChoice(X86Context& ctx, uint8_t*) { kernel::Return(ctx, 2, g_choice); }

}  // namespace

// The game's pixel-shader program routine (one argument, its holder) and a guest callback (one
// argument, its context): the arguments they were called with, and the program word the holder
// held.
std::vector<uint32_t> g_holders, g_programs, g_contexts;
// Reads the program word at holder + 8 during the call, because the hook uses one holder for the
// whole run: read after the calls, each entry would show just the last program. A holder of 0 is
// not followed, and 0 is recorded in its place. The result 0x55 lets the test see that the
// routine's own answer is passed on to the caller.
void HolderRoutine(X86Context& ctx, uint8_t* base) {
  const uint32_t holder = kernel::Args(ctx)[0];
  g_holders.push_back(holder);
  g_programs.push_back(holder ? x86_load32(base, holder + 8) : 0);
  kernel::Return(ctx, 1, 0x55);
}
// Records its context argument, so a test can tell both that a callback ran and with what. A
// callback address of 0 must leave no entry here.
void Callback(X86Context& ctx, uint8_t*) {
  g_contexts.push_back(kernel::Args(ctx)[0]);
  kernel::Return(ctx, 1, 0);
}

// The clocks the frame-rate hooks read, moved by the tests.
std::atomic<int64_t> g_ms{100000000}, g_ns{5000000000};
// The two clocks are separate counters, milliseconds and nanoseconds. Moving g_ms does not move
// g_ns, so a test has to advance the one its hook reads: the menu repeat and logo skip tests move
// g_ms, the frame clock test moves g_ns. Time stands still between moves, which makes the expected
// ticks and counts exact.
const games::clock::Source kFakeClock = {[] { return g_ms.load(); }, [] { return g_ns.load(); }};

// Sets up what the whole run shares, and has to come before the first hook that reads the
// environment, since the values set here are read once. The tests' numbers rest on them: the
// damage tests on 40 and 25, the cheats test on two accepted names, the level start test on an
// ignored 9 and a valid 0.
void Prepare() {
  // The launcher's journey values: damage dealt 40%, taken 25% (read once).
  _putenv_s("LANTHORN_VIRTUES", "40,25");
  _putenv_s("LANTHORN_COVENRY", "1");
  dispatch::Bind(d3d::Data().add_ref, &AddRef);
  dispatch::Bind(d3d::Data().release, &Release);
  dispatch::Bind(data::kMenuItemLabel, &MenuItemLabel);
  dispatch::Bind(data::kMenuChoice, &MenuChoice);
  dispatch::Bind(data::kPixelShaderHolder, &HolderRoutine);
  // Every row is called with the scratch block's address as each argument: as a callback there
  // is a guest function.
  dispatch::Bind(Scratch(), &Callback);
  // The cheats the environment asks for (read once): names in their case, and one in lower case.
  _putenv_s("QUENNET_CHEATS", "Invulnerable,PerfectMode,infinitemissiles");
  // The forced heroes (read once): an index past the nine heroes, and the first hero for player 2.
  _putenv_s("QUENNET_PLAY_AS", "9");
  // 0 is a real hero index and not "no choice": the level start test expects the second player's
  // word to change from 6 to 0.
  _putenv_s("QUENNET_PLAY_AS2", "0");
  // The subtitles' trace of the keys the game looks up and the lines it speaks.
  _putenv_s("QUENNET_TEXT_TRACE", "1");
  // The clock source is handed over by address, so it has to live as long as the hooks may read
  // the time. kFakeClock is a namespace-scope constant for that reason.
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

// LoadTable is tried here for what it does to keys that are absent from the file. An absent
// smooth_2d becomes false and an absent movie_sharpening becomes 0. A key that is present keeps
// the value already in the settings: in the third case the file says 40 but 75 stays, because
// reading the value itself is not LoadTable's work.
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
    // Both settings start each round at values different from the expected defaults. Starting from
    // false and 0, the first case would pass even if LoadTable did nothing.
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
  // A change of another setting must leave the fog alone although g_draw_percent already holds
  // 250; the new scale is taken up when the draw distance row itself is announced, as 250 / 100 =
  // 2.5.
  quennet::SettingChanged(*app::FindRow("graphics", "fov"));
  EXPECT_EQ(gpu::g_fog_scale.load(), 1.0f);
  quennet::SettingChanged(*app::FindRow("graphics", "draw_distance"));
  EXPECT_EQ(gpu::g_fog_scale.load(), 2.5f);
  quennet::g_draw_percent = 100;
}

// The hook lets the game's routine answer first and then changes the low byte of eax alone. With
// the setting on, 0x12345600 becomes 0x12345601: the upper three bytes are the game's and have to
// survive. With it off the answer passes unchanged. The byte is logged once although the hook runs
// twice.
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
  // A null function takes the test's routine off the address again. Tests whose routine captures
  // local variables by reference have to do this before they end, or a later call of the same
  // address would run code that refers to variables that are gone.
  OnGameRoutine(at, nullptr);
  EXPECT_EQ(LogCount("quennet: unlock-all byte 0x1DFD40 = "), 1u);
}

TEST(Quennet, TheDamageTakenTableIsScaledByTheSettingAndTheJourney) {
  const uint32_t at = At("hook:quennet::DamageTaken");
  // Twelve different values, so a swapped or skipped element shows. The log line further down
  // gives their order: four per difficulty, the single-player low and high and then the co-op low
  // and high, so 10, 20, 30, 40 are the normal ones.
  const float table[12] = {1, 2, 3, 4, 10, 20, 30, 40, 100, 200, 300, 400};
  // The test's routine writes the whole table at each call, as the hook scales what the game has
  // just filled in. Without a fresh table the second call would scale values that an earlier call
  // had scaled.
  OnGameRoutine(at, [&](X86Context&) {
    std::memcpy(kernel::g_base + games::data::kDamageRanges, table, sizeof table);
  });
  float got[12];
  // 400% of the setting with the journey's 25%: 100, unchanged.
  quennet::g_damage_percent = 400;
  // The count before the call is kept because 100% has to leave no line about scaling: the sum is
  // 400 x 25 / 100 = 100, and the table must be the same bit for bit.
  const size_t scaled = LogCount("quennet: damage taken scaled to");
  CallBinding(at, Call{{}});
  std::memcpy(got, kernel::g_base + games::data::kDamageRanges, sizeof got);
  EXPECT_EQ(std::memcmp(got, table, sizeof got), 0);
  EXPECT_EQ(LogCount("quennet: damage taken scaled to"), scaled);
  // 10% with 25%: the product 250 is below 1,000, so 10%, not 2%.
  quennet::g_damage_percent = 10;
  // The combined percentage would be 10 x 25 / 100 = 2.5, but it is held at 10, so the first
  // element becomes 0.1 and the last 40. The line with the ranges still shows 1.00 to 400.00 after
  // this call, so it is written from the values before scaling.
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
// Clears 0x200 bytes of each character and sets the two fields the hook reads: a 16-bit kind at
// +122, where 99 marks a player, and the 32-bit health at +144. The enemy alone gets health; the
// players start at 0. The three blocks lie 0x400 apart, so clearing one does not touch the next.
void MakeCharacters() {
  for (uint32_t c : {kPlayer, kPlayer2, kEnemy}) std::memset(kernel::g_base + c, 0, 0x200);
  uint16_t player = 99, enemy = 7;
  std::memcpy(kernel::g_base + kPlayer + 122, &player, 2);
  std::memcpy(kernel::g_base + kPlayer2 + 122, &player, 2);
  std::memcpy(kernel::g_base + kEnemy + 122, &enemy, 2);
  Wr(kEnemy + 144, 50);
}

// The hook scales the damage argument before the game's routine runs and puts the caller's value
// back afterwards. The percentage is the setting times the journey's 40 / 100; the result is
// rounded to the nearest whole number, and a hit of at least 1 stays at least 1. With 625 that is
// 250%, and 1 becomes (250 + 50) / 100 = 3.
TEST(Quennet, DamagePlayersDealToEnemiesIsScaledAndTheGameSeesTheScaledValue) {
  MakeCharacters();
  const uint32_t at = At("hook:quennet::DamageDealt");
  int32_t seen = 0;
  // Records the second argument as the game's routine finds it on the stack. This is the value
  // that counts in play; what the hook leaves behind afterwards is checked separately below.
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
    // At entry the return address is at esp, the target at +4 and the damage at +8. The hook
    // overwrites that slot for the game's routine, so it has to restore it: the slot belongs to
    // the caller's stack, which may be read again.
    EXPECT_EQ(static_cast<int32_t>(Rd(StackTop() + 8)), c.damage) << "the caller's argument is restored";
    // The test's routine takes nothing off the stack, so esp has to be where it was. A hook that
    // left something pushed would show here.
    EXPECT_EQ(ctx.esp, StackTop());
  }
  // The co-op bonus: both players fought within 5 s, 10% more.
  quennet::g_enemy_damage_percent = 100;
  // The first player has already hit the enemy in the loop above, so the second player's first hit
  // gets the bonus at once: 100 x 40% = 40, and 10% more is 44. The next hit by the first player
  // has it too, while the line about the bonus is written once.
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
  // Takes the damage off the target's health at +144, as the hook can tell a defeat only by
  // comparing the health before and after the game's routine. Health may go below 0, so the
  // subtraction and the store work on signed values.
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
    // The counter is compared as a difference, because it may already hold defeats from other
    // cases and tests. An enemy at 0 that is hit for 10 falls to -10 and must not count, since its
    // health was not above 0 before the hit; otherwise one enemy could be counted many times.
    const uint64_t before = ach::Counter("enemies_defeated");
    CallBinding(at, Call{{c.target, static_cast<uint32_t>(c.damage), c.attacker}});
    EXPECT_EQ(ach::Counter("enemies_defeated"), before + (c.defeat ? 1 : 0)) << c.what;
  }
  quennet::g_enemy_damage_percent = 100;
  OnGameRoutine(at, nullptr);
}

// Follows the label through the life of the string table: absent, found, loaded again at the same
// place, gone and found elsewhere, and gone for good. The hook remembers where it found the entry,
// looks there first and searches memory again when the entry has gone. The steps build on each
// other and can't be reordered.
TEST(Quennet, TheMainMenusOnlineItemBecomesExit) {
  const uint32_t built = At("hook:quennet::MainMenuBuilt"), input = At("hook:quennet::MainMenuInput");
  // A table entry is the key, a zero, and then the text. The key has 14 characters, so the text
  // starts at byte 15; the tests copy 21 bytes, which leaves out the literal's last zero.
  const char online[] = "mainMenuOnline\0Online";
  // The replacement keeps the size and the place of the text. "mainMenuExit" has 12 characters and
  // is filled up with three zeros, so "Exit" also starts at byte 15, and two zeros fill the rest
  // of "Online". Anything that points at the text by its offset still works.
  const char exit[] = "mainMenuExit\0\0\0Exit\0\0";
  // Before the string table is in memory the item has no label, and the game is told each time.
  const size_t missing = LogCount("the string table's Online entry was not found");
  // The game's own menu routine has to run at each build, with or without a label. The count is
  // kept here and compared after three builds.
  const size_t builds = GameRuns(built);
  g_labels.clear();
  CallBinding(built, Call{{}});
  EXPECT_EQ(LogCount("the string table's Online entry was not found"), missing + 1);
  ASSERT_EQ(g_labels.size(), 1u);
  // The first word is the label, and 0 means that none was found. The menu item is still
  // registered, so the menu has its full number of items either way.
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
  // A string table gone from its place is looked for anew: loaded again elsewhere, it is labelled there.
  std::memset(kernel::g_base + table, 0, 21);
  // The entry at the lower address was left as "Online" by the builds above, which is why this
  // search finds it there and labels it.
  CallBinding(built, Call{{}});
  EXPECT_EQ(std::memcmp(kernel::g_base + lower, exit, 21), 0);
  EXPECT_EQ(LogCount("quennet: main menu Exit labelled (string table at 00320000"), 1u);
  // Gone for good: the item keeps no label, and the log says no more than it did.
  std::memset(kernel::g_base + lower, 0, 21);
  CallBinding(built, Call{{}});
  EXPECT_EQ(LogCount("the string table's Online entry was not found"), missing + 1);
  // The menu's input goes on to the game unless Exit was chosen.
  const size_t runs = GameRuns(input);
  Wr(games::data::kMenuExitWord, 0);
  // Both the menu's word and the chosen item are 0 here, so they are equal. The hook must still
  // pass the input on: a word of 0 means that there is no Exit item, not that item 0 is Exit.
  CallBinding(input, Call{{6}});  // no Exit item yet
  Wr(games::data::kMenuExitWord, 0x51);
  g_choice = 0x50;
  CallBinding(input, Call{{7}});  // another item chosen
  g_choice = 0x51;
  // The chosen item is the Exit item this time, but input 5 does not choose anything. Both
  // conditions are needed, so moving onto Exit does not leave the game.
  CallBinding(input, Call{{5}});  // not a choice
  EXPECT_EQ(GameRuns(input), runs + 3);
  Wr(games::data::kMenuExitWord, 0);
}

TEST(Quennet, TheDeviceDataIsTheGames) {
  MakeDevice();
  ClearScratch();
  const uint32_t create = At("hle_Direct3D_CreateDevice");
  // Fills part of the device block with a pattern, so that the zero read at +16 afterwards can
  // only come from the creation clearing it. Without the pattern the memory might have been 0 all
  // along.
  std::memset(kernel::g_base + 0x0013A8D0 + 16, 0xAB, 64);  // the device block, written by the game
  const size_t identity = LogCount("d3d: transforms start as the identity");
  X86Context ctx = CallBinding(create, Call{{0, 0, 0, 0, Scratch(0x100), Scratch(0x200)}});
  // The routine takes the return address and six arguments off the stack: 4 + 6 x 4 = 28 bytes. A
  // wrong count would move the caller's stack and show up far from here.
  EXPECT_EQ(ctx.esp, StackTop() + 28);
  EXPECT_EQ(ctx.eax, 0u);
  EXPECT_EQ(Rd(0x0013A8D0 + 16), 0u) << "the device block is cleared again";
  EXPECT_EQ(Rd(0x0013A8C8), 0x0013A8D0u);
  // The device's address goes to two places, the game's own word at 0x0013A8C8 and the address
  // given as the last argument. Both must name the same block, as code may take the device from
  // either.
  EXPECT_EQ(Rd(Scratch(0x200)), 0x0013A8D0u);
  EXPECT_EQ(LogCount("d3d: transforms start as the identity"), identity) << "logged by the first creation only";
  EXPECT_EQ(Rd(games::data::kDepthWord), 0xFFFFFFu) << "no depth surface";
  EXPECT_EQ(Rd(0x0013C2D4), d3d::g_buffers[1]);
  EXPECT_EQ(Rd(0x0013C2D8), d3d::g_buffers[1]);
  // The back-buffer getter: index -1 the front buffer, an index past the end the last buffer.
  const uint32_t getter = At("games::d3d8::BackBuffer");
  // The count is read from the low 16 bits of the first word; the upper bits hold other things and
  // are masked off. The getter raises the count of the buffer it returns, so the caller owns a
  // reference.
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
  // Words are counted and four make one constant, so 3 words hold no whole constant and nothing is
  // written.
  CallBinding(At("games::d3d8::ConstantsN"), Call{{3}, 190, Scratch(0x1000)});
  EXPECT_EQ(vc[190][0], -1.0f);
  // 16 words are four constants, which would be 190 to 193, but the write stops after 191, the
  // last one. Constant 189 is checked too, so a start that is off by one would show.
  CallBinding(At("games::d3d8::ConstantsN"), Call{{16}, 190, Scratch(0x1000)});
  EXPECT_EQ(vc[189][0], -1.0f);
  EXPECT_EQ(vc[190][0], 9.0f);
  EXPECT_EQ(vc[191][0], 9.0f);
  // Binding the same texture again raises it before dropping the old reference.
  const uint32_t texture = Scratch(0x300);
  // The count starts at 1, the test's own reference. The first binding makes it 2, binding the
  // same texture again passes through 3 and back to 2, and unbinding returns it to 1. If the old
  // reference were dropped first, the lowest count would be 1, and a texture held by the stage
  // alone would fall to 0 while still in use.
  Wr(texture, 1);
  const uint32_t stage = At("games::d3d8::StageTexture");
  CallBinding(stage, Call{{2, texture}});
  g_lowest = 0xFFFFFFFF;
  CallBinding(stage, Call{{2, texture}});
  EXPECT_EQ(Rd(texture), 2u);
  EXPECT_EQ(g_lowest, 2u);
  // The game keeps a word for each stage from 0x0013B848 on, four bytes apart, so stage 2 is at
  // +8. The game reads this table itself, so the routine has to keep it up to date.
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
// Takes the place of the game's stage texture routine while the presentation test runs, and keeps
// the stage and texture of each call in order.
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

// A call that returns to 0x000D0400 is the frame routine's and is done by the hook: it unbinds
// stages 0 to 3, raises the frame counter, and waits for the vertical blank at 30 alone. A call
// from elsewhere, even one byte off, goes to the game's own routine with nothing else changed.
TEST(Quennet, ThePresentationOfTheFrameRoutineUnbindsCountsAndWaitsOnlyAtThirty) {
  const uint32_t at = At("hook:quennet::PresentWait");
  EXPECT_EQ(at, 0x000BF1A0u);
  // The binding present before is kept and put back at the end, because the table of bindings is
  // shared by the tests and the device test uses the real routine.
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
    // g_fps alone is not enough: InitFrameRate turns it into what the hooks use. The tests call it
    // after each change, and again when they go back to 30.
    quennet::InitFrameRate();
    g_stages.clear();
    Wr(games::data::kFrameCounter, 41);
    const size_t own = GameRuns(at);
    // The wait for the vertical blank blocks the guest thread: the kernel is told.
    int blocked = 0;
    const auto blocking = kernel::g_blocking;
    // The callback is called with false when a wait begins and with true when it is over. Counting
    // the beginnings alone gives one for one wait. The earlier callback is put back straight after
    // the call, before the checks.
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
  // The table has two cases at 60 and one at 0, and InitFrameRate writes a line for each. 30 is
  // the console's own rate and gets no line at all.
  EXPECT_GE(LogCount("quennet: frame rate 60 (the console's is 30)"), 2u);
  EXPECT_GE(LogCount("quennet: frame rate unlimited (the console's is 30)"), 1u);
  EXPECT_EQ(LogCount("quennet: frame rate 30"), 0u);
}

// Away from 30 the hook replaces the game's clock. The frame's time is held to 0.1 s, turned into
// 1,200 ticks a second, and added to the word at +12; the frame's seconds go to +4 and the part of
// a tick left over to +16. 25 ms give 30 ticks, and a frame at 60 gives 20.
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
  // Clears the reset flag at +8, the ticks at +12 and the carried fraction at +16, so that the
  // expected values can be written as plain sums from 0.
  Wr(clock + 8, 0), Wr(clock + 12, 0), Wr(clock + 16, 0);
  Wr(games::data::kFrameCopySource, 777);
  // The first call has no earlier time to measure from, so it adds no ticks and only takes the
  // time. It still copies the word from kFrameCopySource to the start of the clock. An esp 4
  // higher shows that the hook returned in the game's place.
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
    // Steps add up: 120 after the pause, 150 after 25 ms, 170 after the frame at 60. The reset
    // starts again from 0 and counts a fixed 0.033366702 s instead of the 1 ms that passed, which
    // is 40.04 ticks.
    g_ns += s.ns;
    if (s.reset) kernel::g_base[clock + 8] = 1;
    CallFrom(at, 0x1234);
    EXPECT_EQ(Rd(clock + 12), s.ticks) << s.what;
    EXPECT_FLOAT_EQ(RdF(clock + 4), s.seconds) << s.what;
    // The hook takes the reset flag back once it has acted on it. Left set, it would start the
    // clock again at each frame.
    EXPECT_EQ(kernel::g_base[clock + 8], 0u) << s.what;
  }
  EXPECT_EQ(Rd(clock + 4), 0x3D08AB86u) << "the reset frame's seconds";
  // What the reset left over: 40.04 ticks are 40 whole ones and 0.04 carried. Without the carry
  // the clock would lose a part of a tick per frame and run slow at high rates.
  EXPECT_NEAR(RdF(clock + 16), 0.04f, 0.001f) << "the fraction carried";
  quennet::g_fps = 30;
  quennet::InitFrameRate();
}

// The game raises the repeat counter once a frame, so at 60 the menus would move twice as fast.
// The hook runs before that raise and takes one off when too little time has passed since the last
// step that counted, which leaves the counter where it was after the raise.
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
    // Two frames of 17 ms and one of 16 make 50 ms, so 60 frames take exactly 1,000 ms. The bounds
    // 29 and 30 allow for a step that falls just past the end.
    g_ms += (i % 3 == 2) ? 16 : 17;  // 60 frames in one second
    frame();
  }
  EXPECT_GE(Rd(counter), 29u);
  EXPECT_LE(Rd(counter), 30u);
  Wr(counter, 0);
  // A gap of 4 s must not be saved up as 120 steps, or the menu would run away after loading. It
  // counts as one, and the frame 1 ms later adds nothing: the counter goes from 1 to 0 in the hook
  // and back to 1 by the game's raise.
  g_ms += 4000;  // a loading screen
  frame();
  EXPECT_EQ(Rd(counter), 1u) << "a long gap counts as one step";
  g_ms += 1;
  frame();
  EXPECT_EQ(Rd(counter), 1u) << "and not more";
  quennet::g_fps = 30;
  quennet::InitFrameRate();
}

// The hooks stand at x87 compare and load instructions and answer with a threshold that grows with
// the frame time. At 1/60 s the slide threshold is 0.0005, so 0.001 is above it and 0.0004 below;
// the rest threshold is 0.05. Held to 0.1 s, they end at 0.003 and 0.3.
TEST(Quennet, TheSlideHooksCompareWithThresholdsOfTheFramesSeconds) {
  const uint32_t object = Scratch(0x100);
  ClearScratch();
  const double nan = std::nan("");
  struct Case {
    const char* what;
    float t;    // the object's frame seconds
    double st0;  // ST(0) before the hook
    bool (*hook)(X86Context&, uint8_t*);
    // The compare's answer as the game tests it: 0x0000 for above, 0x0100 for below, 0x4000 for
    // equal and 0x4500 for a NaN. The hook has to write all three bits, since the game reads them
    // from the status word as after a real compare.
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
    // The hooks find the object in esi and its frame seconds at +1740, so the frame time comes
    // from the object and not from the fake clock.
    WrF(object + 1740, c.t);
    // The register stack is an array with a moving top. With the top at 5, ST(0) is st[5]; a pop
    // raises the top to 6 and a load lowers it to 4. A hook that replaces an instruction with a
    // pop has to move the top as well, or later instructions would use the wrong register.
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
    // The load pushes the slide threshold: 3.0e-5 for a frame of 0.0005 s, 0.0005 at 1/60 s, and
    // 0.003 for a frame of 2 s, which is held to 0.1 s.
    EXPECT_TRUE(QUENNET_SlideLoad(ctx, kernel::g_base));
    EXPECT_EQ(ctx.x87_top, 4u);
    EXPECT_FLOAT_EQ(static_cast<float>(ctx.st[4]), l.s) << l.t;
  }
  quennet::g_fps = 30;
  quennet::InitFrameRate();
  X86Context ctx;
  ctx.esi = object;
  ctx.x87_top = 5;
  // The hook's result says who does the work. False lets the game's own instruction run, so the
  // hook must have changed nothing; true means that the hook has done the work and the instruction
  // is passed over. At 30 the answer is false for all five hooks.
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
  // The list is checked by place and not just by content: the game's own deeds come first in the
  // order of the table below, and the shared ones follow. A deed added or moved in the game's
  // record has to be added or moved here too.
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
  // Has to stop the test when it fails, because the loops below index the list up to own +
  // shared.size().
  ASSERT_EQ(list.size(), own + shared.size());
  for (size_t i = 0; i < own; ++i) {
    EXPECT_STREQ(list[i].id, rows[i].id);
    EXPECT_STREQ(list[i].title, rows[i].title) << rows[i].id;
    EXPECT_STREQ(list[i].description, rows[i].description) << rows[i].id;
  }
  for (size_t i = 0; i < shared.size(); ++i) EXPECT_STREQ(list[own + i].id, shared[i].id);
}

// The poller keeps the masks of the last round. Each round gives two lists: unlock, the deeds that
// the present state earns, and done, one level for each mask bit that is new since the round
// before. The rounds use one poller and one array of heroes, so each expectation depends on those
// above it.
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
  // Asked with a level's id whether it has been done on Fate. Answering false keeps fate_all out
  // of the way until the last round, which answers true.
  bool (*no_fate)(const char*) = [](const char*) { return false; };
  Hero heroes[9] = {};
  heroes[0].mask = 1 << 0;  // Tarrow Keep
  heroes[3].coop = 1 << 4;  // Quillmoor Fields in co-op
  heroes[3].level = 100.0f;
  // The first round is the baseline. Levels in a save made earlier still earn their deeds, but
  // they are not reported as just completed; otherwise each start of the game would count them
  // again.
  quennet::progress::Round r = poller.Poll(heroes, no_fate);
  EXPECT_TRUE(r.done.empty()) << "what the first round finds was done before";
  EXPECT_EQ(ids(r.unlock), (Ids{"hero_vaskel", "hero_orrick", "level_tarrow_keep", "level_quillmoor_fields", "coop"}))
      << "a hero at level 100 is not a seasoned hero's";

  // The Gloamway (bit 1) done by two heroes, and the Ashen Gate (bit 3) by one of them in co-op.
  heroes[1].mask = 1 << 1;
  // Bits 13 to 15 are set to see that they give neither a deed nor a completion. Bits 1 and 3 are
  // the Gloamway and one of the two Ashen Gates; the co-op mask set next holds bit 5, the other
  // gate, so level_ashen_gate appears twice.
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

  // From here each hero has all 13 levels, save the last hero, who lacks bit 12. Another hero has
  // done that level, so every_level is earned, but every_level_every_hero has to wait for him.
  for (Hero& h : heroes) h.mask = 0x1FFF;
  heroes[8].mask = 0x0FFF;
  r = poller.Poll(heroes, no_fate);
  EXPECT_TRUE(has(r.unlock, "every_level"));
  EXPECT_FALSE(has(r.unlock, "every_level_every_hero"));
  // The single-player and co-op masks are compared on their own. Hero 0 had one bit and hero 1 had
  // one, giving 12 each; hero 2 had two single-player bits, giving 11. Hero 3 had done bit 4 in
  // co-op only, so all 13 of his are new, as for heroes 4 to 7; the last hero has 12. That makes
  // 112.
  EXPECT_EQ(r.done.size(), 12u + 12 + 11 + 13 * 5 + 12) << "each hero's new bits";
  // Bit 12 in co-op completes the last hero's set: a level counts for the hero whichever of the
  // two masks holds it.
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
  // Deeds are kept in this folder, so one left from an earlier run would make the checks of
  // ach::Has pass or fail for the wrong reason.
  fs::remove_all(folder);
  fs::create_directories(folder);
  ach::Setup s;
  s.folder = folder;
  s.game_title = "Quennet Xbox";
  s.defs = app::kGame.achievements;
  ach::Start(s);
  const uint32_t records = games::data::kHeroRecords;
  // Nine records of 60 bytes, 15 words each. The mask of completed levels is the first word and
  // the hero's level is a float at +24. They are cleared before the first poll, so that this poll
  // takes an empty state as its baseline.
  for (uint32_t h = 0; h < 9; ++h)
    for (uint32_t w = 0; w < 15; ++w) Wr(records + h * 60 + w * 4, 0);
  quennet::progress::Poller poller;
  quennet::PollProgress(poller);
  ach::LevelStarted("level_barbican");
  const uint64_t done = ach::Counter("completed@level_barbican");
  // Hero 8 and bit 8 give the hero's deed, the level's deed and one more completion of the level.
  // Hero 5 just gets a level of 12, which earns hero_level_10 but not his own deed, as he has
  // completed nothing.
  Wr(records + 8 * 60, 1 << 8);  // Dathen completes the Barbican
  WrF(records + 5 * 60 + 24, 12.0f);
  quennet::PollProgress(poller);
  EXPECT_TRUE(ach::Has("hero_dathen"));
  EXPECT_TRUE(ach::Has("level_barbican"));
  EXPECT_TRUE(ach::Has("hero_level_10"));
  EXPECT_FALSE(ach::Has("hero_wendel"));
  EXPECT_EQ(ach::Counter("completed@level_barbican"), done + 1);
}

// The paths are opened one after the other and the state is carried along. A hero file opened in
// the front end shows nothing yet, but it is remembered: the next level says "As Tobin". A file
// that is no known level or hero leaves the text as it was, while an unknown level folder below
// the game's data clears it.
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
// Compares the start of the mark at byte 796 of a mesh, so "DZQ" also matches a mesh marked
// "DZQx". The size is checked first: a mark of up to four characters ends at byte 799.
bool Marker(const Bytes& mesh, const char* text) {
  return mesh.size() > 800 && std::memcmp(&mesh[796], text, std::strlen(text)) == 0;
}

// The files the builder finds, by the exact path it asks for, with upper and lower case as
// written. The tests change this map to shorten or remove a file.
std::map<std::string, Bytes> g_disc;
// Clears the buffer for a path that is not there, so that a caller using one buffer for several
// files can't go on with the previous file's bytes.
bool ReadFake(const std::string& path, Bytes& bytes) {
  const auto f = g_disc.find(path);
  if (f == g_disc.end()) return bytes.clear(), false;
  bytes = f->second;
  return true;
}

}  // namespace

// Goes through the build in its order: her pieces are taken from a level, her bones are matched
// with his, and then his file is built anew around her mesh. Bones are matched by key, then by the
// known pair, and a bone her skeleton does not have by position.
TEST(Quennet, HerFigureIsBoundToHisRigWithHisBowAndPictures) {
  namespace sv = quennet::selvane;
  sv::Pieces her;
  std::string message;
  ASSERT_TRUE(sv::FindPieces(Level(), her, message)) << message;
  EXPECT_TRUE(Marker(her.mesh, "SELa")) << "her mesh, not his in the same level";

  std::array<int, 256> map;
  const Bytes his_rig = Rig(kHisRig, HisBones()), his_mesh = Mesh("DZQ", kHisRig, {HisBody()});
  // Her bone i has key 0x100 + i, and his bone of that key has index 21 - i. Her vertex of bone 30
  // is at (2.1, 2, 2). His bone 7 has vertices at (107, 0, 0) and (2, 2, 2), so its centre is
  // (54.5, 1, 1), about 52 away, while the next nearest centre is about 98 away.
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
  // Her body has 22 vertices and the one of bone 30, and his bow and arrows add one each. The
  // weapons keep his bone numbers, so they must not go through her map.
  ASSERT_EQ(vertices.size(), 23u + 2);
  // Each vertex is 20 bytes with its two bone numbers at +16 and +17. Bone 5 becomes 21 - 5 = 16;
  // in the last body vertex bone 30 becomes 7 and the second bone 3 becomes 18. 255 stands for no
  // second bone and must not be looked up in the map.
  EXPECT_EQ(mesh[vertices[5] + 16], 16) << "her bone 5 is his 16";
  EXPECT_EQ(mesh[vertices[22] + 16], 7);
  EXPECT_EQ(mesh[vertices[22] + 17], 18);
  EXPECT_EQ(mesh[vertices[0] + 17], 255) << "no second bone stays none";
  EXPECT_EQ(Get32(mesh, 808), 3u) << "her part and his bow and arrows";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&mesh[940 + 16])), "01RNGD000_BOW");
  EXPECT_EQ(mesh.size() % 1024, 0u);
  // The length at 660 leaves out the first 664 bytes, and it has to count the padding that rounds
  // the mesh up to a multiple of 1,024.
  EXPECT_EQ(Get32(mesh, 660), mesh.size() - 664);
  ASSERT_TRUE(Resource(out, "txfs", pack, [](const Bytes&) { return true; }));
  for (const char* name : {"selamapa", "dathmapb", "dathmapd", "dathmape"}) {
    quennet::scx::Texture t;
    EXPECT_TRUE(quennet::scx::FindTexture(pack, name, t)) << name;
  }
  ASSERT_TRUE(Resource(out, "evt ", events, [](const Bytes&) { return true; }));
  uint32_t args[4];
  // Each event's entry is 16 bytes and holds the place of its arguments at +12. Of the three play
  // events, the one with the arguments 0, 2 is the one changed; 1, 2 and 0, 3 differ in one
  // argument each and stay.
  for (uint32_t k = 0; k < 4; ++k) args[k] = Get32(events, 32 + 16 * k + 12);
  EXPECT_EQ(Get32(events, args[0] + 4), 8u) << "0, 2 becomes 0, 8";
  EXPECT_EQ(Get32(events, args[1] + 4), 2u);
  EXPECT_EQ(Get32(events, args[2] + 4), 3u);
  EXPECT_EQ(Get32(events, args[3] + 4), 2u) << "another event";

  // Without his bow pictures: her pack and mesh alone.
  ASSERT_TRUE(sv::BuildHero(HeroFile("DZQ", false, false), her, out, message));
  // The build still succeeds, and the message tells what was left out. A caller therefore has to
  // look at the message even when the result is true; an empty message means that all was done.
  EXPECT_EQ(message, "his bow could not be added");
  ASSERT_TRUE(Resource(out, "scbm", mesh, [](const Bytes& m) { return Marker(m, "SELa"); }));
  EXPECT_EQ(Get32(mesh, 808), 1u);
}

// The four files are built independently of each other: one that can't be built leaves its pointer
// empty and writes a line, and the others are still made. Without her pieces from the level none
// can be made, so that failure has a line of its own.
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
  // Decodes the 64 x 64 face from where the directory says it starts. The pixel at column 16, row
  // 20 is then at (20 x 64 + 16) x 4, with its alpha in the fourth byte.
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
    // Each case damages a copy of the same good disc and puts it back afterwards, so a line can
    // come only from the one file that the case changed. The line counts are differences, as the
    // builds above have written some of the same lines.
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

// Cuts the files at many places and asks for one rule: a build either succeeds with a whole result
// or fails without leaving a partial one. The steps 509, 1,021 and 733 do not divide the block
// size, so the cuts fall at changing places within headers and data.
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
      // The menu and the HUD are changed in the buffer that is passed in, so a copy is needed to
      // see that a failed build has put nothing into it. The builder has to find out that all fits
      // before it writes the first byte.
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
      // rfind with position 0 tests whether the message starts with "her ". The text goes into a
      // log line after the file's name, so it has to read on from there.
      EXPECT_EQ(message.rfind("her ", 0), 0u) << message;
    }
  }
}

// The builder works on its own thread while the game may already open the files. Serve makes the
// guest wait until Publish or until the bound is over, whichever is first, and returns null when
// the disc's file is to be used. Files other than the replaced ones return null without waiting.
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
    // Gives the guest thread time to start waiting, so that the usual run covers the wake-up. The
    // result does not depend on it: a thread that comes after Publish finds the files ready.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    shelf.Publish({built, nullptr, nullptr, nullptr});
    guest.join();
    // The same shared pointer comes back and not a copy of the bytes, so the guest's open file
    // keeps the data alive for as long as it holds the pointer.
    EXPECT_EQ(served, built);
    EXPECT_EQ(shelf.Serve("\\data\\player\\foll_dzq.scx", bound), nullptr) << "not built: the disc's";
  }
  sv::Shelf never;
  const size_t before = LogCount("was not built in time; the disc's file is used");
  EXPECT_EQ(never.Serve("d:\\data\\game\\dad\\cas03.scx", bound), nullptr);
  EXPECT_EQ(LogCount("was not built in time; the disc's file is used"), before + 1);
  EXPECT_EQ(quennet::SelvaneText("dathen"), 0u) << "the setting is off";
}

// --- Translation subtitles ----------------------------------------------------------------------------

namespace {

// What the subtitles showed, in order.
struct Shown {
  std::string text;
  double seconds;
};
std::vector<Shown> g_shown;
void Show(const std::string& text, double seconds) { g_shown.push_back({text, seconds}); }

std::string Chars(size_t n) { return std::string(n, 'x'); }

}  // namespace

TEST(Quennet, TranslationsAreCleanedAndKeyedAsTheGameAsksForThem) {
  namespace lang = quennet::lang;
  // A bar or a written \n becomes a new line, two or more plus signs in a row are dropped, and a
  // single one stays. In "Press + and ++" the dropped signs leave a space at the end, which is
  // trimmed. The pound sign's literal is split before the 5, as \xA3 would otherwise take it as
  // another hex digit.
  const std::pair<const char*, const char*> cleaned[] = {
      {"a|b", "a\nb"},
      {"a\\nb", "a\nb"},
      {"a++b", "ab"},
      {"x+++y", "xy"},
      {"a+b", "a+b"},
      {"Press + and ++", "Press + and"},
      {"Kraft\xC2\xA7", "Kraft\xE2\x84\xA2"},
      {"\xC2\xA3" "5 \xC2\xA5", "5"},
      {"trailing   ", "trailing"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"++", ""},
  };
  for (const auto& [in, out] : cleaned) EXPECT_EQ(lang::Clean(in), out) << in;

  // The rules look at the start of the key: "helpscreen_start" is left out but "xhelp" is not, and
  // "@x" is but "a@" is not. The two trigger names are left out by their whole names.
  for (const char* key : {"", "@x", "help", "helpscreen_start", "lefttriggerbtnname", "righttriggerbtnname"})
    EXPECT_FALSE(lang::Gathered(key)) << key;
  for (const char* key : {"mainmenu_start", "xhelp", "a@"}) EXPECT_TRUE(lang::Gathered(key)) << key;

  // The time is 2 s and 0.055 s for each character, at most 8 s. 20 characters give 3.1 s, and 200
  // would give 13 s. The four accented letters take 8 bytes in UTF-8 but count as 4 characters:
  // 2.22 s, not 2.44 s.
  EXPECT_DOUBLE_EQ(lang::SpokenSeconds(Chars(20)), 3.1);
  EXPECT_DOUBLE_EQ(lang::SpokenSeconds(Chars(200)), 8.0);
  EXPECT_DOUBLE_EQ(lang::SpokenSeconds("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"), 2.22) << "characters, not bytes";
  EXPECT_EQ(lang::SpokenKey("tar01", 0x1234ABCD), "tar01:0x1234abcd");
  EXPECT_EQ(lang::SpokenKey("", 7), ":0x00000007");
}

// Looked gathers the texts of one window and shows them together when a later call comes more than
// 250 ms after the window opened. There is no timer, so a window is closed only by the next
// lookup. A spoken line shows at once, and windows closed while it is up are thrown away and not
// kept for later.
TEST(Quennet, TheTextsOfAQuarterSecondShowTogetherOnceAndNeverOverASpokenLine) {
  quennet::lang::Subtitles s(Show);
  std::string file =
      "\xEF\xBB\xBFMenu_A\tEins|Zwei\n"
      "# a comment\tnot read\n"
      "b\tDrei\r\n"
      "e\tDrei\n"
      "plus\t++\n"
      "no tab here\n"
      "\tnothing before the tab\n"
      "b\tDrei   \n"
      "tar01:0x00000010\t" + Chars(20) + "\n"
      "tar01:0x00000011\t" + Chars(200) + "\n";
  for (int k = 1; k <= 9; ++k) file += "k" + std::to_string(k) + "\tT" + std::to_string(k) + "\n";
  // Keys are stored in lower case and once each: Menu_A, b, e, the two spoken lines and k1 to k9
  // make 14. The second line for b does not count again, and the byte order mark at the start is
  // not part of the first key.
  EXPECT_EQ(s.Read(file), 14u) << "the empty text, the comment and the lines without a key are left out";

  g_shown.clear();
  int64_t t = 1000;
  // The window opens at 1,000, so a lookup at 1,250 is still inside and the one at 1,251 closes
  // it. b and e have the same text, which is shown once. The lookup that closes a window opens the
  // next one, so k1 belongs to the following group.
  s.Looked("menu_a", t);
  s.Looked("b", t + 100);
  s.Looked("menu_a", t + 150);
  s.Looked("e", t + 200);
  s.Looked("untranslated", t + 250);
  EXPECT_TRUE(g_shown.empty()) << "nothing before the window is over";
  s.Looked("k1", t + 251);
  ASSERT_EQ(g_shown.size(), 1u);
  EXPECT_EQ(g_shown[0].text, "Eins\nZwei  \xC2\xB7  Drei") << "each key once, each text once";
  EXPECT_EQ(g_shown[0].seconds, 1.0);

  // Nine keys in one window: the ninth is dropped.
  g_shown.clear();
  t += 251;
  // With k1 from the step before, k9 is the ninth key in this window, and eight are kept. The
  // lookup of b at 300 closes the window and opens its own.
  for (int k = 2; k <= 9; ++k) s.Looked("k" + std::to_string(k), t + k);
  s.Looked("b", t + 300);
  ASSERT_EQ(g_shown.size(), 1u);
  EXPECT_EQ(g_shown[0].text,
            "T1  \xC2\xB7  T2  \xC2\xB7  T3  \xC2\xB7  T4  \xC2\xB7  T5  \xC2\xB7  T6  \xC2\xB7  T7  \xC2\xB7  T8");

  // A spoken line holds the windows back for as long as it shows.
  g_shown.clear();
  t += 300;
  EXPECT_TRUE(s.Spoken("tar01:0x00000010", t));
  EXPECT_FALSE(s.Spoken("tar01:0x00000099", t)) << "no translation: the game's own subtitle";
  ASSERT_EQ(g_shown.size(), 1u);
  EXPECT_EQ(g_shown[0].text, Chars(20));
  EXPECT_DOUBLE_EQ(g_shown[0].seconds, 3.1);
  // The spoken line lasts until t + 3,100. The windows closed at 1,000 and at 3,099 fall inside
  // and are dropped. The last lookup comes 301 ms after the window of b was opened, at 3,400, and
  // so shows it.
  s.Looked("e", t + 1000);  // flushes the window of "b", inside the line's time
  s.Looked("b", t + 3099);  // flushes "e", still inside
  EXPECT_EQ(g_shown.size(), 1u);
  s.Looked("e", t + 3400);  // flushes "b", after the line
  ASSERT_EQ(g_shown.size(), 2u);
  EXPECT_EQ(g_shown[1].text, "Drei");

  g_shown.clear();
  EXPECT_TRUE(s.Spoken("tar01:0x00000011", t));
  ASSERT_EQ(g_shown.size(), 1u);
  EXPECT_DOUBLE_EQ(g_shown[0].seconds, 8.0);
  // The line of 8 s ends at t + 8,000. This lookup closes the earlier window 1 ms before that, so
  // it is dropped, and opens a window of its own; the next call, 251 ms later, is the first that
  // can close it and shows it.
  s.Looked("b", t + 7999);
  s.Looked("e", t + 8000 - 1 + 251);
  EXPECT_EQ(g_shown.size(), 2u) << "shown once the 8 s are over";
}

// Both hooks need to know the level, because a spoken line's key is the level's name and the
// line's number. FileOpened supplies it, and front-end scenes leave the last level in place. The
// lookup hook watches the keys and always lets the game go on; the spoken line hook replaces the
// game's routine when a translation exists.
TEST(Quennet, TheTextLookupAndTheSpokenLineRunTheGameUnlessATranslationTakesItsPlace) {
  namespace fs = std::filesystem;
  const fs::path folder = app::ExeDir() / "lang";
  fs::create_directories(folder);
  const fs::path file = folder / "de.txt";
  {
    std::ofstream f(file, std::ios::binary);
    f << "tar01:0x00000010\tHallo\nMENU\tMen\xC3\xBC\n";
  }
  const uint32_t lookup = At("hook:quennet::TextLookup"), spoken = At("hook:quennet::SpokenLine");
  ClearScratch();
  const uint32_t key = Scratch(0x100);
  std::strcpy(reinterpret_cast<char*>(kernel::g_base + key), "Menu");
  struct Step {
    int language;
    const char* opened;  // a file the game opens first, or null
    uint32_t line;
    bool replaced;
  };
  const Step steps[] = {
      {1, "d:\\data\\game\\tar\\tar01.scx", 0x10, true},
      {1, nullptr, 0x11, false},                          // no entry for the line
      {1, "d:\\data\\game\\dad\\dad01.scx", 0x10, true},  // front-end scenes keep the level
      {1, "d:\\data\\game\\qlm\\qlm02.scx", 0x10, false},
      {1, "d:\\data\\game\\tar\\tar01.scx", 0x10, true},
      {0, nullptr, 0x10, false},  // subtitles off
      {2, nullptr, 0x10, false},  // no French file
  };
  const size_t missing = LogCount("subtitles: no ");
  for (const Step& s : steps) {
    quennet::g_subtitles = s.language;
    if (s.opened) quennet::FileOpened(s.opened);
    const size_t runs = GameRuns(lookup);
    CallBinding(lookup, Call{{key}});
    EXPECT_EQ(GameRuns(lookup), runs + 1) << "the game's text lookup always runs";
    const size_t said = GameRuns(spoken);
    X86Context ctx = CallBinding(spoken, Call{{s.line}});
    EXPECT_EQ(GameRuns(spoken), said + (s.replaced ? 0 : 1)) << s.language << " " << s.line;
    if (s.replaced) {
      EXPECT_EQ(ctx.eax, 0u);
      // The hook returns in the game's place but leaves the argument on the stack, so the caller
      // takes it off itself. Taking it here too would move the caller's stack by 4.
      EXPECT_EQ(ctx.esp, StackTop() + 4) << "only the return address is taken";
    }
  }
  // A second line with the French setting, to see that the absent file is reported once per change
  // of language and not at each spoken line.
  CallBinding(spoken, Call{{0x10}});
  EXPECT_EQ(LogCount("subtitles: no "), missing + 1) << "once per change of language";
  EXPECT_GE(LogCount("quennet: text menu"), 1u);
  EXPECT_GE(LogCount("quennet: spoken line qlm02:0x00000010"), 1u);
  EXPECT_GE(LogCount("subtitles: 2 lines in"), 1u);
  quennet::g_subtitles = 0;
  fs::remove_all(folder);
}

// --- Movies -------------------------------------------------------------------------------------------

namespace {

// A 768 x 544 linear texture of the game's movies, at a header in scratch memory.
uint32_t MovieTexture(uint32_t at, uint32_t width = 768) {
  Wr(at, 0x00040001), Wr(at + 4, 0x00100000);
  Wr(at + 12, 0x00012429);
  Wr(at + 16, (width - 1) | (543u << 12) | ((width * 2 / 64 - 1) << 24));
  return at;
}

uint32_t GuestText(uint32_t at, const char* text) {
  std::strcpy(reinterpret_cast<char*>(kernel::g_base + at), text);
  return at;
}

}  // namespace

// The table has entries of 8 bytes, a word and a rule, and the hook turns the rules 0 and 2 into
// 1. A first word of 0 marks the last entry, which is still changed. In the second case three
// entries change and the fourth, after the end, stays 0.
TEST(Quennet, EveryVideoCanBeSkippedUpToATableEntryItDoesNotKnow) {
  struct Case {
    std::vector<std::pair<uint32_t, uint32_t>> table;  // word 0, rule
    std::vector<uint32_t> rules;                       // the rules afterwards
    int changed;
    bool recognised;
  };
  const Case cases[] = {
      {{{1, 0}, {1, 2}, {1, 1}, {1, 7}, {1, 0}}, {1, 1, 1, 7, 0}, 2, false},
      {{{5, 0}, {6, 2}, {0, 0}, {9, 0}}, {1, 1, 1, 0}, 3, true},
  };
  const uint32_t table = games::data::kMovieTable;
  quennet::g_skip_all_videos = true;
  for (const Case& c : cases) {
    for (uint32_t i = 0; i < c.table.size(); ++i)
      Wr(table + 8 * i, c.table[i].first), Wr(table + 8 * i + 4, c.table[i].second);
    const size_t unknown = LogCount("quennet: movie table not recognised at entry 3, videos keep the game's rules");
    // The first case meets the unknown rule 7 at entry 3: the two entries changed before it stay
    // changed, and it and those after it are left alone. The rule 1 at entry 2 needs no change, so
    // the count in the log is 2.
    quennet::Loaded();
    for (uint32_t i = 0; i < c.rules.size(); ++i) EXPECT_EQ(Rd(table + 8 * i + 4), c.rules[i]) << i;
    EXPECT_EQ(LogCount("quennet: every video can be skipped (" + std::to_string(c.changed) + " table entries changed)"),
              1u);
    EXPECT_EQ(LogCount("quennet: movie table not recognised at entry 3, videos keep the game's rules"),
              unknown + (c.recognised ? 0 : 1));
  }
  // A table without an end stops after 64 entries.
  for (uint32_t i = 0; i < 66; ++i) Wr(table + 8 * i, 1), Wr(table + 8 * i + 4, 0);
  // None of the 66 entries ends the table, so the limit of 64 has to stop the hook: entry 63 is
  // changed and entry 64 is not. Without the limit it would go on writing over whatever follows
  // the table.
  quennet::Loaded();
  EXPECT_EQ(Rd(table + 8 * 63 + 4), 1u);
  EXPECT_EQ(Rd(table + 8 * 64 + 4), 0u);
  for (uint32_t i = 0; i < 66; ++i) Wr(table + 8 * i, 0), Wr(table + 8 * i + 4, 0);
  quennet::g_skip_all_videos = false;
}

// The observer sees each draw and works out from the draws alone whether a movie is on. A movie
// frame is a draw with a pixel shader and a 768 x 544 texture at stage 2. One such frame after a
// long break is not believed; a second one that follows closely turns g_movie on, and the 49th
// other draw in a row turns it off.
TEST(Quennet, MovieFramesTellTheFrontEndTheShapeUntilTheFortyNinthOtherDraw) {
  ASSERT_NE(gpu::g_draw_observer, nullptr);
  ClearScratch();
  auto movie = std::make_unique<gpu::State>(), other = std::make_unique<gpu::State>();
  movie->textures[2] = MovieTexture(Scratch(0x100));
  movie->pixel_shader = std::make_shared<gpu::PixelShader>();
  // The three look-alikes are copies of the movie's state with one thing changed in each: no
  // shader, a width of 640, or the texture at stage 0. If one of them were taken for a movie
  // frame, the count of other draws below would come out wrong.
  auto no_shader = std::make_unique<gpu::State>(*movie);
  no_shader->pixel_shader = nullptr;
  auto narrow = std::make_unique<gpu::State>(*movie);
  narrow->textures[2] = MovieTexture(Scratch(0x200), 640);
  auto stage0 = std::make_unique<gpu::State>(*movie);
  stage0->textures[0] = stage0->textures[2], stage0->textures[2] = 0;

  const uint32_t start = At("hook:quennet::MovieStart");
  struct Case {
    const char* name;
    int shape;
    float bottom;
    const char* line;
  };
  const Case cases[] = {
      {"logos", 0, 0.9166667f, "quennet: movie LOGOS (logos, fill the width)"},
      {"AttrFmv1", 2, 0.0f, "quennet: movie ATTRFMV1 (4:3)"},
      {"tarfmv2", 0, 0.0f, "quennet: movie TARFMV2 (letterboxed film, fills the width)"},
      {"credits", 2, 0.0f, "quennet: movie CREDITS (4:3)"},
  };
  for (const Case& c : cases) {
    gpu::g_movie = false;
    // 60 other draws make sure that the break is longer than 48, whatever the case before left
    // behind. The 17 rounds of three below make 51 for the same reason.
    for (int i = 0; i < 60; ++i) gpu::g_draw_observer(*other);
    CallBinding(start, Call{.ecx = GuestText(Scratch(0x400), c.name)});
    gpu::g_draw_observer(*movie);
    EXPECT_FALSE(gpu::g_movie.load()) << "a stray frame after more than 48 other draws";
    // Draws that are no movie frames count as other draws: no pixel shader, 640 wide, stage 0.
    for (int i = 0; i < 17; ++i)
      for (const gpu::State* s : {no_shader.get(), narrow.get(), stage0.get()}) gpu::g_draw_observer(*s);
    gpu::g_draw_observer(*movie);
    EXPECT_FALSE(gpu::g_movie.load()) << "51 other draws before it";
    for (int i = 0; i < 3; ++i) gpu::g_draw_observer(*other);
    gpu::g_draw_observer(*movie);
    EXPECT_TRUE(gpu::g_movie.load()) << c.name;
    EXPECT_EQ(gpu::g_movie_shape.load(), c.shape) << c.name;
    EXPECT_EQ(gpu::g_movie_fit_bottom.load(), c.bottom) << c.name;
    EXPECT_EQ(LogCount(c.line), 1u) << c.line;
    const size_t over = LogCount("quennet: movie over or fading into the game (");
    for (int i = 0; i < 48; ++i) gpu::g_draw_observer(*other);
    EXPECT_TRUE(gpu::g_movie.load()) << "48 other draws";
    gpu::g_draw_observer(*other);
    EXPECT_FALSE(gpu::g_movie.load()) << "the 49th";
    EXPECT_EQ(LogCount("quennet: movie over or fading into the game ("), over + 1);
  }
}

// The skip holds A down in even slots of 100 ms and lets it go in odd ones, because a button held
// all the time would be one press. It ends when the logos are over, when no movie frame comes,
// after 10 s, or when the front end opens.
TEST(Quennet, TheLogoSkipPressesAOnTheFirstPortInAlternateSlotsWhileTheLogosPlay) {
  ClearScratch();
  auto movie = std::make_unique<gpu::State>(), other = std::make_unique<gpu::State>();
  movie->textures[2] = MovieTexture(Scratch(0x100));
  movie->pixel_shader = std::make_shared<gpu::PixelShader>();
  const uint32_t start = At("hook:quennet::MovieStart");
  const uint32_t name = GuestText(Scratch(0x400), "Logos");
  quennet::FileOpened("d:\\data\\game\\tar\\tar01.scx");
  // A at the first port in the clock's even 100 ms slots, on no other port.
  auto pressed = [](int port) {
    // A fresh pad for each question, so an A from the call before can't be taken for a new press.
    // The buttons are analog and a full press is 255.
    input::Pad pad;
    pad.connected = true;
    quennet::SkipPress(port, pad);
    return pad.analog[input::kA] == 255;
  };
  auto begin = [&] {
    // No movie on screen, and the next movie frame counts.
    for (int i = 0; i < 60; ++i) gpu::g_draw_observer(*other);
    gpu::g_draw_observer(*movie);
    gpu::g_movie = false;
    g_ms = 300000000;  // an even slot
    X86Context ctx = CallBinding(start, Call{.ecx = name});
    EXPECT_EQ(ctx.eax, 1u);
  };

  quennet::g_skip_logos = false;
  g_ms = 300000000;
  CallBinding(start, Call{.ecx = name});
  EXPECT_FALSE(pressed(0)) << "the setting is off";

  quennet::g_skip_logos = true;
  // The logos play, then end.
  begin();
  EXPECT_GE(LogCount("quennet: movie LOGOS skipped (skip_logos)"), 1u);
  EXPECT_TRUE(pressed(0));
  for (int port : {1, 2, 3}) EXPECT_FALSE(pressed(port)) << port;
  g_ms += 100;
  EXPECT_FALSE(pressed(0)) << "an odd slot";
  gpu::g_draw_observer(*movie);
  g_ms += 100;
  EXPECT_TRUE(pressed(0));
  for (int i = 0; i < 49; ++i) gpu::g_draw_observer(*other);
  // The clock moves by 200 ms and so stays in an even slot. The answer would be a press if the
  // skip were still on, so a "no" here means that it has ended.
  g_ms += 200;
  EXPECT_FALSE(pressed(0)) << "the logos are over";

  struct Case {
    const char* why;
    std::function<void()> then;
  };
  const Case cases[] = {
      {"no movie frame came", [] { g_ms += 1000; }},
      {"its 10 s are over",
       [&] {
         gpu::g_draw_observer(*movie);
         // A movie frame is drawn before and after the 10 s, so the skip can't end for want of
         // movie frames and the time limit has to be the cause.
         g_ms += 10000;
         gpu::g_draw_observer(*movie);
       }},
      {"the menus are up",
       [&] {
         gpu::g_draw_observer(*movie);
         quennet::FileOpened("d:\\data\\game\\dad\\cas03.scx");
       }},
  };
  for (const Case& c : cases) {
    begin();
    EXPECT_TRUE(pressed(0)) << c.why;
    c.then();
    // Goes on to the next multiple of 200 ms, which starts an even slot. In an odd slot A would be
    // up anyway and the check would say nothing.
    g_ms = (g_ms / 200 + 1) * 200;  // an even slot
    EXPECT_FALSE(pressed(0)) << c.why;
    EXPECT_GE(LogCount(std::string("quennet: logo skip ends (") + c.why + ")"), 1u);
    quennet::FileOpened("d:\\data\\game\\tar\\tar01.scx");
  }
  quennet::g_skip_logos = false;
  gpu::g_movie = false;
}

// --- The record's hooks and the cheats ----------------------------------------------------------------

TEST(Quennet, TheRecordHasTheHooksOfThePort) {
  EXPECT_EQ(app::kGame.init, &quennet::Init);
  EXPECT_EQ(app::kGame.loaded, &quennet::Loaded);
  EXPECT_EQ(app::kGame.pad, &quennet::Pad);
  EXPECT_EQ(app::kGame.message, &quennet::Message);
  EXPECT_EQ(app::kGame.file_opened, &quennet::FileOpened);
  EXPECT_EQ(app::kGame.in_menus, &quennet::InMenus);
}

// With the setting off, port 1 is reported as unplugged, with buttons, analog values and sticks
// all cleared. Clearing the connected flag alone would leave held input for code that does not
// look at the flag. Ports 2 and 3 are passed through as they are.
TEST(Quennet, WithTheSecondControllerOffTheSecondPortReadsAsNoPad) {
  input::Pad held;
  held.connected = true;
  held.buttons = input::kStart;
  held.analog[input::kB] = 200;
  held.lx = 1000;
  for (bool second : {true, false}) {
    quennet::g_second_controller = second;
    for (int port = 0; port < 4; ++port) {
      input::Pad pad = held;
      quennet::Pad(port, pad);
      const bool cleared = !second && port == 1;
      EXPECT_EQ(pad.connected, !cleared) << port;
      EXPECT_EQ(pad.buttons, cleared ? 0 : input::kStart) << port;
      EXPECT_EQ(pad.analog[input::kB], cleared ? 0 : 200) << port;
      EXPECT_EQ(pad.lx, cleared ? 0 : 1000) << port;
    }
  }
  quennet::g_second_controller = true;
}

TEST(Quennet, TheFrontEndIsTheDadFolderBelowTheGamesData) {
  struct Case {
    const char* path;
    bool menus;
  };
  const Case cases[] = {
      {"d:\\data\\game\\dad\\cas03.scx", true},
      {"D:\\Data\\Game\\Front\\front01.SCX", false},
      {"d:\\data\\game\\DAD\\zod03.scx", true},
      {"d:\\data\\game\\globscen.scx", true},  // no folder: nothing changes
      {"d:\\data\\game\\daddy\\x.scx", false},
      {"d:\\data\\sound\\dad\\x.scx", false},  // not below the game data
      {"d:\\data\\game\\dad\\cas03.xbm", false},
  };
  for (const Case& c : cases) {
    // The state is carried from one path to the next, which gives the order of the rows a meaning:
    // globscen.scx lies in no folder and is true just because the row before it was. Folder names
    // are compared whole and without regard to case, so "DAD" counts and "daddy" does not.
    quennet::FileOpened(c.path);
    EXPECT_EQ(quennet::InMenus(), c.menus) << c.path;
  }
}

// The hook sets the bits of the chosen cheats in the flags at +0x634 of both player records at
// each frame, and clears the bits of a cheat that was just turned off. Other bits are the game's
// and stay: 0x101 with 0x24 becomes 0x125.
TEST(Quennet, CheatsSetTheirBitsInBothPlayerRecordsAndClearADroppedOneOnce) {
  const uint32_t p1 = 0x00300000, p2 = 0x00300800, list = games::data::kPlayerRecords;
  auto flags = [](uint32_t record) { return Rd(record + 0x634); };
  X86Context ctx{};
  quennet::FileOpened("d:\\data\\game\\tar\\tar01.scx");
  Wr(list, p1), Wr(list + 4, p2);
  Wr(p1 + 0x634, 0x101), Wr(p2 + 0x634, 0x40000000);
  // The frame clock's tests have run the cheats already.
  const size_t lines = LogCount("quennet: cheats now 24 (QuennetFix.ini [Cheats])");
  quennet::CheatsFrame(ctx);
  EXPECT_EQ(flags(p1), 0x125u) << "the environment's two, not the lower-case one";
  EXPECT_EQ(flags(p2), 0x40000024u);
  EXPECT_GE(LogCount("quennet: cheats now 24 (QuennetFix.ini [Cheats])"), std::max<size_t>(lines, 1));

  quennet::g_cheat_missiles = true;
  Wr(list + 4, 0);  // no second player
  Wr(p1 + 0x634, 0x100);
  quennet::CheatsFrame(ctx);
  EXPECT_EQ(flags(p1), 0x12Cu);
  EXPECT_EQ(flags(p2), 0x40000024u) << "a record address of 0 is skipped";

  Wr(list + 4, p2);
  quennet::g_cheat_missiles = false;
  // Turning the missiles cheat off clears bit 0x08 in one frame, so 0x0C becomes 0x04 and, with
  // the two cheats still on, 0x24. After that the bit belongs to the game again: when the game
  // sets it, the next frame leaves it.
  Wr(p2 + 0x634, 0x0C);
  quennet::CheatsFrame(ctx);
  EXPECT_EQ(flags(p1), 0x124u) << "a dropped cheat is cleared";
  EXPECT_EQ(flags(p2), 0x24u);
  Wr(p1 + 0x634, 0x12C);  // the game sets it again
  quennet::CheatsFrame(ctx);
  EXPECT_EQ(flags(p1), 0x12Cu) << "once";

  quennet::FileOpened("d:\\data\\game\\dad\\cas03.scx");
  Wr(p1 + 0x634, 0);
  quennet::CheatsFrame(ctx);
  EXPECT_EQ(flags(p1), 0u) << "not in the front end";
  quennet::FileOpened("d:\\data\\game\\tar\\tar01.scx");
  // The address lies just past 64 MiB. The hook has to pass over such an entry without reading it
  // and still serve the first player.
  Wr(list + 4, 0x04000000);  // past the game's memory: no record
  quennet::CheatsFrame(ctx);
  EXPECT_EQ(flags(p1), 0x24u);
  Wr(list, 0), Wr(list + 4, 0);
}

TEST(Quennet, TheFixsButtonLayoutIsBroughtOverByTheControlsNames) {
  app::Settings& s = app::Get();
  const app::Settings::Controls before = s.controls;
  const std::map<std::string, std::string> ini = {
      {"Parry", "rt"}, {"KillingMove", "R2"}, {"SpeedAttack", "Ls"}, {"Action", "none"}, {"JumpBack", "A"}};
  // The lookup answers null for a key that the file does not have, and that control then keeps its
  // button. Names are accepted in any case, as "rt" and "Ls" show, and are written to the log in
  // capitals. "R2" is not one of the names, so it is reported and its control stays as it was.
  quennet::ImportControls([&](const char* section, const char* key) -> const std::string* {
    EXPECT_STREQ(section, "GamepadButtons");
    const auto found = ini.find(key);
    return found == ini.end() ? nullptr : &found->second;
  });
  EXPECT_EQ(s.controls.x, 7);
  EXPECT_EQ(s.controls.a, 8);
  EXPECT_EQ(s.controls.white, 0);
  EXPECT_EQ(s.controls.right_trigger, before.right_trigger);
  EXPECT_EQ(s.controls.black, before.black) << "none is no control of the fix";
  EXPECT_EQ(s.controls.b, before.b);
  EXPECT_GE(LogCount("quennet: KillingMove on \"R2\" can't be brought over, it keeps its own button"), 1u);
  EXPECT_GE(LogCount("quennet: Quennet Fix's button layout brought over: SpeedAttack=LS Parry=RT JumpBack=A"), 1u);
  // The settings object is shared by the whole run, so the controls are put back for the tests
  // that follow.
  s.controls = before;
}

TEST(Quennet, TheDirect3DRoutinesAnsweredHere) {
  ClearScratch();
  const uint32_t object = Scratch(0x100);
  Wr(object + 4, 0x00223344), Wr(object + 8, 0x80);
  X86Context ctx = CallBinding(At("quennet::RunPushBuffer"), Call{{object, 0x1234}});
  EXPECT_EQ(ctx.eax, 0u);
  char line[96];
  std::snprintf(line, sizeof line, "quennet: RunPushBuffer %08X fixup 00001234 (data 00223344 size 00000080)", object);
  EXPECT_EQ(LogCount(line), 1u);
  // An object of 0 has no words to read. The hook logs zeros for the data and the size instead of
  // reading them from the guest's addresses 4 and 8.
  CallBinding(At("quennet::RunPushBuffer"), Call{{0, 0}});
  EXPECT_GE(LogCount("quennet: RunPushBuffer 00000000 fixup 00000000 (data 00000000 size 00000000)"), 1u);

  EXPECT_EQ(CallBinding(At("quennet::NoWork"), Call{.eax = 9}).eax, 0u);

  g_contexts.clear();
  CallBinding(At("quennet::RunCallback"), Call{{7, Scratch(), 0xC0DE}});
  // A callback address of 0 must not be called, so 0xBAD never appears among the contexts.
  CallBinding(At("quennet::RunCallback"), Call{{7, 0, 0xBAD}});
  EXPECT_EQ(g_contexts, std::vector<uint32_t>{0xC0DE});

  g_holders.clear(), g_programs.clear();
  EXPECT_EQ(CallBinding(At("quennet::SetPixelShaderProgram"), Call{{0x00222000}}).eax, 0x55u);
  CallBinding(At("quennet::SetPixelShaderProgram"), Call{{0}});
  // The holder's address is the same as in the first call, while the program word in it is the new
  // one. Making a new holder per call would use up guest memory as the game changes shaders.
  CallBinding(At("quennet::SetPixelShaderProgram"), Call{{0x00222100}});
  ASSERT_EQ(g_holders.size(), 3u);
  EXPECT_NE(g_holders[0], 0u);
  EXPECT_EQ(g_holders[1], 0u) << "no program: the routine gets 0";
  EXPECT_EQ(g_holders[2], g_holders[0]) << "one holder for the run";
  EXPECT_EQ(g_programs, (std::vector<uint32_t>{0x00222000, 0, 0x00222100}));
}

// --- The hero choice ----------------------------------------------------------------------------------

TEST(Quennet, EveryHeroIsOfferedForACompletedLevelAndTheGameAnswersTheRest) {
  // The answer 2 means that the hero is offered. The hook gives it when the setting is on, the
  // hero is one of the nine and the level has been completed in any of the save records; in other
  // cases the game's own answer stands.
  const uint32_t offered = At("hook:quennet::OfferedHero");
  const uint32_t records = games::data::kHeroRecords;
  for (uint32_t a = records; a <= games::data::kLastLevelMask; a += 4) Wr(a, 0);
  // The bit is put into the second word of the fourth record, so the search has to go through all
  // the records and must not stop at the first word of each.
  Wr(records + 4 + 60 * 3, 1u << 5);  // level 5 in the fourth save record
  uint32_t answer = 1;
  OnGameRoutine(offered, [&](X86Context& ctx) { ctx.eax = answer; });
  auto ask = [&](uint32_t hero, uint32_t level, uint32_t third = 0) {
    return CallBinding(offered, Call{{hero, level, third}}).eax;
  };
  quennet::g_all_heroes = true;
  for (uint32_t hero = 0; hero <= 8; ++hero) EXPECT_EQ(ask(hero, 5), 2u) << hero;
  EXPECT_EQ(ask(9, 5), 1u) << "no such hero";
  EXPECT_EQ(ask(4, 6), 1u) << "level 6 not completed";
  EXPECT_EQ(ask(4, 0), 1u) << "level 0 keeps the game's choice";
  Wr(games::data::kLastLevelMask, 1u << 10 | 1u << 0);
  EXPECT_EQ(ask(4, 10, 0), 2u);
  EXPECT_EQ(ask(4, 10, 3), 1u) << "a level of 9 or more with a third word";
  EXPECT_EQ(ask(4, 13), 1u) << "13 and above: all thirteen completed";
  // 0x1FFF has the 13 lowest bits set, one for each level. For level 13 and above there is no bit
  // of its own to look at, so all of these are asked for.
  Wr(records, 0x1FFF);
  EXPECT_EQ(ask(4, 13), 2u);
  // The game now says 2 itself, and the hook still answers 0 for hero 2 at level 0, with the
  // setting on or off. This rule comes before the setting.
  answer = 2;
  EXPECT_EQ(ask(2, 0), 0u) << "hero 2 is never offered for level 0";
  quennet::g_all_heroes = false;
  EXPECT_EQ(ask(2, 0), 0u);
  answer = 1;
  EXPECT_EQ(ask(4, 5), 1u) << "the setting is off";
  EXPECT_GE(LogCount("quennet: Vaskel offered for level 5 (AllHeroes; the game said 1)"), 1u);
  OnGameRoutine(offered, nullptr);
  for (uint32_t a = records; a <= games::data::kLastLevelMask; a += 4) Wr(a, 0);
}

TEST(Quennet, TheEnvironmentStartsEveryLevelInCoOpAndIgnoresAHeroPastTheNine) {
  const uint32_t start = At("hook:quennet::LevelStart");
  uint32_t seen[3] = {};
  // Reads the two players' heroes and the co-op switch while the game's routine runs. The values
  // have to be in place by then, since the routine builds the level from them; set afterwards they
  // would be too late.
  OnGameRoutine(start, [&](X86Context&) {
    seen[0] = Rd(games::data::kPlayerHeroes), seen[1] = Rd(games::data::kPlayerHeroes + 4);
    seen[2] = kernel::g_base[games::data::kCoopSwitch];
  });
  for (uint32_t level : {5u, 7u}) {
    Wr(games::data::kLevelNumber, level);
    // Start values that differ from the expected result: 3 has to stay, as the forced index 9 is
    // past the last hero, 8, while 6 has to become 0 and the co-op switch has to go from 0 to 1.
    Wr(games::data::kPlayerHeroes, 3), Wr(games::data::kPlayerHeroes + 4, 6);
    kernel::g_base[games::data::kCoopSwitch] = 0;
    CallBinding(start, Call{{}});
    EXPECT_EQ(seen[0], 3u) << "QUENNET_PLAY_AS=9 is ignored";
    EXPECT_EQ(seen[1], 0u) << "QUENNET_PLAY_AS2=0, before the game's routine";
    EXPECT_EQ(seen[2], 1u) << "co-op";
    EXPECT_GE(LogCount("quennet: level " + std::to_string(level) +
                       " in co-op, the second player as Vaskel (QUENNET_PLAY_AS2)"),
              1u);
  }
  EXPECT_EQ(LogCount("(QUENNET_PLAY_AS) instead of"), 0u);
  Wr(games::data::kPlayerHeroes, 0), Wr(games::data::kPlayerHeroes + 4, 0);
  kernel::g_base[games::data::kCoopSwitch] = 0;
  OnGameRoutine(start, nullptr);
}

// --- The wide picture ------------------------------------------------------------------------------------

namespace wide {

constexpr float kPi = 3.14159265f;

// A texture header of a swizzled A8R8G8B8 texture (sides powers of two) with its texels.
uint32_t Texture(uint32_t log_w, uint32_t log_h) {
  // One block of 16 MiB is shared by all textures of the run and handed out piece by piece;
  // nothing is given back. A texture takes 64 bytes for its header and 4 bytes a texel, so 1024 x
  // 512 takes 2 MiB. All textures made in the tests together have to stay within the block.
  static uint32_t memory = mem::AllocSystem(16u << 20, 4096);
  static uint32_t next = 0;
  const uint32_t header = memory + next, data = header + 64;
  next += 64 + (4u << (log_w + log_h));
  const uint32_t words[5] = {gpu::kTypeTexture, mem::PhysicalFromVirtual(data), 0,
                             (2u << gpu::kFormatDimensionShift) | (0x06u << gpu::kFormatCodeShift) |
                                 (1u << gpu::kFormatLevelsShift) | (log_w << gpu::kFormatUSizeShift) |
                                 (log_h << gpu::kFormatVSizeShift),
                             0};
  std::memcpy(kernel::g_base + header, words, sizeof words);
  return header;
}
// The hooks take the aspect of the picture from the window size in the settings, so no real window
// is needed. A size of 0 x 0 puts the settings back to no known size; the tests end with it.
void Window(int width, int height, bool on = true) {
  app::g_max_frame_aspect = 32.0f / 9.0f;
  app::Get().display.width = width, app::Get().display.height = height;
  app::Get().graphics.widescreen = on;
}
struct Placed {
  bool placed;
  float scale, offset;
};
Placed Place(uint32_t texture, float x0, float x1, float y0 = -0.5f, float y1 = 0.5f) {
  gpu::State state;
  state.textures[0] = texture;
  // Starts with a scale of 1 and an offset of 0, so a picture that the hook leaves alone reads as
  // unchanged.
  Placed p{false, 1, 0};
  p.placed = gpu::g_ortho_place(state, x0, x1, y0, y1, p.scale, p.offset);
  return p;
}
// The hook notices a new frame by the frame counter. What it has learnt about a frame, such as
// that a menu picture was drawn, holds until the counter changes, so each new situation needs this
// call.
void NextFrame() { Wr(games::data::kFrameCounter, Rd(games::data::kFrameCounter) + 1); }
void Menus(bool on) {
  quennet::FileOpened(on ? "d:\\data\\game\\dad\\cas03.scx" : "d:\\data\\game\\tar\\tar01.scx");
}
void F1(bool repeat) {
  // Windows sets bit 30 of lParam when the key was already down before the message, which is how
  // repeats of a held key are told from a press.
  quennet::Message(nullptr, WM_KEYDOWN, VK_F1, repeat ? (1 << 30) : 0, nullptr);
}

}  // namespace wide

TEST(Quennet, TheHudKeepsSixteenNineInTheMiddleOrGoesToTheEdges) {
  using namespace wide;
  ASSERT_EQ(gpu::g_ortho_place, &quennet::Place2D);
  quennet::InitCamera();
  EXPECT_FLOAT_EQ(app::g_max_frame_aspect, 32.0f / 9.0f);
  EXPECT_EQ(gpu::g_movie_fit_max.load(), 1.8390805f);
  EXPECT_TRUE(gpu::g_wide_targets.load());
  const uint32_t piece = Texture(5, 5), menu = Texture(9, 8), screen = Texture(10, 9);
  quennet::g_hud_edges = false;
  Menus(false);
  Window(2520, 1080);  // 21:9
  NextFrame();
  Placed p = Place(piece, -0.5f, 0.5f);
  EXPECT_TRUE(p.placed);
  // The HUD keeps a 16:9 area in the middle: 16/9 divided by 21/9 is 0.7619. A picture without a
  // texture is placed the same way, while the 1024 x 512 screen picture and strips at the top edge
  // are not moved.
  EXPECT_NEAR(p.scale, 0.7619f, 1e-4);
  EXPECT_EQ(p.offset, 0.0f);
  EXPECT_NEAR(Place(0, -0.5f, 0.5f).scale, 0.7619f, 1e-4);
  EXPECT_FALSE(Place(screen, -0.5f, 0.5f).placed);
  EXPECT_FALSE(Place(piece, -1, 1, 0.7f, 1).placed) << "a letterbox strip";
  // A frame with a full-screen menu picture keeps its pictures up to 21:9: here the whole width.
  NextFrame();
  p = Place(menu, -1, 1, -1, 1);
  EXPECT_TRUE(p.placed);
  EXPECT_FLOAT_EQ(p.scale, 1.0f);
  EXPECT_FLOAT_EQ(Place(piece, -0.5f, 0.5f).scale, 1.0f);
  EXPECT_FALSE(Place(Texture(7, 7), -1, 1, -1, 1).placed) << "a fade of 128 wide";
  NextFrame();
  EXPECT_NEAR(Place(piece, -0.5f, 0.5f).scale, 0.7619f, 1e-4);
  // 32:9: the menu picture 21:9 wide, published.
  Window(3840, 1080);
  // Set to 1 first, so the 0.65625 read below must have been written by the placing. It is 21/9
  // divided by 32/9, the part of the window that the menu picture covers.
  gpu::g_frame_sides = 1;
  NextFrame();
  EXPECT_FLOAT_EQ(Place(menu, -1, 1, -1, 1).scale, 0.65625f);
  EXPECT_FLOAT_EQ(gpu::g_frame_sides.load(), 0.65625f);
  // 16:9: nothing without the edges; with them the HUD at 4:3 moved out.
  Window(1920, 1080);
  NextFrame();
  EXPECT_FALSE(Place(piece, -0.5f, 0.5f).placed);
  quennet::g_hud_edges = true;
  for (int frame = 0; frame < 2; ++frame) {
    NextFrame();
    const Placed panel = Place(piece, -0.95f, -0.55f, 0.5f, 0.9f), right = Place(piece, 0.2f, 0.9f, -0.3f, -0.1f);
    // In a 16:9 window a 4:3 HUD takes 0.75 of the width. Pictures on the left then move by -0.25,
    // so the old edge at -1 lands on -0.75 - 0.25 = -1 again; those on the right move by 0.25, and
    // one across the middle stays.
    EXPECT_FLOAT_EQ(panel.scale, 0.75f);
    EXPECT_FLOAT_EQ(panel.offset, -0.25f);
    EXPECT_FLOAT_EQ(right.offset, 0.25f);
    EXPECT_FLOAT_EQ(Place(piece, -0.3f, 0.3f, -0.9f, -0.8f).offset, 0.0f);
  }
  quennet::g_hud_edges = false;
  Window(1920, 1080, false);
  EXPECT_FALSE(Place(piece, -0.5f, 0.5f).placed);
  Window(0, 0);
}

TEST(Quennet, FOneHidesTheHudOnceAPressAndNeverInTheMenus) {
  using namespace wide;
  const uint32_t piece = Texture(5, 5), menu = Texture(9, 8), screen = Texture(10, 9);
  // Widescreen is off, so the hook would place nothing for its own sake. A picture that is
  // reported as placed below has been hidden.
  Window(1920, 1080, false);
  Menus(false);
  quennet::g_hud_hidden = false;
  F1(false);
  for (int i = 0; i < 5; ++i) F1(true);  // held down
  EXPECT_TRUE(quennet::g_hud_hidden.load());
  EXPECT_EQ(LogCount("quennet: HUD hidden (F1)"), 1u);
  NextFrame();
  Placed p = Place(piece, -0.5f, 0.5f);
  EXPECT_TRUE(p.placed);
  // Hiding is done through the placing: a scale of 0 shrinks the picture to a line, and the offset
  // 4 puts it well outside the visible range of -1 to 1.
  EXPECT_EQ(p.scale, 0.0f);
  EXPECT_EQ(p.offset, 4.0f);
  EXPECT_FALSE(Place(screen, -0.5f, 0.5f).placed) << "full-screen pictures stay";
  EXPECT_FALSE(Place(piece, -1, 1, -1, 1).placed) << "a fade stays";
  // A frame showing a menu picture shows its other pictures too.
  NextFrame();
  Place(menu, -1, 1, -1, 1);
  EXPECT_FALSE(Place(piece, -0.5f, 0.5f).placed);
  NextFrame();
  EXPECT_EQ(Place(piece, -0.5f, 0.5f).scale, 0.0f);
  Menus(true);
  EXPECT_FALSE(Place(piece, -0.5f, 0.5f).placed) << "never hidden in the menus";
  Menus(false);
  F1(false);
  EXPECT_FALSE(quennet::g_hud_hidden.load());
  EXPECT_EQ(LogCount("quennet: HUD shown (F1)"), 1u);
  EXPECT_FALSE(Place(piece, -0.5f, 0.5f).placed);
}

TEST(Quennet, TheProjectionWidensFourThreeViewsAndPushesTheBackPlane) {
  using namespace wide;
  ASSERT_NE(gpu::g_projection_hook, nullptr);
  // A left-handed perspective matrix with depth from 0 to 1. For planes at 1 and 100, m[10] is 100
  // / 99 = 1.0101 and m[14] is -1.0101, the two numbers in the log line below.
  auto matrix = [](float degrees, float aspect, float n, float f, float m[16]) {
    for (int i = 0; i < 16; ++i) m[i] = 0;
    m[5] = 1 / std::tan(degrees * kPi / 360);
    m[0] = m[5] / aspect;
    m[10] = f / (f - n), m[11] = 1, m[14] = -n * f / (f - n);
  };
  Window(1920, 1080);
  float m[16];
  matrix(60, 4.0f / 3, 1, 100, m);
  gpu::g_projection_hook(m);
  // The hook makes a 4:3 view wider by changing m[0] alone: it becomes m[5] / (16/9). The vertical
  // angle in m[5] stays, so the picture gains at the sides and loses nothing at the top.
  EXPECT_NEAR(m[0], m[5] * 9 / 16, 1e-6);
  EXPECT_EQ(LogCount("quennet: 3D camera 60.0 deg at aspect 1.3333 (_33 1.0101 _43 -1.0101); widescreen on, field of "
                     "view 100%, draw distance 100%"),
            1u);
  quennet::g_draw_percent = 200;
  matrix(60, 4.0f / 3, 1, 100, m);
  gpu::g_projection_hook(m);
  // Both planes are worked out again from the matrix: -m[14] / m[10] is the near one and m[14] /
  // (1 - m[10]) the far one. The near plane has to stay at 1 while the far one goes from 100 to
  // 200.
  EXPECT_NEAR(-m[14] / m[10], 1, 1e-3);
  EXPECT_NEAR(m[14] / (1 - m[10]), 200, 0.2);
  // A flipped y, or NaN: untouched.
  matrix(60, 4.0f / 3, 1, 100, m);
  m[5] = -m[5];
  float before[16];
  std::memcpy(before, m, sizeof m);
  gpu::g_projection_hook(m);
  // The matrices are compared as bytes. With a NaN in the matrix a comparison of the numbers would
  // fail even if nothing had changed, as a NaN is not equal to itself.
  EXPECT_EQ(std::memcmp(before, m, sizeof m), 0);
  matrix(60, 4.0f / 3, 1, 100, m);
  m[0] = std::nanf("");
  std::memcpy(before, m, sizeof m);
  gpu::g_projection_hook(m);
  EXPECT_EQ(std::memcmp(before, m, sizeof m), 0);
  quennet::g_draw_percent = 100;
  Window(0, 0);
}

// The camera holds a horizontal angle in radians, meant for 4:3, at +224. The hook turns it into a
// vertical one, scales that, and gives the game the horizontal angle for the window's shape. 60
// degrees at 120% are 72. A narrow view of 20 degrees is a zoom and keeps its angle.
TEST(Quennet, TheFieldOfViewScalesTheVerticalAngleAndKeepsZooms) {
  using namespace wide;
  ClearScratch();
  const uint32_t camera = Scratch(0x200), holder = Scratch(0x100);
  Wr(holder + 4, camera);
  auto get = [&] {
    float a;
    const uint32_t v = Rd(camera + 224);
    std::memcpy(&a, &v, 4);
    return a;
  };
  auto set = [&](float a) {
    uint32_t v;
    std::memcpy(&v, &a, 4);
    Wr(camera + 224, v);
  };
  // The horizontal angle of a 4:3 view of a vertical angle, and back.
  auto horizontal = [](float vertical, float aspect) {
    return 2 * std::atan(std::tan(vertical * kPi / 360) * aspect);
  };
  auto vertical = [](float h, float aspect) { return 2 * std::atan(std::tan(h / 2) / aspect) * 180 / kPi; };
  float seen = 0;
  // Reads the angle while the game's routine runs, as this is the only time it is changed.
  // Afterwards the camera must hold exactly the value from before; otherwise the scaling would be
  // applied again to its own result at the next call.
  OnGameRoutine(0x000A32F0, [&](X86Context&) { seen = get(); });
  struct Case {
    int width, fov;
    float in, out;  // vertical degrees
    float aspect;   // of the view the game gets
  } cases[] = {{1920, 120, 60, 72, 16.0f / 9}, {1920, 120, 20, 20, 16.0f / 9}, {0, 120, 60, 72, 4.0f / 3},
               {1920, 100, 60, 60, 16.0f / 9}, {1920, 250, 60, 150, 16.0f / 9}, {0, 100, 60, 60, 4.0f / 3}};
  for (const Case& c : cases) {
    Window(c.width, 1080, c.width != 0);
    quennet::g_fov_percent = c.fov;
    const float h = horizontal(c.in, 4.0f / 3);
    set(h);
    seen = 0;
    CallBinding(0x000A32F0, Call{{holder}});
    EXPECT_NEAR(vertical(seen, c.aspect), c.out, 0.05f) << c.width << " " << c.fov << " " << c.in;
    EXPECT_EQ(get(), h) << "put back";
  }
  OnGameRoutine(0x000A32F0, nullptr);
  quennet::g_fov_percent = 100;
  Window(0, 0);
}

TEST(Quennet, ViewportsWidenAndTheSafeAreaGoes) {
  using namespace wide;
  ClearScratch();
  const uint32_t record = Scratch(0x300);
  // The game's routine answers with the address of its viewport record, and the hook changes the
  // record after it. The aspect goes to +36 and +44 and its inverse to +20 and +28. For 2520 x
  // 1080 these are 2.3333 and 0.4286.
  OnGameRoutine(0x000A2B50, [&](X86Context& ctx) { ctx.eax = record; });
  Window(2520, 1080);
  CallBinding(0x000A2B50, Call{{}});
  auto f = [&](uint32_t at) {
    float v;
    const uint32_t w = Rd(record + at);
    std::memcpy(&v, &w, 4);
    return v;
  };
  EXPECT_FLOAT_EQ(f(36), 21.0f / 9);
  EXPECT_FLOAT_EQ(f(44), 21.0f / 9);
  EXPECT_FLOAT_EQ(f(20), 9.0f / 21);
  EXPECT_FLOAT_EQ(f(28), 9.0f / 21);
  CallBinding(0x000A2B50, Call{{}});
  EXPECT_EQ(LogCount("quennet: viewports made 2.33:1 (widescreen)"), 1u);
  OnGameRoutine(0x000A2B50, nullptr);
  Window(0, 0);
  auto put = [] {
    const int16_t x = 32, y = 24;
    std::memcpy(kernel::g_base + games::data::kSafeBorderX, &x, 2);
    std::memcpy(kernel::g_base + games::data::kSafeBorderY, &y, 2);
  };
  auto border = [](uint32_t a) {
    int16_t v;
    std::memcpy(&v, kernel::g_base + a, 2);
    return v;
  };
  X86Context ctx{};
  quennet::g_safe_area = true;
  put();
  QUENNET_SafeArea(ctx, kernel::g_base);
  EXPECT_EQ(border(games::data::kSafeBorderX), 32);
  EXPECT_EQ(border(games::data::kSafeBorderY), 24);
  quennet::g_safe_area = false;
  for (int i = 0; i < 2; ++i) {
    // The borders are written again before each call, as the hook has to clear them each time and
    // not only when it first runs. The log line still appears just once.
    put();
    QUENNET_SafeArea(ctx, kernel::g_base);
    EXPECT_EQ(border(games::data::kSafeBorderX), 0);
    EXPECT_EQ(border(games::data::kSafeBorderY), 0);
  }
  EXPECT_EQ(LogCount("quennet: no TV-safe border, the picture fills the screen"), 1u);
}

// --- Button prompts, menu pictures and fonts from the PC edition ------------------------------

namespace {

namespace fonts = quennet::fonts;
namespace menu_art = quennet::menu_art;
using Bytes = std::vector<uint8_t>;

TEST(QuennetPictures, PromptsAreTheOtherFamiliesPicturesOrKeyCapsOfBoundKeys) {
  namespace prompts = games::prompts;
  constexpr uint64_t kA = 0x0D3C98D63170DE0Dull, kLt = 0x495A8FCBED4702F9ull;
  gpu::pack::g_builtin = nullptr;
  // With the Xbox family the game's own pictures are right already, so nothing is installed. Any
  // other choice, the automatic one too, installs the function, which then looks at the setting at
  // each picture.
  quennet::g_button_pictures = prompts::kXbox;
  quennet::InitPrompts();
  EXPECT_EQ(gpu::pack::g_builtin, nullptr) << "xbox: the game's own pictures";
  quennet::g_button_pictures = prompts::kAuto;
  quennet::InitPrompts();
  ASSERT_NE(gpu::pack::g_builtin, nullptr);
  auto builtin = gpu::pack::g_builtin;
  gpu::pack::g_builtin = nullptr;

  gpu::pack::Image out, picture;
  quennet::g_button_pictures = prompts::kNintendo;
  // Both the hash and the size of 64 x 64 have to match. The first call has a known hash with the
  // wrong size, the second the right size with a hash that is not in the list.
  EXPECT_FALSE(builtin(kA, 32, 32, out)) << "a 32x32 texture with a listed hash";
  EXPECT_FALSE(builtin(kA ^ 1, 64, 64, out));
  ASSERT_TRUE(builtin(kLt, 64, 64, out));
  ASSERT_TRUE(prompts::Decode(prompts::kNintendo, "LT", picture));
  EXPECT_EQ(out.width, 256u);
  EXPECT_EQ(out.levels[0], picture.levels[0]) << "the family's own picture, whole";
  EXPECT_EQ(LogCount("quennet: nintendo button picture for LT"), 1u);
  ASSERT_TRUE(builtin(kLt, 64, 64, out));
  EXPECT_EQ(LogCount("quennet: nintendo button picture for LT"), 1u);
  // Another family's picture of the same button is logged too (a pad of the other kind plugged in).
  quennet::g_button_pictures = prompts::kPlayStation;
  // The line is written once for each family and button. The count without a family name is
  // therefore 2 after this call, one for Nintendo and one for PlayStation.
  ASSERT_TRUE(builtin(kLt, 64, 64, out));
  EXPECT_EQ(LogCount("button picture for LT"), 2u);
  EXPECT_EQ(LogCount("quennet: nintendo button picture for LT"), 1u);

  // Key caps: the key in the top left of the picture, its corners and the far side clear.
  app::Settings& s = app::Get();
  const std::string lt = s.keyboard.keys[keys::kLeftTrigger], a = s.keyboard.keys[keys::kA];
  {
    std::lock_guard ui(app::UiLock());
    s.keyboard.keys[keys::kA] = "Space, E";
    s.keyboard.keys[keys::kLeftTrigger] = "";
  }
  quennet::g_button_pictures = prompts::kKeyboard;
  ASSERT_TRUE(builtin(kA, 64, 64, out));
  ASSERT_EQ(out.width, 256u);
  // The fourth byte of a pixel, in a picture 256 wide. The points are chosen on the key, in its
  // shadow and outside both; 204 is four fifths of 255, the shadow's strength.
  auto alpha = [&](int x, int y) { return out.levels[0][(size_t(y) * 256 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(0, 0), 0) << "a corner";
  EXPECT_EQ(alpha(80, 80), 255) << "the key";
  EXPECT_EQ(alpha(200, 200), 0) << "beyond the key and its shadow";
  EXPECT_EQ(alpha(140, 160), 204) << "the shadow alone";
  EXPECT_EQ(LogCount("quennet: keyboard key pictures in the hints"), 1u);
  EXPECT_FALSE(builtin(kLt, 64, 64, out)) << "no key bound: the game's picture";
  {
    std::lock_guard ui(app::UiLock());
    s.keyboard.keys[keys::kA] = a;
    s.keyboard.keys[keys::kLeftTrigger] = lt;
  }
  quennet::g_button_pictures = prompts::kAuto;
}

// --- Menu pictures ---

// A scene file holding `data` in raw chunks that never cross a 64 KiB block, after `prefix` bytes.
Bytes SceneOf(const Bytes& data, size_t prefix = 0) {
  scxtest::SceneWriter w;
  w.Zeros(prefix);
  for (size_t at = 0; at < data.size(); at += 8000) {
    const Bytes part(data.begin() + ptrdiff_t(at), data.begin() + ptrdiff_t(std::min(data.size(), at + 8000)));
    w.RoomFor(64 + part.size() + 4);
    w.Raw(part);
  }
  return w.file;
}

struct PcPicture {
  const char* name;
  uint16_t colour;  // 5:6:5, the whole picture
};
// The PC front end's texture table with 1024 x 1024 DXT1 pictures of one colour each.
Bytes FrontEnd(const std::vector<PcPicture>& pictures) {
  // The table starts after 64 other bytes, so it has to be found by its mark. It is 8 bytes long
  // and 80 more for each picture, and the pictures' offsets count from the end of the table.
  Bytes d(64, 0);
  const size_t table = d.size();
  const uint32_t length = uint32_t(8 + 80 * pictures.size());
  d.resize(table + length, 0);
  std::memcpy(&d[table], "TXHE", 4);
  scxtest::Put32(d, table + 4, length);
  Bytes data(16, 0);  // bytes before the first picture
  for (size_t k = 0; k < pictures.size(); ++k) {
    const size_t e = table + 8 + 80 * k;
    std::memcpy(&d[e], pictures[k].name, std::strlen(pictures[k].name));
    scxtest::Put32(d, e + 8, uint32_t(data.size()));
    scxtest::Put16(d, e + 56, 1024);
    scxtest::Put16(d, e + 58, 1024);
    d[e + 60] = 1;
    const size_t at = data.size();
    // A picture is 24 bytes of head and 1024 x 1024 / 2 = 524,288 bytes of DXT1. In each block of
    // 8 bytes both end colours are the same and the indices are 0, so all of its pixels have that
    // one colour.
    data.resize(at + 24 + 524288, 0);
    for (size_t b = at + 24; b < data.size(); b += 8) scxtest::Put16(data, b, pictures[k].colour), scxtest::Put16(data, b + 2, pictures[k].colour);
  }
  d.insert(d.end(), data.begin(), data.end());
  return d;
}

// A 512 x 448 YUY2 picture of one grey, rows 1,024 bytes apart.
Bytes Yuy2(uint8_t y, uint32_t width = 512, uint32_t height = 448) {
  // Four bytes hold two pixels: brightness, colour, brightness, colour. With both colour bytes at
  // 128 the picture is grey, so red, green and blue come out equal and one number describes a
  // pixel.
  Bytes b(size_t(width) * 2 * height);
  for (size_t i = 0; i < b.size(); i += 4) b[i] = y, b[i + 1] = 128, b[i + 2] = y, b[i + 3] = 128;
  return b;
}
// Points into the given bytes without copying them, so these have to live until the contents have
// been used.
gpu::pack::Contents Yuy2Contents(const Bytes& b, uint32_t width = 512, uint32_t height = 448) {
  gpu::pack::Contents c;
  c.format = 36, c.width = width, c.height = height, c.levels = 1, c.bytes = b.data(), c.size = uint32_t(b.size());
  return c;
}
const uint8_t* Rgba(const gpu::pack::Image& image, uint32_t x, uint32_t y) {
  return &image.levels[0][(size_t(y) * image.width + x) * 4];
}

// Without a PC picture to match, a console menu picture is scaled up four times, 512 x 448 to 2048
// x 1792. This is done for at most eight different pictures. A picture seen before does not use up
// another place, so the first one is still scaled after the ninth was refused.
TEST(QuennetPictures, MenuPicturesAreScaledUpAtMostEightTimesWithoutThePcs) {
  gpu::g_movie = false;
  // The PC file's table without "mainback": no picture of it is taken.
  EXPECT_FALSE(menu_art::Load(SceneOf(FrontEnd({{"layer1", 0x7BEF}}))));
  EXPECT_EQ(menu_art::Pictures(), 0u);
  gpu::pack::Image out;
  const Bytes wide = Yuy2(100, 640, 480);
  EXPECT_FALSE(quennet::ReplaceMenuArt(Yuy2Contents(wide, 640, 480), out)) << "640x480 is no menu picture";
  Bytes first;
  for (int k = 0; k < 9; ++k) {
    const Bytes b = Yuy2(uint8_t(60 + 10 * k));
    if (!k) first = b;
    const bool replaced = quennet::ReplaceMenuArt(Yuy2Contents(b), out);
    if (k < 8) {
      ASSERT_TRUE(replaced) << "picture " << k;
      ASSERT_EQ(out.width, 2048u);
      ASSERT_EQ(out.height, 1792u);
      EXPECT_EQ(out.format, gpu::pack::kRgba8);
      EXPECT_GT(out.levels.size(), 1u);
      const uint8_t* p = Rgba(out, 1000, 900);
      EXPECT_EQ(p[0], 60 + 10 * k);
      EXPECT_EQ(p[1], 60 + 10 * k);
      EXPECT_EQ(p[3], 255);
    } else {
      EXPECT_FALSE(replaced) << "the ninth distinct picture is left to the renderer";
    }
  }
  EXPECT_EQ(LogCount("quennet: sharp menus: a menu picture Quennet PC does not have (closest -, difference"), 8u);
  EXPECT_TRUE(quennet::ReplaceMenuArt(Yuy2Contents(first), out)) << "a repeat is scaled again";
  gpu::g_movie = true;
  EXPECT_FALSE(quennet::ReplaceMenuArt(Yuy2Contents(first), out)) << "not while a movie plays";
  gpu::g_movie = false;
}

// The upscale of a picture with an edge: sharp and without rings beyond a few pixels, and the
// same on one thread and on eight.
TEST(QuennetPictures, TheUpscaleKeepsEdgesAndIsTheSameOnAnyNumberOfThreads) {
  Bytes b = Yuy2(40);
  // Changes the right half to a brightness of 200 and leaves the colour bytes alone: pixel x has
  // its brightness at (x / 2) x 4, and at 2 more when x is odd. The edge at column 256 is at 1,024
  // in the scaled picture.
  for (uint32_t y = 0; y < 448; ++y)
    for (uint32_t x = 256; x < 512; ++x) b[size_t(y) * 1024 + (x / 2) * 4 + (x & 1 ? 2 : 0)] = 200;
  const Bytes one = menu_art::Upscale(b.data(), 1024, 1), eight = menu_art::Upscale(b.data(), 1024, 8);
  ASSERT_EQ(one.size(), size_t(2048) * 1792 * 4);
  // The two results have to be the same byte for byte. The work is divided among the threads, and
  // a division that changed the rows near its borders would show here.
  EXPECT_EQ(one, eight);
  auto red = [&](uint32_t x) { return int(one[(size_t(900) * 2048 + x) * 4]); };
  EXPECT_EQ(red(900), 40);
  EXPECT_EQ(red(1150), 200);
  EXPECT_LT(red(1020), 40) << "the sharpened dark side";
  EXPECT_GT(red(1028), 200) << "the sharpened light side";
}

TEST(QuennetPictures, AMatchingPcPictureIsDrawnWithItsEdgeBlendedIntoTheConsoles) {
  gpu::g_movie = false;
  // 0x7BEF: red 15, green 31, blue 15 (123, 125, 123), near the console's grey of 110.
  const Bytes file = SceneOf(FrontEnd({{"mainback", 0x001F}, {"layer1", 0x7BEF}}));
  // Cut short of the last picture's blocks: only the first is there.
  EXPECT_FALSE(menu_art::Load(Bytes(file.begin(), file.begin() + ptrdiff_t(file.size() - 70000))));
  EXPECT_EQ(menu_art::Pictures(), 0u) << "the data stops short of what the table needs";
  EXPECT_TRUE(menu_art::Load(file));
  ASSERT_EQ(menu_art::Pictures(), 2u);
  EXPECT_EQ(LogCount("quennet: sharp menus: Quennet PC's layer1 ready"), 1u);
  const Bytes console = Yuy2(110);
  gpu::pack::Image out;
  ASSERT_TRUE(quennet::ReplaceMenuArt(Yuy2Contents(console), out));
  ASSERT_EQ(out.width, 1024u);
  ASSERT_EQ(out.height, 896u);
  EXPECT_EQ(LogCount("quennet: sharp menus: the layer1 picture drawn from Quennet PC's (difference"), 1u);
  const int pc[3] = {123, 125, 123};
  // Rows by their place on the PC picture: above it the console's, well inside the PC's, and
  // 24 pixels inside its top edge half of each.
  auto pc_y = [](uint32_t i) { return 2.4779f * ((i + 0.5f) / 2 - 0.5f) - 31.81f; };
  uint32_t half = 0;
  for (uint32_t i = 0; i < 896; ++i)
    if (std::fabs(pc_y(i) - 24) < std::fabs(pc_y(half) - 24)) half = i;
  ASSERT_NEAR(pc_y(half), 24, 1.3);
  // The PC picture fades in over 48 of its own rows. The row nearest to 24 is output row 46, at
  // 24.56, so its share is 0.51 and red is about 0.51 x 123 + 0.49 x 110 = 117.
  const float o = pc_y(half) / 48;
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(Rgba(out, 512, 10)[c], 110) << "above the PC picture";
    EXPECT_EQ(Rgba(out, 512, 448)[c], pc[c]) << "inside it";
    EXPECT_NEAR(Rgba(out, 512, half)[c], o * pc[c] + (1 - o) * 110, 1.0) << "24 pixels inside its edge";
  }
  EXPECT_EQ(Rgba(out, 512, half)[3], 255);
}

// --- Fonts ---

struct GlyphAt {
  uint16_t code;
  uint8_t width, height;
  uint16_t x, y;
};
// A font record: the atlas pixels given by `pixel(x, y)` (0..15).
Bytes FontRecord(int size, uint16_t w, uint16_t h, const std::vector<GlyphAt>& glyphs,
                 const std::function<uint8_t(int, int)>& pixel) {
  // A record is a head of 32 bytes, 12 bytes for each glyph, 16 bytes of atlas head, and then the
  // pixels, two to a byte. The size is rounded up, so an odd number of pixels gets a last byte of
  // its own.
  const size_t table = 32, atlas = table + 12 * glyphs.size();
  Bytes r(atlas + 16 + (size_t(w) * h + 1) / 2, 0);
  std::memcpy(&r[0], "FNTS", 4);
  scxtest::Put16(r, 10, uint32_t(glyphs.size()));
  r[19] = uint8_t(size);
  scxtest::Put32(r, 20, uint32_t(table));
  scxtest::Put32(r, 28, uint32_t(atlas));
  for (size_t k = 0; k < glyphs.size(); ++k) {
    const size_t e = table + 12 * k;
    scxtest::Put16(r, e, glyphs[k].code);
    r[e + 2] = glyphs[k].width, r[e + 3] = glyphs[k].height;
    scxtest::Put16(r, e + 4, glyphs[k].x);
    scxtest::Put16(r, e + 6, glyphs[k].y);
  }
  scxtest::Put16(r, atlas + 4, w);
  scxtest::Put16(r, atlas + 6, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y) * w + x;
      // The even pixel goes into the low four bits and the odd one into the high four. Both share
      // a byte, so the value has to be added with "or"; a plain store would wipe out the
      // neighbour.
      r[atlas + 16 + i / 2] |= uint8_t((pixel(x, y) & 15) << (i & 1 ? 4 : 0));
    }
  return r;
}

// The sample letters and a few others in 10 x 12 cells; each glyph a filled box whose size
// differs by letter, inside a 1-pixel margin; `bold` widens each box by a pixel.
Bytes Letters(int size, uint16_t w, uint16_t h, int cell_w, int cell_h, const char* letters) {
  std::vector<GlyphAt> glyphs;
  // Letters are laid out in rows of this many cells, 20 for an atlas 200 wide with cells of 10.
  // The last column of the atlas belongs to the one-pixel glyph, so the letters should leave the
  // last cell of a row free, as the ten or fewer used here do.
  const int across = w / cell_w;
  for (int k = 0; letters[k]; ++k)
    glyphs.push_back({uint16_t(uint8_t(letters[k])), uint8_t(cell_w), uint8_t(cell_h), uint16_t(k % across * cell_w),
                      uint16_t(k / across * cell_h)});
  glyphs.push_back({'|', 1, uint8_t(cell_h), uint16_t(w - 1), 0});  // one pixel wide
  return FontRecord(size, w, h, glyphs, [&](int x, int y) -> uint8_t {
    if (x == w - 1) return 15;
    const int k = y / cell_h * across + x / cell_w;
    if (k >= int(std::strlen(letters))) return 0;
    const int cx = x % cell_w, cy = y % cell_h;
    // Letters at even places get a margin of 1 and those at odd places one of 2, so neighbouring
    // glyphs differ in shape. The comparison of fonts has something to tell them apart by.
    const int inset = 1 + k % 2;
    return cx >= inset && cx < cell_w - inset && cy >= inset && cy < cell_h - inset ? 15 : 0;
  });
}

TEST(QuennetPictures, FontsAreReadAndEachConsoleFontGetsTheLargestPcFontThatFits) {
  const Bytes console_record = Letters(12, 200, 100, 10, 12, "aegnoRStxy");
  std::vector<fonts::Font> console = fonts::Fonts(fonts::Stream(SceneOf(console_record, 24)));
  ASSERT_EQ(console.size(), 1u);
  const fonts::Font& c = console[0];
  EXPECT_EQ(c.size, 12);
  EXPECT_EQ(c.width, 200u);
  EXPECT_EQ(c.height, 100u);
  EXPECT_EQ(c.glyphs.size(), 11u);
  // PC fonts: the same shapes larger (two sizes), other shapes, and one without the letters.
  Bytes pc_data = Letters(20, 400, 200, 20, 24, "aegnoRSt");
  const Bytes bigger = Letters(24, 400, 200, 20, 24, "aegnoRSt");
  const Bytes largest_unlike = FontRecord(40, 64, 64, {{'a', 30, 30, 0, 0}, {'e', 30, 30, 30, 0}},
                                          [](int x, int y) -> uint8_t { return (x + y) % 3 == 0 ? 15 : 0; });
  const Bytes no_letters = FontRecord(50, 64, 64, {{'Q', 30, 30, 0, 0}}, [](int, int) -> uint8_t { return 15; });
  // The four records are joined into one stream, and the reader has to find each one by itself.
  // They come out in this order, so pc[0] is the font of 20 pixels and pc[3] the one without
  // sample letters.
  for (const Bytes* b : {&bigger, &largest_unlike, &no_letters}) pc_data.insert(pc_data.end(), b->begin(), b->end());
  const std::vector<fonts::Font> pc = fonts::Fonts(fonts::Stream(SceneOf(pc_data, 24)));
  ASSERT_EQ(pc.size(), 4u);
  EXPECT_EQ(fonts::Unlike(c, pc[3]), fonts::kNoLetters) << "no sample letter in common";
  EXPECT_LT(fonts::Unlike(c, pc[0]), 0.05f);
  EXPECT_GT(fonts::Unlike(c, pc[2]), fonts::Unlike(c, pc[0]) + 0.04f);
  const fonts::Sharp s = fonts::Build(c, pc);
  // The 200 x 100 atlas is rounded up to powers of two, 256 x 128, as the texture made from it has
  // those sides. The map has four times as many pixels each way, 1024 x 512.
  EXPECT_EQ(s.width, 256u);
  EXPECT_EQ(s.height, 128u);
  EXPECT_EQ(s.map.size(), size_t(1024) * 512);
  // Size alone does not decide: the font of 40 is larger but its shapes differ too much, and the
  // one of 50 has no letter to compare. Of the two that are alike, 24 wins over 20.
  EXPECT_EQ(s.pc_size, 24) << "the largest of the fonts that fit";
  uint64_t sum = 0;
  for (uint8_t v : c.pixels) sum += v;
  EXPECT_EQ(s.checksum, sum);
  // Without the PC fonts, the plain upscale; glyphs the PC font lacks and the one-pixel one keep it.
  const fonts::Sharp plain = fonts::Build(c, {});
  EXPECT_EQ(plain.pc_size, 0);
  // Compares one glyph's cell in the two maps. The cell is given in atlas pixels and the map is
  // four times as large, so each corner is multiplied by 4.
  auto cell_same = [&](int x0, int y0, int w, int h) {
    for (int y = 4 * y0; y < 4 * (y0 + h); ++y)
      for (int x = 4 * x0; x < 4 * (x0 + w); ++x)
        if (s.map[size_t(y) * 1024 + x] != plain.map[size_t(y) * 1024 + x]) return false;
    return true;
  };
  EXPECT_TRUE(cell_same(80, 0, 10, 12)) << "x: not in the PC font";
  EXPECT_TRUE(cell_same(199, 0, 1, 12)) << "the one-pixel glyph";
  EXPECT_FALSE(cell_same(0, 0, 10, 12)) << "a: redrawn from the PC glyph";
  EXPECT_EQ(s.map[4 * 220], 0.0f) << "beyond the atlas";
  EXPECT_EQ(s.map[size_t(4 * 110) * 1024 + 4], 0.0f) << "below the atlas";
  // Only the only PC font without letters is taken when it is all there is.
  EXPECT_EQ(fonts::Build(c, {pc[3]}).pc_size, 50);
}

// A palettised texture of `sum` spread over its bytes.
gpu::pack::Contents FontTexture(Bytes& bytes, uint32_t w, uint32_t h, uint64_t sum, const uint32_t* palette) {
  bytes.assign(size_t(w) * h, 0);
  // Fills bytes up to 15 until the sum is used up: 1,000 gives 66 bytes of 15 and one of 10. The
  // sum may be at most 15 for each byte of the picture; beyond that no byte could take more and
  // the loop would not end.
  for (size_t i = 0; sum; i = (i + 1) % bytes.size()) {
    const uint64_t add = std::min<uint64_t>(sum, 15 - bytes[i]);
    bytes[i] = uint8_t(bytes[i] + add);
    sum -= add;
  }
  gpu::pack::Contents c;
  c.format = 11, c.width = w, c.height = h, c.levels = 1, c.bytes = bytes.data(), c.size = uint32_t(bytes.size());
  c.palette = palette;
  return c;
}

TEST(QuennetPictures, AFontTextureOfTheAtlasSizeAndSumIsDrawnFromItsMapInItsColours) {
  fonts::Sharp s;
  s.width = 64, s.height = 32, s.checksum = 1000, s.size = 9, s.pc_size = 18;
  s.map.assign(size_t(256) * 128, 15.0f);
  s.map[0] = 0, s.map[1] = 7.5f;
  // The preparation captures a copy of the font, because it runs on another task and may run when
  // this function's variables have changed.
  fonts::Start([s] { return std::vector<fonts::Sharp>{s}; });
  ASSERT_EQ(gpu::pack::g_builtin_contents, &fonts::Replace);
  uint32_t palette[256] = {};
  for (uint32_t k = 0; k < 16; ++k) palette[k] = (0x11u * k) << 24 | 0x00204080u;
  Bytes bytes;
  gpu::pack::Image out;
  EXPECT_FALSE(fonts::Replace(FontTexture(bytes, 64, 32, 999, palette), out)) << "another sum";
  EXPECT_FALSE(fonts::Replace(FontTexture(bytes, 64, 64, 1000, palette), out)) << "another size";
  // The size, the sum and the single level all have to match. The sum is what ties a texture to
  // its font, and a difference of 1 is enough to refuse it.
  gpu::pack::Contents two_levels = FontTexture(bytes, 64, 32, 1000, palette);
  two_levels.levels = 2;
  EXPECT_FALSE(fonts::Replace(two_levels, out)) << "two levels";
  ASSERT_TRUE(fonts::Replace(FontTexture(bytes, 64, 32, 1000, palette), out));
  EXPECT_EQ(out.width, 256u);
  EXPECT_EQ(out.height, 128u);
  EXPECT_EQ(out.format, gpu::pack::kBgra8);
  uint32_t p0, p1, p2;
  std::memcpy(&p0, &out.levels[0][0], 4);
  std::memcpy(&p1, &out.levels[0][4], 4);
  std::memcpy(&p2, &out.levels[0][8], 4);
  EXPECT_EQ(p0, palette[0]);
  EXPECT_EQ(p1, 0x80204080u) << "half way between entries 7 and 8: alpha (0x77 + 0x88) / 2, rounded up";
  EXPECT_EQ(p2, palette[15]);
  EXPECT_EQ(LogCount("quennet: sharp text: font colours 00204080 11204080 22204080 33204080 ... FF204080"), 1u);
  EXPECT_EQ(LogCount("quennet: sharp text: the 9 pixel font drawn from Quennet PC's"), 1u);
  // Without a palette: white with alpha 17 k.
  ASSERT_TRUE(fonts::Replace(FontTexture(bytes, 64, 32, 1000, nullptr), out));
  // The third pixel of the map is 15, so its alpha is 17 x 15 = 255 and the colour is plain white.
  std::memcpy(&p2, &out.levels[0][8], 4);
  EXPECT_EQ(p2, 0xFFFFFFFFu);
  // Takes the function off again, so the textures of later tests do not go through this font.
  gpu::pack::g_builtin_contents = nullptr;
}

// The disc's HUD file in a game folder of its own, and the PC edition's files beside a
// QuennetFix.ini.
struct PcFolders {
  std::filesystem::path pc;
  // The PC edition's files are looked for beside the ini file, so setting g_ini_file is what makes
  // the folder known. The destructor clears it, and the tests that follow have no PC edition.
  PcFolders() {
    const std::filesystem::path game = EmptyTempFolder("quennet-test-disc");
    pc = EmptyTempFolder("quennet-test-pc");
    std::filesystem::create_directories(game / "Data" / "Game");
    std::filesystem::create_directories(pc / "Data" / "Game" / "dad");
    Write(game / "Data" / "Game" / "GlobScen.scx", SceneOf(Letters(12, 200, 100, 10, 12, "aegnoRStxy"), 24));
    std::string why;
    EXPECT_TRUE(kernel::MountDevices(game, EmptyTempFolder("quennet-test-saves"), &why)) << why;
    quennet::g_ini_file = pc / "QuennetFix.ini";
  }
  ~PcFolders() { quennet::g_ini_file.clear(); }
  static void Write(const std::filesystem::path& path, const Bytes& b) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  }
  void Fonts(const Bytes& b) const { Write(pc / "Data" / "Game" / "GlobScen.scw", b); }
};

// Waits for the preparation and asks for the console font's texture.
bool ReplaceConsoleFont(gpu::pack::Image& out) {
  const std::vector<fonts::Font> console =
      fonts::Fonts(fonts::Stream(SceneOf(Letters(12, 200, 100, 10, 12, "aegnoRStxy"), 24)));
  uint64_t sum = 0;
  for (uint8_t v : console.at(0).pixels) sum += v;
  Bytes bytes;
  return fonts::Replace(FontTexture(bytes, 256, 128, sum, nullptr), out);
}

// Each step starts a new preparation with fonts::Start, and ReplaceConsoleFont then waits for it.
// A preparation that fails in any way must leave the game's own text and write one line, so the
// count of that line goes up by exactly one per bad file.
TEST(QuennetPictures, ThePcFilesPreparedOnTheirOwnTaskOrTheGamesOwnTextWithOneLine) {
  PcFolders folders;
  gpu::pack::Image out;
  // A PC file with a font: the console's font drawn from it; the menu pictures missing said.
  folders.Fonts(SceneOf(Letters(24, 400, 200, 20, 24, "aegnoRSt"), 24));
  fonts::Start(fonts::Prepare);
  EXPECT_TRUE(ReplaceConsoleFont(out));
  EXPECT_EQ(out.width, 1024u);
  EXPECT_EQ(LogCount("quennet: sharp text: the 12 pixel font (200x100) from Quennet PC's 24 pixel one, at 1024x512"),
            1u);
  EXPECT_EQ(LogCount("cas03.scw not found, menu pictures left as they are"), 1u);

  // Bad PC files: cut short, garbage, an atlas of 4096 x 4096: the game's text, one line each.
  Bytes garbage(300000);
  // A fixed calculation and not random numbers, so the same garbage is read at each run and a
  // failure can be repeated.
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = uint8_t(i * 2654435761u >> 13);
  const Bytes good = SceneOf(Letters(24, 400, 200, 20, 24, "aegnoRSt"), 24);
  const Bytes huge = SceneOf(FontRecord(24, 4096, 4096, {{'a', 10, 10, 0, 0}}, [](int, int) -> uint8_t { return 9; }), 24);
  struct Case {
    const char* what;
    Bytes file;
  };
  const Case cases[] = {{"cut short", Bytes(good.begin(), good.begin() + 3000)},
                        {"garbage", garbage},
                        {"an atlas of 4096x4096", huge},
                        {"empty", {}}};
  size_t lines = LogCount("quennet: sharp text: fonts not found (Xbox 1, PC 0); text left as it is");
  for (const Case& c : cases) {
    folders.Fonts(c.file);
    fonts::Start(fonts::Prepare);
    EXPECT_FALSE(ReplaceConsoleFont(out)) << c.what;
    EXPECT_EQ(LogCount("quennet: sharp text: fonts not found (Xbox 1, PC 0); text left as it is"), ++lines) << c.what;
  }
  // A garbage front-end file: no menu picture, one line.
  PcFolders::Write(folders.pc / "Data" / "Game" / "dad" / "cas03.scw", garbage);
  quennet::PrepareMenuArt();
  EXPECT_EQ(menu_art::Pictures(), 0u);
  EXPECT_EQ(LogCount("quennet: sharp menus: the menu pictures were not found in "), 1u);
  std::filesystem::remove(folders.pc / "Data" / "Game" / "dad" / "cas03.scw");
  // No PC file at all.
  std::filesystem::remove(folders.pc / "Data" / "Game" / "GlobScen.scw");
  fonts::Start(fonts::Prepare);
  EXPECT_FALSE(ReplaceConsoleFont(out));
  EXPECT_EQ(LogCount("quennet: sharp text needs Quennet PC's Data folder beside QuennetFix.ini ("), 1u);
  // A preparation that fails outright.
  fonts::Start([]() -> std::vector<fonts::Sharp> { throw std::runtime_error("no memory for the maps"); });
  EXPECT_FALSE(ReplaceConsoleFont(out));
  EXPECT_EQ(LogCount("quennet: sharp text: the PC files could not be used (no memory for the maps); text left as it is"),
            1u);
  // A preparation that takes longer than the renderer waits: the game's text meanwhile, then the
  // maps once they are there.
  std::atomic<bool> go{false};
  folders.Fonts(good);
  // The task reads a local variable by reference, so the function has to stay until go has been
  // set and the task has finished. The checks from here on let the test carry on when they fail;
  // one that returned early would leave the task waiting on a variable that is gone.
  fonts::Start([&go] {
    while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return fonts::Prepare();
  });
  const auto t0 = std::chrono::steady_clock::now();
  // The first request waits its full time and gives up. The second has to return at once: a wait
  // of that length at each texture would stop the picture. The late maps are still taken up, which
  // the loop below sees within its 500 tries of 10 ms.
  EXPECT_FALSE(ReplaceConsoleFont(out));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::seconds(9)) << "it waited, once";
  const auto t1 = std::chrono::steady_clock::now();
  EXPECT_FALSE(ReplaceConsoleFont(out));
  EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::seconds(1)) << "and not again";
  go = true;
  bool replaced = false;
  for (int i = 0; i < 500 && !replaced; ++i) {
    replaced = ReplaceConsoleFont(out);
    if (!replaced) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(replaced);
  gpu::pack::g_builtin_contents = nullptr;
}

// The upscale on eight threads against one, in the same run. Run on demand:
//   quennet_game_test --gtest_also_run_disabled_tests --gtest_filter=QuennetBench.*
TEST(QuennetBench, DISABLED_MenuPictureUpscale) {
  Bytes b = Yuy2(40);
  // Adds a small repeating pattern, so the picture is not one flat grey and the filter has real
  // differences to work on.
  for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(b[i] + (i * 37) % 64);
  double one = 1e9, eight = 1e9;
  for (int r = 0; r < 3; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    Bytes x = menu_art::Upscale(b.data(), 1024, 1);
    auto t1 = std::chrono::steady_clock::now();
    Bytes y = menu_art::Upscale(b.data(), 1024, 8);
    auto t2 = std::chrono::steady_clock::now();
    ASSERT_EQ(x, y);
    // Keeps the best of three runs, as the shortest time is the one least disturbed by other work
    // on the machine. Both versions are timed in the same round, so they meet similar conditions.
    one = std::min(one, std::chrono::duration<double, std::milli>(t1 - t0).count());
    eight = std::min(eight, std::chrono::duration<double, std::milli>(t2 - t1).count());
  }
  std::printf("menu picture upscale to 2048x1792: %.1f ms on 1 thread, %.1f ms on 8 (%.2fx)\n", one, eight,
              one / eight);
}

}  // namespace
