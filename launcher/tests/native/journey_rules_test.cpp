// The journey's rules: the tables, the quests and their periods in [Quests], the virtues and
// their bonuses, and the values the next game gets, over achievements files and an ini in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "front/journey_rules.h"
#include "front/journey_tables.h"
#include "journey_fakes.h"

using namespace journey_test;

namespace {

// Counted in days from 1 January 1970. The quest places expected below are drawn for this day, so
// another value needs new places too.
constexpr int32_t kDay = 20000;  // Friday 4 October 2024

// A port's file with these deeds earned (and listed) and these counters.
std::string Earned(const std::vector<std::string>& ids,
                   const std::vector<std::pair<std::string, unsigned long long>>& counters = {}) {
  GameFileText g;
  // The time must not be empty, because a deed with an empty time does not count as earned.
  for (const std::string& id : ids) g.unlocked.emplace_back(id, "2024-10-04 12:00");
  g.counters = counters;
  g.list = ids;
  return g.Text();
}

// Rows come back in table order, so front() is the first row of a game. An unknown tag gives an
// empty list.
std::vector<int32_t> RowsOf(const char* tag) {
  std::vector<int32_t> rows;
  for (size_t i = 0; i < kJourneyLevelCount; ++i)
    if (std::strcmp(kJourneyLevels[i].gameTag, tag) == 0) rows.push_back(static_cast<int32_t>(i));
  return rows;
}

TEST(JourneyTables, LevelsPlacesAndTheRoad) {
  // The four games stand in blocks whose starts follow from the sizes: 7 rows, then 12 from row 7,
  // 13 from row 19 and 9 from row 32, which makes 41. Other tests use row numbers such as 19
  // directly, so moving a block breaks them.
  ASSERT_EQ(RowsOf("belmark"), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
  ASSERT_EQ(RowsOf("saldris").size(), 12u);
  EXPECT_EQ(RowsOf("saldris").front(), 7);
  ASSERT_EQ(RowsOf("quennet").size(), 13u);
  EXPECT_EQ(RowsOf("quennet").front(), 19);
  ASSERT_EQ(RowsOf("olvorn").size(), 9u);
  EXPECT_EQ(RowsOf("olvorn").front(), 32);
  std::set<int32_t> used;
  std::vector<int32_t> road;
  for (const JourneyLevel& l : kJourneyLevels) {
    ASSERT_GE(l.place, 0);
    ASSERT_LT(l.place, static_cast<int32_t>(kMapPlaceCount)) << l.levelId;
    used.insert(l.place);
    // Levels off the road are left out here: 28 of the 41 rows are on it.
    if (l.road) road.push_back(l.place);
    const char* prefix = std::strcmp(l.gameTag, "belmark") == 0  ? "region_"
                         : std::strcmp(l.gameTag, "olvorn") == 0 ? "area_"
                                                                 : "level_";
    // Only the start of the id is compared, over the length of the prefix.
    EXPECT_EQ(std::strncmp(l.levelId, prefix, std::strlen(prefix)), 0) << l.levelId;
    for (const char* c = l.levelId; *c; ++c) EXPECT_TRUE((*c >= 'a' && *c <= 'z') || *c == '_') << l.levelId;
    // The second id is set for the quennet rows and null for the others, so code that uses it has
    // to check for null first.
    EXPECT_EQ(l.pcLevelId != nullptr, std::strcmp(l.gameTag, "quennet") == 0) << l.levelId;
    EXPECT_GT(std::strlen(l.name), 0u);
    EXPECT_GT(std::strlen(l.lore), 0u);
  }
  // The places were checked above to lie between 0 and kMapPlaceCount - 1, so a set of that size
  // leaves no gap.
  EXPECT_EQ(used.size(), kMapPlaceCount) << "every place has a level";
  // The road follows the table and is not sorted. A place repeats for each of its levels on the
  // road, and place 10 even comes back after the four entries of place 11.
  EXPECT_EQ(road, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 10, 11, 11, 11, 11, 10, 13, 12, 12, 14, 14,
                                        14, 14, 15, 15, 16, 17}));
  // The fourth game's rows are the port's levels in its order, with the PC edition's ids.
  const char* port[] = {"level_tarrow_keep", "level_road_to_vellmoor", "level_tarnhollow", "level_gloamway",
                        "level_gloam_lord", "level_ashen_gate", "level_top_of_the_wall", "level_barbican",
                        "level_quillmoor_fields", "level_spinners_lair", "level_korrath_pass", "level_ashen_gate",
                        "level_ember_rift"};
  const char* pc[] = {"level_hadrics_hold", "level_road_to_corvath", "level_vellan", "level_hollow_roads",
                      "level_hollow_king", "level_ashen_gate", "level_top_of_the_wall", "level_barbican",
                      "level_amberfield", "level_vrennas_lair", "level_carnstair", "level_iron_gate",
                      "level_ember_rift"};
  for (size_t i = 0; i < 13; ++i) {
    // Row 19 + i pairs the two editions, so both lists must keep the same order. Row 19, for
    // example, is level_tarrow_keep in the port and level_hadrics_hold on the PC.
    EXPECT_STREQ(kJourneyLevels[19 + i].levelId, port[i]);
    EXPECT_STREQ(kJourneyLevels[19 + i].pcLevelId, pc[i]);
  }
  const char* olvorn[] = {"area_tessary",         "area_western_duskhall", "area_eastern_duskhall",
                          "area_brackwold_gullies", "area_plains_of_sarvant", "area_tarrow_keep",
                          "area_tarnhollow",      "area_caer_ostrey",      "area_quillmoor_fields"};
  for (size_t i = 0; i < 9; ++i) EXPECT_STREQ(kJourneyLevels[32 + i].levelId, olvorn[i]);
}

