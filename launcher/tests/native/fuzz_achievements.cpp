// The achievements reader on arbitrary bytes, alone and through the cache: it must end, stay
// within its bounds, keep its line rules, and never let a broken file replace a whole reading.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "front/achievements.h"

namespace {
const char kWhole[] =
    "[unlocked]\r\nkills_100 = x\r\n[counters]\r\nenemies_defeated = 7\r\n[list]\r\nkills_100 = A | B\r\n";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  AchievementsFile f;
  std::string problem = ParseAchievementsText(bytes, f);
  if (f.entries.size() > kMaxAchievementsRows || f.counters.size() > kMaxAchievementsRows) std::abort();
  for (const AchievementEntry& e : f.entries) {
    if (e.id.find('=') != std::string::npos || e.id.size() > 511) std::abort();
    if (!e.id.empty() && e.id.back() == ' ') std::abort();
    if (!e.name.empty() && e.name.front() == ' ') std::abort();
  }
  if (problem.empty() && (bytes.empty() || bytes.back() != '\n' || bytes.find("[list]") == std::string::npos))
    std::abort();

  // A whole file, then these bytes: a broken reading leaves the whole one in place.
  bool second = false;
  AchievementsCache cache(
      [&](const std::string&, std::string& out, std::string&) {
        out = second ? bytes : std::string(kWhole);
        return FileReadResult::kRead;
      },
      nullptr);
  cache.Read("a", 0);
  second = true;
  const AchievementsFile& r = cache.Read("a", 2);
  if (r.problem != problem) std::abort();
  if (!problem.empty() && (r.enemiesDefeated != 7 || r.entries.size() != 1 || r.entries[0].unlocked != "x"))
    std::abort();
  return 0;
}
