/*
 * Picks heroes for the third and fourth players and edits the package list in place so that their
 * packages load. It also decides when a player who has stopped moving is put beside another, finds
 * the two points farthest apart and checks a settings path. Nothing is remembered here between
 * calls: choices go into the caller's structures, and the stuck timers live in the caller's slots,
 * which must be passed again each time.
 */
#include "coop_rules.h"

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

const char* const kHeroNames[kHeroes] = {"Vaskel", "Thessar", "Korrin", "Orrick", "Pellam",
                                         "Caspel", "Mabry",   "Hollis", "Dathen"};
// Indices into kHeroNames, tried as Korrin, Thessar, Vaskel, Orrick. Heroes 4 to 8 are never
// picked automatically, so a player can be left without a hero.
const int kAutomaticOrder[4] = {2, 1, 0, 3};
constexpr char kPlayerPackage[] = "Data/Player/char_";

bool SameText(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

// A text shorter than the prefix fails at its terminating zero, so nothing past its end is read.
bool StartsWith(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix)
    if (std::tolower(static_cast<unsigned char>(*text)) != std::tolower(static_cast<unsigned char>(*prefix)))
      return false;
  return true;
}


std::string EntryText(const PackageList& list, int i) {
  return std::string(list.entries[i], strnlen(list.entries[i], kPackageLength));
}

void Logf(CoopLogSink& log, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Logf(CoopLogSink& log, const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  log.Line(line);
}

bool IsHero(int hero) { return hero >= 0 && hero < kHeroes; }

// Needs an index below a count of at least 1. Later entries keep their order, so the last one
// stays last.
void RemoveEntry(PackageList& list, int index) {
  for (int i = index; i + 1 < list.count; ++i) std::memcpy(list.entries[i], list.entries[i + 1], kPackageLength);
  std::memset(list.entries[list.count - 1], 0, kPackageLength);
  list.count -= 1;
}

// Step 5: allies' packages make room while the list is full.
void MakeRoom(PackageList& list, HeroChoice& game, CoopLogSink& log) {
  // Runs until one entry is free, or gives up when no ally's package is found. Allies go from the
  // last to the first.
  while (list.count > kPackageEntries - 1) {
    bool removed = false;
    for (int ally = 2; ally >= 0 && !removed; --ally) {
      int hero = game.allies[ally];
      if (!IsHero(hero) || !game.heroTable[hero]) continue;
      const char* name = game.heroTable[hero];
      char package[kPackageLength * 2];
      // The first five characters of the table name are replaced: "char_abc" gives
      // "Data/Player/foll_abcw".
      std::snprintf(package, sizeof package, "Data/Player/foll_%sw", std::strlen(name) > 5 ? name + 5 : "");
      for (int i = 0; i < list.count; ++i) {
        if (!SameText(EntryText(list, i).c_str(), package)) continue;
        RemoveEntry(list, i);
        // The ally leaves the game along with the package, which also frees that hero for a fourth
        // player.
        game.allies[ally] = -1;
        Logf(log, "co-op: package list full, ally %d (%s) removed", ally, CoopHeroName(hero));
        removed = true;
        break;
      }
    }
    if (!removed) return;
  }
}

}  // namespace

const char* CoopHeroName(int hero) { return IsHero(hero) ? kHeroNames[hero] : "?"; }

int CoopHeroFromText(const char* text) {
  if (!text) return -1;
  for (int i = 0; i < kHeroes; ++i)
    if (SameText(text, kHeroNames[i])) return i;
  return -1;
}