TEST(JourneyDays, DayAndWeekNumbers) {
  EXPECT_EQ(DayNumberOfDate(1970, 1, 1), 0);
  // Thirty years of 365 days make 10950, and the seven leap days from 1972 to 1996 bring it to
  // 10957.
  EXPECT_EQ(DayNumberOfDate(2000, 1, 1), 10957);
  EXPECT_EQ(DayNumberOfDate(2024, 2, 29), 19782);
  EXPECT_EQ(DayNumberOfDate(2024, 10, 4), kDay);
  // A week runs from Monday: Monday 30 September to Sunday 6 October 2024, then a new one.
  int32_t monday = DayNumberOfDate(2024, 9, 30);
  // Day 0 was a Thursday, so a plain division by 7 would split this week: 19996 / 7 is 2856, but
  // 20002 / 7 is 2857. The numbering has to be shifted to begin on Mondays.
  EXPECT_EQ(WeekNumber(monday), WeekNumber(DayNumberOfDate(2024, 10, 6)));
  EXPECT_EQ(WeekNumber(monday) + 1, WeekNumber(DayNumberOfDate(2024, 10, 7)));
  EXPECT_EQ(WeekNumber(monday - 1) + 1, WeekNumber(monday));
}

TEST(JourneyQuests, WithoutFilesTheDailyQuestsCountEverywhere) {
  FakeJourney j;
  // With no game file there are no places to draw from, so the list has two quests instead of
  // three.
  std::vector<Quest> daily = BuildQuests(j.Files(), kDay, false);
  ASSERT_EQ(daily.size(), 2u);
  EXPECT_EQ(daily[0].kind, kQuestDefeatAnywhere);
  // A quest that is tied to no place carries -1.
  EXPECT_EQ(daily[0].place, -1);
  EXPECT_EQ(daily[0].target, 150u);
  EXPECT_EQ(daily[0].text, "Defeat 150 enemies in any of the games");
  EXPECT_EQ(daily[1].kind, kQuestCompleteAnywhere);
  EXPECT_EQ(daily[1].target, 1u);
  // A target of 1 has its own wording, while larger targets show the number, with a comma from the
  // thousands on.
  EXPECT_EQ(daily[1].text, "Complete any level");
  std::vector<Quest> weekly = BuildQuests(j.Files(), kDay, true);
  ASSERT_EQ(weekly.size(), 2u);
  EXPECT_EQ(weekly[0].target, 1000u);
  EXPECT_EQ(weekly[0].text, "Defeat 1,000 enemies in any of the games");
  EXPECT_EQ(weekly[1].kind, kQuestCompleteAnywhere);
  EXPECT_EQ(weekly[1].target, 5u);
  EXPECT_EQ(weekly[1].text, "Complete 5 levels");
}

