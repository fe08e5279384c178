// Saves backups and their restore, mod zips and the shader cache's clearing, on real folders
// under Wine: the zips on the desktop, the refusals that change nothing, the roll-back, broken
// zips and the mod table.
#include <windows.h>
#include <shlobj.h>

#include <unzip.h>
#include <zip.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "fix/pages/mod_files.h"
#include "launcher_tests.h"
#include "ports/port_run.h"
#include "ports/saves_backup.h"
#include "ui/shortcuts.h"

namespace {

using namespace launcher_test;

struct Entry {
  std::string name, bytes;
};

// A zip of the entries in order; `claimed` gives the first file entry a stored size of its own.
void MakeZip(const std::string& path, const std::vector<Entry>& entries, uint64_t claimed = 0) {
  // ASSERT_* returns from the function it stands in, so the helper has to be void. A failure here
  // ends MakeZip and marks the test failed, but the calling test still runs on.
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zip, nullptr) << path;
  bool first = true;
  for (const Entry& e : entries) {
    zip_fileinfo info = {};
    // Only the first entry takes this path, since first is cleared at its end. With claimed at 0
    // the entries are plain deflated ones.
    if (claimed && first) {
      // Stored as is, then closed with the claimed size and a checksum of nothing.
      ASSERT_EQ(zipOpenNewFileInZip2_64(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 1, 1),
                ZIP_OK);
      // The entry was opened raw (the eleventh argument), so minizip writes these bytes untouched
      // and takes the size and checksum from the closing call. The zip64 flag after it is needed
      // because a claimed 4 GiB doesn't fit a 32-bit size field.
      zipWriteInFileInZip(zip, e.bytes.data(), static_cast<unsigned>(e.bytes.size()));
      zipCloseFileInZipRaw64(zip, claimed, 0);
      first = false;
      continue;
    }
    ASSERT_EQ(zipOpenNewFileInZip64(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                    Z_DEFAULT_COMPRESSION, 1),
              ZIP_OK);
    // An entry with no bytes still gets its header and so still counts as an entry of the zip.
    if (!e.bytes.empty()) zipWriteInFileInZip(zip, e.bytes.data(), static_cast<unsigned>(e.bytes.size()));
    zipCloseFileInZip(zip);
  }
  // The central directory is written here. Until then no reader can list the entries.
  zipClose(zip, nullptr);
}

// Returns the entries in the order the zip lists them, which is the order they were added, so
// tests may index the result. A file that won't open as a zip gives an empty list, which the size
// checks of the callers catch.
std::vector<Entry> ZipEntries(const std::string& path) {
  std::vector<Entry> out;
  unzFile zip = unzOpen64(path.c_str());
  if (!zip) return out;
  for (int r = unzGoToFirstFile(zip); r == UNZ_OK; r = unzGoToNextFile(zip)) {
    // minizip ends the name with a zero only when it is shorter than the buffer, so this helper is
    // for zips whose names stay below 512 bytes.
    char name[512] = {};
    unz_file_info64 info = {};
    unzGetCurrentFileInfo64(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0);
    // The buffer is sized from the header's figure, so use this on zips with true sizes, not on
    // those made with a claimed size.
    std::string bytes(static_cast<size_t>(info.uncompressed_size), '\0');
    unzOpenCurrentFile(zip);
    if (!bytes.empty()) unzReadCurrentFile(zip, &bytes[0], static_cast<unsigned>(bytes.size()));
    unzCloseCurrentFile(zip);
    out.push_back({name, bytes});
  }
  unzClose(zip);
  return out;
}

// Every file below the folder with its bytes.
std::map<std::string, std::string> Tree(const std::string& folder) {
  // Keys are paths relative to the folder, with backslashes, so two trees can be compared with ==
  // even after the folder was moved or rebuilt. Only files are compared; an empty folder makes no
  // difference to the result.
  std::map<std::string, std::string> tree;
  std::vector<std::string> files;
  ListFilesRecursive(folder, std::string(), files);
  for (const std::string& f : files) tree[f] = Read(folder + "\\" + f);
  return tree;
}

// The folders and files in the parent whose names begin with the prefix.
std::vector<std::string> Beside(const std::string& parent, const std::string& prefix) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA e;
  HANDLE h = FindFirstFileA((parent + "\\" + prefix + "*").c_str(), &e);
  // No match and a missing parent look the same to the caller: an empty list.
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    // The shell's "name.*" also matches "name" itself.
    std::string name = e.cFileName;
    if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
  } while (FindNextFileA(h, &e));
  FindClose(h);
  // The order FindFirstFile gives depends on the file system, so the names are sorted bytewise
  // before tests compare them.
  std::sort(names.begin(), names.end());
  return names;
}