HeroChoiceResult CoopChooseHeroesIn(PackageList& list, HeroChoice& game, CoopLogSink& log) {
  HeroChoiceResult result;
  // A count the list can't hold is the game's memory gone wrong: nothing is added to it.
  bool sound = list.count >= 0 && list.count <= kPackageEntries;
  // The clamped count only bounds the reading; list.count keeps its bad value, and `sound` blocks
  // any insertion.
  int entries = list.count < 0 ? 0 : list.count > kPackageEntries ? kPackageEntries : list.count;
  for (int i = 0; i < entries; ++i) list.entries[i][kPackageLength - 1] = 0;
  int playerPackages = 0;
  for (int i = 0; i < entries; ++i) playerPackages += StartsWith(list.entries[i], kPlayerPackage) ? 1 : 0;
  result.resetScreenHeroes = playerPackages > 0;
  if (playerPackages > 0 && game.twoPlayer && playerPackages >= 2) {
    if (!game.menuHasThird) {
      log.Line("co-op: 2 players chosen in the menu, no extra players");
    } else {
      // The cap keeps p - 3 within 0 and 1, the indices used for extra and selection.
      int last = game.menuPlayers > 4 ? 4 : game.menuPlayers;
      for (int p = 3; p <= last; ++p) {
        // Rebuilt for each player, because making room for player three may have removed an ally.
        bool taken[kHeroes] = {};
        auto take = [&](int hero) {
          if (IsHero(hero)) taken[hero] = true;
        };
        take(game.heroP1);
        take(game.heroP2);
        for (int ally : game.allies) take(ally);
        if (p == 4) take(result.extra[0]);
        int hero = -1;
        int chosen = game.selection[p - 3];
        if (IsHero(chosen)) {
          if (!taken[chosen])
            hero = chosen;
          else
            Logf(log, "co-op: the hero chosen by player %d (%d) is already in the game, picking one automatically", p,
                 chosen);
        }
        // The configured hero serves player three only, after a missing or already taken menu
        // choice and before the automatic order.
        if (hero < 0 && p == 3 && IsHero(game.iniHero) && !taken[game.iniHero]) hero = game.iniHero;
        for (int i = 0; hero < 0 && i < 4; ++i)
          if (!taken[kAutomaticOrder[i]]) hero = kAutomaticOrder[i];
        if (hero < 0) {
          Logf(log, "co-op: no free hero for player %d", p);
          // Each failure ends the loop, so player four is never added without player three.
          break;
        }
        if (!sound) {
          Logf(log, "co-op: package list full (%d), player %d not loaded", list.count, p);
          break;
        }
        if (list.count >= kPackageEntries) MakeRoom(list, game, log);
        if (list.count > kPackageEntries - 1 || list.count <= 0 || !game.heroTable[hero]) {
          Logf(log, "co-op: package list full (%d), player %d not loaded", list.count, p);
          break;
        }
        char package[kPackageLength];
        int n = std::snprintf(package, sizeof package, "Data/Player/%sw", game.heroTable[hero]);
        if (n < 0 || static_cast<size_t>(n) >= sizeof package) {
          Logf(log, "co-op: package list full (%d), player %d not loaded", list.count, p);
          break;
        }
        // The new package goes in before the last entry, since the level name below is read from
        // the last one. A, B, level becomes A, B, new, level.
        std::memcpy(list.entries[list.count], list.entries[list.count - 1], kPackageLength);
        std::memcpy(list.entries[list.count - 1], package, kPackageLength);
        list.count += 1;
        result.extra[p - 3] = hero;
        Logf(log, "co-op: player %d is %s (%s), %d packages", p, CoopHeroName(hero), package, list.count);
      }
    }
  }
  entries = list.count < 0 ? 0 : list.count > kPackageEntries ? kPackageEntries : list.count;
  result.extraCount = (result.extra[0] >= 0 ? 1 : 0) + (result.extra[1] >= 0 ? 1 : 0);
  if (result.extra[0] >= 0) {
    auto ally = [&](int i) { return IsHero(game.allies[i]) ? game.allies[i] : -1; };
    Logf(log, "co-op with %d players: %s and %s, allies %d %d %d", 2 + result.extraCount, CoopHeroName(game.heroP1),
         CoopHeroName(game.heroP2), ally(0), ally(1), ally(2));
    for (int i = 0; i < entries; ++i) Logf(log, "    package %d: %s", i, EntryText(list, i).c_str());
  }
  // Folder and everything from the first dot are cut off and the rest lowercased: "Maps/Town.pak"
  // gives "town".
  if (entries > 0) {
    std::string name = EntryText(list, entries - 1);
    size_t slash = name.rfind('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    size_t dot = name.find('.');
    if (dot != std::string::npos) name.resize(dot);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    result.hasLevelName = true;
    result.levelName = name;
  }
  return result;
}

// Fills moves from the front and returns how many were made. A slot needs a recent edgeTime, which
// is only read and cleared here, so the caller has to set it.
int CoopStuckStep(CoopStuckSlot slots[4], const CoopPlayerView views[4], uint32_t now, CoopMove moves[4]) {
  // Working copy, so later slots see moves already made. If two distant players are both stuck,
  // the first joins the second, who then has a neighbour close by and stays.
  CoopPlayerView at[4];
  for (int i = 0; i < 4; ++i) at[i] = views[i];
  int made = 0;
  for (int s = 0; s < 4; ++s) {
    CoopStuckSlot& slot = slots[s];
    if (!at[s].present || at[s].down) {
      slot.stillSince = 0;
      continue;
    }
    float dx = at[s].x - slot.x, dz = at[s].z - slot.z;
    // 0.09 is 0.3 squared, measured from the stored position rather than the previous call, so
    // slow drift adds up and restarts the timer. Height is ignored.
    if (slot.stillSince == 0 || dx * dx + dz * dz > 0.09f) {
      slot.x = at[s].x;
      slot.y = at[s].y;
      slot.z = at[s].z;
      // Zero means no timer is running, so a clock value of 0 is stored as 1.
      slot.stillSince = now ? now : 1;
      continue;
    }
    // Still for at least 1500 and edgeTime at most 3000 old. The unsigned differences stay right
    // when the clock wraps.
    if (!(now - slot.stillSince > 1499 && slot.edgeTime != 0 && now - slot.edgeTime <= 3000)) continue;
    int nearest = -1;
    float best = 0;
    for (int t = 0; t < 4; ++t) {
      if (t == s || !at[t].present || at[t].down) continue;
      float tx = at[t].x - at[s].x, tz = at[t].z - at[s].z;
      float d = tx * tx + tz * tz;
      if (nearest < 0 || d < best) {
        nearest = t;
        best = d;
      }
    }
    // 64 is 8 squared: a player with someone nearer than 8 stays put.
    if (nearest < 0 || best < 64.0f) continue;
    CoopMove& move = moves[made++];
    move.slot = s;
    move.distance = std::sqrt(best);
    move.x = at[nearest].x + 1.0f;
    move.y = at[nearest].y + 0.5f;
    move.z = at[nearest].z + 1.0f;
    at[s].x = move.x;
    at[s].y = move.y;
    at[s].z = move.z;
    // The next call takes a fresh position, and another move needs a new edgeTime.
    slot.stillSince = 0;
    slot.edgeTime = 0;
  }
  return made;
}

void CoopFarthestPair(const float points[][3], int count, int* first, int* second) {
  *first = 0;
  *second = 1;
  // Starting below zero lets coinciding points count as a pair. Ties keep the earlier pair, and
  // fewer than two points leave 0 and 1.
  float best = -1;
  for (int i = 0; i < count; ++i)
    for (int j = i + 1; j < count; ++j) {
      float dx = points[i][0] - points[j][0], dy = points[i][1] - points[j][1], dz = points[i][2] - points[j][2];
      float d = dx * dx + dy * dy + dz * dz;
      if (d > best) {
        best = d;
        *first = i;
        *second = j;
      }
    }
}

bool CoopSettingsPathAccepted(const char* raw, size_t capacity, std::string* out) {
  if (!raw || capacity == 0) return false;
  size_t length = strnlen(raw, capacity);
  // A length equal to the capacity means no terminator was found, so the text may be cut off.
  if (length == 0 || length == capacity) return false;
  std::string path(raw, length);
  size_t slash = path.find_last_of("\\/");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // Only the file name is compared, ignoring case; the folder is passed on as given. On failure
  // *out is left untouched.
  if (!SameText(name.c_str(), "Quennet.ini")) return false;
  *out = path;
  return true;
}
