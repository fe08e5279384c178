#include "data_paths.h"

#include <cstring>
#include <cwchar>

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool Separator(char c) { return c == '\\' || c == '/'; }

bool SameIgnoringCase(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

bool EqualIgnoringCase(const char* a, const char* b) {
  size_t n = std::strlen(b);
  return std::strlen(a) == n && SameIgnoringCase(a, b, n);
}

}  // namespace

const char* DataPathPart(const char* path) {
  for (const char* p = path; *p; ++p) {
    if (p != path && !Separator(p[-1])) continue;
    if (SameIgnoringCase(p, "data\\", 5)) return p;  // stops at the terminator: it differs from '\'
  }
  return nullptr;
}

bool PathHasParentStep(const char* path) {
  const char* start = path;
  for (const char* p = path;; ++p) {
    if (*p == 0 || Separator(*p)) {
      if (p - start == 2 && start[0] == '.' && start[1] == '.') return true;
      if (*p == 0) return false;
      start = p + 1;
    }
  }
}

const char* PathBaseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (Separator(*p)) base = p + 1;
  return base;
}

bool IsLevelScene(const char* path) {
  const char* base = PathBaseName(path);
  size_t n = std::strlen(base);
  if (n < 5 || n > 31 || !SameIgnoringCase(base + n - 4, ".scw", 4)) return false;
  if (EqualIgnoringCase(base, "GlobScen.scw") || EqualIgnoringCase(base, "LoadOnce.scw")) return false;
  // A folder component of exactly "game" between two separators.
  const char* start = nullptr;
  for (const char* p = path; p < base; ++p) {
    if (!Separator(*p)) continue;
    if (start && p - start == 4 && SameIgnoringCase(start, "game", 4)) return true;
    start = p + 1;
  }
  return false;
}

bool DataModNameAllowed(const wchar_t* name) {
  size_t n = std::wcslen(name);
  if (n == 0 || n > 63 || name[0] == L'.') return false;
  if (n == 4 && (name[0] | 0x20) == L'd' && (name[1] | 0x20) == L'a' && (name[2] | 0x20) == L't' &&
      (name[3] | 0x20) == L'a')
    return false;
  return std::wcspbrk(name, L"\\/:") == nullptr;
}
