// Inspecting a PC game folder, putting the fix there from the payload folder, updating and
// removing it, and the fix's version.
#include "fix/fix_install.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <map>

#include "common/file_helpers.h"
#include "common/text_util.h"
#include "fix/fix_files.h"
#include "fix/fix_ini_text.h"
#include "fix/pc_start.h"
#include "fix/text_helpers.h"
#include "ports/port_run.h"
#include "shell/shell_services.h"

const char* const kFixPayloadFiles[4] = {"QuennetFix.dll", "d3d8.dll", "dinput8.dll", "SDL3.dll"};

namespace {

constexpr const char* kDefaultSettingsFolder = "Varnholt Quennet (tm) Data";
constexpr const char* kBackupSuffix = ".before-quennetfix";
constexpr const char* kStagedSuffix = ".quennetfix-new";
constexpr const char* kOldSuffix = ".quennetfix-old";
// The folders of the payload's QuennetFix folder whose files all go into the game's.
const char* const kPayloadFolders[3] = {"dxvk", "sound", "licenses"};

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool IsFolder(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool Read(const std::string& path, std::string& bytes) {
  bytes.clear();
  return ReadFileToString(path, bytes);
}

bool FileContains(const std::string& path, const std::string& text) {
  std::string bytes;
  return Read(path, bytes) && bytes.find(text) != std::string::npos;
}

bool SameBytes(const std::string& a, const std::string& b) {
  std::string x, y;
  return Read(a, x) && Read(b, y) && x == y;
}

uint32_t Le(const std::string& f, uint64_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(f[at + i]);
  return v;
}

bool LargeAddressAware(const std::string& exe) {
  if (exe.size() <= 512) return false;
  uint64_t pe = Le(exe, 60, 4);
  if (pe + 248 > exe.size()) return false;
  return (Le(exe, pe + 22, 2) & 0x20) != 0;
}

// The game's settings folder name: string 1007 of the executable, when it is one plain folder
// name (an outside file must not steer the path elsewhere).
std::string SettingsFolderName(const std::string& exePath) {
  std::string name = kDefaultSettingsFolder;
  HMODULE module = LoadLibraryExA(exePath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) return name;
  char text[160] = {};
  int n = LoadStringA(module, 1007, text, sizeof text);
  FreeLibrary(module);
  std::string found(text, n > 0 ? static_cast<size_t>(n) : 0);
  return IsPlainFolderName(found) ? found : name;
}

std::string DocumentsFolder() {
  PWSTR wide = nullptr;
  std::string path;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &wide)) && wide) path = WideToAnsiPath(wide);
  CoTaskMemFree(wide);
  return path;
}

// The file's last error when it is opened for reading and writing with no sharing: 0 when it
// could be (so nothing holds it open), or it does not exist.
DWORD HeldError(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return 0;
  }
  DWORD e = GetLastError();
  return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? 0 : e;
}

std::string CopyFailure(const std::string& name, DWORD error) {
  return "Could not copy " + name + (error == ERROR_SHARING_VIOLATION ? " (is the game running?)" : "") + ".";
}

// One file the install puts into the game folder.
struct InstallItem {
  std::string source;
  std::string target;
  std::string name;  // as messages show it: relative to the game folder
};

// The files of the payload's QuennetFix folder, as paths relative to the game folder.
std::vector<std::string> PayloadTreeFiles(const std::string& payload) {
  std::vector<std::string> files;
  const std::string fix = payload + "\\QuennetFix";
  for (const char* folder : kPayloadFolders) {
    std::string path = fix + "\\" + folder;
    if (IsFolder(path)) {
      std::vector<std::string> inside;
      ListFilesRecursive(fix, folder, inside);
      for (const std::string& f : inside) files.push_back("QuennetFix\\" + f);
    } else if (Exists(path)) {
      files.push_back(std::string("QuennetFix\\") + folder);
    }
  }
  WIN32_FIND_DATAA entry;
  HANDLE h = FindFirstFileA((fix + "\\mods\\*").c_str(), &entry);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        files.push_back(std::string("QuennetFix\\mods\\") + entry.cFileName);
    } while (FindNextFileA(h, &entry));
    FindClose(h);
  }
  return files;
}

bool EndsWithIni(const std::string& name) {
  return name.size() > 4 && EqualsIgnoreAsciiCase(std::string_view(name).substr(name.size() - 4), ".ini");
}

