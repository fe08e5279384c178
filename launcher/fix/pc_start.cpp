// Starting the PC edition, with Wine's DLL overrides for quennet.exe when the launcher runs under
// Wine or Proton, and Play of the PC edition.
#include "fix/pc_start.h"

#include <windows.h>
#include <shellapi.h>

#include <SDL3/SDL.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <utility>

#include "common/game_entry.h"
#include "fix/fix_install.h"
#include "fix/pc_folder.h"
#include "front/front.h"
#include "ports/launcher_values.h"
#include "shell/state.h"
#include "ui/widgets.h"

namespace {

// The system's "the requested operation requires elevation" code.
constexpr DWORD kElevationRequired = 740;
constexpr const char* kOverridesKey = "Software\\Wine\\AppDefaults\\quennet.exe\\DllOverrides";
constexpr const char* kAppKey = "Software\\Wine\\AppDefaults\\quennet.exe";
constexpr const char* kSavedKey = "Software\\Lanthorn\\WineBefore";
constexpr const char* kNativeBuiltin = "native,builtin";
const char* const kOverrideNames[3] = {"d3d8", "dinput8", "dsound"};

struct RegValue {
  bool present = false;
  DWORD type = 0;
  std::string data;  // the raw bytes
};

// The value whole, however long: its size is asked first, and again when it grew meanwhile.
RegValue QueryValue(HKEY key, const char* name) {
  RegValue v;
  DWORD type = 0, size = 0;
  LONG r = RegQueryValueExA(key, name, nullptr, &type, nullptr, &size);
  for (int tries = 0; r == ERROR_SUCCESS && tries < 8; ++tries) {
    std::string data(size, '\0');
    DWORD got = size;
    r = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &got);
    if (r == ERROR_MORE_DATA) {
      size = got;
      r = ERROR_SUCCESS;
      continue;
    }
    if (r != ERROR_SUCCESS) break;
    data.resize(got);
    v.present = true;
    v.type = type;
    v.data = std::move(data);
    return v;
  }
  return v;
}

// The value's text: the bytes up to the first NUL.
std::string TextOf(const RegValue& v) { return v.data.substr(0, v.data.find('\0')); }

bool IsNativeBuiltin(const RegValue& v) {
  return v.present && v.type == REG_SZ && TextOf(v) == kNativeBuiltin;
}

bool KeyIsEmpty(HKEY root, const char* path, bool subkeysToo) {
  HKEY key;
  if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD values = 0, subkeys = 0;
  bool empty = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                                nullptr, nullptr) == ERROR_SUCCESS &&
               values == 0 && (!subkeysToo || subkeys == 0);
  RegCloseKey(key);
  return empty;
}

// Sets the three overrides to native,builtin and returns the report's lines. A value's earlier
// state is kept once under the saved-values key: its type and data, or a value of type REG_NONE
// when there was none, so that removal can tell "nothing was there" from "it was already so".
std::string SetWineOverrides() {
  std::string report;
  HKEY overrides;
  LONG r = RegCreateKeyExA(HKEY_CURRENT_USER, kOverridesKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr,
                           &overrides, nullptr);
  if (r != ERROR_SUCCESS)
    return "FAILED: the Wine DLL settings for quennet.exe couldn't be opened (error " + std::to_string(r) + ")\r\n";
  HKEY saved = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kSavedKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &saved,
                      nullptr) != ERROR_SUCCESS)
    saved = nullptr;
  for (const char* name : kOverrideNames) {
    RegValue current = QueryValue(overrides, name);
    if (saved && !QueryValue(saved, name).present) {
      if (current.present) {
        RegSetValueExA(saved, name, 0, current.type, reinterpret_cast<const BYTE*>(current.data.data()),
                       static_cast<DWORD>(current.data.size()));
      } else {
        RegSetValueExA(saved, name, 0, REG_NONE, nullptr, 0);
      }
    }
    if (IsNativeBuiltin(current)) {
      report += std::string(name) + " = native,builtin (already)\r\n";
      continue;
    }
    LONG set = RegSetValueExA(overrides, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(kNativeBuiltin),
                              static_cast<DWORD>(sizeof "native,builtin"));
    report += name;
    report += set == ERROR_SUCCESS ? std::string(" = native,builtin")
                                   : " FAILED (error " + std::to_string(set) + ")";
    if (current.present) report += " (was " + TextOf(current) + ")";
    report += "\r\n";
  }
  if (saved) RegCloseKey(saved);
  RegCloseKey(overrides);
  return report;
}

}  // namespace

