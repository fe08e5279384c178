// The games list as Lanthorn.ini holds it, the game kinds and regions, and the record's port slots.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/game_entry.h"
#include "ports/ports.h"
#include "shell/games_list_text.h"
#include "shell/state.h"

namespace {

// A file system of a few known locations for ParseGameList.
struct FakeDisk {
  std::map<std::string, GameKind> games;  // location -> kind
  std::vector<std::string> roots;         // roots that exist

  // Both callbacks hold a pointer to this FakeDisk, so it must outlive the sources it returns.
  // Locations are compared exactly, letter case included.
  GameListSources Sources() {
    GameListSources s;
    // The entry is reset first, so nothing of an earlier call remains in it. An unknown location
    // gives kKindNone but still fills in the location.
    s.identify = [this](const std::string& location, GameEntry* e) {
      *e = GameEntry{};
      e->location = location;
      auto it = games.find(location);
      e->kind = it == games.end() ? kKindNone : it->second;
      return e->kind;
    };
    s.rootExists = [this](const std::string& root) {
      for (const std::string& r : roots) {
        if (r == root) return true;
      }
      return false;
    };
    return s;
  }
};

// Reduces a list to its locations, in order, so one comparison checks the entries, their order and
// the spelling that was kept.
std::vector<std::string> Locations(const std::vector<GameEntry>& games) {
  std::vector<std::string> out;
  for (const GameEntry& g : games) out.push_back(g.location);
  return out;
}

}  // namespace

TEST(GameKinds, WordsTitlesAndRegions) {
  // The place of a word in this array is its kind number, so adding or reordering kinds means
  // changing it here as well.
  const char* words[] = {"none", "quennet-pc", "quennet-xbox", "saldris-xbox", "belmark-xbox", "olvorn-xbox"};
  for (int k = 0; k <= 5; ++k) {
    EXPECT_STREQ(GameKindWord(k), words[k]);
    if (k > 0) EXPECT_EQ(GameKindFromWord(words[k]), k);
  }
  // Words match in any letter case but only as a whole: the game's name without its platform is no
  // kind.
  EXPECT_EQ(GameKindFromWord("SALDRIS-Xbox"), kKindSaldrisXbox);
  EXPECT_EQ(GameKindFromWord("saldris"), kKindNone);
  // 6 is the first number past the table. It gets the same word and title as kind 0, so a bad
  // number cannot read outside the table.
  EXPECT_STREQ(GameKindWord(6), "none");
  EXPECT_STREQ(GameKindTitle(1), "Quennet  -  PC");
  EXPECT_STREQ(GameKindTitle(5), "Olvorn  -  Xbox");
  EXPECT_STREQ(GameKindTitle(0), "Unknown game");
  EXPECT_STREQ(GameKindTitle(6), "Unknown game");
  EXPECT_STREQ(GameKindPlatform(0), "");
  EXPECT_STREQ(GameKindPlatform(1), "PC");
  EXPECT_STREQ(GameKindPlatform(4), "Xbox");
  EXPECT_TRUE(IsPcKind(1));
  EXPECT_FALSE(IsPcKind(2));
  EXPECT_EQ(KindForTitleId(0x7A3C0104), kKindQuennetXbox);
  EXPECT_EQ(KindForTitleId(0x7A3C0103), kKindSaldrisXbox);
  EXPECT_EQ(KindForTitleId(0x7A3C0102), kKindBelmarkXbox);
  EXPECT_EQ(KindForTitleId(0x7A3C0101), kKindOlvornXbox);
  EXPECT_EQ(KindForTitleId(0), kKindNone);
  // Bit 1 is US, 2 Japanese and 4 European, and the US bit decides: 7 counts as US and is
  // supported. Without it, two regions together, as in 6, are only "non-US". The top bit is no
  // region, so 0x80000004 reads as European and 0x80000000 as unknown.
  struct Region { uint32_t bits; const char* name; bool supported; } regions[] = {
      {1, "US", true},          {7, "US", true},        {2, "Japanese", false}, {4, "European", false},
      {6, "non-US", false},     {0, "unknown-region", false}, {0x80000000u, "unknown-region", false},
      {0x80000004u, "European", false}, {0x80000001u, "US", true}};
  for (const Region& r : regions) {
    GameEntry e;
    e.kind = kKindSaldrisXbox;
    e.regionFlags = r.bits;
    EXPECT_STREQ(RegionName(e), r.name) << r.bits;
    EXPECT_EQ(IsSupportedRelease(e), r.supported) << r.bits;
  }
  // The PC entry has no region flags set and still counts as supported, unlike the Xbox entry with
  // flags 0 above.
  GameEntry pc;
  pc.kind = kKindQuennetPc;
  EXPECT_TRUE(IsSupportedRelease(pc));
}

