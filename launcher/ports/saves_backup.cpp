// Saves backups on the desktop and their restore, mod zips, and the shader cache's clearing.
#include "ports/saves_backup.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <unzip.h>
#include <zip.h>

#include "common/file_helpers.h"
#include "common/zip_member.h"
#include "ports/port_run.h"
#include "ports/port_text.h"
#include "shell/shell_services.h"

namespace {

// Files go into and come out of zips in pieces of this size, whatever their sizes.
constexpr unsigned kPiece = 1 << 20;
// BackupSaves writes this entry at the root of each zip and RestoreSaves refuses a zip without it.
// With another name here, backups made earlier could no longer be restored.
const char kNoteName[] = "lanthorn-backup.txt";

bool IsFolder(const std::string& path) {
  // The failure value has every bit set, the directory bit too, so it must be ruled out before
  // that bit is tested.
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Changes only A to Z, whatever the locale, and keeps the length, so an offset found in the
// lowered text is also right in the original. FindDataFolder relies on that.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool EqualsNoCase(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

std::string Slashed(std::string path, char from, char to) {
  std::replace(path.begin(), path.end(), from, to);
  return path;
}

// Used only for file names: "Part 2: North" becomes "Part 2- North". The note inside the zip holds
// the title unchanged, because RestoreSaves compares it with the title as given.
std::string CleanTitle(const std::string& title) {
  std::string out = title;
  for (char& c : out)
    if (std::strchr("\\/:*?\"<>|", c)) c = '-';
  return out;
}

// A file that can't be queried gives the largest 64-bit value, which matches no real entry size,
// so the check in BackupSaves then fails. Otherwise the two halves are joined: high 1 and low 5
// give 4,294,967,301.
uint64_t SizeOnDisk(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return ~0ull;
  return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Entries carry the local time of the backup, not the time the file was last written.
bool OpenEntry(zipFile zip, const std::string& name) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return OpenDeflatedMember(zip, name, now);
}

bool AddBytes(zipFile zip, const std::string& name, const std::string& bytes) {
  if (!OpenEntry(zip, name)) return false;
  bool ok = bytes.empty() || zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())) == ZIP_OK;
  // The entry is closed first and `ok` is tested after it, so that it is closed even when the
  // write failed.
  return zipCloseFileInZip(zip) == ZIP_OK && ok;
}

// Copies a file into a new entry one piece at a time.
bool AddFile(zipFile zip, const std::string& name, const std::string& path, std::vector<char>& piece) {
  // Sharing for writing lets the file be opened while another program still holds it open to
  // write. A length that changes meanwhile is caught by the size comparison in BackupSaves.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  if (!OpenEntry(zip, name)) {
    CloseHandle(h);
    return false;
  }
  // The buffer belongs to the caller and is passed for every file, so only the first call
  // allocates it.
  piece.resize(kPiece);
  bool ok = true;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(h, piece.data(), kPiece, &got, nullptr)) {
      ok = false;
      break;
    }
    // A successful read of no bytes is the end of the file. An empty file gets here at once and
    // becomes an empty entry.
    if (got == 0) break;
    if (zipWriteInFileInZip(zip, piece.data(), got) != ZIP_OK) {
      ok = false;
      break;
    }
  }
  CloseHandle(h);
  return zipCloseFileInZip(zip) == ZIP_OK && ok;
}

struct EntryInfo {
  std::string name;
  uint64_t size = 0;
  bool folder = false;
};

