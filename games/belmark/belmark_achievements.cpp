// Belmark's deeds: the seven regions of the story and the story itself, followed through the
// region texture files the game opens and the last movie after the river region.
#include <cstring>
#include <mutex>
#include <string>

#include "app/log.h"
#include "belmark/belmark.h"
#include "belmark/belmark_world.h"

namespace belmark {

namespace {

using logx::Level;

struct Region {
  const char* key;  // the region's folder in the game's scene tree
  const char* id;
  const char* title;
  const char* description;
};
// The story in the game's order; the launcher's journey reads the same ids and titles.
constexpr Region kRegions[] = {
    {"brennock", "region_brennock", "Brennock", "Leave Brennock behind."},
    {"harrowdale", "region_harrowdale", "Harrowdale", "Come through Harrowdale."},
    {"skellan", "region_skellan", "The Skellan Fells", "Come through the Skellan Fells."},
    {"oldmere", "region_oldmere", "Oldmere", "Come through Oldmere."},
    {"greyreach", "region_greyreach", "The Greyreach", "Come through the Greyreach."},
    {"duskhall", "region_duskhall", "Duskhall", "Come through Duskhall."},
    {"marrowford", "region_marrowford", "Marrowford", "Leave Marrowford behind."},
};
constexpr int kRegionCount = sizeof kRegions / sizeof kRegions[0];
// One past the last table entry, so entering the river from the last region still counts as the
// next step. It must never be used to index kRegions.
constexpr int kRiver = kRegionCount;
const std::string kRiverLevel = std::string("region_") + world::kRiverKey;

std::mutex g_lock;
std::string g_region;  // the region the player is in
int g_last = -1;       // the region started last

// An unknown key gives -1, which callers take as "not a story region".
int Index(const std::string& key) {
  for (int i = 0; i < kRegionCount; ++i)
    if (key == kRegions[i].key) return i;
  return key == world::kRiverKey ? kRiver : -1;
}

bool EndsWith(const std::string& text, const char* tail) {
  const size_t n = std::strlen(tail);
  return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

// Folds ASCII letters only, which is enough for the lower-case literals the paths are compared
// with. A null path becomes an empty string and so matches nothing.
std::string Lower(const char* path) {
  std::string s = path ? path : "";
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Takes the opening of a region's textures as the player's arrival there. With Brennock last and
// Harrowdale now, index 1 is 0 + 1, so Brennock's level is reported done before Harrowdale's is
// started.
void RegionStarted(int index, const std::string& key) {
  {
    std::lock_guard lock(g_lock);
    // A region's texture files may be opened many times, and only a change of region goes further.
    if (key == g_region) return;
    g_region = key;
  }
  // Only a step to the very next region finishes the last one. A jump, or the first region after
  // start-up (g_last is -1), reports no level as done.
  if (g_last >= 0 && index == g_last + 1) {
    ach::LevelDone(kRegions[g_last].id);
    bool all = true;
    for (int i = 0; i < kRegionCount && all; ++i) all = ach::FateDone(kRegions[i].id);
    if (all) ach::Unlock("fate_all");
  }
  g_last = index;
  ach::LevelStarted(index == kRiver ? kRiverLevel.c_str() : kRegions[index].id);
  // Being in a region implies that the earlier ones are behind the player, so a first arrival in
  // Skellan (index 2) unlocks Brennock and Harrowdale even though neither was seen in this run.
  for (int i = 0; i < index && i < kRegionCount; ++i) {
    if (ach::Has(kRegions[i].id)) continue;
    logx::Write(Level::Info, "belmark: %s completed", kRegions[i].title);
    ach::Unlock(kRegions[i].id);
  }
}

}  // namespace

std::vector<ach::Def> Achievements() {
  std::vector<ach::Def> list;
  for (const Region& r : kRegions) list.push_back({r.id, r.title, r.description});
  list.push_back({"story_complete", "Belmark", "Complete the story."});
  ach::SharedDeeds(list);
  return list;
}

void AchievementsFile(const char* guest_path) {
  const std::string path = Lower(guest_path);
  static constexpr char kScenes[] = "\\scenes\\";
  const size_t scenes = path.find(kScenes);
  if (scenes != std::string::npos && EndsWith(path, "\\textures.xpr")) {
    // For "\scenes\oldmere\mill\textures.xpr" the key is "oldmere" and the scene "mill". A file
    // directly in the region's folder has an empty scene and still counts.
    const size_t from = scenes + sizeof kScenes - 1, end = path.find('\\', from);
    if (end == std::string::npos) return;
    const std::string key = path.substr(from, end - from);
    const size_t scene_end = path.find('\\', end + 1);
    const std::string scene = scene_end == std::string::npos ? "" : path.substr(end + 1, scene_end - end - 1);
    const int index = Index(key);
    // The rfind from position 0 is a prefix test: scenes whose names begin with "combatrange"
    // don't count as arriving in a region.
    if (index < 0 || scene.rfind("combatrange", 0) == 0) return;
    RegionStarted(index, key);
    return;
  }
  if (!EndsWith(path, "\\english\\fmv_6.xmv")) return;
  {
    std::lock_guard lock(g_lock);
    // The movie ends the story only when the river is the current region; opened from anywhere
    // else it earns nothing.
    if (g_region != world::kRiverKey) return;
  }
  if (!ach::Has("story_complete")) logx::Write(Level::Info, "belmark: the story completed");
  ach::LevelDone(kRiverLevel.c_str());
  for (const Region& r : kRegions) ach::Unlock(r.id);
  ach::Unlock("story_complete");
}

void EnemyDefeated() { ach::Defeated(); }

std::string Activity() {
  std::lock_guard lock(g_lock);
  const int index = Index(g_region);
  if (index < 0) return {};
  return index == kRiver ? world::kRiverTitle : kRegions[index].title;
}

}  // namespace belmark
