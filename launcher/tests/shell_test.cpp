// The launcher shell under Wine: game identification, disc images and SHA-1 against the
// fixtures and values that make_fixtures.py computed on its own; the games list in Lanthorn.ini;
// the shell services and the file helpers.
//
// The program runs from a folder of its own (its "launcher folder"), so that what it writes
// there as Lanthorn.ini touches nothing else.
#include <windows.h>
#include <shellapi.h>

#include <SDL3/SDL.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/file_helpers.h"
#include "fix/game_files.h"
#include "fix/pc_folder.h"
#include "front/front.h"
#include "imgui.h"
#include "launcher_tests.h"
#include "ports/ports.h"
#include "shell/games_list_text.h"
#include "shell/identify.h"
#include "shell/settings_file.h"
#include "shell/shell_services.h"
#include "shell/state.h"
#include "shell/xinput_pin.h"

namespace {


// No trailing backslash is expected in the variable, since both users of this add their own and
// the tests compare locations as plain text.
std::string Fixtures() { return EnvPath("LANTHORN_FIXTURES"); }

// Every '/' in the joined path becomes '\', the root's too, so "images/none.iso" ends as
// "\images\none.iso". The manifest and the tests can then write either slash and still compare
// equal to what the launcher stores.
std::string FixturePath(const std::string& relative) {
  std::string p = Fixtures() + "\\" + relative;
  for (char& c : p) {
    if (c == '/') c = '\\';
  }
  return p;
}

// Reads manifest.tsv again on each call and keeps the rows whose first field is the kind, so a
// test's own data starts at r[1]. A missing manifest gives no rows rather than an error; that is
// why the callers assert a minimum count first, as a loop over nothing would pass.
std::vector<std::vector<std::string>> Manifest(const std::string& kind) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(Fixtures() + "\\manifest.tsv");
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream s(line);
    std::string f;
    while (std::getline(s, f, '\t')) fields.push_back(f);
    // getline gives no last field after a closing tab: "a\tb\t" splits into two fields, not three.
    // Adding the empty one keeps the column count fixed, which the size check in the
    // identification test relies on.
    if (line.back() == '\t') fields.push_back("");
    if (!fields.empty() && fields[0] == kind) rows.push_back(fields);
  }
  return rows;
}

// Two digits make one byte, so "41" gives "A"; an odd last digit is dropped and an empty string
// stays empty. In hex a title can hold tabs or bytes beyond ASCII without upsetting the
// tab-separated rows.
std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

using launcher_test::Read;
using launcher_test::Write;

// A fresh, empty work folder for one test.
std::string WorkFolder(const std::string& name) {
  std::string f = EnvPath("LANTHORN_TEST_WORK") + "\\" + name;
  // Removed with the wide shell functions: an earlier run may have left names beyond ANSI.
  std::wstring from = AnsiToWide(f) + L'\0';
  SHFILEOPSTRUCTW op = {};
  op.wFunc = FO_DELETE;
  // The shell reads pFrom as a list of names closed by an empty one, so it needs two zeros at the
  // end: one was appended to the string, c_str() supplies the other.
  op.pFrom = from.c_str();
  op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
  // The result is ignored because on a first run there is nothing to delete; the flags keep that
  // failure from opening a dialog that would hold up the test run.
  SHFileOperationW(&op);
  // CreateDirectoryA makes one level only, so the parent has to come first. It fails harmlessly
  // when the parent is already there.
  CreateDirectoryA(EnvPath("LANTHORN_TEST_WORK").c_str(), nullptr);
  CreateDirectoryA(f.c_str(), nullptr);
  return f;
}

// True for files and folders alike, unlike FileExists, which refuses folders.
bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

TEST(Identification, FoldersExecutablesAndDiscImages) {
  auto rows = Manifest("identify");
  ASSERT_GT(rows.size(), 30u) << "no fixtures in " << Fixtures();
  for (const auto& r : rows) {
    // An ASSERT rather than an EXPECT, because the checks below index up to r[7].
    ASSERT_EQ(r.size(), 8u) << r[1];
    GameEntry e;
    // A leftover title shows whether IdentifyGame sets the field itself: a row that expects
    // another title, or none, fails if "stale" survives.
    e.title = "stale";
    GameKind kind = IdentifyGame(FixturePath(r[1]), e);
    SCOPED_TRACE(r[1]);
    EXPECT_EQ(kind, std::stoi(r[2]));
    EXPECT_EQ(e.kind, kind);
    EXPECT_EQ(e.isDiscImage, r[3] == "1");
    EXPECT_EQ(e.titleId, std::stoul(r[4], nullptr, 16));
    EXPECT_EQ(e.regionFlags, std::stoul(r[5]));
    EXPECT_EQ(e.title, FromHex(r[6]));
    // The stored location can differ from the path given, so it has a column of its own; a path to
    // a default.xbe, for one, is stored as its folder.
    EXPECT_EQ(e.location, FixturePath(r[7]));
  }
  GameEntry root;
  IdentifyGame("Z:\\", root);
  EXPECT_EQ(root.location, "Z:\\");  // a drive root keeps its backslash
}

