#include "fix/game_files.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <memory>
#include <new>

#include "app/crypto/sha1.h"
#include "common/file_helpers.h"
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
  // Only the ports' own kits go: a kits folder that holds anything else stays with it.
  for (const OldLayoutPort& p : kOldLayoutPorts) {
    DeleteFolderTree(l + "\\kits\\" + p.folder);
    DeleteFolderTree(l + "\\kits\\" + p.folder + "-arm64");
  }
  RemoveDirectoryA((l + "\\kits").c_str());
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