// Renames done while installing, undone in reverse order when a later one fails.
class Renames {
 public:
  bool Move(const std::string& from, const std::string& to) {
    if (!MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return false;
    done_.push_back({from, to});
    return true;
  }
  void Undo() {
    for (auto it = done_.rbegin(); it != done_.rend(); ++it)
      MoveFileExA(it->second.c_str(), it->first.c_str(), MOVEFILE_WRITE_THROUGH);
    done_.clear();
  }

 private:
  std::vector<std::pair<std::string, std::string>> done_;
};

// Creates the folder and its missing parents below `root`, noting each one made.
bool MakeFolders(const std::string& root, const std::string& relativeFolder, std::vector<std::string>& made) {
  std::string path = root;
  size_t start = 0;
  while (start < relativeFolder.size()) {
    size_t end = relativeFolder.find('\\', start);
    if (end == std::string::npos) end = relativeFolder.size();
    path += "\\" + relativeFolder.substr(start, end - start);
    start = end + 1;
    if (IsFolder(path)) continue;
    if (!CreateDirectoryA(path.c_str(), nullptr)) return false;
    made.push_back(path);
  }
  return true;
}

void RemoveFolders(std::vector<std::string>& made) {
  for (auto it = made.rbegin(); it != made.rend(); ++it) RemoveDirectoryA(it->c_str());
  made.clear();
}

// The newest of "<path>.before-quennetfix", "...-2", ...; empty when there is none.
std::string NewestBackup(const std::string& path) {
  std::string newest;
  std::string name = path + kBackupSuffix;
  for (int n = 2; Exists(name) && n < 1000; ++n) {
    newest = name;
    name = path + kBackupSuffix + "-" + std::to_string(n);
  }
  return newest;
}

// Removes the empty folders below `folder` (and it, when it becomes empty); true when it is gone.
bool RemoveEmptyFolders(const std::string& folder) {
  WIN32_FIND_DATAA entry;
  HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &entry);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::string name = entry.cFileName;
      if (name == "." || name == "..") continue;
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        RemoveEmptyFolders(folder + "\\" + name);
    } while (FindNextFileA(h, &entry));
    FindClose(h);
  }
  return RemoveDirectoryA(folder.c_str()) != 0;
}

std::string JoinWords(const std::vector<std::string>& words) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += i + 1 == words.size() ? " and " : ", ";
    out += words[i];
  }
  return out;
}

}  // namespace

FixFolderStatus InspectGameFolder(const std::string& folder) {
  FixFolderStatus s;
  s.folder = folder;
  const std::string exePath = folder + "\\quennet.exe";
  std::string exe;
  if (FileExists(exePath) && Read(exePath, exe)) {
    s.exeRead = true;
    static const char kFrame[] = {'\x55', '\x8B', '\xEC', '\x83', '\xE4', '\xF8'};
    static const char kCap[] = {'\x39', '\x1D', '\xDC', '\x2A', '\x56', '\x00'};
    static const char kMath[] = {'\x83', '\xEC', '\x18', '\xD9', '\x05', '\x4C', '\x5F', '\x53'};
    s.exeSupported = PeBytesAtAddress(exe, 0x4828E0, kFrame, sizeof kFrame) &&
                     PeBytesAtAddress(exe, 0x482907, kCap, sizeof kCap) &&
                     PeBytesAtAddress(exe, 0x4A5010, kMath, sizeof kMath);
    s.versionText = !s.exeSupported           ? "Unrecognised version - enhancements may not apply"
                    : LargeAddressAware(exe) ? "Version 1.0 (large-address patched) - supported"
                                             : "Version 1.0 - supported";
  }
  s.fixDllPresent = FileExists(folder + "\\QuennetFix.dll");
  s.d3d8IsFix = FileContains(folder + "\\d3d8.dll", "QuennetFix.QF_Direct3DCreate8");
  s.dinput8IsFix = FileContains(folder + "\\dinput8.dll", "QuennetFix.QF_DirectInput8Create");
  s.foreignD3d8 = FileExists(folder + "\\d3d8.dll") && !s.d3d8IsFix;
  s.foreignDinput8 = FileExists(folder + "\\dinput8.dll") && !s.dinput8IsFix;
  s.sdl3Present = FileExists(folder + "\\SDL3.dll");
  s.dxvkPresent = FileExists(folder + "\\QuennetFix\\dxvk\\d3d8.dll") && FileExists(folder + "\\QuennetFix\\dxvk\\d3d9.dll");
  std::string documents = DocumentsFolder();
  if (!documents.empty()) {
    s.gameSettingsFolder = documents + "\\" + (s.exeRead ? SettingsFolderName(exePath) : kDefaultSettingsFolder);
    s.gameIniPath = s.gameSettingsFolder + "\\Quennet.ini";
    s.gameIniExists = FileExists(s.gameIniPath);
  }
  std::string input;
  s.inputIniHasPads = Read(folder + "\\Input.ini", input) && InputIniHasPads(input);
  return s;
}

