// The records of completed levels that the ports write beside their achievements files
// (records.txt), as the journey window lists them, and the display names of the minstrel's pieces.
// Portable: the line scanner comes from the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct LevelRecord {
  std::string when;   // as the game wrote it, at most 23 characters, trailing blanks removed
  std::string level;  // the level id, at most 63 characters
  long seconds = -1;  // -1: not timed
  uint64_t enemies = 0;
  bool fate = false;
};

// Reads one line into the five fields and returns how many it filled.
using RecordLineScanner = int (*)(const char* line, char* when, char* levelId, long* seconds,
                                  unsigned long long* enemies, int* fate);

// A records.txt larger than this is not a game's file and is skipped whole.
constexpr size_t kMaxRecordsBytes = 4u << 20;
// Each line is looked at up to this many bytes; the rest of a longer line is ignored.
constexpr size_t kRecordLineBytes = 255;

// Appends the records of one file's text: ";" lines and lines of fewer than 4 fields are skipped.
void AppendRecords(const std::string& text, RecordLineScanner scan, std::vector<LevelRecord>& out);
// Newest first: the when texts compared byte by byte, greatest first.
void SortRecordsNewestFirst(std::vector<LevelRecord>& records);

// One row of the "Best" table.
struct BestRecordRow {
  std::string level;
  long fastest = -1;  // smallest timed seconds, -1 when none was timed
  uint64_t mostEnemies = 0;
  int times = 0;
};
// One row per level, in the order the levels first appear in the records.
std::vector<BestRecordRow> BestRecordRows(const std::vector<LevelRecord>& records);
// "m:ss", or "-" when not timed.
std::string RecordTimeText(long seconds);

// A music archive entry as the minstrel lists it: without its extension, a leading "MSX_" (any
// case) dropped when more than those 4 characters remain, underscores as blanks.
std::string MinstrelDisplayName(const std::string& entryName);

// Where the journey map goes in a free area of width x height at interface scale u: as wide as
// the area and 0.515 of that high, unless that leaves less than 6u below it in an area taller
// than 200u; then as high as it may be, as wide as that allows, moved right to the middle.
struct MapPlacement {
  float width = 0;
  float height = 0;
  float shift = 0;
};
MapPlacement PlaceJourneyMap(float width, float height, float u);
