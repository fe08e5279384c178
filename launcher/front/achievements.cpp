/*
 * Turns the text of achievements files into records, caches them by path and answers the journey's
 * questions from them. AchievementsSourcesFor lists the files, and each query walks that list,
 * gets every record through the caller's read function and translates ids for the PC fix's file.
 * AchievementsCache::Read parses into a fresh record and takes it over only when the text is
 * whole, so a torn file leaves the last good reading in place. The queries keep no state of their
 * own; what lasts between calls is the cache's map.
 */
#include "front/achievements.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

#include "common/text_util.h"
#include "front/journey_tables.h"

namespace {

constexpr size_t kPieceBytes = 511;        // a longer line is handled as several lines
constexpr size_t kSectionChars = 31;
constexpr double kRereadSeconds = 2;
constexpr double kSettleSeconds = 10;

uint64_t AddCapped(uint64_t a, uint64_t b) {
  // The test subtracts because a + b could already have wrapped round to a small number.
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

// The row limit applies to new keys only: a full map still updates the keys it has, and of
// duplicate keys the last one wins.
template <typename Map, typename Value>
void PutCapped(Map& map, const std::string& key, Value value) {
  auto it = map.find(key);
  if (it != map.end()) {
    it->second = std::move(value);
  } else if (map.size() < kMaxAchievementsRows) {
    map.emplace(key, std::move(value));
  }
}

// A deed needs a [list] line as well as a non-empty [unlocked] value; an id found only under
// [unlocked] has no entry and does not count.
bool Earned(const AchievementsFile& file, std::string_view id) {
  for (const AchievementEntry& e : file.entries) {
    if (!e.unlocked.empty() && e.id == id) return true;
  }
  return false;
}

// Only the part after the first '@' is a deed id, so "a@b" becomes "a@" plus the PC id of "b"; a
// name without '@' is translated whole.
std::string PcCounterName(const std::string& name) {
  size_t at = name.find('@');
  if (at == std::string::npos) return PcDeedId(name.c_str());
  return name.substr(0, at + 1) + PcDeedId(name.c_str() + at + 1);
}

}  // namespace

uint64_t ParseCounterValue(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  if (i < text.size() && text[i] == '+') ++i;
  uint64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    unsigned digit = static_cast<unsigned>(text[i] - '0');
    // Tested before multiplying, which could wrap. After 1844674407370955161 a last digit of 5
    // still fits and gives exactly the 64-bit maximum, while a 6 returns the maximum at once.
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::numeric_limits<uint64_t>::max();
    value = value * 10 + digit;
  }
  return value;
}

std::string ParseAchievementsText(const std::string& bytes, AchievementsFile& out) {
  out.entries.clear();
  out.counters.clear();
  out.enemiesDefeated = 0;
  // Earned values wait here and are joined to the entries after the loop, so [unlocked] may stand
  // before or after [list].
  std::map<std::string, std::string> unlocked;
  std::string section;
  bool sawList = false;
  size_t pos = 0;
  while (pos < bytes.size()) {
    // A 600-byte line gives pieces of 511 and 89 bytes, and the second is parsed as a line of its
    // own. The limit lies past pos, so each round moves forward.
    size_t limit = std::min(bytes.size(), pos + kPieceBytes);
    size_t end = pos;
    while (end < limit && bytes[end] != '\n') ++end;
    if (end < limit) ++end;  // the line feed belongs to its piece
    std::string_view line(bytes.data() + pos, end - pos);
    pos = end;

    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == ';') continue;
    line.remove_prefix(first);
    if (line[0] == '[') {
      // The rest of the line belongs to the name, so "[list] x" is not [list]. Lines under an
      // unknown section match no branch below and are dropped.
      section.assign(line.substr(0, kSectionChars));
      if (section == "[list]") sawList = true;
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = line.substr(0, eq);
    while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
    std::string_view value = line.substr(eq + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);

    if (section == "[unlocked]") {
      PutCapped(unlocked, std::string(key), std::string(value));
    } else if (section == "[counters]") {
      uint64_t n = ParseCounterValue(std::string(value));
      PutCapped(out.counters, std::string(key), n);
      // Kept apart from the map, so the total is taken even when the map has no room for the key.
      if (key == "enemies_defeated") out.enemiesDefeated = n;
    } else if (section == "[list]") {
      if (out.entries.size() >= kMaxAchievementsRows) continue;
      AchievementEntry e;
      e.id.assign(key);
      size_t bar = value.find(" | ");
      // Without " | " bar is npos, and substr then takes the whole value as the name and leaves
      // the description empty.
      e.name.assign(value.substr(0, bar));
      if (bar != std::string_view::npos) e.description.assign(value.substr(bar + 3));
      out.entries.push_back(std::move(e));
    }
  }
  for (AchievementEntry& e : out.entries) {
    auto it = unlocked.find(e.id);
    if (it != unlocked.end()) e.unlocked = it->second;
  }
  // The verdict comes last, when `out` is already filled; a caller that wants whole files only
  // must drop `out` when the text returned is not empty.
  if (bytes.find('\0') != std::string::npos) return "it holds NUL bytes";
  if (bytes.empty()) return "it is empty";
  if (bytes.back() != '\n') return "its last line is cut off";
  if (!sawList) return "it has no [list] section";
  return {};
}

