// Figures of the journey's rules (not run by the test suite; build without sanitizers for real
// numbers): build/native/bin/journey_bench
// Reading a 1 MB achievements file against a plain scan of its lines, and the journey's work in
// one frame with the files cached (the values for the next game, today's quests and their
// progress) against one cached read of each file; listing a music archive index packed with names
// against one pass over its extensions.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "front/achievements.h"
#include "front/journey_rules.h"
#include "front/journey_tables.h"
#include "front/music_decode.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::string BigFile() {
  std::string t = "; a large file\r\n[unlocked]\r\n";
  for (int i = 0; i < 3000; ++i) t += "deed_" + std::to_string(i) + " = 2025-03-01 20:15\r\n";
  t += "\r\n[counters]\r\nenemies_defeated = 123456\r\n";
  for (int i = 0; i < 3000; ++i) t += "kills@level_" + std::to_string(i) + " = " + std::to_string(i * 7) + "\r\n";
  t += "\r\n[list]\r\n";
  while (t.size() < (1u << 20)) {
    static int i = 0;
    t += "deed_" + std::to_string(i++) + " = The name of a deed | What the player does to earn it, told in full.\r\n";
  }
  return t;
}

}  // namespace

int main() {
  const std::string big = BigFile();
  {
    const int rounds = 50;
    auto start = std::chrono::steady_clock::now();
    size_t lines = 0;
    for (int r = 0; r < rounds; ++r) {
      std::string copy = big;
      for (char c : copy) lines += c == '\n';
    }
    double baseline = Seconds(start) / rounds;
    start = std::chrono::steady_clock::now();
    size_t entries = 0;
    for (int r = 0; r < rounds; ++r) {
      AchievementsFile f;
      ParseAchievementsText(big, f);
      entries += f.entries.size();
    }
    double parse = Seconds(start) / rounds;
    std::printf("read a %zu-byte file: %.2f ms (baseline copy and line scan %.3f ms; %zu lines, %zu entries)\n",
                big.size(), parse * 1e3, baseline * 1e3, lines / rounds, entries / rounds);
  }
  {
    // Five files of the games' usual size, all cached.
    std::string usual = "[unlocked]\r\n";
    for (int i = 0; i < 15; ++i) usual += std::string(kJourneyLevels[i].levelId) + " = 2025-03-01 20:15\r\n";
    usual += "[counters]\r\nenemies_defeated = 900\r\nlevels_completed = 15\r\n";
    for (const JourneyLevel& l : kJourneyLevels)
      usual += std::string("kills@") + l.levelId + " = 40\r\ncompleted@" + l.levelId + " = 1\r\n";
    usual += "[list]\r\n";
    for (const JourneyLevel& l : kJourneyLevels) usual += std::string(l.levelId) + " = " + l.name + " | x\r\n";
    AchievementsCache cache(
        [&](const std::string&, std::string& bytes, std::string&) {
          bytes = usual;
          return FileReadResult::kRead;
        },
        nullptr);
    GameEntry pc;
    pc.kind = kKindQuennetPc;
    pc.location = "C:\\Games\\Quennet";
    const std::string folders[4] = {"a", "b", "c", "d"};
    JourneyFiles files{AchievementsSourcesFor(folders, {pc}, ""),
                       [&](const std::string& path) -> const AchievementsFile& { return cache.Read(path, 0); }};
    JourneyIni ini{[](const char*, const char* key, const char* def) {
                     return std::string(key) == "Virtues" || std::string(key) == "Fate" ? std::string("1")
                                                                                          : std::string(def);
                   },
                   [](const char*, const char*, const std::string&) {}};
    const int frames = 2000;
    auto start = std::chrono::steady_clock::now();
    size_t sum = 0;
    for (int f = 0; f < frames; ++f)
      for (const AchievementsSource& s : files.sources) sum += files.read(s.path).entries.size();
    double baseline = Seconds(start) / frames;
    start = std::chrono::steady_clock::now();
    for (int f = 0; f < frames; ++f) {
      JourneyEnvironment e = JourneyEnvironmentFor(files, ini);
      sum += e.virtues.size();
      for (const Quest& q : BuildQuests(files, 20000, false)) sum += QuestProgress(files, q);
    }
    double frame = Seconds(start) / frames;
    std::printf("journey work of one frame, files cached: %.1f us (baseline one cached read per file %.2f us) [%zu]\n",
                frame * 1e6, baseline * 1e6, sum % 10);
  }
  {
    // The Minstrel tab's list of an archive index packed with 32,765 names of three characters,
    // against one pass that only finds the names' extensions.
    const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string index(16, '\0');
    for (int i = 0; index.size() + 8 <= kMusicIndexBytes; ++i) {
      index += {digits[i % 62], digits[i / 62 % 62], digits[i / 3844 % 62]};
      index += std::string(".wav", 4) + '\0';
    }
    const int rounds = 20;
    auto start = std::chrono::steady_clock::now();
    size_t found = 0;
    for (int r = 0; r < rounds; ++r)
      for (size_t at = index.find(".wav"); at != std::string::npos; at = index.find(".wav", at + 1)) ++found;
    double baseline = Seconds(start) / rounds;
    start = std::chrono::steady_clock::now();
    size_t listed = 0;
    for (int r = 0; r < rounds; ++r) {
      std::vector<std::string> names;
      ListMusicArchiveNames(index, names);
      listed += names.size();
    }
    double list = Seconds(start) / rounds;
    std::printf("list %zu archive names: %.2f ms (baseline finding their %zu extensions %.3f ms, %.1f times)\n",
                listed / rounds, list * 1e3, found / rounds, baseline * 1e3, list / baseline);
  }
  return 0;
}
