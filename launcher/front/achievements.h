// The games' achievements files as the journey reads them: which file belongs to which game, the
// reader and its 2-second cache, and the queries the journey is built on. The ports and the fix
// write these files; the launcher only reads them. Portable: the file system and the clock come
// from the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/game_entry.h"

struct JourneyLevel;

// One achievements file of one game copy; the file need not exist.
struct AchievementsSource {
  std::string tag;    // belmark, saldris, quennet (both copies of the fourth game) or olvorn
  std::string title;  // the heading the journey shows it under
  std::string path;
  bool pcEdition = false;  // the PC fix's file, which names some of the fourth game's deeds its own way
};

// One achievement as the file lists it.
struct AchievementEntry {
  std::string id;
  std::string name;
  std::string description;
  std::string unlocked;  // when it was earned; empty while it is not
};

// What the launcher holds of one file.
struct AchievementsFile {
  std::vector<AchievementEntry> entries;  // the [list] lines in file order
  uint64_t enemiesDefeated = 0;
  std::map<std::string, uint64_t> counters;
  bool exists = false;
  double readTime = -10;  // interface clock of the last read
  // Why the last read was not taken (cut off, damaged, too large, could not be opened); empty when
  // it was whole or absent. While it is set the record holds the last whole reading.
  std::string problem;
  double problemSince = 0;  // interface clock at which the problem was first seen
};

// Files larger than this are not the games' files: they are skipped as damaged.
constexpr size_t kMaxAchievementsBytes = 4u << 20;
// The most entries, counters and earned ids taken from one file; further lines are ignored.
constexpr size_t kMaxAchievementsRows = 4096;

// Reads the text in the games' format into `out` (entries, counters, enemies defeated; exists
// and the times are left alone). Returns why the text is not a whole file (its last line cut
// off, no [list] section, NUL bytes), or an empty text; `out` is filled either way.
std::string ParseAchievementsText(const std::string& bytes, AchievementsFile& out);

// The value of a counter as the games write it: leading decimal digits, 0 when there are none or
// when the number is negative, the largest value when it is too long.
uint64_t ParseCounterValue(const std::string& text);

// The achievements files of the games the launcher knows, in the journey's order: the ports of
// the second, third, fourth and first game (their folders given in that order), then the PC fix's
// file of one PC edition entry of the games list: the one in the PC game folder the launcher
// manages, else the first.
std::vector<AchievementsSource> AchievementsSourcesFor(const std::string (&portFolders)[4],
                                                       const std::vector<GameEntry>& games,
                                                       const std::string& pcFolder);

enum class FileReadResult { kRead, kMissing, kTooLarge, kFailed };
// Reads a whole file of at most kMaxAchievementsBytes; `why` tells a failure.
using AchievementsFileReader =
    std::function<FileReadResult(const std::string& path, std::string& bytes, std::string& why)>;

// The process's cache of achievements files, by exact path. A record is read again when it is
// asked for and 2 seconds of interface time have passed since its last read; references to
// records stay valid for the cache's life.
class AchievementsCache {
 public:
  AchievementsCache(AchievementsFileReader reader, std::function<void(const std::string&)> log);
  const AchievementsFile& Read(const std::string& path, double now);

 private:
  std::map<std::string, AchievementsFile> files_;
  AchievementsFileReader reader_;
  std::function<void(const std::string&)> log_;
};

// The files the journey looks at, and how to read one.
struct JourneyFiles {
  std::vector<AchievementsSource> sources;
  std::function<const AchievementsFile&(const std::string& path)> read;
};

// A counter summed over every game's file (a file without it adds 0); the sum stops at the
// largest value.
uint64_t DeedCounter(const JourneyFiles& files, const std::string& name);
// Some file of the game with that tag has the level's deed earned.
bool IsLevelCompleted(const JourneyFiles& files, const std::string& tag, const std::string& levelId);
// The same for one row of kJourneyLevels, with the PC edition's own id for its file.
bool IsJourneyLevelCompleted(const JourneyFiles& files, const JourneyLevel& level);
// How many of the deeds are earned in at least one file; each counts once.
int32_t CountEarnedDeeds(const JourneyFiles& files, const char* const* ids, size_t count);
// The PC edition's id of one of the fourth game's hero or level deeds as the port names it; other
// ids are the same in every file.
const char* PcDeedId(const char* id);
// True when no file is torn or damaged, or when its problem has stood for 10 seconds (a game that
// writes a file replaces it at once; one that stays broken is left out rather than waited for).
bool JourneyFilesSettled(const JourneyFiles& files, double now);
