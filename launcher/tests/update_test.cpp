// The self-update's install step and clean-up on real folders: roll-back when a file is in use,
// entries that point outside the folder, the release's top folder, the user's own files, the
// leftovers four and five folders deep and a folder left by an install that was ended midway.
#include <windows.h>

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "launcher_tests.h"
#include "update/update.h"
#include "update/update_install.h"

using namespace launcher_test;

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Builds the zip as a real file under Home(), reads it back and deletes it, so the caller gets
// only the bytes that InstallUpdateZip takes. Entry names go in exactly as given, which lets a
// test use names such as "../x" or "C:x". A failure here is reported with EXPECT, because ASSERT
// can't be used in a function that returns a value.
std::string MakeZip(const Entries& entries) {
  const std::string path = Home() + "\\update-test.zip";
  DeleteFileA(path.c_str());
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  EXPECT_NE(zip, nullptr);
  for (const auto& e : entries) {
    zip_fileinfo info = {};
    EXPECT_EQ(zipOpenNewFileInZip64(zip, e.first.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0),
              ZIP_OK);
    EXPECT_EQ(zipWriteInFileInZip(zip, e.second.data(), static_cast<unsigned>(e.second.size())), ZIP_OK);
    // Each entry has to be closed before the next one is opened, since a zip is written one entry
    // at a time.
    zipCloseFileInZip(zip);
  }
  // The zip's directory of entries is written on closing, so the file can be read back only after
  // this call.
  zipClose(zip, nullptr);
  std::string bytes = Read(path);
  DeleteFileA(path.c_str());
  return bytes;
}

// Widens char by char without a code page, so it is right for ASCII paths only.
std::wstring Wide(const std::string& ansi) { return std::wstring(ansi.begin(), ansi.end()); }

// True for a folder as well as for a file, since any attributes at all count.
bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Every file below the folder with its bytes.
void Snapshot(const std::string& folder, const std::string& prefix, std::vector<std::pair<std::string, std::string>>& out) {
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &found);
  // A folder that can't be listed adds nothing, so it looks the same as an empty one.
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = found.cFileName;
    // Without this the recursion would enter the same folder again and again.
    if (name == "." || name == "..") continue;
    // A folder is walked but not recorded itself: port\saves\slot1 gives the one entry
    // "port\saves\slot1", and an empty folder leaves no trace in the result.
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      Snapshot(folder + "\\" + name, prefix + name + "\\", out);
    else
      out.emplace_back(prefix + name, Read(folder + "\\" + name));
  } while (FindNextFileA(find, &found));
  FindClose(find);
}
// Paths are relative to the folder and come in the order the file system lists them. Two snapshots
// of the same folder can be compared directly; a test that compares with a written list sorts
// first.
std::vector<std::pair<std::string, std::string>> Snapshot(const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> out;
  Snapshot(folder, "", out);
  return out;
}

}  // namespace

