#include "fix/pc_search.h"

#include <windows.h>

#include "common/file_helpers.h"
#include "fix/fix_ini_text.h"
#include "fix/text_helpers.h"

namespace {

const char* const kPublisherKeys[3] = {"SOFTWARE\\Brightwater Interactive", "SOFTWARE\\BRIGHTWATER GAMES",
                                       "SOFTWARE\\Brightwater Games"};
const char* const kInstallValueNames[7] = {"Install Dir", "InstallDir", "Install Path", "InstallPath",
                                           "Folder",      "Path",       "InstallLocation"};
const char* const kInstallFolders[7] = {"\\Games",
                                        "\\Brightwater Games",
                                        "\\Program Files (x86)\\Brightwater Games",
                                        "\\Program Files\\Brightwater Games",
                                        "\\Program Files (x86)",
                                        "\\Program Files",
                                        "\\GOG Games"};
constexpr const char* kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

std::string ReadRegistryString(HKEY key, const char* name) {
  char buffer[1024];
  DWORD type = 0, size = sizeof buffer;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
    return {};
  if (type != REG_SZ && type != REG_EXPAND_SZ) return {};
  buffer[sizeof buffer - 1] = '\0';
  if (size < sizeof buffer) buffer[size] = '\0';
  return buffer;
}

void AddInstallCandidate(std::vector<std::string>& paths, const std::string& text) {
  std::string path = StripPathDecorations(text);
  if (path.empty() || !FileExists(path + "\\quennet.exe")) return;
  char full[260];
  DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  if (n > 0 && n < sizeof full) path = full;
  for (const std::string& p : paths) {
    if (ToLowerString(p) == ToLowerString(path)) return;
  }
  paths.push_back(path);
}

void ScanUninstallKeys(HKEY root, REGSAM view, std::vector<std::string>& paths) {
  HKEY uninstall;
  if (RegOpenKeyExA(root, kUninstallKey, 0, KEY_READ | view, &uninstall) != ERROR_SUCCESS) return;
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD length = sizeof name;
    if (RegEnumKeyExA(uninstall, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY entry;
    if (RegOpenKeyExA(uninstall, name, 0, KEY_READ | view, &entry) != ERROR_SUCCESS) continue;
    if (MatchesGameTitle(ReadRegistryString(entry, "DisplayName"))) {
      AddInstallCandidate(paths, ReadRegistryString(entry, "InstallLocation"));
      AddInstallCandidate(paths, ReadRegistryString(entry, "Inno Setup: App Path"));
      AddInstallCandidate(paths, FolderOfRegistryPath(ReadRegistryString(entry, "DisplayIcon")));
      AddInstallCandidate(paths, FolderOfRegistryPath(ReadRegistryString(entry, "UninstallString")));
    }
    RegCloseKey(entry);
  }
  RegCloseKey(uninstall);
}

void ScanPublisherKey(REGSAM view, const std::string& keyPath, int depth, std::vector<std::string>& paths) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return;
  if (MatchesGameTitle(keyPath)) {
    for (const char* value : kInstallValueNames) AddInstallCandidate(paths, ReadRegistryString(key, value));
  }
  if (depth > 0) {
    for (DWORD i = 0;; ++i) {
      char name[256];
      DWORD length = sizeof name;
      if (RegEnumKeyExA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      ScanPublisherKey(view, keyPath + "\\" + name, depth - 1, paths);
    }
  }
  RegCloseKey(key);
}

}  // namespace

std::vector<PcInstallCandidate> FindPcGameInstall() {
  std::vector<std::string> paths;
  for (REGSAM view : {static_cast<REGSAM>(KEY_WOW64_32KEY), static_cast<REGSAM>(KEY_WOW64_64KEY)}) {
    ScanUninstallKeys(HKEY_LOCAL_MACHINE, view, paths);
    ScanUninstallKeys(HKEY_CURRENT_USER, view, paths);
    for (const char* publisher : kPublisherKeys) ScanPublisherKey(view, publisher, 2, paths);
  }
  DWORD drives = GetLogicalDrives();
  for (int letter = 0; letter < 26; ++letter) {
    if (!(drives & (1u << letter))) continue;
    std::string drive = std::string(1, static_cast<char>('A' + letter)) + ":";
    if (GetDriveTypeA((drive + "\\").c_str()) != DRIVE_FIXED) continue;
    for (const char* folder : kInstallFolders) {
      std::string base = drive + folder;
      AddInstallCandidate(paths, base);
      WIN32_FIND_DATAA entry;
      HANDLE h = FindFirstFileA((base + "\\*").c_str(), &entry);
      if (h == INVALID_HANDLE_VALUE) continue;
      do {
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && entry.cFileName[0] != '.')
          AddInstallCandidate(paths, base + "\\" + entry.cFileName);
      } while (FindNextFileA(h, &entry));
      FindClose(h);
    }
  }
  std::vector<PcInstallCandidate> result;
  for (const std::string& p : paths) result.push_back({p, InspectGameFolder(p)});
  OrderSupportedFirst(result, [](const PcInstallCandidate& c) { return c.status.exeSupported; });
  return result;
}
