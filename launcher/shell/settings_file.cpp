/*
 * Reads and changes Lanthorn.ini and draws the panels that edit it. Single keys go through the
 * Windows profile functions, while the games list is parsed and rebuilt as a whole file; both
 * write routes first ask WriteRefusal, which judges what ReadIni found on the disk. LoadGameList
 * fills KeptGameValues and notes their encoding, and SaveGameList merges them back, so a load has
 * to come before a save. The list's Show and Remove buttons leave an index in the pending
 * variables, and ApplyGameListEdits acts on it outside the drawing loop.
 */
#include "shell/settings_file.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <new>

#include "common/text_encoding.h"
#include "common/text_util.h"
#include "fix/pc_folder.h"
#include "imgui.h"
#include "ports/ports.h"
#include "shell/console_out.h"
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

// Filled by LoadGameList and written back by SaveGameList, so that saving while a drive is
// unplugged doesn't drop its games. g_keptUtf8 tells how to read the bytes, and the two must
// change together.
std::vector<std::string> KeptGameValues;

namespace {

// Whether KeptGameValues hold UTF-8 text (read from a UTF-16 file) rather than ANSI text.
bool g_keptUtf8 = false;

// Indices into state.games picked while drawing, -1 for none. ApplyGameListEdits checks their
// range and clears them.
int g_pendingShow = -1;
int g_pendingRemove = -1;
// The entry whose removal is being asked about, -1 while no question is open.
int g_removeAsked = -1;
// The frame on which the question was last drawn: a Back press that answered it is not seen again
// by the window below it on the same frame.
int g_removeAskedFrame = -1;
// The list that asked (a page's or the "Your games" window's): only it draws the question.
ImGuiID g_removeAskedBy = 0;
// UTF-8 text for the interface, set by ReportProblem and cleared when a load starts.
std::string g_gameListProblem;

std::string IniPath(const std::string& folder) { return folder + "\\Lanthorn.ini"; }

// Apart from kRead, only kMissing lets the launcher write: there is then nothing on the disk to
// lose.
enum class ReadResult { kRead, kMissing, kUnreadable, kFolder, kTooLarge };

// A settings file as it lies on the disk.
struct IniFile {
  // The default suits a file that isn't there: no bytes and an 8-bit encoding, from which
  // SaveGameList can compose a new file.
  ReadResult read = ReadResult::kMissing;
  // Blocks saving, not loading: the games list of a read-only file is still parsed.
  bool readOnly = false;
  std::string bytes;  // when read
  TextEncoding encoding = TextEncoding::kEightBit;
};

// The file's attributes and, unless `headOnly`, its whole bytes (else the first 4 KiB, enough to
// tell its encoding); a file larger than the launcher's ini may be is not read.
IniFile ReadIni(const std::string& path, bool headOnly = false) {
  IniFile f;
  WIN32_FILE_ATTRIBUTE_DATA info;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &info)) {
    DWORD e = GetLastError();
    // Only these two errors show that no file is there. Others, such as denied access, may hide an
    // existing file that must not be replaced by a new one.
    f.read = (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) ? ReadResult::kMissing : ReadResult::kUnreadable;
    return f;
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    f.read = ReadResult::kFolder;
    return f;
  }
  f.readOnly = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  // The size comes in two 32-bit halves. A file of exactly 4 GiB has a low half of 0, so the high
  // half must be tested too.
  if (info.nFileSizeHigh != 0 || info.nFileSizeLow > kLauncherIniMaxBytes) {
    f.read = ReadResult::kTooLarge;
    return f;
  }
  bool read = false;
  if (headOnly) {
    // Sharing read and write lets this succeed while another program, such as an editor, holds the
    // file open for writing.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      f.bytes.resize(4096);
      DWORD got = 0;
      read = ReadFile(h, f.bytes.data(), static_cast<DWORD>(f.bytes.size()), &got, nullptr) != 0;
      // Cuts the buffer to what was read: a 300-byte file leaves 300 bytes, a failed read none.
      f.bytes.resize(got);
      CloseHandle(h);
    }
  } else {
    read = ReadWholeFile(path, f.bytes);
  }
  if (!read) {
    f.read = ReadResult::kUnreadable;
    return f;
  }
  f.read = ReadResult::kRead;
  // The whole file's length decides whether bare UTF-16 is whole.
  std::string_view sample = f.bytes;
  // Gives the sample the same odd length as the file. For a file of 5001 bytes the 4096 read
  // become 4095; a file of 301 bytes was read whole and is already odd.
  if (headOnly && info.nFileSizeLow % 2 != 0 && sample.size() % 2 == 0 && !sample.empty()) sample.remove_suffix(1);
  f.encoding = DetectTextEncoding(sample);
  return f;
}