TEST(JourneyQuests, PlaceQuestsAreDrawnFromTheGamesWithFiles) {
  FakeJourney j;
  // The file holds no deeds and no counters. That it exists is enough for the game's places to
  // take part in the draw.
  j.disk[PortFile("belmark")] = Earned({});
  std::vector<Quest> q = BuildQuests(j.Files(), kDay, false);
  // A size of 3 is asserted first, because the checks below index up to 2.
  ASSERT_EQ(q.size(), 3u);
  EXPECT_EQ(q[1].kind, kQuestDefeatAtPlace);
  EXPECT_EQ(q[1].place, 1);
  EXPECT_EQ(q[1].target, 60u);
  EXPECT_EQ(q[1].text, "Defeat 60 enemies at Harrowdale");
  EXPECT_EQ(q[2].kind, kQuestCompleteAtPlace);
  EXPECT_EQ(q[2].place, 5);
  EXPECT_EQ(q[2].target, 1u);
  EXPECT_EQ(q[2].text, "Complete a level at Duskhall");
  EXPECT_EQ(BuildQuests(j.Files(), kDay, false)[1].place, 1) << "the same day gives the same places";

  // Only the third game's file: every place comes from its twelve levels.
  j.disk.clear();
  j.disk[PortFile("saldris")] = Earned({});
  // In these tests Later() follows a change to files that were already read and comes before the
  // next read. Keep that order in new tests.
  j.Later();
  std::set<int32_t> saldris;
  for (int32_t row : RowsOf("saldris")) saldris.insert(kJourneyLevels[row].place);
  std::set<int32_t> drawn;
  // Sixty days are tried, since a single day could hit a place of this game by luck. The set keeps
  // only the places of the kill quest, and more than three different ones show that the draw
  // depends on the day.
  for (int32_t day = kDay; day < kDay + 60; ++day) {
    std::vector<Quest> d = BuildQuests(j.Files(), day, false);
    ASSERT_EQ(d.size(), 3u);
    EXPECT_TRUE(saldris.count(d[1].place)) << day;
    EXPECT_TRUE(saldris.count(d[2].place)) << day;
    drawn.insert(d[1].place);
  }
  EXPECT_GT(drawn.size(), 3u) << "other days give other places";
}

TEST(JourneyQuests, ProgressIsSummedOverTheLevelsOfAPlace) {
  FakeJourney j;
  j.AddPcEdition();
  // Place 11 (Tarrow Keep) holds levels of the third, fourth and first games.
  j.disk[PortFile("saldris")] = Earned({}, {{"kills@level_tarrow_courtyard", 3}, {"completed@level_tarrow_throne", 1}});
  j.disk[PortFile("quennet")] = Earned({}, {{"kills@level_tarrow_keep", 5}, {"enemies_defeated", 40}});
  j.disk[PortFile("olvorn")] = Earned({}, {{"kills@area_tarrow_keep", 7}, {"kills@area_tessary", 100}});
  j.disk[kPcFile] = Earned({}, {{"kills@level_hadrics_hold", 11}, {"enemies_defeated", 2}, {"levels_completed", 3}});
  JourneyFiles files = j.Files();
  // The sum takes the kills of the levels at place 11 from four files: 3 + 5 + 7 + 11 = 26. The PC
  // file names its level by the PC id, level_hadrics_hold, so both ids of row 19 have to be looked
  // up.
  EXPECT_EQ(QuestProgress(files, {kQuestDefeatAtPlace, 11, 60, ""}), 3u + 5 + 7 + 11);
  // Only the throne level has a completion counter here; kills do not count towards this kind.
  EXPECT_EQ(QuestProgress(files, {kQuestCompleteAtPlace, 11, 1, ""}), 1u);
  // Quests without a place use the total counters of the files, 40 + 2. The kills stored per
  // level, such as the 100 at area_tessary, are not added.
  EXPECT_EQ(QuestProgress(files, {kQuestDefeatAnywhere, -1, 150, ""}), 42u);
  // The PC file alone has levels_completed. The completed@ counter of the saldris file stays out
  // of this total.
  EXPECT_EQ(QuestProgress(files, {kQuestCompleteAnywhere, -1, 1, ""}), 3u);
  // Place 18 is where area_tessary lies, so its 100 kills count here and were left out of place
  // 11.
  EXPECT_EQ(QuestProgress(files, {kQuestDefeatAtPlace, 18, 60, ""}), 100u);
}

