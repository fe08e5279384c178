// The main menu's pointer hover over noted entries and the attract demo's log rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "menu_hover_rules.h"

namespace {

// Checks the hover table, the pointer's movement threshold and the demo log's helpers on plain
// values. Note stores entries for one screen, and Under answers with the row that holds the
// pointer or -1, asking a callback whether a row is shown.
const auto kAllShown = [](int) { return true; };

TEST(MenuHover, EntryRowsTakeThePointerWithinTheirBounds) {
  MenuEntryTable table;
  table.Note(0x100, 0xA0, 0.40f, 0.20f);
  table.Note(0x100, 0xB0, 0.40f, 0.30f);
  // A row reaches further down than up: for y 0.20, 0.195 and 0.259 hit while 0.185 and 0.265
  // miss.
  struct Case {
    float x, y;
    int row;
  } cases[] = {
      {0.40f, 0.20f, 0},  {0.40f, 0.195f, 0}, {0.40f, 0.185f, -1}, {0.40f, 0.259f, 0},
      {0.40f, 0.265f, -1}, {0.40f, 0.295f, 1}, {0.11f, 0.20f, 0},  {0.09f, 0.20f, -1},  {0.89f, 0.20f, 0},
      {0.91f, 0.20f, -1}, {0.40f, 0.365f, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(table.Under(c.x, c.y, kAllShown), c.row) << c.x << " " << c.y;
  // An entry not shown is passed over for the next row that holds the pointer.
  table.Note(0x100, 0xC0, 0.40f, 0.22f);
  EXPECT_EQ(table.Under(0.40f, 0.25f, [](int i) { return i != 0; }), 2);
}

TEST(MenuHover, TableFollowsItsScreenAndHoldsTwentyFourEntries) {
  MenuEntryTable table;
  table.Note(0x100, 0xA0, 0.1f, 0.1f);
  // The same element noted again updates its row instead of adding one.
  table.Note(0x100, 0xA0, 0.2f, 0.5f);
  ASSERT_EQ(table.size(), 1);
  EXPECT_FLOAT_EQ(table.at(0).y, 0.5f);
  for (int i = 0; i < 30; ++i) table.Note(0x100, 0x1000 + i, 0.0f, 0.0f);
  EXPECT_EQ(table.size(), MenuEntryTable::kMax);
  table.Note(0x200, 0xA0, 0.3f, 0.3f);
  EXPECT_EQ(table.size(), 1);
  EXPECT_EQ(table.screen(), 0x200u);
}

TEST(MenuHover, PointerCountsOnlyMovesOfTwoThousandthsOrMore) {
  MenuPointer pointer;
  EXPECT_TRUE(pointer.Moved(0.5f, 0.5f));
  EXPECT_FALSE(pointer.Moved(0.501f, 0.4985f));
  // Measured from 0.5, the last counted place, this is 0.0025. Had the small move before it been
  // remembered, the step would be 0.0015 and not count.
  EXPECT_TRUE(pointer.Moved(0.5025f, 0.5f));
  EXPECT_TRUE(pointer.Moved(0.5025f, 0.497f));
}

TEST(MenuDemo, SixHundredLinesTheLastOneTheLimit) {
  MenuDemoBudget budget;
  for (int i = 1; i < MenuDemoBudget::kLines; ++i) ASSERT_EQ(budget.Line("x"), "main menu demo: x") << i;
  EXPECT_EQ(budget.Line("x"), "main menu demo: log limit reached");
  EXPECT_EQ(budget.Line("x"), "");
}

TEST(MenuDemo, NamesTextsAndChanges) {
  EXPECT_TRUE(MenuDemoNameMatches("MainMenu.AttractTimer"));
  EXPECT_TRUE(MenuDemoNameMatches("ATTRACT"));
  EXPECT_FALSE(MenuDemoNameMatches("MainMenu.Attrac"));
  EXPECT_FALSE(MenuDemoNameMatches(nullptr));
  std::string late(76, 'a');
  EXPECT_FALSE(MenuDemoNameMatches((late + "attract").c_str()));  // past the first 80 characters
  // 73 letters and the 7 of the word end exactly at character 80.
  EXPECT_TRUE(MenuDemoNameMatches((std::string(73, 'a') + "attract").c_str()));

  EXPECT_EQ(MenuDemoPrintable("Go\x01!\x7F", 5), "Go.!.");

  // The second word differs, so the offset is 4 bytes; 0x3F800000 is 1.0 as a float.
  uint32_t before[3] = {1, 2, 3}, after[3] = {1, 0x3F800000, 3};
  EXPECT_EQ(MenuDemoChanges(before, after, 3), " +4 00000002->3F800000 (1.00)");
  EXPECT_EQ(MenuDemoChanges(before, before, 3), "");
}

}  // namespace
