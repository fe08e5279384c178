// Where a pack file really lies: links and junctions followed by the system, so that a link in a
// texture pack cannot make the renderers read a file from elsewhere.

#include <windows.h>

#include <string>

#include "gpu/pack.h"

namespace gpu::pack {

namespace fs = std::filesystem;

namespace {

// Where a path really leads; empty when it cannot be opened.
std::wstring FinalPath(const fs::path& p) {
  HANDLE h = CreateFileW(p.wstring().c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::wstring out(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(h, out.data(), DWORD(out.size()), FILE_NAME_NORMALIZED);
  if (n >= out.size()) {
    out.resize(n + 1);
    n = GetFinalPathNameByHandleW(h, out.data(), DWORD(out.size()), FILE_NAME_NORMALIZED);
  }
  CloseHandle(h);
  out.resize(n < out.size() ? n : 0);
  return out;
}

}  // namespace

bool InsideFolder(const fs::path& file, const fs::path& folder) {
  std::wstring f = FinalPath(file), d = FinalPath(folder);
  if (f.empty() || d.empty()) return false;
  if (d.back() != L'\\') d += L'\\';
  return f.size() > d.size() &&
         CompareStringOrdinal(f.c_str(), int(d.size()), d.c_str(), int(d.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace gpu::pack