// Fills `entry` from the zip's current position without moving it. The size is the one the entry
// claims, which ExtractCurrent later compares with what really comes out.
bool CurrentEntry(unzFile zip, EntryInfo& entry) {
  unz_file_info64 info;
  char name[1024];
  if (unzGetCurrentFileInfo64(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK) return false;
  // A name that does not fit is no path of a folder here: refused, not cut.
  if (info.size_filename >= sizeof(name)) return false;
  name[info.size_filename] = '\0';
  entry.name = name;
  entry.size = info.uncompressed_size;
  // A zip has no separate kind for folders: they are entries whose name ends in a separator. Both
  // separators are accepted, as some programs write backslashes.
  entry.folder = !entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\');
  return true;
}

// The current entry written to the file, one piece at a time; false when the entry can't be read
// whole (its stored size and checksum included) or the file can't be written.
bool ExtractCurrent(unzFile zip, const std::string& target, uint64_t size) {
  if (unzOpenCurrentFile(zip) != UNZ_OK) return false;
  // CREATE_ALWAYS replaces a file that is already there, so a caller that wants to keep one must
  // test for it first, as InstallModZip does for .ini files.
  HANDLE h = CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    unzCloseCurrentFile(zip);
    return false;
  }
  std::vector<char> piece(kPiece);
  bool ok = true;
  uint64_t total = 0;
  for (;;) {
    int got = unzReadCurrentFile(zip, piece.data(), kPiece);
    if (got < 0) {
      ok = false;
      break;
    }
    if (got == 0) break;
    total += static_cast<uint64_t>(got);
    DWORD written = 0;
    if (!WriteFile(h, piece.data(), static_cast<DWORD>(got), &written, nullptr) ||
        written != static_cast<DWORD>(got)) {
      ok = false;
      break;
    }
  }
  if (!CloseHandle(h)) ok = false;
  // A stream that ends before the size the entry claims is as broken as a wrong checksum.
  if (unzCloseCurrentFile(zip) != UNZ_OK || total != size) ok = false;
  // The file was opened without sharing, so it can be deleted only after its handle is closed
  // above. A failed extraction leaves no partial file under the target name.
  if (!ok) DeleteFileA(target.c_str());
  return ok;
}

// The named root entry's bytes, up to `limit`; false when it's missing, larger or unreadable.
bool ReadEntry(unzFile zip, const char* name, size_t limit, std::string& out) {
  // The 2 asks for a comparison without regard to case. The search moves the zip's current entry,
  // so a caller that walks the entries afterwards has to start again at the first one.
  if (unzLocateFile(zip, name, 2) != UNZ_OK) return false;
  EntryInfo entry;
  // The limit is tested before the buffer is allocated, so a huge claimed size costs no memory.
  if (!CurrentEntry(zip, entry) || entry.size > limit) return false;
  if (unzOpenCurrentFile(zip) != UNZ_OK) return false;
  out.assign(static_cast<size_t>(entry.size), '\0');
  int got = out.empty() ? 0 : unzReadCurrentFile(zip, &out[0], static_cast<unsigned>(out.size()));
  bool ok = got == static_cast<int>(out.size());
  if (unzCloseCurrentFile(zip) != UNZ_OK) ok = false;
  return ok;
}

// Cuts at the last backslash, so forward slashes must be converted before the call. The result
// isn't reported: if the folder couldn't be made, creating the file in ExtractCurrent fails and
// the caller hears of it there.
void MakeParent(const std::string& path) {
  size_t slash = path.rfind('\\');
  if (slash != std::string::npos) SHCreateDirectoryExA(nullptr, path.substr(0, slash).c_str(), nullptr);
}

}  // namespace

// --- Saves -----------------------------------------------------------------------------------

std::string SavesZipName(const std::string& title) {
  return DesktopFolder() + "\\Lanthorn saves - " + CleanTitle(title) + " - " + LocalTimeStamp() + ".zip";
}

std::string BeforeRestoreZipName(const std::string& title) {
  return DesktopFolder() + "\\Lanthorn saves - " + CleanTitle(title) + " - before restore " + LocalTimeStamp() +
         ".zip";
}