TEST(JourneyTick, TheFirstTickStartsEverySlotDailyThenWeekly) {
  FakeJourney j;
  FakeIni ini;
  RunQuestPeriods(j.Files(), ini.Ini(), kDay);
  std::string week = std::to_string(WeekNumber(kDay));
  // D and W hold the number of the day and of the week. For each slot, k stores the quest as kind
  // and place, b the counter at the start and d whether it is done. The third slot has no quest
  // without game files and is stored as "-", with its b and d still written. The comparison covers
  // the order of the writes too.
  EXPECT_EQ(ini.writes, (std::vector<std::string>{
                            "Quests/D=20000", "Quests/Dk0=0:-1", "Quests/Db0=0", "Quests/Dd0=0", "Quests/Dk1=2:-1",
                            "Quests/Db1=0", "Quests/Dd1=0", "Quests/Dk2=-", "Quests/Db2=0", "Quests/Dd2=0",
                            "Quests/W=" + week, "Quests/Wk0=0:-1", "Quests/Wb0=0", "Quests/Wd0=0", "Quests/Wk1=2:-1",
                            "Quests/Wb1=0", "Quests/Wd1=0", "Quests/Wk2=-", "Quests/Wb2=0", "Quests/Wd2=0"}));
  // The same day again changes nothing.
  ini.writes.clear();
  RunQuestPeriods(j.Files(), ini.Ini(), kDay);
  // An unchanged state must not be written again, so even equal values may not appear in this
  // list.
  EXPECT_TRUE(ini.writes.empty());
}

TEST(JourneyTick, AQuestIsDoneWhenItsCounterGrewByTheTargetAndOnlyOnce) {
  FakeJourney j;
  FakeIni ini;
  // The numbers are totals and not additions: each call replaces the whole file. Leaving out
  // `levels` puts that counter at 0.
  auto kills = [&](unsigned long long n, unsigned long long levels = 0) {
    j.disk[PortFile("belmark")] = Earned({}, {{"enemies_defeated", n}, {"levels_completed", levels}});
    j.Later();
  };
  kills(100);
  RunQuestPeriods(j.Files(), ini.Ini(), kDay);
  EXPECT_EQ(ini.Get("Quests/Dk0"), "0:-1");
  // The first run stores the 100 kills made before the quest began, so they do not count. The
  // daily target of 150 is met at 250 and the weekly one of 1000 at 1100.
  EXPECT_EQ(ini.Get("Quests/Db0"), "100");
  EXPECT_EQ(ini.Get("Quests/Dk1"), "1:1") << "the kill quest at place 1 on day 20000";
  EXPECT_EQ(ini.Get("Quests/Dk2"), "3:5");
  EXPECT_EQ(ini.Get("Quests/Wb0"), "100");
  kills(249);
  RunQuestPeriods(j.Files(), ini.Ini(), kDay);
  EXPECT_EQ(ini.Get("Quests/Dd0"), "0") << "one short of the target";
  // The count of finished quests is not stored before the first one is done.
  EXPECT_EQ(ini.Get("Quests/Done"), "(missing)");
  kills(250);
  RunQuestPeriods(j.Files(), ini.Ini(), kDay);
  EXPECT_EQ(ini.Get("Quests/Dd0"), "1") << "reached exactly";
  EXPECT_EQ(ini.Get("Quests/Done"), "1");
  // Kills have grown by 800 since the start, enough for the day's 150 but short of the week's
  // 1000. The weekly quest for 5 levels is met at the same time.
  kills(900, 5);
  RunQuestPeriods(j.Files(), ini.Ini(), kDay);
  EXPECT_EQ(ini.Get("Quests/Done"), "2") << "the daily quest counts once; 5 levels of the week make the second";
  EXPECT_EQ(ini.Get("Quests/Wd1"), "1");
  EXPECT_EQ(ini.Get("Quests/Wd0"), "0");
  // The week's growth is now exactly 1100 - 100 = 1000.
  kills(1100, 5);
  RunQuestPeriods(j.Files(), ini.Ini(), kDay);
  EXPECT_EQ(ini.Get("Quests/Wd0"), "1");
  EXPECT_EQ(ini.Get("Quests/Done"), "3");

  // The next day: the daily slots start again from the counters now; the week goes on.
  RunQuestPeriods(j.Files(), ini.Ini(), kDay + 1);
  EXPECT_EQ(ini.Get("Quests/D"), "20001");
  EXPECT_EQ(ini.Get("Quests/Dd0"), "0");
  EXPECT_EQ(ini.Get("Quests/Db0"), "1100");
  EXPECT_EQ(ini.Get("Quests/Wd0"), "1");
  EXPECT_EQ(ini.Get("Quests/Done"), "3");
}

