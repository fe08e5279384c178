#include "files.h"

#include <shlobj.h>

#include <cwchar>
#include <string>
#include <vector>

#include "achievements.h"
#include "data_paths.h"
#include "fix.h"
#include "limiter.h"
#include "log.h"
#include "patch.h"
#include "settings.h"
#include "text.h"

namespace {

using CreateFileFn = HANDLE(WINAPI*)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
using ReadFileFn = BOOL(WINAPI*)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
using SpecialFolderFn = BOOL(WINAPI*)(HWND, LPSTR, int, BOOL);

CreateFileFn g_realCreateFile = nullptr;
ReadFileFn g_realReadFile = nullptr;
SpecialFolderFn g_realSpecialFolder = nullptr;
volatile LONGLONG g_readRemainder = 0;  // bytes read not yet counted as a whole kilobyte

constexpr int kDataModsMax = 64;
constexpr LONG kRedirectLines = 30;

struct DataMods {
  volatile LONG state = 0;  // 0 not built, 1 being built, 2 built
  std::vector<std::wstring> names;
};
DataMods g_dataMods;

volatile LONG g_redirectLines = 0;
volatile LONG g_refusedLines = 0;
volatile LONG g_unbufferedNoted = 0;
volatile LONG g_shortNameNoted = 0;

// The last level scene file.
char g_sceneName[32] = "";
volatile LONG g_levelChanges = 0;
volatile LONG g_casScene = 1;

template <typename Fn>
bool Hook(const char* module, const char* function, void* hook, Fn* real) {
  void* previous = PatchImport(module, function, hook);
  if (!previous) {
    LogPrint("files: could not hook %s (not among the game's imports)", function);
    return false;
  }
  *real = reinterpret_cast<Fn>(previous);
  return true;
}

// <game folder>\QuennetFix\mods\<rest>; false when it doesn't fit.
bool ModsPath(std::wstring* out, const std::wstring& rest) {
  wchar_t path[MAX_PATH];
  if (!FixPath(path, MAX_PATH, (L"QuennetFix\\mods\\" + rest).c_str())) return false;
  *out = path;
  return true;
}

bool IsFolder(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFile(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

void OfferDataMod(const wchar_t* ini, const std::wstring& name) {
  std::vector<std::wstring>& list = g_dataMods.names;
  if (list.size() >= kDataModsMax || !DataModNameAllowed(name.c_str())) return;
  for (const std::wstring& known : list)
    if (_wcsicmp(known.c_str(), name.c_str()) == 0) return;
  std::wstring data;
  if (!ModsPath(&data, name + L"\\Data") || !IsFolder(data)) return;
  if (!SettingsDataModEnabled(ini, name.c_str())) {
    LogPrint("mods: data mod '%s' is off", Utf8(name).c_str());
    return;
  }
  list.push_back(name);
}

void BuildDataMods() {
  wchar_t ini[MAX_PATH];
  if (!FixPath(ini, MAX_PATH, L"QuennetFix.ini")) return;
  std::wstring order = SettingsModOrder(ini);
  for (size_t at = 0; at <= order.size();) {
    size_t bar = order.find(L'|', at);
    if (bar == std::wstring::npos) bar = order.size();
    OfferDataMod(ini, order.substr(at, bar - at));
    at = bar + 1;
  }
  std::wstring pattern;
  if (ModsPath(&pattern, L"*")) {
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(pattern.c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && found.cFileName[0] != L'.')
          OfferDataMod(ini, found.cFileName);
      } while (FindNextFileW(find, &found));
      FindClose(find);
    }
  }
  int n = 0;
  for (const std::wstring& name : g_dataMods.names) LogPrint("mods: data mod %d: %s", ++n, Utf8(name).c_str());
}

// The mod file that stands in for the game's data file, highest priority first, then the loose
// file; empty when none does.
std::wstring DataModFile(const char* gamePath, const char* dataPart) {
  if (PathHasParentStep(dataPart)) {
    if (InterlockedIncrement(&g_refusedLines) <= kRedirectLines)
      LogPrint("mods: not redirecting '%s': the path leads out of the data folder", Utf8FromAnsi(gamePath).c_str());
    return {};
  }
  DataModsEnsure();
  std::wstring rest = WideFromAnsi(dataPart);
  std::wstring path;
  const std::vector<std::wstring>& list = g_dataMods.names;
  for (size_t i = list.size(); i-- > 0;)
    if (ModsPath(&path, list[i] + L"\\" + rest) && IsFile(path)) return path;
  if (ModsPath(&path, rest) && IsFile(path)) return path;
  return {};
}

void NoteLevel(const char* path) {
  if (!IsLevelScene(path)) return;
  const char* base = PathBaseName(path);
  if (_stricmp(base, g_sceneName) == 0) return;
  lstrcpynA(g_sceneName, base, sizeof g_sceneName);
  InterlockedIncrement(&g_levelChanges);
  InterlockedExchange(&g_casScene, _strnicmp(base, "cas", 3) == 0 ? 1 : 0);
  LogPrint("level: loading %s", Utf8FromAnsi(base).c_str());
}

// Into the ANSI code page without best-fit substitutes; false when a character is missing.
bool ToAnsi(const wchar_t* wide, char* out, size_t size) {
  BOOL defaulted = FALSE;
  int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, out, static_cast<int>(size), nullptr,
                              &defaulted);
  return n > 0 && !defaulted;
}

enum class AnsiFolder { Failed, AsItIs, ShortName, Unusable };