// Why the file must be left as it is (it can't be read whole, or written back in its own form);
// empty when the launcher may change it. A missing file may be made.
std::string WriteRefusal(const std::string& path, const IniFile& f) {
  // The path is in the ANSI code page, but the messages are UTF-8 for the interface.
  std::string name = AnsiToUtf8(path);
  // The read result is settled first, because the encoding and bytes tested further down are
  // filled in only after a successful read.
  switch (f.read) {
    case ReadResult::kMissing: return {};
    case ReadResult::kFolder: return name + " is a folder, so Lanthorn can't keep its settings or your games list there.";
    case ReadResult::kTooLarge:
      return name + " is larger than 16 MiB, so Lanthorn doesn't read your games list from it or save into it. "
                    "The file is left as it is.";
    case ReadResult::kUnreadable: return name + " can't be read, so Lanthorn doesn't save into it.";
    case ReadResult::kRead: break;
  }
  if (f.readOnly)
    return name + " is read-only, so Lanthorn can't save its settings or your games list. The file is left as it "
                  "is; clear its read-only mark to let Lanthorn save.";
  if (f.encoding == TextEncoding::kUtf16LeBare || f.encoding == TextEncoding::kUtf16BeBare)
    return name + " is UTF-16 text without a byte-order mark, which Windows can't read settings from, so Lanthorn "
                  "doesn't save into it. The file is left as it is; save it as UTF-8, or as Unicode with a "
                  "byte-order mark, to let Lanthorn save.";
  // EightBitText leaves the odd last byte out, so a save would silently lose it.
  if (IsUtf16(f.encoding) && f.bytes.size() % 2 != 0)
    return name + " ends in half a UTF-16 character, so Lanthorn doesn't save into it. The file is left as it is.";
  return {};
}

// The file as 8-bit text: its own bytes, or UTF-16 as UTF-8 (a last half character left out).
std::string EightBitText(const IniFile& f) {
  if (!IsUtf16(f.encoding)) return f.bytes;
  // The byte-order mark is cut off here and put back by SaveGameList, so the text between them
  // never contains it.
  std::string_view units = std::string_view(f.bytes).substr(ByteOrderMark(f.encoding).size());
  if (units.size() % 2 != 0) units.remove_suffix(1);
  std::string text;
  EightBitFromUtf16(units, IsBigEndian(f.encoding), &text);
  return text;
}

// A UTF-8 text (a location of a UTF-16 file) as the ANSI path the launcher uses.
std::string AnsiFromUtf8(const std::string& utf8) { return WideToAnsiPath(TextToWide(utf8, CP_UTF8)); }

// Keeps the text for GameListProblem and prints it at once, so a problem found before any window
// is drawn is still reported.
void ReportProblem(const std::string& text) {
  g_gameListProblem = text;
  WriteStandardError("Lanthorn: " + text + "\n");
}

