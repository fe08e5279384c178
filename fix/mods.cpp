/*
 * Loads the code mods of one folder, once per process. CodeModsLoad takes the names from ModFiles
 * in a fixed order and puts each through two ini switches, a path length test and CheckModFile
 * before loading it. What fails a step is logged and skipped, so the rest still get their turn. A
 * mod's ModInit returns before the next file is looked at.
 */
#include "mods.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "files.h"
#include "fix.h"
#include "log.h"
#include "mod_file.h"
#include "text.h"

namespace {

volatile LONG g_codeModsLoaded = 0;

// The search pattern can also match a longer extension through a file's short 8.3 name, so the
// ending is tested again. Needing more than 4 characters leaves a non-empty stem for the mod's own
// ini.
bool EndsWithDll(const std::wstring& name) {
  return name.size() > 4 && CompareStringOrdinal(name.c_str() + name.size() - 4, 4, L".dll", 4, TRUE) == CSTR_EQUAL;
}

// The *.dll files of the folder (no folders), in name order ignoring case, as NTFS lists them.
std::vector<std::wstring> ModFiles(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*.dll").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    std::wstring name = data.cFileName;
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && EndsWithDll(name)) names.push_back(name);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  // Some file systems list names in no set order; sorting fixes the load order.
  std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_LESS_THAN;
  });
  return names;
}

// What the file's bytes say it is. The file stays open without sharing writes until `*file` is
// closed, so the DLL that is loaded is the one that was checked.
ModFileVerdict CheckModFile(const std::wstring& path, HANDLE* file, DWORD* error) {
  *file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                      nullptr);
  if (*file == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    // Only here is *error nonzero, and no handle is left to close. After the later returns the
    // caller must close *file, whatever the verdict.
    return ModFileVerdict::NotADll;
  }
  *error = 0;
  LARGE_INTEGER size = {};
  // An empty file can't be mapped, so it is answered before.
  if (!GetFileSizeEx(*file, &size) || size.QuadPart == 0) return ModFileVerdict::NotADll;
  HANDLE mapping = CreateFileMappingW(*file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (!mapping) return ModFileVerdict::NotADll;
  const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  ModFileVerdict verdict = ModFileVerdict::NotADll;
  if (view) {
    verdict = CodeModFileVerdict(static_cast<const uint8_t*>(view), static_cast<size_t>(size.QuadPart));
    UnmapViewOfFile(view);
  }
  CloseHandle(mapping);
  return verdict;
}

}  // namespace

void CodeModsLoad() {
  // The flag is set before the work, so a second call returns at once, even while the first is
  // still running or after the fix was found to be off.
  if (InterlockedExchange(&g_codeModsLoaded, 1) != 0) return;
  // Data mods are known before the game's first IDirect3D8 exists, and before any code mod runs.
  DataModsEnsure();
  if (FixIsOff()) return;
  const std::wstring game = g_gameFolder;
  const std::wstring folder = game + L"\\QuennetFix\\mods";
  const std::wstring ini = game + L"\\QuennetFix.ini";

  int started = 0, withoutInit = 0;
  for (const std::wstring& name : ModFiles(folder)) {
    const std::string shown = Utf8(name);
    // A missing key counts as 1, so a mod stays enabled unless its file name is set to 0.
    if (GetPrivateProfileIntW(L"Mods", name.c_str(), 1, ini.c_str()) == 0) {
      LogPrint("mods: '%s' is disabled in QuennetFix.ini [Mods]; skipping", shown.c_str());
      continue;
    }
    const std::wstring stem = name.substr(0, name.size() - 4);
    const std::wstring ownIni = folder + L"\\" + stem + L".ini";
    // Fog.dll looks for Fog.ini beside it; without that file or the key, the mod stays enabled.
    if (GetFileAttributesW(ownIni.c_str()) != INVALID_FILE_ATTRIBUTES &&
        GetPrivateProfileIntW(L"Mod", L"Enabled", 1, ownIni.c_str()) == 0) {
      LogPrint("mods: '%s' is disabled in '%s' [Mod] Enabled=0; skipping", shown.c_str(),
               Utf8(L"QuennetFix\\mods\\" + stem + L".ini").c_str());
      continue;
    }

    // Only from this folder, by its full path; a file that is no code mod is never loaded, so
    // none of its code runs.
    const std::wstring path = folder + L"\\" + name;
    // MAX_PATH counts the closing NUL, so 259 characters is the longest path let through.
    if (path.size() >= MAX_PATH) {
      LogPrint("mods: failed to load '%s' (error %lu)", shown.c_str(), static_cast<unsigned long>(ERROR_FILENAME_EXCED_RANGE));
      continue;
    }
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD error = 0;
    ModFileVerdict verdict = CheckModFile(path, &file, &error);
    if (error != 0) {
      LogPrint("mods: failed to load '%s' (error %lu)", shown.c_str(), error);
      continue;
    }
    if (verdict != ModFileVerdict::CodeMod) {
      CloseHandle(file);
      LogPrint("mods: '%s' is not a code mod (%s); not loaded", shown.c_str(), ModFileVerdictText(verdict));
      continue;
    }
    HMODULE module = LoadLibraryW(path.c_str());
    // Read before CloseHandle, which may overwrite it.
    error = GetLastError();
    CloseHandle(file);
    if (!module) {
      LogPrint("mods: failed to load '%s' (error %lu)", shown.c_str(), error);
      continue;
    }
    using ModInitFn = void(__cdecl*)();
    auto init = reinterpret_cast<ModInitFn>(reinterpret_cast<void*>(GetProcAddress(module, "ModInit")));
    // The file check saw only the name in the export table; the lookup can still fail to resolve
    // it.
    if (init) {
      init();
      ++started;
      LogPrint("mods: loaded external mod '%s' and ran its ModInit", shown.c_str());
    } else {
      ++withoutInit;
      LogPrint("mods: loaded '%s', but it has no ModInit export: nothing of it was started by Quennet Fix (a mod that "
               "starts itself in DllMain still runs)",
               shown.c_str());
    }
  }
  // Silent when nothing was loaded; with only mods lacking ModInit it reports 0 started.
  if (started + withoutInit > 0)
    LogPrint("mods: %d external code mod(s) started with ModInit from QuennetFix\\mods\\%s", started,
             withoutInit ? " (and some loaded without one: see above)" : "");
}
