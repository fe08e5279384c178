// Code mods and the QF_ interface: the hook lists, key table, player test, hits and notices in
// this process; then the stand-in game with mods in the fix's mods folder, loaded in order at
// its first Direct3DCreate8, refused when they are no code mods or switched off, and a mod that
// works the interface from eight threads at once.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "keys.h"
#include "mod_api.h"
#include "mod_game_run.h"

namespace {

int __cdecl Double(void*, int* damage, void*) {
  *damage *= 2;
  return 1;
}
int __cdecl CancelAbove100(void*, int* damage, void*) {
  if (*damage > 100) return 0;
  *damage += 1;
  return 1;
}
int g_lastSeen = 0;
int __cdecl Record(void*, int* damage, void*) {
  g_lastSeen = *damage;
  return 1;
}

int __cdecl Seven() { return 7; }
int __cdecl RegistersSeven() {
  static bool once = false;
  if (!once) QF_RegisterFrameHook(&Seven);
  once = true;
  return 1;
}

void* g_devices[4];
int g_deviceCalls = 0;
int __cdecl NoteDevice(void* device) {
  if (g_deviceCalls < 4) g_devices[g_deviceCalls] = device;
  return ++g_deviceCalls;
}

struct Hit {
  void* victim;
  int damage;
  void* attacker;
};
Hit g_hit;
int __cdecl GameDamage(void* victim, int damage, void* attacker) {
  g_hit = {victim, damage, attacker};
  return 42;
}

struct Notice {
  std::string title, line1, line2;
  DWORD ms;
};
std::vector<Notice> g_notices;
void Queue(const char* title, const char* line1, const char* line2, DWORD ms) {
  g_notices.push_back({title, line1, line2, ms});
}

}  // namespace

TEST(ModApi, HitFiltersRunInOrderUntilOneCancels) {
  EXPECT_EQ(QF_RegisterHitFilter(&Double), 1);
  EXPECT_EQ(QF_RegisterHitFilter(&CancelAbove100), 2);
  EXPECT_EQ(QF_RegisterHitFilter(&Record), 3);
  EXPECT_EQ(QF_RegisterHitFilter(nullptr), 0);
  int damage = 30;
  EXPECT_TRUE(RunHitFilters(nullptr, &damage, nullptr));
  EXPECT_EQ(damage, 61);
  EXPECT_EQ(g_lastSeen, 61);  // each filter sees the damage as the ones before left it
  damage = 60;
  g_lastSeen = 0;
  EXPECT_FALSE(RunHitFilters(nullptr, &damage, nullptr));
  EXPECT_EQ(g_lastSeen, 0);  // the cancelled hit never reached the third filter
}

TEST(ModApi, FrameHooksIncludeOneRegisteredDuringThePassAndStopAtSixteen) {
  EXPECT_EQ(QF_RunFrameHooks(), 0);  // none yet
  EXPECT_EQ(QF_RegisterFrameHook(&RegistersSeven), 1);
  EXPECT_EQ(QF_RunFrameHooks(), 7);  // the hook it registered ran in the same pass, last
  for (int i = 3; i <= 16; ++i) EXPECT_EQ(QF_RegisterFrameHook(&Seven), i);
  EXPECT_EQ(QF_RegisterFrameHook(&Seven), 0);  // a 17th is ignored
  EXPECT_EQ(HookListCount(&g_frameHooks), 16u);
}

TEST(ModApi, RenderAndResetHooksGetTheDevice) {
  EXPECT_EQ(QF_RegisterRenderHook(&NoteDevice), 1);
  EXPECT_EQ(QF_RegisterResetHook(&NoteDevice), 1);
  int device = 0;
  RunRenderHooks(&device);
  RunResetHooks(&device);
  RunResetHooks(nullptr);  // as at device creation
  ASSERT_EQ(g_deviceCalls, 3);
  EXPECT_EQ(g_devices[0], &device);
  EXPECT_EQ(g_devices[1], &device);
  EXPECT_EQ(g_devices[2], nullptr);
}

TEST(ModApi, KeyPressesAreCountedAndTaken) {
  QF_SimulateKeyPress(0x1E);
  QF_SimulateKeyPress(0x1E);
  EXPECT_EQ(QF_TakeKeyPress(0x1E), 2);
  EXPECT_EQ(QF_TakeKeyPress(0x1E), 0);
  for (unsigned code : {256u, 1000u, 0xFFFFFFFFu}) {
    QF_SimulateKeyPress(code);
    EXPECT_EQ(QF_TakeKeyPress(code), 0) << code;
    EXPECT_EQ(QF_IsKeyDown(code), 0) << code;
  }
  // The keyboard's state: only a change to down is a press.
  KeysNotePress(0x1C, true);
  KeysNotePress(0x1C, true);
  EXPECT_EQ(QF_IsKeyDown(0x1C), 1);
  KeysNotePress(0x1C, false);
  EXPECT_EQ(QF_IsKeyDown(0x1C), 0);
  EXPECT_EQ(QF_TakeKeyPress(0x1C), 1);
  EXPECT_FALSE(KeysIsHotkey(0x3B));
  QF_RegisterHotkey(0x3B);
  EXPECT_TRUE(KeysIsHotkey(0x3B));
  EXPECT_TRUE(KeysIsHotkey(0xB7));  // Print Screen is the fix's own
}

