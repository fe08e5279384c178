// The probe's players and screens: characters and enemies of the probe's own taken through the
// stand-in's damage calls, the level's end into the players file, and the selection turns,
// screen changes and menu filters through the stand-in's screen-mode variables and menu code.
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "audio.h"
#include "coop.h"
#include "debug_aids.h"
#include "game_memory.h"
#include "level_end.h"
#include "level_stats_glue.h"
#include "menu_sites.h"
#include "mod_guard.h"
#include "mod_ini.h"
#include "mod_log.h"
#include "mod_patch.h"
#include "screens.h"
#include "sound_banks.h"
#include "stats_hooks.h"
#include "versus.h"
#include "versus_rules.h"

extern "C" uint8_t menu_pad_filter_value;

namespace {

using Fn1 = uint32_t(__cdecl*)(uint32_t);
using Fn2 = uint32_t(__cdecl*)(uint32_t, uint32_t);
using Fn3 = uint32_t(__cdecl*)(uint32_t, uint32_t, uint32_t);
using Fn4 = uint32_t(__cdecl*)(uint32_t, uint32_t, uint32_t, uint32_t);

struct Object {
  uint8_t bytes[0x900];
};
Object g_players[3], g_enemies[6], g_thrown;
uint32_t g_attack[3];

void MakeCharacter(Object& o, int16_t marker, int32_t life, int32_t type) {
  std::memset(&o, 0, sizeof o);
  *reinterpret_cast<int32_t*>(o.bytes + 0x78) = type;
  *reinterpret_cast<int16_t*>(o.bytes + 0x7A) = marker;
  *reinterpret_cast<uint32_t*>(o.bytes + 0x8C) = 0x08000000;
  *reinterpret_cast<int32_t*>(o.bytes + 0x90) = life;
}

void ThreePlayers() {
  for (int i = 0; i < 3; ++i) {
    MakeCharacter(g_players[i], 99, 500, 0);
    CoopSwapPlayer(i, Address(&g_players[i]));
  }
}

uint32_t CallTarget(uint32_t site) { return site + 5 + Game<uint32_t>(site + 1); }

bool InstallCoop() {
  CoopReadSettings();
  MenuSetPlayers(3);
  bool ok = CoopInstall();
  ModLog("probe: co-op installed %d", ok ? 1 : 0);
  return ok;
}

int g_gameGot = 0;
extern "C" __attribute__((force_align_arg_pointer)) uint32_t __cdecl ScreensRecordAction(uint32_t action) {
  ++g_gameGot;
  ModLog("probe: screens: the game got %u, slot %u", action, static_cast<unsigned>(Game<uint8_t>(0x8E2111)));
  return action;
}

void SetMode(int32_t mode) { reinterpret_cast<Fn1>(0x47FA20)(static_cast<uint32_t>(mode)); }

// Frames of the menus until `mode` or `ms` have passed; the time it took.
uint32_t FramesUntil(int32_t mode, uint32_t ms) {
  uint32_t start = GetTickCount();
  while (Game<int32_t>(0x562AC0) != mode && GetTickCount() - start < ms) {
    MenuFrame();
    Sleep(20);
  }
  return GetTickCount() - start;
}

}  // namespace

