// The code mod's start-up: one copy per process, the logs, the reports of the machine and of
// the files beside the game, backups of the players file, the game check and the installers.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio.h"
#include "coop.h"
#include "debug_aids.h"
#include "hud.h"
#include "mod_guard.h"
#include "mod_ini.h"
#include "mod_log.h"
#include "mod_rules.h"
#include "plus.h"
#include "portraits.h"
#include "versus.h"

// State shared by the log, the ini paths and start-up. ModAttach sets the module and the lock,
// ModFindGameFolder the folder, ModStart the flags and the start tick. Later steps read what
// earlier ones set, so that order must hold.
ModState g_mod;

namespace {

constexpr char kClaimVariable[] = "QUENNETPLUS_ACTIVE";
constexpr size_t kClaimBuffer = 388;
// ModGameSupported compares this base and the two values below with the running image; all three
// must match before Install runs.
constexpr DWORD kGameBase = 0x400000;
constexpr DWORD kGameTimeDateStamp = 0x3F807074;
constexpr DWORD kGameSizeOfImage = 0x5C7000;
constexpr int kSessionNames = 100;

// Filled by AnotherCopyActs for StandAside. An empty path means the acting copy is known only by
// its description and can't be asked to log.
struct OtherCopy {
  char path[260];
  char description[160];
};

// Runs from year to second with zero-filled fields, so sorting names as text sorts them by time.
// Pruning and the choice of the newest players copy rely on this.
void Stamp(char* out, size_t size, const SYSTEMTIME& t, const char* suffix) {
  std::snprintf(out, size, "%04d-%02d-%02d_%02d-%02d-%02d%s", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond, suffix);
}

std::vector<std::string> SortedNames(const char* pattern) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(pattern, &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(data.cFileName);
  } while (FindNextFileA(find, &data));
  FindClose(find);
  std::sort(names.begin(), names.end());
  return names;
}

// Steps 2 and 3: another copy acts already in this process.
bool AnotherCopyActs(OtherCopy* other) {
  char value[kClaimBuffer];
  DWORD n = GetEnvironmentVariableA(kClaimVariable, value, sizeof value);
  // 0 means the variable isn't set; kClaimBuffer or more is the size needed by a value that didn't
  // fit. Child processes inherit the environment, so the process id in the claim tells one made
  // here from one inherited.
  if (n >= 1 && n < kClaimBuffer &&
      ModClaimOf(value, GetCurrentProcessId(), other->path, sizeof other->path, other->description,
                 sizeof other->description))
    return true;
  if (GetModuleHandleA("DivxMediaLib_orig.dll")) {
    other->path[0] = 0;
    lstrcpynA(other->description, "a DivxMediaLib.dll proxy (QuennetPlus 1.2.1 or older)", sizeof other->description);
    return true;
  }
  return false;
}

// Step 13: this copy changes nothing; the acting copy and the fix are told.
void StandAside(const char* ownPath, const OtherCopy& other) {
  char text[560];
  std::snprintf(text, sizeof text, "another copy of QuennetPlus started too, the %s %s (%s): it changes nothing, %s is at work",
                kModWords, kModVersion, ownPath, other.description);
  // This copy has opened no log of its own, so the acting copy, found by the path in its claim, is
  // asked to write the line.
  if (other.path[0]) {
    HMODULE acting = GetModuleHandleA(other.path);
    using LogFn = void(__cdecl*)(const char*);
    auto log = acting ? reinterpret_cast<LogFn>(reinterpret_cast<void*>(GetProcAddress(acting, "QuennetPlusLog")))
                      : nullptr;
    if (log) log(text);
  }
  std::snprintf(text, sizeof text, "QuennetPlus %s (%s): %s is already at work in this game, this copy changes nothing",
                kModVersion, kModWords, other.description);
  HMODULE fix = GetModuleHandleA("QuennetFix.dll");
  using FixLogFn = int(__cdecl*)(const char*, ...);
  auto fixLog = fix ? reinterpret_cast<FixLogFn>(reinterpret_cast<void*>(GetProcAddress(fix, "QF_Log"))) : nullptr;
  // Passed as an argument rather than as the format, so a percent sign in the text is printed as
  // it stands.
  if (fixLog) fixLog("%s", text);
}

