/*
 * Writes the text of a statistics row from one player's stored counters, and puts record names in
 * display order. A row number is tried in turn as a level won, a group of enemy types, a counter
 * with a single key, and lastly a row with its own formatting; whatever matches none gives an
 * empty text. The first two ranges index the tables here directly, so the order of those tables is
 * tied to the row numbers. Made-up records for trying the pages close the code.
 */
#include "stats_values_rules.h"

#include <cstdio>
#include <map>

// Indexed by row - 3000: row 3000 reads Won_had01 and row 3014 Won_far02. Moving an entry would
// put another level's wins in its row.
const char* const kStatsLevelCodes[15] = {"had01", "cor01", "cit00", "cit04", "hol01", "hol02", "cit02", "amb02",
                                          "vel01", "vre01", "crn00", "irn01", "emb01", "far01", "far02"};

namespace {

struct Group {
  int first, second;
};
// Indexed by row - 4000, with 0 as `second` when the row has one type. Row 4000 adds Foe03 and
// Foe23; row 4001 is Foe1A alone.
constexpr Group kGroups[15] = {{0x03, 0x23}, {0x1A, 0}, {0x15, 0}, {0x25, 0}, {0x26, 0}, {0x24, 0x28}, {0x14, 0x29},
                               {0x2A, 0},    {0x2C, 0}, {0x2D, 0}, {0x2E, 0}, {0x2F, 0}, {0x34, 0},    {0x35, 0},
                               {0x37, 0}};

// Pads to two digits, because the key is matched as text: type 3 is Foe03, and Foe3 would be a
// different key.
std::string FoeKey(int type) {
  char key[16];
  std::snprintf(key, sizeof key, "Foe%02X", type);
  return key;
}

}  // namespace

// Names from `players` come first, in slot order, then the rest as listed, without repeats. With
// A, B, C listed and C, empty, D, A in the slots, the result is C, A, B: D isn't listed and is
// left out.
std::vector<std::string> StatsRecordOrder(const std::vector<std::string>& listed, const std::string players[4]) {
  std::vector<std::string> order;
  for (int i = 0; i < 4; ++i) {
    const std::string& p = players[i];
    bool listedHere = false;
    for (const std::string& n : listed) listedHere |= PlayersNamesEqual(n, p);
    if (p.empty() || !listedHere) continue;
    bool taken = false;
    for (const std::string& o : order) taken |= PlayersNamesEqual(o, p);
    if (!taken) order.push_back(p);
  }
  for (const std::string& n : listed) {
    bool taken = false;
    for (const std::string& o : order) taken |= PlayersNamesEqual(o, n);
    if (!taken) order.push_back(n);
  }
  return order;
}

std::string StatsHeroKey(int hero, const char* suffix) { return "Hero" + std::to_string(hero) + suffix; }

// The plain and Pvp counters of a hero are added. A sum must exceed the best so far, so a tie goes
// to the lower number, and -1 comes back when no sum is above 0.
int StatsFavouriteHero(const PlayerStats& stats) {
  int best = -1;
  long long most = 0;
  for (int h = 0; h < 9; ++h) {
    long long sum = static_cast<long long>(StatsGet(stats, StatsHeroKey(h, ""))) + StatsGet(stats, StatsHeroKey(h, "Pvp"));
    if (sum > most) {
      most = sum;
      best = h;
    }
  }
  return best;
}

