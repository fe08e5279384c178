// Where the statistics, profile, records and names pages put things.
#include "pages_layout_rules.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// Pure arithmetic turns measured text widths, selections and statistics records into positions,
// row lists and headings, and nothing is drawn or stored here. For a statistics tab,
// PagesStatsTabRows gives the row list, PagesStatsScroll turns it into a layout in row units, and
// PagesStatsRowShown and PagesStatsRowY read that layout, so they need the one built from the same
// list. Records go from PagesRecordHolders, one call per record, to PagesMostRecordsOf. Positions
// are fractions of the screen, mostly between margins at 0.05 and 0.95.
constexpr float kTolerance = 0.001f;

const std::vector<int> kTabRows[6] = {
    {12, 13, 14, 27, 22, 23, 24, 25, 26, kPagesGap, 68, 69, 70, 71},
    {72, 3000, 3001, 3002, 3003, 3004, 3005, 3006, 3007, 3008, 3009, 3010, 3011, 3012, 3013, 3014},
    {15, 16, 64, 17, 18, 19, 20, 21, kPagesGap, 181, 182, 180, 183, 65, kPagesGap, 67, 79},
    {40, 4000, 4001, 41, 4002, 4003, 4004, 4005, 42, 4006, 4007, 43, 44, 4008, 4009, 4010, 4011, 45, 4012, 4013,
     4014, 46, 47, 48, 73, 53},
    {49, 50, 51, 52, 74, kPagesGap, 54, 55, 56, 57, 58, 59, 60, 61, 63, 62},
    {28, 29, 30, 31, 32, kPagesGap, 33, 34, 35, 36, kPagesGap, 37, 38, 39},
};

bool OfWhich(int row) { return row == 16 || row == 17 || row == 18 || row == 64; }

}  // namespace

PagesTabsLayout PagesLayoutTabs(const float widths[6], float size) {
  PagesTabsLayout l;
  float sum = 0;
  for (int i = 0; i < 6; ++i) sum += widths[i];
  // 0.175 is the five gaps of 0.035 between six texts. Widths summing to 1.0 give a scale of
  // 0.725, so texts and gaps together fill 0.9 and start at x 0.05. The sum > 0 test guards the
  // division.
  float scale = sum + 0.175f > 0.9f && sum > 0 ? 0.725f / sum : 1.0f;
  l.size = size * scale;
  float row = 0.175f;
  for (int i = 0; i < 6; ++i) row += l.width[i] = widths[i] * scale;
  float x = 0.5f - row / 2;
  for (int i = 0; i < 6; ++i) {
    l.x[i] = x;
    x += l.width[i] + 0.035f;
  }
  return l;
}

PagesColumnGroup PagesStatsGroup(int selected, int records) {
  PagesColumnGroup g;
  // This return must come before the clamp, whose upper bound would be -1 with no records. The
  // group number stays 1 even though there are 0 groups.
  if (records <= 0) return {0, 0, 1, 0};
  selected = std::clamp(selected, 0, records - 1);
  // Integer division rounds down to a multiple of four: record 9 of 10 gives first 8, shown 2,
  // group 3 of 3.
  g.first = selected / 4 * 4;
  g.shown = std::min(4, records - g.first);
  g.group = selected / 4 + 1;
  g.groups = (records + 3) / 4;
  return g;
}

std::vector<int> PagesStatsTabRows(int tab, int shownPlayers) {
  if (tab < 0 || tab > 5) return {};
  std::vector<int> rows = kTabRows[tab];
  // The list was copied from the table, so these extra rows never reach kTabRows. Two players add
  // a gap, 5000 and 5001.
  if (tab == 5 && shownPlayers >= 2) {
    rows.push_back(kPagesGap);
    for (int k = 0; k < shownPlayers; ++k) rows.push_back(5000 + k);
  }
  return rows;
}

