// The profile of one statistics record and its heroes view.
#include <algorithm>
#include <string>
#include <vector>

#include "page_text.h"
#include "pages.h"
#include "pages_draw.h"
#include "pages_layout_rules.h"
#include "pages_text.h"
#include "portraits.h"
#include "stats_values_rules.h"

namespace {

const std::string& T(PageRow row) { return PageText(row); }

// Adds the hero's index to the number of the HeroVaskel row, so the nine hero rows must stay next
// to each other in PageRow and in the order of the hero indices: hero 3 reads the third row after
// HeroVaskel.
std::string HeroName(int hero) { return T(static_cast<PageRow>(static_cast<int>(PageRow::HeroVaskel) + hero)); }

std::vector<std::string> HeroNames() {
  std::vector<std::string> heroes;
  for (int h = 0; h < 9; ++h) heroes.push_back(HeroName(h));
  return heroes;
}

long long Get(const PlayerStats& st, const std::string& key) { return StatsGet(st, key); }

// The number of a PageRow doubles as the number of the statistic, so one constant picks both a
// label through T and its value here.
std::string Cell(const PlayerStats& st, PageRow row) {
  return StatsValueText(st, static_cast<int>(row), T(PageRow::PlayersThousands), HeroNames());
}

std::string Number(long long v) { return PagesNumberText(v); }

// A null texture draws nothing, which lets callers pass on an icon lookup unchecked. The local
// copy exists because PagesDrawTexture takes the address of a pointer.
void Picture(IDirect3DTexture8* texture, float x0, float y0, float x1, float y1, float brightness) {
  if (!texture) return;
  void* t = texture;
  PagesDrawTexture(&t, x0, y0, x1, y1, brightness);
}

IDirect3DTexture8* HeroPortrait(int hero) { return PagesIcon(("Hero" + std::to_string(hero)).c_str()); }

// The title, between arrows when there is more than one record to step to.
void Title(const PageState& s, PageRow row) {
  // Needs s.selectedPlayer to be a valid index into s.records. PagesDrawProfilePages makes sure of
  // that before either page is drawn.
  const float ts = PagesScaleSettings().text * 1.1f;
  std::string text = PagesReplaceAll(T(row), "{name}", s.records[s.selectedPlayer].name);
  PagesDrawText(text, kTextTitle, 2, 0.5f, 0.07f, ts, 0.9f);
  if (s.records.size() < 2) return;
  // Capped at 0.9, the same limit the title is drawn with, so that the arrows are placed by the
  // width the text may really take.
  float w = std::min(PagesTextWidth(kTextTitle, text, ts), 0.9f);
  std::pair<float, float> arrows = PagesTitleArrows(w);
  PagesDrawArrow(false, false, arrows.first, 0.077f, 0.045f);
  PagesDrawArrow(true, false, arrows.second, 0.077f, 0.045f);
  // The click area is wider and taller than the arrow, starting 0.02 to its left. Its value 0 goes
  // unused on these pages: Pages::Click turns the arrow into a left or right action, which steps
  // to another record.
  PagesAddClickArea(kClickLeftArrow, 0, arrows.first - 0.02f, 0.05f, arrows.first + 0.05f, 0.14f);
  PagesAddClickArea(kClickRightArrow, 0, arrows.second - 0.02f, 0.05f, arrows.second + 0.05f, 0.14f);
}

// The captains sub-kind row of an enemy kind on the enemies tab, or -1.
int CaptainsRow(int kind) {
  // The tab's rows form one flat list in which the sub-kinds of a kind, numbered 4000 to 4014,
  // follow the kind itself. The scan starts after the kind and stops at the first number outside
  // that range, so it cannot return the captains of the next kind.
  std::vector<int> rows = PagesStatsTabRows(3, 1);
  auto it = std::find(rows.begin(), rows.end(), kind);
  if (it == rows.end()) return -1;
  for (++it; it != rows.end() && *it >= 4000 && *it < 4015; ++it)
    if (PagesStatsSubKindLabel(*it - 4000) == PageRow::FoeCaptains) return *it;
  return -1;
}

void Facts(const PlayerStats& st, float tb, float shade) {
  // Labels and values are paired by index, so a new fact needs an entry at the same place in both
  // arrays. The fifth pair takes its label from CardBurned but its value from StatBurned.
  const PageRow labels[6] = {PageRow::StatWins,    PageRow::StatKills,  PageRow::StatExp,
                             PageRow::StatPerfect, PageRow::CardBurned, PageRow::StatDeaths};
  const std::string values[6] = {Number(Get(st, "Wins")) + " / " + Number(Get(st, "Levels")),
                                 Cell(st, PageRow::StatKills),
                                 Cell(st, PageRow::StatExp),
                                 Cell(st, PageRow::StatPerfect),
                                 Cell(st, PageRow::StatBurned),
                                 Cell(st, PageRow::StatDeaths)};
  for (int i = 0; i < 6; ++i) {
    // Two columns and three rows: i = 3 gives column 1 and row 1, so the box starts at 0.235,
    // 0.51.
    float x0 = 0.06f + 0.175f * static_cast<float>(i % 2), y0 = 0.43f + 0.08f * static_cast<float>(i / 2);
    float x1 = x0 + 0.165f;
    PagesFillRect(x0, y0, x1, y0 + 0.07f, 0.9f * shade, 0, 0, 0);
    PagesDrawText(T(labels[i]), kTextSecondary, 0, x0 + 0.008f, y0 + 0.006f, tb * 0.75f, 0.149f);
    PagesDrawText(values[i], kTextSelected, 1, x1 - 0.008f, y0 + 0.03f, tb * 1.05f, 0.149f);
  }
}

void HeroesStrip(const PlayerStats& st, float tb) {
  PagesDrawText(T(PageRow::PlayersCardHeroes), kTextHeading, 0, 0.06f, 0.685f, tb * 0.85f, 0.34f);
  for (int n = 0; n < 9; ++n) {
    // The step is a little more than the portrait's width of 0.03375, which leaves a narrow gap.
    // Half that width, 0.016875, centres the number below the picture.
    float x = 0.06f + 0.03828125f * static_cast<float>(n);
    long long levels = Get(st, StatsHeroKey(n, ""));
    // Versus games count as played too, but the number below shows levels only. A hero with 0
    // levels and 4 versus games gets a bright portrait above a dimmed "-".
    bool played = levels + Get(st, StatsHeroKey(n, "Pvp")) > 0;
    Picture(HeroPortrait(n), x, 0.725f, x + 0.03375f, 0.785f, played ? 1.0f : 0.3f);
    PagesDrawText(levels ? Number(levels) : "-", levels ? kTextNormal : kTextDimmed, 2, x + 0.016875f, 0.79f,
                  tb * 0.75f, 0.03828125f);
  }
}

void Foes(const PlayerStats& st, float tb, float shade) {
  PagesDrawText(T(PageRow::PlayersCardFoes), kTextHeading, 0, 0.45f, 0.165f, tb * 0.9f, 0.5f);
  // These are PageRow numbers, each used three ways: as the label, as the key of the icon and as
  // the statistic to show.
  const int kinds[10] = {40, 41, 42, 43, 44, 45, 46, 47, 48, 73};
  const std::string separator = T(PageRow::PlayersThousands);
  const std::vector<std::string> heroes = HeroNames();
  for (int i = 0; i < 10; ++i) {
    float x = 0.45f + 0.26f * static_cast<float>(i % 2), y = 0.21f + 0.068f * static_cast<float>(i / 2);
    PagesFillRect(x - 0.004f, y - 0.004f, x + 0.24f, y + 0.062f, 0.6f * shade, 0, 0, 0);
    const char* key = PageRowKey(kinds[i]);
    Picture(PagesIcon(key ? key : ""), x, y, x + 0.0309375f, y + 0.055f, 1.0f);
    PagesDrawText(T(static_cast<PageRow>(kinds[i])), kTextSecondary, 0, x + 0.0389375f, y + 0.002f, tb * 0.85f,
                  0.234f - 0.0389375f - 0.07f);
    PagesDrawText(StatsValueText(st, kinds[i], separator, heroes), kTextSelected, 1, x + 0.234f, y + 0.002f,
                  tb * 0.95f, 0.07f);
    // Kinds without a captains row return -1 and get no second line.
    int captains = CaptainsRow(kinds[i]);
    if (captains >= 0)
      PagesDrawText(StatsValueText(st, captains, separator, heroes) + " " + T(PageRow::FoeCaptains), kTextDimmed, 0,
                    x + 0.0389375f, y + 0.033f, tb * 0.65f, 0);
  }
}

void Bosses(const PlayerStats& st, float tb) {
  PagesDrawText(T(PageRow::PlayersCardBosses), kTextHeading, 0, 0.45f, 0.57f, tb * 0.9f, 0.5f);
  const int bosses[5] = {49, 50, 51, 52, 74};
  const std::string separator = T(PageRow::PlayersThousands);
  const std::vector<std::string> heroes = HeroNames();
  // A boss counts as met when its formatted count differs from a formatted zero. Both must use the
  // same separator and format, or a boss with no kills would look met.
  const std::string zero = PagesNumberText(0, separator);
  for (int j = 0; j < 5; ++j) {
    // The centre of one of five columns, each 0.1 wide: 0.5 for the first and 0.9 for the last.
    float x = 0.45f + 0.1f * (static_cast<float>(j) + 0.5f);
    std::string count = StatsValueText(st, bosses[j], separator, heroes);
    bool met = count != zero;
    const char* key = PageRowKey(bosses[j]);
    if (IDirect3DTexture8* p = PagesIcon(key ? key : "")) {
      Picture(p, x - 0.02109375f, 0.605f, x + 0.02109375f, 0.68f, met ? 1.0f : 0.3f);
    } else {
      std::string label = T(static_cast<PageRow>(bosses[j]));
      // Without an icon the name stands in. Only the part after ": " is kept, so "Boss: Warden"
      // becomes "Warden", and a label without a colon stays whole.
      size_t colon = label.find(": ");
      if (colon != std::string::npos) label = label.substr(colon + 2);
      PagesDrawText(label, met ? kTextSecondary : kTextDimmed, 2, x, 0.625f, tb * 0.7f, 0.095f);
    }
    PagesDrawText(met ? count : "-", met ? kTextSelected : kTextDimmed, 2, x, 0.69f, tb * 0.8f, 0.095f);
  }
}

void Levels(const PlayerStats& st, float tb, float shade) {
  PagesDrawText(T(PageRow::StatLevelsWon), kTextHeading, 0, 0.45f, 0.74f, tb * 0.9f, 0.42f);
  int won = 0;
  // Each comparison adds 0 or 1, so a level won many times still counts once.
  for (const char* code : kStatsLevelCodes) won += Get(st, std::string("Won_") + code) > 0;
  PagesDrawText(std::to_string(won) + "/15", kTextSelected, 1, 0.95f, 0.74f, tb, 0);
  for (int l = 0; l < 15; ++l) {
    // The bar starts are 0.0338 apart and the last one ends at 0.9232 + 0.0268 = 0.95, in line
    // with the right edge of the count above. The number 15 here and in the text has to agree with
    // the length of kStatsLevelCodes.
    float x = 0.45f + 0.0338f * static_cast<float>(l);
    if (Get(st, std::string("Won_") + kStatsLevelCodes[l]) > 0)
      PagesFillRect(x, 0.785f, x + 0.0268f, 0.815f, 1.0f, 0.86f, 0.72f, 0.4f);
    else
      PagesFillRect(x, 0.785f, x + 0.0268f, 0.815f, 1.2f * shade, 0, 0, 0);
  }
}

void Versus(const PlayerStats& st, float tb, float shade) {
  PagesFillRect(0.056f, 0.839f, 0.954f, 0.895f, 0.6f * shade, 0, 0, 0);
  // A third of the band, about 0.297. Each value is right-aligned 0.02 before the next column
  // begins.
  const float b = 0.89f / 3;
  const PageRow labels[3] = {PageRow::StatPvpWins, PageRow::StatPvpCups, PageRow::CardDowns};
  const std::string values[3] = {Number(Get(st, "PvpWins")) + " / " + Number(Get(st, "PvpGames")),
                                 Number(Get(st, "PvpCups")), Number(Get(st, "PvpKills"))};
  for (int l = 0; l < 3; ++l) {
    float x = 0.06f + b * static_cast<float>(l);
    PagesDrawText(T(labels[l]), kTextSecondary, 0, x + 0.008f, 0.853f, tb * 0.8f, b - 0.11f);
    PagesDrawText(values[l], kTextSelected, 1, x + b - 0.02f, 0.849f, tb * 0.95f, 0.08f);
  }
}

void DrawProfile(const PageState& s) {
  const float tb = PagesScaleSettings().table, shade = PagesShade();
  const PlayerStats& st = s.records[s.selectedPlayer].stats;
  Title(s, PageRow::PlayersCard);
  // Everything below the title acts as confirm, which switches to the heroes view. The area starts
  // at 0.15 so that it does not cover the title arrows, which end at 0.14.
  PagesAddClickArea(kClickEntry, 0, 0, 0.15f, 1, 1);
  // A negative result means no favourite hero: the portrait is left out and the name becomes "-".
  int hero = StatsFavouriteHero(st);
  if (hero >= 0) Picture(HeroPortrait(hero), 0.06f, 0.17f, 0.18375f, 0.39f, 1.0f);
  PagesDrawText(T(PageRow::StatHero), kTextSecondary, 0, 0.20875f, 0.185f, tb * 0.8f, 0.19125f);
  PagesDrawText(hero >= 0 ? HeroName(hero) : "-", kTextSelected, 0, 0.20875f, 0.215f, tb * 1.3f, 0.19125f);
  PagesDrawText(T(PageRow::StatTime), kTextSecondary, 0, 0.20875f, 0.3f, tb * 0.8f, 0.19125f);
  PagesDrawText(PagesTimeText(Get(st, "Seconds")), kTextSelected, 0, 0.20875f, 0.33f, tb * 1.1f, 0.19125f);
  Facts(st, tb, shade);
  HeroesStrip(st, tb);
  Foes(st, tb, shade);
  Bosses(st, tb);
  Levels(st, tb, shade);
  Versus(st, tb, shade);
  PagesDrawHelpLine(T(PageRow::PlayersCardHelp));
}

void DrawHeroes(const PageState& s) {
  const float tb = PagesScaleSettings().table, shade = PagesShade();
  const PlayerStats& st = s.records[s.selectedPlayer].stats;
  Title(s, PageRow::PlayersDetail);
  // Six equal columns between 0.27 and 0.95. Headings and numbers are right-aligned with the same
  // formula, so change both together.
  const float c = 0.68f / 6;
  std::vector<std::string> words = PagesSplitColumns(T(PageRow::PlayersDetailCols));
  for (size_t k = 0; k < words.size() && k < 6; ++k)
    PagesDrawText(words[k], kTextHeading, 1, 0.27f + c * static_cast<float>(k + 1) - 0.01f, 0.18f, tb, c - 0.012f);
  int shown = 0;
  for (int n = 0; n < 9; ++n) {
    long long levels = Get(st, StatsHeroKey(n, "")), pvp = Get(st, StatsHeroKey(n, "Pvp"));
    // Heroes without levels or versus games are skipped, and y follows the count of shown rows
    // instead of the hero index. If only heroes 2 and 7 were played, they stand at 0.26 and 0.32.
    if (levels <= 0 && pvp <= 0) continue;
    float y = 0.26f + 0.06f * static_cast<float>(shown);
    if (shown % 2 == 1) PagesFillRect(0.035f, y - 0.006f, 0.965f, y + 0.054f, 0.45f * shade, 0, 0, 0);
    ++shown;
    PagesDrawText(HeroName(n), kTextSecondary, 0, 0.0909375f, y, tb, 0.1690625f);
    Picture(HeroPortrait(n), 0.05f, y - 0.01f, 0.0809375f, y + 0.045f, 1.0f);
    // The order must match the heading words. Kills and deaths add the versus numbers to those
    // from levels, while levels and versus games keep separate columns.
    const long long values[6] = {levels,
                                 Get(st, StatsHeroKey(n, "Wins")),
                                 pvp,
                                 Get(st, StatsHeroKey(n, "Kills")) + Get(st, StatsHeroKey(n, "PvpKills")),
                                 Get(st, StatsHeroKey(n, "Assists")),
                                 Get(st, StatsHeroKey(n, "Deaths")) + Get(st, StatsHeroKey(n, "PvpFalls"))};
    for (int i = 0; i < 6; ++i)
      PagesDrawText(Number(values[i]), kTextNormal, 1, 0.27f + c * static_cast<float>(i + 1) - 0.01f, y, tb,
                    c - 0.012f);
  }
  if (shown == 0) PagesDrawText("-", kTextSecondary, 0, 0.05f, 0.26f, tb, 0);
  PagesDrawHelpLine(T(PageRow::PlayersDetailHelp));
}

}  // namespace

// Returns false for a state that belongs to another drawing function, and true once the state has
// been dealt with here.
bool PagesDrawProfilePages(PageState& s) {
  if (s.state != kPageProfile && s.state != kPageHeroes) return false;
  // Both pages index s.records, so with no records the state moves to the statistics page and
  // neither of them is drawn in this call.
  if (s.records.empty()) {
    s.state = kPageStatistics;
    return true;
  }
  // The index may be left over from a longer list: with 3 records, index 5 falls back to 0.
  if (s.selectedPlayer < 0 || s.selectedPlayer >= static_cast<int>(s.records.size())) s.selectedPlayer = 0;
  if (s.state == kPageProfile)
    DrawProfile(s);
  else
    DrawHeroes(s);
  return true;
}
