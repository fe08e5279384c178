#include "app/files.h"

#include <cstdio>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

#include "text/text.h"

namespace app {
namespace {

FILE* Open(const std::filesystem::path& path, const char* mode) {
#ifdef _WIN32
  std::wstring wmode(mode, mode + std::char_traits<char>::length(mode));
  return _wfopen(path.c_str(), wmode.c_str());
#else
  return fopen(path.c_str(), mode);
#endif
}

bool Replace(const std::filesystem::path& from, const std::filesystem::path& to, std::string* why) {
#ifdef _WIN32
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  if (why) *why = "could not replace the file (error " + std::to_string(GetLastError()) + ")";
  return false;
#else
  std::error_code ec;
  std::filesystem::rename(from, to, ec);
  if (!ec) return true;
  if (why) *why = "could not replace the file (" + ec.message() + ")";
  return false;
#endif
}

}  // namespace

std::string PathText(const std::filesystem::path& path) {
  // Not path::u8string(), which throws on a name with a lone surrogate (NTFS allows them).
#ifdef _WIN32
  return text::Utf8(path.native());
#else
  return path.native();
#endif
}

ReadResult ReadWholeFile(const std::filesystem::path& path, std::string& bytes, uint64_t max_bytes) {
  bytes.clear();
  std::error_code ec;
  auto status = std::filesystem::status(path, ec);
  if (ec || status.type() == std::filesystem::file_type::not_found) return ReadResult::Missing;
  if (status.type() != std::filesystem::file_type::regular) return ReadResult::Failed;
  FILE* f = Open(path, "rb");
  if (!f) return ReadResult::Failed;
  char chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) {
    if (bytes.size() + n > max_bytes) {
      fclose(f);
      bytes.clear();
      return ReadResult::TooLarge;
    }
    bytes.append(chunk, n);
  }
  bool failed = ferror(f) != 0;
  fclose(f);
  if (failed) {
    bytes.clear();
    return ReadResult::Failed;
  }
  return ReadResult::Ok;
}

bool WriteFileAtomic(const std::filesystem::path& path, const std::string& bytes, std::string* why) {
  std::error_code ec;
  // A file made read-only stays as it is: the move below would replace it all the same.
  auto status = std::filesystem::status(path, ec);
  if (!ec && std::filesystem::is_regular_file(status) &&
      (status.permissions() & std::filesystem::perms::owner_write) == std::filesystem::perms::none) {
    if (why) *why = PathText(path) + " is read-only";
    return false;
  }
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  std::filesystem::path tmp = path;
  tmp += ".tmp";
  FILE* f = Open(tmp, "wb");
  if (!f) {
    if (why) *why = "could not create " + PathText(tmp);
    return false;
  }
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = (fflush(f) == 0) && ok;
#ifdef _WIN32
  // The data reaches the disk before the name is switched over.
  if (ok) FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f))));
#endif
  ok = (fclose(f) == 0) && ok;
  if (!ok) {
    if (why) *why = "could not write " + PathText(tmp) + " (disk full?)";
    std::filesystem::remove(tmp, ec);
    return false;
  }
  if (!Replace(tmp, path, why)) {
    std::filesystem::remove(tmp, ec);
    return false;
  }
  return true;
}

bool AppendToFile(const std::filesystem::path& path, const std::string& bytes) {
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  FILE* f = Open(path, "ab");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = (fclose(f) == 0) && ok;
  return ok;
}

}  // namespace app