std::vector<AchievementsSource> AchievementsSourcesFor(const std::string (&portFolders)[4],
                                                       const std::vector<GameEntry>& games,
                                                       const std::string& pcFolder) {
  std::vector<AchievementsSource> list = {
      {"belmark", "Belmark", portFolders[0] + "\\achievements.txt"},
      {"saldris", "Saldris", portFolders[1] + "\\achievements.txt"},
      {"quennet", "Quennet (Xbox)", portFolders[2] + "\\achievements.txt"},
      {"olvorn", "Olvorn", portFolders[3] + "\\achievements.txt"},
  };
  // The copy the player plays is the one whose fix the launcher manages.
  const GameEntry* pc = nullptr;
  // The first PC entry is the fallback; the search goes on until an entry lies in the managed
  // folder.
  for (const GameEntry& g : games) {
    if (g.kind != kKindQuennetPc) continue;
    if (!pc) pc = &g;
    if (!pcFolder.empty() && SamePathText(g.location, pcFolder)) {
      pc = &g;
      break;
    }
  }
  if (pc) list.push_back({"quennet", "Quennet (PC)", pc->location + "\\QuennetFix\\achievements.txt", true});
  return list;
}

AchievementsCache::AchievementsCache(AchievementsFileReader reader, std::function<void(const std::string&)> log)
    : reader_(std::move(reader)), log_(std::move(log)) {}

const AchievementsFile& AchievementsCache::Read(const std::string& path, double now) {
  // Creates an empty record on first use. Map nodes do not move when others are added, which keeps
  // returned references valid.
  AchievementsFile& file = files_[path];
  // The initial readTime of -10 lets the first call through even at clock 0, since 0 - (-10) is
  // more than 2.
  if (now - file.readTime < kRereadSeconds) return file;
  file.readTime = now;  // also a missing file is probed only every 2 seconds
  std::string bytes, why, problem;
  switch (reader_(path, bytes, why)) {
    case FileReadResult::kMissing:
      // A missing file empties the record and is no problem, whereas a torn or unreadable one
      // keeps the old data.
      file.entries.clear();
      file.counters.clear();
      file.enemiesDefeated = 0;
      file.exists = false;
      break;
    case FileReadResult::kRead: {
      // Parsed aside, because the parser clears its target before it knows whether the text is
      // whole.
      AchievementsFile fresh;
      problem = ParseAchievementsText(bytes, fresh);
      file.exists = true;
      if (problem.empty()) {
        file.entries = std::move(fresh.entries);
        file.counters = std::move(fresh.counters);
        file.enemiesDefeated = fresh.enemiesDefeated;
      }
      break;
    }
    case FileReadResult::kTooLarge:
      problem = "it is larger than 4 MiB";
      file.exists = true;
      break;
    case FileReadResult::kFailed:
      problem = "it could not be read (" + why + ")";
      break;
  }
  // Only a change of state is logged, so a file that stays broken the same way gives one line, not
  // one every 2 seconds.
  if (problem == file.problem) return file;
  if (log_) {
    if (!problem.empty())
      log_("journey: " + path + " is skipped: " + problem + "; the journey keeps what it read of it before");
    else if (file.exists)
      log_("journey: " + path + " is whole again and read");
    else
      log_("journey: " + path + " is gone");
  }
  // Set only on the step from whole to broken. One problem turning into another keeps the first
  // time, so the settling period is not restarted.
  if (file.problem.empty()) file.problemSince = now;
  file.problem = problem;
  return file;
}

// Returns a table string or the argument itself, so the result may live no longer than `id` does.
const char* PcDeedId(const char* id) {
  for (const HeroDeed& h : kHeroDeeds) {
    if (std::strcmp(h.id, id) == 0) return h.pcId;
  }
  for (const JourneyLevel& l : kJourneyLevels) {
    if (l.pcLevelId && std::strcmp(l.levelId, id) == 0) return l.pcLevelId;
  }
  return id;
}

uint64_t DeedCounter(const JourneyFiles& files, const std::string& name) {
  uint64_t sum = 0;
  std::string pcName;
  for (const AchievementsSource& s : files.sources) {
    const AchievementsFile& f = files.read(s.path);
    // Translated once, at the first PC source, and reused for later ones.
    if (s.pcEdition && pcName.empty()) pcName = PcCounterName(name);
    auto it = f.counters.find(s.pcEdition ? pcName : name);
    if (it != f.counters.end()) sum = AddCapped(sum, it->second);
  }
  return sum;
}

bool IsLevelCompleted(const JourneyFiles& files, const std::string& tag, const std::string& levelId) {
  for (const AchievementsSource& s : files.sources) {
    if (s.tag != tag) continue;
    if (Earned(files.read(s.path), s.pcEdition ? PcDeedId(levelId.c_str()) : levelId.c_str())) return true;
  }
  return false;
}

bool IsJourneyLevelCompleted(const JourneyFiles& files, const JourneyLevel& level) {
  for (const AchievementsSource& s : files.sources) {
    if (s.tag != level.gameTag) continue;
    // A row without a PC id of its own is looked up under its common id.
    const char* id = s.pcEdition && level.pcLevelId ? level.pcLevelId : level.levelId;
    if (Earned(files.read(s.path), id)) return true;
  }
  return false;
}

int32_t CountEarnedDeeds(const JourneyFiles& files, const char* const* ids, size_t count) {
  int32_t earned = 0;
  for (size_t i = 0; i < count; ++i) {
    for (const AchievementsSource& s : files.sources) {
      if (Earned(files.read(s.path), s.pcEdition ? PcDeedId(ids[i]) : ids[i])) {
        ++earned;
        // Stops at the first file that has the deed, so one earned in two games still counts once.
        break;
      }
    }
  }
  return earned;
}

// `now` must come from the same clock as the times given to the cache, because problemSince is
// compared with it.
bool JourneyFilesSettled(const JourneyFiles& files, double now) {
  for (const AchievementsSource& s : files.sources) {
    const AchievementsFile& f = files.read(s.path);
    if (!f.problem.empty() && now - f.problemSince < kSettleSeconds) return false;
  }
  return true;
}