// Step 5: QuennetPlus_logs and this session's file in it, named by the time and a free suffix.
void OpenSessionLog() {
  char folder[MAX_PATH];
  if (!ModGamePath(folder, sizeof folder, "QuennetPlus_logs")) return;
  // The result is ignored: the call also fails when the folder already exists, which is fine here.
  CreateDirectoryA(folder, nullptr);
  SYSTEMTIME t;
  // Read once, so the attempts share one stamp and differ only in the suffix. A second session
  // begun in the same second gets "_2".
  GetLocalTime(&t);
  for (int i = 1; i <= kSessionNames; ++i) {
    char suffix[8] = "", stamp[40], path[MAX_PATH];
    if (i > 1) std::snprintf(suffix, sizeof suffix, "_%d", i);
    Stamp(stamp, sizeof stamp, t, suffix);
    int n = std::snprintf(path, sizeof path, "%s\\QuennetPlus_%s.log", folder, stamp);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof path) return;
    // Only a name that no file has yet.
    if (ModLogOpenSession(path)) {
      // Kept only when the file was opened. BackUpStatistics and ModSessionEnd name their copies
      // with it, so one session's files share a stamp; empty means there is no session file.
      lstrcpynA(g_mod.sessionStamp, stamp, sizeof g_mod.sessionStamp);
      return;
    }
  }
}

// Step 9.
void ReportSystem() {
  // RtlGetVersion reports the system's version without the adjustments GetVersionEx makes for
  // programs that declare no support for newer systems. An ntdll that exports wine_get_version is
  // Wine's.
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  using WineVersionFn = const char*(CDECL*)();
  auto rtlGetVersion =
      ntdll ? reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion"))) : nullptr;
  auto wineVersion =
      ntdll ? reinterpret_cast<WineVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version"))) : nullptr;
  OSVERSIONINFOW version = {};
  version.dwOSVersionInfoSize = sizeof version;
  if (rtlGetVersion) rtlGetVersion(&version);
  SYSTEM_INFO info = {};
  GetNativeSystemInfo(&info);
  if (wineVersion) {
    const char* wine = wineVersion();
    ModLog("system: Wine/Proton %s (reports Windows %lu.%lu build %lu), %lu logical CPUs", wine ? wine : "",
           version.dwMajorVersion, version.dwMinorVersion, version.dwBuildNumber, info.dwNumberOfProcessors);
    return;
  }
  // Windows 11 still reports major version 10, so the build is tested first: 22000 gives "11",
  // while 21999 with major 10 gives "10".
  const char* name = version.dwBuildNumber > 21999 ? "11" : version.dwMajorVersion > 9 ? "10" : "older than 10";
  ModLog("system: Windows %s (version %lu.%lu build %lu), %lu logical CPUs", name, version.dwMajorVersion,
         version.dwMinorVersion, version.dwBuildNumber, info.dwNumberOfProcessors);
}

// Step 10.
void ReportFiles(int keep) {
  static const char* const kFiles[] = {"QuennetFix.dll",        "SDL3.dll", "d3d8.dll", "dinput8.dll",
                                       "DivxMediaLib_orig.dll", "QuennetFix\\mods\\QuennetPlus.dll"};
  for (const char* name : kFiles) {
    char path[MAX_PATH];
    WIN32_FILE_ATTRIBUTE_DATA data;
    SYSTEMTIME t;
    // The date comes out in UTC, unlike the local times in the log.
    if (ModGamePath(path, sizeof path, name) && GetFileAttributesExA(path, GetFileExInfoStandard, &data) &&
        FileTimeToSystemTime(&data.ftLastWriteTime, &t))
      ModLog("file: %s %lu bytes, modified %04d-%02d-%02d", name, data.nFileSizeLow, t.wYear, t.wMonth, t.wDay);
    else
      ModLog("file: %s not present", name);
  }
  ModLog("log: detail %d, keep %d session files (0 = all)", g_mod.detail ? 1 : 0, keep);
}

