// The DLL entry point's work, in order: folder, settings template and settings, DPI, log,
// timing, crash handlers, the game check and its patches, import hooks, diagnostics, and the
// sealing of the code page. A step that fails leaves its feature off; the load never fails.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "achievements.h"
#include "crash.h"
#include "files.h"
#include "gameplay.h"
#include "fix.h"
#include "game.h"
#include "limiter.h"
#include "log.h"
#include "mod_api.h"
#include "patch.h"
#include "settings.h"
#include "version.h"

wchar_t g_gameFolder[MAX_PATH] = L"";
Settings g_settings;
bool g_gamePatched = false;

namespace {

bool g_fixOff = false;
volatile LONG g_offTold = 0;

bool FindGameFolder() {
  static wchar_t path[32768];
  DWORD n = GetModuleFileNameW(nullptr, path, 32768);
  return n > 0 && n < 32768 && FixFolderOf(path, g_gameFolder);  // a cut path would name another folder
}

template <typename Fn>
Fn Lookup(const char* module, const char* name) {
  HMODULE m = GetModuleHandleA(module);  // loaded already; nothing is loaded here
  return m ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, name))) : nullptr;
}

bool BecomeDpiAware() {
  using ContextFn = BOOL(WINAPI*)(HANDLE);
  using AwareFn = BOOL(WINAPI*)();
  auto context = Lookup<ContextFn>("user32.dll", "SetProcessDpiAwarenessContext");
  if (context && context(reinterpret_cast<HANDLE>(static_cast<intptr_t>(-4)))) return true;  // per monitor, version 2
  auto aware = Lookup<AwareFn>("user32.dll", "SetProcessDPIAware");
  return aware && aware();
}

void LogWine() {
  using VersionFn = const char*(CDECL*)();
  using HostFn = void(CDECL*)(const char**, const char**);
  auto version = Lookup<VersionFn>("ntdll.dll", "wine_get_version");
  if (!version) return;
  auto host = Lookup<HostFn>("ntdll.dll", "wine_get_host_version");
  const char* system = nullptr;
  const char* release = nullptr;
  if (host) host(&system, &release);
  const char* v = version();
  if (!v) v = "";
  if (!release) release = "";
  if (!system || !*system)
    LogPrint("running on Wine %s", v);
  else if (std::strcmp(system, "Darwin") == 0)
    LogPrint("running on Wine %s on macOS (Darwin %s)", v, release);
  else
    LogPrint("running on Wine %s on %s %s", v, system, release);
}

// The game's end through its own ExitProcess: the fix's last lines and the mods' session end
// happen there, with every thread and lock as the game left them and outside the loader lock.
using ExitProcessFn = void(WINAPI*)(UINT);
ExitProcessFn g_realExitProcess = nullptr;
volatile LONG g_sessionEnded = 0;

void LastLines(bool processExit) {
  if (processExit) LogSetProcessExit(true);
  if (g_gamePatched) {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    LimiterReportStats(now.QuadPart);
  }
  LogPrint("unloading");
  LogClose(processExit);
}

void WINAPI ExitProcessHook(UINT code) {
  if (InterlockedExchange(&g_sessionEnded, 1) == 0) {
    if (LogIsOpen()) LastLines(false);
    RunSessionEndHooks();
  }
  g_realExitProcess(code);
}

bool JoinPath(wchar_t* out, size_t size, const wchar_t* folder, const wchar_t* name) {
  int n = _snwprintf(out, size, L"%ls\\%ls", folder, name);
  return n > 0 && static_cast<size_t>(n) < size;
}

}  // namespace

bool FixPath(wchar_t* out, size_t size, const wchar_t* name) {
  return g_gameFolder[0] && JoinPath(out, size, g_gameFolder, name);
}