TEST(GamesList, GameLinesAndRoots) {
  std::string v;
  // Spaces around the value and the line end are dropped, while the bar and the backslashes stay
  // as written.
  EXPECT_TRUE(GameLineValue("Game = quennet-pc|C:\\Q  \r\n", &v));
  EXPECT_EQ(v, "quennet-pc|C:\\Q");
  EXPECT_TRUE(GameLineValue("gAmEs=x", &v));  // the first four characters decide
  EXPECT_EQ(v, "x");
  EXPECT_FALSE(GameLineValue("Game quennet-pc|C:\\Q", &v));
  EXPECT_FALSE(GameLineValue("; Game = x|y", &v));
  EXPECT_FALSE(GameLineValue("Gam", &v));
  std::string word, location;
  // Only the first bar separates, so a later one remains part of the location.
  EXPECT_TRUE(SplitGameValue("belmark-xbox|D:\\B|x", &word, &location));
  EXPECT_EQ(word, "belmark-xbox");
  EXPECT_EQ(location, "D:\\B|x");
  EXPECT_FALSE(SplitGameValue("belmark-xbox", &word, &location));
  // The root is what must exist before a missing game counts as gone: a drive with its backslash,
  // or server and share together. A share with nothing after it comes back without a closing
  // backslash, and a relative path has no root.
  EXPECT_EQ(LocationRoot("D:\\Games\\B"), "D:\\");
  EXPECT_EQ(LocationRoot("d:"), "d:\\");
  EXPECT_EQ(LocationRoot("\\\\server\\share\\Games\\B"), "\\\\server\\share\\");
  EXPECT_EQ(LocationRoot("\\\\server\\share"), "\\\\server\\share");
  EXPECT_EQ(LocationRoot("\\\\server"), "\\\\server");
  EXPECT_EQ(LocationRoot("relative\\x"), "");
}

TEST(GamesList, LoadKeepsKnownGamesAndUnreachableDrives) {
  FakeDisk disk;
  // Quennet is listed in both spellings because this disk compares exactly; with one of them, the
  // other line would be dropped as unknown instead of being merged.
  disk.games = {{"C:\\Games\\Quennet", kKindQuennetPc},   {"c:\\games\\QUENNET", kKindQuennetPc},
                {"C:\\Games\\Saldris", kKindSaldrisXbox}, {"C:\\Games\\Belmark.iso", kKindBelmarkXbox}};
  // Only C: exists. The E: drive and the network share are therefore out of reach, and their lines
  // must survive.
  disk.roots = {"C:\\"};
  std::string text =
      "\xEF\xBB\xBF[Games]\r\n"                          // after a byte-order mark
      "Game = quennet-pc|C:\\Games\\Quennet\r\n"
      "Game = quennet-pc|c:\\games\\QUENNET\r\n"        // the same folder in other letters: one entry
      "Game = belmark-xbox|C:\\Games\\Saldris\r\n"       // identifies as another game: dropped
      "Game = nonsense|C:\\Games\\Belmark.iso\r\n"       // unknown word of a known game: dropped
      "Game = saldris-xbox\r\n"                          // no bar: dropped
      "Game = olvorn-xbox|C:\\Gone\r\n"                  // the drive is there, the game is not: dropped
      "Game = olvorn-xbox|E:\\Olvorn\r\n"                // the drive is missing: kept as it is
      "Game = olvorn-xbox|e:\\OLVORN\r\n"                // the same kept location once
      "Game = quennet-xbox|\\\\nas\\games\\Quennet\r\n"  // the share is missing: kept
      "  [Launcher]\r\n"                                 // an indented section ends the list
      "Game = saldris-xbox|C:\\Games\\Saldris\r\n"       // a Game key of another section is none of ours
      "[games]\n"                                        // the section again, in other letters
      "  game = belmark-xbox|C:\\Games\\Belmark.iso\n"   // indented, as the profile functions read it
      "Game = quennet-pc|C:\\" + std::string(1100, 'x') + "\r\n";  // longer than any Game line of ours
  std::vector<std::string> kept;
  std::vector<GameEntry> games = ParseGameList(text, disk.Sources(), &kept);
  // For a known game listed twice, the later line updates the entry in its first place, so the
  // spelling of the second line is the one that remains.
  EXPECT_EQ(Locations(games), (std::vector<std::string>{"c:\\games\\QUENNET", "C:\\Games\\Belmark.iso"}));
  // Unreachable games are kept as kind|location text rather than as entries, and here the first
  // spelling stays: E:\Olvorn, not e:\OLVORN.
  EXPECT_EQ(kept, (std::vector<std::string>{"olvorn-xbox|E:\\Olvorn", "quennet-xbox|\\\\nas\\games\\Quennet"}));
}