bool SameContents(const char* a, const char* b) {
  HANDLE fa = CreateFileA(a, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE fb = CreateFileA(b, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  // A file that can't be opened counts as different, so BackUpStatistics goes on to make a new
  // copy.
  bool same = fa != INVALID_HANDLE_VALUE && fb != INVALID_HANDLE_VALUE;
  while (same) {
    // Static to keep 8 KB off the stack, which also means that two threads must not compare files
    // at the same time.
    static char blockA[4096], blockB[4096];
    DWORD gotA = 0, gotB = 0;
    same = ReadFile(fa, blockA, sizeof blockA, &gotA, nullptr) && ReadFile(fb, blockB, sizeof blockB, &gotB, nullptr) &&
           gotA == gotB && std::memcmp(blockA, blockB, gotA) == 0;
    // Zero bytes from both files means both ended together and `same` stays true. Files of 5000
    // and 4096 bytes that agree so far part here: 904 against 0 makes it false.
    if (gotA == 0) break;
  }
  if (fa != INVALID_HANDLE_VALUE) CloseHandle(fa);
  if (fb != INVALID_HANDLE_VALUE) CloseHandle(fb);
  return same;
}

// Step 11: a copy of the players file when it changed, the newest `backups` copies kept.
void BackUpStatistics(int backups) {
  if (backups <= 0) return;
  char players[MAX_PATH], folder[MAX_PATH], pattern[MAX_PATH];
  if (!ModGamePath(players, sizeof players, "QuennetPlus_players.ini") ||
      !ModGamePath(folder, sizeof folder, "QuennetPlus_logs"))
    return;
  if (GetFileAttributesA(players) == INVALID_FILE_ATTRIBUTES) {
    ModLog("statistics: no QuennetPlus_players.ini yet, nothing to copy");
    return;
  }
  std::snprintf(pattern, sizeof pattern, "%s\\QuennetPlus_players_*.ini", folder);
  std::vector<std::string> copies = SortedNames(pattern);
  // The last name in sorted order is the newest copy; older ones aren't compared, so going back to
  // an earlier state is copied again.
  if (!copies.empty() && SameContents(players, (std::string(folder) + "\\" + copies.back()).c_str())) {
    ModLog("statistics: unchanged since the copy %s", copies.back().c_str());
    return;
  }
  char stamp[40];
  if (g_mod.sessionStamp[0]) {
    lstrcpynA(stamp, g_mod.sessionStamp, sizeof stamp);
  } else {
    SYSTEMTIME t;
    GetLocalTime(&t);
    Stamp(stamp, sizeof stamp, t, "");
  }
  CreateDirectoryA(folder, nullptr);
  std::string name = std::string("QuennetPlus_players_") + stamp + ".ini";
  std::string target = std::string(folder) + "\\" + name;
  // FALSE lets the copy replace a file of the same name.
  if (!CopyFileA(players, target.c_str(), FALSE)) {
    ModLog("statistics: copy to %s failed (error %lu)", target.c_str(), GetLastError());
    return;
  }
  // A copy that replaced one of the same name is counted once.
  copies.erase(std::remove(copies.begin(), copies.end(), name), copies.end());
  // Added at the end, where the loop spares it, since `backups` is at least 1 here. With 10 older
  // copies and backups 10 there are 11 names, and only i = 0 is deleted.
  copies.push_back(name);
  int removed = 0;
  for (size_t i = 0; i + backups < copies.size(); ++i)
    removed += DeleteFileA((std::string(folder) + "\\" + copies[i]).c_str()) ? 1 : 0;
  ModLog("statistics: copied to QuennetPlus_logs\\QuennetPlus_players_%s.ini (%d older copies removed, the newest %d "
         "kept)",
         stamp, removed, backups);
}

// Called by the fix when the game ends, after the fix's last log line and outside the loader lock.
int __cdecl SessionEndNotice() {
  if (!g_mod.sessionEnded) {
    // Set before the work, so ModDetach won't write a second end line, even if the guarded call is
    // cut short.
    g_mod.sessionEnded = true;
    CallGuarded([](void*) { ModSessionEnd(true); }, nullptr);
  }
  return 0;
}

void AskForTheSessionEnd() {
  using RegisterFn = int(__cdecl*)(int(__cdecl*)());
  HMODULE fix = GetModuleHandleA("QuennetFix.dll");
  auto reg = fix ? reinterpret_cast<RegisterFn>(reinterpret_cast<void*>(GetProcAddress(fix, "QF_RegisterSessionEndHook")))
                 : nullptr;
  // If the fix or its export is absent, nothing is registered and ModDetach writes the end line
  // instead.
  if (reg) reg(&SessionEndNotice);
}

// Carries the two header fields out through the single void pointer that CallGuarded passes on.
struct HeaderRead {
  DWORD timeDateStamp;
  DWORD sizeOfImage;
};

// Runs under CallGuarded because ModGameSupported checks only the first 0x40 bytes, and the offset
// read at 0x3C may lead anywhere. From the PE signature, the time stamp is at 8 (4 signature
// bytes, then two 16-bit fields) and SizeOfImage at 0x50 (4 + 20 for the file header + 56).
void ReadGameHeader(void* data) {
  auto* read = static_cast<HeaderRead*>(data);
  const uint8_t* base = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(kGameBase));
  DWORD pe = *reinterpret_cast<const DWORD*>(base + 0x3C);
  const uint8_t* header = base + pe;
  read->timeDateStamp = *reinterpret_cast<const DWORD*>(header + 8);
  read->sizeOfImage = *reinterpret_cast<const DWORD*>(header + 0x50);
}

// Step 12's installers, in their order.
void Install() {
  // Comes first so that a fault in a later installer already reaches the handler; the 1 puts it at
  // the front of the vectored handlers.
  AddVectoredExceptionHandler(1, &ModCrashHandler);
  // Must precede the CoopGetSettings test below, which decides whether co-op is installed.
  CoopReadSettings();
  HudInstallFastText(ModIniGetInt("General", "FastText", 1));
  HeroChoiceInstall(ModIniGetInt("Diag", "VictoryKey", 0) != 0);
  AudioLogInstall(ModIniGetInt("Diag", "AudioLog", 0) != 0);
  SimPadsInstall(ModIniGetInt("Debug", "SimPads", 0) != 0);
  if (CoopGetSettings().enabled)
    CoopInstall();
  else
    ModLog("co-op with 3 or 4 players is off ([Coop] Enabled=0)");
  VersusInstall();
}

}  // namespace

