/*
 * Supplies the texts of the pages from a cache that the first reader fills through Load. Each text
 * comes from the language's section of QuennetPlus.lang.ini or, failing that, from the built-in
 * table. PagesForgetTexts only clears the flag, so the next PageText or PagesDefaultPlayer loads
 * again. Level names are worked out one at a time on first use, and the builders at the end fill
 * templates taken from PageText.
 */
#include "page_text.h"

#include <windows.h>

#include "lang.h"
#include "level_stats_glue.h"
#include "mod_log.h"
#include "plus.h"
#include "players.h"

namespace {

struct Texts {
  bool loaded = false;
  std::string rows[kPageRows];
  std::string players[4];
  bool levelDone[kPageLevels] = {};
  std::string levels[kPageLevels];
} g_texts;

void Load() {
  if (g_texts.loaded) return;
  const char* code = LangCode();
  char ini[MAX_PATH];
  bool haveIni = ModGamePath(ini, sizeof ini, "QuennetPlus.lang.ini");
  // Counts the overlong overrides, so that the first is logged by name and several more by one
  // total, not a line each.
  int tooLong = 0;
  for (int row = 0; row < kPageRows; ++row) {
    // Room for one character more than an override may have, so that a longer one shows.
    char value[kPageTextOverride + 2] = "";
    // The return value is the length copied, at most kPageTextOverride + 1 here; that one extra
    // character marks an override as too long.
    DWORD n = haveIni ? GetPrivateProfileStringA(code, PageRowKey(row), "", value, sizeof value, ini) : 0;
    if (n > kPageTextOverride) {
      // The built-in text rather than a cut one.
      if (tooLong++ == 0)
        ModLog("players: QuennetPlus.lang.ini [%s] %s is longer than %u characters; the built-in text is used", code,
               PageRowKey(row), static_cast<unsigned>(kPageTextOverride));
      value[0] = 0;
    }
    // An empty override counts as none, so a text can't be blanked through the file.
    g_texts.rows[row] = value[0] ? value : PageBuiltInText(code, row);
  }
  if (tooLong > 1)
    ModLog("players: %d texts of QuennetPlus.lang.ini [%s] were too long; the built-in texts are used", tooLong, code);
  for (int i = 0; i < 4; ++i)
    g_texts.players[i] = PagesCutPlayerText(LangText(TextKey::Player, i + 1, nullptr, nullptr), i + 1);
  g_texts.loaded = true;
}

}  // namespace

// The reference points into the cache. A load after PagesForgetTexts assigns the strings anew, so
// a c_str() pointer must not be kept across it. A row out of range gives an empty string.
const std::string& PageText(PageRow row) {
  Load();
  static const std::string empty;
  int i = static_cast<int>(row);
  return i >= 0 && i < kPageRows ? g_texts.rows[i] : empty;
}

void PagesForgetTexts() { g_texts.loaded = false; }

std::string TextPlayersMenu() { return PageText(PageRow::PlayersMenu); }
std::string TextMultiTitle() { return PageText(PageRow::MultiTitle); }
std::string TextPlayersChoose() { return PageText(PageRow::PlayersChoose); }

// A slot out of range gets the text of slot 0.
const std::string& PagesDefaultPlayer(int slot) {
  Load();
  return g_texts.players[slot >= 0 && slot < 4 ? slot : 0];
}

std::string PagesNumberText(long long n) { return PagesNumberText(n, PageText(PageRow::PlayersThousands)); }

// An index out of range gives an empty string. The result is cached, so the log line below appears
// once per level and not on every draw.
std::string PagesLevelName(int level) {
  if (level < 0 || level >= kPageLevels) return std::string();
  if (!g_texts.levelDone[level]) {
    const char* code = PageLevelCode(level);
    std::string copy;
    // The three page texts stand in only when the game's own text for these levels is unusable;
    // `copy` receives that text in a printable form for the log.
    g_texts.levels[level] = PagesLevelNameRule(
        level, LangGameText(code), PageText(PageRow::LevelAmberfield).c_str(),
        PageText(PageRow::LevelFarglassMalgor).c_str(), PageText(PageRow::LevelFarglassVharn).c_str(), &copy);
    g_texts.levelDone[level] = true;
    ModLog("players: level name %s: the game's text \"%s\", shown \"%s\"", code, copy.c_str(),
           g_texts.levels[level].c_str());
  }
  return g_texts.levels[level];
}

// Empty when the players feature is off or the slot has no name, so the caller can tell that there
// is nothing to show. The name goes in last, so a "{hero}" typed in a name stays as it is.
std::string PlayersNameWithHero(int slot, const char* hero) {
  if (slot < 0 || slot > 3 || !PlayersEnabled() || !PlayersHasName(slot)) return std::string();
  std::string text = PagesReplaceAll(PageText(PageRow::PlayersWinner), "{hero}", hero ? hero : "");
  return PagesReplaceAll(text, "{name}", PlayersName(slot));
}

std::string PagesSummaryLine(const LastGameRow& row, int kind) {
  const char* heroes[9];
  // Counts up from HeroVaskel, so the nine hero rows must stay next to each other in PageRow, in
  // the order of the hero numbers. The pointers stay valid because nothing reloads the texts
  // before the line is built.
  for (int i = 0; i < 9; ++i)
    heroes[i] = PageText(static_cast<PageRow>(static_cast<int>(PageRow::HeroVaskel) + i)).c_str();
  return PagesSummaryLineFrom(PageText(kind == 3 ? PageRow::PlayersSumPvpLine : PageRow::PlayersSumLine), row.name,
                              heroes, row.hero, row.first, row.assists, row.third,
                              PageText(PageRow::PlayersThousands));
}
