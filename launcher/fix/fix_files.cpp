// Writing the fix's settings file, the game's own settings file and its controller file.
#include "fix/fix_files.h"

#include <windows.h>

#include "common/file_helpers.h"
#include "common/text_util.h"
#include "fix/fix_ini_text.h"
#include "fix/fix_install.h"
#include "shell/shell_services.h"

namespace {

constexpr const char* kCouldNotWriteFixIni = "Could not write QuennetFix.ini (is the game folder read-only?).";

bool MoveOver(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

std::string FileNameOf(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

SettingsFileRead ReadSettingsFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
    DWORD e = GetLastError();
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? SettingsFileRead::kMissing
                                                                  : SettingsFileRead::kUnreadable;
  }
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return SettingsFileRead::kUnreadable;
  uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  if (size > kMaxSettingsFileBytes) return SettingsFileRead::kTooLarge;
  return ReadFileToString(path, bytes) ? SettingsFileRead::kRead : SettingsFileRead::kUnreadable;
}

bool ReplaceFileWith(const std::string& path, const std::string& bytes) {
  return ReplaceFileDurably(path, bytes, path + ".new");
}

std::string FreeBackupName(const std::string& path, const std::string& suffix) {
  std::string name = path + suffix;
  for (int n = 2; GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES && n < 1000; ++n)
    name = path + suffix + "-" + std::to_string(n);
  return name;
}

bool WriteFixIni(const std::string& iniPath, const FixSettings& settings, bool setCreatedGameSettings,
                 std::string& message, std::string* note) {
  std::string old;
  SettingsFileRead read = ReadSettingsFile(iniPath, old);
  if (read == SettingsFileRead::kUnreadable && FileExists(iniPath)) {
    message = "Could not read QuennetFix.ini in the game folder, so it was left as it is (is it open in another "
              "program?).";
    return false;
  }
  bool dropped = false;
  std::string text = ComposeFixIni(old, settings, setCreatedGameSettings, &dropped);
  const bool keepAside = read == SettingsFileRead::kTooLarge || (read == SettingsFileRead::kRead && dropped);
  const std::string fresh = iniPath + ".new";
  if (!WriteFileDurably(fresh, text)) {
    message = kCouldNotWriteFixIni;
    return false;
  }
  std::string aside;
  if (keepAside) {
    aside = FreeBackupName(iniPath, ".old");
    if (!MoveFileExA(iniPath.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) {
      DeleteFileA(fresh.c_str());
      message = kCouldNotWriteFixIni;
      return false;
    }
  }
  if (!MoveOver(fresh, iniPath)) {
    if (keepAside) MoveFileExA(aside.c_str(), iniPath.c_str(), MOVEFILE_WRITE_THROUGH);
    DeleteFileA(fresh.c_str());
    message = kCouldNotWriteFixIni;
    return false;
  }
  if (keepAside && note) {
    *note = read == SettingsFileRead::kTooLarge
                ? "The old QuennetFix.ini was too large to be a settings file; it is kept as " + FileNameOf(aside) + "."
                : "The old QuennetFix.ini had lines Lanthorn couldn't read; it is kept as " + FileNameOf(aside) + ".";
  }
  return true;
}

bool WriteIniInt(const std::string& iniPath, const std::string& section, const std::string& key, int value) {
  std::string text;
  SettingsFileRead read = ReadSettingsFile(iniPath, text);
  if (read != SettingsFileRead::kRead && read != SettingsFileRead::kMissing) return false;
  if (text.find('\0') != std::string::npos) return false;
  IniTextSet(text, section, key, std::to_string(value));
  return ReplaceFileWith(iniPath, text);
}

namespace {

// Input.ini with both pads' profiles: the new text (unchanged when they are there), and whether
// the backup is due. False with the message when the file can't take them.
bool PlanInputIni(const std::string& gameFolder, std::string* text, std::string* edited, bool* backUp,
                  std::string& message) {
  const std::string path = gameFolder + "\\Input.ini";
  if (ReadSettingsFile(path, *text) != SettingsFileRead::kRead) {
    message = "Could not read Input.ini in the game folder.";
    return false;
  }
  if (InputIniHasPads(*text)) {
    *edited = *text;
    *backUp = false;
    return true;
  }
  if (!InsertPadProfiles(*text, edited)) {
    message = "Input.ini does not look like the game's controller file.";
    return false;
  }
  *backUp = text->find(kFirstPadSection) == std::string::npos && !FileExists(path + ".original");
  return true;
}

bool WriteInputIni(const std::string& gameFolder, const std::string& text, const std::string& edited, bool backUp,
                   std::string& message) {
  const std::string path = gameFolder + "\\Input.ini";
  if (edited == text) return true;
  if (backUp) {
    // Made once: an existing backup is never replaced.
    HANDLE h = CreateFileA((path + ".original").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    DWORD written = 0;
    bool ok = h != INVALID_HANDLE_VALUE && WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
              written == text.size() && FlushFileBuffers(h);
    if (h != INVALID_HANDLE_VALUE && !CloseHandle(h)) ok = false;
    if (!ok) {
      if (h != INVALID_HANDLE_VALUE) DeleteFileA((path + ".original").c_str());
      message = "Could not back up Input.ini.";
      return false;
    }
  }
  if (!ReplaceFileWith(path, edited)) {
    message = "Could not write Input.ini.";
    return false;
  }
  return true;
}

}  // namespace

bool EditInputIni(const std::string& gameFolder, std::string& message) {
  std::string text, edited;
  bool backUp = false;
  if (!PlanInputIni(gameFolder, &text, &edited, &backUp, message)) return false;
  return WriteInputIni(gameFolder, text, edited, backUp, message);
}

bool ApplyFixSettings(const std::string& gameFolder, const FixSettings& settings, std::string& message, int padCount,
                      std::string* note) {
  const FixFolderStatus status = InspectGameFolder(gameFolder);
  if (status.gameIniPath.empty()) {
    message = "Could not find your Documents folder for the game's Quennet.ini.";
    return false;
  }
  const std::string fixIni = gameFolder + "\\QuennetFix.ini";
  std::string fixText;
  ReadSettingsFile(fixIni, fixText);
  const int created = IniTextGetInt(fixText, "Launcher", "CreatedGameSettings", 0);

  // Everything is read and checked first, so that a save that can't succeed writes nothing.
  std::string gameText;
  const bool gameIniExisted = status.gameIniExists;
  if (gameIniExisted) {
    if (ReadSettingsFile(status.gameIniPath, gameText) != SettingsFileRead::kRead ||
        gameText.find('\0') != std::string::npos) {
      message = "Could not update Quennet.ini in Documents (Lanthorn can't read it as a settings file, so it was "
                "left as it is).";
      return false;
    }
  } else {
    gameText = QuennetIniTemplate();
  }
  std::string inputText, inputEdited;
  bool inputBackUp = false;
  if (!status.inputIniHasPads && !PlanInputIni(gameFolder, &inputText, &inputEdited, &inputBackUp, message))
    return false;

  // The controllers' library beside the game, when they are on (the launcher's own folder has it).
  const std::string sdl = gameFolder + "\\SDL3.dll";
  if (settings.gamepadEnabled && !FileExists(sdl) && !SamePathText(gameFolder, LauncherFolder()))
    CopyFileA((LauncherFolder() + "\\SDL3.dll").c_str(), sdl.c_str(), TRUE);
  std::string gameEdited = gameText;
  EditQuennetIniText(gameEdited, settings, padCount > 0 && FileExists(sdl));

  if (!gameIniExisted) {
    CreateDirectoryA(status.gameSettingsFolder.c_str(), nullptr);
    if (!ReplaceFileWith(status.gameIniPath, gameEdited)) {
      message = "Could not create the game's Quennet.ini in Documents.";
      return false;
    }
  }
  if (!WriteFixIni(fixIni, settings, !gameIniExisted || created != 0, message, note)) {
    // The file made just now is not left without the record that the launcher made it.
    if (!gameIniExisted) DeleteFileA(status.gameIniPath.c_str());
    return false;
  }
  if (gameIniExisted) {
    if (created == 0) {
      CopyFileA(status.gameIniPath.c_str(), (status.gameIniPath + ".before-quennetfix").c_str(), TRUE);
    }
    if (gameEdited != gameText && !ReplaceFileWith(status.gameIniPath, gameEdited)) {
      message = "Could not update Quennet.ini in Documents.";
      return false;
    }
  }
  if (status.inputIniHasPads) return true;
  return WriteInputIni(gameFolder, inputText, inputEdited, inputBackUp, message);
}
