// The journey as the launcher's pages and its frame loop use it: the games' achievements files of
// the launcher's games, read through the process's 2-second cache on the interface clock; the
// quests, virtues and the values handed to the next game, kept in Lanthorn.ini. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "front/achievements.h"
#include "front/journey_rules.h"

struct LauncherState;

// The port folders' files (second, third, fourth, first game) and the first PC edition's; built
// anew on every call without looking at the disk.
std::vector<AchievementsSource> ListAchievementsFiles(const LauncherState& state);
// The cached record of the file, read again first when its last read is 2 seconds old.
const AchievementsFile& ReadAchievementsFile(const std::string& path);
// The launcher's games' files with the reader above.
JourneyFiles JourneyFilesOf(const LauncherState& state);

uint64_t DeedCounter(const LauncherState& state, const std::string& counterName);
bool IsLevelCompleted(const LauncherState& state, const std::string& gameTag, const std::string& levelId);
int32_t CountEarnedDeeds(const LauncherState& state, const char* const* ids, size_t count);

// Today's (or this week's) quests, and a quest's counter now.
std::vector<Quest> BuildQuests(const LauncherState& state, bool weekly);
uint64_t QuestProgress(const LauncherState& state, const Quest& quest);
// Once a frame: at most once a second the quests' periods and progress; every time the values
// for the next game (ApplyJourneyEnvironment).
void TickJourney(LauncherState& state);

int32_t VirtueRank(const LauncherState& state, int virtue);
bool IsVirtueSlotted(int virtue);
bool ReadVirtuesOn();
bool ReadFateOn();
int32_t ReadQuestsDone();
// Damage dealt and taken in percent from the virtues alone.
void VirtueBonuses(const LauncherState& state, int32_t& dealt, int32_t& taken);
