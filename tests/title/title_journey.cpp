// The synthetic title's deeds, kept by the framework's achievements the way a game integration
// keeps them, from the files the game opens: its first data file starts its one level, in which
// 150 enemies fall; the file the port provides completes it; the file the relaunched executable
// writes completes the story. The launcher's journey reads what the framework writes of them.
#include <atomic>
#include <cctype>
#include <cstring>
#include <vector>

#include "app/ach/ach.h"
#include "app/log.h"

namespace {

constexpr const char* kLevel = "region_brennock";
constexpr int kEnemies = 150;

bool EndsWith(const char* path, const char* tail) {
  size_t n = std::strlen(path), t = std::strlen(tail);
  if (n < t) return false;
  for (size_t i = 0; i < t; ++i) {
    if (std::tolower(static_cast<unsigned char>(path[n - t + i])) != tail[i]) return false;
  }
  return true;
}

}  // namespace

std::vector<ach::Def> TitleAchievements() {
  std::vector<ach::Def> list = {{kLevel, "Brennock", "Come through Brennock."},
                                {"story_complete", "Synthetic Title", "Complete the story."}};
  ach::SharedDeeds(list);
  return list;
}

void TitleFileOpened(const char* path) {
  static std::atomic<bool> levelStarted{false};
  if (EndsWith(path, "\\data\\hello.txt")) {
    if (levelStarted.exchange(true)) return;
    ach::LevelStarted(kLevel);
    logx::Write(logx::Level::Info, "title: journey values %u,%u covenry %d", ach::VirtueDealt(), ach::VirtueTaken(),
                ach::CovenryOn() ? 1 : 0);
    for (int i = 0; i < kEnemies; ++i) ach::Defeated();
  } else if (EndsWith(path, "\\data\\provided.txt")) {
    ach::Unlock(kLevel);
    ach::LevelDone(kLevel);
  } else if (EndsWith(path, "\\relaunched.txt")) {
    ach::Unlock("story_complete");
  }
}