void ModAttach(HMODULE module) {
  g_mod.module = module;
  // The lock has to exist before ModStart opens a log, because ModLogV enters it as soon as one
  // file is open.
  InitializeCriticalSection(&g_mod.logLock);
}

void ModDetach(bool processExit) {
  // A copy that stood aside never set `started`, so it ends without a word, as does one whose end
  // the fix has already announced.
  if (!g_mod.started || g_mod.sessionEnded) return;
  // The fix never announced the end: the session's last line, but no copy under the loader lock.
  g_mod.sessionEnded = true;
  // Portraits are removed only when the DLL is unloaded from a process that lives on. At process
  // exit the log must stop waiting for its lock before the end line is written.
  if (processExit)
    ModLogSetProcessExit();
  else
    CallGuarded([](void*) { PortraitsRemove(); }, nullptr);
  CallGuarded([](void*) { ModSessionEnd(false); }, nullptr);
}

void ModFindGameFolder() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // Emptied first, so each early return leaves the folder unknown and ModGamePath answers false.
  g_mod.gameFolder[0] = 0;
  if (n == 0 || n >= MAX_PATH) return;  // a cut path would name another folder
  char* slash = std::strrchr(path, '\\');
  if (!slash) return;
  *slash = 0;
  lstrcpynA(g_mod.gameFolder, path, sizeof g_mod.gameFolder);
}

void ModInitOnce() {
  if (g_mod.initCalled) return;
  // Set before the work, so a call made while start-up is still running returns at once. The
  // folder must be found before ModStart, which reads the ini and opens the logs there.
  g_mod.initCalled = true;
  ModFindGameFolder();
  ModStart();
}

const char* ModGameFolder() { return g_mod.gameFolder; }

