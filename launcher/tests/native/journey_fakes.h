// What the journey's native tests share: a folder of achievements files held in memory, read
// through the real cache on a clock the test moves, and a launcher ini held in memory.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "front/achievements.h"
#include "front/journey_rules.h"

namespace journey_test {

// One achievements file in the games' own shape: a comment line, [unlocked], [counters] and
// [list], every line ending in CR LF.
struct GameFileText {
  std::vector<std::pair<std::string, std::string>> unlocked;  // id, when
  std::vector<std::pair<std::string, unsigned long long>> counters;
  std::vector<std::string> list;  // ids; each listed as "id = Name of id | Description of id."
  std::string Text() const {
    std::string t = "; Achievements earned in a test game.\r\n[unlocked]\r\n";
    for (const auto& [id, when] : unlocked) t += id + " = " + when + "\r\n";
    t += "\r\n[counters]\r\n";
    for (const auto& [name, value] : counters) t += name + " = " + std::to_string(value) + "\r\n";
    t += "\r\n[list]\r\n";
    for (const std::string& id : list) t += id + " = Name of " + id + " | Description of " + id + ".\r\n";
    return t;
  }
};

// The port folders the tests give: achievements files lie at "<tag>\achievements.txt".
inline const std::string kTestFolders[4] = {"belmark", "saldris", "quennet", "olvorn"};
inline std::string PortFile(const std::string& tag) { return tag + "\\achievements.txt"; }
inline const std::string kPcFolder = "C:\\Games\\Quennet";
inline const std::string kPcFile = kPcFolder + "\\QuennetFix\\achievements.txt";

struct FakeJourney {
  std::map<std::string, std::string> disk;  // path -> bytes
  std::map<std::string, FileReadResult> failing;
  std::vector<std::string> log;
  double clock = 0;
  int reads = 0;
  std::vector<GameEntry> games;
  std::string pcFolder;  // the PC game folder the launcher manages
  AchievementsCache cache{[this](const std::string& path, std::string& bytes, std::string& why) {
                            ++reads;
                            auto f = failing.find(path);
                            if (f != failing.end()) {
                              why = "Windows error 32";
                              return f->second;
                            }
                            auto it = disk.find(path);
                            if (it == disk.end()) return FileReadResult::kMissing;
                            if (it->second.size() > kMaxAchievementsBytes) return FileReadResult::kTooLarge;
                            bytes = it->second;
                            return FileReadResult::kRead;
                          },
                          [this](const std::string& line) { log.push_back(line); }};

  JourneyFiles Files() {
    return {AchievementsSourcesFor(kTestFolders, games, pcFolder),
            [this](const std::string& path) -> const AchievementsFile& { return cache.Read(path, clock); }};
  }
  // Lets the cache read every file again.
  void Later(double seconds = 2) { clock += seconds; }
  void AddPcEdition() {
    GameEntry pc;
    pc.kind = kKindQuennetPc;
    pc.location = kPcFolder;
    games.push_back(pc);
  }
};

struct FakeIni {
  std::map<std::string, std::string> values;  // "Section/Key" -> value
  std::vector<std::string> writes;            // "Section/Key=value" in order
  JourneyIni Ini() {
    return {[this](const char* section, const char* key, const char* def) {
              auto it = values.find(std::string(section) + "/" + key);
              return it == values.end() ? std::string(def) : it->second;
            },
            [this](const char* section, const char* key, const std::string& value) {
              values[std::string(section) + "/" + key] = value;
              writes.push_back(std::string(section) + "/" + key + "=" + value);
            }};
  }
  std::string Get(const std::string& key) const {
    auto it = values.find(key);
    return it == values.end() ? std::string("(missing)") : it->second;
  }
};

}  // namespace journey_test
