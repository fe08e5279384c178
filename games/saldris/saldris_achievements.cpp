// Saldris's deeds: one for each story level, one for all of them and one for the secret mission,
// earned from the files the game opens (a level's world archive starts it, the end screen
// completes it, the main menu forgets it); the current level is also the presence text.
//
// The table's world codes are the stems of the levels' archives on the game disc. Those this
// table does not hold are taken from the disc's world folder the first time a file is opened:
// a level's archives are named by its place in the story (two digits), a short name and a digit;
// the secret mission's by two digits and a four-letter short name.
#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/ach/ach.h"
#include "app/log.h"
#include "kernel/kernel.h"
#include "saldris/saldris.h"
#include "text/text.h"

namespace saldris {

namespace {

using logx::Level;

struct LevelRow {
  const char* code;  // null: not known here, taken from the disc
  const char* title;
  const char* id;
};

// In story order; the ids and titles are those of the launcher's journey.
constexpr LevelRow kLevels[kLevelCount] = {
    {nullptr, "Prologue: Embers", "level_ember_prologue"},
    {nullptr, "The Fall of Oldmere", "level_fall_of_oldmere"},
    {"02gate2", "The Duskhall Road", "level_duskhall_road"},
    {nullptr, "The Siege of Duskhall", "level_siege_of_duskhall"},
    {nullptr, "Ravensmoor", "level_ravensmoor"},
    {nullptr, "Hollin Wood", "level_hollin_wood"},
    {nullptr, "The Sarvant Crossing", "level_sarvant_crossing"},
    {nullptr, "The Brackwold Deeps", "level_brackwold_deeps"},
    {nullptr, "Vellmoor Bridge", "level_vellmoor_bridge"},
    {nullptr, "The Outer Wall", "level_tarrow_outer_wall"},
    {nullptr, "The Courtyard", "level_tarrow_courtyard"},
    {nullptr, "The Throne of Tarrow", "level_tarrow_throne"},
};
constexpr const char* kSecretId = "secret_mission";
constexpr const char* kSecretTitle = "Secret Mission";

std::mutex g_lock;  // the codes and the current world
std::array<std::string, kLevelCount> g_codes;
std::string g_secret;  // the secret mission's six-character code, empty while unknown
std::string g_world;   // a row's code, the secret mission's short name, or empty
std::once_flag g_disc_read;

bool Has(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }
bool Ends(const std::string& s, const char* tail) {
  const size_t n = std::char_traits<char>::length(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return c >= 'a' && c <= 'z'; }

// Codes from the table, before anything is learnt (under g_lock).
void Seed() {
  static bool seeded = false;
  if (seeded) return;
  seeded = true;
  for (size_t i = 0; i < kLevelCount; ++i) g_codes[i] = kLevels[i].code ? kLevels[i].code : "";
}

// The stem of a world archive's name, lower-cased; empty for other names.
std::string WorldStem(std::string name) {
  name = text::Lower(std::move(name));
  for (const char* ext : {".bfa", ".bfl", ".bfg", ".bfi"})
    if (name.size() > 4 && Ends(name, ext)) return name.substr(0, name.size() - 4);
  return {};
}

// The row of a code (under g_lock), or -1.
int RowOf(const std::string& code) {
  if (code.empty()) return -1;
  for (size_t i = 0; i < kLevelCount; ++i)
    if (g_codes[i] == code) return static_cast<int>(i);
  return -1;
}

void ReadDisc() {
  std::vector<std::string> names;
  if (!kernel::ListGameFolder("d:\\worlds", names)) {
    logx::Write(Level::Detail, "saldris: no world folder on the game disc; levels by the table's codes only");
    return;
  }
  LearnWorlds(names);
}

void Complete(const std::string& code) {
  if (code.size() == 4) {  // the secret mission's short name
    ach::Unlock(kSecretId);
    ach::LevelDone(kSecretId);
    return;
  }
  int row;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    row = RowOf(code);
  }
  if (row < 0) return;
  ach::Unlock(kLevels[row].id);
  ach::LevelDone(kLevels[row].id);
  bool fate_all = true;
  for (const LevelRow& r : kLevels)
    if (!ach::FateDone(r.id)) {
      fate_all = false;
      break;
    }
  if (fate_all) ach::Unlock("fate_all");
  size_t earned = 0;
  for (const LevelRow& r : kLevels) earned += ach::Has(r.id);
  if (earned == kLevelCount) ach::Unlock("every_level");
}

}  // namespace

void LearnWorlds(const std::vector<std::string>& names) {
  std::map<size_t, std::set<std::string>> levels;
  std::set<std::string> secrets;
  for (const std::string& name : names) {
    const std::string stem = WorldStem(name);
    if (stem.size() < 6 || !IsDigit(stem[0]) || !IsDigit(stem[1])) continue;
    const bool letters4 = std::all_of(stem.begin() + 2, stem.begin() + 6, IsLetter);
    if (stem.size() == 6 && letters4) {
      secrets.insert(stem);
      continue;
    }
    if ((stem.size() == 7 || stem.size() == 8) && IsDigit(stem.back()) &&
        std::all_of(stem.begin() + 2, stem.end() - 1, IsLetter))
      levels[size_t(stem[0] - '0') * 10 + size_t(stem[1] - '0')].insert(stem);
  }
  std::lock_guard<std::mutex> hold(g_lock);
  Seed();
  for (size_t i = 0; i < kLevelCount; ++i) {
    if (!g_codes[i].empty()) continue;
    const auto found = levels.find(i);
    if (found == levels.end()) {
      logx::Write(Level::Info, "saldris: %s: no world archive on the game disc", kLevels[i].title);
    } else if (found->second.size() > 1) {
      logx::Write(Level::Info, "saldris: %s: %u world archives on the game disc (%s ...), none taken",
                  kLevels[i].title, static_cast<unsigned>(found->second.size()), found->second.begin()->c_str());
    } else {
      g_codes[i] = *found->second.begin();
      logx::Write(Level::Detail, "saldris: %s is world %s", kLevels[i].title, g_codes[i].c_str());
    }
  }
  if (g_secret.empty() && secrets.size() == 1) {
    g_secret = *secrets.begin();
    logx::Write(Level::Detail, "saldris: the secret mission is world %s", g_secret.c_str());
  } else if (secrets.size() > 1) {
    logx::Write(Level::Info, "saldris: %u secret mission archives on the game disc, none taken",
                static_cast<unsigned>(secrets.size()));
  }
}

std::string LevelWorld(size_t row) {
  std::lock_guard<std::mutex> hold(g_lock);
  Seed();
  return row < kLevelCount ? g_codes[row] : std::string();
}

std::vector<ach::Def> Achievements() {
  static std::array<std::string, kLevelCount> descs;
  std::vector<ach::Def> list;
  for (size_t i = 0; i < kLevelCount; ++i) {
    const std::string title = kLevels[i].title;
    descs[i] = "Complete " + (title.rfind("The ", 0) == 0 ? "the " + title.substr(4) : title) + ".";
    list.push_back({kLevels[i].id, kLevels[i].title, descs[i].c_str()});
  }
  list.push_back({"every_level", "Saldris", "Complete every level of the story."});
  list.push_back({kSecretId, kSecretTitle, "Complete the secret mission."});
  ach::SharedDeeds(list);
  return list;
}

void AchievementsFile(const std::string& path) {
  std::call_once(g_disc_read, ReadDisc);
  const size_t w = path.find("\\worlds\\");
  if (w != std::string::npos &&
      (Ends(path, ".bfa") || Ends(path, ".bfl") || Ends(path, ".bfg") || Ends(path, ".bfi"))) {
    const size_t from = w + 8;
    std::string code = path.size() >= from + 4 ? path.substr(from, path.size() - 4 - from) : std::string();
    std::lock_guard<std::mutex> hold(g_lock);
    Seed();
    const bool secret = !g_secret.empty() && code.rfind(g_secret, 0) == 0;
    if (secret) code = g_secret.substr(2);
    const int row = RowOf(code);
    g_world = secret || row >= 0 ? code : std::string();
    if (secret)
      ach::LevelStarted(kSecretId);
    else if (row >= 0)
      ach::LevelStarted(kLevels[row].id);
    return;
  }
  if (Ends(path, "\\ui\\endlvl.bff")) {
    std::string code;
    {
      std::lock_guard<std::mutex> hold(g_lock);
      code = g_world;
    }
    if (!code.empty()) {
      logx::Write(Level::Info, "saldris: %s completed", code.c_str());
      Complete(code);
    }
  } else if (Has(path, "\\ui\\mainmenu") || Has(path, "\\ui\\startup")) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_world.clear();
  }
}

std::string Activity() {
  std::lock_guard<std::mutex> hold(g_lock);
  if (g_world.empty()) return {};
  if (g_world.size() == 4) return kSecretTitle;
  const int row = RowOf(g_world);
  return row >= 0 ? kLevels[row].title : std::string();
}

void EnemyDefeated() { ach::Defeated(); }

}  // namespace saldris
