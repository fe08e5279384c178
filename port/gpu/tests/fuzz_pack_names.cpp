// Fuzz target: the files and folders of a texture pack as other people name them. The input is a
// list of paths (one a line, parts split at "/"), made as files (and their folders) below a fresh
// folder; the library's scan must list exactly the files whose names carry a hash, outside the
// top-level dump folder, each hash once, and find every one of them.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/pack.h"

namespace fs = std::filesystem;

namespace {

fs::path Root() {
  static const fs::path root = [] {
    const char* shm = "/dev/shm";
    fs::path base = fs::is_directory(shm) ? fs::path(shm) : fs::temp_directory_path();
    return base / ("pack-names-" + std::to_string(getpid()));
  }();
  return root;
}

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path root = Root() / "replace";
  std::error_code ec;
  fs::remove_all(Root(), ec);
  fs::create_directories(root, ec);

  // hash -> whether a file carrying it lies where the scan must find it
  std::map<uint64_t, bool> expected;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  for (int files = 0; !input.empty() && files < 32; ++files) {
    size_t lf = input.find('\n');
    std::string_view line = input.substr(0, lf == std::string_view::npos ? input.size() : lf);
    input.remove_prefix(lf == std::string_view::npos ? input.size() : lf + 1);
    std::vector<std::string> parts;
    for (size_t at = 0; at <= line.size() && parts.size() < 6;) {
      size_t slash = line.find('/', at);
      std::string part(line.substr(at, (slash == std::string_view::npos ? line.size() : slash) - at));
      at = slash == std::string_view::npos ? line.size() + 1 : slash + 1;
      if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string::npos || part.size() > 200)
        continue;
      parts.push_back(part);
    }
    if (parts.empty()) continue;
    fs::path file = root;
    for (const std::string& p : parts) file /= p;
    fs::create_directories(file.parent_path(), ec);
    if (ec || fs::exists(file, ec)) continue;
    std::ofstream(file).put('x');
    if (!fs::is_regular_file(file, ec)) continue;
    uint64_t hash;
    if (!gpu::pack::NameHash(parts.back(), hash)) continue;
    bool inDump = parts.size() > 1 && SameNoCase(parts[0], "dump");
    expected[hash] = expected[hash] || !inDump;
  }

  gpu::pack::Library library;
  library.Scan(root, "dump");
  size_t wanted = 0;
  for (const auto& [hash, found] : expected) {
    if (!found) continue;
    ++wanted;
    std::optional<fs::path> path = library.Find(hash);
    uint64_t named;
    if (!path || !gpu::pack::NameHash(path->filename().string(), named) || named != hash) std::abort();
    std::string relative = fs::relative(*path, root, ec).string();
    if (ec || relative.rfind("../", 0) == 0 || SameNoCase(relative.substr(0, 5), "dump/")) std::abort();
  }
  if (library.size() != wanted) std::abort();
  return 0;
}
