/*
 * Closes a counted level and carries its results from the game's counters to the players file.
 * StatsWriteLevelEnd notes the heroes, ends the count, then loads, updates and saves the
 * statistics of each named player who took part, and builds a row for guests too. The rows become
 * the last game, which is kept in memory for the screens and written to its own section.
 * StatsReadLastGame fills the same memory from the file. The calculations themselves are in the
 * level_end_rules functions; the code here does the reading, saving and logging.
 */
#include "level_end.h"

#include <windows.h>

#include <cstring>

#include "lang.h"
#include "level_stats_glue.h"
#include "mod_guard.h"
#include "mod_log.h"
#include "page_text.h"
#include "players.h"
#include "stats_hooks.h"

namespace {

// The result records lie one after another, 60 bytes per hero, so the record of hero 2 starts 120
// bytes after the base.
constexpr uintptr_t kScreen = 0x562AC0, kResultRecords = 0x5BE05C;
constexpr uint32_t kResultSize = 60;
// Indexed by hero number 0..8; StatsWriteLevelEnd skips other numbers before it gets here.
const char* const kHeroNames[9] = {"Vaskel", "Thessar", "Korrin", "Orrick", "Pellam",
                                   "Caspel", "Mabry",   "Hollis", "Dathen"};

LastGame g_last;
bool g_lastWon = false;
bool g_summaryPending = false;

// CallGuarded hands its function one pointer, so the address and the result travel together in
// this struct.
struct ResultRead {
  uintptr_t record;
  LevelResultRecord out;
};

// The copy runs only if the memory is readable, and under CallGuarded as well. `readable` is set
// last from both answers; while it is false the other fields must not be used.
LevelResultRecord ReadResult(int hero) {
  ResultRead read = {kResultRecords + kResultSize * static_cast<uint32_t>(hero), {}};
  bool ok = ModReadable(read.record, kResultSize) &&
            CallGuarded(
                [](void* data) {
                  auto* r = static_cast<ResultRead*>(data);
                  // The fields are copied by byte offset from the start of the record; the last
                  // one, at 56, ends exactly at kResultSize.
                  std::memcpy(&r->out.experience, reinterpret_cast<const void*>(r->record + 32), 4);
                  std::memcpy(&r->out.perfect, reinterpret_cast<const void*>(r->record + 44), 4);
                  std::memcpy(&r->out.excellent, reinterpret_cast<const void*>(r->record + 48), 4);
                  std::memcpy(&r->out.good, reinterpret_cast<const void*>(r->record + 52), 4);
                  std::memcpy(&r->out.fair, reinterpret_cast<const void*>(r->record + 56), 4);
                },
                &read);
  read.out.readable = ok;
  return read.out;
}

// Joins the sides, who takes part and the rule that ends the game, with the number of rounds added
// only when there is more than one.
std::string VersusModeText(const LevelRunState& run) {
  const VersusResult& r = run.result;
  std::string mode = PageText(r.teams ? PageRow::MultiTeams : PageRow::MultiFfa) + ", " +
                     PageText(r.heroesOnly ? PageRow::MultiHeroesOnly : PageRow::LastWithEnemies) + ", ";
  if (r.timed)
    mode += PageText(PageRow::MultiRuleTime) + " " +
            PagesReplaceAll(PageText(PageRow::MultiMinutes), "{n}", std::to_string(r.minutes));
  else
    mode += PageText(PageRow::MultiRuleLast) + " " +
            (r.lives == 1 ? LangText(TextKey::LifeOne, 1, nullptr, nullptr)
                          : LangText(TextKey::Lives, r.lives, nullptr, nullptr));
  if (r.rounds > 1)
    mode += ", " + PagesReplaceAll(PageText(PageRow::MultiBestOf), "{n}", std::to_string(r.rounds));
  return mode;
}

}  // namespace

