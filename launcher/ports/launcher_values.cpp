#include "ports/launcher_values.h"

#include <windows.h>

#include <ctime>
#include <map>

#include "ports/ports.h"
#include "shell/settings_file.h"

namespace {
std::map<std::string, std::string>& Cache() {
  static std::map<std::string, std::string> cache;
  return cache;
}
std::string CacheKey(const char* section, const char* key) { return std::string(section) + '\x01' + key; }
}  // namespace

std::string ReadLauncherValue(const char* section, const char* key, const char* defaultValue) {
  std::string cacheKey = CacheKey(section, key);
  auto it = Cache().find(cacheKey);
  if (it != Cache().end()) return it->second;
  char buffer[64] = {};
  GetPrivateProfileStringA(section, key, defaultValue, buffer, sizeof(buffer), LauncherIniPath().c_str());
  return Cache()[cacheKey] = buffer;
}

bool WriteLauncherValue(const char* section, const char* key, const std::string& value) {
  bool written = WriteLauncherIniValue(section, key, value.c_str());
  Cache()[CacheKey(section, key)] = value;
  return written;
}

void AddPlayTime(const std::string& gameTag, uint64_t seconds) {
  if (seconds < 20) return;
  std::string stored = ReadLauncherValue("PlayTime", gameTag.c_str(), "0");
  uint64_t total = 0;
  for (char c : stored) {
    if (c < '0' || c > '9') break;
    total = total * 10 + static_cast<uint64_t>(c - '0');
  }
  WriteLauncherValue("PlayTime", gameTag.c_str(), std::to_string(total + seconds));
  WriteLauncherValue("LastPlayed", gameTag.c_str(), std::to_string(static_cast<long long>(std::time(nullptr))));
}
