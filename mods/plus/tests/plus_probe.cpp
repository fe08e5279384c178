// A test code mod built from QuennetPlus's own code: loaded by the fix from the stand-in game's
// mods folder, it drives that code in the game as its <name>.ini [Probe] asks and writes what
// it saw to plus_probe.log in the game folder:
//   Load=<file>     loads that file of the game folder first (before the mods after it start)
//   Patches=1       the patch helpers on the stand-in's functions (probe_sites.h)
//   Guards=1        guarded calls into the game that fault, hit a breakpoint or throw
//   Log=1           a 2000-character line and 200 lines from 4 threads into QuennetPlus's log
//   Language=1      the language and a few texts
//   Claim=1         the claim QuennetPlus left in the environment
//   Ini=1           [Coop] values with their [Coop3] fall-back, and a value written and read back
//   Keyboard=<paths> each path (separated by |) as the game's settings file, then the keyboard
//                   sections of controls slots 2 and 3
//   CoopHeroes=1    (without QuennetPlus.dll) the co-op installer of this copy with three players in
//                   the menu, then level package lists, shared lives and a created character
//   CoopSites=1     what every co-op site of coop_sites.h holds after QuennetPlus started
//   Stuck=1         (after CoopHeroes) the stuck-player rule and the camera framing through the
//                   game's frame call and camera-edge call, with players standing, held at the
//                   frame's edge and moving
//   Versus=1        the versus settings this copy reads from QuennetPlus.ini
//   Hud=1           (after CoopHeroes) the HUD's elements, draw hook, extra boxes and fast texts
//                   on trees of its own (plus_probe_hud.cpp)
//   Pvp=1           (after Hud) the versus patches through the game's sites and the versus
//                   displays of the HUD (plus_probe_pvp.cpp), on a clock of the probe's own
//   PvpBones=1      (after Hud, with [Diag] BossBones=1) the boss's bones and state in the log
//   SoundBanks=1    (without QuennetPlus.dll) the co-op installer, then the sound banks' sites
//   Audio=1         the audio diagnostics on the stand-in's audio command function and groups
//   SimPads=1       simulated pads and F9 with keys xdotool sends to a window of the probe's
//                   (plus_probe_debug.cpp)
//   AudioVoices=1   (with Detail) audio lines of Wine's DirectSound buffers and of bad lists
//                   and buffers, then 100,000 script traces (plus_probe_debug.cpp)
//   Detail=1        [Log] Detail for this copy
//   Records=1       (without QuennetPlus.dll) the co-op installer, then kills of enemies of the probe's
//                   own through the game's damage calls and the level's end (plus_probe_records.cpp)
//   Screens=1       (without QuennetPlus.dll) the co-op installer, then the selection turns, screen
//                   changes and menu filters through the stand-in's screen-mode variables
//   BenchFastText=1 draw calls and frame time of texts drawn a letter at a time and in one go
#include <windows.h>

#include <cstring>
#include <string>

#include "lang.h"
#include "mod_guard.h"
#include "mod_ini.h"
#include "mod_log.h"
#include "mod_patch.h"
#include "coop.h"
#include "coop_sites.h"
#include "plus.h"
#include "probe_sites.h"
#include "versus.h"

void ProbeHud();
void ProbeBenchFastText();
void ProbeMenu();
void ProbePages();
void ProbePvp();
void ProbePvpBones();
void ProbeRecords();
void ProbeScreens();
void ProbeAudio();
void ProbeSimPads();
void ProbeAudioVoices();
void ProbeSoundBanks(const uint32_t (*references)[2], int count);

