// File helpers of the fix's Windows tests. Paths are UTF-16 underneath, so folder names outside
// the ANSI code page work; the std::string forms take UTF-8.
#pragma once

#include <windows.h>

#include <regex>
#include <string>
#include <vector>

inline std::wstring Wide(const std::string& text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring out(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), n);
  return out;
}

inline std::string Utf8Of(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
  return out;
}

inline std::wstring BinDirW() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring s(path, n);
  return s.substr(0, s.find_last_of(L'\\') + 1);
}
inline std::string BinDir() { return Utf8Of(BinDirW()); }

inline void RemoveTree(const std::wstring& dir) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring path = dir + L"\\" + name;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(path);
      else
        DeleteFileW(path.c_str());
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  RemoveDirectoryW(dir.c_str());
}

// A new empty folder <bin>\fix_tests\<name>.
inline std::wstring FreshFolderW(const std::wstring& name) {
  std::wstring root = BinDirW() + L"fix_tests";
  CreateDirectoryW(root.c_str(), nullptr);
  std::wstring dir = root + L"\\" + name;
  RemoveTree(dir);
  CreateDirectoryW(dir.c_str(), nullptr);
  return dir;
}
inline std::string FreshFolder(const std::string& name) { return Utf8Of(FreshFolderW(Wide(name))); }

inline bool WriteBytes(const std::wstring& path, const void* data, size_t size) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD done = 0;
  bool ok = WriteFile(f, data, static_cast<DWORD>(size), &done, nullptr) && done == size;
  CloseHandle(f);
  return ok;
}
inline bool WriteBytes(const std::string& path, const void* data, size_t size) {
  return WriteBytes(Wide(path), data, size);
}

inline bool WriteText(const std::wstring& path, const std::string& text) {
  return WriteBytes(path, text.data(), text.size());
}
inline bool WriteText(const std::string& path, const std::string& text) { return WriteText(Wide(path), text); }

inline bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
inline bool FileExists(const std::string& path) { return FileExists(Wide(path)); }

inline std::string ReadText(const std::wstring& path) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return {};
  std::string text;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(f, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(f);
  return text;
}
inline std::string ReadText(const std::string& path) { return ReadText(Wide(path)); }

// Lines of a CR LF text file, without their line ends.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// The lines of a QuennetFix.log with the "[hh:mm:ss.mmm] " time prefix checked and removed; a
// line without it is kept as "<no prefix> <line>".
inline std::vector<std::string> LogMessages(const std::wstring& path) {
  static const std::regex prefix(R"(^\[\d\d:\d\d:\d\d\.\d\d\d\] )");
  std::vector<std::string> out;
  for (const std::string& line : Lines(ReadText(path))) {
    std::smatch m;
    out.push_back(std::regex_search(line, m, prefix) ? line.substr(m.length()) : "<no prefix> " + line);
  }
  return out;
}
inline std::vector<std::string> LogMessages(const std::string& path) { return LogMessages(Wide(path)); }
