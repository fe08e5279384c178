// Where the statistics, profile, records and names pages put things: tabs, groups of four
// player columns, rows and scrolling, the label column, record holders and the names list's
// pages. Plain C++, tested on Linux.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "page_text_rules.h"
#include "players_rules.h"

// The statistics tabs: six texts measured at `size`; when the row would pass 0.9 the size and
// the widths shrink so that the texts take 0.725.
struct PagesTabsLayout {
  float size;
  float x[6];
  float width[6];
};
PagesTabsLayout PagesLayoutTabs(const float widths[6], float size);

// The group of four records the selected one is in.
struct PagesColumnGroup {
  int first;   // record index of the first column
  int shown;   // columns shown, 0..4
  int group;   // 1-based
  int groups;  // (records + 3) / 4
};
PagesColumnGroup PagesStatsGroup(int selected, int records);

// The rows of a statistics tab: page text rows (< 3000), levels 3000 + k, enemy sub-kinds
// 4000 + k, downed rows 5000 + k, and kPagesGap for half a row of space. The versus tab gets a
// gap and one downed row per shown player when two or more are shown.
constexpr int kPagesGap = -1;
std::vector<int> PagesStatsTabRows(int tab, int shownPlayers);
// The label's indent and text size factor of a row.
float PagesStatsIndent(int row);
float PagesStatsRowScale(int row);
// The label of enemy sub-kind row 4000 + k.
PageRow PagesStatsSubKindLabel(int k);
// Enemy kinds and bosses: rows with a picture beside the label.
bool PagesStatsRowHasPicture(int row);

// Rows, row height and scrolling of a tab.
struct PagesScrollLayout {
  float rowHeight;
  float span;           // visible units
  float units;          // all rows' units
  int scroll;           // the scroll row, clamped
  int last;             // the last scroll row
  float firstUnit;      // start of the scroll row
  std::vector<float> start;  // each row's start in units
  bool bar;             // rows are hidden
  float thumbTop, thumbBottom;  // the scroll bar's thumb
  int pageStep;         // rows a click above or below the thumb scrolls
};
PagesScrollLayout PagesStatsScroll(const std::vector<int>& rows, int scroll);
// A row is drawn when its start lies within the visible span; its y.
bool PagesStatsRowShown(const PagesScrollLayout& l, size_t row);
float PagesStatsRowY(const PagesScrollLayout& l, size_t row);

// The label column from its widest label (indent included) measured at `table`.
struct PagesLabelColumn {
  float labelSize;     // the labels' size
  float columnsStart;  // x of the first player column
  float columnWidth;
};
PagesLabelColumn PagesStatsLabelColumn(float widest, float table);
// How far a text drawn at `size` instead of `full` is lowered.
inline float PagesLowered(float full, float size) { return 0.045f * (full - size); }

// The records: panel label, statistics key, lower is better, group (0 in a level, 1 overall,
// 2 versus), card label.
struct PagesRecordRow {
  PageRow panel;
  const char* key;
  bool lowerBetter;
  int group;
  PageRow card;
};
extern const PagesRecordRow kPagesRecords[7];

struct PagesRecordHolding {
  bool held = false;
  int32_t best = 0;
  std::vector<std::string> holders;
  std::string text;  // the holders joined by ", "
};
// The holders of one record over the statistics records in their order: values of 0 or less
// never hold one.
PagesRecordHolding PagesRecordHolders(const std::vector<std::pair<std::string, PlayerStats>>& records,
                                      const PagesRecordRow& row);
// The names holding the most records, joined by ", " in byte order, and that count (0: none).
struct PagesMostRecords {
  int count = 0;
  std::vector<std::string> names;
  std::string text;
};
PagesMostRecords PagesMostRecordsOf(const std::vector<PagesRecordHolding>& records);
// The card of the k-th record of its group; `inLevel` is how many records group 0 has.
struct PagesCardRect {
  float x, y, width;
};
PagesCardRect PagesRecordCard(int group, int k, int inLevel);

// The names list's page: eight names a page, the first being the selection's rounded down to a
// multiple of 8, and the heading's tail with the first, last and count beyond eight names.
struct PagesNamesPage {
  int first;
  int end;  // one past the last shown
  std::string heading;
};
PagesNamesPage PagesNamesListPage(int selection, int count, const std::string& head);

// The title's arrows on the profile and heroes view: x of the left and right arrow for a title
// `width` wide.
std::pair<float, float> PagesTitleArrows(float width);
