// The journey's rules over the games' achievements files and the launcher ini: the daily and
// weekly quests and their periods, the virtues and their damage bonuses, and the values handed to
// the next game. Portable: the files, the ini and the day come from the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "front/achievements.h"

// The launcher ini as the journey reads and writes it (section, key, default).
struct JourneyIni {
  std::function<std::string(const char*, const char*, const char*)> read;
  std::function<void(const char*, const char*, const std::string&)> write;
};

enum QuestKind : int32_t {
  kQuestDefeatAnywhere = 0,  // enemies_defeated
  kQuestDefeatAtPlace = 1,   // "kills@" of the levels at the place
  kQuestCompleteAnywhere = 2,  // levels_completed
  kQuestCompleteAtPlace = 3,   // "completed@" of the levels at the place
};

struct Quest {
  QuestKind kind = kQuestDefeatAnywhere;
  int32_t place = -1;  // index into kMapPlaces; -1 for the kinds that count everywhere
  uint64_t target = 0;  // how much the counter must grow within the period
  std::string text;
};

// Whole days from 1 January 1970 to the date (year, month 1-12, day 1-31).
int32_t DayNumberOfDate(int32_t year, int32_t month, int32_t day);
// Weeks begin at midnight between Sunday and Monday.
int32_t WeekNumber(int32_t dayNumber);
// The quests of the day (weekly false) or of the week that holds it.
std::vector<Quest> BuildQuests(const JourneyFiles& files, int32_t dayNumber, bool weekly);
// The quest's counter now, summed over all games.
uint64_t QuestProgress(const JourneyFiles& files, const Quest& quest);
// The roll-over and progress of the daily, then the weekly period, kept in [Quests].
void RunQuestPeriods(const JourneyFiles& files, const JourneyIni& ini, int32_t dayNumber);

// [Journey] Virtues, Fate and Covenry are on; [Quests] Done (0 when it is not a number).
bool ReadVirtuesOn(const JourneyIni& ini);
bool ReadFateOn(const JourneyIni& ini);
bool ReadCovenryOn(const JourneyIni& ini);
int32_t ReadQuestsDone(const JourneyIni& ini);
// [Journey] Slots, or the default slots when the key is missing.
std::string ReadVirtueSlots(const JourneyIni& ini);

// The virtue's rank, capped at its most; 0 for a number that names no virtue.
int32_t VirtueRank(const JourneyFiles& files, int32_t questsDone, int virtue);
bool IsVirtueSlotted(const std::string& slots, int virtue);
int32_t SlottedVirtueCount(const std::string& slots);
// The slot list after the virtue was slotted or unslotted: the ids of every slotted virtue in
// virtue order, joined by commas.
std::string SlotsAfterChange(const std::string& slots, int virtue, bool slotted);

struct DamageBonuses {
  int32_t dealt = 100;  // damage dealt in percent, 100..130
  int32_t taken = 100;  // damage taken in percent, 70..100
};
DamageBonuses VirtueBonuses(const JourneyFiles& files, const std::string& slots, int32_t questsDone);

// What the next game gets: the LANTHORN_VIRTUES text ("dealt,taken"; empty: the variable is
// removed) and whether LANTHORN_FATE and LANTHORN_COVENRY are "1".
struct JourneyEnvironment {
  std::string virtues;
  bool fate = false;
  bool covenry = false;
};
std::string VirtuesVariableText(bool virtuesOn, bool fateOn, DamageBonuses virtues);
// The files are read only while the virtues are on.
JourneyEnvironment JourneyEnvironmentFor(const JourneyFiles& files, const JourneyIni& ini);
