// The "Folders" section of a game page: the game folder, the saves' backup and restore, the
// shader cache's clearing and the newest session's logs.
#include "ports/saves_section.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "imgui.h"
#include "common/text_util.h"
#include "ports/port_run.h"
#include "ports/problem_report.h"
#include "ports/ports.h"
#include "ports/saves_backup.h"
#include "shell/launcher_main.h"
#include "shell/shell_services.h"
#include "shell/state.h"
#include "ui/translations.h"
#include "ui/widgets.h"

namespace {

// Draws a row of small folder buttons and carries out what they ask. Back up, Saves, Game folder
// and Logs act in the frame they are pressed, while Restore and Clear go through a modal question
// that lives across frames: the press stores its subject in the g_ strings and opens the popup,
// DrawQuestion is called for both questions in each frame, and an answer of 1 runs Restore or
// Clear on the stored strings. Outcomes go to the status line, with paths and errors passed
// through AnsiToUtf8.
const char kRestoreQuestion[] = "Restore saves?";
// Each of these two strings is both the popup's ID and the text translated for its heading, so
// OpenPopup and DrawQuestion must be given the same one.
const char kClearQuestion[] = "Clear shaders?";

// What the open question is about: the chosen zip, or the shader folder.
std::string g_restoreZip;
// Copied at the press together with the zip, because the answer comes in a later frame and Restore
// gets no arguments but the state.
std::string g_restoreSaves;
std::string g_restoreTitle;
// Separate from the restore strings, so picking one action leaves the other's subject alone.
std::string g_clearFolder;
std::string g_clearTitle;

// The part after the last backslash: "C:\a\b.zip" gives "b.zip", and a path without one comes back
// whole.
std::string FileName(const std::string& path) {
  size_t slash = path.rfind('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void OpenFolder(const std::string& folder) {
  ShellExecuteA(nullptr, "open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// A question in the window's middle: the question, the explanation and two buttons; Cancel has the
// focus. 1 when the other button was pressed, -1 on Cancel or back, 0 while it stays open.
int DrawQuestion(const char* id, const std::string& question, const char* explanation, const char* yes) {
  // The width is 560 scaled units or the display less a 40-unit margin, whichever is smaller: at
  // scale 1 a 500-wide display gives 460. A height of 0 lets the window fit its text.
  const float s = InterfaceScale;
  ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowSize(ImVec2(std::min(560 * s, display.x - 40 * s), 0));
  // The pivot of 0.5, 0.5 puts the window's own middle at that point, and setting it in each frame
  // keeps it centred when the fitted height changes.
  ImGui::SetNextWindowPos(ImVec2(display.x / 2, display.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  // A closed popup also gives -1, so callers can test for nothing but 1. EndPopup must not be
  // called on this path.
  if (!ImGui::BeginPopupModal(id, nullptr,
                              ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoTitleBar))
    return -1;
  DrawSectionHeading(Translate(id));
  ImGui::TextWrapped("%s", question.c_str());
  ImGui::TextWrapped("%s", Translate(explanation));
  ImGui::Dummy(ImVec2(0, 8 * s));
  bool confirm = StyledSmallButton(yes, 150 * s);
  ImGui::SameLine(0, 12 * s);
  // Applies to the next widget, which is Cancel, and just in the frame the question appears;
  // repeating it would pull the focus back from the other button.
  if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
  bool cancel = StyledSmallButton("Cancel", 150 * s);
  // A press of the confirming button wins if back is reported in the same frame.
  int answer = confirm ? 1 : (cancel || BackPressed()) ? -1 : 0;
  if (answer) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
  return answer;
}

void BackUp(LauncherState& state, const std::string& title, const std::string& saves) {
  // Checked before a zip name is made, so an empty or unused folder gets a plain notice and not an
  // error.
  if (!FolderHasFiles(saves)) {
    SetStatusMessage(state, title + Translate(" has no saves yet."), false);
    return;
  }
  std::string zip = SavesZipName(title);
  size_t count = 0;
  std::string error;
  if (!BackupSaves(saves, zip, count, error, title)) {
    SetStatusMessage(state, Translate("The saves couldn't be backed up: ") + AnsiToUtf8(error), true);
    return;
  }
  SetStatusMessage(state,
                   Translate("Saves backed up (") + std::to_string(count) +
                       Translate(count == 1 ? " file" : " files") + Translate(") to your desktop: ") +
                       AnsiToUtf8(FileName(zip)),
                   false);
  ShowInExplorer(zip);
}

// Runs on the strings stored at the press, not on what the page shows now. It works within the
// frame, so the window waits until the unpacking ends.
void Restore(LauncherState& state) {
  std::string before, error;
  if (!RestoreSaves(g_restoreZip, g_restoreSaves, g_restoreTitle, before, error)) {
    SetStatusMessage(state, Translate("The saves weren't restored: ") + AnsiToUtf8(error), true);
    return;
  }
  // An empty name means there were no current saves to zip first, so the message mentions no
  // earlier copy.
  if (before.empty())
    SetStatusMessage(state, Translate("Saves restored."), false);
  else
    SetStatusMessage(state,
                     Translate("Saves restored. The ones before are in ") + AnsiToUtf8(FileName(before)) +
                         Translate(" on your desktop."),
                     false);
}

// The new name of the set-aside folder is cut to its last part for the message; a failure shows
// the error sentence alone.
void Clear(LauncherState& state) {
  std::string name, error;
  if (!ClearShaderCache(g_clearFolder, name, error)) {
    SetStatusMessage(state, AnsiToUtf8(error), true);
    return;
  }
  SetStatusMessage(state, Translate("Shaders cleared (set aside as ") + AnsiToUtf8(FileName(name)) + ").", false);
}

}  // namespace

void DrawSavesSection(LauncherState& state, const std::string& title, const std::string& savesFolder,
                      const std::string& shaderFolder, const std::string& gameFolder) {
  const bool running = state.gameProcess != nullptr;
  // Backup, restore and opening the folder need a known folder and no running game, which could be
  // writing to it.
  const bool saves = !savesFolder.empty() && !running;
  DrawSectionHeading(Translate("Folders"));
  // Popup IDs are hashed with this scope, so the OpenPopup calls and both DrawQuestion calls have
  // to stay between PushID and PopID.
  ImGui::PushID(savesFolder.c_str());
  if (!gameFolder.empty()) {
    if (StyledSmallButton("Game folder")) OpenFolder(gameFolder);
    HoverTooltip(AnsiToUtf8(gameFolder).c_str());
    ImGui::SameLine();
  }
  const std::string label =
      Translate("Saves: ") + (savesFolder.empty() ? std::string(Translate("(not found)")) : AnsiToUtf8(savesFolder));
  if (StyledSmallButton("Back up saves", 0, 0, saves)) BackUp(state, title, savesFolder);
  HoverTooltip((Translate("A copy of this game's saves in a zip on your desktop.") + std::string("\n") + label).c_str());
  ImGui::SameLine();
  if (StyledSmallButton("Restore saves...", 0, 0, saves)) {
    std::string zip;
    // The strings are stored and the question opened on a true return alone; otherwise an earlier
    // choice stays as it was.
    if (PickFileDialog(zip, L"Choose a saves backup (a zip Lanthorn made)", L"Zip files", L"*.zip")) {
      g_restoreZip = zip;
      g_restoreSaves = savesFolder;
      g_restoreTitle = title;
      ImGui::OpenPopup(kRestoreQuestion);
    }
  }
  HoverTooltip(Translate("Puts a backup back. Your current saves are backed up first, so nothing is lost."));
  ImGui::SameLine();
  if (StyledSmallButton("Saves", 0, 0, saves)) {
    // Makes the missing parents too, so the button works before the game has saved anything; a
    // folder that exists is left as it is.
    SHCreateDirectoryExA(nullptr, savesFolder.c_str(), nullptr);
    OpenFolder(savesFolder);
  }
  HoverTooltip(label.c_str());
  ImGui::SameLine();
  if (StyledSmallButton("Logs")) {
    // With a session on record its folder is shown in Explorer; with none, the logs folder is
    // created and opened, so the button still leads somewhere.
    std::string newest = NewestSessionFolder(LogsFolderPath());
    if (!newest.empty()) {
      ShowInExplorer(newest);
    } else {
      SHCreateDirectoryExA(nullptr, LogsFolderPath().c_str(), nullptr);
      OpenFolder(LogsFolderPath());
    }
  }
  if (!shaderFolder.empty()) {
    ImGui::SameLine();
    // Depends on the game not running and not on the saves folder, since shaders can be cleared
    // when no saves were found.
    if (StyledSmallButton("Clear shaders...", 0, 0, !running)) {
      if (!FolderHasFiles(shaderFolder)) {
        SetStatusMessage(state, title + Translate(" has no saved shaders to clear."), false);
      } else {
        g_clearFolder = shaderFolder;
        g_clearTitle = title;
        ImGui::OpenPopup(kClearQuestion);
      }
    }
  }

  char text[1024];
  // Built in each frame, open or not. The translation is the format string, so it must keep
  // exactly one %s; the text is cut at 1023 bytes.
  std::snprintf(text, sizeof(text), Translate("Put back the saves in %s?"), AnsiToUtf8(FileName(g_restoreZip)).c_str());
  if (DrawQuestion(kRestoreQuestion, text,
                   "The saves there now are replaced. They are backed up to a zip on your desktop first (\"before "
                   "restore\"), so you can go back.",
                   "Restore") == 1)
    Restore(state);
  // The buffer can be used again because the first question has already been drawn from it.
  std::snprintf(text, sizeof(text), Translate("Clear the saved shaders of %s?"), g_clearTitle.c_str());
  if (DrawQuestion(kClearQuestion, text,
                   "The next start builds them again, so expect some stutter the first time, as on a new PC. The "
                   "folder is set aside (renamed), not deleted. Your saves and settings aren't touched.",
                   "Clear") == 1)
    Clear(state);
  ImGui::PopID();
}