namespace {

char g_ini[MAX_PATH];

int Option(const char* key) { return static_cast<int>(GetPrivateProfileIntA("Probe", key, 0, g_ini)); }

uint32_t Call(uint32_t address, uint32_t a = 0) { return ModCallGame(address, a, 0); }

extern "C" __attribute__((force_align_arg_pointer)) int __cdecl ProbeTimes100(int x) {
  return static_cast<int>(Call(kSiteAdd10, static_cast<uint32_t>(x))) * 100;
}
extern "C" __attribute__((force_align_arg_pointer)) int __cdecl ProbeSevenTimes10() {
  return static_cast<int>(Call(kSiteSeven)) * 10;
}
extern "C" __attribute__((force_align_arg_pointer)) int __cdecl ProbeDouble(int x) { return x * 2; }

void Patches() {
  const uint8_t one[] = {0xB8, 1, 0, 0, 0}, two[] = {0xB8, 2, 0, 0, 0}, three[] = {0xB8, 3, 0, 0, 0};
  const uint8_t prologue[] = {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08};
  auto byte = [](uint32_t address) { return static_cast<unsigned>(*reinterpret_cast<const uint8_t*>(address)); };
  int r = PatchBytes(kSiteReturnsOne, one, two, 5);
  ModLog("probe: bytes match %d, returns %u", r, Call(kSiteReturnsOne));
  r = PatchBytes(kSiteReturnsOne, one, three, 5);
  ModLog("probe: bytes mismatch %d, returns %u", r, Call(kSiteReturnsOne));
  r = PatchBytes(kSiteReturnsThree, nullptr, two, 5);
  ModLog("probe: bytes unchecked %d, returns %u", r, Call(kSiteReturnsThree));
  r = PatchJump(kSiteReturnsThree, nullptr, 5, reinterpret_cast<const void*>(&ProbeDouble));
  ModLog("probe: jump unchecked %d, returns %u", r, Call(kSiteReturnsThree));
  r = PatchCall(kSiteCallsAdd10 + 4, kSiteAdd10, reinterpret_cast<const void*>(&ProbeTimes100));
  ModLog("probe: call retarget %d, opcode %02X, returns %u", r, byte(kSiteCallsAdd10 + 4), Call(kSiteCallsAdd10, 5));
  r = PatchCall(kSiteJumpsToSeven, kSiteSeven, reinterpret_cast<const void*>(&ProbeSevenTimes10));
  ModLog("probe: jump retarget %d, opcode %02X, returns %u", r, byte(kSiteJumpsToSeven), Call(kSiteJumpsToSeven));
  r = PatchCall(kSiteCallsAdd10Too + 4, kSiteSeven, reinterpret_cast<const void*>(&ProbeTimes100));
  ModLog("probe: call mismatch %d, returns %u", r, Call(kSiteCallsAdd10Too, 5));
  r = PatchJump(kSiteArgument, prologue, 6, reinterpret_cast<const void*>(&ProbeDouble));
  ModLog("probe: detour %d, returns %u, sixth byte %02X", r, Call(kSiteArgument, 21), byte(kSiteArgument + 5));
  r = PatchJump(kSiteSeven, prologue, 6, reinterpret_cast<const void*>(&ProbeDouble));
  ModLog("probe: detour mismatch %d, returns %u", r, Call(kSiteSeven));
  r = PatchDword(kSiteLoadsDword + 1, kSiteDword, kSiteOtherDword);
  ModLog("probe: dword %d, returns %u", r, Call(kSiteLoadsDword));
  r = PatchDword(kSiteLoadsDword + 1, 0x12345678, 0);
  ModLog("probe: dword mismatch %d, returns %u", r, Call(kSiteLoadsDword));
}

struct GameCall {
  uint32_t function, argument, result;
};

void CallGame(void* data) {
  auto* c = static_cast<GameCall*>(data);
  c->result = Call(c->function, c->argument);
}

LONG ContinueAfterBreakpoint(EXCEPTION_POINTERS* e, void* seen) {
  if (e->ExceptionRecord->ExceptionCode != EXCEPTION_BREAKPOINT) return EXCEPTION_CONTINUE_SEARCH;
  *static_cast<uintptr_t*>(seen) = reinterpret_cast<uintptr_t>(e->ExceptionRecord->ExceptionAddress);
  e->ContextRecord->Eip = static_cast<DWORD>(reinterpret_cast<uintptr_t>(e->ExceptionRecord->ExceptionAddress)) + 1;
  return EXCEPTION_CONTINUE_EXECUTION;
}

LONG TakeAll(EXCEPTION_POINTERS*, void*) { return EXCEPTION_EXECUTE_HANDLER; }

extern "C" __attribute__((force_align_arg_pointer)) int __cdecl ProbeThrow() {
  ULONG_PTR info[3] = {0x19930520, 0, 0};
  RaiseException(0xE06D7363, EXCEPTION_NONCONTINUABLE, 3, info);  // as the game's C++ code throws
  return 0;
}

void Guards() {
  void* chain = reinterpret_cast<NT_TIB*>(NtCurrentTeb())->ExceptionList;
  for (int i = 0; i < 5; ++i) {
    GameCall c = {kSiteCallsReads, 0x10, 0};
    ModLog("probe: guarded fault %d returned %d", i, CallGuarded(&CallGame, &c) ? 1 : 0);
  }
  struct Inner {
    GameCall call;
    bool returned;
  } inner = {{kSiteBreakpoint, 0, 0}, false};
  uintptr_t breakpoint = 0;
  SehTry([](void* d) {
    auto* in = static_cast<Inner*>(d);
    in->returned = CallGuarded(&CallGame, &in->call);
  }, &inner, &ContinueAfterBreakpoint, &breakpoint);
  ModLog("probe: breakpoint at %08X passed on, the guarded call returned %d with %u", static_cast<unsigned>(breakpoint),
         inner.returned ? 1 : 0, inner.call.result);
  inner = {{kSiteCallsBack, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&ProbeThrow)), 0}, false};
  DWORD code = 0;
  bool outer = SehTry([](void* d) {
    auto* in = static_cast<Inner*>(d);
    in->returned = CallGuarded(&CallGame, &in->call);
  }, &inner, &TakeAll, nullptr, &code);
  ModLog("probe: exception %08lX reached the frame above (%d), the guarded call returned %d", code, outer ? 1 : 0,
         inner.returned ? 1 : 0);
  ModLog("probe: exception chain as before %d", reinterpret_cast<NT_TIB*>(NtCurrentTeb())->ExceptionList == chain);
}