AnsiFolder ShellFolderInAnsi(HWND window, int csidl, BOOL create, char* out, size_t size) {
  wchar_t wide[MAX_PATH];
  if (!SHGetSpecialFolderPathW(window, wide, csidl, create)) return AnsiFolder::Failed;
  if (ToAnsi(wide, out, size)) return AnsiFolder::AsItIs;
  wchar_t shortName[MAX_PATH];
  DWORD n = GetShortPathNameW(wide, shortName, MAX_PATH);
  if (n > 0 && n < MAX_PATH && ToAnsi(shortName, out, size)) return AnsiFolder::ShortName;
  return AnsiFolder::Unusable;
}

}  // namespace

void DataModsEnsure() {
  if (g_dataMods.state == 2) return;
  if (InterlockedCompareExchange(&g_dataMods.state, 1, 0) == 0) {
    BuildDataMods();
    InterlockedExchange(&g_dataMods.state, 2);
    return;
  }
  while (g_dataMods.state != 2) Sleep(0);
}

HANDLE WINAPI FilesCreateFileHook(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                  DWORD disposition, DWORD flags, HANDLE templateFile) {
  bool readable = PatchIsReadableText(name, MAX_PATH);
  std::wstring redirected;
  if (readable && access == GENERIC_READ) {
    if (const char* part = DataPathPart(name)) {
      redirected = DataModFile(name, part);
      if (!redirected.empty() && InterlockedIncrement(&g_redirectLines) <= kRedirectLines)
        LogPrint("mods: redirecting file '%s' -> '%s'", Utf8FromAnsi(name).c_str(), Utf8(redirected).c_str());
    }
  }
  InterlockedIncrement(&g_frameCounters.filesOpened);
  if (readable) {
    NoteLevel(name);
    AchievementsNoteFile(name);
    lstrcpynA(g_lastFileName, PathBaseName(name), sizeof g_lastFileName);
  }
  if (g_settings.cachedFileReads && access == GENERIC_READ && (flags & FILE_FLAG_NO_BUFFERING)) {
    flags &= ~static_cast<DWORD>(FILE_FLAG_NO_BUFFERING);
    if (InterlockedExchange(&g_unbufferedNoted, 1) == 0)
      LogPrint("files: the game's data files are read through Windows' file cache (it opens them unbuffered)");
  }
  // The mods' paths are opened by their UTF-16 names, so any folder name works.
  if (!redirected.empty())
    return CreateFileW(redirected.c_str(), access, share, security, disposition, flags, templateFile);
  return g_realCreateFile(name, access, share, security, disposition, flags, templateFile);
}

BOOL WINAPI FilesReadFileHook(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped) {
  LARGE_INTEGER start, end;
  QueryPerformanceCounter(&start);
  BOOL ok = g_realReadFile(file, buffer, toRead, read, overlapped);
  QueryPerformanceCounter(&end);
  if (g_qpcFrequency > 0)
    InterlockedExchangeAdd(&g_frameCounters.readMicroseconds,
                           static_cast<LONG>((end.QuadPart - start.QuadPart) * 1000000 / g_qpcFrequency));
  LONGLONG bytes = (ok && read) ? *read : toRead;
  for (;;) {
    LONGLONG old = g_readRemainder;
    LONGLONG sum = old + bytes;
    if (InterlockedCompareExchange64(&g_readRemainder, sum & 1023, old) == old) {
      if (sum >> 10) InterlockedExchangeAdd(&g_frameCounters.kilobytesRead, static_cast<LONG>(sum >> 10));
      break;
    }
  }
  return ok;
}

BOOL WINAPI FilesSpecialFolderHook(HWND window, LPSTR path, int csidl, BOOL create) {
  BOOL result = g_realSpecialFolder(window, path, csidl, create);
  if (!path) return result;
  char ansi[MAX_PATH];
  switch (ShellFolderInAnsi(window, csidl, create, ansi, sizeof ansi)) {
    case AnsiFolder::Failed:
    case AnsiFolder::AsItIs:
      return result;
    case AnsiFolder::ShortName:
      lstrcpynA(path, ansi, MAX_PATH);
      if (InterlockedExchange(&g_shortNameNoted, 1) == 0)
        LogPrint("files: the Documents folder's name has characters the game can't use; giving it the short name %s",
                 ansi);
      return TRUE;
    case AnsiFolder::Unusable:
      if (InterlockedExchange(&g_shortNameNoted, 1) == 0)
        LogPrint("files: WARNING the Documents folder's name has characters the game can't use, and it has no short "
                 "name; the game may not save its settings and progress");
      return result;
  }
  return result;
}

bool FilesAnsiFolder(int csidl, char* out, size_t size) {
  AnsiFolder got = ShellFolderInAnsi(nullptr, csidl, FALSE, out, size);
  return got == AnsiFolder::AsItIs || got == AnsiFolder::ShortName;
}

bool FilesHookOpens() {
  // Until the previous slot values are known, the hooks call the system's functions.
  g_realSpecialFolder = reinterpret_cast<SpecialFolderFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("shell32.dll"), "SHGetSpecialFolderPathA")));
  g_realCreateFile = &CreateFileA;
  Hook("shell32.dll", "SHGetSpecialFolderPathA", reinterpret_cast<void*>(&FilesSpecialFolderHook), &g_realSpecialFolder);
  return Hook("kernel32.dll", "CreateFileA", reinterpret_cast<void*>(&FilesCreateFileHook), &g_realCreateFile);
}

bool FilesHookReads() {
  g_realReadFile = &ReadFile;
  return Hook("kernel32.dll", "ReadFile", reinterpret_cast<void*>(&FilesReadFileHook), &g_realReadFile);
}

LONG FilesLevelChanges() { return g_levelChanges; }
bool FilesCasScene() { return g_casScene != 0; }
