// Achievements, named counters, level records and the level tracker. The fix learns about the
// game from the files it opens (level and hero files), from every defeated enemy (the hit hook)
// and from a thread that reads the game's progress memory once a second. It keeps
// QuennetFix\achievements.txt and QuennetFix\records.txt, which the launcher reads, and queues a
// notice for each achievement earned. One lock guards all of it and the notice ring.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

constexpr int kAchievementCount = 33;
constexpr int kCountersMax = 96;
constexpr int kNoticeRing = 8;

// Game memory: the progress block and the nine hero entries inside it.
constexpr uintptr_t kGameProgressStart = 0x5BDE18;
constexpr uintptr_t kGameProgressEnd = 0x5BE7A0;  // one past the block
constexpr uintptr_t kGameHeroEntries = 0x5BE05C;
constexpr uint32_t kGameHeroEntrySize = 60;
constexpr int kGameHeroes = 9;
constexpr uint32_t kHeroCoopMask = 4, kHeroLevel = 0x18;
constexpr uint32_t kAllLevels = 0x1FFF;
// The game's push of its progress block address, where the progress code is recognised.
constexpr uintptr_t kGameProgressPush = 0x47E02D;

struct Notification {
  char title[32];  // empty: "Achievement earned"
  char line1[48];
  char line2[96];
  DWORD milliseconds;
};

// At DLL start: the table, LANTHORN_FATE, the file read and rewritten, the poll thread when the
// game's progress code is recognised, then the Discord client.
void AchievementsStart();
// Earns one achievement (nothing when the id is unknown or earned already).
void AchievementsEarn(const char* id);
// A defeated enemy, from the hit hook.
void AchievementsOnKill();
// Every readable path the game opens.
void AchievementsNoteFile(const char* path);

// The lock shared with the notice ring and the Discord thread.
CRITICAL_SECTION* AchievementsLock();
// The presence text: level title (up to 47 characters, empty in the menus) and hero (up to 15).
void AchievementsPresence(char title[48], char hero[16]);

// The notice queue behind QF_ShowNotification(Ex).
void NotifyQueue(const char* title, const char* line1, const char* line2, DWORD milliseconds);
// Notices waiting in the ring (under the lock).
int NotifyWaiting();
// The head notice, the number of notices gone before it, and when it was first shown (now, when it
// had not been); false when none waits.
bool NotifyHead(Notification* out, uint32_t* serial, DWORD* shownAt);
// Drops the head notice once shown, when it is still the one numbered `serial`.
void NotifyDropHead(uint32_t serial);