using PlusLogFn = void(__cdecl*)(const char*);
PlusLogFn g_plusLog = nullptr;

DWORD WINAPI LogLines(void* data) {
  int thread = static_cast<int>(reinterpret_cast<uintptr_t>(data));
  for (int i = 0; i < 50; ++i) {
    char line[64];
    wsprintfA(line, "probe thread %d line %d", thread, i);
    g_plusLog(line);
  }
  return 0;
}

void Log() {
  HMODULE plus = GetModuleHandleA("QuennetPlus.dll");
  g_plusLog = plus ? reinterpret_cast<PlusLogFn>(reinterpret_cast<void*>(GetProcAddress(plus, "QuennetPlusLog"))) : nullptr;
  ModLog("probe: QuennetPlusLog %s", g_plusLog ? "found" : "missing");
  if (!g_plusLog) return;
  g_plusLog(std::string(2000, 'm').c_str());
  g_plusLog(nullptr);
  HANDLE threads[4];
  for (int t = 0; t < 4; ++t) threads[t] = CreateThread(nullptr, 0, &LogLines, reinterpret_cast<void*>(t), 0, nullptr);
  WaitForMultipleObjects(4, threads, TRUE, 30000);
  for (HANDLE h : threads) CloseHandle(h);
}

void Language() {
  ModLog("probe: code %s", LangCode());
  ModLog("probe: Coop=%s", LangText(TextKey::Coop, 0, nullptr, nullptr).c_str());
  ModLog("probe: Pvp=%s", LangText(TextKey::Pvp, 0, nullptr, nullptr).c_str());
  ModLog("probe: Player=%s", LangText(TextKey::Player, 3, nullptr, nullptr).c_str());
  ModLog("probe: Winner=%s", LangText(TextKey::Winner, 2, "Thessar", "Anna").c_str());
  ModLog("probe: Lives=%s", LangText(TextKey::Lives, -2, nullptr, nullptr).c_str());
  ModLog("probe: KnockDown=%s", LangText(TextKey::KnockDown, 0, "Korrin", "Anna").c_str());
  ModLog("probe: beyond=[%s]", LangText(TextKey::Count, 0, nullptr, nullptr).c_str());
  ModLog("probe: game text of another key=[%s]", LangGameText("someOtherKey").c_str());
}