// The zip is written under a ".part" name, closed, opened again and compared with the folder, and
// only then renamed. A file named `zipPath` is therefore a finished backup, and each failure after
// the zip is opened deletes the part file. `count` stays 0 unless the whole backup succeeded.
bool BackupSaves(const std::string& savesFolder, const std::string& zipPath, size_t& count, std::string& error,
                 const std::string& title) {
  count = 0;
  std::vector<std::string> files;
  std::string errorPath;
  if (!ListFilesRecursive(savesFolder, std::string(), files, &errorPath)) {
    error = "The backup wasn't made: " + errorPath + " couldn't be read (is the game still running?)";
    return false;
  }
  if (files.empty()) {
    error = "There are no saves in " + savesFolder + " yet.";
    return false;
  }
  if (Exists(zipPath)) {
    error = zipPath + " is already there.";
    return false;
  }
  const std::string part = zipPath + ".part";
  // Removes what an interrupted earlier attempt with the same name may have left.
  DeleteFileA(part.c_str());
  zipFile zip = zipOpen64(part.c_str(), APPEND_STATUS_CREATE);
  if (!zip) {
    error = "The backup couldn't be made at " + zipPath;
    return false;
  }
  // RestoreSaves looks for the text "Game: <title>" with its CR LF, so the two must change
  // together. A failure is remembered and handled after the files are added.
  bool noteAdded = AddBytes(zip, kNoteName, "Lanthorn saves backup\r\nGame: " + title + "\r\n");
  std::vector<char> piece;
  for (const std::string& file : files) {
    // The list holds paths relative to the saves folder with backslashes, while zip entries use
    // forward slashes: "slot1\game.sav" is stored as "slot1/game.sav".
    if (!AddFile(zip, Slashed(file, '\\', '/'), savesFolder + "\\" + file, piece)) {
      zipClose(zip, nullptr);
      DeleteFileA(part.c_str());
      error = "Couldn't read " + file + " (is the game still running?)";
      return false;
    }
  }
  // zipClose writes the central directory and frees the zip, so it comes first in the condition
  // and runs even when the note failed.
  if (zipClose(zip, nullptr) != ZIP_OK || !noteAdded) {
    DeleteFileA(part.c_str());
    error = "The backup couldn't be written";
    return false;
  }
  unzFile check = unzOpen64(part.c_str());
  if (!check) {
    DeleteFileA(part.c_str());
    error = "The backup couldn't be read back";
    return false;
  }
  // Every entry's size by its name in any case, read in one pass over the central directory.
  std::map<std::string, uint64_t> sizes;
  for (int r = unzGoToFirstFile(check); r == UNZ_OK; r = unzGoToNextFile(check)) {
    EntryInfo entry;
    if (CurrentEntry(check, entry)) sizes.emplace(Lower(entry.name), entry.size);
  }
  // Compares with the size on disk now, not the size when the file was added, so a save that grew
  // or shrank during the backup makes it fail. Contents of equal length are not compared.
  for (const std::string& file : files) {
    auto found = sizes.find(Lower(Slashed(file, '\\', '/')));
    if (found == sizes.end() || found->second != SizeOnDisk(savesFolder + "\\" + file)) {
      unzClose(check);
      DeleteFileA(part.c_str());
      error = "The backup didn't check out (" + file + ")";
      return false;
    }
  }
  unzClose(check);
  if (!MoveFileA(part.c_str(), zipPath.c_str())) {
    DeleteFileA(part.c_str());
    error = "The backup couldn't be given its name";
    return false;
  }
  count = files.size();
  return true;
}