// Goes by the prefix alone, so it takes the before-restore zips along with the plain backups,
// whatever game title they carry.
void RemoveDesktopZips() {
  for (const std::string& name : Beside(DesktopFolder(), "Lanthorn saves - "))
    DeleteFileA((DesktopFolder() + "\\" + name).c_str());
}

// The tests count on this content: two files, so a backup reports 2 and its zip has 3 entries with
// the note, and one empty folder that adds nothing to either number.
std::string MakeSaves() {
  std::string saves = Fresh("saves");
  CreateDirectoryA((saves + "\\slot1").c_str(), nullptr);
  CreateDirectoryA((saves + "\\empty").c_str(), nullptr);
  // The length is given because the data has a zero byte inside: 7 for "profile", 1 for the zero
  // and 4 for "data" make 12. Without it the string would end after "profile", and a backup that
  // stopped at a zero would go unnoticed.
  Write(saves + "\\profile.sav", std::string("profile\0data", 12));
  // 70,000 bytes is more than 64 KiB, so copying just one block of that size would show as a
  // difference.
  Write(saves + "\\slot1\\game.sav", std::string(70000, 'g'));
  return saves;
}

// Clears before as well as after each test, because a run that was broken off leaves its zips
// behind and the refusal test expects to find none.
class Saves : public ::testing::Test {
 protected:
  void SetUp() override { RemoveDesktopZips(); }
  void TearDown() override { RemoveDesktopZips(); }
};

// Goes the whole round: back up, change the saves, restore, then look at what the restore kept.
// The later steps reuse the zip made at the start.
TEST_F(Saves, BackupThenRestoreAfterAChange) {
  std::string saves = MakeSaves();
  const std::string title = "Saldris: Xbox?";
  std::string zip = SavesZipName(title);
  // A find from the end that may only start at 0 works as a "begins with" test. The colon and the
  // question mark of the title each become a hyphen, which gives "Saldris- Xbox-".
  EXPECT_EQ(zip.rfind(DesktopFolder() + "\\Lanthorn saves - Saldris- Xbox- - ", 0), 0u) << zip;
  // The time in the name can't be known beforehand, so only the length is compared, using a sample
  // stamp of the same 19 characters.
  EXPECT_EQ(zip.size(), (DesktopFolder() + "\\Lanthorn saves - Saldris- Xbox- - 2026-12-16 13-29-38.zip").size());
  size_t count = 0;
  std::string error;
  ASSERT_TRUE(BackupSaves(saves, zip, count, error, title)) << error;
  // Counts the saves only. The note that goes into the zip as well isn't part of it, hence 2 here
  // and 3 entries below.
  EXPECT_EQ(count, 2u);
  // The temporary name must be gone once the backup has succeeded.
  EXPECT_EQ(GetFileAttributesA((zip + ".part").c_str()), INVALID_FILE_ATTRIBUTES);
  std::vector<Entry> entries = ZipEntries(zip);
  ASSERT_EQ(entries.size(), 3u);
  // The note comes first and holds the title as given, with its colon and question mark, unlike
  // the file name. A restore checks the title it is passed against this text.
  EXPECT_EQ(entries[0].name, "lanthorn-backup.txt");
  EXPECT_EQ(entries[0].bytes, "Lanthorn saves backup\r\nGame: Saldris: Xbox?\r\n");
  EXPECT_EQ(entries[1].name, "profile.sav");
  // Names in the zip use forward slashes, though the same file is slot1\game.sav on disk.
  EXPECT_EQ(entries[2].name, "slot1/game.sav");
  // The same name again: refused, and the first zip stays.
  EXPECT_FALSE(BackupSaves(saves, zip, count, error, title));
  EXPECT_EQ(error, zip + " is already there.");
  EXPECT_EQ(ZipEntries(zip).size(), 3u);

  // Has to be taken before the two writes below, as it is what the restored folder is compared
  // with.
  auto before = Tree(saves);
  Write(saves + "\\slot1\\game.sav", "changed");
  // This file isn't in the backup, so the restore must take it away again and not just write over
  // what the zip holds.
  Write(saves + "\\new.sav", "new");
  auto changed = Tree(saves);
  Sleep(1100);  // a stamp of its own for the before-restore zip
  std::string beforeZip;
  ASSERT_TRUE(RestoreSaves(zip, saves, title, beforeZip, error)) << error;
  EXPECT_EQ(Tree(saves), before);
  EXPECT_EQ(beforeZip.rfind(DesktopFolder() + "\\Lanthorn saves - Saldris- Xbox- - before restore ", 0), 0u)
      << beforeZip;
  // The before-restore zip holds the saves as they were just before the restore: the note,
  // new.sav, profile.sav and slot1/game.sav. That is why there are 4 entries, with the changed
  // game at index 3.
  std::vector<Entry> kept = ZipEntries(beforeZip);
  ASSERT_EQ(kept.size(), 4u);
  EXPECT_EQ(kept[1].name, "new.sav");
  EXPECT_EQ(kept[3].bytes, "changed");
  // The earlier saves are put aside under this prefix during a restore; after a success nothing of
  // the kind may remain.
  EXPECT_TRUE(Beside(Home(), "saves.old-").empty());

  // Empty saves: nothing to back up, and a restore into no folder makes no before-restore zip.
  std::string none = Home() + "\\no saves";
  // A folder left from an earlier run would turn the refusal below into a success.
  DeleteFolderTree(none);
  EXPECT_FALSE(BackupSaves(none, SavesZipName("x"), count, error, "x"));
  EXPECT_EQ(error, "There are no saves in " + none + " yet.");
  ASSERT_TRUE(RestoreSaves(zip, none, title, beforeZip, error)) << error;
  // The variable still held the name from the first restore, so this also shows that RestoreSaves
  // empties it.
  EXPECT_EQ(beforeZip, "");
  EXPECT_EQ(Tree(none), before);
  DeleteFolderTree(none);
}

