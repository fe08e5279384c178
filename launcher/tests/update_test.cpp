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
    zipCloseFileInZip(zip);
  }
  zipClose(zip, nullptr);
  std::string bytes = Read(path);
  DeleteFileA(path.c_str());
  return bytes;
}

std::wstring Wide(const std::string& ansi) { return std::wstring(ansi.begin(), ansi.end()); }

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Every file below the folder with its bytes.
void Snapshot(const std::string& folder, const std::string& prefix, std::vector<std::pair<std::string, std::string>>& out) {
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      Snapshot(folder + "\\" + name, prefix + name + "\\", out);
    else
      out.emplace_back(prefix + name, Read(folder + "\\" + name));
  } while (FindNextFileA(find, &found));
  FindClose(find);
}
std::vector<std::pair<std::string, std::string>> Snapshot(const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> out;
  Snapshot(folder, "", out);
  return out;
}

}  // namespace

TEST(UpdateInstall, FileInUseRollsBackWhatWasReplaced) {
  const std::string folder = Fresh("rollback");
  Write(folder + "\\a.dll", "old a");
  Write(folder + "\\b.dll", "old b");
  Write(folder + "\\c.dll", "old c");
  const auto before = Snapshot(folder);
  const std::string zip = MakeZip({{"a.dll", "new a"}, {"b.dll", "new b"}, {"c.dll", "new c"}});
  HANDLE held = CreateFileA((folder + "\\b.dll").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  UpdateFailure failure;
  EXPECT_FALSE(InstallUpdateZip(Wide(folder), zip, failure, nullptr));
  CloseHandle(held);
  EXPECT_EQ(failure.English(), "Couldn't replace b.dll (is a game still running?).");
  EXPECT_EQ(Snapshot(folder), before) << "a.dll is put back, no .new-lanthorn stays";
}

TEST(UpdateInstall, EntriesOutsideTheFolderAreWrittenNowhere) {
  const std::string parent = Fresh("outside");
  const std::string folder = parent + "\\launcher";
  CreateDirectoryA(folder.c_str(), nullptr);
  char cwd[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, cwd);
  const std::string marker = "x-" + std::to_string(GetCurrentProcessId());
  const std::string zip = MakeZip({{"../" + marker, "1"}, {"/" + marker, "2"}, {"C:" + marker, "3"},
                                   {"sub/../../" + marker, "4"}, {"ok.txt", "ok"}});
  UpdateFailure failure;
  EXPECT_TRUE(InstallUpdateZip(Wide(folder), zip, failure, nullptr)) << failure.English();
  EXPECT_EQ(Read(folder + "\\ok.txt"), "ok");
  for (const std::string& p : {parent + "\\" + marker, folder + "\\" + marker, std::string("C:\\") + marker,
                               std::string(cwd) + "\\" + marker, "C:" + marker})
    EXPECT_FALSE(Exists(p)) << p;
  EXPECT_EQ(Snapshot(folder).size(), 1u);
}

TEST(UpdateInstall, TopFolderStrippedUserFilesKept) {
  struct Case {
    Entries entries;
    std::vector<std::pair<std::string, std::string>> expected;  // path and bytes after the install
  };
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
  }
}

TEST(UpdateLeftovers, FourFoldersDeepNotFiveAndNeverTheBareSuffix) {
  const std::string folder = Fresh("leftovers");
  std::string path = folder;
  struct Left {
    std::string path;
    bool staysAfter;
  };
  std::vector<Left> files = {{folder + "\\x.dll.new-lanthorn", false}, {folder + "\\.old-lanthorn", true},
                             {folder + "\\.new-lanthorn", true}, {folder + "\\keep.dll", true}};
  for (int depth = 1; depth <= 5; ++depth) {
    path += "\\d" + std::to_string(depth);
    CreateDirectoryA(path.c_str(), nullptr);
    Write(path + "\\x.dll", "new");
    files.push_back({path + "\\x.dll", true});
    files.push_back({path + "\\x.dll.old-lanthorn", depth > 4});
    files.push_back({path + "\\y.dll.new-lanthorn", depth > 4});
  }
  for (const Left& f : files)
    if (!Exists(f.path)) Write(f.path, "left");
  DeleteOldUpdateFiles(Wide(folder), 0);
  for (const Left& f : files) EXPECT_EQ(Exists(f.path), f.staysAfter) << f.path;
  EXPECT_EQ(Read(folder + "\\d1\\x.dll"), "new") << "a file with its target is a leftover, never put back";
}

TEST(UpdateLeftovers, AnEndedInstallGetsItsFileBack) {
  // The install was ended after moving b.dll aside and before putting the new one in its place.
  const std::string folder = Fresh("ended");
  Write(folder + "\\a.dll", "new a");
  Write(folder + "\\a.dll.old-lanthorn", "old a");
  Write(folder + "\\b.dll.old-lanthorn", "old b");
  Write(folder + "\\b.dll.new-lanthorn", "new b");
  DeleteOldUpdateFiles(Wide(folder), 0);
  auto after = Snapshot(folder);
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, (std::vector<std::pair<std::string, std::string>>{{"a.dll", "new a"}, {"b.dll", "old b"}}));
}

TEST(UpdateInstall, Sha256OfKnownTexts) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha256Hex(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