// The rewrite as the user meets it: every line outside the games list where it was, byte for byte,
// and a second save the same as the first.
TEST(GamesList, SavedFileKeepsEveryOtherLineInPlace) {
  std::vector<GameEntry> games(2);
  games[0].kind = kKindQuennetPc;
  games[0].location = "C:\\Games\\Quennet";
  // A kind the table does not know is written with the word "none", as the list below shows, and
  // its location is not lost.
  games[1].kind = 9;  // outside the table
  games[1].location = "C:\\Odd";
  // c:\odd is the listed C:\Odd in other letters, so this kept line must not be written again
  // beside it.
  const std::vector<std::string> kept = {"olvorn-xbox|E:\\Olvorn", "saldris-xbox|c:\\odd"};  // the second is listed
  const std::string header =
      "; Lanthorn's settings: the games it knows about (Game = kind|location) and, under [Ports], a port\r\n"
      "; program chosen by hand. Edited by Lanthorn.\r\n[Games]\r\n";
  const std::string list = "Game = quennet-pc|C:\\Games\\Quennet\r\nGame = none|C:\\Odd\r\nGame = olvorn-xbox|E:\\Olvorn\r\n";
  std::string lf = list;
  // Each pass removes one carriage return, so the search runs out and the loop ends.
  for (size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.replace(at, 2, "\n");
  struct Case {
    const char* what;
    std::string old, saved;
  };
  // The list replaces the contents of the first [Games] section, up to the next section header,
  // and follows the file's own line ends. Without such a section, the header comment and the list
  // go in before the first section, after a byte-order mark and loose lines. The sample with a
  // zero byte is given its length, 7, because a plain literal would end at that zero.
  const Case cases[] = {
      {"the list in place, comments outside it kept, those inside dropped",
       "; old header\r\n[Launcher]\r\nWidth=1000\r\n; my note\r\nMyOwnKey=kept\r\n[Games]\r\nGame = quennet-pc|C:\\Old\r\n"
       "; a comment in the games section\r\n\r\n[Journey]\r\n; a comment of the user\r\nVirtues=1",
       "; old header\r\n[Launcher]\r\nWidth=1000\r\n; my note\r\nMyOwnKey=kept\r\n[Games]\r\n" + list +
           "\r\n[Journey]\r\n; a comment of the user\r\nVirtues=1"},
      {"only [Launcher] and [Journey]: the list goes first",
       "[Launcher]\r\nWidth=900\r\n[Journey]\r\nTitle=x\r\n", header + list + "[Launcher]\r\nWidth=900\r\n[Journey]\r\nTitle=x\r\n"},
      {"an empty file", "", header + list},
      {"lines in no section stay before the list", "; mine\r\nLoose=1", "; mine\r\nLoose=1\r\n" + header + list},
      {"an indented section after the list is kept",
       "[Games]\r\nGame = quennet-pc|C:\\Old\r\n  [Ports]\r\n  SaldrisPort=D:\\S.exe\r\n",
       "[Games]\r\n" + list + "  [Ports]\r\n  SaldrisPort=D:\\S.exe\r\n"},
      {"a byte-order mark stays at the start",
       "\xEF\xBB\xBF[Games]\r\nGame = quennet-pc|C:\\Old\r\n[Launcher]\r\nWidth=1\r\n",
       "\xEF\xBB\xBF[Games]\r\n" + list + "[Launcher]\r\nWidth=1\r\n"},
      {"a byte-order mark and no list", "\xEF\xBB\xBF[Launcher]\r\nWidth=1\r\n", "\xEF\xBB\xBF" + header + list + "[Launcher]\r\nWidth=1\r\n"},
      {"Game lines of other sections stay",
       "[Journey]\r\nGame = saldris-xbox|C:\\S\r\n[Games]\r\nGame = x|y\r\n[Ports]\r\nGame=1\r\n",
       "[Journey]\r\nGame = saldris-xbox|C:\\S\r\n[Games]\r\n" + list + "[Ports]\r\nGame=1\r\n"},
      {"a second [Games] section goes, the first takes the list",
       "[GAMES]\r\nGame = a|b\r\n[Launcher]\r\nWidth=1\r\n[games]\r\nGame = c|d\r\n\r\n[Journey]\r\nTitle=x\r\n",
       "[GAMES]\r\n" + list + "[Launcher]\r\nWidth=1\r\n[Journey]\r\nTitle=x\r\n"},
      {"line feeds alone: the list takes them too", "[Launcher]\nWidth=1\n[Games]\nGame = a|b\n",
       "[Launcher]\nWidth=1\n[Games]\n" + lf},
      {"the header as the last line, without a line end", "[Launcher]\r\nWidth=1\r\n[Games]",
       "[Launcher]\r\nWidth=1\r\n[Games]\r\n" + list},
      {"a long line and bytes of any value stay",
       "[Launcher]\r\nNote=" + std::string(3000, 'n') + "\r\n" + std::string("\x00\xFF\xFE\x80[\r\n", 7) + "[Games]\r\n",
       "[Launcher]\r\nNote=" + std::string(3000, 'n') + "\r\n" + std::string("\x00\xFF\xFE\x80[\r\n", 7) + "[Games]\r\n" + list},
  };
  for (const Case& c : cases) {
    std::string saved = ComposeGameListFile(c.old, games, kept);
    EXPECT_EQ(saved, c.saved) << c.what;
    // Saving the result again must change nothing. Otherwise the header comment, blank lines or
    // kept games could pile up with every save; the empty file is the plainest case, as its first
    // save adds the header and its second must find it.
    EXPECT_EQ(ComposeGameListFile(saved, games, kept), saved) << c.what << ": a second save";
  }
}

TEST(GamesList, AddUpdateAndRemove) {
  std::vector<GameEntry> games;
  GameEntry a;
  a.kind = kKindSaldrisXbox;
  a.location = "C:\\A";
  // The return value is the entry's index: the end of the list for a new location, the old place
  // for one already listed.
  EXPECT_EQ(AddOrUpdateGameEntry(games, a), 0);
  GameEntry b = a;
  b.location = "C:\\B";
  EXPECT_EQ(AddOrUpdateGameEntry(games, b), 1);
  GameEntry a2 = a;
  a2.location = "c:\\a";
  a2.kind = kKindBelmarkXbox;
  // c:\a is the same place as C:\A, so nothing is added. The entry takes over both the new kind
  // and the new spelling.
  EXPECT_EQ(AddOrUpdateGameEntry(games, a2), 0);
  EXPECT_EQ(games.size(), 2u);
  EXPECT_EQ(games[0].kind, kKindBelmarkXbox);
  EXPECT_EQ(games[0].location, "c:\\a");

  std::vector<GameEntry> three(3);
  // The locations are a, b and c, so the checks can tell which entries are left.
  for (int i = 0; i < 3; ++i) three[i].location = std::string(1, static_cast<char>('a' + i));
  auto list = three;
  // The arguments are the list, the selected index and the index to remove; the result is the
  // index to select afterwards.
  EXPECT_EQ(RemoveGameEntry(list, 2, 2), 0);  // the selected one (not the first): the first is selected
  list = three;
  // Entry c was selected at 2 and sits at 1 once a is gone, so the same game stays selected.
  EXPECT_EQ(RemoveGameEntry(list, 2, 0), 1);  // an earlier one: the selection moves down
  EXPECT_EQ(list[1].location, "c");
  list = three;
  // Removing an entry after the selected one leaves the selection where it is.
  EXPECT_EQ(RemoveGameEntry(list, 0, 2), 0);
  list = three;
  EXPECT_EQ(RemoveGameEntry(list, 1, 7), 1);  // outside the list: nothing
  EXPECT_EQ(list.size(), 3u);
  std::vector<GameEntry> one(1);
  // With the last game gone the result is -1, the value a fresh record uses for no selection.
  EXPECT_EQ(RemoveGameEntry(one, 0, 0), -1);
}

TEST(LauncherRecord, FreshRecordAndPortSlots) {
  LauncherState s;
  // -1 means none for the selection and the pad and key captures, because 0 is a valid index.
  // portIndex starts at 0 instead: some port is always the live one.
  EXPECT_EQ(s.selected, -1);
  EXPECT_TRUE(s.statusText.empty());
  EXPECT_EQ(s.gameProcess, nullptr);
  EXPECT_EQ(s.portIndex, 0);
  EXPECT_EQ(s.padCapture, -1);
  EXPECT_EQ(s.keyCapture, -1);
  EXPECT_EQ(s.keyCaptured, -1);
  EXPECT_EQ(s.fix.screen, "main");
  EXPECT_EQ(s.fix.graphicsPreset, 3);
  EXPECT_EQ(SelectedGame(s), nullptr);
  // Each port has a parked slot, and all of them start empty, the live port's included.
  for (int i = 0; i < kPortCount; ++i) {
    EXPECT_TRUE(s.parkedPorts[i].exePath.empty());
    EXPECT_FALSE(s.parkedOpened[i]);
    EXPECT_TRUE(s.parkedLines[i].empty());
  }
  // Port 0 is live; switch to 2 and back: each port's members are as they were left.
  s.port.exePath = "saldris.exe";
  s.portOpened = true;
  s.portLines = {"[display]"};
  s.portLinesLoaded = true;
  // Switching parks the live members in the slot of the port being left, then brings in those of
  // the port asked for. Port 2 was never opened, so its members are empty here.
  SelectPortTab(s, 2);
  EXPECT_EQ(s.portIndex, 2);
  EXPECT_TRUE(s.port.exePath.empty());
  EXPECT_FALSE(s.portOpened);
  EXPECT_TRUE(s.portLines.empty());
  EXPECT_EQ(s.parkedPorts[0].exePath, "saldris.exe");
  EXPECT_TRUE(s.parkedPorts[2].exePath.empty());  // the live port's slot holds placeholders
  s.port.exePath = "quennet.exe";
  // The way back does the same in the other direction: what was set while port 2 was live now
  // waits in slot 2, and port 0 returns with its lines and both flags.
  SelectPortTab(s, 0);
  EXPECT_EQ(s.port.exePath, "saldris.exe");
  EXPECT_TRUE(s.portOpened);
  EXPECT_EQ(s.portLines, std::vector<std::string>{"[display]"});
  EXPECT_TRUE(s.portLinesLoaded);
  EXPECT_EQ(s.parkedPorts[2].exePath, "quennet.exe");
  EXPECT_TRUE(s.parkedPorts[0].exePath.empty());
  // Asking for the live port must return early. Its slot holds only placeholders, and swapping
  // them in would lose the port's members.
  SelectPortTab(s, 0);  // the same port: nothing changes
  EXPECT_EQ(s.port.exePath, "saldris.exe");
  EXPECT_EQ(PortIndexForKind(kKindQuennetXbox), 2);
  EXPECT_EQ(PortIndexForKind(kKindSaldrisXbox), 0);
  EXPECT_EQ(PortIndexForKind(kKindBelmarkXbox), 1);
  EXPECT_EQ(PortIndexForKind(kKindOlvornXbox), 3);
  // The PC kind has no port but also gives 0, which is Saldris's index. The index alone therefore
  // cannot tell the two apart; IsPortKind can.
  EXPECT_EQ(PortIndexForKind(kKindQuennetPc), 0);
  EXPECT_FALSE(IsPortKind(kKindQuennetPc));
  EXPECT_TRUE(IsPortKind(kKindOlvornXbox));
}

TEST(VulkanProbe, ChildLines) {
  // The first number is a packed Vulkan version: 4210688 is 0x404000, version 1.4.0, the lowest
  // that gives state 1, and 4206822 is a 1.3 version, state 2. Type 1 is an integrated device and
  // type 4 a software one, which sets both flags. A missing name is accepted. Output whose first
  // line does not start with the numbers gives state 3, even if a good line follows.
  struct Case { const char* out; int state; bool integrated, software; uint32_t api; const char* name; } cases[] = {
      {"4206822 4 llvmpipe (LLVM 15.0.6, 256 bits)", 2, true, true, 4206822, "llvmpipe (LLVM 15.0.6, 256 bits)"},
      {"4210688 2 Big GPU\r\n", 1, false, false, 0x404000, "Big GPU"},
      {"4210688 1 Laptop GPU", 1, true, false, 0x404000, "Laptop GPU"},
      {"4206592 2", 2, false, false, 4206592, ""},
      {"none", 3, false, false, 0, ""},
      {"", 3, false, false, 0, ""},
      {"warning: loader message\n4210688 2 GPU", 3, false, false, 0, ""},
  };
  for (const Case& c : cases) {
    VulkanProbeInfo i = ParseVulkanProbeOutput(c.out);
    EXPECT_EQ(i.state, c.state) << c.out;
    EXPECT_EQ(i.integrated, c.integrated) << c.out;
    EXPECT_EQ(i.software, c.software) << c.out;
    EXPECT_EQ(i.apiVersion, c.api) << c.out;
    EXPECT_EQ(i.deviceName, c.name) << c.out;
  }
}