// Each zip here must be turned down before the saves are touched, so besides the message the test
// checks the saves, the folders beside them and the desktop.
TEST_F(Saves, RefusedRestoresChangeNothing) {
  std::string saves = MakeSaves();
  auto before = Tree(saves);
  const std::string title = "Saldris";
  const std::string note = "Lanthorn saves backup\r\nGame: Saldris\r\n";
  // The cases cover a note for another game, a note that can't be read as one, no saves, no note,
  // bad paths and an empty zip. The path a\..\b would end up inside the folder and is refused all
  // the same: a ".." part is enough, whatever the path works out to.
  struct Case {
    std::vector<Entry> entries;
    std::string error;
  } cases[] = {
      {{{"lanthorn-backup.txt", "Lanthorn saves backup\r\nGame: Belmark\r\n"}, {"a.sav", "a"}},
       "That backup holds the saves of Belmark, not Saldris."},
      {{{"lanthorn-backup.txt", "a note\r\n"}, {"a.sav", "a"}},
       "That backup holds the saves of another game, not Saldris."},
      {{{"lanthorn-backup.txt", note}}, "The backup has no saves in it."},
      {{{"a.sav", "a"}}, "That zip isn't a saves backup Lanthorn made."},
      {{{"lanthorn-backup.txt", note}, {"../x", "x"}}, "The zip has a file outside its own folders (../x): not used."},
      {{{"lanthorn-backup.txt", note}, {"/x", "x"}}, "The zip has a file outside its own folders (/x): not used."},
      {{{"lanthorn-backup.txt", note}, {"a\\..\\b", "x"}},
       "The zip has a file outside its own folders (a\\..\\b): not used."},
      {{{"lanthorn-backup.txt", note}, {"C:x", "x"}}, "The zip has a file outside its own folders (C:x): not used."},
      {{}, "The zip is empty."},
  };
  // Kept off the desktop, because the loop expects no backup zip there.
  std::string zip = Home() + "\\refused.zip";
  for (const Case& c : cases) {
    DeleteFileA(zip.c_str());
    MakeZip(zip, c.entries);
    // Starts filled so that the check below proves a refusal clears it.
    std::string beforeZip = "x", error;
    EXPECT_FALSE(RestoreSaves(zip, saves, title, beforeZip, error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(beforeZip, "");
    EXPECT_EQ(Tree(saves), before) << c.error;
    // The dot in the prefix leaves out the saves folder itself and catches what a restore puts
    // beside it, such as saves.old- and saves.failed- folders.
    EXPECT_TRUE(Beside(Home(), "saves.").empty()) << c.error;
    EXPECT_TRUE(Beside(DesktopFolder(), "Lanthorn saves - ").empty()) << c.error;
  }
  // Not a zip, and a zip cut short.
  size_t count = 0;
  std::string error, beforeZip;
  Write(zip, "just text");
  EXPECT_FALSE(RestoreSaves(zip, saves, title, beforeZip, error));
  EXPECT_EQ(error, "That file isn't a zip Lanthorn can read.");
  std::string good = SavesZipName(title);
  ASSERT_TRUE(BackupSaves(saves, good, count, error, title)) << error;
  std::string bytes = Read(good);
  // A zip reader starts from the end record at the tail, 22 bytes when there is no comment. Taking
  // off 30 removes it, though the entries before it are mostly whole.
  Write(zip, bytes.substr(0, bytes.size() - 30));
  EXPECT_FALSE(RestoreSaves(zip, saves, title, beforeZip, error));
  EXPECT_EQ(error, "That file isn't a zip Lanthorn can read.");
  // 20,000 entries, the last one leaving the folder: scanned and refused before anything changes.
  std::vector<Entry> many = {{"lanthorn-backup.txt", note}};
  for (int i = 0; i < 20000; ++i) many.push_back({"s/" + std::to_string(i), ""});
  // Placed last so that a check that stopped early, or ran while unpacking, would let the entries
  // before it through.
  many.push_back({"../escape", "x"});
  DeleteFileA(zip.c_str());
  MakeZip(zip, many);
  EXPECT_FALSE(RestoreSaves(zip, saves, title, beforeZip, error));
  EXPECT_EQ(error, "The zip has a file outside its own folders (../escape): not used.");
  EXPECT_EQ(Tree(saves), before);
  DeleteFileA(zip.c_str());
}

// These zips pass the checks and fail only while being unpacked, so the saves have already been
// moved and must come back.
TEST_F(Saves, FailedUnpackRollsBack) {
  const std::string note = "Lanthorn saves backup\r\nGame: Saldris\r\n";
  struct Case {
    std::vector<Entry> entries;
    // Goes to MakeZip, which applies it to the first entry. That is why big.sav stands before the
    // note in its case, which also shows that the note needn't come first.
    uint64_t claimed;
    std::string error;
  } cases[] = {
      // A file E, then E/a.sav, which needs a folder E.
      {{{"lanthorn-backup.txt", note}, {"E", "e"}, {"E/a.sav", "a"}}, 0,
       "Couldn't write E\\a.sav. Your saves were left as they were."},
      // An entry that claims 4 GiB and holds 5 bytes.
      {{{"big.sav", "small"}, {"lanthorn-backup.txt", note}}, 4ull << 30,
       "Couldn't write big.sav. Your saves were left as they were."},
      // A name longer than any path: not read at all, rather than cut or read past its end.
      {{{"lanthorn-backup.txt", note}, {"a.sav", "a"}, {std::string(1100, 'n') + ".sav", "x"}}, 0,
       "An entry of the zip couldn't be read. Your saves were left as they were."},
  };
  std::string zip = Home() + "\\failing.zip";
  for (const Case& c : cases) {
    // The before-restore zip of the previous case carries a stamp in whole seconds, so one made in
    // the same second would want the same name.
    RemoveDesktopZips();
    std::string saves = MakeSaves();
    // Clears folders put aside earlier, so that the count of 1 below can only be this case's own.
    for (const std::string& name : Beside(Home(), "saves.")) DeleteFolderTree(Home() + "\\" + name);
    auto before = Tree(saves);
    DeleteFileA(zip.c_str());
    MakeZip(zip, c.entries, c.claimed);
    std::string beforeZip, error;
    EXPECT_FALSE(RestoreSaves(zip, saves, "Saldris", beforeZip, error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(Tree(saves), before);
    // After the roll-back one folder is left beside the saves, the failed one. A saves.old- folder
    // here would mean the saves hadn't been moved back.
    std::vector<std::string> aside = Beside(Home(), "saves.");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside[0].rfind("saves.failed-", 0), 0u) << aside[0];
    EXPECT_FALSE(beforeZip.empty());
    // The safety copy is made before the unpacking and stays after a failure: the note and the two
    // untouched saves.
    EXPECT_EQ(ZipEntries(beforeZip).size(), 3u);
    DeleteFolderTree(Home() + "\\" + aside[0]);
  }
  DeleteFileA(zip.c_str());
}

// Runs the check and the install on the same zip, since each has its own reading of it: the check
// says what is in there, the install goes by the kind it is told.
TEST(ModZips, CheckAndInstall) {
  // A data mod keeps what is under Data plus the readme, without the wrapping folder, so other.txt
  // is dropped. A code mod keeps only .dll and .ini files, put straight into the mods folder
  // without their paths. "mydata" doesn't count as Data, and a .dll below Data makes a code mod,
  // not a data mod.
  struct Case {
    std::vector<Entry> entries;
    bool data, dll;
    std::vector<std::string> dlls;
    std::string message;
    // Set by the table and not taken from the check, so that an install can also be tried on zips
    // the check has turned down.
    bool codeMod;
    std::vector<std::string> written;  // below the mods folder, after the install
    std::string installError;
  } cases[] = {
      {{{"MyMod/Data/Textures/a.dds", "a"}, {"MyMod/readme.txt", "r"}, {"MyMod/other.txt", "o"}}, true, false, {}, "",
       false, {"MyMod\\Data\\Textures\\a.dds", "MyMod\\readme.txt"}, ""},
      {{{"mydata/a.dds", "a"}}, false, false, {}, "This zip has no Data folder and no .dll, so it isn't a mod Lanthorn "
       "knows how to add.", false, {}, "Nothing in the zip could be used."},
      {{{"Data\\x.dds", "x"}, {"bin/Mod.DLL", "d"}, {"bin/mod.ini", "i"}}, true, true, {"Mod.DLL"}, "", true,
       {"Mod.DLL", "mod.ini"}, ""},
      {{{"Data/plugin.dll", "d"}}, false, true, {"plugin.dll"}, "", true, {"plugin.dll"}, ""},
      {{{"plugins/.dll", "d"}}, false, true, {".dll"}, "", true, {}, "Nothing in the zip could be used."},
      {{{"mod.ini", "m"}, {"readme.txt", "r"}}, false, false, {}, "This zip has no Data folder and no .dll, so it "
       "isn't a mod Lanthorn knows how to add.", false, {"MyMod\\mod.ini", "MyMod\\readme.txt"}, ""},
      {{{"Data/../../x", "x"}}, false, false, {}, "The zip has a file outside its own folders (Data/../../x): not "
       "used.", false, {}, "Nothing in the zip could be used."},
  };
  std::string zip = Home() + "\\mod.zip";
  for (const Case& c : cases) {
    std::string mods = Fresh("mods");
    DeleteFileA(zip.c_str());
    MakeZip(zip, c.entries);
    ModZipCheck check = CheckModZip(zip);
    std::string what = c.entries[0].name;
    EXPECT_EQ(check.hasDataFolder, c.data) << what;
    EXPECT_EQ(check.hasDll, c.dll) << what;
    EXPECT_EQ(check.dllNames, c.dlls) << what;
    EXPECT_EQ(check.message, c.message) << what;
    size_t count = 0;
    std::string error;
    // Success is expected exactly when the case names no install error.
    EXPECT_EQ(InstallModZip(zip, mods, "MyMod", c.codeMod, count, error), c.installError.empty()) << what;
    EXPECT_EQ(error, c.installError) << what;
    EXPECT_EQ(count, c.written.size()) << what;
    std::vector<std::string> files;
    for (auto& [name, bytes] : Tree(mods)) files.push_back(name);
    std::vector<std::string> expected = c.written;
    // The map behind Tree hands out its names sorted, so the expected ones are put in the same
    // order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files, expected) << what;
  }
  // A code mod's .ini that is there stays; with nothing else to write the install fails.
  std::string mods = Fresh("mods");
  // This folder is shared by all the steps from here on, each building on what the one before
  // left.
  Write(mods + "\\mod.ini", "mine");
  DeleteFileA(zip.c_str());
  MakeZip(zip, {{"mod.ini", "theirs"}});
  size_t count = 0;
  std::string error;
  EXPECT_FALSE(InstallModZip(zip, mods, "", true, count, error));
  EXPECT_EQ(error, "Nothing in the zip could be used.");
  EXPECT_EQ(Read(mods + "\\mod.ini"), "mine");
  // A data mod again: the new version replaces the earlier one only once it is written whole.
  DeleteFileA(zip.c_str());
  MakeZip(zip, {{"Data/a.dds", "one"}});
  ASSERT_TRUE(InstallModZip(zip, mods, "Mine", false, count, error)) << error;
  DeleteFileA(zip.c_str());
  MakeZip(zip, {{"Data/a.dds", "two"}, {"Data/b.dds", "b"}});
  ASSERT_TRUE(InstallModZip(zip, mods, "Mine", false, count, error)) << error;
  // Counts the files of this install alone: 2, not 3 with the first one's.
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(Read(mods + "\\Mine\\Data\\a.dds"), "two");
  // One that fails half-way (a file Data/E, then Data/E/x) leaves the earlier version in place.
  DeleteFileA(zip.c_str());
  MakeZip(zip, {{"Data/a.dds", "three"}, {"Data/E", "e"}, {"Data/E/x", "x"}});
  EXPECT_FALSE(InstallModZip(zip, mods, "Mine", false, count, error));
  EXPECT_EQ(error, "Couldn't write Data\\E\\x (is the game running?)");
  // Data/a.dds with "three" comes before the entry that fails, so still reading "two" shows that
  // the new version was being written somewhere else.
  EXPECT_EQ(Read(mods + "\\Mine\\Data\\a.dds"), "two");
  // No half-written folder may stay next to the mod under a name that begins like it.
  EXPECT_EQ(Beside(mods, "Mine"), std::vector<std::string>{"Mine"});
  DeleteFileA(zip.c_str());
}

// A mod is a .dll, an .ini or both with the same stem. The files below give one of each sort plus
// two things that must not be listed, a text file and a folder named like a .dll.
TEST(ModFolders, CodeModsByStem) {
  std::string mods = Fresh("codemods");
  std::string fixIni = Home() + "\\codemods.ini";
  Write(mods + "\\Alpha.dll", "d");
  Write(mods + "\\Alpha.ini", "[Mod]\r\nName=Alpha Mod\r\nVersion=2.1\r\nAuthor=Someone\r\nHotkeys=F6\r\n"
                              "Games=belmark, quennet-pc\r\n");
  Write(mods + "\\beta.dll", "d");
  Write(mods + "\\Beta.ini", "[Mod]\r\nName=Beta from its ini\r\nEnabled=0\r\n");
  Write(mods + "\\Plain.ini", "; no [Mod] section\r\n[Other]\r\nName=ignored\r\n");
  // The list has a tab, blanks and empty items and must come out as just quennet-pc and all. DLL=
  // overrides the name made from the stem, so the mod is listed with Every.dll though no such file
  // exists.
  Write(mods + "\\Everywhere.ini", "[Mod]\r\nGames=\tquennet-pc ,all,, \r\nDLL=Every.dll\r\n");
  Write(mods + "\\Alone.DLL", "d");
  Write(mods + "\\readme.txt", "not a mod");
  CreateDirectoryA((mods + "\\Folder.dll").c_str(), nullptr);
  // The fix's ini names mods by their .dll and outranks Enabled in the mod's own ini: it turns
  // Alpha off and Beta on.
  Write(fixIni, "[Mods]\r\nAlpha.dll=0\r\nBeta.dll=1\r\n");

  // The rows stand in the order the scan returns, which is bytewise by id: capitals come first, so
  // "beta" is after "Plain".
  struct Want {
    const char* id;
    const char* name;
    const char* dll;
    bool described, enabled, allGames;
    std::vector<std::string> games;
  } want[] = {
      {"Alone", "Alone", "Alone.DLL", false, true, false, {}},
      {"Alpha", "Alpha Mod", "Alpha.dll", true, false, false, {"belmark", "quennet-pc"}},
      // The stems differ in case: two mods. Beta.dll is ticked in [Mods] though its own ini says 0.
      {"Beta", "Beta from its ini", "Beta.dll", true, true, false, {"quennet-pc"}},
      {"Everywhere", "Everywhere", "Every.dll", true, true, true, {"quennet-pc", "all"}},
      {"Plain", "Plain", "Plain.dll", true, true, false, {"quennet-pc"}},
      {"beta", "beta", "beta.dll", false, true, false, {}},
  };
  std::vector<CodeMod> found = ScanCodeMods(mods, fixIni);
  // Has to stop the test on a mismatch, as the loop and the fixed indexes further down rely on six
  // results.
  ASSERT_EQ(found.size(), std::size(want));
  for (size_t i = 0; i < found.size(); ++i) {
    const CodeMod& m = found[i];
    const Want& w = want[i];
    EXPECT_EQ(m.id, w.id) << i;
    EXPECT_EQ(m.name, w.name) << w.id;
    EXPECT_EQ(m.dllFile, w.dll) << w.id;
    EXPECT_EQ(!m.iniPath.empty(), w.described) << w.id;
    EXPECT_EQ(m.enabled, w.enabled) << w.id;
    EXPECT_EQ(m.allGames, w.allGames) << w.id;
    // A mod without an ini has no Games line to compare, so its list is left unchecked.
    if (w.described) {
      EXPECT_EQ(m.games, w.games) << w.id;
    }
  }
  EXPECT_EQ(found[1].version, "2.1");
  EXPECT_EQ(found[1].hotkeys, "F6");
  // Index 4 is Plain, whose ini has no [Mod] section: the mod is still listed, with this default
  // text.
  EXPECT_EQ(found[4].description, "External standalone mod plugin.");
  // Without the fix ini the mods' own Enabled decides.
  std::vector<CodeMod> alone = ScanCodeMods(mods, Home() + "\\not-there.ini");
  ASSERT_EQ(alone.size(), found.size());
  // Index 1 is Alpha, whose ini says nothing about Enabled and so counts as on. Index 2 is Beta,
  // now off through its own Enabled=0.
  EXPECT_TRUE(alone[1].enabled);
  EXPECT_FALSE(alone[2].enabled);
  EXPECT_TRUE(ScanCodeMods(Home() + "\\no-such-folder", fixIni).empty());

  // Bad input: 500 DLLs and a description of 1 MB.
  for (int i = 0; i < 500; ++i) Write(mods + "\\many" + std::to_string(i) + ".dll", "d");
  Write(mods + "\\Huge.ini", "[Mod]\r\nName=Huge\r\nDescription=" + std::string(1 << 20, 'x') + "\r\n");
  std::vector<CodeMod> many = ScanCodeMods(mods, fixIni);
  // The six from before, the 500 DLLs and Huge make 507.
  EXPECT_EQ(many.size(), std::size(want) + 501);
  for (const CodeMod& m : many) {
    if (m.id == "Huge") {
      // The text of 1,048,576 characters has to come back cut, with the mod itself still in the
      // list.
      EXPECT_LT(m.description.size(), 1024u);
    }
  }
  DeleteFolderTree(mods);
  DeleteFileA(fixIni.c_str());
}

TEST(ModFolders, DataModOrder) {
  std::string mods = Fresh("datamods");
  std::string fixIni = Home() + "\\datamods.ini";
  auto put = [](const std::string& path) {
    // Makes the missing parent folders too, so the path must be a full one with at least one
    // backslash.
    SHCreateDirectoryExA(nullptr, path.substr(0, path.rfind('\\')).c_str(), nullptr);
    Write(path, "x");
  };
  // The folder named Data has a Data folder inside like the others, yet it must not appear as a
  // mod, even when the order names it.
  for (const char* name : {"Alpha", "beta", "Gamma", "Data"}) put(mods + "\\" + name + "\\Data\\a.dds");
  put(mods + "\\NoData\\readme.txt");
  Write(mods + "\\loose.dll", "d");
  // Names are matched without regard to case and returned as spelled on disk, so BETA gives
  // "beta". Unlike the code mods, the listing order ignores case too: "beta" stands between
  // "Alpha" and "Gamma".
  struct Case {
    const char* order;
    std::vector<std::string> want;
  } cases[] = {
      {nullptr, {"Alpha", "beta", "Gamma"}},
      // Names that no longer exist are dropped; the others follow in listing order.
      {"Gone|Gamma|BETA|Missing", {"Gamma", "beta", "Alpha"}},
      {"NoData|Data|Alpha", {"Alpha", "beta", "Gamma"}},
      {"", {"Alpha", "beta", "Gamma"}},
  };
  for (const Case& c : cases) {
    DeleteFileA(fixIni.c_str());
    // A null order means no ini at all, while "" writes one with an empty Order. Both must give
    // the plain listing.
    if (c.order) Write(fixIni, std::string("[ModOrder]\r\nOrder=") + c.order + "\r\n");
    EXPECT_EQ(ReadModOrder(mods, fixIni), c.want) << (c.order ? c.order : "(no ini)");
  }
  EXPECT_TRUE(ReadModOrder(Home() + "\\no-such-folder", fixIni).empty());
  // 500 data mods.
  std::string order;
  for (int i = 0; i < 500; ++i) {
    put(mods + "\\m" + std::to_string(i) + "\\Data\\x");
    // Builds the order backwards, from m499 down to m0, so it can't be mistaken for the listing
    // order. The line grows to 2,390 characters and ends in a bar, which must not add an empty
    // name.
    order += "m" + std::to_string(499 - i) + "|";
  }
  Write(fixIni, "[ModOrder]\r\nOrder=" + order + "\r\n");
  std::vector<std::string> many = ReadModOrder(mods, fixIni);
  // The 500 named in the order and then Alpha, beta and Gamma, which it leaves out.
  ASSERT_EQ(many.size(), 503u);
  EXPECT_EQ(many[0], "m499");
  DeleteFolderTree(mods);
  DeleteFileA(fixIni.c_str());
}

TEST(ModFolders, ALongNameInAZip) {
  // A data mod zip with a 300-character file name, and a folder name from a 300-character zip name.
  std::string mods = Fresh("longmods");
  std::string zip = Home() + "\\long.zip";
  DeleteFileA(zip.c_str());
  MakeZip(zip, {{"Data/" + std::string(300, 'n') + ".dds", "x"}, {"Data/short.dds", "s"}});
  ModZipCheck check = CheckModZip(zip);
  EXPECT_TRUE(check.hasDataFolder);
  size_t count = 0;
  std::string error;
  const std::string name = DataModFolderName("C:\\mods\\" + std::string(300, 'L') + ".zip");
  // The path and ".zip" are dropped and the rest is cut to 60 characters.
  EXPECT_EQ(name, std::string(60, 'L'));
  // Whether a file name of 304 characters can be written depends on the file system, so either
  // outcome is accepted.
  if (!InstallModZip(zip, mods, name, false, count, error)) {
    // A name the file system refuses fails the adding whole, with nothing left half-written.
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(ReadModOrder(mods, "").empty());
  }
  DeleteFileA(zip.c_str());
  DeleteFolderTree(mods);
}

TEST(ShaderCache, ClearKeepsTheTwoNewest) {
  std::string port = Fresh("shaderport");
  std::string cache = port + "\\shadercache";
  std::string name, error;
  EXPECT_FALSE(ClearShaderCache(cache, name, error));
  EXPECT_EQ(error, "There are no saved shaders to clear.");
  CreateDirectoryA(cache.c_str(), nullptr);
  // A cache with only empty folders in it counts as having no shaders.
  CreateDirectoryA((cache + "\\empty").c_str(), nullptr);
  EXPECT_FALSE(ClearShaderCache(cache, name, error));
  EXPECT_EQ(error, "There are no saved shaders to clear.");
  // Folders of the pattern whose rest is no time stamp are the user's: never deleted.
  CreateDirectoryA((port + "\\shadercache.cleared-mine").c_str(), nullptr);
  CreateDirectoryA((port + "\\shadercache.cleared-2020-01-01 00-00-00 copy").c_str(), nullptr);
  std::vector<std::string> made;
  for (int i = 0; i < 3; ++i) {
    // The new name carries a time in whole seconds, so two clears within one second would want the
    // same folder.
    if (i) Sleep(1100);
    // Clearing moves the whole cache folder aside, so it has to be made anew for each round.
    SHCreateDirectoryExA(nullptr, (cache + "\\vk").c_str(), nullptr);
    Write(cache + "\\vk\\pipeline.bin", "shaders " + std::to_string(i));
    ASSERT_TRUE(ClearShaderCache(cache, name, error)) << error;
    EXPECT_EQ(name.rfind(cache + ".cleared-", 0), 0u);
    // The name comes back as a full path; cutting the port folder and one backslash leaves the
    // bare folder name the check expects.
    EXPECT_TRUE(IsClearedShaderName(name.substr(port.size() + 1), "shadercache")) << name;
    made.push_back(name.substr(port.size() + 1));
  }
  // The first of the three cleared folders is gone and so is shadercache itself. The two folders
  // of the user's remain, one sorted before the stamps and one after, as digits come before
  // letters.
  EXPECT_EQ(Beside(port, "shadercache"),
            (std::vector<std::string>{"shadercache.cleared-2020-01-01 00-00-00 copy", made[1], made[2],
                                      "shadercache.cleared-mine"}));
  EXPECT_EQ(Read(port + "\\" + made[2] + "\\vk\\pipeline.bin"), "shaders 2");
  EXPECT_FALSE(IsClearedShaderName("shadercache.cleared-2020-01-01 00-00-0x", "shadercache"));
  DeleteFolderTree(port);
}

// The shell link holds its description and arguments as UTF-16 string data.
bool HoldsWide(const std::string& bytes, const std::wstring& text) {
  std::string wide(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
  return bytes.find(wide) != std::string::npos;
}

TEST(Shortcuts, LinksAndTheirGames) {
  std::string folder = Fresh("shortcuts");
  // Widens byte by byte, which is right only while the test folder's path is plain ASCII.
  std::wstring wideFolder(folder.begin(), folder.end());
  std::wstring lnk = wideFolder + L"\\Quennet  -  PC.lnk";
  ASSERT_TRUE(CreateShortcut(lnk, L"--play quennet-pc", L"Play Quennet  -  PC through Lanthorn"));
  std::string bytes = Read(folder + "\\Quennet  -  PC.lnk");
  // A shell link opens with a header of 76 bytes, whose first field is its own size: 0x4C is 76,
  // stored as four little-endian bytes. The string needs its length given because three of them
  // are zero.
  ASSERT_GT(bytes.size(), 76u);
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x4C\0\0\0", 4));
  EXPECT_TRUE(HoldsWide(bytes, L"--play quennet-pc"));
  EXPECT_TRUE(HoldsWide(bytes, L"Play Quennet  -  PC through Lanthorn"));
  ASSERT_TRUE(CreateShortcut(wideFolder + L"\\Lanthorn.lnk", L"", L"Lanthorn - Varnholt games"));
  std::string launcher = Read(folder + "\\Lanthorn.lnk");
  EXPECT_TRUE(HoldsWide(launcher, L"Lanthorn - Varnholt games"));
  // With no arguments passed, the launcher's own link must not start a game.
  EXPECT_FALSE(HoldsWide(launcher, L"--play"));
  EXPECT_FALSE(KnownFolderPath(FOLDERID_Desktop).empty());

  EXPECT_EQ(ShortcutFileName("Saldris: Xbox?"), "Saldris- Xbox-");
  EXPECT_EQ(ShortcutFileName("a\\b/c*d\"e<f>g|h"), "a-b-c-d-e-f-g-h");
  // Only kinds in the list, in the table's order whatever the list's order.
  std::vector<GameEntry> games(3);
  games[0].kind = kKindOlvornXbox;
  games[1].kind = kKindQuennetPc;
  games[2].kind = kKindBelmarkXbox;
  std::vector<GameShortcutRow> rows = GameShortcutRows(games);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].tag, "belmark");
  EXPECT_EQ(rows[1].tag, "quennet-pc");
  EXPECT_EQ(rows[2].tag, "olvorn");
  EXPECT_EQ(rows[1].title, GameKindTitle(kKindQuennetPc));
  EXPECT_TRUE(GameShortcutRows({}).empty());
  DeleteFolderTree(folder);
}

}  // namespace
