// The first-run page, shown while the PC game folder holds no game: the PC edition's copies found
// on this PC, a folder chosen by hand, and the Xbox games by folder or disc image.
#include <string>

#include "common/text_util.h"
#include "fix/fix_install.h"
#include "fix/pages.h"
#include "fix/pc_folder.h"
#include "fix/pc_search.h"
#include "imgui.h"
#include "shell/identify.h"
#include "shell/launcher_main.h"
#include "shell/settings_file.h"
#include "shell/shell_services.h"
#include "shell/state.h"
#include "ui/fonts.h"
#include "ui/widgets.h"

namespace {

// Caps the rows drawn, not the list: with 9 copies found, all 9 stay in state.pcInstalls and the
// first 6 are shown.
constexpr size_t kShownInstalls = 6;

// Compares with SamePathText instead of ==, so the path rule used here is the same one SearchOnce
// applies among the missed copies.
bool Listed(const LauncherState& state, const std::string& folder) {
  for (const PcInstall& p : state.pcInstalls) {
    if (SamePathText(p.folder, folder)) return true;
  }
  return false;
}

// Once: the search, then the PC copies of the games list that it missed, in front.
void SearchOnce(LauncherState& state) {
  // The page calls this in every frame, so the flag is what keeps the disk search from running
  // each time. "Search again" only clears the flag, and the next frame does the work.
  if (state.pcInstallsSearched) return;
  // Emptied first so that a repeated search doesn't list its finds twice. Folders put in by
  // UseChosenFolder go as well.
  state.pcInstalls.clear();
  for (PcInstallCandidate& c : FindPcGameInstall()) state.pcInstalls.push_back({c.path, c.status});
  // Collected apart from state.pcInstalls, so the search's own order stays whole. Listed therefore
  // can't see these entries, and the inner loop has to catch a folder that the games list holds
  // twice.
  std::vector<PcInstall> missed;
  for (const GameEntry& g : state.games) {
    if (g.kind != kKindQuennetPc || g.isDiscImage || Listed(state, g.location)) continue;
    bool twice = false;
    for (const PcInstall& m : missed) twice = twice || SamePathText(m.folder, g.location);
    if (!twice) missed.push_back({g.location, InspectGameFolder(g.location)});
  }
  // The missed copies go in as one block and keep the games list's order: finds A, B with missed
  // C, D give C, D, A, B. Being in front, they are the first to get one of the shown rows.
  state.pcInstalls.insert(state.pcInstalls.begin(), missed.begin(), missed.end());
  state.pcInstallsSearched = true;
}

// One row: the folder, its version line, and one button whose label and action depend on whether
// the fix is already in that folder.
void DrawInstall(LauncherState& state, const PcInstall& install) {
  const float s = InterfaceScale;
  ImGui::Spacing();
  // The folder is kept in the ANSI code page and ImGui draws UTF-8, so it is converted for display
  // only. The calls below get the unconverted path.
  ImGui::TextUnformatted(AnsiToUtf8(install.folder).c_str());
  PushInterfaceFont(SmallFont);
  ImGui::TextColored(install.status.exeSupported ? StatusGreen : StatusOrange, "%s%s",
                     install.status.versionText.c_str(),
                     install.status.fixDllPresent ? "  -  Quennet Fix already installed there" : "");
  ImGui::PopFont();
  // A copy: the buttons below may change the list.
  const std::string folder = install.folder;
  if (IsFixInstalled(install.status)) {
    if (PrimaryButton("Use this game", 240 * s, 36 * s, BodyFont)) {
      // The order of the tests matters: elevation is tried only when the folder can't be written
      // to. The set-up is finished here if the folder is writable or if the relaunch returns
      // false; after a true return nothing more is done in this process.
      if (FolderIsWritable(folder) || !RelaunchElevatedForFolder(state, folder)) FinishFixSetUp(state, folder);
    }
  } else if (PrimaryButton("Set up Quennet Fix here", 240 * s, 36 * s, BodyFont)) {
    SetUpFix(state, folder);
  }
}

}  // namespace

