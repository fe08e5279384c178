// Where the statistics, profile, records and names pages put things.
#include <gtest/gtest.h>

#include "pages_layout_rules.h"

namespace {

TEST(PagesLayout, TabsFitTheRowOrShrinkTo0725) {
  // The six widths add up to 0.6 and the five gaps of 0.035 to 0.175. The row is therefore 0.775
  // wide and centred on 0.5, and each tab starts 0.1 + 0.035 after the one before.
  const float narrow[6] = {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f};
  PagesTabsLayout a = PagesLayoutTabs(narrow, 0.5f);
  EXPECT_FLOAT_EQ(a.size, 0.5f);
  EXPECT_FLOAT_EQ(a.x[0], 0.5f - 0.775f / 2);
  EXPECT_FLOAT_EQ(a.x[1], a.x[0] + 0.135f);
  const float wide[6] = {0.2f, 0.2f, 0.1f, 0.1f, 0.15f, 0.25f};  // 1.0 + gaps
  PagesTabsLayout b = PagesLayoutTabs(wide, 0.5f);
  // With gaps this row would take 1.175, more than the 0.9 allowed. The gaps keep their size, so
  // the tabs get 0.9 - 0.175 = 0.725; their widths add up to 1.0, which makes 0.725 the factor for
  // the text size too.
  EXPECT_FLOAT_EQ(b.size, 0.5f * 0.725f);
  float sum = 0;
  for (float w : b.width) sum += w;
  EXPECT_FLOAT_EQ(sum, 0.725f);
  EXPECT_NEAR(b.x[5] + b.width[5], 0.5f + 0.9f / 2, 1e-6);
}

TEST(PagesLayout, GroupsOfFourColumns) {
  // The expected values are first column, columns shown, group counted from 1, and number of
  // groups. Record 4 of 5 opens the second group, alone in it. A selection past the end counts as
  // the last record: 9 of 9 acts as 8. Without records the group is still 1, but there are 0
  // groups.
  struct {
    int selected, records;
    PagesColumnGroup g;
  } cases[] = {{0, 1, {0, 1, 1, 1}}, {3, 4, {0, 4, 1, 1}}, {4, 5, {4, 1, 2, 2}},
               {2, 5, {0, 4, 1, 2}}, {9, 9, {8, 1, 3, 3}}, {0, 0, {0, 0, 1, 0}}};
  for (const auto& c : cases) {
    PagesColumnGroup g = PagesStatsGroup(c.selected, c.records);
    EXPECT_EQ(g.first, c.g.first) << c.selected << "/" << c.records;
    EXPECT_EQ(g.shown, c.g.shown) << c.selected << "/" << c.records;
    EXPECT_EQ(g.group, c.g.group) << c.selected << "/" << c.records;
    EXPECT_EQ(g.groups, c.g.groups) << c.selected << "/" << c.records;
  }
}

TEST(PagesLayout, TabRowsIndentsAndDownedRows) {
  EXPECT_EQ(PagesStatsTabRows(1, 4).size(), 16u);
  EXPECT_EQ(PagesStatsTabRows(5, 1).size(), 14u) << "no downed rows for one player";
  std::vector<int> vs = PagesStatsTabRows(5, 3);
  // The 14 rows of a single player, then a gap and one row for each of the three players, numbered
  // from 5000. ASSERT guards the indexing below.
  ASSERT_EQ(vs.size(), 18u);
  EXPECT_EQ(vs[14], kPagesGap);
  EXPECT_EQ(vs[15], 5000);
  EXPECT_EQ(vs[17], 5002);
  EXPECT_EQ(PagesStatsTabRows(3, 4).size(), 26u);
  // The tabs are 0 to 5; one past them has no rows.
  EXPECT_TRUE(PagesStatsTabRows(6, 2).empty());
  // Indent, scale and picture are separate answers: 5001 is indented like a picture row but has no
  // picture, and 4007 adds both indents, 0.025 + 0.029375, at the smaller scale.
  struct {
    int row;
    float indent, scale;
    bool picture;
  } cases[] = {{16, 0.025f, 0.9f, false},   {64, 0.025f, 0.9f, false},    {12, 0, 1, false},
               {40, 0.029375f, 1, true},    {74, 0.029375f, 1, true},     {5001, 0.029375f, 1, false},
               {4007, 0.054375f, 0.9f, false}, {3004, 0, 1, false},       {54, 0, 1, false}};
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(PagesStatsIndent(c.row), c.indent) << c.row;
    EXPECT_FLOAT_EQ(PagesStatsRowScale(c.row), c.scale) << c.row;
    EXPECT_EQ(PagesStatsRowHasPicture(c.row), c.picture) << c.row;
  }
}