// The zip names a.dll before b.dll, so the failure comes after one file has already been replaced
// and there is something to roll back.
TEST(UpdateInstall, FileInUseRollsBackWhatWasReplaced) {
  const std::string folder = Fresh("rollback");
  Write(folder + "\\a.dll", "old a");
  Write(folder + "\\b.dll", "old b");
  Write(folder + "\\c.dll", "old c");
  const auto before = Snapshot(folder);
  const std::string zip = MakeZip({{"a.dll", "new a"}, {"b.dll", "new b"}, {"c.dll", "new c"}});
  // Share mode 0 refuses every other open of b.dll while the handle lives, which stands in for a
  // game that still has the file loaded.
  HANDLE held = CreateFileA((folder + "\\b.dll").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  UpdateFailure failure;
  EXPECT_FALSE(InstallUpdateZip(Wide(folder), zip, failure, nullptr));
  // Has to come before the snapshot, which opens b.dll for reading and would be refused too.
  CloseHandle(held);
  EXPECT_EQ(failure.English(), "Couldn't replace b.dll (is a game still running?).");
  EXPECT_EQ(Snapshot(folder), before) << "a.dll is put back, no .new-lanthorn stays";
  // A file of the zip where the folder has a folder of that name: the folder stays where it is.
  CreateDirectoryA((folder + "\\lang").c_str(), nullptr);
  Write(folder + "\\lang\\de.txt", "mine");
  const auto withLang = Snapshot(folder);
  // a.dll comes first again, so this failure also has a replaced file to undo. The same failure
  // object is used a second time and must now carry the new text, without the hint about a running
  // game.
  EXPECT_FALSE(InstallUpdateZip(Wide(folder), MakeZip({{"a.dll", "new a"}, {"lang", "a file"}}), failure, nullptr));
  EXPECT_EQ(failure.English(), "Couldn't replace lang.");
  EXPECT_EQ(Snapshot(folder), withLang);
  DeleteFolderTree(folder);
}

// Entries that would land outside are skipped and don't fail the install: the call succeeds and
// ok.txt still arrives. With the target at parent\launcher, "../x" would land in parent, and so
// would "sub/../../x": down one folder, then up two.
TEST(UpdateInstall, EntriesOutsideTheFolderAreWrittenNowhere) {
  const std::string parent = Fresh("outside");
  const std::string folder = parent + "\\launcher";
  CreateDirectoryA(folder.c_str(), nullptr);
  char cwd[MAX_PATH];
  // "C:x" without a backslash means the current folder of drive C, so the working folder is one of
  // the places searched below.
  GetCurrentDirectoryA(MAX_PATH, cwd);
  // The process id keeps a file left by another run, for example in the root of C:, from being
  // taken for one written here.
  const std::string marker = "x-" + std::to_string(GetCurrentProcessId());
  const std::string zip = MakeZip({{"../" + marker, "1"}, {"/" + marker, "2"}, {"C:" + marker, "3"},
                                   {"sub/../../" + marker, "4"}, {"ok.txt", "ok"}});
  UpdateFailure failure;
  EXPECT_TRUE(InstallUpdateZip(Wide(folder), zip, failure, nullptr)) << failure.English();
  EXPECT_EQ(Read(folder + "\\ok.txt"), "ok");
  for (const std::string& p : {parent + "\\" + marker, folder + "\\" + marker, std::string("C:\\") + marker,
                               std::string(cwd) + "\\" + marker, "C:" + marker})
    EXPECT_FALSE(Exists(p)) << p;
  // Catches an entry written inside the folder under some altered name, which the list of paths
  // above would miss.
  EXPECT_EQ(Snapshot(folder).size(), 1u);
  DeleteFolderTree(parent);
}

// Both cases start from the same folder. A file that was kept shows as "mine" with no
// .old-lanthorn copy beside it, so it was not replaced at all. lang\xx.txt shows that protection
// goes by file: a language the user doesn't have is still added.
TEST(UpdateInstall, TopFolderStrippedUserFilesKept) {
  struct Case {
    Entries entries;
    std::vector<std::pair<std::string, std::string>> expected;  // path and bytes after the install
  };
  // The expected lists are in byte order, capitals before small letters, because the snapshot is
  // sorted before the comparison. A new entry has to be put in its sorted place.
  const Case cases[] = {
      // One shared top folder: stripped; replaced files leave their .old-lanthorn copy.
      {{{"Lanthorn-9.9.9/Lanthorn.exe", "new exe"}, {"Lanthorn-9.9.9/port/a.dll", "new a"},
        {"Lanthorn-9.9.9/Lanthorn.ini", "[Updates]\r\nCheck=1\r\n"}, {"Lanthorn-9.9.9/lang/fr.txt", "theirs"},
        {"Lanthorn-9.9.9/lang/xx.txt", "new language"}, {"Lanthorn-9.9.9/QuennetFix/launcher.ini", "theirs"},
        {"Lanthorn-9.9.9/covers/c.png", "theirs"}, {"Lanthorn-9.9.9/port/saves/slot1", "theirs"}},
       {{"Lanthorn.exe", "new exe"}, {"Lanthorn.exe.old-lanthorn", "old exe"}, {"Lanthorn.ini", "mine"},
        {"QuennetFix\\launcher.ini", "mine"}, {"covers\\c.png", "mine"}, {"lang\\fr.txt", "mine"},
        {"lang\\xx.txt", "new language"}, {"port\\a.dll", "new a"}, {"port\\saves\\slot1", "mine"}}},
      // Lanthorn.exe at the root: the folders stay as they are.
      {{{"Lanthorn.exe", "new exe"}, {"Lanthorn-9.9.9/readme.txt", "read me"}},
       {{"Lanthorn-9.9.9\\readme.txt", "read me"}, {"Lanthorn.exe", "new exe"}, {"Lanthorn.exe.old-lanthorn", "old exe"},
        {"Lanthorn.ini", "mine"}, {"QuennetFix\\launcher.ini", "mine"}, {"covers\\c.png", "mine"},
        {"lang\\fr.txt", "mine"}, {"port\\saves\\slot1", "mine"}}},
  };
  for (const Case& c : cases) {
    const std::string folder = Fresh("strip");
    Write(folder + "\\Lanthorn.exe", "old exe");
    Write(folder + "\\Lanthorn.ini", "mine");
    // CreateDirectoryA makes one level at a time, so \port has to come before \port\saves.
    for (const char* sub : {"\\lang", "\\QuennetFix", "\\covers", "\\port", "\\port\\saves"})
      CreateDirectoryA((folder + sub).c_str(), nullptr);
    Write(folder + "\\lang\\fr.txt", "mine");
    Write(folder + "\\QuennetFix\\launcher.ini", "mine");
    Write(folder + "\\covers\\c.png", "mine");
    Write(folder + "\\port\\saves\\slot1", "mine");
    UpdateFailure failure;
    EXPECT_TRUE(InstallUpdateZip(Wide(folder), MakeZip(c.entries), failure, nullptr)) << failure.English();
    auto after = Snapshot(folder);
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, c.expected) << c.entries[0].first;
    DeleteFolderTree(folder);
  }
}