void CoopSites() {
  auto show = [](const CoopSite& s) {
    ModLog("probe: co-op site %08X holds %08X", s.site, *reinterpret_cast<const uint32_t*>(s.site));
  };
  for (const CoopSite& s : CoopPlayerSites()) show(s);
  for (const CoopSite& s : CoopModelSites()) show(s);
  for (const CoopSite& s : CoopArraySites()) show(s);
}

void Keyboard() {
  char paths[2048];
  GetPrivateProfileStringA("Probe", "Keyboard", "", paths, sizeof paths, g_ini);
  char* path = paths;
  while (path && *path) {
    char* next = std::strchr(path, '|');
    if (next) *next++ = 0;
    char* text = reinterpret_cast<char*>(0x5BE8F2);
    DWORD old;
    VirtualProtect(text, 260, PAGE_READWRITE, &old);
    lstrcpynA(text, path, 260);
    ModLog("probe: settings file %s", path);
    CoopKeyboardSection(2);
    CoopKeyboardSection(3);
    path = next;
  }
}

void CoopHeroes() {
  CoopReadSettings();
  MenuSetPlayers(3);
  ModLog("probe: co-op installed %d", CoopInstall() ? 1 : 0);
  auto set = [](uint32_t address, int32_t value) { *reinterpret_cast<int32_t*>(address) = value; };
  struct List {
    int32_t count;
    char entries[8][64];
  };
  const char* const lists[][8] = {
      {"Data/Player/char_korrinw", "Data/Player/char_thessarw", "Data/Player/foll_vaskelw", "Data/Level/ash01.lvl"},
      {"Data/Player/char_korrinw", "Data/Player/char_thessarw", "Data/Player/foll_vaskelw", "Data/a", "Data/b",
       "Data/c", "Data/d", "Data/Level/brb01.lvl"},
      {"Data/Player/char_korrinw", "Data/Player/char_thessarw", "Data/e", "Data/a", "Data/b", "Data/c", "Data/d",
       "Data/Level/irn01.lvl"},
  };
  for (const auto& entries : lists) {
    set(0x562A84, 2);
    set(0x562A88, 1);
    set(0x562A8C, 0);
    set(0x562A90, 9);
    set(0x562A94, 9);
    set(0x562A98, 1);
    List list = {};
    for (const char* e : entries)
      if (e) lstrcpynA(list.entries[list.count++], e, 64);
    Call(0x4BED9D, reinterpret_cast<uint32_t>(&list));
    Call(0x4432C7, 3);
    ModLog("probe: the game loaded %d packages from %08X, the last %s, first ally %d, shared lives %d",
           *reinterpret_cast<const int32_t*>(0x573F04), *reinterpret_cast<const uint32_t*>(0x573F00),
           list.entries[list.count - 1], *reinterpret_cast<const int32_t*>(0x562A8C),
           *reinterpret_cast<const int32_t*>(0x579B28));
  }
  static uint8_t character[0x800];
  Call(0x442F1F, reinterpret_cast<uint32_t>(character));
  ModLog("probe: player index %d", *reinterpret_cast<const int32_t*>(character + 0x690));

  // Player three (Orrick again) created next to player two, whose identifier and key the new
  // character shares; the game's entity list whole, looping, and out of reach.
  static uint8_t two[0x800], other[0x800];
  uint8_t* created = reinterpret_cast<uint8_t*>(0x5B0000);
  auto field = [](uint8_t* c, uint32_t offset) -> int32_t& { return *reinterpret_cast<int32_t*>(c + offset); };
  for (int chain = 0; chain < 3; ++chain) {
    List list = {};
    for (const char* e : lists[0])
      if (e) lstrcpynA(list.entries[list.count++], e, 64);
    set(0x562A8C, 0);
    Call(0x4BED9D, reinterpret_cast<uint32_t>(&list));
    const_cast<uint32_t*>(static_cast<const uint32_t*>(CoopPlayersTable()))[1] = reinterpret_cast<uint32_t>(two);
    field(two, 0x70) = 7;
    field(two, 0x74) = 5;
    field(created, 0x70) = 7;
    field(created, 0x74) = 5;
    field(other, 0x74) = 30;
    if (chain == 0) {  // two -> created -> other
      set(0x579188, static_cast<int32_t>(reinterpret_cast<uint32_t>(two)));
      field(two, 0x60) = 0x5B0000;
      field(created, 0x60) = static_cast<int32_t>(reinterpret_cast<uint32_t>(other));
      field(other, 0x60) = 0;
    } else if (chain == 1) {  // other -> other -> ...
      set(0x579188, static_cast<int32_t>(reinterpret_cast<uint32_t>(other)));
      field(other, 0x60) = static_cast<int32_t>(reinterpret_cast<uint32_t>(other));
    } else {
      set(0x579188, 0x10);
    }
    Call(0x492B83, 1);
    ModLog("probe: created player index %d identifier %d key %d, slot 3 %d", field(created, 0x690), field(created, 0x70),
           field(created, 0x74), CoopPlayer(2) == 0x5B0000 ? 1 : 0);
  }

  // Four players: player four (Pellam, the fourth menu player's choice) joins Orrick; both
  // extra characters clash with player two's identifier.
  MenuSetPlayers(4);
  SelectionSetChoice(4, 4);
  List list = {};
  for (const char* e : lists[0])
    if (e) lstrcpynA(list.entries[list.count++], e, 64);
  set(0x562A8C, 0);
  Call(0x4BED9D, reinterpret_cast<uint32_t>(&list));
  Call(0x4432C7, 3);
  ModLog("probe: four players: %d packages, the last %s, shared lives %d", list.count, list.entries[list.count - 1],
         *reinterpret_cast<const int32_t*>(0x579B28));
  uint8_t* fourth = reinterpret_cast<uint8_t*>(0x5B0800);
  const_cast<uint32_t*>(static_cast<const uint32_t*>(CoopPlayersTable()))[1] = reinterpret_cast<uint32_t>(two);
  for (uint8_t* c : {two, created, fourth}) {
    field(c, 0x70) = 7;
    field(c, 0x74) = 5;
    field(c, 0x60) = 0;
  }
  set(0x579188, 0);
  Call(0x492B83, 1);
  ModLog("probe: four players: player 3 index %d identifier %d, player 4 index %d identifier %d, slots %d %d",
         field(created, 0x690), field(created, 0x70), field(fourth, 0x690), field(fourth, 0x70),
         CoopPlayer(2) == 0x5B0000 ? 1 : 0, CoopPlayer(3) == 0x5B0800 ? 1 : 0);
}