bool FixFolderOf(const wchar_t* exePath, wchar_t folder[MAX_PATH]) {
  folder[0] = 0;
  const wchar_t* slash = std::wcsrchr(exePath, L'\\');
  if (!slash || slash == exePath || slash - exePath >= MAX_PATH) return false;
  wchar_t candidate[MAX_PATH];
  std::wmemcpy(candidate, exePath, slash - exePath);
  candidate[slash - exePath] = 0;
  wchar_t longest[MAX_PATH];  // the fix's own files must fit beside the game
  if (!JoinPath(longest, MAX_PATH, candidate, L"QuennetFix.ini")) return false;
  std::wcscpy(folder, candidate);
  return true;
}

bool FixIsOff() { return g_fixOff; }

void FixTellUser(const wchar_t* text) {
  MessageBoxW(nullptr, text, L"Quennet Fix", MB_OK | MB_ICONWARNING | MB_SETFOREGROUND | MB_TOPMOST);
}

void FixTellUserIfOff() {
  if (!g_fixOff || InterlockedExchange(&g_offTold, 1)) return;
  FixTellUser(L"Quennet Fix could not use the game's folder: its path is too long for the fix's files.\n\n"
              L"The fix is switched off and the game runs unchanged. Moving the game to a shorter path helps.");
}

void FixAttach(HINSTANCE instance) {
  // Folder, template, settings.
  DisableThreadLibraryCalls(instance);
  if (!FindGameFolder()) {
    // Nothing of the game is changed: Direct3D goes to the system library unwrapped.
    g_fixOff = true;
    g_settings.graphics.enabled = false;
    g_settings.graphics.nativeRenderer = true;
    LogSetEnabledSetting(false);
    return;
  }
  wchar_t ini[MAX_PATH];
  FixPath(ini, MAX_PATH, L"QuennetFix.ini");
  SettingsWriteTemplate(ini);  // only when missing; a failure is silent
  SettingsRead(ini, &g_settings);
  GameplayApplyVirtues(std::getenv("LANTHORN_VIRTUES"), &g_settings);  // the launcher's rewards
  LogSetEnabledSetting(g_settings.logEnabled);

  // DPI and ghosting.
  bool dpiAware = BecomeDpiAware();
  // Called through this DLL's own import of user32.dll: the import makes the loader start
  // user32.dll before this entry point runs, which its DPI functions need.
  DisableProcessWindowsGhosting();

  // The log; its first line tells the launcher the version, so its wording is fixed.
  wchar_t logPath[MAX_PATH];
  if (g_settings.logEnabled && FixPath(logPath, MAX_PATH, L"QuennetFix.log") && LogOpen(logPath)) {
    LogPrint(QUENNET_FIX_START_LINE, g_settings.limiter ? 1 : 0, g_settings.targetFps, g_settings.spinMicroseconds);
    LogPrint("display scaling: %s",
             dpiAware ? "per-monitor DPI aware (real screen pixels)" : "not DPI aware (older Windows)");
    for (const std::string& note : g_settings.notes) LogPrint("%s", note.c_str());
  }

  // Wine, timing, crash handlers.
  LogWine();
  LimiterSetUpTimer(g_settings.targetFps);
  CrashInstallHandlers();

  // The game and its imports.
  PatchGameAtStartup();
  bool opensHooked = FilesHookOpens();
  g_realExitProcess = reinterpret_cast<ExitProcessFn>(
      PatchImport("kernel32.dll", "ExitProcess", reinterpret_cast<void*>(&ExitProcessHook)));

  // Achievements, records and the level tracker; then the Discord client.
  AchievementsStart();
  ModApiSetNoticeQueue(&NotifyQueue);

  // Diagnostics that need the log.
  if (g_settings.logEnabled) {
    bool readsHooked = FilesHookReads();
    LogPrint("diagnostics: slow frames logged (file reads %s)", opensHooked && readsHooked ? "counted" : "not counted");
    if (g_settings.logDetailed && StallSamplerStart()) LogPrint("diagnostics: stall sampler running");
  }

  // No stubs after start-up.
  if (!CodePageSeal(&g_codePage)) LogPrint("note: could not seal the code page");
}

void FixDetach(bool processExit) {
  // Unless the game's ExitProcess ended the session already. At process exit the other threads
  // are gone, perhaps while holding the log's lock.
  if (LogIsOpen()) LastLines(processExit);
}