// Each file is listed with whether it should outlive the clean-up. The two files named by the bare
// suffix stay, since nothing is left of their name once the suffix is taken off.
TEST(UpdateLeftovers, FourFoldersDeepNotFiveAndNeverTheBareSuffix) {
  const std::string folder = Fresh("leftovers");
  std::string path = folder;
  struct Left {
    std::string path;
    bool staysAfter;
  };
  std::vector<Left> files = {{folder + "\\x.dll.new-lanthorn", false}, {folder + "\\.old-lanthorn", true},
                             {folder + "\\.new-lanthorn", true}, {folder + "\\keep.dll", true}};
  // Folder d1 is one deep and d5 five deep. For depth 4, depth > 4 is false and both leftovers
  // must go; for depth 5 it is true and they must stay.
  for (int depth = 1; depth <= 5; ++depth) {
    path += "\\d" + std::to_string(depth);
    CreateDirectoryA(path.c_str(), nullptr);
    Write(path + "\\x.dll", "new");
    files.push_back({path + "\\x.dll", true});
    files.push_back({path + "\\x.dll.old-lanthorn", depth > 4});
    // There is no y.dll beside it, yet it is expected to be deleted: a .new-lanthorn file is not
    // moved into an empty place, unlike an .old-lanthorn one.
    files.push_back({path + "\\y.dll.new-lanthorn", depth > 4});
  }
  // The x.dll files exist already with the bytes "new". Writing over them would break the check at
  // the end that tells them from their old copies, which hold "left".
  for (const Left& f : files)
    if (!Exists(f.path)) Write(f.path, "left");
  DeleteOldUpdateFiles(Wide(folder), 0);
  for (const Left& f : files) EXPECT_EQ(Exists(f.path), f.staysAfter) << f.path;
  EXPECT_EQ(Read(folder + "\\d1\\x.dll"), "new") << "a file with its target is a leftover, never put back";
  DeleteFolderTree(folder);
}