TEST(JourneyTick, ASlotWhoseQuestChangesStartsAgainWithinTheDay) {
  FakeJourney j;
  FakeIni ini;
  j.disk[PortFile("olvorn")] = Earned({}, {{"enemies_defeated", 10}});
  RunQuestPeriods(j.Files(), ini.Ini(), kDay);
  // The text is copied now because the next run overwrites the key.
  std::string placeQuest = ini.Get("Quests/Dk1");
  j.disk[PortFile("olvorn")] = Earned({}, {{"enemies_defeated", 70}});
  j.disk[PortFile("belmark")] = Earned({}, {{"enemies_defeated", 5}});
  j.Later();
  ini.writes.clear();
  RunQuestPeriods(j.Files(), ini.Ini(), kDay);
  // The day is the same, but the draw now has the places of two games, so the slot gets another
  // quest.
  EXPECT_NE(ini.Get("Quests/Dk1"), placeQuest) << "a new game's file brings other places";
  // The total is now 70 + 5 = 75, which is 65 above the kept start. Starting again at 75 would
  // have lost that progress.
  EXPECT_EQ(ini.Get("Quests/Db0"), "10") << "the unchanged slot keeps its start";
  // rfind with position 0 matches only at the front of the text, so this looks for writes to the
  // key Dk0. A rewrite with the same value would fail as well.
  for (const std::string& w : ini.writes) EXPECT_NE(w.rfind("Quests/Dk0", 0), 0u) << w;
}

TEST(JourneyTick, BadStoredValuesAreReadAsTheirDefaultsAndNothingIsDoneByOverflow) {
  FakeJourney j;
  FakeIni ini;
  // This is 16 below 2 to the power of 64. Adding the target of 150 to such a start would wrap to
  // 134, and the quest would look done without a single kill. Growth must therefore be judged
  // without that sum.
  j.disk[PortFile("belmark")] = Earned({}, {{"enemies_defeated", 18446744073709551600ull}});
  RunQuestPeriods(j.Files(), ini.Ini(), kDay);
  EXPECT_EQ(ini.Get("Quests/Db0"), "18446744073709551600");
  j.Later();
  RunQuestPeriods(j.Files(), ini.Ini(), kDay);
  EXPECT_EQ(ini.Get("Quests/Dd0"), "0") << "a start near the largest value plus 150 does not wrap round";

  // With the start read as 0, the huge counter is far past the target, so the quest is done in the
  // next run. The stored -7 counts as 0 and the total becomes 1, not -6.
  ini.values["Quests/Db0"] = "not a number";
  ini.values["Quests/Done"] = "-7";
  RunQuestPeriods(j.Files(), ini.Ini(), kDay);
  EXPECT_EQ(ini.Get("Quests/Dd0"), "1") << "a start that is not a number reads as 0";
  EXPECT_EQ(ini.Get("Quests/Done"), "1") << "a negative count reads as 0";

  ini.values["Quests/D"] = "yesterday";
  ini.values["Quests/Done"] = "99999999999999999999";
  // The unreadable day number counts as a new period, so slot 0 takes the present counter as its
  // start and loses its done mark.
  RunQuestPeriods(j.Files(), ini.Ini(), kDay);
  EXPECT_EQ(ini.Get("Quests/D"), "20000");
  EXPECT_EQ(ini.Get("Quests/Dd0"), "0") << "the period number was not a number: the slots start again";
  // A count too large for the type is held at the largest 32-bit signed value instead of falling
  // back to 0.
  EXPECT_EQ(ReadQuestsDone(ini.Ini()), 2147483647);

  // A counter that fell below its start (a file reset) has not grown.
  j.disk[PortFile("belmark")] = Earned({}, {{"enemies_defeated", 3}});
  j.Later();
  RunQuestPeriods(j.Files(), ini.Ini(), kDay);
  EXPECT_EQ(ini.Get("Quests/Dd0"), "0");
}

// Virtues ------------------------------------------------------------------------------------

struct RankCase {
  const char* what;
  // An id may end in "=EMPTY", which stores the deed without a time. An empty list means that the
  // game has no file at all.
  std::vector<std::string> belmark, quennet, pc;  // earned deeds in those files
  int32_t questsDone;
  // The order is that of the virtue numbers: valour, fortitude, determination, zeal, fidelity.
  int32_t ranks[kVirtueCount];
};