// Writes the bytes to `path` + ".new" and moves that over `path`; the old file stays whole until
// the new one is complete on disk.
bool ReplaceFile(const std::string& path, const std::string& bytes) {
  // The temporary file lies beside the real one, so the final move stays on one volume. Without
  // MOVEFILE_COPY_ALLOWED, MoveFileExA fails between volumes.
  std::string temporary = path + ".new";
  // CREATE_ALWAYS overwrites a ".new" file left behind by an interrupted save.
  HANDLE h = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    // At most 1 MiB goes into each write: 2.5 MiB takes writes of 1, 1 and 0.5 MiB. Empty input
    // skips the loop and makes an empty file.
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
    DWORD written = 0;
    // A short write, as on a full disk, counts as failure even when the call itself succeeds.
    ok = WriteFile(h, bytes.data() + done, chunk, &written, nullptr) && written == chunk;
    done += written;
  }
  // The data has to reach the disk before the move, or a power cut could leave the new name on
  // incomplete contents.
  if (ok) ok = FlushFileBuffers(h) != 0;
  // The handle was opened without sharing, so the file can't be renamed until it is closed.
  if (!CloseHandle(h)) ok = false;
  if (ok) ok = MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  // After a failure only the temporary file is removed; `path` still has its old contents.
  if (!ok) DeleteFileA(temporary.c_str());
  return ok;
}

}  // namespace

// The default applies when the key is missing. A value that doesn't start with a number, such as
// "yes", reads as 0 and so as false.
bool ReadLauncherFlag(const char* key, bool defaultValue) {
  return GetPrivateProfileIntA("Launcher", key, defaultValue ? 1 : 0, LauncherIniPath().c_str()) != 0;
}

// A missing key gives `defaultValue`. The profile function returns an unsigned number, and the
// cast turns a default of -1 back into -1.
int ReadLauncherInt(const char* key, int defaultValue) {
  return static_cast<int>(GetPrivateProfileIntA("Launcher", key, defaultValue, LauncherIniPath().c_str()));
}

void WriteLauncherInt(const char* key, int value) {
  // The longest value, -2147483648, takes 11 characters and a terminator, so 16 are enough.
  char text[16];
  std::snprintf(text, sizeof(text), "%d", value);
  // The result is dropped: when the file may not be changed, the setting lasts only for this run.
  WriteLauncherIniValue("Launcher", key, text);
}

std::string ReadLauncherString(const char* key, size_t maxLength) {
  // One byte more than `maxLength` for the terminator, which the returned count leaves out. With a
  // limit of 8 the buffer is 9 bytes, and a longer value comes back cut to 8.
  std::string buffer(maxLength + 1, '\0');
  DWORD n = GetPrivateProfileStringA("Launcher", key, "", buffer.data(), static_cast<DWORD>(buffer.size()),
                                     LauncherIniPath().c_str());
  buffer.resize(n);
  return buffer;
}

// The choice is written even when there is no window to switch.
void SetFullscreen(LauncherState& state, bool on) {
  if (state.window) SDL_SetWindowFullscreen(state.window, on);
  WriteLauncherInt("Fullscreen", on ? 1 : 0);
}

const std::string& GameListProblem() { return g_gameListProblem; }