void StatsWriteLevelEnd(bool won) {
  LevelStats& level = PlayersLevelStats();
  if (!PlayersEnabled() || !level.Run().running) return;
  TraceLevelSummary();
  // Who took part is noted while the level still counts.
  if (ModReadable(kScreen, 4) && *reinterpret_cast<const int32_t*>(kScreen) == 0) StatsNoteHeroes();
  level.LevelEnd();
  const LevelRunState& run = level.Run();
  // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to 0x100 gives
  // 0x200, or 512 ms.
  uint32_t elapsed = GetTickCount() - run.startTick;
  int32_t seconds = static_cast<int32_t>(elapsed / 1000);

  LevelEndGame game;
  game.run = &run;
  game.won = won;
  game.elapsedMs = elapsed;
  // All four names are collected before the player loop, because StatsApplyLevelEnd looks up
  // opponents that the loop may not have reached yet.
  for (int i = 0; i < 4; ++i)
    if (PlayersHasName(i)) game.names[i] = PlayersName(i);
  std::vector<LastGameRow> rows;
  // Shared by all the saves below, so a file that can't be written gives one log line per level,
  // not one per player.
  bool failureLogged = false;
  for (int i = 0; i < 4; ++i) {
    const PlayerLevelStats& counts = level.Player(i);
    // The hero range also protects the index into kHeroNames and the address computed in
    // ReadResult.
    if (!counts.tookPart || counts.hero < 0 || counts.hero > 8) continue;
    const std::string& name = game.names[i];
    const std::string shown = name.empty() ? PagesDefaultPlayer(i) : name;
    bool complete = true;
    // A guest starts from blank statistics that are never saved; the run through
    // StatsApplyLevelEnd still gives the log lines.
    PlayerStats stats = name.empty() ? PlayerStats() : StatsLoad(name, &complete);
    LevelEndPlayer player;
    player.counts = &counts;
    for (const auto& [type, kills] : StatsKillsByType(i)) player.foeKills[type] = kills;
    for (const auto& [state, count] : StatsCombosByState(i)) player.combos[state] = count;
    // In versus or after a lost level the result stays unreadable, and StatsApplyLevelEnd then
    // adds no win.
    if (!run.versus && won) player.result = ReadResult(counts.hero);
    StatsApplyLevelEnd(stats, game, player, i, shown, [](const std::string& l) { ModLog("%s", l.c_str()); });
    if (!name.empty()) {
      if (!complete) {
        // The section didn't fit the read buffer: writing it back whole would drop its other keys.
        ModLog("players: [Stats.%s] is larger than the players file can be read in one go; this level's "
               "statistics of %s are NOT saved",
               name.c_str(), name.c_str());
      } else if (!StatsSave(name, stats, false) && !failureLogged) {
        failureLogged = true;
        ModLog("players: the statistics of this level could NOT be saved in QuennetPlus_players.ini (error %lu)",
               GetLastError());
      }
    }
    rows.push_back(StatsLastGameRow(game, counts, i, shown));
    ModLog("players: %s (%s) %s after %d s: kills %d (killing moves %d), assists %d, deaths %d, versus knock-downs "
           "%d, falls %d%s",
           shown.c_str(), kHeroNames[counts.hero], run.versus ? "versus game" : won ? "level won" : "level left",
           seconds, counts.kills, counts.killingMoves, counts.assists, counts.deaths, counts.pvpKills, counts.pvpFalls,
           name.empty() ? " (no name: not saved)" : "");
  }
  // With nobody to show, the previous last game and the summary flag stay as they were.
  if (rows.empty()) return;
  LastGame last;
  last.rows = rows;
  last.kind = run.versus ? 3 : won ? 1 : 2;
  last.level = run.levelId;
  // A marker of -2 means the versus game has no noted result, so mode, result and tournament keep
  // their defaults. StatsApplyLevelEnd uses the same test.
  if (run.versus && run.resultMarker != -2) {
    last.mode = VersusModeText(run);
    last.result = run.result.text;
    last.tournament = run.result.rounds > 1;
  }
  // Memory is updated before the file, so the summary has its data even if the write fails.
  g_last = last;
  if (!PlayersWriteSection("LastGame", StatsLastGamePairs(last), false) && !failureLogged)
    ModLog("players: the last game could NOT be saved in QuennetPlus_players.ini (error %lu)", GetLastError());
  g_lastWon = won;
  // Stays set until StatsDropSummary is called.
  g_summaryPending = true;
}

// Replaces only the rows and texts of the last game; the won flag and the pending summary are left
// alone.
void StatsReadLastGame() {
  bool complete = true;
  SectionPairs pairs = PlayersReadSection("LastGame", &complete);
  if (!complete)
    ModLog("players: [LastGame] is larger than the players file can be read in one go; its first rows are shown");
  g_last = StatsParseLastGame(pairs);
}

const LastGame& StatsLastGame() { return g_last; }
bool StatsLastLevelWon() { return g_lastWon; }
bool StatsSummaryPending() { return g_summaryPending; }
void StatsDropSummary() { g_summaryPending = false; }
