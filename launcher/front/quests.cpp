// The daily and weekly quests: drawing them, measuring them and their periods in [Quests].
#include <algorithm>
#include <cstdio>
#include <limits>

#include "front/journey_rules.h"
#include "front/journey_tables.h"

namespace {

// RunPeriod handles this many slots whatever the number of quests; the two weekly ones leave the
// third slot marked "-".
constexpr size_t kSlots = 3;
constexpr int32_t kMaxQuestsDone = std::numeric_limits<int32_t>::max();

// Leading decimal digits with an optional minus sign; 0 when there are none.
int64_t ParseSignedDecimal(const std::string& text) {
  size_t i = 0;
  bool negative = i < text.size() && text[i] == '-';
  if (negative) ++i;
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Stops while another digit still fits, and ignores the rest: twenty nines are read as the
    // first eighteen.
    if (value > (std::numeric_limits<int64_t>::max() - 9) / 10) break;
    value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

// Builds keys such as "Dk0": the period, then k for the quest, b for the counter at its start or d
// for done, then the slot.
std::string SlotKey(const char* period, char what, size_t slot) {
  char key[16];
  std::snprintf(key, sizeof(key), "%s%c%zu", period, what, slot);
  return key;
}

// Target and wording are left out, so changing them doesn't restart a running slot. The kind is
// stored as its number, so reordering the kinds changes what stored slots mean.
std::string SlotText(const Quest& q) { return std::to_string(static_cast<int>(q.kind)) + ":" + std::to_string(q.place); }

// Compares by subtraction because the sum itself could wrap.
uint64_t AddCapped(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

// Adds up one counter, such as "kills@" with the level's id, over the levels at the place and over
// each source file; a missing counter adds nothing.
uint64_t PlaceCounter(const JourneyFiles& files, int32_t place, const char* prefix) {
  uint64_t sum = 0;
  for (const JourneyLevel& level : kJourneyLevels) {
    if (level.place != place) continue;
    for (const AchievementsSource& s : files.sources) {
      const AchievementsFile& f = files.read(s.path);
      // The PC edition's file uses its own level id where the table gives one.
      const char* id = s.pcEdition && level.pcLevelId ? level.pcLevelId : level.levelId;
      auto it = f.counters.find(std::string(prefix) + id);
      if (it != f.counters.end()) sum = AddCapped(sum, it->second);
    }
  }
  return sum;
}

void RunPeriod(const JourneyFiles& files, const JourneyIni& ini, const char* period, int64_t number,
               const std::vector<Quest>& quests) {
  // Roll over: a new period, or a slot whose quest changed, starts afresh from the counter now.
  bool samePeriod = ParseSignedDecimal(ini.read("Quests", period, "0")) == number;
  if (!samePeriod) ini.write("Quests", period, std::to_string(number));
  for (size_t n = 0; n < kSlots; ++n) {
    std::string slot = n < quests.size() ? SlotText(quests[n]) : "-";
    std::string k = SlotKey(period, 'k', n);
    // Within a period only a slot whose quest changed restarts, for example when a newly found
    // game adds places to the draw. The others keep their start value and done mark.
    if (samePeriod && ini.read("Quests", k.c_str(), "") == slot) continue;
    ini.write("Quests", k.c_str(), slot);
    // The counters are running totals, so the slot remembers where it began: from 400, a target of
    // 150 is met at 550.
    ini.write("Quests", SlotKey(period, 'b', n).c_str(),
              n < quests.size() ? std::to_string(QuestProgress(files, quests[n])) : "0");
    ini.write("Quests", SlotKey(period, 'd', n).c_str(), "0");
  }
  // Progress: a quest is done once its counter grew by the target since the slot started. A
  // counter below its start value (a file reset or replaced) has not grown.
  for (size_t n = 0; n < quests.size() && n < kSlots; ++n) {
    std::string d = SlotKey(period, 'd', n);
    // A slot marked done is skipped, so a quest adds to the total only once.
    if (ini.read("Quests", d.c_str(), "0") == "1") continue;
    uint64_t start = ParseCounterValue(ini.read("Quests", SlotKey(period, 'b', n).c_str(), "0"));
    uint64_t now = QuestProgress(files, quests[n]);
    // The first test must come before the subtraction, which would wrap to a huge number if the
    // counter had dropped.
    if (now < start || now - start < quests[n].target) continue;
    ini.write("Quests", d.c_str(), "1");
    int32_t done = ReadQuestsDone(ini);
    ini.write("Quests", "Done", std::to_string(done < kMaxQuestsDone ? done + 1 : done));
  }
}

}  // namespace

int32_t DayNumberOfDate(int32_t year, int32_t month, int32_t day) {
  // Days of the civil (proleptic Gregorian) calendar, counted in eras of 400 years from March.
  year -= month <= 2 ? 1 : 0;
  // Integer division rounds towards zero, so negative years are shifted first: year -1 gives era
  // -1, not 0.
  int32_t era = (year >= 0 ? year : year - 399) / 400;
  int32_t yearOfEra = year - era * 400;
  // Counting from March puts the leap day at the end of the year. March 1 gives 0, April 1 gives
  // (153 + 2) / 5 = 31.
  int32_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int32_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // An era has 146,097 days, and the last number moves day 0 to 1 January 1970: that date gives 4
  // * 146097 + 135080 - 719468 = 0.
  return era * 146097 + dayOfEra - 719468;
}

// Day 0 was a Thursday, so adding 3 starts the weeks on Monday: Sunday, day 3, gives 6 / 7 = 0 and
// Monday, day 4, gives 1.
int32_t WeekNumber(int32_t dayNumber) { return (dayNumber + 3) / 7; }

// The daily draw depends only on the day and the list of places, so it comes out the same each
// time it is built that day. The weekly pair is fixed.
std::vector<Quest> BuildQuests(const JourneyFiles& files, int32_t dayNumber, bool weekly) {
  if (weekly) {
    return {{kQuestDefeatAnywhere, -1, 1000, "Defeat 1,000 enemies in any of the games"},
            {kQuestCompleteAnywhere, -1, 5, "Complete 5 levels"}};
  }
  // The places of the levels of every game whose file exists, in the order the table names them.
  std::vector<int32_t> places;
  for (const JourneyLevel& level : kJourneyLevels) {
    // Only places already added are skipped, so a place shared by two games is still found through
    // the second when the first has no file.
    if (std::find(places.begin(), places.end(), level.place) != places.end()) continue;
    for (const AchievementsSource& s : files.sources) {
      if (s.tag == level.gameTag && files.read(s.path).exists) {
        places.push_back(level.place);
        break;
      }
    }
  }
  std::vector<Quest> list = {{kQuestDefeatAnywhere, -1, 150, "Defeat 150 enemies in any of the games"}};
  // Without places the remainder below would divide by zero, so a quest without a place is given
  // instead.
  if (places.empty()) {
    list.push_back({kQuestCompleteAnywhere, -1, 1, "Complete any level"});
    return list;
  }
  uint32_t n = static_cast<uint32_t>(places.size());
  uint32_t seed = static_cast<uint32_t>(dayNumber) * 104729u;
  // Unsigned arithmetic wraps in a defined way. The lowest bits of such a generator vary poorly,
  // so eight are dropped: day 0 gives 12345, then 48, and with five places index 3. The second
  // draw may pick the same place.
  uint32_t r1 = (seed * 1103515245u + 12345u) & 0x7FFFFFFFu;
  int32_t p1 = places[(r1 >> 8) % n];
  uint32_t r2 = (r1 * 1103515245u + 12345u) & 0x7FFFFFFFu;
  int32_t p2 = places[(r2 >> 8) % n];
  // The place number is used directly as an index into `kMapPlaces`, so the level table must hold
  // only valid ones.
  list.push_back({kQuestDefeatAtPlace, p1, 60, std::string("Defeat 60 enemies at ") + kMapPlaces[p1].name});
  list.push_back({kQuestCompleteAtPlace, p2, 1, std::string("Complete a level at ") + kMapPlaces[p2].name});
  return list;
}

uint64_t QuestProgress(const JourneyFiles& files, const Quest& quest) {
  switch (quest.kind) {
    case kQuestDefeatAnywhere: return DeedCounter(files, "enemies_defeated");
    case kQuestDefeatAtPlace: return PlaceCounter(files, quest.place, "kills@");
    case kQuestCompleteAnywhere: return DeedCounter(files, "levels_completed");
    case kQuestCompleteAtPlace: return PlaceCounter(files, quest.place, "completed@");
  }
  return 0;
}

// Each period has its own keys in the section, but both add to the same "Done" total.
void RunQuestPeriods(const JourneyFiles& files, const JourneyIni& ini, int32_t dayNumber) {
  RunPeriod(files, ini, "D", dayNumber, BuildQuests(files, dayNumber, false));
  RunPeriod(files, ini, "W", WeekNumber(dayNumber), BuildQuests(files, dayNumber, true));
}

int32_t ReadQuestsDone(const JourneyIni& ini) {
  int64_t done = ParseSignedDecimal(ini.read("Quests", "Done", "0"));
  // An edited or damaged value is brought into range: a negative one becomes 0.
  return static_cast<int32_t>(std::clamp<int64_t>(done, 0, kMaxQuestsDone));
}
