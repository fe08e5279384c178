// The pages' shapes and click areas.
#include <gtest/gtest.h>

#include "pages_shapes_rules.h"

namespace {

// Checks the quads and click areas the pages are built from, by corner coordinates, colours and
// alpha. The quad builders tested here halve the alpha they hand out, so full opacity reads 0.5.
// Corners 0 and 1 are the top left and top right, 2 and 3 the bottom ones. Click areas are
// searched in the order they were added.
TEST(PagesShapes, AlphaHalvedAndHeldToOne) {
  struct {
    float alpha;
    bool drawn;
    float shown;
  } cases[] = {{0.55f, true, 0.275f}, {3.0f, true, 0.5f}, {1.0f, true, 0.5f}, {0.0f, false, 0}, {-1.0f, false, 0}};
  for (const auto& c : cases) {
    PagesQuad q;
    ASSERT_EQ(PagesMakeRect(&q, 0.1f, 0.2f, 0.3f, 0.4f, c.alpha, 1, 0, 0), c.drawn) << c.alpha;
    // A refused quad's fields are not looked at: alpha 0 or below yields false.
    if (!c.drawn) continue;
    EXPECT_FLOAT_EQ(q.alpha, c.shown);
    EXPECT_FLOAT_EQ(q.x[0], 0.1f);
    EXPECT_FLOAT_EQ(q.x[1], 0.3f);
    EXPECT_FLOAT_EQ(q.y[2], 0.4f);
  }
  PagesQuad row;
  ASSERT_TRUE(PagesShadeRowQuad(&row, 0.1f, 0.5f, 0.6f, 0.06f, 0.55f));
  // 0.55 x 1.3 / 2 = 0.3575: a row is shaded 1.3 times as strongly as the panel below.
  EXPECT_FLOAT_EQ(row.alpha, 0.3575f);
  EXPECT_FLOAT_EQ(row.y[0], 0.494f);
  EXPECT_FLOAT_EQ(row.y[3], 0.554f);
  PagesQuad panel;
  ASSERT_TRUE(PagesShadePanelQuad(&panel, 0.55f));
  EXPECT_FLOAT_EQ(panel.alpha, 0.275f);
  EXPECT_FLOAT_EQ(panel.x[1], 0.95f);
}

TEST(PagesShapes, ArrowsAndMarks) {
  PagesQuad right = PagesArrowQuad(true, true, 0.5f, 0.2f, 0.1f);
  // The point sits at half height: 0.2 + 0.1 / 2 = 0.25.
  EXPECT_FLOAT_EQ(right.x[1], 0.548f);
  EXPECT_FLOAT_EQ(right.y[1], 0.25f);
  EXPECT_FLOAT_EQ(right.y[2], 0.3f);
  EXPECT_FLOAT_EQ(right.green, 0.86f);
  EXPECT_FLOAT_EQ(right.alpha, 0.5f);
  PagesQuad left = PagesArrowQuad(false, false, 0.5f, 0.2f, 0.1f);
  EXPECT_FLOAT_EQ(left.y[0], 0.25f);
  EXPECT_FLOAT_EQ(left.y[3], 0.3f);
  EXPECT_FLOAT_EQ(left.green, 0.731f);
  PagesQuad down = PagesScrollMarkQuad(true, 0.2f);
  EXPECT_FLOAT_EQ(down.x[2], 0.207f);
  EXPECT_FLOAT_EQ(down.y[2], 0.956f);
}

TEST(PagesShapes, BadgeOutlinesThenParts) {
  std::vector<PagesQuad> q = PagesBadgeQuads(0.5f, 0.2f, 0.19f);
  ASSERT_EQ(q.size(), 27u);
  // One horizontal unit is 0.5625 of a vertical one: 0.5625 x 0.19 = 0.106875.
  float t = 0.5625f * 0.19f;
  // The first outline is the body's left half grown by 0.025 units; its top right corner on the
  // centre line moves outwards too.
  EXPECT_FLOAT_EQ(q[0].x[0], 0.5f + (-0.46f - 0.025f) * t);
  EXPECT_FLOAT_EQ(q[0].x[1], 0.5f + 0.025f * t);
  EXPECT_FLOAT_EQ(q[0].y[0], 0.2f - 0.025f * 0.19f);
  EXPECT_FLOAT_EQ(q[0].red, 0.28f);
  // Then the parts: the body's left half in pale gold at its own corners; the shine last.
  EXPECT_FLOAT_EQ(q[12].x[0], 0.5f - 0.46f * t);
  EXPECT_FLOAT_EQ(q[12].green, 0.84f);
  EXPECT_FLOAT_EQ(q[26].x[3], 0.5f - 0.15f * t);
  EXPECT_FLOAT_EQ(q[26].y[3], 0.2f + 0.44f * 0.19f);
  for (const PagesQuad& p : q) EXPECT_FLOAT_EQ(p.alpha, 0.5f);
}

TEST(PagesShapes, ClickAreas) {
  ClickAreas areas;
  areas.Add(0, 1, 0.1f, 0.1f, 0.5f, 0.2f);
  areas.Add(0, 2, 0.1f, 0.1f, 0.9f, 0.9f);
  ASSERT_NE(areas.At(0.3f, 0.15f), nullptr);
  EXPECT_EQ(areas.At(0.3f, 0.15f)->value, 1) << "the first that holds the point";
  EXPECT_EQ(areas.At(0.5f, 0.15f)->value, 2) << "a right edge is outside";
  EXPECT_EQ(areas.At(0.3f, 0.2f)->value, 2) << "a bottom edge is outside";
  EXPECT_EQ(areas.At(0.1f, 0.1f)->value, 1) << "the left and top edges are inside";
  EXPECT_EQ(areas.At(0.95f, 0.5f), nullptr);
  // With the two above, 100 areas are offered; those past kMaxClickAreas are dropped and displace
  // none.
  for (int i = 2; i < 100; ++i) areas.Add(5, i, 0.95f, 0.0f, 1.0f, 1.0f);
  EXPECT_EQ(areas.Count(), kMaxClickAreas);
  // 0.97 lies right of both earlier areas, so this 2 is the loop's first.
  EXPECT_EQ(areas.At(0.97f, 0.5f)->value, 2);
  areas.Clear();
  EXPECT_EQ(areas.At(0.3f, 0.15f), nullptr);
}

}  // namespace