TEST(DiscImages, FilesByInnerPath) {
  auto rows = Manifest("find");
  ASSERT_GT(rows.size(), 20u);
  for (const auto& r : rows) {
    SCOPED_TRACE(r[1] + " " + r[2]);
    // Arbitrary non-zero values, so that a write to the outputs on failure would show.
    uint64_t offset = 12345;
    uint32_t size = 678;
    bool found = FindFileInDiscImage(FixturePath(r[1]), r[2], &offset, &size);
    EXPECT_EQ(found, r[3] == "1");
    if (found) {
      EXPECT_EQ(offset, std::stoull(r[4]));
      EXPECT_EQ(size, std::stoul(r[5]));
    } else {
      EXPECT_EQ(offset, 12345u);  // outputs are written only on success
      EXPECT_EQ(size, 678u);
    }
  }
  uint64_t offset = 0;
  uint32_t size = 0;
  // An image that doesn't exist is reported as not found, the same as a file missing inside a real
  // image.
  EXPECT_FALSE(FindFileInDiscImage(FixturePath("images/none.iso"), "default.xbe", &offset, &size));
}

TEST(DiscImages, Sha1OfTheConsoleExecutable) {
  auto rows = Manifest("sha1");
  ASSERT_GT(rows.size(), 8u);
  for (const auto& r : rows) {
    SCOPED_TRACE(r[1]);
    GameEntry e;
    // Only the location and the disc flag are filled in, so the hash must not depend on the entry
    // having been identified first.
    e.location = FixturePath(r[1]);
    e.isDiscImage = r[2] == "1";
    // "-" in the manifest stands for no hash, which HashXbeSha1 reports as an empty string.
    EXPECT_EQ(HashXbeSha1(e), r[3] == "-" ? std::string() : r[3]);
  }
}

TEST(GamesList, RoundTripThroughLanthornIni) {
  std::string home = WorkFolder("games_list");
  std::string ini = home + "\\Lanthorn.ini";
  std::string pc = FixturePath("folders/pc");
  std::string saldris = FixturePath("folders/saldris");
  std::string belmarkImage = FixturePath("images/belmark_fd90000.iso");
  std::string upper = saldris;
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  Write(ini,
            "[Launcher]\r\nWidth=1000\r\n; a note of the user\r\n[Games]\r\n"
            "Game = quennet-pc|" + pc + "\r\n"
            "Game = saldris-xbox|" + saldris + "\\\r\n"
            "Game = saldris-xbox|" + upper + "\r\n"           // the same folder in capitals
            "Game = belmark-xbox|" + belmarkImage + "\r\n"
            "Game = olvorn-xbox|" + saldris + "x\r\n"         // nothing there on a present drive
            "Game = olvorn-xbox|Q:\\Unplugged\\Olvorn\r\n"   // a drive that isn't there
            "Game = quennet-xbox|" + pc + "\r\n"              // the PC edition under another kind
            "[Journey]\r\nTitle=Wanderer\r\n");
  std::vector<GameEntry> games = LoadGameList(home);
  // Seven lines come down to three games: the two Saldris lines are one folder, the "x" folder is
  // missing and dropped, the Q: line is set aside, and the PC folder listed as quennet-xbox is
  // identified as the PC edition already there.
  ASSERT_EQ(games.size(), 3u);
  EXPECT_EQ(games[0].kind, kKindQuennetPc);
  EXPECT_EQ(games[0].location, pc);
  EXPECT_EQ(games[1].kind, kKindSaldrisXbox);
  // Of two spellings of the same folder the later one wins, while the entry keeps the place of the
  // first.
  EXPECT_EQ(games[1].location, upper);
  EXPECT_EQ(games[1].titleId, 0x7A3C0103u);
  EXPECT_EQ(games[2].kind, kKindBelmarkXbox);
  EXPECT_TRUE(games[2].isDiscImage);
  // Only the absent drive's line is kept for saving, since its game may come back; the missing
  // folder on a present drive is forgotten.
  EXPECT_EQ(KeptGameValues, std::vector<std::string>{"olvorn-xbox|Q:\\Unplugged\\Olvorn"});

  // A key written meanwhile through the profile functions survives the rewrite.
  WritePrivateProfileStringA("Launcher", "Height", "700", ini.c_str());
  GameEntry added;
  ASSERT_EQ(IdentifyGame(FixturePath("images/olvorn_89d80000.iso"), added), kKindOlvornXbox);
  // The return value is the entry's index: 0 to 2 were taken, so a new game lands at 3.
  EXPECT_EQ(AddOrUpdateGameEntry(games, added), 3);
  ASSERT_TRUE(SaveGameList(home, games));
  // The new text is first written beside the list as ".new"; after a successful save nothing of it
  // may remain.
  EXPECT_FALSE(Exists(ini + ".new"));
  // The list is rewritten where it stands; every other line stays, the user's note too.
  EXPECT_EQ(Read(ini),
            "[Launcher]\r\nWidth=1000\r\n; a note of the user\r\nHeight=700\r\n"
            "[Games]\r\n"
            "Game = quennet-pc|" + pc + "\r\n"
            "Game = saldris-xbox|" + upper + "\r\n"
            "Game = belmark-xbox|" + belmarkImage + "\r\n"
            "Game = olvorn-xbox|" + added.location + "\r\n"
            "Game = olvorn-xbox|Q:\\Unplugged\\Olvorn\r\n"
            "[Journey]\r\nTitle=Wanderer\r\n");
  char value[16] = {};
  // Reading through the profile functions as well shows that the rewritten file still works for
  // the other code that uses them.
  GetPrivateProfileStringA("Launcher", "Height", "", value, sizeof(value), ini.c_str());
  EXPECT_STREQ(value, "700");

  // Read back: the same list, and the unplugged drive's line stays.
  std::vector<GameEntry> again = LoadGameList(home);
  ASSERT_EQ(again.size(), 4u);
  for (size_t i = 0; i < again.size(); ++i) EXPECT_EQ(again[i].location, games[i].location);
  // Still one after a second load: the kept lines are replaced on each load, not added to, or
  // every save would write the Q: line once more.
  EXPECT_EQ(KeptGameValues.size(), 1u);
  ASSERT_TRUE(SaveGameList(home, again));
  EXPECT_NE(Read(ini).find("Game = olvorn-xbox|Q:\\Unplugged\\Olvorn\r\n"), std::string::npos);
}