TEST(UpdateLeftovers, AnEndedInstallGetsItsFileBack) {
  // The install was ended after moving b.dll aside and before putting the new one in its place.
  const std::string folder = Fresh("ended");
  Write(folder + "\\a.dll", "new a");
  Write(folder + "\\a.dll.old-lanthorn", "old a");
  Write(folder + "\\b.dll.old-lanthorn", "old b");
  Write(folder + "\\b.dll.new-lanthorn", "new b");
  // a.dll is there, so its old copy is a leftover and is deleted. b.dll is missing, so its old
  // copy is moved back under that name, and the new copy is deleted.
  DeleteOldUpdateFiles(Wide(folder), 0);
  auto after = Snapshot(folder);
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, (std::vector<std::pair<std::string, std::string>>{{"a.dll", "new a"}, {"b.dll", "old b"}}));
  DeleteFolderTree(folder);
}

// The million letters fill exactly 15,625 blocks of 64 bytes, so that case covers input of many
// blocks and padding that needs a block of its own.
TEST(UpdateInstall, Sha256OfKnownTexts) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha256Hex(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}


// Against the tests' loopback server (update_blackbox.py runs these with LANTHORN_UPDATE_SERVER
// set and the replies scripted by version): every refused download leaves this program's folder
// as it was, with the text the user reads.
namespace {

// Asks every 50 ms and once more after the last sleep, so something that finishes during that
// sleep still counts. The limit adds up the sleeps, not the time spent in done().
bool WaitFor(bool (*done)(), int ms) {
  for (int waited = 0; waited < ms; waited += 50) {
    if (done()) return true;
    Sleep(50);
  }
  return done();
}

// Ends at -1 (failed) or 3 (installed). After about two minutes it returns whatever state it
// finds, so a hung install shows up as a wrong state in the caller's EXPECT instead of blocking
// the run.
int WaitForInstall() {
  for (int waited = 0; waited < 120000; waited += 50) {
    const int state = UpdateInstallState();
    if (state == -1 || state == 3) return state;
    Sleep(50);
  }
  return UpdateInstallState();
}

// 13 is the length of ".new-lanthorn". For "x.dll.new-lanthorn", 18 characters, the comparison
// starts at 5. A name that is just the suffix doesn't count, as in the clean-up.
bool NoNewFiles(const std::vector<std::pair<std::string, std::string>>& files) {
  for (const auto& f : files)
    if (f.first.size() > 13 && f.first.compare(f.first.size() - 13, 13, ".new-lanthorn") == 0) return false;
  return true;
}

// Gives an empty string when the variable is not set, so callers can build a std::string from it;
// the download tests then skip themselves.
const char* ServerKind() {
  const char* kind = std::getenv("LANTHORN_UPDATE_SERVER");
  return kind ? kind : "";
}

}  // namespace