// What the stand-in's 0x401780 recorded: its calls and the last second argument.
int MoveCalls() { return *reinterpret_cast<const int32_t*>(0x5B2004); }

void Stuck() {
  static uint8_t one[0x800], two[0x800];
  uint8_t* three = reinterpret_cast<uint8_t*>(0x5B0000);
  uint8_t* four = reinterpret_cast<uint8_t*>(0x5B0800);
  auto* players = const_cast<uint32_t*>(static_cast<const uint32_t*>(CoopPlayersTable()));
  players[0] = reinterpret_cast<uint32_t>(one);
  players[1] = reinterpret_cast<uint32_t>(two);
  players[3] = 0;
  auto place = [](uint8_t* c, float x, float y, float z) {
    for (uint32_t record : {0x30u, 0x40u, 0x6C0u, 0x6E0u}) {
      reinterpret_cast<float*>(c + record)[0] = x;
      reinterpret_cast<float*>(c + record)[1] = y;
      reinterpret_cast<float*>(c + record)[2] = z;
    }
  };
  for (uint8_t* c : {one, two, three, four}) c[0x810] = 0;
  *reinterpret_cast<int32_t*>(one + 0x690) = 0;
  *reinterpret_cast<int32_t*>(two + 0x690) = 1;
  place(one, 0, 2, 0);
  place(two, -5, 0, 0);
  auto frame = [] { Call(0x46FBBA); };
  auto edge = [three] { ModCallGame(0x44144C, reinterpret_cast<uint32_t>(three), 1); };
  auto show = [three](const char* what) {
    ModLog("probe: stuck %s: moves %d (argument %d), player 3 at (%.2f, %.2f, %.2f) (%.2f, %.2f, %.2f) (%.2f, %.2f, %.2f) "
           "(%.2f, %.2f, %.2f)", what, MoveCalls(), *reinterpret_cast<const int32_t*>(0x5B2000),
           static_cast<double>(*reinterpret_cast<float*>(three + 0x30)), static_cast<double>(*reinterpret_cast<float*>(three + 0x34)),
           static_cast<double>(*reinterpret_cast<float*>(three + 0x38)), static_cast<double>(*reinterpret_cast<float*>(three + 0x40)),
           static_cast<double>(*reinterpret_cast<float*>(three + 0x44)), static_cast<double>(*reinterpret_cast<float*>(three + 0x48)),
           static_cast<double>(*reinterpret_cast<float*>(three + 0x6C0)), static_cast<double>(*reinterpret_cast<float*>(three + 0x6C4)),
           static_cast<double>(*reinterpret_cast<float*>(three + 0x6C8)), static_cast<double>(*reinterpret_cast<float*>(three + 0x6E0)),
           static_cast<double>(*reinterpret_cast<float*>(three + 0x6E4)), static_cast<double>(*reinterpret_cast<float*>(three + 0x6E8)));
  };
  // Held at the edge for up to 2 s, frame after frame, the nearest teammate 10 and then 7 units
  // away.
  for (float x : {10.0f, 7.0f}) {
    place(three, x, 0, 0);
    frame();
    int before = MoveCalls();
    // Two seconds of the tick count the mod measures with (it can lag behind the wall clock).
    DWORD start = GetTickCount();
    for (int i = 0; i < 100 && MoveCalls() == before && GetTickCount() - start < 2000; ++i) {
      Sleep(100);
      edge();
      frame();
    }
    show(x > 8 ? "teammate at 10" : "teammate at 7");
  }
  // Standing 3.1 s in the middle of the frame: no edge answer for more than 3 s.
  place(three, 20, 0, 0);
  frame();
  DWORD standing = GetTickCount();
  for (int i = 0; i < 100 && GetTickCount() - standing < 3100; ++i) Sleep(100);
  frame();
  show("standing in the frame");
  // Held at the edge while stepping to and fro, 0.2 and then 0.31 units every frame, for up to
  // 4 s (on a busy machine the frames come late, and the move may only be seen well after 1.5 s).
  for (float step : {0.2f, 0.31f}) {
    float x = step < 0.3f ? 30.0f : 40.0f;
    place(three, x, 0, 0);
    frame();
    DWORD start = GetTickCount();
    int before = MoveCalls(), moved = -1;
    for (int i = 1; i <= 100 && moved < 0 && GetTickCount() - start < 4000; ++i) {
      Sleep(100);
      place(three, x + (i % 2 ? step : 0), 0, 0);
      edge();
      frame();
      if (MoveCalls() != before) moved = static_cast<int>(GetTickCount() - start);
    }
    ModLog("probe: stuck stepping %.2f: %s", static_cast<double>(step), moved < 0 ? "not moved" : moved >= 1500 ? "moved after 1.5 s" : "moved early");
  }
  // The camera: its two points and players three and four, the farthest two framed.
  players[3] = reinterpret_cast<uint32_t>(four);
  place(three, 5, 0, 0);
  place(four, -6, 0, 0);
  float* point0 = reinterpret_cast<float*>(0x5A5BA0);
  float* point1 = reinterpret_cast<float*>(0x5A5B90);
  for (float* p : {point0, point1}) p[0] = p[1] = p[2] = p[3] = 0;
  point1[0] = 1;
  frame();
  ModLog("probe: camera points (%.0f, %.0f, %.0f) (%.0f, %.0f, %.0f), moves %d", static_cast<double>(point0[0]),
         static_cast<double>(point0[1]), static_cast<double>(point0[2]), static_cast<double>(point1[0]),
         static_cast<double>(point1[1]), static_cast<double>(point1[2]), MoveCalls());
}