bool RunningUnderWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool RestoreWineOverrides() {
  if (!RunningUnderWine()) return false;
  HKEY overrides;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kOverridesKey, 0, KEY_READ | KEY_WRITE, &overrides) != ERROR_SUCCESS)
    return false;
  HKEY saved = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kSavedKey, 0, KEY_READ | KEY_WRITE, &saved) != ERROR_SUCCESS) saved = nullptr;
  bool changed = false;
  for (const char* name : kOverrideNames) {
    RegValue before = saved ? QueryValue(saved, name) : RegValue();
    if (before.present && before.type != REG_NONE) {
      if (RegSetValueExA(overrides, name, 0, before.type, reinterpret_cast<const BYTE*>(before.data.data()),
                         static_cast<DWORD>(before.data.size())) == ERROR_SUCCESS)
        changed = true;
    } else if (RegDeleteValueA(overrides, name) == ERROR_SUCCESS) {
      changed = true;
    }
    if (before.present) RegDeleteValueA(saved, name);
  }
  if (saved) RegCloseKey(saved);
  RegCloseKey(overrides);
  if (KeyIsEmpty(HKEY_CURRENT_USER, kSavedKey, false)) RegDeleteKeyA(HKEY_CURRENT_USER, kSavedKey);
  if (KeyIsEmpty(HKEY_CURRENT_USER, kOverridesKey, false)) {
    RegDeleteKeyA(HKEY_CURRENT_USER, kOverridesKey);
    if (KeyIsEmpty(HKEY_CURRENT_USER, kAppKey, true)) RegDeleteKeyA(HKEY_CURRENT_USER, kAppKey);
  }
  return changed;
}

bool StartPcGame(const std::string& gameFolder, std::string& message, void** process) {
  if (process) *process = nullptr;
  const std::string exe = gameFolder + "\\quennet.exe";
  if (RunningUnderWine()) {
    std::string report =
        "Wine/Proton DLL settings for quennet.exe, set by Lanthorn before starting the game:\r\n" + SetWineOverrides();
    if (FILE* f = std::fopen((gameFolder + "\\QuennetFix\\wine-overrides.txt").c_str(), "wb")) {
      std::fwrite(report.data(), 1, report.size(), f);
      std::fclose(f);
    }
  }
  std::string commandLine = "\"" + exe + "\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  if (CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, gameFolder.c_str(),
                     &startup, &info)) {
    CloseHandle(info.hThread);
    if (process) {
      *process = info.hProcess;
    } else {
      CloseHandle(info.hProcess);
    }
    return true;
  }
  DWORD error = GetLastError();
  if (error == kElevationRequired) {
    SHELLEXECUTEINFOA shell = {};
    shell.cbSize = sizeof shell;
    shell.fMask = SEE_MASK_NOASYNC | (process ? SEE_MASK_NOCLOSEPROCESS : 0);
    shell.lpVerb = "open";
    shell.lpFile = exe.c_str();
    shell.lpDirectory = gameFolder.c_str();
    shell.nShow = SW_SHOWNORMAL;
    if (ShellExecuteExA(&shell)) {
      if (process) *process = shell.hProcess;
      return true;
    }
    error = GetLastError();
    if (error == ERROR_CANCELLED) {
      message = "The game was not started (the Windows permission prompt was declined).";
      return false;
    }
  }
  message = "Could not start quennet.exe (error " + std::to_string(error) + ").";
  return false;
}

void PlayPcGame(LauncherState& state) {
  if (!SaveFixSettings(state)) return;  // the status line says why
  const std::string folder = state.pcFolder;
  if (FixNeedsUpdate(folder)) {
    std::string why;
    bool needsElevation = false;
    // On failure the game starts with the fix's files that are there.
    if (InstallFix(FixPayloadFolder(), folder, why, needsElevation)) {
      state.pcStatus = InspectGameFolder(folder);
    } else {
      SetStatusMessage(state,
                       "Quennet Fix couldn't be updated in the game folder (" + why +
                           ") - the game starts with the previous version.",
                       true);
    }
  }
  std::string message;
  void* process = nullptr;
  if (!StartPcGame(folder, message, &process)) {
    SetStatusMessage(state, message, true);
    return;
  }
  WriteLauncherValue("LastPlayed", "quennet-pc", std::to_string(static_cast<long long>(std::time(nullptr))));
  if (!process) {
    state.quit = true;  // started through the permission prompt, with nothing to wait for
    return;
  }
  state.gameProcess = process;
  state.gameIsPcEdition = true;
  state.gameStartTick = GetTickCount64();
  state.gameTag = "quennet-pc";
  state.gameLog = folder + "\\QuennetFix.log";
  state.gameTitle = "Quennet";
  state.lastProgram = folder + "\\quennet.exe";
  state.lastArguments.clear();
  state.sessionTitle = "Quennet (PC)";
  state.sessionProgram = state.lastProgram;
  state.sessionArguments.clear();
  state.sessionLog = state.gameLog;
  state.sessionDumpFolder.clear();
  state.sessionStartTick = state.gameStartTick;
  state.sessionStartTime = static_cast<int64_t>(std::time(nullptr));
  if (state.window) SDL_HideWindow(state.window);
}