TEST(PagesLayout, RowsScrollOnlyWhenTheyDoNotFit) {
  // Games: 13 rows and a gap, 13.5 units of 0.04 fit in 0.6 (15 units): no bar, scroll held at 0.
  PagesScrollLayout games = PagesStatsScroll(PagesStatsTabRows(0, 4), 5);
  EXPECT_FLOAT_EQ(games.rowHeight, 0.04f);
  EXPECT_FALSE(games.bar);
  EXPECT_EQ(games.scroll, 0);
  // The gap is an entry in the list but only half a unit high, so the ten entries before index 10
  // take 9.5 units.
  EXPECT_FLOAT_EQ(PagesStatsRowY(games, 10), 0.2f + 9.5f * 0.04f) << "after the half-row gap";
  // Foes: 26 rows at the least height 0.036, 16.67 visible; the last scroll row leaves the rest
  // within the span.
  PagesScrollLayout foes = PagesStatsScroll(PagesStatsTabRows(3, 4), 100);
  EXPECT_FLOAT_EQ(foes.rowHeight, 0.036f);
  EXPECT_TRUE(foes.bar);
  // 26 - 16.67 is 9.33, rounded up to 10: from row 9 on there are 17 rows, more than fit. The 100
  // asked for is cut to this.
  EXPECT_EQ(foes.last, 10);
  EXPECT_EQ(foes.scroll, 10);
  EXPECT_FLOAT_EQ(foes.firstUnit, 10);
  EXPECT_FALSE(PagesStatsRowShown(foes, 9));
  EXPECT_TRUE(PagesStatsRowShown(foes, 10));
  EXPECT_TRUE(PagesStatsRowShown(foes, 25));
  EXPECT_FLOAT_EQ(foes.thumbBottom, 0.194f + 0.6f);
  // The thumb's top follows the scroll row as a share of all 26, along a track that starts at
  // 0.194 rather than at the rows' 0.2.
  EXPECT_NEAR(foes.thumbTop, 0.194f + 10.0f / 26 * 0.6f, 1e-6);
  // One less than the 16 whole rows that fit, so a page step keeps one row in view.
  EXPECT_EQ(foes.pageStep, 15);
  PagesScrollLayout top = PagesStatsScroll(PagesStatsTabRows(3, 4), -3);
  EXPECT_EQ(top.scroll, 0);
  EXPECT_FALSE(PagesStatsRowShown(top, 17)) << "starts at 17 units, past the 16.67 shown";
  // A row is shown by where it starts: row 16 starts at unit 16, before 16.67.
  EXPECT_TRUE(PagesStatsRowShown(top, 16));
  // Between the limits the rows share 0.6.
  PagesScrollLayout fight = PagesStatsScroll(PagesStatsTabRows(2, 4), 0);
  // 0.6 / 16 is 0.0375, between the least height 0.036 and the greatest 0.04.
  EXPECT_FLOAT_EQ(fight.rowHeight, 0.6f / 16);
  EXPECT_FALSE(fight.bar);
}

TEST(PagesLayout, LongLabelsShrinkToTheColumnButNotBelowSixTenths) {
  // The columns start at 0.05 + widest + 0.03 but no further right than 0.5, which leaves 0.42 for
  // a label. A label of 0.6 shrinks by 0.42 / 0.6 = 0.7; one of 1.0 would need 0.42 and stops at
  // 0.6. The four columns share what is left up to 0.95.
  struct {
    float widest, size, start, width;
  } cases[] = {{0.3f, 0.5f, 0.38f, (0.95f - 0.38f) / 4},
               {0.42f, 0.5f, 0.5f, 0.1125f},
               {0.6f, 0.5f * 0.7f, 0.5f, 0.1125f},
               {1.0f, 0.5f * 0.6f, 0.5f, 0.1125f}};
  for (const auto& c : cases) {
    PagesLabelColumn l = PagesStatsLabelColumn(c.widest, 0.5f);
    EXPECT_FLOAT_EQ(l.labelSize, c.size) << c.widest;
    EXPECT_FLOAT_EQ(l.columnsStart, c.widest == 0.42f ? 0.05f + 0.42f + 0.03f : c.start) << c.widest;
    if (c.widest != 0.42f) EXPECT_FLOAT_EQ(l.columnWidth, c.width) << c.widest;
  }
  EXPECT_FLOAT_EQ(PagesLowered(0.5f, 0.3f), 0.009f);
}

std::pair<std::string, PlayerStats> Record(const std::string& name, PlayerStats stats) { return {name, stats}; }

