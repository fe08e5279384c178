// Problem reports: the logs, settings, newest crash dumps and a description of this PC in one zip
// in the launcher's Reports folder, and the prefilled new-issue page.
#include "ports/problem_report.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <SDL3/SDL.h>

#include <cstdio>
#include <string>
#include <vector>

#include <zip.h>

#include "ports/port_run.h"
#include "ports/ports.h"
#include "ports/report_text.h"
#include "shell/shell_services.h"
#include "shell/state.h"

namespace {

// Files are read and added to the zip in pieces of this size, so that a report's memory stays
// bounded whatever the files' sizes.
constexpr DWORD kPiece = 1 << 20;

std::string Environment(const char* name) {
  char value[512] = {};
  DWORD n = GetEnvironmentVariableA(name, value, sizeof(value));
  return n > 0 && n < sizeof(value) ? std::string(value, n) : std::string();
}

bool ReadAt(HANDLE file, uint64_t offset, uint64_t size, std::string& out) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) return false;
  size_t start = out.size();
  out.resize(start + size);
  uint64_t done = 0;
  while (done < size) {
    DWORD want = static_cast<DWORD>(size - done < kPiece ? size - done : kPiece);
    DWORD got = 0;
    if (!ReadFile(file, &out[start + done], want, &got, nullptr)) return false;
    if (got == 0) break;
    done += got;
  }
  out.resize(start + done);
  return true;
}

// Starts a deflated member of the zip, stamped with the report's time.
bool OpenMember(zipFile zip, const std::string& name, const SYSTEMTIME& now) {
  zip_fileinfo info = {};
  info.tmz_date.tm_year = now.wYear;
  info.tmz_date.tm_mon = now.wMonth - 1;
  info.tmz_date.tm_mday = now.wDay;
  info.tmz_date.tm_hour = now.wHour;
  info.tmz_date.tm_min = now.wMinute;
  info.tmz_date.tm_sec = now.wSecond;
  return zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                               Z_DEFAULT_COMPRESSION, 1) == ZIP_OK;
}

bool AddMember(zipFile zip, const std::string& name, const std::string& bytes, const SYSTEMTIME& now) {
  if (!OpenMember(zip, name, now)) return false;
  bool ok = true;
  for (size_t at = 0; ok && at < bytes.size(); at += kPiece) {
    size_t n = bytes.size() - at < kPiece ? bytes.size() - at : kPiece;
    ok = zipWriteInFileInZip(zip, bytes.data() + at, static_cast<unsigned>(n)) == ZIP_OK;
  }
  return zipCloseFileInZip(zip) == ZIP_OK && ok;
}

// A crash dump is copied into the zip byte for byte, one piece at a time. False only when the zip
// couldn't be written; a file that can't be read is left out (`added` false).
bool AddDump(zipFile zip, const std::string& name, HANDLE file, const SYSTEMTIME& now, bool& added) {
  added = false;
  LARGE_INTEGER start = {};
  if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return true;
  if (!OpenMember(zip, name, now)) return false;
  std::vector<char> piece(kPiece);
  bool ok = true;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, piece.data(), kPiece, &got, nullptr) || got == 0) break;
    if (zipWriteInFileInZip(zip, piece.data(), got) != ZIP_OK) {
      ok = false;
      break;
    }
  }
  added = true;
  return zipCloseFileInZip(zip) == ZIP_OK && ok;
}