std::string StatsValueText(const PlayerStats& stats, int row, const std::string& separator,
                           const std::vector<std::string>& heroes) {
  auto n = [&](const char* key) { return PagesNumberText(StatsGet(stats, key), separator); };
  auto pair = [&](const char* a, const char* b) { return n(a) + " / " + n(b); };
  // The temporary key lives until the full expression ends, so its c_str() stays valid during the
  // call.
  if (row >= 3000 && row < 3015) return n(("Won_" + std::string(kStatsLevelCodes[row - 3000])).c_str());
  if (row >= 4000 && row < 4015) {
    const Group& g = kGroups[row - 4000];
    long long sum = StatsGet(stats, FoeKey(g.first)) + (g.second ? StatsGet(stats, FoeKey(g.second)) : 0);
    return PagesNumberText(sum, separator);
  }
  // Built once, on the first call. A row that shows one plain number needs only an entry here;
  // others go to the switch.
  static const std::map<PageRow, const char*> kKeys = {
      {PageRow::StatLevels, "Levels"},         {PageRow::StatWins, "Wins"},
      {PageRow::StatKills, "Kills"},           {PageRow::StatRanged, "RangedKills"},
      {PageRow::StatKillingMoves, "KillingMoves"}, {PageRow::StatSolo, "SoloKills"},
      {PageRow::StatMulti, "BestMulti"},       {PageRow::StatAssists, "Assists"},
      {PageRow::StatDeaths, "Deaths"},         {PageRow::StatPerfect, "Perfect"},
      {PageRow::StatExcellent, "Excellent"},   {PageRow::StatGood, "Good"},
      {PageRow::StatFair, "Fair"},             {PageRow::StatExp, "Experience"},
      {PageRow::StatPvpGames, "PvpGames"},     {PageRow::StatPvpWins, "PvpWins"},
      {PageRow::StatPvpKills, "PvpKills"},     {PageRow::StatPvpFalls, "PvpFalls"},
      {PageRow::StatPvpElims, "PvpElims"},     {PageRow::StatPvpRounds, "PvpRounds"},
      {PageRow::StatPvpRoundWins, "PvpRoundWins"}, {PageRow::StatPvpTourneys, "PvpTourneys"},
      {PageRow::StatPvpCups, "PvpCups"},       {PageRow::StatPvpBestTimed, "BestTimedKills"},
      {PageRow::ComboHewer, "Combo19"},        {PageRow::ComboJudgment, "Combo1C"},
      {PageRow::ComboEmberfiend, "Combo1A"},   {PageRow::ComboDark, "Combo18"},
      {PageRow::ComboCleaver, "Combo12"},      {PageRow::ComboLightning, "Combo16"},
      {PageRow::ComboHammer, "Combo14"},       {PageRow::ComboSwift, "Combo13"},
      {PageRow::ComboBane, "Combo48"},         {PageRow::ComboRising, "Combo2C"},
      {PageRow::StatSpear, "SpearKills"},      {PageRow::StatParryHits, "ParriedHits"},
      {PageRow::StatParryArrows, "ParriedArrows"}, {PageRow::StatLadders, "Ladders"},
      {PageRow::StatPickHeal30, "Pick1"},      {PageRow::StatPickHeal60, "Pick2"},
      {PageRow::StatPickExp, "Pick7"},         {PageRow::StatBurned, "Burned"},
      {PageRow::StatSpeedHits, "SpeedHits"},   {PageRow::StatFierceHits, "FierceHits"},
      {PageRow::StatShields, "ShieldsBroken"},
  };
  PageRow r = static_cast<PageRow>(row);
  auto key = kKeys.find(r);
  if (key != kKeys.end()) return n(key->second);
  switch (r) {
    case PageRow::StatTime: return PagesTimeText(StatsGet(stats, "Seconds"));
    case PageRow::StatHero: {
      int h = StatsFavouriteHero(stats);
      // A hero of -1, or one past the list of names, shows a dash instead of reading outside
      // `heroes`.
      return h >= 0 && h < static_cast<int>(heroes.size()) ? heroes[h] : "-";
    }
    case PageRow::StatPvpTeam: return pair("PvpTeamWins", "PvpTeamGames");
    case PageRow::StatPvpTimed: return pair("PvpTimedWins", "PvpTimedGames");
    case PageRow::StatKicks: return pair("KicksHit", "Kicks");
    case PageRow::StatPickArrows:
      // The cast on the first term makes the whole sum 64-bit. Pick7 is left out because it has
      // the StatPickExp row.
      return PagesNumberText(static_cast<long long>(StatsGet(stats, "Pick4")) + StatsGet(stats, "Pick5") +
                                 StatsGet(stats, "Pick6") + StatsGet(stats, "Pick8"),
                             separator);
    default: return std::string();
  }
}

std::vector<std::pair<std::string, PlayerStats>> StatsTestRecords() {
  static const char* const kNames[3] = {"Testplayerxy", "Samplename1", "Probe"};
  std::vector<std::pair<std::string, PlayerStats>> out;
  for (int j = 0; j < 3; ++j) {
    PlayerStats s;
    s["Levels"] = 1234 * (j + 1);
    s["Wins"] = 987 * (j + 1);
    // 1234 hours and 59 minutes for the first record (1234 * 3600 + 3540), then 2468:59 and
    // 3702:59, so the hours equal Levels.
    s["Seconds"] = 4445940 + 4442400 * j;
    s["Kills"] = 123456 * (j + 1);
    const std::pair<const char*, int32_t> fixed[] = {
        {"RangedKills", 45678}, {"KillingMoves", 34567}, {"SoloKills", 56789}, {"Foe03", 23456}, {"Foe2C", 3456},
        {"Foe4E", 9},           {"Assists", 23456},      {"Deaths", 3456},     {"Perfect", 12345}, {"Excellent", 23456},
        {"Good", 34567},        {"Fair", 45678},         {"Experience", 9876543}, {"PvpGames", 4567},
        {"PvpWins", 2345},      {"PvpKills", 34567},     {"PvpFalls", 12345},  {"BestKills", 999},
        {"BestPerfect", 888},   {"BestAssists", 777},    {"FastestPvpWin", 61}};
    for (const auto& f : fixed) s[f.first] = f.second;
    // Hero 8 comes out as the favourite, with 1008 + 100 against 1000 + 100 for hero 0.
    for (int h = 0; h < 9; ++h) {
      s[StatsHeroKey(h, "")] = 1000 + h;
      s[StatsHeroKey(h, "Wins")] = 900 + h;
      s[StatsHeroKey(h, "Pvp")] = 100;
      s[StatsHeroKey(h, "Kills")] = 99999;
      s[StatsHeroKey(h, "Assists")] = 8888;
      s[StatsHeroKey(h, "Deaths")] = 777;
    }
    out.push_back({kNames[j], s});
  }
  return out;
}