void ProbeRecords() {
  InstallCoop();
  const PlayersSettings& s = PlayersGetSettings();
  ModLog("probe: players settings: text %.2f, table %.2f, summary y %.2f, shade %.2f", static_cast<double>(s.textScale),
         static_cast<double>(s.tableScale), static_cast<double>(s.summaryY), static_cast<double>(s.shade));
  bool unchanged = true;
  for (uint32_t site : {0x4031BCu, 0x43A1A9u, 0x404D12u, 0x404D5Bu}) unchanged &= CallTarget(site) == 0x40CF80;
  unchanged &= Game<uint32_t>(0x43BA33) == 0x43A080 && CallTarget(0x418758) == 0x401780 &&
               Game<uint8_t>(0x45D910) == 0x8B && CallTarget(0x403111) == 0x41A640;
  ModLog("probe: records: players' sites as the game has them %d", unchanged ? 1 : 0);
  if (!s.enabled) return;

  ThreePlayers();
  Game<int32_t>(0x562A84) = 2;
  Game<int32_t>(0x562A88) = 1;
  Game<int32_t>(0x562A98) = 1;
  Game<int32_t>(0x562AC0) = 0;
  StatsLevelStart("ash01");
  const uint32_t p1 = Address(&g_players[0]), p2 = Address(&g_players[1]);
  MakeCharacter(g_enemies[0], 0, 100, 0x15);
  MakeCharacter(g_enemies[1], 0, 100, 0x4A);
  MakeCharacter(g_enemies[2], 0, 100, 0x99);
  MakeCharacter(g_thrown, 5, 1, -1);
  *reinterpret_cast<uint32_t*>(g_thrown.bytes + 0x100) = p1;
  // A blow of player 1; a hit of player 2 then player 1's arrow (kind 16 in the attack record);
  // player 1's thrown weapon with kind 13.
  reinterpret_cast<Fn3>(0x4031B0)(Address(&g_enemies[0]), 150, p1);
  reinterpret_cast<Fn3>(0x43A19D)(Address(&g_enemies[1]), 10, p2);
  g_attack[0] = p1;
  g_attack[1] = 16;
  reinterpret_cast<Fn4>(0x404D01)(Address(&g_enemies[1]), 200, p1, Address(g_attack));
  g_attack[0] = Address(&g_thrown);
  g_attack[1] = 13;
  reinterpret_cast<Fn4>(0x404D4A)(Address(&g_enemies[2]), 200, Address(&g_thrown), Address(g_attack));
  // An animation tag and an effect on an enemy of type 15, through the game's two routines.
  static char swing[] = "swing", steps[] = "footsteps left", fire[] = "fire";
  static uint32_t tagData[2], owner[1] = {Address(&g_enemies[0])};
  (void)owner;
  *reinterpret_cast<uint32_t*>(g_thrown.bytes + 0xB8) = Address(&g_enemies[0]);
  for (char* tag : {swing, steps, steps}) {
    tagData[1] = Address(tag);
    reinterpret_cast<Fn2>(0x45E280)(Address(&g_thrown), Address(tagData));
  }
  reinterpret_cast<Fn4>(0x401650)(Address(fire), 0, Address(&g_enemies[0]), 0);
  const PlayerLevelStats& a = PlayersLevelStats().Player(0);
  const PlayerLevelStats& b = PlayersLevelStats().Player(1);
  ModLog("probe: records: player 1 kills %d, ranged %d, killing moves %d; player 2 assists %d", a.kills,
         a.rangedKills, a.killingMoves, b.assists);
  StatsWriteLevelEnd(true);
}

