// The page text table in the code mod's five languages and the text rules around it:
// placeholders, numbers with thousands separators, play times, column headings, default player
// texts and level names. Plain C++, tested on Linux.
#pragma once

#include <string>
#include <vector>

// The rows, in the table's fixed order.
enum class PageRow : int {
  PlayersMenu, PlayersTitle, PlayersStats, PlayersBack, PlayersEdit, PlayersEditHelp, PlayersSpace, PlayersDelete,
  PlayersDone, StatsTitle,
  StatsHelp, StatsNone, StatLevels, StatWins, StatTime, StatKills, StatRanged, StatKillingMoves, StatSolo, StatMulti,
  StatAssists, StatDeaths, StatPerfect, StatExcellent, StatGood, StatFair, StatExp, StatHero, StatPvpGames,
  StatPvpWins,
  StatPvpKills, StatPvpFalls, StatPvpElims, StatPvpRounds, StatPvpRoundWins, StatPvpTourneys, StatPvpCups,
  StatPvpTeam, StatPvpTimed, StatPvpBestTimed,
  FoeOrcs, FoeSkarns, FoeSkarnKin, FoeBerserkers, FoeDead, FoeDawnmen, FoeSpiders, FoeTrolls, FoeTuskers, FoeSkulk,
  FoeVrenna, FoeGrutch, FoeHollowKing, FoeOther, ComboHewer, ComboJudgment, ComboEmberfiend, ComboDark, ComboCleaver,
  ComboLightning,
  ComboHammer, ComboSwift, ComboBane, ComboRising, StatSpear, StatParryHits, StatParryArrows, StatLadders,
  StatPickHeal30, StatPickHeal60,
  StatPickArrows, StatPickExp, StatLevelsWon, FoeDreadwings, FoeMouth, FoeSoldiers, FoeShield, FoeArchers,
  FoeCaptains, StatBurned,
  TabGames, TabLevels, TabFight, TabFoes, TabBosses, TabPvp, PlayersCard, PlayersCardHelp, PlayersCardHeroes,
  PlayersCardFoes,
  PlayersCardBosses, PlayersCards, PlayersWhoHead, PlayersStatsHead, PlayersNamesHead, PlayersHelp, PlayersOpenCard,
  PlayersGuestNote, PlayersTypeName, PlayersManageNote,
  CardBurned, RecordsInLevel, RecordsOverall, RecordsFastest, RecordsMost, LastCols, LastPvpCols, LastTotal,
  PlayersBackHelp, PlayersConfirmHelp,
  PlayersAddName, LevelAmberfield, LevelFarglassMalgor, LevelFarglassVharn, PlayersWinner, PlayersRecords,
  PlayersLast, PlayersManage, PlayersRename, PlayersMerge,
  PlayersRemove, PlayersAskRemove, PlayersAskMerge, PlayersYes, PlayersNo, PlayersPick, PlayersRenameTitle,
  PlayersDetail, PlayersDetailCols, PlayersDetailHelp,
  PlayersLastNone, PlayersLastCoop, PlayersLastLost, PlayersLastPvp, PlayersSumLine, PlayersSumPvpLine,
  PlayersSumBest, PlayersSumTitle, RecordKills, RecordPerfect,
  RecordAssists, RecordPvpFast, RecordTotKills, RecordTotWins, RecordPvpWins, PlayersListHelp, PlayersNoNames,
  WhoTitle, WhoStart, WhoGuest,
  WhoNew, WhoHelp, WhoEdit, MultiTitle, MultiGame, MultiMode, MultiCampaign, MultiFfa, MultiTeams, MultiPlayers,
  MultiEnemies, MultiEnemiesOn, MultiHeroesOnly, MultiLives, MultiSplit, MultiSplitValue, MultiSun, MultiMoon,
  MultiTeamsHead, MultiMapNote,
  MultiArenaNote, MultiHelp, MultiRule, MultiRuleLast, MultiRuleTime, MultiTime, MultiMinutes, MultiRounds,
  MultiSingle, MultiBestOf,
  StatKicks, StatSpeedHits, StatFierceHits, StatShields, CardDowns, PlayersSumBestPvp, LastWithEnemies, StatVsDowns,
  PlayersToMap, PlayersChoose,
  PlayersThousands, HeroVaskel, HeroThessar, HeroKorrin, HeroOrrick, HeroPellam, HeroCaspel, HeroMabry, HeroHollis,
  HeroDathen,
  Count
};
constexpr int kPageRows = static_cast<int>(PageRow::Count);
static_assert(kPageRows == 200, "the table's rows");
constexpr int kPageLanguages = 5;
constexpr int kPageLevels = 15;
// The longest override QuennetPlus.lang.ini gives a row.
constexpr size_t kPageTextOverride = 159;

// The row's key as QuennetPlus.lang.ini names it; null out of range.
const char* PageRowKey(int row);
// The built-in text of the row for a language code: "it", "fr", "de", "es", else English.
const char* PageBuiltInText(const char* code, int row);

// Every occurrence of the placeholder replaced from left to right, never expanded again.
std::string PagesReplaceAll(const std::string& text, const std::string& placeholder, const std::string& value);
// |n| in decimal with `separator` before each group of three digits from the right, "-" in front
// for negative n.
std::string PagesNumberText(long long n, const std::string& separator);
// "%dm %02ds" below an hour, else "%dh %02dm".
std::string PagesTimeText(long long seconds);
// The parts of a heading separated by two blanks.
std::vector<std::string> PagesSplitColumns(const std::string& text);
// A summary line of a last-game row: `templ` with {name}, {hero} (the hero's text, "?" outside
// 0..8) and {k}, {a}, {d} as number texts with `separator`.
std::string PagesSummaryLineFrom(const std::string& templ, const std::string& name, const char* const heroes[9],
                                 int hero, long long k, long long a, long long d, const std::string& separator);
// A default player text: the Player text cut after the first occurrence of the digit when it
// lies within the first 24 characters.
std::string PagesCutPlayerText(const std::string& text, int n);

// The scene codes of the levels 0..14.
const char* PageLevelCode(int level);
// The shown name of a level from the game's text for its scene code; `logCopy` gets the game's
// text with characters outside 32..126 written as "\xNN". The fallback rows come as texts.
std::string PagesLevelNameRule(int level, const std::string& gameText, const char* amberfield,
                               const char* farglassMalgor, const char* farglassVharn, std::string* logCopy);
