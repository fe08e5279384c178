#include "fix/file_helpers.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <memory>
#include <new>

#include "app/crypto/sha1.h"
#include "shell/identify.h"
#include "shell/shell_services.h"

const OldLayoutPort kOldLayoutPorts[4] = {
    {"SALDRIS-Xbox", "SaldrisPort"},
    {"Quennet-Xbox", "QuennetPort"},
    {"Belmark-Xbox", "BelmarkPort"},
    {"OLVORN-Xbox", "OlvornPort"},
};

namespace {
bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
}  // namespace

void CleanupOldLayoutIn(const std::string& l) {
  if (!Exists(l + "\\kits") && !Exists(l + "\\tools\\llvm-mingw")) return;
  for (const OldLayoutPort& p : kOldLayoutPorts) {
    std::string kit = l + "\\kits\\" + p.folder;
    bool kitThere = Exists(kit) || Exists(kit + "-arm64");
    if (kitThere && !Exists(l + "\\" + p.folder + "\\" + p.stem + ".exe")) return;
  }
  for (const OldLayoutPort& p : kOldLayoutPorts) {
    std::string base = l + "\\" + p.folder + "\\" + p.stem;
    DeleteFileA((base + ".exe.build").c_str());
    DeleteFileA((base + "-arm64.exe.build").c_str());
  }
  for (const OldLayoutPort& p : kOldLayoutPorts) {
    std::string build = l + "\\" + p.folder + "\\build";
    if (Exists(build + "\\generated") || Exists(build + "\\obj") || Exists(build + "\\generated.stamp"))
      DeleteFolderTree(build);
  }
  DeleteFolderTree(l + "\\kits");
  DeleteFolderTree(l + "\\tools\\llvm-mingw");
  RemoveDirectoryA((l + "\\tools").c_str());
}

void CleanupOldLayout() { CleanupOldLayoutIn(LauncherFolder()); }

namespace {

// Hashes `size` bytes from the file's current position (all of it when size is negative); false
// on a read error or a short read.
bool HashStream(FILE* f, long long size, crypto::Sha1& sha) {
  std::unique_ptr<char[]> piece(new (std::nothrow) char[65536]);
  if (!piece) return false;
  long long left = size;
  while (size < 0 || left > 0) {
    size_t want = 65536;
    if (size >= 0 && left < static_cast<long long>(want)) want = static_cast<size_t>(left);
    size_t got = std::fread(piece.get(), 1, want, f);
    sha.Update(piece.get(), got);
    if (size >= 0) left -= static_cast<long long>(got);
    if (got < want) return size < 0 && !std::ferror(f);
  }
  return true;
}

}  // namespace

std::string HashXbeSha1(const GameEntry& entry) {
  // Streamed rather than read whole: the result is the same, and a huge file cannot exhaust the
  // launcher's address space.
  crypto::Sha1 sha;
  if (entry.isDiscImage) {
    uint64_t offset = 0;
    uint32_t size = 0;
    if (!FindFileInDiscImage(entry.location, "default.xbe", &offset, &size) || size == 0) return {};
    FILE* f = std::fopen(entry.location.c_str(), "rb");
    if (!f) return {};
    bool ok = _fseeki64(f, static_cast<long long>(offset), SEEK_SET) == 0 && HashStream(f, size, sha);
    std::fclose(f);
    return ok ? crypto::Hex(sha.Finish()) : std::string();
  }
  FILE* f = std::fopen((entry.location + "\\default.xbe").c_str(), "rb");
  if (!f) return {};
  bool ok = HashStream(f, -1, sha);
  std::fclose(f);
  return ok ? crypto::Hex(sha.Finish()) : std::string();
}

bool FileExists(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool ReadFileToString(const std::string& path, std::string& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  bool ok = false;
  if (_fseeki64(f, 0, SEEK_END) == 0) {
    long long length = _ftelli64(f);
    if (length >= 0 && static_cast<unsigned long long>(length) < out.max_size() && _fseeki64(f, 0, SEEK_SET) == 0) {
      try {
        std::string data(static_cast<size_t>(length), '\0');
        ok = std::fread(data.data(), 1, data.size(), f) == data.size();
        if (ok) out.swap(data);
      } catch (const std::bad_alloc&) {
        ok = false;
      }
    }
  }
  std::fclose(f);
  return ok;
}

bool WriteFileFromString(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0) ok = false;
  return ok;
}

namespace {
bool ShellOperation(UINT func, const std::string& from, const std::string& to, FILEOP_FLAGS flags, int& code) {
  std::string fromList = from + '\0';  // double-NUL terminated with the string's own NUL
  std::string toList = to + '\0';
  SHFILEOPSTRUCTA op = {};
  op.wFunc = func;
  op.pFrom = fromList.c_str();
  op.pTo = func == FO_COPY ? toList.c_str() : nullptr;
  op.fFlags = flags;
  code = SHFileOperationA(&op);
  return code == 0 && !op.fAnyOperationsAborted;
}
}  // namespace

bool ShellCopy(const std::string& source, const std::string& target, int& resultCode) {
  return ShellOperation(FO_COPY, source, target, FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI,
                        resultCode);
}

bool ShellDeleteTree(const std::string& path) {
  int code = 0;
  return ShellOperation(FO_DELETE, path, std::string(), FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI, code);
}

bool FolderHasEntries(const std::string& folder) {
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool any = false;
  do {
    std::string name = found.cFileName;
    if (name != "." && name != "..") any = true;
  } while (!any && FindNextFileA(h, &found));
  FindClose(h);
  return any;
}