TEST(JourneyVirtues, RanksAreEarnedLostAndCapped) {
  std::vector<std::string> heroes;
  for (const HeroDeed& h : kHeroDeeds) heroes.push_back(h.id);
  std::vector<std::string> heroesAndLevel = heroes;
  // The list of heroes gives nine ranks of zeal and this deed the tenth.
  heroesAndLevel.push_back("hero_level_10");
  const std::vector<RankCase> cases = {
      {"a fresh install", {}, {}, {}, 0, {0, 0, 0, 0, 0}},
      {"valour from the kill deeds", {"kills_100", "kills_250"}, {"kills_100", "fate_one"}, {}, 0, {3, 0, 0, 0, 0}},
      {"valour at its cap", {"kills_100", "kills_250", "kills_500", "kills_1000", "kills_5000", "fate_one", "fate_all"},
       {}, {}, 0, {7, 0, 0, 0, 0}},
      {"determination has four deeds for a cap of five",
       {"story_complete"}, {"every_level", "every_level_every_hero"}, {"secret_mission"}, 0, {0, 0, 4, 0, 0}},
      {"zeal from the fourth game's heroes and hero level 10", {}, heroesAndLevel, {}, 0, {0, 0, 0, 10, 0}},
      {"zeal counts a hero earned in either file once", {}, {"hero_vaskel", "hero_ithrel"},
       {"hero_vaskel", "hero_thessar", "hero_korrin"}, 0, {0, 0, 0, 3, 0}},
      {"fidelity: co-op and seven quests", {}, {"coop"}, {}, 7, {0, 0, 0, 0, 3}},
      {"fidelity at its cap", {}, {"coop"}, {}, 40, {0, 0, 0, 0, 10}},
      {"a deed with an empty time is not earned", {"kills_100=EMPTY"}, {}, {}, 0, {0, 0, 0, 0, 0}},
  };
  // A new FakeJourney for each case keeps the deeds of one out of the next. In the second case
  // kills_100 is earned in two files but counts once, so valour is 3. Seven finished quests give
  // two ranks of fidelity, one for each full three, and co-op adds the third.
  for (const RankCase& c : cases) {
    FakeJourney j;
    j.AddPcEdition();
    auto file = [](const std::vector<std::string>& ids) {
      GameFileText g;
      for (const std::string& id : ids) {
        // The size is tested first so that the subtraction cannot go below zero. An id must have
        // at least one character before the mark.
        bool empty = id.size() > 6 && id.compare(id.size() - 6, 6, "=EMPTY") == 0;
        std::string bare = empty ? id.substr(0, id.size() - 6) : id;
        g.unlocked.emplace_back(bare, empty ? "" : "2024-10-04 12:00");
        // The id is listed even when its time is empty, so the time alone decides that the deed is
        // not earned.
        g.list.push_back(bare);
      }
      return g.Text();
    };
    if (!c.belmark.empty()) j.disk[PortFile("belmark")] = file(c.belmark);
    if (!c.quennet.empty()) j.disk[PortFile("quennet")] = file(c.quennet);
    if (!c.pc.empty()) j.disk[kPcFile] = file(c.pc);
    JourneyFiles files = j.Files();
    for (int v = 0; v < kVirtueCount; ++v) EXPECT_EQ(VirtueRank(files, c.questsDone, v), c.ranks[v]) << c.what << " " << v;
    // Virtue numbers run from 0 to 4. One below and one above must give rank 0 and not read
    // outside the tables.
    EXPECT_EQ(VirtueRank(files, c.questsDone, -1), 0);
    EXPECT_EQ(VirtueRank(files, c.questsDone, 5), 0);
  }
}

TEST(JourneyVirtues, FortitudeCountsCompletedLevelsByThrees) {
  FakeJourney j;
  // Taken before the disk has any file and used to the end of the test: the ranks follow what is
  // on the disk when they are asked for, not when this was made.
  JourneyFiles files = j.Files();
  // Twenty levels of the second and third games: rank 6.
  std::vector<std::string> belmark, saldris;
  for (int32_t row : RowsOf("belmark")) belmark.push_back(kJourneyLevels[row].levelId);
  for (int32_t row : RowsOf("saldris")) saldris.push_back(kJourneyLevels[row].levelId);
  std::vector<std::string> quennet = {kJourneyLevels[19].levelId};
  j.disk[PortFile("belmark")] = Earned(belmark);
  j.disk[PortFile("saldris")] = Earned(saldris);
  j.disk[PortFile("quennet")] = Earned(quennet);
  // 7 + 12 + 1 levels make 20, and 20 / 3 is 6 with the remainder dropped.
  EXPECT_EQ(VirtueRank(files, 0, kFortitude), 6);
  // Every level of all four games: 41 rows, rank 13, capped at 10.
  std::vector<std::string> all, olvorn;
  for (int32_t row : RowsOf("quennet")) all.push_back(kJourneyLevels[row].levelId);
  for (int32_t row : RowsOf("olvorn")) olvorn.push_back(kJourneyLevels[row].levelId);
  j.disk[PortFile("quennet")] = Earned(all);
  j.disk[PortFile("olvorn")] = Earned(olvorn);
  j.Later();
  EXPECT_EQ(VirtueRank(files, 0, kFortitude), 10);
  // A file that loses its deeds loses the rank they gave.
  j.disk.erase(PortFile("olvorn"));
  j.disk.erase(PortFile("quennet"));
  j.Later();
  // Nineteen levels are left, one fewer than at the first check, and 19 / 3 is still 6.
  EXPECT_EQ(VirtueRank(files, 0, kFortitude), 6);
}

