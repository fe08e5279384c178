#include "shell/settings_file.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <new>

#include "common/text_util.h"
#include "fix/pc_folder.h"
#include "imgui.h"
#include "ports/ports.h"
#include "shell/games_list_text.h"
#include "shell/identify.h"
#include "shell/launcher_main.h"
#include "shell/shell_services.h"
#include "shell/state.h"
#include "shell/version.h"
#include "ui/backdrop.h"
#include "ui/fonts.h"
#include "ui/shortcuts.h"
#include "ui/translations.h"
#include "ui/widgets.h"
#include "update/update.h"

std::vector<std::string> KeptGameValues;

namespace {

int g_pendingShow = -1;
int g_pendingRemove = -1;
std::string g_gameListProblem;

std::string IniPath(const std::string& folder) { return folder + "\\Lanthorn.ini"; }

enum class ReadResult { kRead, kMissing, kUnreadable, kTooLarge };

// The whole file, refusing one larger than the launcher's ini may be.
ReadResult ReadSettingsText(const std::string& path, std::string* text) {
  WIN32_FILE_ATTRIBUTE_DATA info;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &info)) {
    DWORD e = GetLastError();
    return (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) ? ReadResult::kMissing : ReadResult::kUnreadable;
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return ReadResult::kUnreadable;
  if (info.nFileSizeHigh != 0 || info.nFileSizeLow > kLauncherIniMaxBytes) return ReadResult::kTooLarge;
  return ReadWholeFile(path, *text) ? ReadResult::kRead : ReadResult::kUnreadable;
}

// Writes the bytes to `path` + ".new" and moves that over `path`; the old file stays whole until
// the new one is complete on disk.
bool ReplaceFile(const std::string& path, const std::string& bytes) {
  std::string temporary = path + ".new";
  HANDLE h = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
    DWORD written = 0;
    ok = WriteFile(h, bytes.data() + done, chunk, &written, nullptr) && written == chunk;
    done += written;
  }
  if (ok) ok = FlushFileBuffers(h) != 0;
  if (!CloseHandle(h)) ok = false;
  if (ok) ok = MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (!ok) DeleteFileA(temporary.c_str());
  return ok;
}

}  // namespace

bool ReadLauncherFlag(const char* key, bool defaultValue) {
  return GetPrivateProfileIntA("Launcher", key, defaultValue ? 1 : 0, LauncherIniPath().c_str()) != 0;
}

int ReadLauncherInt(const char* key, int defaultValue) {
  return static_cast<int>(GetPrivateProfileIntA("Launcher", key, defaultValue, LauncherIniPath().c_str()));
}

void WriteLauncherInt(const char* key, int value) {
  char text[16];
  std::snprintf(text, sizeof(text), "%d", value);
  WritePrivateProfileStringA("Launcher", key, text, LauncherIniPath().c_str());
}

std::string ReadLauncherString(const char* key, size_t maxLength) {
  std::string buffer(maxLength + 1, '\0');
  DWORD n = GetPrivateProfileStringA("Launcher", key, "", buffer.data(), static_cast<DWORD>(buffer.size()),
                                     LauncherIniPath().c_str());
  buffer.resize(n);
  return buffer;
}

void SetFullscreen(LauncherState& state, bool on) {
  if (state.window) SDL_SetWindowFullscreen(state.window, on);
  WriteLauncherInt("Fullscreen", on ? 1 : 0);
}

const std::string& GameListProblem() { return g_gameListProblem; }

std::vector<GameEntry> LoadGameList(const std::string& launcherFolder) {
  KeptGameValues.clear();
  g_gameListProblem.clear();
  std::string text;
  std::string path = IniPath(launcherFolder);
  ReadResult r = ReadSettingsText(path, &text);
  if (r == ReadResult::kMissing || r == ReadResult::kUnreadable) {
    std::string older = launcherFolder + "\\QuennetFix\\games.ini";
    std::string olderText;
    ReadResult o = ReadSettingsText(older, &olderText);
    if (o == ReadResult::kRead) {
      text.swap(olderText);
      r = o;
    } else if (o == ReadResult::kTooLarge) {
      path = older;
      r = o;
    }
  }
  if (r == ReadResult::kTooLarge) {
    g_gameListProblem =
        AnsiToUtf8(path) + " is larger than 16 MiB, so Lanthorn didn't read its games list. The file is left as it is.";
    return {};
  }
  if (r != ReadResult::kRead) return {};
  GameListSources sources;
  sources.identify = [](const std::string& location, GameEntry* entry) { return IdentifyGame(location, *entry); };
  sources.rootExists = [](const std::string& root) {
    return GetFileAttributesA(root.c_str()) != INVALID_FILE_ATTRIBUTES;
  };
  return ParseGameList(text, sources, &KeptGameValues);
}