std::string FixPayloadFolder() {
  const std::string launcher = LauncherFolder();
  for (const char* sub : {"\\Quennet-PC\\pcfix", "\\QuennetFix\\pcfix"}) {
    if (FileExists(launcher + sub + "\\QuennetFix.dll")) return launcher + sub;
  }
  return launcher;
}

bool InstallFix(const std::string& payload, const std::string& game, std::string& message, bool& needsElevation) {
  needsElevation = false;
  for (const char* name : kFixPayloadFiles) {
    if (!FileExists(payload + "\\" + name)) {
      message = std::string("Quennet Fix is incomplete here: ") + name + " is missing. Unzip the whole download again.";
      return false;
    }
  }
  if (ToLowerString(game) == ToLowerString(payload)) {
    message = "That is already this folder.";
    return false;
  }
  {
    HANDLE h = CreateFileA((game + "\\quennetfix-write-test.tmp").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      DWORD e = GetLastError();
      if (e == ERROR_ACCESS_DENIED) {
        needsElevation = true;
        message = "Windows needs administrator permission to change that folder.";
      } else {
        message = "Could not write to that folder (error " + std::to_string(e) + ").";
      }
      return false;
    }
    CloseHandle(h);
  }
  // The fix's proxies go only where the game is.
  if (!FileExists(game + "\\quennet.exe")) {
    message = "There is no quennet.exe in " + game + ", so Quennet Fix was not set up there.";
    return false;
  }

  const FixFolderStatus status = InspectGameFolder(game);
  std::vector<InstallItem> items;
  for (const char* name : kFixPayloadFiles) items.push_back({payload + "\\" + name, game + "\\" + name, name});
  for (const char* name : {"README.txt", "QuennetFix.ini"}) {
    if (FileExists(payload + "\\" + name) && !Exists(game + "\\" + name))
      items.push_back({payload + "\\" + name, game + "\\" + name, name});
  }
  for (const std::string& relative : PayloadTreeFiles(payload)) {
    bool modSettings = relative.compare(0, 15, "QuennetFix\\mods") == 0 && EndsWithIni(relative);
    if (modSettings && Exists(game + "\\" + relative)) continue;  // the user's settings of that mod stay
    items.push_back({payload + "\\" + relative, game + "\\" + relative, relative});
  }
  // What is already there as the payload has it stays untouched.
  items.erase(std::remove_if(items.begin(), items.end(),
                             [](const InstallItem& i) { return FileExists(i.target) && SameBytes(i.source, i.target); }),
              items.end());

  // Files of the user's that the fix's take the place of are kept aside (under a name no other
  // backup has).
  std::vector<std::string> keepAside;
  if (status.foreignD3d8) keepAside.push_back("d3d8.dll");
  if (status.foreignDinput8) keepAside.push_back("dinput8.dll");
  if (!status.fixDllPresent && FileExists(game + "\\SDL3.dll") && !SameBytes(payload + "\\SDL3.dll", game + "\\SDL3.dll"))
    keepAside.push_back("SDL3.dll");

  // Nothing is changed when a file the install must replace is held open (the game runs) or
  // can't be written.
  for (const InstallItem& i : items) {
    if (DWORD e = HeldError(i.target)) {
      message = CopyFailure(i.name, e);
      return false;
    }
  }

  // Each file is first copied beside its place under a temporary name...
  std::vector<std::string> madeFolders;
  std::vector<std::string> staged;
  auto dropStaged = [&] {
    for (const std::string& s : staged) DeleteFileA(s.c_str());
    RemoveFolders(madeFolders);
  };
  for (const InstallItem& i : items) {
    size_t slash = i.name.rfind('\\');
    if (slash != std::string::npos && !MakeFolders(game, i.name.substr(0, slash), madeFolders)) {
      dropStaged();
      message = "Could not copy " + i.name + ".";
      return false;
    }
    std::string temporary = i.target + kStagedSuffix;
    if (!CopyFileA(i.source.c_str(), temporary.c_str(), FALSE)) {
      DWORD e = GetLastError();
      dropStaged();
      message = CopyFailure(i.name, e);
      return false;
    }
    staged.push_back(temporary);
  }
  // ...then everything is moved into place; a failing move puts back all moves made before it.
  Renames renames;
  for (const std::string& name : keepAside) {
    std::string path = game + "\\" + name;
    if (!renames.Move(path, FreeBackupName(path, kBackupSuffix))) {
      DWORD e = GetLastError();
      renames.Undo();
      dropStaged();
      message = "Could not keep your own " + name + " aside as " + name + kBackupSuffix +
                (e == ERROR_SHARING_VIOLATION ? " (is the game running?)" : "") + ", so nothing was changed.";
      return false;
    }
  }
  std::vector<std::string> replaced;
  for (const InstallItem& i : items) {
    if (Exists(i.target)) {
      DeleteFileA((i.target + kOldSuffix).c_str());
      if (!renames.Move(i.target, i.target + kOldSuffix)) {
        DWORD e = GetLastError();
        renames.Undo();
        dropStaged();
        message = CopyFailure(i.name, e);
        return false;
      }
      replaced.push_back(i.target + kOldSuffix);
    }
    if (!renames.Move(i.target + kStagedSuffix, i.target)) {
      DWORD e = GetLastError();
      renames.Undo();
      dropStaged();
      message = CopyFailure(i.name, e);
      return false;
    }
  }
  for (const std::string& old : replaced) DeleteFileA(old.c_str());
  DeleteFileA((game + "\\QuennetFixLauncher.exe").c_str());
  return true;
}

