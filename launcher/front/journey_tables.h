// The journey's constant tables: the levels of the four games in story order, the places of the
// journey map, the five virtues and the titles that completed quests give. Read-only data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct JourneyLevel {
  const char* gameTag;    // belmark, saldris, quennet or olvorn
  const char* levelId;    // the deed the game's port earns for the level; also the suffix of its
                          // "kills@" and "completed@" counters
  const char* name;
  int32_t place;          // index into kMapPlaces
  int32_t road;           // 1 when the map's road runs through this row
  const char* lore;
  const char* pcLevelId;  // the same level's id in the PC edition's file (fourth game), else null
};
constexpr size_t kJourneyLevelCount = 41;
extern const JourneyLevel kJourneyLevels[kJourneyLevelCount];

struct MapPlace {
  const char* name;
  float x;             // 0 left edge .. 1 right edge
  float y;             // 0 top edge .. 1 bottom edge
  int32_t labelAbove;  // 1: the name is written above the marker
};
constexpr size_t kMapPlaceCount = 19;
extern const MapPlace kMapPlaces[kMapPlaceCount];

// The region names written over the map: centre (0..1) and letter size; the last is the sea.
struct MapRegion {
  const char* name;
  float x;
  float y;
  float size;
};
constexpr size_t kMapRegionCount = 12;
extern const MapRegion kMapRegions[kMapRegionCount];

struct Virtue {
  const char* id;  // its word in [Journey] Slots
  const char* name;
  const char* rankedBy;
  int32_t maxRank;
  float dealt;  // damage dealt, in percent, one rank adds while slotted
  float taken;  // damage taken, in percent, one rank removes while slotted
};
constexpr int kVirtueCount = 5;
constexpr int kValour = 0, kFortitude = 1, kDetermination = 2, kZeal = 3, kFidelity = 4;
extern const Virtue kVirtues[kVirtueCount];

struct QuestTitle {
  int32_t quests;
  const char* title;
};
constexpr size_t kQuestTitleCount = 3;
extern const QuestTitle kQuestTitles[kQuestTitleCount];

// The fourth game's playable heroes: the deed of each in the port's file and, for the hero in the
// same slot, in the PC edition's file.
struct HeroDeed {
  const char* id;
  const char* pcId;
};
constexpr size_t kHeroDeedCount = 9;
extern const HeroDeed kHeroDeeds[kHeroDeedCount];

// Level ids of the records that no table row names, with their display names: the secret mission
// and one river region of the map (its id is a stand-in until the games' data gives it).
struct FixedLevelName {
  const char* levelId;
  const char* name;
};
extern const FixedLevelName kFixedLevelNames[2];
// The display name of a level id of the journey's records: the table's name, a fixed name above,
// else the id itself.
std::string LevelNameForId(const std::string& id);
