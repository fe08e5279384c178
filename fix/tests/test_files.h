// File helpers of the fix's Windows tests.
#pragma once

#include <windows.h>

#include <regex>
#include <string>
#include <vector>

inline std::string BinDir() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s(path, n);
  return s.substr(0, s.find_last_of('\\') + 1);
}

inline void RemoveTree(const std::string& dir) {
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((dir + "\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::string name = data.cFileName;
      if (name == "." || name == "..") continue;
      std::string path = dir + "\\" + name;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(path);
      else
        DeleteFileA(path.c_str());
    } while (FindNextFileA(find, &data));
    FindClose(find);
  }
  RemoveDirectoryA(dir.c_str());
}

// A new empty folder <bin>\fix_tests\<name>.
inline std::string FreshFolder(const std::string& name) {
  std::string root = BinDir() + "fix_tests";
  CreateDirectoryA(root.c_str(), nullptr);
  std::string dir = root + "\\" + name;
  RemoveTree(dir);
  CreateDirectoryA(dir.c_str(), nullptr);
  return dir;
}

inline bool WriteBytes(const std::string& path, const void* data, size_t size) {
  HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD done = 0;
  bool ok = WriteFile(f, data, static_cast<DWORD>(size), &done, nullptr) && done == size;
  CloseHandle(f);
  return ok;
}

inline bool WriteText(const std::string& path, const std::string& text) {
  return WriteBytes(path, text.data(), text.size());
}

inline bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

inline std::string ReadText(const std::string& path) {
  HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return {};
  std::string text;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(f, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(f);
  return text;
}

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
inline std::vector<std::string> LogMessages(const std::string& path) {
  static const std::regex prefix(R"(^\[\d\d:\d\d:\d\d\.\d\d\d\] )");
  std::vector<std::string> out;
  for (const std::string& line : Lines(ReadText(path))) {
    std::smatch m;
    out.push_back(std::regex_search(line, m, prefix) ? line.substr(m.length()) : "<no prefix> " + line);
  }
  return out;
}
