// The games' own pictures found in a copy's folder or disc image and loaded from their files.
#include <windows.h>

#include <filesystem>

#include "shell/shell_services.h"
#include "fix/game_art_decode.h"
#include "shell/identify.h"

namespace {

bool IsFile(const std::string& location) {
  const DWORD a = GetFileAttributesA(location.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::filesystem::path WidePathOf(const std::string& ansi) { return std::filesystem::path(AnsiToWide(ansi)); }

template <typename Decode>
bool LoadEmbedded(const std::string& ref, const char* tag, Decode decode, unsigned char** pixels, int* width,
                  int* rows) {
  uint64_t offset = 0;
  std::string path;
  if (!ParseEmbeddedPictureRef(ref, tag, &offset, &path)) return false;
  xbe::FileSource file(WidePathOf(path));
  return file.IsOpen() && decode(file, offset, pixels, width, rows);
}

}  // namespace

void ListBffArtPictures(const std::string& location, std::vector<std::string>& sources) {
  const bool image = IsFile(location);
  std::string lastFile;
  bool found = false;
  uint64_t fileOffset = 0;
  for (const BffArtEntry& e : BffArtEntries()) {
    if (image) {
      if (lastFile != e.file) {
        lastFile = e.file;
        uint32_t size = 0;
        found = FindFileInDiscImage(location, e.file, &fileOffset, &size);
      }
      if (found) sources.push_back(EmbeddedPictureRef("saldris", fileOffset + e.offset, location));
    } else {
      const std::string path = location + "\\" + e.file;
      if (Exists(path)) sources.push_back(EmbeddedPictureRef("saldris", e.offset, path));
    }
  }
}

void ListXprArtPictures(const std::string& location, std::vector<std::string>& sources) {
  const bool image = IsFile(location);
  for (const std::string& file : XprArtFiles()) {
    if (image) {
      uint64_t offset = 0;
      uint32_t size = 0;
      if (FindFileInDiscImage(location, file, &offset, &size)) sources.push_back(EmbeddedPictureRef("bx", offset, location));
    } else if (Exists(location + "\\" + file)) {
      sources.push_back(EmbeddedPictureRef("bx", 0, location + "\\" + file));
    }
  }
}

bool LoadBffArtPicture(const std::string& ref, unsigned char** pixels, int* width, int* rows) {
  return LoadEmbedded(ref, "saldris", DecodeBffPicture, pixels, width, rows);
}

bool LoadXprArtPicture(const std::string& ref, unsigned char** pixels, int* width, int* rows) {
  return LoadEmbedded(ref, "bx", DecodeXprPicture, pixels, width, rows);
}

// The console copies' scene file is "cas03.scx" inside images and "zod03.scw" (PC) in folders,
// where a folder without it may hold the ".scx" of the same name or the console's "cas03.scx".
bool ListFrontScenePictures(const std::string& location, std::vector<ScenePicture>& pictures) {
  std::string path = location;
  uint64_t start = 0, size = 0;
  if (IsFile(location)) {
    uint32_t inImage = 0;
    if (!FindFileInDiscImage(location, "Data\\Game\\dad\\cas03.scx", &start, &inImage)) return false;
    size = inImage;
  } else {
    const std::string dad = location + "\\Data\\Game\\dad\\";
    path = dad + "zod03.scw";
    if (!Exists(path)) path.back() = 'x';
    if (!Exists(path)) path = dad + "cas03.scx";
  }
  xbe::FileSource file(WidePathOf(path));
  if (!file.IsOpen()) return false;
  if (size == 0) size = file.Size();
  return ReadScenePictures(file, start, size, pictures);
}