TEST(JourneyVirtues, Slots) {
  const struct {
    // Names must match exactly. A blank after the comma or a capital letter makes an entry
    // unknown, and unknown, empty or repeated entries do no harm to the others.
    const char* slots;
    bool slotted[kVirtueCount];
  } cases[] = {
      {"valour,fortitude,determination", {true, true, true, false, false}},
      {"zeal,valour", {true, false, false, true, false}},
      {"zeal, valour", {false, false, false, true, false}},
      {"Valour,ZEAL", {false, false, false, false, false}},
      {"", {false, false, false, false, false}},
      {"fidelity,nonsense,,fidelity", {false, false, false, false, true}},
  };
  for (const auto& c : cases) {
    for (int v = 0; v < kVirtueCount; ++v) EXPECT_EQ(IsVirtueSlotted(c.slots, v), c.slotted[v]) << c.slots << " " << v;
  }
  FakeIni ini;
  EXPECT_EQ(ReadVirtueSlots(ini.Ini()), "valour,fortitude,determination") << "the default while the key is missing";
  // A key that is there but empty differs from a missing one. Without that difference a player who
  // unticks the last virtue would get the default three back.
  ini.values["Journey/Slots"] = "";
  EXPECT_EQ(ReadVirtueSlots(ini.Ini()), "") << "an empty list slots nothing";
  EXPECT_EQ(SlottedVirtueCount("valour,fortitude,determination"), 3);
  // Virtue 0 was not slotted, so unticking it leaves the list as it was.
  EXPECT_EQ(SlotsAfterChange("determination", 0, false), "determination");
  EXPECT_EQ(SlotsAfterChange("determination", 0, true), "valour,determination") << "written in virtue order";
  // The entry " valour" has a leading blank and so was not slotted. It is dropped in the rewrite,
  // while the new virtue 4 is added.
  EXPECT_EQ(SlotsAfterChange("zeal, valour", 4, true), "zeal,fidelity") << "rewritten in clean form";
  EXPECT_EQ(SlotsAfterChange("zeal", 3, false), "") << "the last one unticked";
}

TEST(JourneyVirtues, Bonuses) {
  const struct {
    const char* what;
    const char* slots;
    int valour, levels, determination, zeal;
    bool coop;
    // Both are percentages, with 100 for no change: `dealt` goes up with the bonuses and `taken`
    // goes down.
    int32_t questsDone, dealt, taken;
  } cases[] = {
      {"nothing earned", "valour,fortitude,determination", 0, 0, 0, 0, false, 0, 100, 100},
      {"every rank at its most, default slots", "valour,fortitude,determination", 7, 41, 4, 10, true, 27, 122, 72},
      {"a slotted sum of exactly 29.5 gives 130", "valour,zeal,fidelity", 7, 0, 0, 10, true, 0, 130, 95},
      {"29.4 gives 129", "valour,zeal", 7, 6, 0, 10, false, 0, 129, 96},
      {"unslotted valour at rank 7 alone gives 101", "", 7, 0, 0, 0, false, 0, 101, 100},
      {"the bonus stops at 30", "fortitude,fidelity,determination", 0, 41, 4, 0, true, 27, 109, 70},
  };
  // A case with n ranks takes the first n deeds of these lists, each worth one rank.
  const char* valour[] = {"kills_100", "kills_250", "kills_500", "kills_1000", "kills_5000", "fate_one", "fate_all"};
  const char* determination[] = {"story_complete", "every_level", "secret_mission", "every_level_every_hero"};
  for (const auto& c : cases) {
    // The deeds in the fourth game's file, the first levels of the table each in its game's file.
    std::map<std::string, std::vector<std::string>> earned;
    // The reference stays valid although line by line other games are added to the map later,
    // because inserting into a std::map does not move its entries.
    std::vector<std::string>& deeds = earned["quennet"];
    for (int i = 0; i < c.valour; ++i) deeds.push_back(valour[i]);
    for (int i = 0; i < c.determination; ++i) deeds.push_back(determination[i]);
    // The list has nine heroes, so a zeal of 10 must stop there and gets its last rank from the
    // deed below.
    for (int i = 0; i < c.zeal && i < 9; ++i) deeds.push_back(kHeroDeeds[i].id);
    if (c.zeal == 10) deeds.push_back("hero_level_10");
    if (c.coop) deeds.push_back("coop");
    // Six levels all fall to the first game and give fortitude 2. With 41 the loop reaches each
    // game's file, including the quennet one that already holds the deeds.
    for (int i = 0; i < c.levels; ++i) earned[kJourneyLevels[i].gameTag].push_back(kJourneyLevels[i].levelId);
    FakeJourney j;
    for (const auto& [tag, ids] : earned) j.disk[PortFile(tag)] = Earned(ids);
    DamageBonuses b = VirtueBonuses(j.Files(), c.slots, c.questsDone);
    // Fractions are summed first and rounded at the end: 129.5 becomes 130 and 129.4 becomes 129.
    // Rounding the parts singly would shift such results. A virtue outside the slots still adds a
    // little, as the 101 from valour alone shows.
    EXPECT_EQ(b.dealt, c.dealt) << c.what;
    EXPECT_EQ(b.taken, c.taken) << c.what;
  }
}