PageRow PagesStatsSubKindLabel(int k) {
  static const PageRow kLabels[15] = {
      PageRow::FoeSoldiers, PageRow::FoeArchers, PageRow::FoeSoldiers, PageRow::FoeShield,   PageRow::FoeArchers,
      PageRow::FoeCaptains, PageRow::FoeSoldiers, PageRow::FoeArchers, PageRow::FoeSoldiers, PageRow::FoeShield,
      PageRow::FoeArchers,  PageRow::FoeCaptains, PageRow::FoeSoldiers, PageRow::FoeShield,  PageRow::FoeCaptains};
  // A k outside 0 to 14 falls back to the first label instead of reading past the table.
  return kLabels[k >= 0 && k < 15 ? k : 0];
}

bool PagesStatsRowHasPicture(int row) { return (row >= 40 && row <= 53) || row == 73 || row == 74; }

float PagesStatsIndent(int row) {
  if (OfWhich(row)) return 0.025f;
  if (PagesStatsRowHasPicture(row) || (row >= 5000 && row < 5004)) return 0.029375f;
  // This is the picture indent of 0.029375 plus the 0.025 of the rows above, so sub-kinds sit one
  // step inside their kind.
  if (row >= 4000 && row < 4015) return 0.054375f;
  return 0;
}

float PagesStatsRowScale(int row) { return OfWhich(row) || (row >= 4000 && row < 4015) ? 0.9f : 1.0f; }

PagesScrollLayout PagesStatsScroll(const std::vector<int>& rows, int scroll) {
  PagesScrollLayout l;
  l.units = 0;
  for (int r : rows) {
    l.start.push_back(l.units);
    l.units += r == kPagesGap ? 0.5f : 1.0f;
  }
  l.rowHeight = l.units > 0 ? 0.6f / l.units : 0.04f;
  // The clamp keeps the span between 15 and about 16.67 units. 16 full rows get 0.0375 each and
  // just fit; 26 rows stop at 0.036 and have to scroll.
  l.rowHeight = std::clamp(l.rowHeight, 0.036f, 0.04f);
  l.span = 0.6f / l.rowHeight;
  l.last = 0;
  for (size_t i = 0; i < rows.size(); ++i)
    if (l.units - l.start[i] <= l.span + kTolerance) {
      l.last = static_cast<int>(i);
      break;
    }
  l.scroll = std::clamp(scroll, 0, l.last);
  l.firstUnit = rows.empty() ? 0 : l.start[l.scroll];
  l.bar = l.units > l.span + kTolerance;
  float track = l.span * l.rowHeight;
  l.thumbTop = 0.194f + (l.units > 0 ? l.firstUnit / l.units : 0) * track;
  // The end is capped at 1 because the last scroll position can show more than is left: (10 +
  // 16.67) / 26 passes 1.
  l.thumbBottom = 0.194f + (l.units > 0 ? std::min(1.0f, (l.firstUnit + l.span) / l.units) : 1) * track;
  // A page step is one row less than the whole rows in view, so one row stays visible for
  // orientation; a span of 16.67 gives 15.
  l.pageStep = std::max(1, static_cast<int>(l.span + kTolerance) - 1);
  return l;
}

bool PagesStatsRowShown(const PagesScrollLayout& l, size_t row) {
  if (row >= l.start.size()) return false;
  float at = l.start[row] - l.firstUnit;
  // Only the start of a row counts, so one starting at 16 in a span of 16.67 is drawn although its
  // end lies beyond the span.
  return at >= -kTolerance && at < l.span - kTolerance;
}

float PagesStatsRowY(const PagesScrollLayout& l, size_t row) {
  // The row index is not checked, so call PagesStatsRowShown first.
  return 0.2f + (l.start[row] - l.firstUnit) * l.rowHeight;
}

PagesLabelColumn PagesStatsLabelColumn(float widest, float table) {
  PagesLabelColumn c;
  // Both branches meet at 0.42, where the columns start at 0.5 and are 0.1125 wide. Wider labels
  // shrink instead of pushing the columns: 0.5 gives a factor of 0.84, and from 0.7 on the factor
  // stays at 0.6.
  if (widest > 0.42f) {
    c.labelSize = table * std::max(0.42f / widest, 0.6f);
    c.columnsStart = 0.5f;
    c.columnWidth = 0.1125f;
  } else {
    c.labelSize = table;
    c.columnsStart = 0.05f + widest + 0.03f;
    c.columnWidth = (0.95f - c.columnsStart) / 4;
  }
  return c;
}

