// The port folders beside the launcher and the facts of the machine that choose a port's build.
#include <windows.h>
#include <shlobj.h>

#include <cstdio>

#include "ports/ports.h"
#include "shell/shell_services.h"
#include "shell/version.h"

namespace {
// Whether the older folder of port 0 or 2 was looked at in this run.
bool g_migrated[kPortCount] = {};
int g_arm64 = -1;  // not asked yet

// Copies what the target lacks, folder by folder: a file already there (a newer save) is never
// replaced by the older folder's.
void CopyMissing(const std::string& from, const std::string& to) {
  SHCreateDirectoryExA(nullptr, to.c_str(), nullptr);
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA((from + "\\*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) CopyMissing(from + "\\" + name, to + "\\" + name);
    } else {
      CopyFileA((from + "\\" + name).c_str(), (to + "\\" + name).c_str(), TRUE);
    }
  } while (FindNextFileA(h, &found));
  FindClose(h);
}

int PortOfFolder(const char* portFolder) {
  for (int i = 0; i < kPortCount; ++i) {
    if (std::string(kPorts[i].portFolder) == portFolder) return i;
  }
  return -1;
}
}  // namespace

std::string PortFolderPath(const char* portFolder, const char* legacyFolder) {
  std::string result = LauncherFolder() + "\\" + portFolder;
  int port = PortOfFolder(portFolder);
  if (!legacyFolder || port < 0 || g_migrated[port]) return result;
  g_migrated[port] = true;
  if (GetFileAttributesA((result + "\\settings.toml").c_str()) != INVALID_FILE_ATTRIBUTES) return result;
  std::string legacy = LauncherFolder() + "\\QuennetFix\\" + legacyFolder;
  if (GetFileAttributesA(legacy.c_str()) != INVALID_FILE_ATTRIBUTES) CopyMissing(legacy, result);
  return result;
}

std::string SelectedPortFolder() { return PortFolderPath(SelectedPort().portFolder, SelectedPort().legacyFolder); }

std::string QuennetPortFolder() { return PortFolderPath("Quennet-Xbox", "QuennetPort"); }

std::string PortSettingsPath() { return SelectedPortFolder() + "\\settings.toml"; }

std::string PortLogPath() { return SelectedPortFolder() + "\\" + SelectedPort().logName; }

bool IsArm64Windows() {
  if (g_arm64 >= 0) return g_arm64 == 1;
  g_arm64 = 0;
  using IsWow64Process2Fn = BOOL(WINAPI*)(HANDLE, USHORT*, USHORT*);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  auto query = kernel ? reinterpret_cast<IsWow64Process2Fn>(
                            reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process2")))
                      : nullptr;
  USHORT process = 0, native = 0;
  if (query && query(GetCurrentProcess(), &process, &native)) g_arm64 = native == 0xAA64 ? 1 : 0;
  return g_arm64 == 1;
}

bool Arm64BuildsCurrent() {
  FILE* f = std::fopen((LauncherFolder() + "\\ARM64.txt").c_str(), "rb");
  if (!f) return false;
  char text[64];
  size_t n = std::fread(text, 1, 63, f);
  std::fclose(f);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ')) --n;
  return std::string(text, n) == kLauncherVersion;
}
