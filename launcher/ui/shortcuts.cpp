// Desktop and Start menu shortcuts of the launcher, and a desktop shortcut per game that starts it
// through the launcher's --play.
#include "ui/shortcuts.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/game_entry.h"
#include "imgui.h"
#include "shell/state.h"
#include "ui/translations.h"
#include "ui/widgets.h"

namespace {

// Ties a kind of game to the word that follows --play in its shortcut. Shortcuts already saved
// carry this word, so changing a tag changes what new ones pass but not the old ones.
struct GameShortcut {
  GameKind kind;
  const char* tag;
};
// The order here is the order of the buttons. A kind without a row gets no button, even when it is
// in the games list.
const GameShortcut kGameShortcuts[] = {
    {kKindBelmarkXbox, "belmark"},     {kKindSaldrisXbox, "saldris"}, {kKindQuennetXbox, "quennet-xbox"},
    {kKindQuennetPc, "quennet-pc"},    {kKindOlvornXbox, "olvorn"},
};

const char kPinTip[] = "To pin one to the taskbar or Start, right-click the shortcut and choose Pin (Windows "
                       "doesn't let programs do that themselves).";

// The length -1 makes Windows count the terminating zero too: "saldris" gives n = 8 and a string
// of 7. A failed conversion (n = 0) and an empty text (n = 1) both give an empty string.
std::wstring Utf8ToWideText(const std::string& text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring out(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &out[0], n);
  return out;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

// Replaces the characters that Windows forbids in file names, one for one, so "A: B" becomes "A-
// B". Working by bytes does not harm UTF-8, whose multi-byte characters hold no ASCII bytes.
std::string ShortcutFileName(const std::string& title) {
  std::string name = title;
  for (char& c : name)
    if (std::strchr("\\/:*?\"<>|", c)) c = '-';
  return name;
}

std::vector<GameShortcutRow> GameShortcutRows(const std::vector<GameEntry>& games) {
  std::vector<GameShortcutRow> rows;
  for (const GameShortcut& row : kGameShortcuts) {
    bool listed = false;
    // Several games of one kind still give a single row, because the outer loop runs over the
    // table and not over the games.
    for (const GameEntry& entry : games) listed = listed || entry.kind == row.kind;
    if (listed) rows.push_back({row.kind, row.tag, GameKindTitle(row.kind)});
  }
  return rows;
}

std::wstring KnownFolderPath(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::wstring out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)) && path) out = path;
  // The buffer has to be released whether or not the call succeeded; CoTaskMemFree accepts null.
  CoTaskMemFree(path);
  return out;
}

// Fills a shell link object and has it written through its IPersistFile interface. True only when
// the file was saved; an existing shortcut at the path is replaced.
bool CreateShortcut(const std::wstring& path, const std::wstring& arguments, const std::wstring& description) {
  // This may fail when the thread already uses COM in another mode; COM still works then, so the
  // result isn't checked here but kept for the end.
  HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  bool saved = false;
  IShellLinkW* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 reinterpret_cast<void**>(&link)))) {
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring folder = exe;
    size_t slash = folder.rfind(L'\\');
    // The program's own folder becomes the working directory, so that a start from the shortcut
    // doesn't depend on the current folder of whatever opened it.
    folder = slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash);
    link->SetPath(exe);
    link->SetWorkingDirectory(folder.c_str());
    link->SetIconLocation(exe, 0);
    link->SetDescription(description.c_str());
    if (!arguments.empty()) link->SetArguments(arguments.c_str());
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      saved = SUCCEEDED(file->Save(path.c_str(), TRUE));
      file->Release();
    }
    // Both interfaces are released before COM is closed below.
    link->Release();
  }
  // Only a successful initialisation is balanced, which includes S_FALSE for a thread that was
  // already initialised. After a failed one, this would take away a reference held by other code.
  if (SUCCEEDED(init)) CoUninitialize();
  return saved;
}

// Draws the buttons and acts on their clicks in the same call. The PushID and PopID around them
// must stay paired, so an early return between them would upset the IDs of what is drawn next.
void MakeShortcuts(LauncherState& state) {
  static bool computed = false;
  static std::wstring desktopFolder, desktop, startMenu;
  // The folders are asked for once per run and kept. Whether the two launcher shortcuts exist is
  // looked up on each call, so a label changes soon after its shortcut is made or deleted.
  if (!computed) {
    computed = true;
    desktopFolder = KnownFolderPath(FOLDERID_Desktop);
    std::wstring programs = KnownFolderPath(FOLDERID_Programs);
    if (!desktopFolder.empty()) desktop = desktopFolder + L"\\Lanthorn.lnk";
    if (!programs.empty()) startMenu = programs + L"\\Lanthorn.lnk";
  }
  ImGui::PushID("shortcuts");
  const bool desktopMade = !desktop.empty() && Exists(desktop);
  const char* desktopLabel = desktopMade ? "Desktop shortcut  (made)##desktop" : "Make a desktop shortcut##desktop";
  if (StyledSmallButton(desktopLabel, 0, 0, !desktop.empty())) {
    if (CreateShortcut(desktop, std::wstring(), L"Lanthorn - Varnholt games"))
      SetStatusMessage(state, Translate("Shortcut made on the desktop."), false);
    else
      SetStatusMessage(state, Translate("The shortcut couldn't be made."), true);
  }
  HoverTooltip(Translate(kPinTip));
  ImGui::SameLine();
  const bool startMade = !startMenu.empty() && Exists(startMenu);
  const char* startLabel = startMade ? "Start menu shortcut  (made)##start" : "Add to the Start menu##start";
  if (StyledSmallButton(startLabel, 0, 0, !startMenu.empty())) {
    if (CreateShortcut(startMenu, std::wstring(), L"Lanthorn - Varnholt games"))
      SetStatusMessage(state, Translate("Lanthorn added to the Start menu."), false);
    else
      SetStatusMessage(state, Translate("The shortcut couldn't be made."), true);
  }
  HoverTooltip(Translate(kPinTip));
  if (!desktopFolder.empty()) {
    for (const GameShortcutRow& row : GameShortcutRows(state.games)) {
      // The part after ## is Dear ImGui's way to give an ID without showing it; the tag keeps the
      // buttons apart even if two titles read the same.
      std::string label = std::string(Translate("Desktop shortcut: ")) + Translate(row.title.c_str()) + "##" + row.tag;
      if (StyledSmallButton(label.c_str())) {
        // The file name comes from the untranslated title, so making the shortcut again after a
        // change of language replaces the same file instead of adding a second one.
        std::wstring name = Utf8ToWideText(ShortcutFileName(row.title));
        std::wstring arguments = L"--play " + Utf8ToWideText(row.tag);
        if (CreateShortcut(desktopFolder + L"\\" + name + L".lnk", arguments, L"Play " + name + L" through Lanthorn"))
          SetStatusMessage(state, Translate("A ") + row.title + Translate(" shortcut is on your desktop."), false);
        else
          SetStatusMessage(state, Translate("The shortcut couldn't be made."), true);
      }
      HoverTooltip(Translate(kPinTip));
    }
  }
  ImGui::PopID();
}
