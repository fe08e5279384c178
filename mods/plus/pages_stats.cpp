// The statistics page: six tabs, four player columns a group, rows that scroll.
#include <algorithm>
#include <string>
#include <vector>

#include "level_end_rules.h"
#include "page_text.h"
#include "pages.h"
#include "pages_draw.h"
#include "pages_layout_rules.h"
#include "pages_text.h"
#include "portraits.h"
#include "stats_values_rules.h"

namespace {

const std::string& T(PageRow row) { return PageText(row); }

const PageRow kTabs[6] = {PageRow::TabGames, PageRow::TabLevels, PageRow::TabFight,
                          PageRow::TabFoes,  PageRow::TabBosses, PageRow::TabPvp};

std::string RowLabel(int row, const PageState& s, const PagesColumnGroup& g) {
  if (row >= 5000) {
    size_t i = static_cast<size_t>(g.first + row - 5000);
    return PagesReplaceAll(T(PageRow::StatVsDowns), "{name}", i < s.records.size() ? s.records[i].name : "");
  }
  if (row >= 4000) return T(PagesStatsSubKindLabel(row - 4000));
  if (row >= 3000) return PagesLevelName(row - 3000);
  return T(static_cast<PageRow>(row));
}

std::vector<std::string> HeroNames() {
  std::vector<std::string> heroes;
  for (int h = 0; h < 9; ++h) heroes.push_back(T(static_cast<PageRow>(static_cast<int>(PageRow::HeroVaskel) + h)));
  return heroes;
}

// The favourite hero's row, and how far left of its name a hero's portrait starts.
constexpr int kFavouriteHeroRow = static_cast<int>(PageRow::StatHero);
constexpr float kHeroPortraitGap = 0.029375f;

// The page-text row key of an enemy kind or boss row names its picture.
std::string RowKey(int row) { return PageRowKey(row); }

}  // namespace