// Only a folder whose exe could be read joins the list, at the front. An unsupported version is
// still accepted and is then drawn in orange. A refused folder leaves the list alone and sets the
// error that the page draws under the buttons.
void UseChosenFolder(LauncherState& state, const std::string& chosen) {
  FixFolderStatus status = InspectGameFolder(chosen);
  if (status.exeRead) {
    state.pcInstalls.insert(state.pcInstalls.begin(), PcInstall{chosen, status});
    state.setupError.clear();
  } else {
    state.setupError =
        "There is no quennet.exe in " + AnsiToUtf8(chosen) + ". Choose the folder the game is installed in.";
  }
}

void DrawFirstRunPage(LauncherState& state) {
  const float s = InterfaceScale;
  // Must come before the list is drawn, so that the first frame and the one after "Search again"
  // already show the results.
  SearchOnce(state);
  DrawSectionHeading("Let's find your games");
  ImGui::TextWrapped("%s", "This launcher plays your own copies of Quennet (PC or Xbox), Saldris (Xbox) and Belmark "
                           "(Xbox). Show it where your games are; it remembers them.");

  DrawSectionHeading("Xbox games");
  ImGui::TextWrapped("%s", "Choose the folder you extracted an Xbox game to (the one with default.xbe), or its disc "
                           "image (.iso or .xiso). Nothing is copied or changed. Only US copies are supported for "
                           "now.");
  std::string chosen;
  // The dialog opens only in the frame of the click, because && stops at an unpressed button. The
  // path is used only when the dialog returns true.
  if (StyledSmallButton("Add a game folder...##setup") &&
      PickFolderDialog(chosen, L"Choose the folder with your extracted Xbox game (default.xbe)"))
    AddGameFromPath(state, chosen);
  ImGui::SameLine();
  if (StyledSmallButton("Add an Xbox disc image...##setup") && PickDiscImageDialog(chosen))
    AddGameFromPath(state, chosen);

  DrawSectionHeading("Quennet  -  PC");
  ImGui::TextWrapped("%s", "Choose your installed game below. Quennet Fix's files are put in the game's own folder; "
                           "the game's files aren't changed, and the launcher stays where it is.");
  ImGui::Spacing();
  if (state.pcInstalls.empty()) {
    ImGui::TextColored(StatusOrange, "%s", "No installed copy of the game was found automatically.");
  } else {
    // The wording follows the whole list's size, not the number of rows drawn.
    ImGui::TextColored(ThemeDimText, "%s",
                       state.pcInstalls.size() == 1 ? "Found on this PC:" : "Found on this PC (supported versions first):");
    // Copied: a set-up may search again and change the list while it is drawn.
    const std::vector<PcInstall> shown(state.pcInstalls.begin(),
                                       state.pcInstalls.begin() +
                                           static_cast<long>(std::min(state.pcInstalls.size(), kShownInstalls)));
    for (size_t i = 0; i < shown.size(); ++i) {
      // Each row has buttons with the same labels, so the row number is needed to keep their ImGui
      // IDs apart.
      ImGui::PushID(static_cast<int>(i));
      DrawInstall(state, shown[i]);
      ImGui::PopID();
    }
  }

  ImGui::Spacing();
  if (StyledSmallButton("Choose the folder myself...") &&
      PickFolderDialog(chosen, L"Choose the folder with quennet.exe")) {
    // The rows above are already drawn, so the chosen folder appears in the next frame, while an
    // error shows in this one.
    UseChosenFolder(state, chosen);
  }
  ImGui::SameLine();
  if (StyledSmallButton("Search again")) state.pcInstallsSearched = false;
  if (!state.setupError.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, StatusRed);
    ImGui::TextWrapped("%s", state.setupError.c_str());
    ImGui::PopStyleColor();
  }
  DrawAdminSetupPrompt(state);
  if (!state.games.empty()) {
    ImGui::Dummy(ImVec2(0, 10 * s));
    DrawGameList(state);
  }
}