const PagesRecordRow kPagesRecords[7] = {
    {PageRow::RecordKills, "BestKills", false, 0, PageRow::StatKills},
    {PageRow::RecordPerfect, "BestPerfect", false, 0, PageRow::StatPerfect},
    {PageRow::RecordAssists, "BestAssists", false, 0, PageRow::StatAssists},
    {PageRow::RecordPvpFast, "FastestPvpWin", true, 2, PageRow::RecordsFastest},
    {PageRow::RecordTotKills, "Kills", false, 1, PageRow::StatKills},
    {PageRow::RecordTotWins, "Wins", false, 1, PageRow::StatWins},
    {PageRow::RecordPvpWins, "PvpWins", false, 2, PageRow::StatPvpWins},
};

PagesRecordHolding PagesRecordHolders(const std::vector<std::pair<std::string, PlayerStats>>& records,
                                      const PagesRecordRow& row) {
  PagesRecordHolding h;
  for (const auto& [name, stats] : records) {
    int32_t v = StatsGet(stats, row.key);
    // Without this skip a zero would win the record where lower is better.
    if (v <= 0) continue;
    // A better value restarts the holder list and an equal one joins it: 5, 8, 8 leaves the second
    // and third names.
    bool better = !h.held || (row.lowerBetter ? v < h.best : v > h.best);
    if (better) {
      h.held = true;
      h.best = v;
      h.holders = {name};
      h.text = name;
    } else if (v == h.best) {
      h.holders.push_back(name);
      h.text += ", " + name;
    }
  }
  return h;
}

PagesMostRecords PagesMostRecordsOf(const std::vector<PagesRecordHolding>& records) {
  std::map<std::string, int> held;  // byte order
  for (const PagesRecordHolding& r : records) {
    if (!r.held) continue;
    // Sorting brings equal names together for unique, so a name listed twice in one record counts
    // once for it.
    std::vector<std::string> once = r.holders;
    std::sort(once.begin(), once.end());
    once.erase(std::unique(once.begin(), once.end()), once.end());
    for (const std::string& name : once) ++held[name];
  }
  PagesMostRecords most;
  for (const auto& [name, n] : held) most.count = std::max(most.count, n);
  if (most.count < 1) return most;
  for (const auto& [name, n] : held)
    if (n == most.count) {
      if (!most.text.empty()) most.text += ", ";
      most.text += name;
      most.names.push_back(name);
    }
  return most;
}

PagesCardRect PagesRecordCard(int group, int k, int inLevel) {
  if (group == 0) {
    // At least one card is assumed, to avoid dividing by zero. Three cards are each about 0.287
    // wide, and the last ends at 0.95.
    int n = std::max(1, inLevel);
    float w = (0.9f - 0.02f * static_cast<float>(n - 1)) / static_cast<float>(n);
    return {0.05f + static_cast<float>(k) * (0.02f + w), 0.205f, w};
  }
  // Each of these groups has room for two cards; a third in group 1 would land on the first of
  // group 2.
  return {(group == 1 ? 0.05f : 0.51f) + 0.23f * static_cast<float>(k), 0.495f, 0.21f};
}

PagesNamesPage PagesNamesListPage(int selection, int count, const std::string& head) {
  PagesNamesPage p;
  if (count <= 0) return {0, 0, head};
  int at = std::clamp(selection, 0, count - 1);
  // Selection 10 of 20 gives first 8 and end 16, and the heading's tail counts from one: "9-16 /
  // 20".
  p.first = at / 8 * 8;
  p.end = std::min(count, p.first + 8);
  p.heading = head;
  if (count > 8)
    p.heading += "   " + std::to_string(p.first + 1) + "-" + std::to_string(p.end) + " / " + std::to_string(count);
  return p;
}

std::pair<float, float> PagesTitleArrows(float width) {
  // At a width of 0.45 the formula gives exactly the fixed pair below, so the arrows stop moving
  // outwards without a jump.
  if (width < 0.45f) return {0.5f - width / 2 - 0.045f, 0.5f + width / 2 + 0.03f};
  return {0.23f, 0.755f};
}