// All tests of the zip come before the first change on disk. Then the current saves are zipped,
// their folder is renamed aside, and the backup is unpacked into a new folder. If unpacking fails,
// the renamed folder is given its name back. `beforeRestoreZip` is empty when there were no
// current saves to zip.
bool RestoreSaves(const std::string& zipPath, const std::string& savesFolder, const std::string& title,
                  std::string& beforeRestoreZip, std::string& error) {
  beforeRestoreZip.clear();
  unzFile zip = unzOpen64(zipPath.c_str());
  if (!zip) {
    error = "That file isn't a zip Lanthorn can read.";
    return false;
  }
  size_t files = 0;
  for (int r = unzGoToFirstFile(zip); r == UNZ_OK; r = unzGoToNextFile(zip)) {
    EntryInfo entry;
    // An entry that can't be described is passed over here, but the extraction loop below stops at
    // it and puts the old folder back.
    if (!CurrentEntry(zip, entry)) continue;
    // One such path refuses the whole zip. The extraction loop doesn't test paths again, so this
    // pass must stay ahead of it.
    if (!IsSafeRelativePath(entry.name)) {
      unzClose(zip);
      error = "The zip has a file outside its own folders (" + entry.name + "): not used.";
      return false;
    }
    if (!entry.folder) ++files;
  }
  if (files == 0) {
    unzClose(zip);
    error = "The zip is empty.";
    return false;
  }
  std::string note;
  if (!ReadEntry(zip, kNoteName, 1 << 16, note) || note.empty()) {
    unzClose(zip);
    error = "That zip isn't a saves backup Lanthorn made.";
    return false;
  }
  // The line end is part of the search, so that "Part 1" doesn't match a note that says "Game:
  // Part 12".
  if (note.find("Game: " + title + "\r\n") == std::string::npos) {
    unzClose(zip);
    std::string other = "another game";
    size_t at = note.find("Game: ");
    if (at != std::string::npos) {
      // Skips the six characters of "Game: "; the name then runs up to the CR, or to the end of
      // the note without one.
      at += 6;
      size_t end = note.find('\r', at);
      other = note.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
    error = "That backup holds the saves of " + other + ", not " + title + ".";
    return false;
  }
  // The note itself was counted, so a backup with one save has two files and a count of one means
  // the note alone.
  if (files < 2) {
    unzClose(zip);
    error = "The backup has no saves in it.";
    return false;
  }
  if (FolderHasFiles(savesFolder)) {
    std::string before = BeforeRestoreZipName(title);
    size_t count = 0;
    std::string backupError;
    if (!BackupSaves(savesFolder, before, count, backupError, title)) {
      unzClose(zip);
      error = "The current saves couldn't be backed up first, so nothing was changed: " + backupError;
      return false;
    }
    beforeRestoreZip = before;
  }
  // The old folder is renamed, not emptied, so that it can come back whole, and no save that is
  // missing from the backup mixes with the restored ones.
  const std::string old = savesFolder + ".old-" + LocalTimeStamp();
  const bool hadFolder = Exists(savesFolder);
  if (hadFolder && !MoveFileA(savesFolder.c_str(), old.c_str())) {
    unzClose(zip);
    error = "The saves folder couldn't be set aside (is the game still running?). Nothing was changed.";
    return false;
  }
  SHCreateDirectoryExA(nullptr, savesFolder.c_str(), nullptr);
  bool ok = true;
  error.clear();
  for (int r = unzGoToFirstFile(zip); ok && r == UNZ_OK; r = unzGoToNextFile(zip)) {
    EntryInfo entry;
    if (!CurrentEntry(zip, entry)) {
      error = "An entry of the zip couldn't be read";
      ok = false;
      break;
    }
    std::string relative = Slashed(entry.name, '/', '\\');
    std::string target = savesFolder + "\\" + relative;
    // Folder entries are made too, so that empty folders come back. The trailing backslashes are
    // cut before the folder is made.
    if (entry.folder) {
      while (!relative.empty() && relative.back() == '\\') relative.pop_back();
      SHCreateDirectoryExA(nullptr, (savesFolder + "\\" + relative).c_str(), nullptr);
      continue;
    }
    // The note describes the backup and is no save, so it isn't unpacked into the folder.
    if (EqualsNoCase(entry.name, kNoteName)) continue;
    MakeParent(target);
    if (!ExtractCurrent(zip, target, entry.size)) {
      error = "Couldn't write " + relative;
      ok = false;
    }
  }
  unzClose(zip);
  if (ok) {
    // The old folder goes to the Recycle Bin only when a zip of its files was made just before; a
    // folder without files stays under its ".old-" name.
    if (hadFolder && !beforeRestoreZip.empty()) RecycleToBin(old);
    return true;
  }
  const std::string failed = savesFolder + ".failed-" + LocalTimeStamp();
  // The partly unpacked folder has to give up the name before the old one can take it. Without an
  // earlier folder, the first rename is all there is to undo.
  if (MoveFileA(savesFolder.c_str(), failed.c_str()) && (!hadFolder || MoveFileA(old.c_str(), savesFolder.c_str()))) {
    error += ". Your saves were left as they were.";
  } else {
    error += ". Your saves couldn't be put back by themselves: they are in " + (hadFolder ? old : std::string("(none)")) +
             (beforeRestoreZip.empty() ? std::string() : " and in " + beforeRestoreZip) + ".";
  }
  return false;
}

// --- Mods ------------------------------------------------------------------------------------

size_t FindDataFolder(const std::string& path) {
  std::string low = Lower(path);
  for (size_t at = low.find("data/"); at != std::string::npos; at = low.find("data/", at + 1)) {
    if ((at == 0 || low[at - 1] == '/') && low.size() - at >= 5) return at;
  }
  return std::string::npos;
}

namespace {

bool EndsWith(const std::string& lowText, const char* end) {
  size_t n = std::strlen(end);
  return lowText.size() >= n && lowText.compare(lowText.size() - n, n, end) == 0;
}

std::string FileNameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Only reads the zip's directory and unpacks nothing. An empty message means that it has a Data
// folder or a .dll; otherwise the message is the reason for the refusal.
ModZipCheck CheckModZip(const std::string& zipPath) {
  ModZipCheck check;
  unzFile zip = unzOpen64(zipPath.c_str());
  if (!zip) {
    check.message = "That file isn't a zip Lanthorn can read.";
    return check;
  }
  for (int r = unzGoToFirstFile(zip); r == UNZ_OK; r = unzGoToNextFile(zip)) {
    EntryInfo entry;
    if (!CurrentEntry(zip, entry)) continue;
    std::string path = Slashed(entry.name, '\\', '/');
    if (!IsSafeRelativePath(path)) {
      // Starts from an empty result, so that names and flags gathered from earlier entries aren't
      // returned with the refusal.
      check = ModZipCheck();
      check.message = "The zip has a file outside its own folders (" + path + "): not used.";
      break;
    }
    if (entry.folder) continue;
    std::string low = Lower(path);
    if (low.size() >= 5 && EndsWith(low, ".dll")) {
      check.hasDll = true;
      check.dllNames.push_back(FileNameOf(path));
    } else {
      if (low.size() >= 5 && EndsWith(low, ".ini")) check.iniNames.push_back(FileNameOf(path));
      if (FindDataFolder(path) != std::string::npos) check.hasDataFolder = true;
    }
  }
  unzClose(zip);
  if (check.message.empty() && !check.hasDataFolder && !check.hasDll)
    check.message = "This zip has no Data folder and no .dll, so it isn't a mod Lanthorn knows how to add.";
  return check;
}

// A code mod's files go straight into the mods folder, so after a failure those already written
// stay and `count` tells how many. A data mod is all or nothing: it is unpacked beside its final
// folder, and any failure deletes that copy and sets `count` to 0.
bool InstallModZip(const std::string& zipPath, const std::string& modsFolder, const std::string& modName,
                   bool codeMod, size_t& count, std::string& error) {
  count = 0;
  unzFile zip = unzOpen64(zipPath.c_str());
  if (!zip) {
    error = "That file isn't a zip Lanthorn can read.";
    return false;
  }
  // A data mod is written into a folder of its own beside the earlier version, which stays in
  // place until every file of the new one is there.
  const std::string finalFolder = codeMod ? modsFolder : modsFolder + "\\" + modName;
  const std::string target = codeMod ? modsFolder : finalFolder + ".new-" + LocalTimeStamp();
  if (!codeMod) ShellDeleteTree(target);
  SHCreateDirectoryExA(nullptr, target.c_str(), nullptr);
  bool failed = false;
  for (int r = unzGoToFirstFile(zip); !failed && r == UNZ_OK; r = unzGoToNextFile(zip)) {
    EntryInfo entry;
    // Folder entries need no work, as MakeParent makes the folders that the files need.
    if (!CurrentEntry(zip, entry) || entry.folder) continue;
    std::string path = Slashed(entry.name, '\\', '/');
    if (!IsSafeRelativePath(path)) continue;
    std::string name = FileNameOf(path);
    std::string lowName = Lower(name);
    std::string relative;
    if (codeMod) {
      // Only the bare name is used, so "Mod/bin/x.dll" lands directly in the mods folder. The
      // length test asks for at least one character before the four of the extension.
      if (lowName.size() >= 5 && (EndsWith(lowName, ".dll") || EndsWith(lowName, ".ini"))) relative = name;
    } else {
      size_t data = FindDataFolder(path);
      if (data != std::string::npos)
        relative = path.substr(data);
      else if (lowName == "mod.ini" || lowName == "readme.txt")
        relative = name;
    }
    if (relative.empty()) continue;
    relative = Slashed(relative, '/', '\\');
    std::string destination = target + "\\" + relative;
    // An .ini that is already there may hold the user's settings, so an update replaces the .dll
    // and keeps the .ini. Skipped files aren't counted.
    if (codeMod && EndsWith(lowName, ".ini") && Exists(destination)) continue;
    MakeParent(destination);
    if (ExtractCurrent(zip, destination, entry.size)) {
      ++count;
    } else {
      error = "Couldn't write " + relative + " (is the game running?)";
      failed = true;
    }
  }
  unzClose(zip);
  if (!failed && count == 0) {
    error = "Nothing in the zip could be used.";
    failed = true;
  }
  if (codeMod) return !failed;
  if (failed) {
    ShellDeleteTree(target);
    count = 0;
    return false;
  }
  // MoveFileA doesn't replace an existing folder, so the earlier version has to leave first. This
  // happens only once the new one is completely unpacked.
  if (IsFolder(finalFolder) && !RecycleToBin(finalFolder)) {
    ShellDeleteTree(target);
    count = 0;
    error = "The mod's earlier version couldn't be moved to the Recycle Bin (is the game running?)";
    return false;
  }
  if (!MoveFileA(target.c_str(), finalFolder.c_str())) {
    ShellDeleteTree(target);
    count = 0;
    error = "The mod couldn't be put in place (is the game running?)";
    return false;
  }
  return true;
}

// --- Shader cache ----------------------------------------------------------------------------

bool IsClearedShaderName(const std::string& folderName, const std::string& shaderName) {
  static const char kPattern[] = "NNNN-NN-NN NN-NN-NN";
  const std::string prefix = shaderName + ".cleared-";
  // The length is tested first, which keeps every index in the loop below inside the name.
  if (folderName.size() != prefix.size() + sizeof(kPattern) - 1 || !EqualsNoCase(folderName.substr(0, prefix.size()), prefix))
    return false;
  for (size_t i = 0; kPattern[i]; ++i) {
    char c = folderName[prefix.size() + i];
    if (kPattern[i] == 'N' ? !(c >= '0' && c <= '9') : c != kPattern[i]) return false;
  }
  return true;
}

bool ClearShaderCache(const std::string& shaderFolder, std::string& newName, std::string& error) {
  if (!IsFolder(shaderFolder) || !FolderHasFiles(shaderFolder)) {
    error = "There are no saved shaders to clear.";
    return false;
  }
  // Clearing is a rename, so the shaders just cleared stay on disk under the new name, which the
  // caller gets back.
  newName = shaderFolder + ".cleared-" + LocalTimeStamp();
  if (!MoveFileA(shaderFolder.c_str(), newName.c_str())) {
    error = "The shader folder couldn't be renamed (is the game still running?).";
    return false;
  }
  size_t slash = shaderFolder.rfind('\\');
  std::string parent = slash == std::string::npos ? std::string(".") : shaderFolder.substr(0, slash);
  std::string name = slash == std::string::npos ? shaderFolder : shaderFolder.substr(slash + 1);
  std::vector<std::string> cleared;
  WIN32_FIND_DATAA entry;
  HANDLE h = FindFirstFileA((parent + "\\" + name + ".cleared-*").c_str(), &entry);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      // Only set-aside folders of this cache: a name whose rest is exactly a time stamp.
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && IsClearedShaderName(entry.cFileName, name))
        cleared.push_back(parent + "\\" + entry.cFileName);
    } while (FindNextFileA(h, &entry));
    FindClose(h);
  }
  // The stamps have fixed width with the year first, so the order of the names is the order of
  // time, oldest first.
  std::sort(cleared.begin(), cleared.end());
  // Keeps the last two and deletes the rest: of five folders, those at 0, 1 and 2 go. Adding 2 to
  // `i` matters, because size() - 2 would wrap to a huge number with fewer than two folders.
  for (size_t i = 0; i + 2 < cleared.size(); ++i) ShellDeleteTree(cleared[i]);
  return true;
}