void PagesDrawStatistics(const PageState& s) {
  const PagesScales& sc = PagesScaleSettings();
  const float tb = sc.table, shade = PagesShade();
  float widths[6];
  for (int k = 0; k < 6; ++k) widths[k] = PagesTextWidth(kTextSelected, T(kTabs[k]), tb * 1.1f);
  PagesTabsLayout tabs = PagesLayoutTabs(widths, tb * 1.1f);
  for (int k = 0; k < 6; ++k) {
    float x = tabs.x[k], w = tabs.width[k];
    bool selected = k == s.tab;
    if (selected) PagesFillRect(x - 0.012f, 0.067f, x + w + 0.012f, 0.087f + 0.045f * tabs.size, shade, 0, 0, 0);
    PagesDrawText(T(kTabs[k]), selected ? kTextSelected : kTextDimmed, 0, x, 0.075f, tabs.size, 0);
    PagesAddClickArea(kClickTab, k, x - 0.0175f, 0.065f, x + w + 0.0175f, 0.135f);
  }
  if (s.records.empty()) {
    PagesDrawText(T(PageRow::StatsNone), kTextSecondary, 2, 0.5f, 0.3f, tb, 0);
    PagesDrawHelpLine(T(PageRow::StatsHelp));
    return;
  }
  const int records = static_cast<int>(s.records.size());
  PagesColumnGroup g = PagesStatsGroup(s.selectedPlayer, records);
  std::vector<int> rows = PagesStatsTabRows(s.tab, g.shown);
  PagesScrollLayout l = PagesStatsScroll(rows, s.scrollRow);
  float widest = 0;
  for (int row : rows)
    if (row != kPagesGap)
      widest = std::max(widest, PagesStatsIndent(row) + PagesTextWidth(kTextSecondary, RowLabel(row, s, g), tb));
  PagesLabelColumn col = PagesStatsLabelColumn(widest, tb);
  for (int k = 0; k < g.shown; ++k) {
    int index = g.first + k;
    float x0 = col.columnsStart + static_cast<float>(k) * col.columnWidth, x1 = x0 + col.columnWidth;
    PagesAddClickArea(kClickPlayerColumn, index, x0, 0.13f, x1, 0.86f);
    PagesDrawText(s.records[index].name, index == s.selectedPlayer ? kTextSelected : kTextHeading, 1, x1 - 0.01f,
                  0.145f, tb, col.columnWidth - 0.015f);
  }
  if (records > 4)
    PagesDrawText(std::to_string(g.group) + "/" + std::to_string(g.groups), kTextDimmed, 0, 0.05f, 0.145f, tb, 0);
  const std::string separator = T(PageRow::PlayersThousands);
  const std::vector<std::string> heroes = HeroNames();
  // The favourite-hero row: one size for all its cells, at which every shown hero's name fits
  // beside its portrait.
  const float heroRoom = col.columnWidth - 0.015f - kHeroPortraitGap;
  float heroSize = tb;
  for (int k = 0; k < g.shown; ++k) {
    int hero = StatsFavouriteHero(s.records[g.first + k].stats);
    if (hero < 0) continue;
    float w = PagesTextWidth(kTextNormal, heroes[hero], tb);
    if (w > heroRoom && w > 0) heroSize = std::min(heroSize, tb * heroRoom / w);
  }
  int counted = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    int row = rows[i];
    if (row == kPagesGap) continue;
    ++counted;
    if (!PagesStatsRowShown(l, i)) continue;
    float y = PagesStatsRowY(l, i);
    if (counted % 2 == 0) PagesFillRect(0.035f, y - 0.006f, 0.965f, y - 0.006f + l.rowHeight, 0.45f * shade, 0, 0, 0);
    float indent = PagesStatsIndent(row), size = col.labelSize * PagesStatsRowScale(row);
    float lx = row >= 3000 && row < 3015 ? 0.075f : 0.05f + indent;
    float labelWidth = row >= 3000 && row < 3015
                           ? (col.columnsStart - 0.075f) + (col.columnWidth - 0.07f)
                           : col.columnsStart - 0.03f - 0.05f - indent;
    PagesDrawText(RowLabel(row, s, g), kTextSecondary, 0, lx, y + PagesLowered(tb, size), size, labelWidth);
    if (PagesStatsRowHasPicture(row)) {
      IDirect3DTexture8* picture = PagesIcon(RowKey(row).c_str());
      if (picture) {
        float h = l.rowHeight < 0.04f ? 0.95f * l.rowHeight : 0.038f, w = l.rowHeight < 0.04f ? h * 9 / 16 : 0.021375f;
        void* t = picture;
        PagesDrawTexture(&t, 0.05f, y - 0.004f, 0.05f + w, y - 0.004f + h, 1.0f);
      }
    }
    float cellSize = row == kFavouriteHeroRow ? heroSize : tb * PagesStatsRowScale(row);
    float pictureHeight = l.rowHeight < 0.04f ? 0.95f * l.rowHeight : 0.038f;
    float pictureWidth = l.rowHeight < 0.04f ? pictureHeight * 9 / 16 : 0.021375f;
    for (int k = 0; k < g.shown; ++k) {
      int index = g.first + k;
      const PlayerStats& stats = s.records[index].stats;
      std::string text;
      if (row >= 5000) {
        int downed = g.first + row - 5000;
        text = downed == index ? "-"
                               : PagesNumberText(StatsGet(stats, StatsVersusDownKey(s.records[downed].name)));
      } else {
        text = StatsValueText(stats, row, separator, heroes);
      }
      float x1 = col.columnsStart + static_cast<float>(k + 1) * col.columnWidth;
      int kind = index == s.selectedPlayer ? kTextSelected : kTextNormal;
      float room = col.columnWidth - 0.015f;
      int hero = row == kFavouriteHeroRow ? StatsFavouriteHero(stats) : -1;
      IDirect3DTexture8* portrait = hero >= 0 ? PagesIcon(("Hero" + std::to_string(hero)).c_str()) : nullptr;
      if (portrait) {
        room -= kHeroPortraitGap;
        float start = x1 - 0.01f - std::min(PagesTextWidth(kind, text, cellSize), room);
        void* t = portrait;
        PagesDrawTexture(&t, start - kHeroPortraitGap, y - 0.004f, start - kHeroPortraitGap + pictureWidth,
                         y - 0.004f + pictureHeight, 1.0f);
      }
      PagesDrawText(text, kind, 1, x1 - 0.01f, y + PagesLowered(tb, cellSize), cellSize, room);
    }
  }
  if (l.bar) {
    float bottom = 0.194f + l.span * l.rowHeight;
    PagesFillRect(0.953f, 0.194f, 0.962f, bottom, shade, 0, 0, 0);
    PagesFillRect(0.953f, l.thumbTop, 0.962f, l.thumbBottom, 0.8f, 0.85f, 0.85f, 0.85f);
    PagesAddClickArea(kClickScrollUp, l.pageStep, 0.951f, 0.194f, 0.972f, l.thumbTop);
    PagesAddClickArea(kClickScrollDown, l.pageStep, 0.951f, l.thumbBottom, 0.972f, bottom);
  }
  PagesDrawHelpLine(T(PageRow::StatsHelp));
}