void VersusSettingsRead() {
  VersusInstall();
  const VersusSettings& v = VersusGame().Settings();
  ModLog("probe: pvp lives %d, minutes %d, rounds %d, respawn %d, factor %.2f", v.lives, v.minutes, v.rounds,
         v.timedRespawn, static_cast<double>(v.getUpFactor));
}

void Ini() {
  char hero[64], padName[64], hudX[64];
  CoopIniString("Hero", "auto", hero);
  CoopIniString("PadName", "", padName);
  CoopIniString("HudX", "0", hudX);
  ModLog("probe: Enabled=%d Input=%d Pad=%d Hero=%s PadName=%s HudX=%u characters", ModIniGetInt("Coop", "Enabled", 1),
         ModIniGetInt("Coop", "Input", 2), ModIniGetInt("Coop", "Pad", 1), hero, padName,
         static_cast<unsigned>(std::strlen(hudX)));
  int written = ModIniSetInt("PvP", "Rounds", -7);
  ModLog("probe: written %d, read back %d", written, ModIniGetInt("PvP", "Rounds", 0));
}

}  // namespace

extern "C" __declspec(dllexport) void ModInit() {
  char own[MAX_PATH];
  DWORD n = GetModuleFileNameA(g_mod.module, own, MAX_PATH);
  std::strcpy(own + n - 4, ".ini");
  lstrcpynA(g_ini, own, sizeof g_ini);
  ModFindGameFolder();
  char path[MAX_PATH];
  GetPrivateProfileStringA("Probe", "Load", "", path, sizeof path, g_ini);
  if (path[0]) {
    char load[MAX_PATH];
    ModGamePath(load, sizeof load, path);
    LoadLibraryA(load);
  }
  if (ModGamePath(path, sizeof path, "plus_probe.log")) ModLogOpenMain(path);
  if (Option("Patches")) Patches();
  if (Option("Guards")) Guards();
  if (Option("Log")) Log();
  if (Option("Language")) Language();
  if (Option("Ini")) Ini();
  if (Option("CoopSites")) CoopSites();
  if (Option("CoopHeroes")) CoopHeroes();
  if (Option("Stuck")) Stuck();
  if (Option("Versus")) VersusSettingsRead();
  if (Option("Hud")) ProbeHud();
  if (Option("Menu")) ProbeMenu();
  if (Option("Pages")) ProbePages();
  if (Option("Pvp")) ProbePvp();
  if (Option("PvpBones")) ProbePvpBones();
  g_mod.detail = Option("Detail") != 0;
  if (Option("Records")) ProbeRecords();
  if (Option("Screens")) ProbeScreens();
  if (Option("Audio")) ProbeAudio();
  if (Option("SimPads")) ProbeSimPads();
  if (Option("AudioVoices")) ProbeAudioVoices();
  if (Option("SoundBanks")) {
    static const uint32_t references[][2] = {
        {0x465EF4, 0x99D640}, {0x465F4B, 0x99D660}, {0x4662AA, 0x99D660}, {0x4666EA, 0x99D660}, {0x46677C, 0x99D660},
        {0x4668DA, 0x99D660}, {0x465EEC, 0x99D680}, {0x465F41, 0x99D680}, {0x4662B8, 0x99D680}, {0x466483, 0x99D680},
        {0x4664A8, 0x99D680}, {0x4664F4, 0x99D680}, {0x466536, 0x99D680}, {0x46658F, 0x99D680}, {0x4665CF, 0x99D680},
        {0x4666DA, 0x99D680}, {0x46672F, 0x99D680}, {0x4667A6, 0x99D680}, {0x4667DF, 0x99D680}, {0x46688B, 0x99D680},
        {0x4668E8, 0x99D680}, {0x466931, 0x99D680}, {0x46612A, 0x99D684}};
    ProbeSoundBanks(references, sizeof references / sizeof references[0]);
  }
  if (Option("BenchFastText")) ProbeBenchFastText();
  Keyboard();
  if (Option("Claim")) {
    char value[400] = "";
    GetEnvironmentVariableA("QUENNETPLUS_ACTIVE", value, sizeof value);
    ModLog("probe: claim %s", value);
  }
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) ModAttach(instance);
  return TRUE;
}