void ProbeScreens() {
  InstallCoop();
  HeroChoiceInstall(ModIniGetInt("Diag", "VictoryKey", 0) != 0);
  uint32_t slot = Address(reinterpret_cast<const void*>(&ScreensRecordAction));
  ModPatchWrite(kMenuSlots + 4 * kMenuSlotAction, &slot, 4);
  ThreePlayers();
  Game<int32_t>(0x562A84) = 2;
  Game<int32_t>(0x562A88) = 1;
  Game<int32_t>(0x562A98) = 1;
  Game<int32_t>(0x562AC0) = 17;

  // Players one and two chose; loading is asked for: player three's turn.
  SetMode(1);
  SetMode(14);
  ModLog("probe: screens: mode %d after loading was asked", Game<int32_t>(0x562AC0));
  static uint8_t record[0x300];
  ModLog("probe: screens: hero state of hero 2: %u, of hero 5: %u",
         reinterpret_cast<Fn2>(0x456210)(Address(record), 2), reinterpret_cast<Fn2>(0x456210)(Address(record), 5));
  // The choices come through the game's two hero-choice functions.
  Fn1 choose1 = reinterpret_cast<Fn1>(0x47DF00), choose2 = reinterpret_cast<Fn1>(0x47DF20);
  choose1(2);
  // Players' pads: the filter as the game's menu code hears the slots.
  for (uint8_t value : {static_cast<uint8_t>(0x82), static_cast<uint8_t>(32), static_cast<uint8_t>(255)}) {
    menu_pad_filter_value = value;
    ModLog("probe: screens: filter %u hears %u%u%u%u", value, reinterpret_cast<Fn1>(0x4EAA90)(0),
           reinterpret_cast<Fn1>(0x4EAA90)(1), reinterpret_cast<Fn1>(0x4EAA90)(2), reinterpret_cast<Fn1>(0x4EAA90)(3));
  }
  choose2(7);
  choose1(5);
  uint32_t chosen = GetTickCount();
  choose1(6);
  uint32_t waited = FramesUntil(14, 5000);
  ModLog("probe: screens: mode %d %s 3.1 s after player 3's choice, choice %d", Game<int32_t>(0x562AC0),
         GetTickCount() - chosen >= 3100 ? "not before" : "BEFORE", SelectionChoice(3));
  (void)waited;

  // Level ends: 0 -> 4 left, 0 -> 2 won.
  Game<int32_t>(0x562AC0) = 0;
  StatsLevelStart("ash01");
  SetMode(4);
  Game<int32_t>(0x562AC0) = 0;
  StatsLevelStart("brb01");
  SetMode(2);
  // Result screen 2 once more with player three's hero.
  MenuSetScreenHeroes(6, -1);
  SetMode(2);
  SetMode(3);
  ModLog("probe: screens: mode %d, player 2's place shows hero %d", Game<int32_t>(0x562AC0), Game<int32_t>(0x562A88));
  SetMode(3);
  ModLog("probe: screens: mode %d, player 2's place shows hero %d", Game<int32_t>(0x562AC0), Game<int32_t>(0x562A88));

  // The confirms as the game's menu code gives them to its handler.
  Fn1 handler = reinterpret_cast<Fn1>(Game<uint32_t>(0x56DC70));
  auto confirm = [&](uint8_t slot) {
    Game<uint8_t>(0x8E2111) = slot;
    handler(7);
  };
  Sleep(300);
  confirm(3);
  Sleep(100);
  confirm(1);
  ModLog("probe: screens: two confirms 100 ms apart from slots 3 and 1 reached the game %d times", g_gameGot);
  SetMode(6);
  Sleep(100);
  g_gameGot = 0;
  confirm(0);
  SetMode(4);
  Sleep(200);
  confirm(0);
  ModLog("probe: screens: confirms 100 ms and 200 ms after a change of screen reached the game %d times", g_gameGot);
  for (int i = 0; i < 450; ++i) {
    Game<uint8_t>(0x8E2111) = 0;
    handler(8);
  }

  // Versus with SkipScoreScreens: from the level straight to the map.
  VersusInstall();
  VersusGame().SetMode(true);
  Game<int32_t>(0x562AC0) = 0;
  StatsLevelStart("pvp01");
  SetMode(2);
  ModLog("probe: screens: versus level over, mode %d", Game<int32_t>(0x562AC0));
}

// The sound-bank references and counts as the co-op installer left them.
void ProbeSoundBanks(const uint32_t (*references)[2], int count) {
  InstallCoop();
  int rebased = 0, unchanged = 0;
  for (int i = 0; i < count; ++i) {
    uint32_t site = references[i][0], value = references[i][1];
    int t = value < 0x99D660 ? 0 : value < 0x99D680 ? 1 : 2;
    uint32_t tables[3] = {0x99D640, 0x99D660, 0x99D680};
    uint32_t moved = Address(SoundBanksTable(t)) + (value - tables[t]);
    rebased += Game<uint32_t>(site) == moved;
    unchanged += Game<uint32_t>(site) == value;
  }
  const uint32_t* second = SoundBanksTable(1);
  ModLog("probe: sound banks: %d rebased, %d as they were, counts %u %u %u %u, second table's place 8 %08X", rebased,
         unchanged, Game<uint32_t>(0x4662A5), Game<uint32_t>(0x4662B3), Game<uint32_t>(0x4668D5), Game<uint32_t>(0x4668E3),
         second[7]);
}

// The audio diagnostics through the stand-in's audio command function and its level-script caller.
void ProbeAudio() {
  AudioLogInstall(true);
  using Fn6 = uint32_t(__cdecl*)(uint32_t, uint32_t, uint32_t, float, float, float);
  Fn6 script = reinterpret_cast<Fn6>(0x45DB30), command = reinterpret_cast<Fn6>(0x461930);
  script(3, 1, 0, 1.0f, 2.0f, 0.5f);
  script(3, 1, 0, 1.0f, 2.0f, 0.5f);
  command(3, 1, 0, 1.0f, 2.0f, 0.5f);  // a command 1 of the game's own code: not logged
  Game<float>(0x561C04 + 4) = 0.5f;
  Game<float>(0x561C44 + 4) = 1.0f;
  AudioFrame();
  for (uint32_t n = 0; n < 3100; ++n) command(1, 4, n, 0, 0, 0);
  AudioFrame();
  ModLog("probe: audio: commands given");
  AudioLogNewLevel();
  command(1, 4, 5000, 0, 0, 0);
}