// The install state belongs to the whole process, so the order matters: a failed install can be
// started again, which lets the refusals share one run, while a finished one can't. The successful
// install therefore comes last.
TEST(UpdateDownload, CheckAndRefusals) {
  if (std::string(ServerKind()) != "trusted") GTEST_SKIP() << "run by update_blackbox.py";
  StartUpdateCheck("1.8.2");
  // ASSERT, because the tag means nothing until the check has ended.
  ASSERT_TRUE(WaitFor(UpdateCheckDone, 30000));
  EXPECT_EQ(LatestReleaseTag(), "1.9.0");

  const std::string home = Home();
  const struct {
    const char* version;
    const char* text;
  } cases[] = {
      {"1.9.1", "The download was damaged (its checksum doesn't match). Try again."},
      {"1.9.2", "The update's checksum couldn't be found. Try again later, or download it from its page."},
      {"1.9.3", "The download didn't finish. Check the internet connection and try again."},
      {"1.9.4", "The download didn't finish. Check the internet connection and try again."},
      {"1.9.5", "The download was damaged (its checksum doesn't match). Try again."},
      {"1.9.6", "The download didn't finish. Check the internet connection and try again."},
      {"1.9.7", "The update's checksum couldn't be found. Try again later, or download it from its page."},
      {"1.9.8", "The update's checksum couldn't be found. Try again later, or download it from its page."},
  };
  for (const auto& c : cases) {
    // Taken anew for each version, so a difference is blamed on the version that caused it.
    const auto before = Snapshot(home);
    EXPECT_EQ(StartUpdateInstall(c.version), 1) << c.version;
    EXPECT_EQ(StartUpdateInstall(c.version), 1) << "a second start while downloading starts nothing";
    EXPECT_EQ(WaitForInstall(), -1) << c.version;
    std::string text;
    UpdateInstallState(nullptr, &text);
    EXPECT_EQ(text, c.text) << c.version;
    const auto after = Snapshot(home);
    EXPECT_EQ(after, before) << c.version << ": every file as it was";
    EXPECT_TRUE(NoNewFiles(after)) << c.version;
  }

  // The digest read from the release's page; the zip's Lanthorn.ini and lang\fr.txt are the
  // user's and stay, its new file lands.
  CreateDirectoryA((home + "\\lang").c_str(), nullptr);
  // Differs from what a release would bring, so the reads after the install can tell a kept file
  // from a replaced one.
  Write(home + "\\Lanthorn.ini", "[Updates]\r\nCheck=0\r\n");
  Write(home + "\\lang\\fr.txt", "mine");
  EXPECT_EQ(StartUpdateInstall("2.0.0"), 1);
  EXPECT_EQ(WaitForInstall(), 3);
  EXPECT_EQ(Read(home + "\\Lanthorn.ini"), "[Updates]\r\nCheck=0\r\n");
  EXPECT_EQ(Read(home + "\\lang\\fr.txt"), "mine");
  EXPECT_EQ(Read(home + "\\update-arrived.txt"), "2.0.0");
  EXPECT_TRUE(NoNewFiles(Snapshot(home)));
  // State 3 is returned at once for another version, and no download starts.
  EXPECT_EQ(StartUpdateInstall("2.0.1"), 3) << "an installed update is final";
  // Home() is the folder this program runs from, not a Fresh one, so what the test put there is
  // removed by name and not with the whole folder.
  DeleteFileA((home + "\\update-arrived.txt").c_str());
  DeleteFileA((home + "\\Lanthorn.ini").c_str());
  DeleteFolderTree(home + "\\lang");
}

// The check must still come to an end when the server isn't trusted, with an empty tag as its
// result. It can't share a process with the trusted run, whose finished install would make the
// start below return 3.
TEST(UpdateDownload, UntrustedServer) {
  if (std::string(ServerKind()) != "untrusted") GTEST_SKIP() << "run by update_blackbox.py";
  StartUpdateCheck("1.8.2");
  ASSERT_TRUE(WaitFor(UpdateCheckDone, 30000));
  EXPECT_EQ(LatestReleaseTag(), "");
  const auto before = Snapshot(Home());
  // Filled beforehand so that the check below proves a failed request empties it.
  std::string out = "x";
  EXPECT_FALSE(HttpsGetText(UpdateHost(), std::wstring(UpdateRepository()) + L"/art.txt", out));
  EXPECT_EQ(out, "");
  EXPECT_EQ(StartUpdateInstall("1.9.1"), 1);
  EXPECT_EQ(WaitForInstall(), -1);
  std::string text;
  UpdateInstallState(nullptr, &text);
  // The failure is reported as a missing checksum, not as an unfinished download.
  EXPECT_EQ(text, "The update's checksum couldn't be found. Try again later, or download it from its page.");
  EXPECT_EQ(Snapshot(Home()), before);
}

TEST(UpdateDownload, BoxArtText) {
  if (std::string(ServerKind()) != "trusted") GTEST_SKIP() << "run by update_blackbox.py";
  const std::wstring repo = UpdateRepository();
  std::string out;
  EXPECT_TRUE(HttpsGetText(UpdateHost(), repo + L"/art.txt", out));
  EXPECT_EQ(out, "box art");
  // The same file that was just fetched, now with a cap of 3 bytes: "box art" has 7, so the whole
  // request fails and no shortened text is accepted.
  EXPECT_FALSE(HttpsGetText(UpdateHost(), repo + L"/art.txt", out, 3)) << "longer than the cap";
  EXPECT_FALSE(HttpsGetText(UpdateHost(), repo + L"/art-nolength.txt", out)) << "no length";
  EXPECT_FALSE(HttpsGetText(UpdateHost(), repo + L"/missing", out)) << "404";
  // The first request left "box art" here, so an empty string shows that the refused ones cleared
  // it.
  EXPECT_EQ(out, "");
}