TEST(JourneyEnvironmentValues, TheTextsForATableOfJourneys) {
  const struct {
    bool virtues, fate;
    int32_t dealt, taken;
    const char* text;
  } cases[] = {
      {false, false, 130, 70, ""},         {true, false, 100, 100, "100,100"}, {true, false, 130, 70, "130,70"},
      {false, true, 130, 70, "80,150"},    {true, true, 100, 100, "80,150"},   {true, true, 130, 70, "104,105"},
      {true, true, 122, 72, "97,108"},     {true, false, 101, 99, "101,99"},
  };
  for (const auto& c : cases) {
    // Fate takes 80 percent of the damage dealt and 150 percent of the damage taken. 122 becomes
    // 97.6 and is cut to 97, not rounded, and 72 becomes 108. With virtues off the bonuses are
    // ignored and fate gives 80,150. With both off the text is empty, while virtues without any
    // bonus still give 100,100.
    EXPECT_EQ(VirtuesVariableText(c.virtues, c.fate, {c.dealt, c.taken}), c.text)
        << c.virtues << c.fate << " " << c.dealt << "," << c.taken;
  }
  // From the ini and the files.
  FakeJourney j;
  j.disk[PortFile("belmark")] = Earned({"kills_100", "kills_250", "story_complete"});
  FakeIni ini;
  // The ini has no keys yet, so the three switches are off by default, even though the file
  // already holds deeds.
  JourneyEnvironment off = JourneyEnvironmentFor(j.Files(), ini.Ini());
  EXPECT_EQ(off.virtues, "");
  EXPECT_FALSE(off.fate);
  EXPECT_FALSE(off.covenry);
  ini.values["Journey/Virtues"] = "1";
  ini.values["Journey/Covenry"] = "1";
  JourneyEnvironment on = JourneyEnvironmentFor(j.Files(), ini.Ini());
  // The slots are not set, so the default three apply. The 97.5 left for damage taken is rounded
  // up to 98.
  EXPECT_EQ(on.virtues, "105,98") << "valour 2 and determination 1 slotted: +5 dealt, -2.5 taken";
  EXPECT_TRUE(on.covenry);
  ini.values["Journey/Fate"] = "1";
  // Fate works on the rounded values: 105 times 0.8 is 84 and 98 times 1.5 is 147. Starting from
  // 97.5 would give 146.25 and so another text.
  EXPECT_EQ(JourneyEnvironmentFor(j.Files(), ini.Ini()).virtues, "84,147");
  ini.values["Journey/Virtues"] = "yes";
  // The blank after the 1 is enough to turn this switch off. Fate keeps its "1" from above and
  // stays on.
  ini.values["Journey/Covenry"] = "1 ";
  JourneyEnvironment fateOnly = JourneyEnvironmentFor(j.Files(), ini.Ini());
  EXPECT_EQ(fateOnly.virtues, "80,150") << "a switch is on only for the one character 1";
  EXPECT_TRUE(fateOnly.fate);
  EXPECT_FALSE(fateOnly.covenry);
}

}  // namespace