bool FixNeedsUpdate(const std::string& game) {
  const std::string payload = FixPayloadFolder();
  if (ToLowerString(game) == ToLowerString(payload)) return false;
  for (const char* name : kFixPayloadFiles) {
    std::string ours, theirs;
    if (!Read(payload + "\\" + name, ours)) return false;
    if (!Read(game + "\\" + name, theirs)) return true;
    if (ours != theirs) return true;
  }
  return false;
}

bool RemoveFix(const std::string& game, std::vector<std::string>& done, std::string& message) {
  const FixFolderStatus status = InspectGameFolder(game);
  std::string fixIniText;
  ReadSettingsFile(game + "\\QuennetFix.ini", fixIniText);
  const int created = IniTextGetInt(fixIniText, "Launcher", "CreatedGameSettings", 0);
  const bool launcherFolder = SamePathText(game, LauncherFolder());

  std::vector<std::string> dlls;
  if (status.dinput8IsFix) dlls.push_back("dinput8.dll");
  if (status.d3d8IsFix) dlls.push_back("d3d8.dll");
  if (status.fixDllPresent) dlls.push_back("QuennetFix.dll");
  // A running game holds its DLLs (so they may not even be readable): then nothing is changed.
  for (const std::string name : {"dinput8.dll", "d3d8.dll", "QuennetFix.dll"}) {
    if (HeldError(game + "\\" + name)) {
      message = "Could not remove " + name + ". Close the game and try again.";
      return false;
    }
  }
  for (const std::string& name : dlls) {
    const std::string path = game + "\\" + name;
    if (!DeleteFileA(path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
      message = "Could not remove " + name + ". Close the game and try again.";
      return false;
    }
    done.push_back("Removed " + name);
    std::string backup = NewestBackup(path);
    if (!backup.empty() && MoveFileExA(backup.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH))
      done.push_back("Restored the previous " + name);
  }

  const std::string input = game + "\\Input.ini";
  if (FileExists(input + ".original")) {
    std::string original;
    if (Read(input + ".original", original) && ReplaceFileWith(input, original)) {
      DeleteFileA((input + ".original").c_str());
      done.push_back("Restored the game's Input.ini");
    } else {
      done.push_back("Could not restore Input.ini (Input.ini.original is still there)");
    }
  } else {
    std::string text;
    if (Read(input, text) && CutPadProfiles(text) && ReplaceFileWith(input, text))
      done.push_back("Removed the controller profiles from Input.ini");
  }

  if (!status.gameIniPath.empty()) {
    const std::string& gameIni = status.gameIniPath;
    std::string mapValue, gameText;
    if (FileExists(gameIni + kBackupSuffix)) {
      std::string before;
      if (Read(gameIni + kBackupSuffix, before) && ReplaceFileWith(gameIni, before)) {
        DeleteFileA((gameIni + kBackupSuffix).c_str());
        done.push_back("Restored your game settings (Quennet.ini)");
      }
    } else if (created != 0 && FileExists(gameIni)) {
      if (DeleteFileA(gameIni.c_str())) {
        RemoveDirectoryA(status.gameSettingsFolder.c_str());  // only when nothing else is in it
        done.push_back("Removed the game settings file Quennet Fix created (the game makes a new one)");
      }
    } else if (ReadSettingsFile(gameIni, gameText) == SettingsFileRead::kRead &&
               IniTextGet(gameText, "input0", "map", &mapValue) && EqualsIgnoreAsciiCase(mapValue, "QuennetFixPad")) {
      IniTextSet(gameText, "input0", "map", "QuennetDefault");
      IniTextSet(gameText, "input0", "mode", "KB");
      if (ReplaceFileWith(gameIni, gameText)) done.push_back("Set player 1 back to keyboard in Quennet.ini");
    }
  }

  const std::string sdl = game + "\\SDL3.dll";
  if (!launcherFolder && FileExists(sdl) && DeleteFileA(sdl.c_str())) done.push_back("Removed SDL3.dll");
  if (std::string backup = NewestBackup(sdl); !backup.empty() && !FileExists(sdl) &&
                                              MoveFileExA(backup.c_str(), sdl.c_str(), MOVEFILE_WRITE_THROUGH))
    done.push_back("Restored the previous SDL3.dll");

  for (const char* name : {"QuennetFix.ini", "QuennetFix.log", "QuennetFixLauncher.exe"}) {
    std::string path = game + "\\" + name;
    if (FileExists(path) && DeleteFileA(path.c_str())) done.push_back(std::string("Removed ") + name);
  }
  const std::string payload = FixPayloadFolder();
  const bool havePayload = !SamePathText(payload, game) && FileExists(payload + "\\QuennetFix.dll");
  if (havePayload && FileExists(game + "\\README.txt") && SameBytes(payload + "\\README.txt", game + "\\README.txt") &&
      DeleteFileA((game + "\\README.txt").c_str()))
    done.push_back("Removed README.txt");

  // The QuennetFix folder: only what the launcher puts there goes; the player's files stay.
  const std::string fix = game + "\\QuennetFix";
  if (IsFolder(fix)) {
    bool failed = false;
    auto remove = [&](const std::string& path) {
      if (FileExists(path) && !DeleteFileA(path.c_str())) failed = true;
    };
    if (havePayload) {
      for (const std::string& relative : PayloadTreeFiles(payload)) remove(game + "\\" + relative);
    } else {
      for (const char* folder : kPayloadFolders) {
        if (IsFolder(fix + "\\" + folder) && !ShellDeleteTree(fix + "\\" + folder)) failed = true;
      }
    }
    remove(fix + "\\wine-overrides.txt");
    bool gone = RemoveEmptyFolders(fix);
    if (failed) {
      done.push_back("Could not remove the QuennetFix folder completely");
    } else if (gone) {
      done.push_back("Removed the QuennetFix folder");
    } else {
      std::vector<std::string> kept;
      bool other = false;
      WIN32_FIND_DATAA entry;
      HANDLE h = FindFirstFileA((fix + "\\*").c_str(), &entry);
      std::vector<std::string> names;
      if (h != INVALID_HANDLE_VALUE) {
        do {
          std::string name = entry.cFileName;
          if (name != "." && name != "..") names.push_back(ToLowerString(name));
        } while (FindNextFileA(h, &entry));
        FindClose(h);
      }
      const std::pair<const char*, const char*> known[] = {{"achievements.txt", "achievements"},
                                                           {"records.txt", "level records"},
                                                           {"textures", "texture packs"},
                                                           {"mods", "mods"},
                                                           {"movies", "movies"}};
      for (const auto& [file, words] : known) {
        if (std::find(names.begin(), names.end(), file) != names.end()) kept.push_back(words);
      }
      for (const std::string& n : names) {
        bool isKnown = false;
        for (const auto& k : known) isKnown = isKnown || n == k.first;
        if (!isKnown) other = true;
      }
      if (other) kept.push_back("other files");
      done.push_back("Removed the QuennetFix folder, keeping your " + JoinWords(kept));
    }
  }

  if (RestoreWineOverrides()) done.push_back("Removed the Wine/Proton DLL settings for quennet.exe");
  if (launcherFolder) done.push_back("The launcher removes itself when it closes");
  return true;
}

std::string ReadFixLogVersion(const std::string& logPath) {
  struct Cached {
    FILETIME written;
    std::string version;
  };
  static std::map<std::string, Cached> cache;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(logPath.c_str(), GetFileExInfoStandard, &data)) return {};
  auto it = cache.find(logPath);
  if (it != cache.end() && CompareFileTime(&it->second.written, &data.ftLastWriteTime) == 0) return it->second.version;
  Cached& entry = cache[logPath];
  entry = {data.ftLastWriteTime, {}};
  std::string bytes;
  if (Read(logPath, bytes)) entry.version = FindFixVersion(bytes);
  return entry.version;
}