bool ReportsFolderWritable(const std::string& folder) {
  std::string test = folder + "\\.write-test";
  HANDLE h = CreateFileA(test.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

}  // namespace

std::string& LastReportZip() {
  static std::string text;
  return text;
}
std::string& LastReportPage() {
  static std::string text;
  return text;
}
std::string& LastReportError() {
  static std::string text;
  return text;
}

std::string ScrubUserName(const std::string& text) {
  UserNames names;
  names.profile = Environment("USERPROFILE");
  if (!names.profile.empty()) {
    char shortPath[MAX_PATH] = {};
    DWORD n = GetShortPathNameA(names.profile.c_str(), shortPath, MAX_PATH);
    if (n > 0 && n < MAX_PATH && names.profile != shortPath) names.shortProfile = shortPath;
  }
  names.user = Environment("USERNAME");
  names.computer = Environment("COMPUTERNAME");
  return ScrubUserNameOf(text, names);
}

std::string NewestCrashDump(const std::string& folder, uint32_t days) {
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((folder + "\\*.dmp").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return {};
  bool have = false;
  FILETIME newest = {};
  std::string name;
  do {
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    if (!have || CompareFileTime(&data.ftLastWriteTime, &newest) > 0) {
      have = true;
      newest = data.ftLastWriteTime;
      name = data.cFileName;
    }
  } while (FindNextFileA(find, &data));
  FindClose(find);
  if (!have) return {};
  FILETIME nowTime;
  GetSystemTimeAsFileTime(&nowTime);
  ULARGE_INTEGER written, now;
  written.LowPart = newest.dwLowDateTime;
  written.HighPart = newest.dwHighDateTime;
  now.LowPart = nowTime.dwLowDateTime;
  now.HighPart = nowTime.dwHighDateTime;
  if (written.QuadPart < now.QuadPart) {
    uint64_t age = (now.QuadPart - written.QuadPart) / 10000000ull;
    if (age > static_cast<uint64_t>(days) * 86400ull) return {};
  }
  return folder + "\\" + name;
}

bool WriteReportZip(const std::vector<ReportFile>& files, const std::string& about, std::string& zipPath,
                    std::string& error) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  std::string folder = LauncherFolder() + "\\Reports";
  SHCreateDirectoryExA(nullptr, folder.c_str(), nullptr);
  if (!ReportsFolderWritable(folder)) {
    char temp[MAX_PATH + 1] = {};
    DWORD n = GetTempPathA(sizeof(temp), temp);
    folder = std::string(temp, n < sizeof(temp) ? n : 0) + "Lanthorn reports";
    SHCreateDirectoryExA(nullptr, folder.c_str(), nullptr);
  }
  // Two reports in one second get names of their own: no zip replaces an earlier one.
  for (int number = 1;; ++number) {
    zipPath = folder + "\\" +
              ReportZipName(now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, number);
    if (GetFileAttributesA(zipPath.c_str()) == INVALID_FILE_ATTRIBUTES || number >= 1000) break;
  }
  zipFile zip = zipOpen64(zipPath.c_str(), APPEND_STATUS_CREATE);
  if (!zip) {
    error = "The report file couldn't be created in " + zipPath;
    return false;
  }
  bool ok = AddMember(zip, "About this PC.txt", ScrubUserName(about), now);
  for (const ReportFile& f : files) {
    HANDLE h = CreateFileA(f.path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) continue;
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(h, &size)) {
      CloseHandle(h);
      continue;
    }
    uint64_t bytes = static_cast<uint64_t>(size.QuadPart);
    if (!f.isText) {
      bool added = false;
      if (bytes <= kReportDumpLimit && !AddDump(zip, f.zipName, h, now, added)) ok = false;
      CloseHandle(h);
      continue;
    }
    std::string content;
    bool read;
    if (bytes <= kReportTextLimit) {
      read = ReadAt(h, 0, bytes, content);
      if (read) content = ScrubUserName(content);
    } else {
      std::string tail;
      read = ReadAt(h, 0, kReportTextHead, content) && ReadAt(h, bytes - kReportTextTail, kReportTextTail, tail);
      if (read) content = ScrubUserName(content) + LeftOutMarker(bytes) + ScrubUserName(tail);
    }
    CloseHandle(h);
    if (read && !AddMember(zip, f.zipName, content, now)) ok = false;
  }
  if (zipClose(zip, nullptr) != ZIP_OK) ok = false;
  if (!ok) {
    DeleteFileA(zipPath.c_str());
    error = "The report couldn't be written (is the disk full?).";
    return false;
  }
  return true;
}