bool ModGamePath(char* out, size_t size, const char* name) {
  if (!g_mod.gameFolder[0]) return false;
  int n = std::snprintf(out, size, "%s\\%s", g_mod.gameFolder, name);
  // snprintf returns the length the whole path needs, so a result of `size` or more means it was
  // cut, and a cut path is refused.
  return n > 0 && static_cast<size_t>(n) < size;
}

bool ModGameSupported() {
  // Tested first, since the header is then read at the fixed address kGameBase.
  if (reinterpret_cast<uintptr_t>(GetModuleHandleA(nullptr)) != kGameBase) return false;
  HeaderRead read = {};
  if (!ModReadable(kGameBase, 0x40) || !CallGuarded(&ReadGameHeader, &read)) return false;
  return read.timeDateStamp == kGameTimeDateStamp && read.sizeOfImage == kGameSizeOfImage;
}

void ModStart() {
  char ownPath[MAX_PATH] = "";
  DWORD n = GetModuleFileNameA(g_mod.module, ownPath, MAX_PATH);
  // A path that was cut may come back without a terminator.
  if (n >= MAX_PATH) ownPath[MAX_PATH - 1] = 0;

  OtherCopy other = {};
  // Must come before the claim below, which would otherwise overwrite the acting copy's. Returning
  // here leaves `started` false and no log open.
  if (AnotherCopyActs(&other)) {
    StandAside(ownPath, other);
    return;
  }

  // Claim the process.
  char claim[kClaimBuffer + 260];
  std::snprintf(claim, sizeof claim, "%lu|%s|QuennetPlus %s, the %s", GetCurrentProcessId(), ownPath, kModVersion,
                kModWords);
  SetEnvironmentVariableA(kClaimVariable, claim);
  g_mod.started = true;
  g_mod.startTick = GetTickCount();
  g_mod.detail = ModIniGetInt("Log", "Detail", 0) != 0;

  OpenSessionLog();
  char mainLog[MAX_PATH];
  if (ModGamePath(mainLog, sizeof mainLog, "QuennetPlus.log")) ModLogOpenMain(mainLog);
  AskForTheSessionEnd();
  int keep = ModIniGetInt("Log", "Keep", 0);
  // Pruning after the session file was created counts it among those kept: Keep=5 leaves it and
  // four older ones.
  ModLogPrune(keep, "QuennetPlus");
  ModLogPrune(keep, "QuennetFix");

  ModLog("QuennetPlus %s", kModVersion);
  ModLog("game folder: %s", g_mod.gameFolder);
  ModLog("started as the %s: %s", kModWords, ownPath);
  SYSTEMTIME t;
  GetLocalTime(&t);
  ModLog("session start %04d-%02d-%02d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
  ReportSystem();
  ReportFiles(keep);
  BackUpStatistics(ModIniGetInt("Log", "StatsBackups", 10));

  // Tested only after the logs and the backup, so an unrecognised game still gets its reports
  // while none of the installers runs.
  if (!ModGameSupported()) {
    ModLog("quennet.exe not recognised (version 1.0, 1,703,936 bytes, is required): nothing was changed");
    return;
  }
  Install();
}

void ModSessionEnd(bool copyFixLog) {
  // Unsigned subtraction stays right when the tick count wraps to 0 once during the session.
  // 125000 ms gives 125 s, logged as 2 min 5 s.
  DWORD seconds = (GetTickCount() - g_mod.startTick) / 1000;
  ModLog("session end after %lu min %lu s", seconds / 60, seconds % 60);
  if (!copyFixLog || !g_mod.sessionStamp[0] || ModIniGetInt("Log", "CopyQuennetFixLog", 1) == 0) return;
  char source[MAX_PATH], target[MAX_PATH + 64];
  if (!ModGamePath(source, sizeof source, "QuennetFix.log")) return;
  std::snprintf(target, sizeof target, "%s\\QuennetPlus_logs\\QuennetFix_%s.log", g_mod.gameFolder, g_mod.sessionStamp);
  // TRUE refuses to replace an existing copy; the log then says "not made".
  bool copied = CopyFileA(source, target, TRUE) != 0;
  ModLog("log: copy of QuennetFix.log: %s", copied ? target : "not made");
}
