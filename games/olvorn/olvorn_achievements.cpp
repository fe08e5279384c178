// Olvorn's deeds: the nine story areas, earned from the scene files the game opens, with the
// level records of areas entered one after the other, and the kills of the party.
#include <mutex>

#include "app/log.h"
#include "olvorn/olvorn.h"

namespace olvorn {

namespace {

using logx::Level;

struct Area {
  const char* scene;
  const char* id;
  const char* title;
  const char* description;
};
// The story in the game's order; the launcher's journey reads the same ids and titles.
constexpr Area kAreas[] = {
    {"e01c01", "area_tessary", "Tessary", "Come through Tessary."},
    {"e01c02", "area_western_duskhall", "Western Duskhall", "Come through Western Duskhall."},
    {"e01c04", "area_eastern_duskhall", "Eastern Duskhall", "Come through Eastern Duskhall."},
    {"e02c01", "area_brackwold_gullies", "Brackwold Gullies", "Come through the Brackwold Gullies."},
    {"e02c03", "area_plains_of_sarvant", "Plains of Sarvant", "Cross the Plains of Sarvant."},
    {"e02c05", "area_tarrow_keep", "Tarrow Keep", "Hold Tarrow Keep."},
    {"e03c01", "area_tarnhollow", "Tarnhollow", "Come through Tarnhollow."},
    {"e03c02", "area_caer_ostrey", "Caer Ostrey", "Come through Caer Ostrey."},
    {"e03c03", "area_quillmoor_fields", "Quillmoor Fields", "Reach the Quillmoor Fields."},
};
constexpr int kAreaCount = sizeof kAreas / sizeof kAreas[0];
constexpr int kLastArea = kAreaCount - 1;

std::mutex g_lock;
int g_last = -1;  // the area entered last

int Index(const std::string& scene) {
  if (scene.size() != 6) return -1;
  for (int i = 0; i < kAreaCount; ++i)
    if (scene == kAreas[i].scene) return i;
  return -1;
}

}  // namespace

std::vector<ach::Def> Achievements() {
  std::vector<ach::Def> list;
  for (const Area& a : kAreas) list.push_back({a.id, a.title, a.description});
  ach::SharedDeeds(list);
  return list;
}

const char* AreaTitle(const std::string& scene) {
  const int i = Index(scene);
  return i < 0 ? nullptr : kAreas[i].title;
}

void AchievementsScene(const std::string& scene) {
  const int index = Index(scene);
  if (index < 0) return;
  std::lock_guard lock(g_lock);
  if (index == g_last) return;
  if (g_last >= 0 && index == g_last + 1) {
    ach::LevelDone(kAreas[g_last].id);
    bool all = true;
    for (int i = 0; i < kLastArea && all; ++i) all = ach::FateDone(kAreas[i].id);
    if (all) ach::Unlock("fate_all");
  }
  g_last = index;
  ach::LevelStarted(kAreas[index].id);
  for (int i = 0; i < index; ++i) {
    if (ach::Has(kAreas[i].id)) continue;
    logx::Write(Level::Info, "olvorn: %s completed", kAreas[i].title);
    ach::Unlock(kAreas[i].id);
  }
  if (index == kLastArea && !ach::Has(kAreas[index].id)) {
    logx::Write(Level::Info, "olvorn: %s reached", kAreas[index].title);
    ach::Unlock(kAreas[index].id);
  }
}

void EnemyDefeated() {
  static std::once_flag first;
  std::call_once(first, [] { logx::Write(Level::Info, "olvorn: first enemy defeated counted (kill deeds)"); });
  ach::Defeated();
}

}  // namespace olvorn