bool SaveGameList(const std::string& launcherFolder, const std::vector<GameEntry>& games) {
  std::string path = IniPath(launcherFolder);
  std::string old;
  ReadResult r = ReadSettingsText(path, &old);
  if (r == ReadResult::kTooLarge || r == ReadResult::kUnreadable) {
    // Rewriting would lose what could not be read.
    g_gameListProblem = AnsiToUtf8(path) + (r == ReadResult::kTooLarge ? " is larger than 16 MiB" : " can't be read") +
                        ", so the games list was not saved.";
    return false;
  }
  try {
    return ReplaceFile(path, ComposeGameListFile(old, games, KeptGameValues));
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void ApplyGameListEdits(LauncherState& state) {
  int count = static_cast<int>(state.games.size());
  if (g_pendingShow >= 0 && g_pendingShow < count) state.selected = g_pendingShow;
  if (g_pendingRemove >= 0 && g_pendingRemove < count) {
    state.selected = RemoveGameEntry(state.games, state.selected, g_pendingRemove);
    SaveGameList(LauncherFolder(), state.games);
  }
  g_pendingShow = -1;
  g_pendingRemove = -1;
}

void DrawGameList(LauncherState& state) {
  const float s = InterfaceScale;
  DrawSectionHeading("Your games");
  for (int i = 0; i < static_cast<int>(state.games.size()); ++i) {
    const GameEntry& g = state.games[i];
    ImGui::PushID(i);
    ImGui::Spacing();
    bool isSelected = i == state.selected;
    ImGui::TextColored(isSelected ? ThemeBrightAccent : ThemeText, "%s", Translate(GameKindTitle(g.kind)));
    PushInterfaceFont(SmallFont);
    ImGui::PushStyleColor(ImGuiCol_Text, ThemeDimText);
    std::string where = AnsiToUtf8(g.location) + (g.isDiscImage ? "  (disc image)" : "");
    ImGui::TextUnformatted(where.c_str());
    ImGui::PopStyleColor();
    ImGui::PopFont();
    bool isCurrentPc = g.kind == kKindQuennetPc && SamePathText(g.location, state.pcFolder);
    bool buttonsOnLine = false;
    if (!isSelected) {
      if (StyledSmallButton("Show")) {
        g_pendingShow = i;
        ImGui::CloseCurrentPopup();
      }
      buttonsOnLine = true;
    }
    if (!isCurrentPc) {
      if (buttonsOnLine) ImGui::SameLine();
      if (StyledSmallButton("Remove from list")) {
        g_pendingRemove = i;
        ImGui::CloseCurrentPopup();
      }
    }
    ImGui::PopID();
  }
  ImGui::Spacing();
  if (StyledSmallButton("Add a game folder...")) {
    std::string folder;
    if (PickFolderDialog(folder, L"Choose a game folder (with quennet.exe, or an extracted Xbox game)"))
      AddGameFromPath(state, folder);
  }
  ImGui::SameLine(0, 8 * s);
  if (StyledSmallButton("Add an Xbox disc image...")) {
    std::string image;
    if (PickDiscImageDialog(image)) AddGameFromPath(state, image);
  }
}

void DrawLauncherSettings(LauncherState& state) {
  const float s = InterfaceScale;
  DrawSectionHeading("Settings");
  bool fullscreen = state.window && (SDL_GetWindowFlags(state.window) & SDL_WINDOW_FULLSCREEN);
  if (ImGui::Checkbox("Fullscreen (F11, or LT + RT together)", &fullscreen)) SetFullscreen(state, fullscreen);
  ImGui::SameLine(0, 24 * s);
  bool borderless = BorderlessWindow;
  if (ImGui::Checkbox("Borderless window", &borderless)) {
    BorderlessWindow = borderless;
    if (state.window) SDL_SetWindowBordered(state.window, !borderless);
    WriteLauncherInt("Borderless", borderless ? 1 : 0);
  }
  HoverTooltip(
      "Lanthorn draws its own minimise, maximise and close buttons in the top-right corner; drag the strip "
      "beside them to move it.");
  // Read once rather than from the file every frame; only this checkbox changes it.
  static bool check = ReadUpdatesCheck();
  if (ImGui::Checkbox("Check GitHub for a newer Lanthorn at start", &check)) {
    WritePrivateProfileStringA("Updates", "Check", check ? "1" : "0", LauncherIniPath().c_str());
    if (check) StartUpdateCheck(kLauncherVersion);
  }
  HoverTooltip("Only the release page's number is asked for; nothing about you or this PC is sent.");
  BeginSettingRow("Language", "Lanthorn's own language. The games' languages are on their Gameplay tabs.");
  DrawLanguageChoice();
  EndSettingRow();
  MakeShortcuts(state);

  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Background pictures");
  HoverTooltip(
      "Shown behind the launcher, changing every 10 seconds. Game art is read from your own copies; nothing is "
      "copied. My pictures: any PNG or JPG in the backgrounds folder.");
  ImGui::SameLine(0, 12 * s);
  static const char* kBackdropChoices[] = {"Game art and my pictures", "Game art", "My pictures", "None"};
  int choice = CurrentBackdropShow();
  // As wide as its longest choice in the current language.
  float widest = 0;
  for (const char* c : kBackdropChoices) widest = std::max(widest, ImGui::CalcTextSize(c).x);
  ImGui::SetNextItemWidth(widest + ImGui::GetFrameHeight() + ImGui::GetStyle().FramePadding.x * 2 + 4 * s);
  if (ImGui::BeginCombo("##bgshow", kBackdropChoices[choice])) {
    for (int i = 0; i < 4; ++i) {
      if (ImGui::Selectable(kBackdropChoices[i], i == choice) && i != choice) {
        SaveBackdropShowSetting(i);
        state.backdrop.kind = -1;
      }
    }
    ImGui::EndCombo();
  }
  ImGui::SameLine();
  if (StyledSmallButton("Folder##bg")) {
    std::string folder = LauncherFolder() + "\\QuennetFix\\backgrounds";
    SHCreateDirectoryExA(nullptr, folder.c_str(), nullptr);
    ShellExecuteA(nullptr, "open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  }
  ImGui::SameLine();
  if (StyledSmallButton("Shuffle")) state.backdrop.kind = -1;

  if (StyledSmallButton("Your games...")) ImGui::OpenPopup("Your games");
  HoverTooltip(
      "Every copy of the games Lanthorn knows, wherever they are: show one, remove one from the list, or add one.");
  ImGui::SameLine();
  if (StyledSmallButton("Licences...")) ImGui::OpenPopup("Licences");

  ImGui::Dummy(ImVec2(0, 4 * s));
  PushInterfaceFont(SmallFont);
  ImGui::PushStyleColor(ImGuiCol_Text, ThemeDimText);
  std::string about = std::string("Lanthorn ") + kLauncherVersion +
                      ", made by the Lanthorn contributors. A free fan project, not affiliated with the games' "
                      "publisher or rights holders.";
  ImGui::TextWrapped("%s", about.c_str());
  ImGui::PopStyleColor();
  ImGui::PopFont();

  ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowSize(ImVec2(std::min(720 * s, display.x - 40 * s), std::min(620 * s, display.y - 40 * s)));
  if (ImGui::BeginPopupModal("Your games", nullptr, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove)) {
    float below = ImGui::GetFrameHeightWithSpacing() + 6 * s;
    ImGui::BeginChild("lo", ImVec2(0, -below), ImGuiChildFlags_NavFlattened);
    DrawGameList(state);
    ImGui::EndChild();
    if (StyledSmallButton("Close", 150 * s) || BackPressed()) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  ImGui::SetNextWindowSize(ImVec2(std::min(640 * s, display.x - 40 * s), 0));
  if (ImGui::BeginPopupModal("Licences", nullptr, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove)) {
    static const char* kLicences[][2] = {
        {"DXVK", "zlib"},
        {"SDL3", "zlib"},
        {"Dear ImGui", "MIT"},
        {"stb_image, stb_image_write", "public domain / MIT"},
        {"DSOAL, OpenAL Soft", "LGPL"},
        {"Uncial Antiqua, Cinzel, EB Garamond", "SIL Open Font License"},
        {"Liberation Sans", "SIL Open Font License"},
        {"The static recompiler (its output is in the ports)", "MIT"},
        {"toml++", "MIT"},
        {"zlib, minizip", "zlib"},
    };
    for (const auto& row : kLicences) {
      ImGui::TextColored(ThemeAccent, "%s", row[0]);
      ImGui::SameLine(330 * s);
      ImGui::TextUnformatted(row[1]);
    }
    ImGui::Spacing();
    if (StyledSmallButton("Close", 150 * s) || BackPressed()) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
}

std::string LauncherIniPath() { return LauncherFolder() + "\\Lanthorn.ini"; }
