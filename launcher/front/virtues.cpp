// The virtues: ranks from the games' deeds and the completed quests, the slots, the damage bonuses,
// and the values the next game gets.
#include <algorithm>
#include <iterator>
#include <string>

#include "front/journey_rules.h"
#include "front/journey_tables.h"

namespace {

const char* const kDefaultSlots = "valour,fortitude,determination";
const char* const kValourDeeds[] = {"kills_100", "kills_250", "kills_500", "kills_1000",
                                    "kills_5000", "fate_one",  "fate_all"};
const char* const kDeterminationDeeds[] = {"story_complete", "every_level", "secret_mission",
                                           "every_level_every_hero"};
const char* const kFidelityDeeds[] = {"coop"};

// Sums kept at single precision after every step, also where the compiler would keep more.
float Rounded(float value) {
  volatile float v = value;
  return v;
}

int32_t UncappedRank(const JourneyFiles& files, int32_t questsDone, int virtue) {
  switch (virtue) {
    case kValour: return CountEarnedDeeds(files, kValourDeeds, std::size(kValourDeeds));
    case kFortitude: {
      int32_t completed = 0;
      for (const JourneyLevel& level : kJourneyLevels) completed += IsJourneyLevelCompleted(files, level) ? 1 : 0;
      return completed / 3;
    }
    case kDetermination: return CountEarnedDeeds(files, kDeterminationDeeds, std::size(kDeterminationDeeds));
    case kZeal: {
      const char* ids[kHeroDeedCount + 1];
      for (size_t i = 0; i < kHeroDeedCount; ++i) ids[i] = kHeroDeeds[i].id;
      ids[kHeroDeedCount] = "hero_level_10";
      return CountEarnedDeeds(files, ids, std::size(ids));
    }
    case kFidelity:
      return CountEarnedDeeds(files, kFidelityDeeds, std::size(kFidelityDeeds)) + std::max(questsDone, 0) / 3;
  }
  return 0;
}

bool On(const JourneyIni& ini, const char* key) { return ini.read("Journey", key, "0") == "1"; }

}  // namespace

bool ReadVirtuesOn(const JourneyIni& ini) { return On(ini, "Virtues"); }
bool ReadFateOn(const JourneyIni& ini) { return On(ini, "Fate"); }
bool ReadCovenryOn(const JourneyIni& ini) { return On(ini, "Covenry"); }
std::string ReadVirtueSlots(const JourneyIni& ini) { return ini.read("Journey", "Slots", kDefaultSlots); }

int32_t VirtueRank(const JourneyFiles& files, int32_t questsDone, int virtue) {
  if (virtue < 0 || virtue >= kVirtueCount) return 0;
  return std::min(UncappedRank(files, questsDone, virtue), kVirtues[virtue].maxRank);
}

bool IsVirtueSlotted(const std::string& slots, int virtue) {
  if (virtue < 0 || virtue >= kVirtueCount) return false;
  return ("," + slots + ",").find(std::string(",") + kVirtues[virtue].id + ",") != std::string::npos;
}

int32_t SlottedVirtueCount(const std::string& slots) {
  int32_t count = 0;
  for (int v = 0; v < kVirtueCount; ++v) count += IsVirtueSlotted(slots, v) ? 1 : 0;
  return count;
}

std::string SlotsAfterChange(const std::string& slots, int virtue, bool slotted) {
  std::string result;
  for (int v = 0; v < kVirtueCount; ++v) {
    if (!(v == virtue ? slotted : IsVirtueSlotted(slots, v))) continue;
    if (!result.empty()) result += ",";
    result += kVirtues[v].id;
  }
  return result;
}

DamageBonuses VirtueBonuses(const JourneyFiles& files, const std::string& slots, int32_t questsDone) {
  float dealt = 0, taken = 0;
  for (int v = 0; v < kVirtueCount; ++v) {
    float rank = static_cast<float>(VirtueRank(files, questsDone, v));
    if (IsVirtueSlotted(slots, v)) {
      dealt = Rounded(dealt + Rounded(rank * kVirtues[v].dealt));
      taken = Rounded(taken + Rounded(rank * kVirtues[v].taken));
    } else {
      dealt = Rounded(dealt + Rounded(rank * 0.2f));
    }
  }
  DamageBonuses b;
  float d = Rounded(dealt + 0.5f), t = Rounded(taken + 0.5f);
  b.dealt = d < 30 ? 100 + static_cast<int32_t>(d) : 130;
  b.taken = t < 30 ? 100 - static_cast<int32_t>(t) : 70;
  return b;
}

std::string VirtuesVariableText(bool virtuesOn, bool fateOn, DamageBonuses virtues) {
  if (!virtuesOn && !fateOn) return {};
  int32_t dealt = virtuesOn ? virtues.dealt : 100, taken = virtuesOn ? virtues.taken : 100;
  if (fateOn) {
    dealt = dealt * 80 / 100;
    taken = taken * 150 / 100;
  }
  return std::to_string(dealt) + "," + std::to_string(taken);
}

JourneyEnvironment JourneyEnvironmentFor(const JourneyFiles& files, const JourneyIni& ini) {
  JourneyEnvironment e;
  bool virtuesOn = ReadVirtuesOn(ini);
  e.fate = ReadFateOn(ini);
  e.covenry = ReadCovenryOn(ini);
  DamageBonuses bonuses;
  if (virtuesOn) bonuses = VirtueBonuses(files, ReadVirtueSlots(ini), ReadQuestsDone(ini));
  e.virtues = VirtuesVariableText(virtuesOn, e.fate, bonuses);
  return e;
}
