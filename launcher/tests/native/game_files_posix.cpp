// The game-file reads for the Linux build of the music readers: a folder's file by its
// backslash path, or a file inside a disc image through the disc reader.
#include <filesystem>
#include <fstream>

#include "front/music_readers.h"
#include "kernel/byte_source.h"
#include "kernel/disc.h"

namespace {

// Finds the bytes of a game's file. In a folder that is the file itself from byte 0; in a disc
// image, path is the image and start the place of the file within it. The outputs count only when
// it returns true.
bool Locate(const std::string& location, const std::string& relative, std::filesystem::path* path,
            uint64_t* start, uint64_t* size) {
  std::error_code ec;
  if (!std::filesystem::exists(location, ec)) return false;
  if (std::filesystem::is_directory(location, ec)) {
    std::string rel = relative;
    for (char& c : rel)
      if (c == '\\') c = '/';
    *path = std::filesystem::path(location) / rel;
    *start = 0;
    *size = std::filesystem::file_size(*path, ec);
    // A missing file shows up here, as an error from file_size.
    return !ec;
  }
  xbe::FileSource image(location);
  uint32_t inner = 0;
  if (!image.IsOpen() || !xbe::FindFileInDiscImage(image, relative, *start, inner)) return false;
  *path = location;
  *size = inner;
  return true;
}

// Gives all of length or nothing: a short read empties bytes again, so no caller sees a partly
// filled buffer.
bool ReadAt(const std::filesystem::path& path, uint64_t at, uint64_t length, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.resize(length);
  in.seekg(static_cast<std::streamoff>(at));
  in.read(bytes.data(), static_cast<std::streamsize>(length));
  if (static_cast<uint64_t>(in.gcount()) == length) return true;
  bytes.clear();
  return false;
}

}  // namespace

// Takes whole files from 64 bytes up to and including largest, and always under 4 GiB.
bool ReadGameFileBytes(const std::string& location, const std::string& relative, std::string& bytes,
                       uint64_t largest) {
  bytes.clear();
  std::filesystem::path path;
  uint64_t start = 0, size = 0;
  if (!Locate(location, relative, &path, &start, &size)) return false;
  if (size >= 0x100000000ull || size > largest || size < 64) return false;
  return ReadAt(path, start, size, bytes);
}

bool ReadGameFileRange(const std::string& location, const std::string& relative, uint64_t offset, uint32_t length,
                       std::string& bytes) {
  bytes.clear();
  std::filesystem::path path;
  uint64_t start = 0, size = 0;
  if (!Locate(location, relative, &path, &start, &size) || offset >= size) return false;
  const uint64_t left = size - offset;
  // A length running past the end is shortened: offset 90 and length 20 in a 100-byte file give 10
  // bytes. Length 0 succeeds with empty bytes, without opening the file for reading.
  return length == 0 || ReadAt(path, start + offset, length < left ? length : left, bytes);
}
