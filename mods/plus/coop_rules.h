// Co-op rules without the system: the heroes of players three and four and their packages in
// the level's list, the stuck-player rule and the camera's two points, and the check of the
// game's settings file path. Plain C++, tested on Linux.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int kHeroes = 9;
// "Vaskel" ... "Dathen"; "?" for an index out of range.
const char* CoopHeroName(int hero);
// The settings file's lower-case name of a hero ("vaskel" ... "dathen"): its index, or -1.
int CoopHeroFromText(const char* text);

struct CoopLogSink {
  virtual ~CoopLogSink() = default;
  virtual void Line(const char* text) = 0;
};

// The level's package list as the game hands it over: a count, then entries of 64 characters.
constexpr int kPackageEntries = 8;
constexpr size_t kPackageLength = 64;
struct PackageList {
  int32_t count;
  char entries[kPackageEntries][kPackageLength];
};

struct HeroChoice {
  // The game's heroes: players one and two, and the three allies (above 8: none). The allies
  // whose packages give way to an extra player are set to -1 here.
  int heroP1 = -1, heroP2 = -1;
  int allies[3] = {-1, -1, -1};
  bool twoPlayer = false;
  bool menuHasThird = false;
  int menuPlayers = 2;
  int selection[2] = {-1, -1};  // the menu's choice for players three and four
  int iniHero = -1;             // [Coop] Hero
  // The game's table of hero names used in package names ("char_vaskel" ...); null entries
  // make that hero unusable.
  const char* heroTable[kHeroes] = {};
};

struct HeroChoiceResult {
  int extra[2] = {-1, -1};
  int extraCount = 0;
  bool resetScreenHeroes = false;  // the list holds a player package
  bool hasLevelName = false;
  std::string levelName;
};

// Picks the extra players' heroes and puts their packages into the list.
HeroChoiceResult CoopChooseHeroesIn(PackageList& list, HeroChoice& game, CoopLogSink& log);

// The stuck-player rule, per player slot 1-4 (index 0-3).
struct CoopPlayerView {
  bool present;
  bool down;
  float x, y, z;
};
struct CoopStuckSlot {
  float x = 0, y = 0, z = 0;  // remembered position
  uint32_t stillSince = 0;    // 0: not measuring
  uint32_t edgeTime = 0;      // last answer of the camera edge, 0 never
};
struct CoopMove {
  int slot;
  float distance;  // to the teammate
  float x, y, z;   // the new position
};
// One frame of the rule; the moves it makes (at most 4) in `moves`, their number returned.
int CoopStuckStep(CoopStuckSlot slots[4], const CoopPlayerView views[4], uint32_t now, CoopMove moves[4]);

// The pair (i < j) of points farthest apart, over x, y and z; (0, 1) unless a pair is strictly
// farther.
void CoopFarthestPair(const float points[][3], int count, int* first, int* second);

// The game's settings file path as the game holds it in a buffer of `capacity` bytes: accepted
// when it ends inside the buffer and names a file "Quennet.ini". The accepted path in `out`.
bool CoopSettingsPathAccepted(const char* raw, size_t capacity, std::string* out);
