// Reads of a game's files from its folder or from inside its disc image.
#include <windows.h>

#include <new>
#include <string>

#include "front/music_readers.h"
#include "shell/identify.h"

namespace {

// Both public readers open the file through OpenGameFile, which gives a handle, a start and a
// size, so that the same ReadAt serves a loose file (start 0) and one inside an image. They own
// the handle and close it after the read. On failure they return false and leave the output empty.
constexpr DWORD kReadPiece = 16u * 1024u * 1024u;

// Opens the file and tells where it starts inside what was opened and its size.
HANDLE OpenGameFile(const std::string& location, const std::string& relative, uint64_t* start, uint64_t* size) {
  const DWORD attributes = GetFileAttributesA(location.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return INVALID_HANDLE_VALUE;
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  std::string path = location;
  *start = 0;
  uint32_t inImage = 0;
  if (folder) {
    // A drive root such as "D:\" already ends in a separator, so none is added.
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
    path += relative;
  } else if (!FindFileInDiscImage(location, relative, start, &inImage)) {
    return INVALID_HANDLE_VALUE;
  }
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return file;
  if (folder) {
    LARGE_INTEGER bytes;
    if (!GetFileSizeEx(file, &bytes)) {
      CloseHandle(file);
      return INVALID_HANDLE_VALUE;
    }
    *size = static_cast<uint64_t>(bytes.QuadPart);
  } else {
    *size = inImage;
  }
  return file;
}

// All or nothing: a short read clears the buffer, so no caller sees part of a file.
bool ReadAt(HANDLE file, uint64_t at, uint64_t length, std::string& bytes) {
  try {
    bytes.resize(length);
  } catch (const std::bad_alloc&) {
    bytes = {};
    return false;
  }
  LARGE_INTEGER position;
  position.QuadPart = static_cast<LONGLONG>(at);
  if (!SetFilePointerEx(file, position, nullptr, FILE_BEGIN)) {
    bytes.clear();
    return false;
  }
  uint64_t done = 0;
  while (done < length) {
    // ReadFile takes a 32-bit count, so long reads go in pieces: 40 MiB is read as 16, 16 and 8.
    const DWORD want = static_cast<DWORD>(length - done < kReadPiece ? length - done : kReadPiece);
    DWORD got = 0;
    if (!ReadFile(file, &bytes[done], want, &got, nullptr) || got == 0) break;
    done += got;
  }
  if (done == length) return true;
  bytes.clear();
  return false;
}

}  // namespace

bool ReadGameFileBytes(const std::string& location, const std::string& relative, std::string& bytes,
                       uint64_t largest) {
  bytes.clear();
  uint64_t start = 0, size = 0;
  HANDLE file = OpenGameFile(location, relative, &start, &size);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = false;
  // The size is checked before any memory is taken. Files under 64 bytes, over the caller's limit
  // or of 4 GiB and more are refused.
  if (size < 0x100000000ull && size <= largest && size >= 64) ok = ReadAt(file, start, size, bytes);
  CloseHandle(file);
  return ok;
}

bool ReadGameFileRange(const std::string& location, const std::string& relative, uint64_t offset, uint32_t length,
                       std::string& bytes) {
  bytes.clear();
  uint64_t start = 0, size = 0;
  HANDLE file = OpenGameFile(location, relative, &start, &size);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = false;
  if (offset < size) {
    const uint64_t left = size - offset;
    // The length is cut at the file's end, which in an image also keeps the read out of whatever
    // follows. Offset 90 and length 20 in a 100-byte file give 10 bytes and true, so callers must
    // check the size they got.
    ok = length == 0 || ReadAt(file, start + offset, length < left ? length : left, bytes);
  }
  CloseHandle(file);
  return ok;
}