TEST(ModApi, PlayersAndHitsOnlyWithReadableCharacters) {
  // A character at the end of a page, with no access past it.
  auto* pages = static_cast<uint8_t*>(VirtualAlloc(nullptr, 0x2000, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(pages, nullptr);
  DWORD old;
  ASSERT_TRUE(VirtualProtect(pages + 0x1000, 0x1000, PAGE_NOACCESS, &old));
  uint8_t* character = pages + 0x1000 - 0x94;
  *reinterpret_cast<uint16_t*>(character + 0x7A) = 99;
  EXPECT_EQ(QF_IsPlayer(character), 1);
  *reinterpret_cast<uint16_t*>(character + 0x7A) = 98;
  EXPECT_EQ(QF_IsPlayer(character), 0);
  EXPECT_EQ(QF_IsPlayer(nullptr), 0);
  EXPECT_EQ(QF_IsPlayer(pages + 0x1000 - 0x7B), 0);  // the marker's second byte is past the page

  int attacker = 0;
  EXPECT_EQ(QF_DealHit(character, 25, &attacker), 0);  // no hit hook yet: nothing is dealt
  ModApiSetDamageRoutine(&GameDamage);
  EXPECT_EQ(QF_DealHit(character, 25, &attacker), 42);
  EXPECT_EQ(g_hit.victim, character);
  EXPECT_EQ(g_hit.damage, 25);
  EXPECT_EQ(g_hit.attacker, &attacker);
  g_hit = {};
  EXPECT_EQ(QF_DealHit(character + 1, 25, &attacker), 0);  // its health would lie past the page
  EXPECT_EQ(QF_DealHit(nullptr, 25, &attacker), 0);
  EXPECT_EQ(g_hit.victim, nullptr);
  ModApiSetDamageRoutine(nullptr);
  VirtualFree(pages, 0, MEM_RELEASE);
}

TEST(ModApi, NoticesOnlyOnceTheQueueIsThere) {
  QF_ShowNotification("before", "the start");
  EXPECT_TRUE(g_notices.empty());
  ModApiSetNoticeQueue(&Queue);
  QF_ShowNotification("line 1", "line 2");
  QF_ShowNotificationEx("Title", "a", nullptr);
  QF_ShowNotificationEx("", "b", "c");
  ModApiSetNoticeQueue(nullptr);
  ASSERT_EQ(g_notices.size(), 3u);
  EXPECT_EQ(g_notices[0].title, "Notification");
  EXPECT_EQ(g_notices[0].line1, "line 1");
  EXPECT_EQ(g_notices[0].ms, 4500u);
  EXPECT_EQ(g_notices[1].title, "Title");
  EXPECT_EQ(g_notices[1].line2, "");
  EXPECT_EQ(g_notices[2].title, "Notification");
}

TEST(CodeMods, LoadedInNameOrderAtTheFirstDirect3DCreate8) {
  ModGame g = PrepareModGame("order", StandInOptions{},
                             "[Mods]\r\nC_off.dll=0\r\nE_both.dll=0\r\n[Log]\r\nEnabled=1\r\n");
  AddMod(g, "B.dll", "test_codemod.dll");
  AddMod(g, "a.dll", "test_codemod.dll");
  AddMod(g, "C_off.dll", "test_codemod.dll");
  AddMod(g, "D_own.dll", "test_codemod.dll");
  AddMod(g, "E_both.dll", "test_codemod.dll");
  AddMod(g, "NotAMod.dll", "test_notmod.dll");
  // a.dll works the interface from 8 threads at once: 10,000 registrations in all.
  WriteText(g.ModsFolder() + "\\a.ini", "[Test]\r\nThreads=8\r\nHooks=10000\r\nLines=50\r\nPresses=500\r\n");
  WriteText(g.ModsFolder() + "\\D_own.ini", "[Mod]\r\nEnabled=0\r\n");
  WriteText(g.ModsFolder() + "\\E_both.ini", "[Mod]\r\nEnabled=1\r\n");
  WriteText(g.ModsFolder() + "\\broken.dll", "MZ, but nothing of a DLL after it");
  WriteBytes(g.ModsFolder() + "\\game.dll", g.game.file.data(), g.game.file.size());  // a program
  std::string wide = ReadText(BinDir() + "test_notmod.dll");
  uint32_t pe;
  std::memcpy(&pe, &wide[0x3C], 4);
  wide[pe + 4] = 0x64, wide[pe + 5] = static_cast<char>(0x86);  // made a 64-bit one
  WriteText(g.ModsFolder() + "\\wide.dll", wide);
  CreateDirectoryA((g.ModsFolder() + "\\folder.dll").c_str(), nullptr);
  WriteText(g.ModsFolder() + "\\notes.txt", "not a DLL by its name");
  RunModGame(g);
  ASSERT_TRUE(g.done);
  EXPECT_NE(g.report.direct3D, 0u);  // the game's Direct3D went on after the mods

  std::vector<std::string> log = g.FixLog();
  // The mods load after the renderer is chosen, before anything else of the game's Direct3D.
  auto renderer = std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("graphics: renderer", 0) == 0; });
  auto firstMod = std::find_if(log.begin(), log.end(), [](const std::string& l) {
    return l.rfind("mods: ", 0) == 0 || l.rfind("test mod: ", 0) == 0;
  });
  ASSERT_NE(renderer, log.end());
  ASSERT_NE(firstMod, log.end());
  EXPECT_LT(renderer, firstMod);
  EXPECT_EQ(log.back(), "unloading");

  // What a.dll did from its threads is checked apart; the rest comes in the loader's order.
  std::vector<std::string> rest;
  std::vector<std::string> registered[4];
  int threadLines = 0;
  static const std::regex reg(R"(gameplay: registered external (hit filter|frame hook|render hook|reset hook) #(\d+) \([0-9A-F]{8}\))");
  static const std::regex thread(R"(test mod: thread [0-7] line (\d|[1-4]\d))");
  for (auto it = firstMod; it != log.end() - 1; ++it) {
    std::smatch m;
    if (std::regex_match(*it, m, reg)) {
      int list = m[1] == "hit filter" ? 0 : m[1] == "frame hook" ? 1 : m[1] == "render hook" ? 2 : 3;
      registered[list].push_back(m[2]);
    } else if (std::regex_match(*it, thread)) {
      ++threadLines;
    } else {
      rest.push_back(*it);
    }
  }
  for (auto& list : registered) {
    std::set<std::string> positions(list.begin(), list.end());
    EXPECT_EQ(list.size(), 16u);
    EXPECT_EQ(positions.size(), 16u);
  }
  EXPECT_EQ(threadLines, 8 * 50);  // every line whole
  const std::vector<std::string> expected = {
      "test mod: a.dll started",
      "test mod: its file is not writable",
      "test mod: frame hooks ran 16 times, result 16",
      "test mod: key 0x30 pressed 4000 times, then 0",
      "input: registered dynamic mod hotkey (DIK 0x3b)",
      "test mod: players 0 1",
      "test mod: hit -10",  // the game's damage routine: the health left (0 less 10)
      "notify: [Notification] \"test mod\" - \"a notice\"",
      "test mod: null hook 0",
      "mods: loaded external mod 'a.dll' and ran its ModInit",
      "test mod: B.dll started",
      "test mod: its file is not writable",
      "mods: loaded external mod 'B.dll' and ran its ModInit",
      "mods: 'broken.dll' is not a code mod (not a 32-bit Windows DLL); not loaded",
      "mods: 'C_off.dll' is disabled in QuennetFix.ini [Mods]; skipping",
      "mods: 'D_own.dll' is disabled in 'QuennetFix\\mods\\D_own.ini' [Mod] Enabled=0; skipping",
      "mods: 'E_both.dll' is disabled in QuennetFix.ini [Mods]; skipping",
      "mods: 'game.dll' is not a code mod (not a 32-bit Windows DLL); not loaded",
      "mods: 'NotAMod.dll' is not a code mod (it has no ModInit export); not loaded",
      "mods: 'wide.dll' is not a code mod (not a 32-bit Windows DLL); not loaded",
      "mods: 2 external code mod(s) started with ModInit from QuennetFix\\mods\\",
  };
  // The loader's lines end with its summary; the game's own Direct3D lines follow.
  auto summary = std::find_if(rest.begin(), rest.end(), [](const std::string& l) {
    return l.rfind("mods: ", 0) == 0 && l.find("code mod(s) started") != std::string::npos;
  });
  if (summary != rest.end()) rest.erase(summary + 1, rest.end());
  EXPECT_EQ(rest, expected);
  // None of the refused DLLs' code ran.
  EXPECT_FALSE(FileExists(g.ModsFolder() + "\\notmod_ran.txt"));
}
