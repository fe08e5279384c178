// The PC edition's Mods tab: texture packs, code mods (a DLL with its description) and data mods
// (folders laid out like the game's Data folder), with the adding of a mod's zip.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "common/file_helpers.h"
#include "fix/fix_install.h"
#include "fix/pages.h"
#include "fix/pages/mod_files.h"
#include "fix/pages/mod_rules.h"
#include "fix/pages/page_widgets.h"
#include "imgui.h"
#include "ports/saves_backup.h"
#include "shell/launcher_main.h"
#include "shell/shell_services.h"
#include "shell/state.h"
#include "ui/fonts.h"
#include "ui/translations.h"
#include "ui/widgets.h"

namespace {

bool FolderExists(const std::string& path) {
  const DWORD a = GetFileAttributesA(path.c_str());
  // The failure value has every bit set, the directory bit included, so it must be ruled out first
  // or a missing path would count as a folder.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Reads one ini value as a string of at most size - 1 characters. A missing file, section or key
// gives the fallback; a key that is there but empty gives an empty string.
std::string Profile(const std::string& file, const char* section, const char* key, const char* fallback,
                    size_t size) {
  std::vector<char> buffer(size, 0);
  GetPrivateProfileStringA(section, key, fallback, buffer.data(), static_cast<DWORD>(size), file.c_str());
  return buffer.data();
}

// Writes one profile value; on failure the status line says so.
bool WriteProfile(LauncherState& state, const std::string& file, const char* section, const char* key,
                  const char* value) {
  // A null value deletes the key, which the removal of a data mod relies on.
  if (WritePrivateProfileStringA(section, key, value, file.c_str())) return true;
  SetStatusMessage(state, TranslateString("The setting couldn't be written to ") + file, true);
  return false;
}

// One data mod's row: its folder, the name and version of its mod.ini and its [DataMods] tick.
struct DataModRow {
  // The folder is the mod's identity: it is the key in [DataMods] and the item in [ModOrder]. The
  // name is only for display.
  std::string folder, name, version;
  // A mod without a [DataMods] entry counts as ticked.
  bool on = true;
};

// What the tab keeps between frames: two lists with their own clocks and reread flags, and the zip
// waiting for an answer in the popup. A change sets the flag and leaves the reading to the next
// pass over that list.
struct ModsTabState {
  std::vector<CodeMod> codeMods;
  double scanTime = 0;
  // Starts true, so the first draw reads the folder without waiting for the interval.
  bool rescan = true;
  // The data mods as last read, with the folder and fix ini they were read from.
  std::vector<DataModRow> dataMods;
  std::string dataFolder, dataIni;
  double dataScanTime = 0;
  bool dataRescan = true;
  // The zip and its check outlive the frame of the file dialog, because the popup is drawn and
  // answered in later frames.
  std::string zipPath;
  ModZipCheck check;
};
// One state for the whole launcher, made on first use, so leaving the tab and coming back keeps
// the lists.
ModsTabState& Tab() {
  static ModsTabState tab;
  return tab;
}

void OpenFolderInShell(const std::string& folder) {
  ShellExecuteA(nullptr, "open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace

// Works in two passes: the folder is read into a map by stem, then the fix ini gets the last word
// on each tick. The map also gives the list a fixed order by stem, whatever order the folder is
// listed in.
std::vector<CodeMod> ScanCodeMods(const std::string& folder, const std::string& fixIni) {
  std::map<std::string, CodeMod> found;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      const std::string file = data.cFileName;
      const size_t dot = file.find_last_of('.');
      if (dot == std::string::npos) continue;
      // Split at the last dot, so "my.mod.dll" has the stem "my.mod" and pairs with "my.mod.ini".
      const std::string stem = file.substr(0, dot), ext = file.substr(dot);
      if (SameTextIgnoringCase(ext, ".ini")) {
        const std::string path = folder + "\\" + file;
        CodeMod m;
        m.id = stem;
        m.iniPath = path;
        m.name = Profile(path, "Mod", "Name", stem.c_str(), 512);
        m.description = Profile(path, "Mod", "Description", "External standalone mod plugin.", 512);
        m.author = Profile(path, "Mod", "Author", "Community", 512);
        m.version = Profile(path, "Mod", "Version", "1.0", 512);
        m.category = Profile(path, "Mod", "Category", "Gameplay", 512);
        m.hotkeys = Profile(path, "Mod", "Hotkeys", "", 512);
        // The description may name another DLL. This name, not the stem, is the key looked up in
        // [Mods] of the fix ini.
        m.dllFile = Profile(path, "Mod", "DLL", (stem + ".dll").c_str(), 512);
        m.games = SplitModGames(Profile(path, "Mod", "Games", "quennet-pc", 512));
        // One "all" among the games is enough, in any place and any case.
        for (const std::string& g : m.games) m.allGames |= SameTextIgnoringCase(g, "all");
        m.enabled = GetPrivateProfileIntA("Mod", "Enabled", 1, path.c_str()) != 0;
        found[stem] = m;  // a description beats a bare DLL, in either order
      } else if (SameTextIgnoringCase(ext, ".dll") && !found.count(stem)) {
        // The count test above keeps a bare DLL from replacing a description that was read
        // earlier.
        CodeMod m = BareDllMod(stem, file);
        found[stem] = m;
      }
    } while (FindNextFileA(find, &data));
    FindClose(find);
  }
  std::vector<CodeMod> out;
  const bool iniThere = !fixIni.empty() && FileExists(fixIni);
  for (auto& [stem, m] : found) {
    if (iniThere) {
      // Read as text with an empty fallback, so that "not mentioned" can be told from "0". Only a
      // value that is there overrides the mod's own Enabled.
      const std::string v = Profile(fixIni, "Mods", m.dllFile.c_str(), "", 16);
      if (!v.empty()) m.enabled = std::atoi(v.c_str()) != 0;
    }
    out.push_back(m);
  }
  return out;
}

// Reads the disk first and the saved order second, so a folder dropped in by hand appears after
// the ordered ones and a deleted one disappears without the ini being rewritten.
std::vector<std::string> ReadModOrder(const std::string& modsFolder, const std::string& fixIni) {
  std::vector<std::string> present;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((modsFolder + "\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
      const std::string name = data.cFileName;
      // The dot test drops "." and "..", and any other folder whose name starts with a dot. The
      // mods folder's own Data folder isn't a mod.
      if (name.empty() || name[0] == '.' || SameTextIgnoringCase(name, kDataFolder)) continue;
      // A folder without a Data folder inside is no data mod and is left out.
      if (FolderExists(modsFolder + "\\" + name + "\\" + kDataFolder)) present.push_back(name);
    } while (FindNextFileA(find, &data));
    FindClose(find);
  }
  return OrderDataMods(present, Profile(fixIni, "ModOrder", "Order", "", 2048));
}

// The two boxes write straight into state.fix. The row below them only opens the folder.
void DrawTexturePacksSection(LauncherState& state) {
  FixSettings& fix = state.fix;
  DrawSectionHeading("Texture packs");
  BeginSettingRow("Use texture packs",
                  "Shows sharper or remade pictures from texture packs. A pack goes in its own folder inside "
                  "QuennetFix\\textures\\replace; remove the folder to go back to the original pictures.");
  ImGui::Checkbox("##texrepl", &fix.texturesReplace);
  EndSettingRow();
  BeginSettingRow("Save game textures",
                  "For making texture packs: every picture the game uses is saved as a PNG in "
                  "QuennetFix\\textures\\dump as you play. Levels load a little slower the first time. Turn it off "
                  "when you have what you need.");
  ImGui::Checkbox("##texdump", &fix.texturesDump);
  EndSettingRow();
  BeginSettingRow("Textures folder", "Opens QuennetFix\\textures, where the replace and dump folders are.");
  if (StyledSmallButton("Open folder")) {
    const std::string textures = state.pcFolder + "\\QuennetFix\\textures";
    // CreateDirectoryA makes one level at a time, so the parent has to come first. The call fails
    // harmlessly when the folder is already there.
    CreateDirectoryA(textures.c_str(), nullptr);
    CreateDirectoryA((textures + "\\replace").c_str(), nullptr);
    OpenFolderInShell(textures);
  }
  EndSettingRow();
}

namespace {

// Draws the adding of a zip, the question before a code mod, and the ordered list of data mods.
// The order of the parts matters: an added data mod sets dataRescan above the list, so it is read
// and shown in the same frame.
void DataModsPage(LauncherState& state, const std::string& modsFolder, const std::string& fixIni) {
  const float s = InterfaceScale;
  ModsTabState& tab = Tab();
  // While the game runs, adding, ticking, moving and removing are all greyed.
  const bool running = state.gameProcess != nullptr;
  ImGui::BeginDisabled(running);
  if (StyledSmallButton("Add a mod (.zip)...")) {
    std::string zip;
    if (PickFileDialog(zip, L"Choose a mod's .zip", L"Zip files", L"*.zip")) {
      tab.zipPath = zip;
      tab.check = CheckModZip(zip);
      // There are three ways on: a message means the zip is refused, a DLL inside means the user
      // is asked first, and anything else is unpacked at once as a data mod.
      if (!tab.check.message.empty()) {
        SetStatusMessage(state, tab.check.message, true);
      } else if (tab.check.hasDll) {
        // Opened at the same ID level as the BeginPopupModal below; inside a PushID the two
        // wouldn't find each other.
        ImGui::OpenPopup("Add a code mod?");
      } else {
        const std::string name = DataModFolderName(zip);
        size_t count = 0;
        std::string error;
        if (InstallModZip(zip, modsFolder, name, false, count, error)) {
          // Read after the unpacking, so the new folder is already in it. The name is taken out,
          // in whatever case the disk has it, and put at the end, where it wins over the others:
          // adding Foo again to "Foo|Bar" gives "Bar|Foo".
          std::vector<std::string> order = ReadModOrder(modsFolder, fixIni);
          order.erase(std::remove_if(order.begin(), order.end(),
                                     [&](const std::string& n) { return SameTextIgnoringCase(n, name); }),
                      order.end());
          order.push_back(name);
          WriteProfile(state, fixIni, "ModOrder", "Order", JoinModOrder(order).c_str());
          // Written even if the mod was there before, so one that had been unticked is on again
          // after being added.
          WriteProfile(state, fixIni, "DataMods", name.c_str(), "1");
          char text[512];
          FormatText(text, sizeof text, TranslateFormatHook("The mod \"%s\" is added and ticked (%zu files)."),
                     name.c_str(), count);
          SetStatusMessage(state, text, false);
        } else {
          SetStatusMessage(state, TranslateString("The mod couldn't be added: ") + error, true);
        }
        tab.rescan = true;
        tab.dataRescan = true;
      }
    }
  }
  HoverTooltip("A mod's .zip: a data mod (files laid out like the game's Data folder) or a code mod (.dll).");
  ImGui::SameLine();
  if (StyledSmallButton("Mods folder")) {
    // Makes the missing parent folders too, since the game folder may have no mods folder yet.
    SHCreateDirectoryExA(nullptr, modsFolder.c_str(), nullptr);
    OpenFolderInShell(modsFolder);
  }
  {
    char text[600];
    FormatText(text, sizeof text, TranslateFormatHook("Drop a mod's files in %s; Lanthorn sees new ones by itself."),
               modsFolder.c_str());
    HoverTooltip(text);
  }

  ImGui::SetNextWindowSize(ImVec2(580 * s, 0));
  if (ImGui::BeginPopupModal("Add a code mod?", nullptr,
                             ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::PushTextWrapPos(0.0f);
    // Every file the adding writes: the DLLs (replacing any of the same name) and the .ini files
    // not there yet (one already there is kept).
    std::string dlls, written, replaced;
    auto add = [](std::string& list, const std::string& name) { list += (list.empty() ? "" : ", ") + name; };
    // A DLL counts as written in any case, and also as replaced when the mods folder has one of
    // that name.
    for (const std::string& file : tab.check.dllNames) {
      add(dlls, file);
      add(written, file);
      if (FileExists(modsFolder + "\\" + file)) add(replaced, file);
    }
    for (const std::string& file : tab.check.iniNames) {
      // A description already in the folder is kept, so it must not be named among the files
      // written.
      if (!FileExists(modsFolder + "\\" + file)) add(written, file);
    }
    // One buffer serves each sentence in turn; each is drawn before the next one fills it.
    char text[2048];
    FormatText(text, sizeof text,
               TranslateFormatHook("This mod is a program (%s) that runs inside the game, with the same rights as "
                                   "the game."),
               dlls.c_str());
    // Drawn unformatted, because file names from the zip may hold a percent sign.
    ImGui::TextUnformatted(text);
    ImGui::TextColored(StatusOrange, "%s",
                       "Only add it if you trust where it came from. Lanthorn doesn't check what it does.");
    FormatText(text, sizeof text, TranslateFormatHook("It writes %s into %s."), written.c_str(), modsFolder.c_str());
    ImGui::TextUnformatted(text);
    if (!replaced.empty()) {
      FormatText(text, sizeof text, TranslateFormatHook("It replaces the mods folder's %s."), replaced.c_str());
      ImGui::TextColored(StatusOrange, "%s", text);
    }
    ImGui::TextUnformatted("It is added to Quennet Fix's mods folder and ticked; untick it below to turn it off.");
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 4 * s));
    if (StyledSmallButton("Add it", 150 * s)) {
      size_t count = 0;
      std::string error;
      // A code mod goes in with no folder name and true, where a data mod passes its own folder
      // and false.
      if (InstallModZip(tab.zipPath, modsFolder, "", true, count, error)) {
        FormatText(text, sizeof text, TranslateFormatHook("The code mod is added (%zu files)."), count);
        SetStatusMessage(state, text, false);
      } else {
        SetStatusMessage(state, TranslateString("The mod couldn't be added: ") + error, true);
      }
      // ModsPage has already done its scan for this frame, so the new mod is listed in the next
      // one. The popup closes after a failure too, and the status line tells of it.
      tab.rescan = true;
      ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    // Gives the keyboard focus to the next control, Cancel, when the popup opens, so a key pressed
    // in haste doesn't add the program.
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    if (StyledSmallButton("Cancel", 150 * s) || BackPressed()) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }

  // The list is read again every 2 seconds (mods dropped into the folder by hand show up) and at
  // once after each change made here: reading it in every frame costs a profile read per mod.
  const double now = ImGui::GetTime();
  // A changed folder or ini also forces a reading, so rows of one game folder are never shown for
  // another.
  if (tab.dataRescan || now - tab.dataScanTime > 2.0 || tab.dataFolder != modsFolder || tab.dataIni != fixIni) {
    tab.dataMods.clear();
    for (const std::string& folder : ReadModOrder(modsFolder, fixIni)) {
      const std::string modIni = modsFolder + "\\" + folder + "\\mod.ini";
      DataModRow row;
      row.folder = folder;
      row.name = Profile(modIni, "Mod", "Name", folder.c_str(), 160);
      row.version = Profile(modIni, "Mod", "Version", "", 40);
      // The fallback of 1 makes a mod dropped in by hand ticked from the start.
      row.on = GetPrivateProfileIntA("DataMods", folder.c_str(), 1, fixIni.c_str()) != 0;
      tab.dataMods.push_back(row);
    }
    tab.dataFolder = modsFolder;
    tab.dataIni = fixIni;
    tab.dataScanTime = now;
    tab.dataRescan = false;
  }
  // A copy of the folder names, place for place with the rows. The buttons change this copy only,
  // so the rows and the references into them stay valid during the loop.
  std::vector<std::string> order;
  for (const DataModRow& row : tab.dataMods) order.push_back(row.folder);
  for (size_t i = 0; i < tab.dataMods.size(); ++i) {
    DataModRow& row = tab.dataMods[i];
    const std::string& folder = row.folder;
    // The offset keeps these IDs apart from the code mods' rows, which count from 0 in the same
    // window.
    ImGui::PushID(9000 + static_cast<int>(i));
    bool on = row.on;
    if (ImGui::Checkbox("##on", &on)) {
      // What the file keeps after a failed write is what the tick shows.
      if (WriteProfile(state, fixIni, "DataMods", folder.c_str(), on ? "1" : "0"))
        row.on = on;
      else
        row.on = GetPrivateProfileIntA("DataMods", folder.c_str(), 1, fixIni.c_str()) != 0;
    }
    const std::string& name = row.name;
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(row.on ? ThemeBrightAccent : ThemeDimText, "%d. %s%s%s", static_cast<int>(i) + 1, name.c_str(),
                       row.version.empty() ? "" : "  ", row.version.c_str());
    HoverTooltip("Ticked mods are used top to bottom - where two change the same file, the lower one wins. Your "
                 "game's own files aren't changed. Changes apply the next time the game starts.");
    bool reordered = false;
    if (i > 0) {
      ImGui::SameLine();
      // With A, B, C, pressing Up on C gives A, C, B, and B now wins where the two change the same
      // file. The first row has no Up and the last has no Down.
      if (StyledSmallButton("Up")) std::swap(order[i], order[i - 1]), reordered = true;
    }
    if (!reordered && i + 1 < order.size()) {
      ImGui::SameLine();
      if (StyledSmallButton("Down")) std::swap(order[i], order[i + 1]), reordered = true;
    }
    // After a swap the remaining buttons are skipped, because place i in the order no longer
    // belongs to this row.
    if (!reordered) {
      ImGui::SameLine();
      if (StyledSmallButton("Remove")) {
        // The folder goes first. If that fails, its tick and its place in the order stay as they
        // were.
        if (!RecycleToBin(modsFolder + "\\" + folder)) {
          SetStatusMessage(state, "It couldn't be removed (is the game running?).", true);
        } else {
          // Deletes the tick, so a mod added later under the same folder name starts from the
          // default.
          WriteProfile(state, fixIni, "DataMods", folder.c_str(), nullptr);
          char text[400];
          FormatText(text, sizeof text, TranslateFormatHook("\"%s\" removed (it is in the Recycle Bin)."),
                     name.c_str());
          SetStatusMessage(state, text, false);
          order.erase(order.begin() + static_cast<long>(i));
          reordered = true;
        }
      }
    }
    ImGui::PopID();
    if (reordered) {
      // The ID is popped before the loop is left, to keep the stack balanced. The new order is
      // saved and the rows are read again in the next frame.
      WriteProfile(state, fixIni, "ModOrder", "Order", JoinModOrder(order).c_str());
      tab.dataRescan = true;
      break;
    }
  }
  ImGui::EndDisabled();
}

}  // namespace

// Picks the folder and ini to work with, refreshes the code mods when due, and draws texture
// packs, data mods and code mods in that order. The code mods are scanned before DataModsPage
// runs, so a rescan asked for there takes effect in the next frame.
void ModsPage(LauncherState& state) {
  const float s = InterfaceScale;
  ModsTabState& tab = Tab();
  const std::string gameMods = state.pcFolder + "\\QuennetFix\\mods";
  const std::string payloadMods = FixPayloadFolder() + "\\QuennetFix\\mods";
  const std::string launcherMods = LauncherFolder() + "\\mods";
  // The first folder that exists wins: the game's, then the payload's, then the launcher's. If
  // none exists, the game's is named, so the hint for an empty list points to the right place.
  const std::string shown = FolderExists(gameMods)       ? gameMods
                            : FolderExists(payloadMods)  ? payloadMods
                            : FolderExists(launcherMods) ? launcherMods
                                                         : gameMods;
  // The ini beside the game is used when there is one, otherwise the launcher's own. Ticks and
  // order are read from and written to the same file.
  const std::string fixIni = FileExists(state.pcFolder + "\\QuennetFix.ini") ? state.pcFolder + "\\QuennetFix.ini"
                                                                             : LauncherFolder() + "\\QuennetFix.ini";
  const GameEntry* game = SelectedGame(state);
  const std::string gameCode = ModGameCodeOfKind(game ? static_cast<int>(game->kind) : 0);

  DrawTexturePacksSection(state);
  DrawSectionHeading("Mods");
  const double now = ImGui::GetTime();
  if (tab.rescan || now - tab.scanTime > 2.0) {
    tab.codeMods = ScanCodeMods(shown, fixIni);
    // The payload's mods are added when another folder is shown. A mod whose id is already listed
    // is skipped, so the copy in the shown folder wins.
    if (shown != payloadMods && FolderExists(payloadMods)) {
      for (CodeMod& m : ScanCodeMods(payloadMods, fixIni)) {
        bool known = false;  // ids compare without case here
        for (const CodeMod& k : tab.codeMods) known |= SameTextIgnoringCase(k.id, m.id);
        if (!known) tab.codeMods.push_back(m);
      }
    }
    tab.rescan = false;
    tab.scanTime = now;
  }
  // Data mods always use the game's own folder, even when the code mods come from one of the other
  // two.
  DataModsPage(state, gameMods, fixIni);
  ImGui::Dummy(ImVec2(0, 8 * s));
  ImGui::PushTextWrapPos(0.0f);
  if (tab.codeMods.empty()) {
    ImGui::TextColored(ThemeDimText, "%s", "No mods found in:");
    ImGui::TextColored(ThemeText, "  %s", shown.c_str());
    ImGui::Dummy(ImVec2(0, 4 * s));
    ImGui::TextColored(ThemeDimText, "%s", "To install a mod, drop its .dll and .ini files into that folder.");
    // The early return needs its own pop, as the one at the end isn't reached.
    ImGui::PopTextWrapPos();
    return;
  }
  for (size_t i = 0; i < tab.codeMods.size(); ++i) {
    CodeMod& m = tab.codeMods[i];
    ImGui::PushID(static_cast<int>(i));
    bool on = m.enabled;
    if (ImGui::Checkbox("##en", &on)) {
      const char* value = on ? "1" : "0";
      bool written = true;
      // A described mod has its tick in two files, and both are written so they agree. The second
      // call is made even if the first fails, because &= evaluates it regardless.
      if (!m.iniPath.empty()) written &= WriteProfile(state, m.iniPath, "Mod", "Enabled", value);
      written &= WriteProfile(state, fixIni, "Mods", m.dllFile.c_str(), value);
      // What the files keep after a failed write is what the tick shows.
      if (written) {
        m.enabled = on;
      } else {
        // Follows the order of ScanCodeMods: the fix ini if it names the DLL, then the mod's own
        // ini, and on for a bare DLL.
        const std::string v = Profile(fixIni, "Mods", m.dllFile.c_str(), "", 16);
        m.enabled = !v.empty() ? std::atoi(v.c_str()) != 0
                               : (m.iniPath.empty() || GetPrivateProfileIntA("Mod", "Enabled", 1, m.iniPath.c_str()) != 0);
      }
    }
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    // A mod for another game is only marked as such; it can still be ticked.
    const bool other = !ModIsForGame(m, gameCode);
    ImGui::TextColored(m.enabled ? ThemeBrightAccent : ThemeText, "%s  %s%s%s%s", m.name.c_str(), m.version.c_str(),
                       m.author.empty() ? "" : "  -  ", m.author.c_str(),
                       other ? Translate("  (for another game)") : "");
    // Refers to the item drawn last, the name line, so the tooltip doesn't open over the box. The
    // text is put together only while the mouse is there.
    if (ImGui::IsItemHovered()) {
      std::string tip = m.description;
      if (!m.hotkeys.empty()) tip += TranslateString("\n\nControls: ") + m.hotkeys;
      if (!m.games.empty()) {
        tip += TranslateString("\n\nFor: ");
        // Each code is turned into its title before translation; a code without a title goes
        // through as written.
        for (size_t g = 0; g < m.games.size(); ++g) tip += (g ? ", " : "") + TranslateString(ModGameTitle(m.games[g]));
      }
      tip += TranslateString("\nFile: ") + m.dllFile + TranslateString(". Changes apply the next time the game starts.");
      // Passed as an argument because the description comes from the mod's ini and may hold
      // percent signs.
      ImGui::SetTooltip("%s", tip.c_str());
    }
    ImGui::PopID();
  }
  ImGui::PopTextWrapPos();
}
