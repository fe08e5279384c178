// Game identification over the file system, and the disc image dialog.
#include <windows.h>

#include <filesystem>

#include "kernel/disc.h"
#include "shell/identify.h"
#include "shell/shell_services.h"

namespace {

std::filesystem::path WidePath(const std::string& ansi) { return std::filesystem::path(AnsiToWide(ansi)); }

bool PathExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool AnyFileMatches(const std::string& pattern) {
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA(pattern.c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool file = false;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) file = true;
  } while (!file && FindNextFileA(h, &found));
  FindClose(h);
  return file;
}

GameKind IdentifyFolder(const std::string& folder, GameEntry& entry) {
  if (PathExists(folder + "\\quennet.exe")) return kKindQuennetPc;
  std::string executable = folder + "\\default.xbe";
  if (!PathExists(executable)) return kKindNone;
  xbe::FileSource file(WidePath(executable));
  if (file.IsOpen()) {
    uint32_t id = 0, regions = 0;
    std::string title;
    if (ReadXbeCertificate(XbeReader{&file, 0}, 0, &id, &title, &regions)) {
      entry.titleId = id;
      entry.title = title;
      entry.regionFlags = regions;
      GameKind kind = KindForTitleId(id);
      if (kind != kKindNone) return kind;
    }
  }
  if (AnyFileMatches(folder + "\\Worlds\\*.bfa")) return kKindSaldrisXbox;
  if (PathExists(folder + "\\Data\\Game\\GlobScen.scx")) return kKindQuennetXbox;
  if (PathExists(folder + "\\Scenes\\Media\\Textures.xpr")) return kKindBelmarkXbox;
  return kKindNone;
}

}  // namespace

GameKind IdentifyGame(const std::string& path, GameEntry& entry) {
  entry = GameEntry{};
  entry.location = GameLocationForPath(path);
  GameKind kind = kKindNone;
  DWORD attributes = entry.location.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(entry.location.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    kind = IdentifyFolder(entry.location, entry);
  } else if (attributes != INVALID_FILE_ATTRIBUTES) {
    entry.isDiscImage = true;
    xbe::FileSource image(WidePath(entry.location));
    if (image.IsOpen()) kind = IdentifyDiscImage(image, entry);
  }
  entry.kind = kind;
  return kind;
}

bool FindFileInDiscImage(const std::string& imagePath, const std::string& innerPath, uint64_t* dataOffset,
                         uint32_t* size) {
  xbe::FileSource image(WidePath(imagePath));
  if (!image.IsOpen()) return false;
  uint64_t offset = 0;
  uint32_t length = 0;
  if (!xbe::FindFileInDiscImage(image, innerPath, offset, length)) return false;
  *dataOffset = offset;
  *size = length;
  return true;
}

bool PickDiscImageDialog(std::string& path) {
  return PickFileDialog(path, L"Choose your Xbox disc image", L"Xbox disc image (*.iso, *.xiso)", L"*.iso;*.xiso");
}
