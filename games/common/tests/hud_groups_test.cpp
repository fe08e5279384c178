// The HUD's groups: touching pieces of one frame move together in the next, pieces on their own
// follow the side rule.
#include <gtest/gtest.h>

#include "common/hud_groups.h"

namespace {

using games::hud::Groups;

TEST(HudGroups, TheSideRuleSplitsTheLayoutInThree) {
  struct Case {
    float x0, x1;
    int side;
  } cases[] = {{-0.95f, -0.55f, -1}, {-0.3f, 0.3f, 0}, {0.2f, 0.9f, 1}, {-0.6f, 0.2f, 0},
               {-0.05f, 0.6f, 1},    {-0.5f, 0.0f, 0}, {-1.0f, 1.0f, 0}};
  for (const Case& c : cases) EXPECT_EQ(games::hud::SideRule(c.x0, c.x1), c.side) << c.x0 << " " << c.x1;
}

TEST(HudGroups, APanelAndItsTextMoveAsOneInTheNextFrame) {
  Groups g;
  g.Frame(1);
  // No groups yet: each piece by itself.
  EXPECT_EQ(g.Place(-0.95f, -0.55f, 0.5f, 0.9f), -1);
  EXPECT_EQ(g.Place(-0.90f, -0.60f, 0.6f, 0.8f), -1);
  // A bar that reaches past the middle but touches the panel.
  EXPECT_EQ(g.Place(-0.56f, 0.2f, 0.5f, 0.6f), 0);
  EXPECT_EQ(g.Place(-0.3f, 0.3f, -0.2f, 0.2f), 0);
  EXPECT_EQ(g.Place(0.2f, 0.9f, -0.9f, -0.6f), 1);
  g.Frame(1);  // the same frame: nothing regrouped
  EXPECT_TRUE(g.groups().empty());
  g.Frame(2);
  ASSERT_EQ(g.groups().size(), 3u);
  EXPECT_TRUE(g.boxes().empty());
  // The panel, its text and the bar: one group, by its first box; its rectangle spans -0.95..0.2.
  EXPECT_FLOAT_EQ(g.groups()[0].x0, -0.95f);
  EXPECT_FLOAT_EQ(g.groups()[0].x1, 0.2f);
  EXPECT_EQ(g.groups()[0].side, 0);
  EXPECT_EQ(g.groups()[1].side, 0);
  EXPECT_EQ(g.groups()[2].side, 1);
}

TEST(HudGroups, TheLastGroupHoldingTheCentreWinsThenTheLastOverlapping) {
  Groups g;
  g.Frame(1);
  g.Place(-0.95f, -0.55f, 0.5f, 0.9f);   // left
  g.Place(-0.90f, -0.60f, 0.6f, 0.8f);   // joins it
  g.Place(0.55f, 0.95f, 0.5f, 0.9f);     // right
  g.Place(-0.3f, 0.3f, -0.9f, -0.8f);    // centre
  g.Frame(2);
  ASSERT_EQ(g.groups().size(), 3u);
  EXPECT_EQ(g.groups()[0].side, -1);
  EXPECT_EQ(g.groups()[1].side, 1);
  // The text again, inside the left group: left, though on its own it would be left too; a piece
  // whose centre lies in the right group goes right even where its own rectangle says centre.
  EXPECT_EQ(g.Place(-0.90f, -0.60f, 0.6f, 0.8f), -1);
  EXPECT_EQ(g.Place(0.1f, 0.9f, 0.6f, 0.7f), 1);
  // Centre outside every group, the rectangle overlapping the left one at its bound.
  EXPECT_EQ(g.Place(-0.55f, 0.0f, 0.9f, 0.95f), -1);
  // Touching nothing: the rule on its own rectangle.
  EXPECT_EQ(g.Place(0.2f, 0.9f, -0.5f, -0.3f), 1);
  // Pieces within 0.04 of each other join; 0.05 apart they don't.
  Groups h;
  h.Place(-0.9f, -0.6f, 0, 0.1f);
  h.Place(-0.56f, 0.3f, 0, 0.1f);
  h.Place(0.35f, 0.9f, 0, 0.1f);
  h.MakeGroups();
  ASSERT_EQ(h.groups().size(), 2u);
  EXPECT_FLOAT_EQ(h.groups()[0].x1, 0.3f);
  EXPECT_EQ(h.groups()[1].side, 1);
}

TEST(HudGroups, AChainJoinsTransitivelyInAscendingRootOrder) {
  // 0 and 3 are far apart but linked through 1 and 2, given in an order that makes deep chains.
  Groups g;
  g.Place(0.6f, 0.7f, 0, 0.1f);   // 0: far right alone
  g.Place(-0.9f, -0.8f, 0, 0.1f); // 1
  g.Place(-0.6f, -0.5f, 0, 0.1f); // 2
  g.Place(-0.78f, -0.62f, 0, 0.1f); // 3 links 1 and 2
  g.MakeGroups();
  ASSERT_EQ(g.groups().size(), 2u);
  // The union makes each later box the root: the group of 1, 2, 3 is listed by its root (3).
  EXPECT_EQ(g.groups()[0].side, 1);
  EXPECT_FLOAT_EQ(g.groups()[1].x0, -0.9f);
  EXPECT_FLOAT_EQ(g.groups()[1].x1, -0.5f);
  EXPECT_EQ(g.groups()[1].side, -1);
  // Many boxes in one long chain do not deepen anything.
  Groups many;
  for (int i = 0; i < 400; ++i) many.Place(-1.0f + i * 0.004f, -0.99f + i * 0.004f, 0, 0.01f);
  many.MakeGroups();
  EXPECT_EQ(many.groups().size(), 1u);
}

}  // namespace