std::vector<GameEntry> LoadGameList(const std::string& launcherFolder) {
  KeptGameValues.clear();
  g_gameListProblem.clear();
  std::string path = IniPath(launcherFolder);
  IniFile file = ReadIni(path);
  // Judged before `file` may be swapped for the older list, so the message is about Lanthorn.ini,
  // the file that saves go to.
  std::string problem = WriteRefusal(path, file);
  // The older list stands in when Lanthorn.ini is missing, a folder or unreadable, but not when it
  // is too large. Once Lanthorn.ini can be read, games.ini is no longer looked at, even if the ini
  // lists no games.
  if (file.read != ReadResult::kRead && file.read != ReadResult::kTooLarge) {
    IniFile older = ReadIni(launcherFolder + "\\QuennetFix\\games.ini");
    if (older.read == ReadResult::kRead) file = std::move(older);
  }
  if (!problem.empty()) ReportProblem(problem);
  // Taken from the file that is really parsed, which may be the older games.ini and have another
  // encoding than Lanthorn.ini.
  g_keptUtf8 = IsUtf16(file.encoding);
  if (file.read != ReadResult::kRead) return {};
  GameListSources sources;
  const bool utf8 = g_keptUtf8;
  // The parser hands over locations in the file's encoding, while IdentifyGame and the file
  // functions take ANSI paths, so text from a UTF-16 file is converted on the way.
  sources.identify = [utf8](const std::string& location, GameEntry* entry) {
    return IdentifyGame(utf8 ? AnsiFromUtf8(location) : location, *entry);
  };
  // Lets the parser tell a drive or share that is away from a game that is gone.
  sources.rootExists = [utf8](const std::string& root) {
    return GetFileAttributesA((utf8 ? AnsiFromUtf8(root) : root).c_str()) != INVALID_FILE_ATTRIBUTES;
  };
  return ParseGameList(EightBitText(file), sources, &KeptGameValues);
}

bool SaveGameList(const std::string& launcherFolder, const std::vector<GameEntry>& games) {
  std::string path = IniPath(launcherFolder);
  // Read again rather than remembered from the load, because the profile functions may have
  // written settings in between, and the rewrite must carry them over.
  IniFile file = ReadIni(path);
  std::string problem = WriteRefusal(path, file);
  if (!problem.empty()) {
    // Rewriting would lose what could not be read, or leave a file of two encodings.
    ReportProblem(problem);
    return false;
  }
  try {
    const bool utf16 = IsUtf16(file.encoding);
    // Copies, because the text may be re-encoded below while the launcher's own list stays ANSI.
    std::vector<GameEntry> listed = games;
    std::vector<std::string> kept = KeptGameValues;
    if (utf16) {
      // The text of a UTF-16 file is composed as UTF-8, so the ANSI locations must become UTF-8
      // first; mixed, they would turn into wrong characters in the file.
      for (GameEntry& g : listed) g.location = AnsiToUtf8(g.location);
    }
    // Needed only when the file saved differs in kind from the one loaded. Values from an 8-bit
    // games.ini, for example, become UTF-8 when Lanthorn.ini is UTF-16. KeptGameValues itself is
    // not touched, so g_keptUtf8 still describes it.
    if (utf16 != g_keptUtf8) {
      for (std::string& k : kept) k = utf16 ? AnsiToUtf8(k) : AnsiFromUtf8(k);
    }
    std::string text = ComposeGameListFile(EightBitText(file), listed, kept);
    if (utf16)
      text = std::string(ByteOrderMark(file.encoding)) + Utf16FromEightBit(text, IsBigEndian(file.encoding));
    return ReplaceFile(path, text);
  } catch (const std::bad_alloc&) {
    // The last allocation, the temporary file's name, comes before any file is created, so nothing
    // on the disk has changed.
    return false;
  }
}

bool LauncherIniWritable() {
  std::string path = LauncherIniPath();
  // The first 4 KiB are enough here, which keeps the check cheap, as it runs before each key is
  // written.
  return WriteRefusal(path, ReadIni(path, true)).empty();
}

bool WriteLauncherIniValue(const char* section, const char* key, const char* value) {
  // Asked anew each time, since the file can become read-only or be saved in another encoding
  // while the launcher runs.
  if (!LauncherIniWritable()) return false;
  return WritePrivateProfileStringA(section, key, value, LauncherIniPath().c_str()) != 0;
}

