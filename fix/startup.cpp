// The DLL entry point's work, in order: folder, settings template and settings, DPI, log,
// timing, crash handlers, the game check and its patches, import hooks, diagnostics, and the
// sealing of the code page. A step that fails leaves its feature off; the load never fails.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "crash.h"
#include "files.h"
#include "fix.h"
#include "game.h"
#include "limiter.h"
#include "log.h"
#include "patch.h"
#include "settings.h"

char g_gameFolder[MAX_PATH] = "";
Settings g_settings;
bool g_gamePatched = false;

namespace {

constexpr char kVersion[] = "1.8.2";

void FindGameFolder() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  g_gameFolder[0] = 0;
  if (n == 0 || n >= MAX_PATH) return;  // a cut path would name another folder
  char* slash = std::strrchr(path, '\\');
  if (!slash) return;
  *slash = 0;
  std::strcpy(g_gameFolder, path);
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

}  // namespace

bool FixPath(char* out, size_t size, const char* name) {
  if (!g_gameFolder[0]) return false;
  int n = std::snprintf(out, size, "%s\\%s", g_gameFolder, name);
  return n > 0 && static_cast<size_t>(n) < size;
}

void FixAttach(HINSTANCE instance) {
  // Folder, template, settings.
  DisableThreadLibraryCalls(instance);
  FindGameFolder();
  char ini[MAX_PATH];
  bool haveIni = FixPath(ini, sizeof ini, "QuennetFix.ini");
  if (haveIni) SettingsWriteTemplate(ini);  // only when missing; a failure is silent
  if (haveIni) SettingsRead(ini, &g_settings);
  LogSetEnabledSetting(g_settings.logEnabled);

  // DPI and ghosting.
  bool dpiAware = BecomeDpiAware();
  // Called through this DLL's own import of user32.dll: the import makes the loader start
  // user32.dll before this entry point runs, which its DPI functions need.
  DisableProcessWindowsGhosting();

  // The log; its first line tells the launcher the version, so its wording is fixed.
  char logPath[MAX_PATH];
  if (g_settings.logEnabled && FixPath(logPath, sizeof logPath, "QuennetFix.log") && LogOpen(logPath)) {
    LogPrint("Quennet Fix %s loaded (Limiter=%d TargetFPS=%d Spin=%dus)", kVersion, g_settings.limiter ? 1 : 0,
             g_settings.targetFps, g_settings.spinMicroseconds);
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
  // The achievements and Discord threads start here.

  // Diagnostics that need the log.
  if (g_settings.logEnabled) {
    bool readsHooked = FilesHookReads();
    LogPrint("diagnostics: slow frames logged (file reads %s)", opensHooked && readsHooked ? "counted" : "not counted");
    // With [Log] Detailed the stall sampler thread starts here.
  }

  // No stubs after start-up.
  if (!CodePageSeal(&g_codePage)) LogPrint("note: could not seal the code page");
}

void FixDetach(bool processExit) {
  if (!LogIsOpen()) return;
  // When the game was patched, the limiter's last statistics report is written first.
  // At process exit the other threads are gone, perhaps while holding the log's lock.
  if (processExit) LogSetProcessExit(true);
  LogPrint("unloading");
  LogClose(processExit);
}