TEST(GamesList, OlderFileAndRefusals) {
  std::string home = WorkFolder("games_list_old");
  CreateDirectoryA((home + "\\QuennetFix").c_str(), nullptr);
  // The older list sits in a QuennetFix subfolder and is read here because the home folder has no
  // Lanthorn.ini.
  Write(home + "\\QuennetFix\\games.ini", "[Games]\r\nGame=quennet-pc|" + FixturePath("folders/pc") + "\r\n");
  EXPECT_EQ(LoadGameList(home).size(), 1u);
  EXPECT_TRUE(LoadGameList(WorkFolder("games_list_none")).empty());

  // A runaway Lanthorn.ini is neither read nor rewritten, and the user is told.
  std::string big = WorkFolder("games_list_big");
  // 17 << 20 is 17,825,792 bytes of comment, just over the limit of 16,777,216. A valid game
  // stands in front of it, so an empty result means the file was refused and not merely that it
  // listed nothing.
  std::string text = "[Games]\r\nGame = quennet-pc|" + FixturePath("folders/pc") + "\r\n" +
                     std::string(17u << 20, ';') + "\r\n";
  Write(big + "\\Lanthorn.ini", text);
  EXPECT_TRUE(LoadGameList(big).empty());
  EXPECT_NE(GameListProblem().find("larger than 16 MiB"), std::string::npos);
  EXPECT_FALSE(SaveGameList(big, {}));
  EXPECT_EQ(Read(big + "\\Lanthorn.ini").size(), text.size());

  // A file held open without sharing can't be read: the list is not rewritten over it.
  std::string locked = WorkFolder("games_list_locked");
  Write(locked + "\\Lanthorn.ini", "[Journey]\r\nTitle=x\r\n");
  // Share mode 0 makes every other open fail until the handle is closed, so CloseHandle must come
  // before the final Read.
  HANDLE hold = CreateFileA((locked + "\\Lanthorn.ini").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(hold, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(SaveGameList(locked, {}));
  CloseHandle(hold);
  EXPECT_EQ(Read(locked + "\\Lanthorn.ini"), "[Journey]\r\nTitle=x\r\n");

  // When the new file can't be written the old one stays whole.
  std::string blocked = WorkFolder("games_list_blocked");
  Write(blocked + "\\Lanthorn.ini", "[Launcher]\r\nWidth=900\r\n");
  // A folder under the temporary file's name makes it impossible to create that file, which stands
  // in for a failed write.
  CreateDirectoryA((blocked + "\\Lanthorn.ini.new").c_str(), nullptr);
  GameEntry e;
  IdentifyGame(FixturePath("folders/pc"), e);
  EXPECT_FALSE(SaveGameList(blocked, {e}));
  EXPECT_EQ(Read(blocked + "\\Lanthorn.ini"), "[Launcher]\r\nWidth=900\r\n");
}

// Lanthorn.ini as Notepad saves it ("Unicode"), and files the launcher must leave alone.
TEST(GamesList, Utf16AndFilesLeftAsTheyAre) {
  std::string pc = FixturePath("folders/pc");
  GameEntry e;
  ASSERT_EQ(IdentifyGame(pc, e), kKindQuennetPc);
  // Writes each 16-bit unit low byte first, so U+2603 becomes 03 26, with the mark FF FE in front
  // if asked. The result is compared with the file byte for byte.
  auto utf16 = [](const std::wstring& w, bool mark) {
    std::string b = mark ? "\xFF\xFE" : "";
    for (wchar_t c : w) b += static_cast<char>(c & 0xFF), b += static_cast<char>(c >> 8);
    return b;
  };
  std::string home = WorkFolder("games_list_utf16");
  std::string ini = home + "\\Lanthorn.ini";
  // The snowman is missing from the usual Western code pages, so a detour through 8-bit text
  // during the save would show up as a changed title.
  const std::wstring text = L"[Launcher]\r\nLanguage=fr\r\n[Journey]\r\nTitle=Caf\u00e9 \u2603\r\n";
  Write(ini, utf16(text, true));
  EXPECT_TRUE(LoadGameList(home).empty());
  // A file without a [Games] section is simply an empty list, not a problem to report.
  EXPECT_TRUE(GameListProblem().empty());
  ASSERT_TRUE(SaveGameList(home, {e}));
  const std::wstring games = L"; Lanthorn's settings: the games it knows about (Game = kind|location) and, under "
                             L"[Ports], a port\r\n; program chosen by hand. Edited by Lanthorn.\r\n[Games]\r\n"
                             L"Game = quennet-pc|" + AnsiToWide(pc) + L"\r\n";
  // With no [Games] section to replace, the new one and its heading go in front of the old text,
  // but behind the byte-order mark.
  EXPECT_EQ(Read(ini), utf16(games + text, true));  // UTF-16 throughout, the mark once
  char value[32] = {};
  GetPrivateProfileStringA("Launcher", "Language", "", value, sizeof value, ini.c_str());
  EXPECT_STREQ(value, "fr");
  ASSERT_EQ(LoadGameList(home).size(), 1u);
  EXPECT_EQ(LoadGameList(home)[0].location, pc);

  // UTF-16 without its mark is read, but the profile functions would write 8-bit text into it: it
  // is left as it is, and so is a read-only file.
  std::string bare = WorkFolder("games_list_bare");
  Write(bare + "\\Lanthorn.ini", utf16(L"[Games]\r\nGame = quennet-pc|" + AnsiToWide(pc) + L"\r\n", false));
  std::string before = Read(bare + "\\Lanthorn.ini");
  EXPECT_EQ(LoadGameList(bare).size(), 1u);
  EXPECT_NE(GameListProblem().find("without a byte-order mark"), std::string::npos) << GameListProblem();
  EXPECT_FALSE(SaveGameList(bare, {}));
  EXPECT_EQ(Read(bare + "\\Lanthorn.ini"), before);
  std::string locked = WorkFolder("games_list_read_only");
  Write(locked + "\\Lanthorn.ini", "[Launcher]\r\nWidth=900\r\n");
  SetFileAttributesA((locked + "\\Lanthorn.ini").c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_FALSE(SaveGameList(locked, {e}));
  EXPECT_NE(GameListProblem().find("is read-only"), std::string::npos) << GameListProblem();
  // Cleared again so that no read-only file is left behind in the work folder.
  SetFileAttributesA((locked + "\\Lanthorn.ini").c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(Read(locked + "\\Lanthorn.ini"), "[Launcher]\r\nWidth=900\r\n");

  // The launcher's own keys go through the same gate.
  Write(LauncherIniPath(), utf16(L"[Launcher]\r\nWidth=900\r\n", false));
  before = Read(LauncherIniPath());
  EXPECT_FALSE(LauncherIniWritable());
  EXPECT_FALSE(WriteLauncherIniValue("Launcher", "Width", "1000"));
  EXPECT_EQ(Read(LauncherIniPath()), before);
  Write(LauncherIniPath(), "[Launcher]\r\nWidth=900\r\n");
  EXPECT_TRUE(WriteLauncherIniValue("Launcher", "Width", "1000"));
  DeleteFileA(LauncherIniPath().c_str());
}

TEST(GamesList, AddingCopiesAndEditsThroughTheLauncherFolder) {
  // These write the program's own Lanthorn.ini, as the launcher does.
  DeleteFileA(LauncherIniPath().c_str());
  ImGui::CreateContext();
  LauncherState state;
  AddGameFromPath(state, FixturePath("folders/quennet/default.xbe"));
  AddGameFromPath(state, FixturePath("images/saldris_18300000.iso"));
  AddGameFromPath(state, FixturePath("FOLDERS/QUENNET"));  // already listed: the same entry
  ASSERT_EQ(state.games.size(), 2u);
  // The repeated add went to the Quennet entry at index 0, and the selection went with it,
  // although Saldris was added in between.
  EXPECT_EQ(state.selected, 0);
  EXPECT_EQ(state.statusText, "Added: Quennet  -  Xbox");
  AddGameFromPath(state, FixturePath("images/not_a_disc.iso"));
  EXPECT_TRUE(state.statusIsError);
  EXPECT_EQ(state.statusText, "That disc image isn't Belmark, Saldris or Quennet for Xbox.");
  AddGameFromPath(state, FixturePath("folders/no_xbe_globscen"));
  // rfind with position 0 tests for a prefix, so the rest of the message is left open.
  EXPECT_EQ(state.statusText.rfind("No supported game there", 0), 0u);
  // An Xbox executable of another title is named as such, not taken for an empty folder.
  AddGameFromPath(state, FixturePath("folders/unknown_plain"));
  EXPECT_TRUE(state.statusIsError);
  EXPECT_EQ(state.statusText, "The default.xbe there is \"Another game\", not a game Lanthorn knows.");
  AddGameFromPath(state, FixturePath("folders/empty_xbe"));
  EXPECT_EQ(state.statusText, "The default.xbe there isn't a game Lanthorn knows.");
  EXPECT_EQ(state.games.size(), 2u);
  std::string saved = Read(LauncherIniPath());
  // The entry was first added as folders/quennet and then again in capitals; the latest spelling
  // is the one saved, as it is when a list is loaded.
  EXPECT_NE(saved.find("Game = quennet-xbox|" + FixturePath("FOLDERS/QUENNET") + "\r\n"), std::string::npos);
  EXPECT_NE(saved.find("Game = saldris-xbox|" + FixturePath("images/saldris_18300000.iso") + "\r\n"),
            std::string::npos);
  ImGui::DestroyContext();

  // Keys of [Launcher] as the profile functions write them.
  WriteLauncherInt("Width", 1000);
  WriteLauncherInt("Offset", -12);
  EXPECT_EQ(ReadLauncherInt("Width", 0), 1000);
  EXPECT_EQ(ReadLauncherInt("Offset", 0), -12);
  // Any number but zero counts as a set flag, so 1000 reads as true; a missing key gives the
  // caller's default either way.
  EXPECT_TRUE(ReadLauncherFlag("Width", false));
  EXPECT_TRUE(ReadLauncherFlag("Missing", true));
  EXPECT_FALSE(ReadLauncherFlag("Missing", false));
  std::string text = Read(LauncherIniPath());
  EXPECT_NE(text.find("[Launcher]\r\nWidth=1000\r\nOffset=-12\r\n"), std::string::npos) << text;
  WritePrivateProfileStringA("Launcher", "Language", "a-language-code-longer-than-31-characters",
                             LauncherIniPath().c_str());
  // The value is cut to the 31 characters asked for, not refused or replaced by a default.
  EXPECT_EQ(ReadLauncherString("Language", 31), "a-language-code-longer-than-31-");
  DeleteFileA(LauncherIniPath().c_str());
}

TEST(PlayShortcut, TagsAreAnExactTable) {
  // Case doesn't matter ("Belmark"), and the short and long forms both work where a game has one
  // edition. Plain "quennet" is refused because it could mean the PC or the Xbox edition, and
  // "saldri" shows that a prefix isn't enough.
  struct Tag { const char* tag; int kind; } tags[] = {
      {"quennet-pc", kKindQuennetPc},   {"quennet-xbox", kKindQuennetXbox}, {"saldris", kKindSaldrisXbox},
      {"Belmark", kKindBelmarkXbox},    {"olvorn", kKindOlvornXbox},        {"saldris-xbox", kKindSaldrisXbox},
      {"olvorn-xbox", kKindOlvornXbox}, {"quennet", kKindNone},             {"", kKindNone},
      {"saldri", kKindNone}};
  for (const Tag& t : tags) EXPECT_EQ(PlayShortcutKind(t.tag), t.kind) << t.tag;
  ImGui::CreateContext();
  LauncherState state;
  GameEntry pc;
  pc.kind = kKindQuennetPc;
  pc.location = "C:\\Games\\Quennet";
  state.games.push_back(pc);
  ResolvePlayShortcut(state, "typo");  // an unknown tag starts nothing, not even the PC edition
  EXPECT_TRUE(state.statusIsError);
  EXPECT_NE(state.statusText.find("\"typo\""), std::string::npos);
  EXPECT_EQ(state.selected, -1);
  // A known tag whose game isn't in the list gets a different message from an unknown tag: it
  // names the game and says how to mend the shortcut.
  ResolvePlayShortcut(state, "belmark");
  EXPECT_EQ(state.statusText, "Belmark  -  Xbox isn't added to Lanthorn any more - add it again, then make a new shortcut.");
  ImGui::DestroyContext();
}

TEST(ShellServices, FoldersAndPaths) {
  char exe[MAX_PATH];
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  std::string folder = exe;
  folder.resize(folder.find_last_of('\\'));
  EXPECT_EQ(LauncherFolder(), folder);
  EXPECT_EQ(LauncherIniPath(), folder + "\\Lanthorn.ini");
  EXPECT_EQ(WideToAnsiPath(L""), "");
  EXPECT_EQ(WideToAnsiPath(L"C:\\Games\\Quennet"), "C:\\Games\\Quennet");

  // A name with characters outside the ANSI code page comes back as its short form, or empty.
  std::string work = WorkFolder("wide");
  std::wstring wide = AnsiToWide(work) + L"\\\x65E5\x672C\x8A9E \x0416";
  ASSERT_TRUE(CreateDirectoryW(wide.c_str(), nullptr));
  std::string ansi = WideToAnsiPath(wide);
  // Both outcomes are accepted, since a short name may not exist on the volume. What must not come
  // back is a path with '?', the usual substitute for a character that can't be converted, as it
  // would name nothing.
  if (!ansi.empty()) {
    EXPECT_EQ(ansi.find('?'), std::string::npos) << ansi;
    EXPECT_TRUE(Exists(ansi)) << ansi;
  }
  // A path that doesn't exist has no short form to fall back on, so the result is empty.
  EXPECT_EQ(WideToAnsiPath(L"Z:\\no\\such\\\x65E5"), "");
  RemoveDirectoryW(wide.c_str());

  EXPECT_TRUE(FolderIsWritable(work));
  EXPECT_TRUE(FolderIsWritable(work + "\\not\\yet\\made"));  // its first existing parent decides
  Write(work + "\\plain.txt", "x");
  EXPECT_FALSE(FolderIsWritable(work + "\\plain.txt"));       // a file is no folder
  EXPECT_FALSE(FolderIsWritable(work + "\\plain.txt\\sub"));  // nor a path through a file
  EXPECT_FALSE(FolderIsWritable("Q:\\Unplugged"));
  // The check for write access must not leave its probe file behind.
  EXPECT_FALSE(Exists(work + "\\quennetfix-write-test.tmp"));

  std::string bytes = "unchanged";
  EXPECT_FALSE(ReadWholeFile(work + "\\missing.bin", bytes));
  EXPECT_EQ(bytes, "unchanged");
  Write(work + "\\empty.bin", "");
  // An empty file is a success with empty contents, which callers can tell from a missing file by
  // the return value alone.
  EXPECT_TRUE(ReadWholeFile(work + "\\empty.bin", bytes));
  EXPECT_EQ(bytes, "");
  std::string big(200000, 'a');
  // A zero byte far into a large file catches code that treats the contents as a C string or stops
  // after a first block.
  big[150000] = '\0';
  Write(work + "\\big.bin", big);
  EXPECT_TRUE(ReadWholeFile(work + "\\big.bin", bytes));
  EXPECT_EQ(bytes, big);
  std::string same;
  EXPECT_TRUE(ReadFileToString(work + "\\big.bin", same));
  EXPECT_EQ(same, big);
  EXPECT_FALSE(ReadFileToString(work + "\\missing.bin", same));
  EXPECT_TRUE(ReadFileToString(work + "\\empty.bin", same));
  EXPECT_EQ(same, "");
  EXPECT_TRUE(FileExists(work + "\\big.bin"));
  EXPECT_FALSE(FileExists(work));
  EXPECT_FALSE(FileExists(work + "\\missing.bin"));
  // Missing parent folders are not created; the write just fails.
  EXPECT_FALSE(WriteFileFromString(work + "\\no\\such\\folder\\f.txt", "x"));
}

TEST(ShellServices, CopyAndDeleteFolders) {
  std::string work = WorkFolder("copy");
  std::string source = work + "\\source";
  CreateDirectoryA(source.c_str(), nullptr);
  CreateDirectoryA((source + "\\sub").c_str(), nullptr);
  Write(source + "\\a.txt", "A");
  Write(source + "\\sub\\b.txt", "B");
  // Neither "deep" nor "chain" exists yet, so the copy has to create the whole chain above the
  // target.
  ASSERT_TRUE(CopyFolderInto(source, work + "\\deep\\chain\\target"));
  EXPECT_EQ(Read(work + "\\deep\\chain\\target\\a.txt"), "A");
  EXPECT_EQ(Read(work + "\\deep\\chain\\target\\sub\\b.txt"), "B");
  EXPECT_TRUE(FolderHasEntries(source));
  CreateDirectoryA((work + "\\empty").c_str(), nullptr);
  EXPECT_FALSE(FolderHasEntries(work + "\\empty"));
  EXPECT_FALSE(FolderHasEntries(work + "\\missing"));

  // Read-only files go too; a link inside the tree is never entered.
  std::string tree = EnvPath("LANTHORN_LINK_TREE");
  // This test deletes the tree, so it has to be built anew before each run; otherwise it stops
  // here.
  ASSERT_TRUE(Exists(tree + "\\inner\\file.txt")) << tree;
  SetFileAttributesA((tree + "\\inner\\file.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  DeleteFolderTree(tree);
  EXPECT_FALSE(Exists(tree + "\\inner"));
  // The link's target lies outside the tree. Following the link while deleting would have taken
  // this file as well.
  EXPECT_TRUE(Exists(EnvPath("LANTHORN_LINK_TARGET") + "\\keep.txt"));

  // Starts at -1 so that the 0 expected below must have been written by ShellCopy.
  int code = -1;
  EXPECT_TRUE(ShellCopy(source + "\\a.txt", work + "\\copied.txt", code));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Read(work + "\\copied.txt"), "A");
  EXPECT_FALSE(ShellCopy(work + "\\missing.txt", work + "\\x.txt", code));
  EXPECT_NE(code, 0);
  EXPECT_TRUE(ShellDeleteTree(work + "\\deep"));
  EXPECT_FALSE(Exists(work + "\\deep"));
}

TEST(ShellServices, SelfDeleteCommand) {
  std::string command, folder;
  ASSERT_TRUE(SelfDeleteCommand("C:\\Games\\Lanthorn\\Lanthorn.exe", &command, &folder));
  EXPECT_EQ(folder, "C:\\Games\\Lanthorn");
  // The command tries up to 30 times: each round waits about a second with ping, deletes both
  // files, and exits once both are gone. The retries are needed because a running program can't be
  // deleted until it has ended. The names are relative, so it must be started with the returned
  // folder as its working folder.
  EXPECT_EQ(command,
            "cmd.exe /c for /l %i in (1,1,30) do (ping -n 2 127.0.0.1 >nul & del /f /q \"Lanthorn.exe\" "
            "\"SDL3.dll\" 2>nul & if not exist \"Lanthorn.exe\" if not exist \"SDL3.dll\" exit)");
  // The folder never enters the command text, so '%' sequences in it expand to nothing.
  ASSERT_TRUE(SelfDeleteCommand("D:\\%i %PATH% & del\\Lanthorn.exe", &command, &folder));
  EXPECT_EQ(command.find("PATH"), std::string::npos);
  EXPECT_EQ(folder, "D:\\%i %PATH% & del");
  ASSERT_TRUE(SelfDeleteCommand("D:\\Lanthorn.exe", &command, &folder));
  // A drive root keeps its backslash, because "D:" alone means the current folder on that drive.
  EXPECT_EQ(folder, "D:\\");
  // The program's name does enter the command, so '%' and parentheses in it are refused. So are a
  // network path, which cmd.exe can't use as its current folder, and a bare name, which has no
  // folder at all.
  EXPECT_FALSE(SelfDeleteCommand("D:\\x\\Lan%i.exe", &command, &folder));
  EXPECT_FALSE(SelfDeleteCommand("D:\\x\\Lan(1).exe", &command, &folder));
  EXPECT_FALSE(SelfDeleteCommand("\\\\server\\share\\Lanthorn.exe", &command, &folder));
  EXPECT_FALSE(SelfDeleteCommand("Lanthorn.exe", &command, &folder));

  // Run it on stand-in files in a folder whose name would mislead the command processor; a file
  // that the counter %i would name if the folder were part of the command stays.
  std::string work = WorkFolder("selfdelete");
  std::string odd = work + "\\a%i b";
  CreateDirectoryA(odd.c_str(), nullptr);
  // With %i at 1, "a%i b" would turn into "a1 b", so the decoy there would be the file deleted.
  CreateDirectoryA((work + "\\a1 b").c_str(), nullptr);
  Write(odd + "\\Lanthorn.exe", "stand-in");
  Write(odd + "\\SDL3.dll", "stand-in");
  Write(odd + "\\keep.txt", "stays");
  Write(work + "\\a1 b\\Lanthorn.exe", "decoy");
  ASSERT_TRUE(SelfDeleteCommand(odd + "\\Lanthorn.exe", &command, &folder));
  char system[MAX_PATH];
  GetSystemDirectoryA(system, MAX_PATH);
  std::string cmd = std::string(system) + "\\cmd.exe";
  STARTUPINFOA si = {sizeof(si)};
  PROCESS_INFORMATION pi = {};
  // The command goes in through data() because CreateProcess wants a buffer it may write to, and
  // the folder goes in separately as the working folder.
  ASSERT_TRUE(CreateProcessA(cmd.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                             folder.c_str(), &si, &pi));
  // 60 seconds is about twice what all 30 rounds take, so a timeout means the command never ended.
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  EXPECT_FALSE(Exists(odd + "\\Lanthorn.exe"));
  EXPECT_FALSE(Exists(odd + "\\SDL3.dll"));
  EXPECT_TRUE(Exists(odd + "\\keep.txt"));
  EXPECT_TRUE(Exists(work + "\\a1 b\\Lanthorn.exe"));
}

TEST(Cleanup, OlderLayoutLeftovers) {
  auto make = [](const std::string& path) {
    std::string p;
    for (size_t i = 0; i < path.size(); ++i) {
      if (path[i] == '\\' && i > 2) CreateDirectoryA(path.substr(0, i).c_str(), nullptr);
    }
    if (path.back() == '\\') {
      CreateDirectoryA(path.c_str(), nullptr);
    } else {
      WriteFileFromString(path, "x");
    }
  };
  // Nothing to clean without kits and the old tool chain: build leftovers stay.
  std::string none = WorkFolder("cleanup_none");
  make(none + "\\SALDRIS-Xbox\\SaldrisPort.exe.build");
  make(none + "\\SALDRIS-Xbox\\build\\obj\\");
  CleanupOldLayoutIn(none);
  EXPECT_TRUE(Exists(none + "\\SALDRIS-Xbox\\SaldrisPort.exe.build"));
  EXPECT_TRUE(Exists(none + "\\SALDRIS-Xbox\\build\\obj"));

  // A kit (here the ARM64 one) whose port isn't installed yet: nothing at all is deleted.
  std::string waiting = WorkFolder("cleanup_waiting");
  make(waiting + "\\kits\\Belmark-Xbox-arm64\\");
  make(waiting + "\\SALDRIS-Xbox\\SaldrisPort.exe.build");
  CleanupOldLayoutIn(waiting);
  EXPECT_TRUE(Exists(waiting + "\\kits\\Belmark-Xbox-arm64"));
  EXPECT_TRUE(Exists(waiting + "\\SALDRIS-Xbox\\SaldrisPort.exe.build"));

  std::string done = WorkFolder("cleanup_done");
  make(done + "\\kits\\SALDRIS-Xbox\\kit.txt");
  make(done + "\\SALDRIS-Xbox\\SaldrisPort.exe");
  make(done + "\\SALDRIS-Xbox\\SaldrisPort.exe.build");
  make(done + "\\SALDRIS-Xbox\\SaldrisPort-arm64.exe.build");
  make(done + "\\SALDRIS-Xbox\\build\\generated.stamp");
  make(done + "\\OLVORN-Xbox\\build\\mine.txt");  // none of the three markers: kept
  make(done + "\\tools\\llvm-mingw\\bin\\clang.exe");
  make(done + "\\tools\\other.txt");
  make(done + "\\kits\\Belmark-Xbox-arm64\\kit.txt");
  make(done + "\\Belmark-Xbox\\BelmarkPort.exe");
  make(done + "\\kits\\mine\\notes.txt");  // the user's own, in a folder that happens to be called kits
  CleanupOldLayoutIn(done);
  EXPECT_FALSE(Exists(done + "\\kits\\SALDRIS-Xbox"));
  EXPECT_FALSE(Exists(done + "\\kits\\Belmark-Xbox-arm64"));
  EXPECT_TRUE(Exists(done + "\\kits\\mine\\notes.txt"));
  EXPECT_TRUE(Exists(done + "\\SALDRIS-Xbox\\SaldrisPort.exe"));
  EXPECT_FALSE(Exists(done + "\\SALDRIS-Xbox\\SaldrisPort.exe.build"));
  EXPECT_FALSE(Exists(done + "\\SALDRIS-Xbox\\SaldrisPort-arm64.exe.build"));
  EXPECT_FALSE(Exists(done + "\\SALDRIS-Xbox\\build"));
  EXPECT_TRUE(Exists(done + "\\OLVORN-Xbox\\build\\mine.txt"));
  EXPECT_FALSE(Exists(done + "\\tools\\llvm-mingw"));
  EXPECT_TRUE(Exists(done + "\\tools\\other.txt"));  // tools holds more: it stays

  // A kits folder of the user's own, with no kit of a port in it: all of it stays.
  std::string own = WorkFolder("cleanup_own");
  make(own + "\\kits\\photos\\a.jpg");
  make(own + "\\kits\\list.txt");
  CleanupOldLayoutIn(own);
  EXPECT_TRUE(Exists(own + "\\kits\\photos\\a.jpg"));
  EXPECT_TRUE(Exists(own + "\\kits\\list.txt"));

  // Only the ports' kits there: the folder goes with them.
  std::string kits = WorkFolder("cleanup_kits");
  make(kits + "\\kits\\OLVORN-Xbox\\kit.txt");
  make(kits + "\\OLVORN-Xbox\\OlvornPort.exe");
  CleanupOldLayoutIn(kits);
  EXPECT_FALSE(Exists(kits + "\\kits"));

  std::string tools = WorkFolder("cleanup_tools");
  make(tools + "\\tools\\llvm-mingw\\x.txt");
  CleanupOldLayoutIn(tools);
  EXPECT_FALSE(Exists(tools + "\\tools"));  // empty now: removed
}

// SDL frees the XInput library when its pads' subsystem quits (the launcher quits it whenever a game
// starts): an XInput thread still in its code then runs unmapped memory. Pinned, it stays loaded.
TEST(Pads, TheXInputLibraryStaysLoadedWhenSdlQuitsItsPads) {
  ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD)) << SDL_GetError();
  ASSERT_NE(GetModuleHandleW(L"XInput1_4.dll"), nullptr);
  SDL_Quit();
  ASSERT_EQ(GetModuleHandleW(L"XInput1_4.dll"), nullptr) << "without the pin SDL unloads it";

  ASSERT_TRUE(PinXInputLibrary());
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD)) << SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
    SDL_Quit();
    EXPECT_NE(GetModuleHandleW(L"XInput1_4.dll"), nullptr) << "round " << round;
  }
}