void ApplyGameListEdits(LauncherState& state) {
  int count = static_cast<int>(state.games.size());
  // Show goes before Remove, as both indices were taken from the list before any removal.
  // RemoveGameEntry then works out the selection for the shorter list.
  if (g_pendingShow >= 0 && g_pendingShow < count) state.selected = g_pendingShow;
  if (g_pendingRemove >= 0 && g_pendingRemove < count) {
    state.selected = RemoveGameEntry(state.games, state.selected, g_pendingRemove);
    // An index as well, which could point at another game once an entry is gone.
    state.failedEntry = -1;
    if (!SaveGameList(LauncherFolder(), state.games) && !g_gameListProblem.empty())
      SetStatusMessage(state, g_gameListProblem, true);
  }
  // Cleared even when out of range, so an old index can't hit a different entry on a later frame.
  g_pendingShow = -1;
  g_pendingRemove = -1;
}

namespace {

// Asks before an entry leaves the list, naming the game and where it is.
void DrawRemoveQuestion(LauncherState& state, ImGuiID list) {
  const float s = InterfaceScale;
  // A page and the "Your games" window can both draw the list in one frame; without this test each
  // would try to show the question.
  if (list != g_removeAskedBy) return;
  // The list may have become shorter while the question was open.
  if (g_removeAsked >= static_cast<int>(state.games.size())) g_removeAsked = -1;
  // Opened here rather than at the button: ImGui derives a popup's ID from the ID stack, and the
  // button sits inside PushID(i), where the same name gives another ID.
  if (g_removeAsked >= 0 && !ImGui::IsPopupOpen("Remove from the list?")) ImGui::OpenPopup("Remove from the list?");
  ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowSize(ImVec2(std::min(560 * s, display.x - 40 * s), 0));
  ImGui::SetNextWindowPos(ImVec2(display.x / 2, display.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal("Remove from the list?", nullptr,
                              ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoTitleBar)) {
    // The popup was closed by other means, so the question is dropped instead of reopening on the
    // next frame.
    g_removeAsked = -1;
    return;
  }
  // The entry vanished while its popup was still open, so the popup is closed before the index is
  // used.
  if (g_removeAsked < 0) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  g_removeAskedFrame = ImGui::GetFrameCount();
  const GameEntry& g = state.games[static_cast<size_t>(g_removeAsked)];
  DrawSectionHeading("Remove from the list?");
  ImGui::TextWrapped("Remove %s from your games?", Translate(GameKindTitle(g.kind)));
  PushInterfaceFont(SmallFont);
  ImGui::PushStyleColor(ImGuiCol_Text, ThemeDimText);
  std::string where = AnsiToUtf8(g.location) + (g.isDiscImage ? "  (disc image)" : "");
  ImGui::TextWrapped("%s", where.c_str());
  ImGui::PopStyleColor();
  ImGui::PopFont();
  ImGui::TextWrapped("Its files stay where they are; you can add it again later.");
  ImGui::Dummy(ImVec2(0, 8 * s));
  // "Keep it" comes first and has the focus, so that Enter or A keeps the game.
  if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
  bool keep = StyledSmallButton("Keep it", 150 * s);
  ImGui::SameLine(0, 12 * s);
  bool remove = StyledSmallButton("Remove", 150 * s);
  if (remove) {
    // Only notes the answer. The list is changed later by ApplyGameListEdits, as the caller is
    // still drawing from it.
    g_pendingRemove = g_removeAsked;
    g_removeAsked = -1;
    ImGui::CloseCurrentPopup();
  } else if (keep || BackPressed()) {
    g_removeAsked = -1;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

}  // namespace

// The frame test covers the moment of the answer: g_removeAsked is already -1, but the same Back
// press must not close the window below as well.
bool RemoveQuestionOpen() { return g_removeAsked >= 0 || g_removeAskedFrame == ImGui::GetFrameCount(); }

void DrawGameList(LauncherState& state) {
  const float s = InterfaceScale;
  DrawSectionHeading("Your games");
  // The ID depends on the window being drawn, so the page's list and the window's list get
  // different values.
  const ImGuiID list = ImGui::GetID("##gamelist");
  for (int i = 0; i < static_cast<int>(state.games.size()); ++i) {
    const GameEntry& g = state.games[i];
    // Every row has buttons with the same labels; the index keeps their IDs apart.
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
    // The PC copy in state.pcFolder can't be removed here. When it is also the selected entry, its
    // row has no buttons at all.
    bool isCurrentPc = g.kind == kKindQuennetPc && SamePathText(g.location, state.pcFolder);
    // "Show" keeps its place, shown disabled for the entry already shown, so that "Remove from
    // list" never moves under the pointer that has just pressed "Show".
    if (!isSelected || !isCurrentPc) {
      if (StyledSmallButton("Show", 0, 0, !isSelected)) {
        g_pendingShow = i;
        // Inside the "Your games" window this closes it, so that the chosen game can be seen.
        ImGui::CloseCurrentPopup();
      }
    }
    if (!isCurrentPc) {
      // Continues the line of "Show", which is certain to be there: an entry that isn't the
      // current PC copy always passes the test above.
      ImGui::SameLine();
      if (StyledSmallButton("Remove from list")) {
        g_removeAsked = i;
        g_removeAskedBy = list;
      }
    }
    ImGui::PopID();
  }
  // Drawn after the loop, outside PushID(i), so the popup has the same ID whichever row asked.
  DrawRemoveQuestion(state, list);
  ImGui::Spacing();
  if (StyledSmallButton("Add a game folder...")) {
    std::string folder;
    // Adding happens after the loop too, so a growing list can't invalidate the entry reference
    // used in a row.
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
  // Read from the window each frame, because fullscreen can also be switched without this
  // checkbox.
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
    WriteLauncherIniValue("Updates", "Check", check ? "1" : "0");
    // Ticking the box starts a check at once instead of waiting for the next start.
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
  // Room for the text, the square arrow button, which is as wide as the frame is high, the padding
  // on both sides and a small reserve.
  ImGui::SetNextItemWidth(widest + ImGui::GetFrameHeight() + ImGui::GetStyle().FramePadding.x * 2 + 4 * s);
  if (ImGui::BeginCombo("##bgshow", kBackdropChoices[choice])) {
    for (int i = 0; i < 4; ++i) {
      // Choosing the current entry again neither writes the file nor resets the backdrop.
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
    // Makes the folder and any missing parents first, as there would be nothing to open otherwise.
    // One that already exists is fine, so the result is ignored.
    SHCreateDirectoryExA(nullptr, folder.c_str(), nullptr);
    ShellExecuteA(nullptr, "open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  }
  ImGui::SameLine();
  if (StyledSmallButton("Shuffle")) state.backdrop.kind = -1;

  // Opened at the same ID level as its BeginPopupModal below; inside another PushID or child
  // window the two would not match.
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
  // Keeps a margin in a small window: at scale 1 a display 700 wide gives 660 instead of 720.
  ImGui::SetNextWindowSize(ImVec2(std::min(720 * s, display.x - 40 * s), std::min(620 * s, display.y - 40 * s)));
  if (ImGui::BeginPopupModal("Your games", nullptr, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove)) {
    // The height held back for the Close button. The negative child height below means "all but
    // this much", so the button stays visible while the list scrolls.
    float below = ImGui::GetFrameHeightWithSpacing() + 6 * s;
    ImGui::BeginChild("lo", ImVec2(0, -below), ImGuiChildFlags_NavFlattened);
    DrawGameList(state);
    ImGui::EndChild();
    // Back answers the removal question first, when one is open.
    if (StyledSmallButton("Close", 150 * s) || (!RemoveQuestionOpen() && BackPressed())) ImGui::CloseCurrentPopup();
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

// Must name the same file as IniPath, as settings and games list share it. The folder is needed:
// the profile functions look for a bare file name in the Windows folder.
std::string LauncherIniPath() { return LauncherFolder() + "\\Lanthorn.ini"; }
