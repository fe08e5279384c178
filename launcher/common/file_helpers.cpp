/*
 * Wraps C stdio, Win32 and shell file calls so that failures come back as false. Plain reads and
 * writes go through stdio, while the durable path uses Win32 handles: ReplaceFileDurably has
 * WriteFileDurably finish the temporary file, then renames it over the target. Both shell
 * operations go through one helper that prepares the path lists the shell expects. No state is
 * kept between calls.
 */
#include "common/file_helpers.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <new>

bool FileExists(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  // A path whose attributes can't be read, for lack of access for example, counts as missing.
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool ReadFileToString(const std::string& path, std::string& out) {
  // Binary mode keeps CR LF pairs as they are, so the count read can match the length measured by
  // seeking.
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  bool ok = false;
  if (_fseeki64(f, 0, SEEK_END) == 0) {
    long long length = _ftelli64(f);
    if (length >= 0 && static_cast<unsigned long long>(length) < out.max_size() && _fseeki64(f, 0, SEEK_SET) == 0) {
      try {
        std::string data(static_cast<size_t>(length), '\0');
        ok = std::fread(data.data(), 1, data.size(), f) == data.size();
        // Swapped in only after a full read, so a failure leaves `out` as it was. An empty file
        // succeeds with an empty text.
        if (ok) out.swap(data);
      } catch (const std::bad_alloc&) {
        // Caught here so that the file is still closed below.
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
  // Closing flushes the stdio buffer, so a full disk may show up only now.
  if (std::fclose(f) != 0) ok = false;
  return ok;
}

bool WriteFileDurably(const std::string& path, const std::string& bytes) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size();
  if (ok) ok = FlushFileBuffers(h) != 0;
  if (!CloseHandle(h)) ok = false;
  // Has to follow CloseHandle: the handle was opened without sharing, and the delete would fail
  // while it is open.
  if (!ok) DeleteFileA(path.c_str());
  return ok;
}

bool ReplaceFileDurably(const std::string& path, const std::string& bytes, const std::string& temporary) {
  if (!WriteFileDurably(temporary, bytes)) return false;
  // No copying is allowed by these flags, so a file `temporary` must be on the same volume as
  // `path`.
  if (MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  DeleteFileA(temporary.c_str());
  return false;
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
  // The shell can return 0 for an operation that was cut short, so `code` may be 0 although the
  // result is false.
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
  // A folder that is missing or can't be listed gives the same answer as an empty one.
  if (h == INVALID_HANDLE_VALUE) return false;
  bool any = false;
  do {
    std::string name = found.cFileName;
    // An empty folder still lists "." and "..", so these two don't count.
    if (name != "." && name != "..") any = true;
  } while (!any && FindNextFileA(h, &found));
  FindClose(h);
  return any;
}