TEST(PagesLayout, RecordHoldersAndTheMostRecords) {
  std::vector<std::pair<std::string, PlayerStats>> records = {
      Record("Bo", {{"BestKills", 30}, {"Kills", 100}, {"FastestPvpWin", 95}}),
      Record("anna", {{"BestKills", 30}, {"Kills", 40}, {"FastestPvpWin", 0}, {"Wins", 2}}),
      Record("Cy", {{"BestKills", 12}, {"FastestPvpWin", 61}, {"PvpWins", 0}}),
  };
  // A tie gives the record to both, listed in the order of the records.
  PagesRecordHolding kills = PagesRecordHolders(records, kPagesRecords[0]);
  EXPECT_TRUE(kills.held);
  EXPECT_EQ(kills.best, 30);
  EXPECT_EQ(kills.holders, (std::vector<std::string>{"Bo", "anna"}));
  EXPECT_EQ(kills.text, "Bo, anna");
  PagesRecordHolding fastest = PagesRecordHolders(records, kPagesRecords[3]);
  // If anna's 0 counted as a time it would beat the 61.
  EXPECT_EQ(fastest.best, 61) << "lower is better; 0 never holds";
  EXPECT_EQ(fastest.text, "Cy");
  EXPECT_FALSE(PagesRecordHolders(records, kPagesRecords[6]).held) << "values of 0 hold nothing";

  std::vector<PagesRecordHolding> all;
  for (const PagesRecordRow& row : kPagesRecords) all.push_back(PagesRecordHolders(records, row));
  // Names are counted over the holders of all rows, so a shared record counts for each of its
  // holders.
  PagesMostRecords most = PagesMostRecordsOf(all);
  // Bo: best kills, kills; anna: best kills, wins; Cy: fastest.
  EXPECT_EQ(most.count, 2);
  EXPECT_EQ(most.text, "Bo, anna") << "byte order: capitals first";

  PagesMostRecords none = PagesMostRecordsOf({});
  EXPECT_EQ(none.count, 0);
  EXPECT_TRUE(none.text.empty());
  std::vector<PagesRecordHolding> empty;
  for (const PagesRecordRow& row : kPagesRecords) empty.push_back(PagesRecordHolders({}, row));
  // Rows that nobody holds must give 0, the same as no rows at all.
  EXPECT_EQ(PagesMostRecordsOf(empty).count, 0);

  PagesCardRect first = PagesRecordCard(0, 0, 3), third = PagesRecordCard(0, 2, 3);
  EXPECT_FLOAT_EQ(first.width, 0.86f / 3);
  // Three widths make 0.86 and the right edge is 0.95; the remaining 0.09 is the left margin and
  // the space between the cards.
  EXPECT_NEAR(third.x + third.width, 0.95f, 1e-6);
  PagesCardRect versus = PagesRecordCard(2, 1, 3);
  EXPECT_FLOAT_EQ(versus.x, 0.74f);
  EXPECT_FLOAT_EQ(versus.y, 0.495f);
}

TEST(PagesLayout, NamesListEightAPage) {
  // The end is exclusive, while the heading counts from 1 and shows a range only when the names
  // need more than one page. Selection 40 of 17 is cut to the last name, 16, whose page starts at
  // 16 / 8 * 8 = 16 and ends at 17.
  struct {
    int selection, count, first, end;
    const char* heading;
  } cases[] = {{16, 17, 16, 17, "Names   17-17 / 17"}, {7, 17, 0, 8, "Names   1-8 / 17"},
               {40, 17, 16, 17, "Names   17-17 / 17"}, {3, 8, 0, 8, "Names"},
               {17, 17, 16, 17, "Names   17-17 / 17"},  // the add-a-name entry
               {0, 0, 0, 0, "Names"}};
  for (const auto& c : cases) {
    PagesNamesPage p = PagesNamesListPage(c.selection, c.count, "Names");
    EXPECT_EQ(p.first, c.first) << c.selection;
    EXPECT_EQ(p.end, c.end) << c.selection;
    EXPECT_EQ(p.heading, c.heading) << c.selection;
  }
  auto [left, right] = PagesTitleArrows(0.3f);
  EXPECT_FLOAT_EQ(left, 0.305f);
  EXPECT_FLOAT_EQ(right, 0.68f);
  // For a title 0.3 wide the arrows stand 0.045 left and 0.03 right of it. At 0.5 that would be
  // 0.205 and 0.78, but they stop at 0.23 and 0.755. The pair is compared exactly, without the
  // tolerance used above.
  EXPECT_EQ(PagesTitleArrows(0.5f), std::make_pair(0.23f, 0.755f));
}

}  // namespace
