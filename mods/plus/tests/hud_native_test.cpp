// The HUD's arithmetic: state copies, the caption, widths, rows, reduced boxes, the places of
// the extra boxes and the letters of a text drawn in one go.
#include <gtest/gtest.h>

#include <cmath>

#include "hud_rules.h"

// Checks the HUD's pure calculations against worked values. They share the convention that
// positions and sizes may be screen fractions or pixels, told apart by their size, and several
// cases sit right at that border. No state passes between the tests; the box test changes its own
// layout as it goes.
TEST(HudElements, StateCopyEndsByType) {
  const struct {
    int type;
    int end;
  } cases[] = {{70, 0xB0},  {80, 0xB0},  {90, 0xB0},  {71, 0x78},  {79, 0x78},  {81, 0x78},  {89, 0x78},
               {100, 0x98}, {120, 0xA0}, {140, 0xA0}, {130, 0xB0}, {150, 0xB0}, {160, 0xB0}, {170, 0xB0},
               {171, 0xB0}, {172, 0xB0}, {180, 0xAC}, {0, 0x78},   {91, 0x78},  {173, 0x78}, {65535, 0x78}};
  // The special types are exact values: 70 has its own end while 71 falls back to 0x78, and 172 is
  // special but 173 isn't.
  for (const auto& c : cases) {
    EXPECT_EQ(HudStateEnd(c.type), c.end) << c.type;
    // The largest end is 0xB0 (176), so kStateStart can't be below 116 without breaking this
    // limit.
    EXPECT_LE(HudStateEnd(c.type) - kStateStart, 60) << c.type;
  }
}

TEST(HudElements, CaptionWords) {
  // The word may stand anywhere in the text and its first letter may be large or small, but all
  // capitals don't match.
  for (const char* yes : {"Kills", "kills", "@3 kills", "hudKillCount", "Accision"}) EXPECT_TRUE(HudCaptionText(yes)) << yes;
  // The cast gives the list a single element type; a bare nullptr among the strings wouldn't
  // compile.
  for (const char* no : {"", "KILLS", "Score", "kil", "ccisio", "precision", static_cast<const char*>(nullptr)}) EXPECT_FALSE(HudCaptionText(no)) << (no ? no : "null");
}

TEST(HudElements, WidthsFromTheGamesMeasure) {
  // Above 2 the measure is in pixels of a 512 wide screen: 256 / 512 = 0.5.
  EXPECT_FLOAT_EQ(HudWidthFromMeasure(true, 256.0f, 1.0f, 5), 0.5f);   // pixels
  EXPECT_FLOAT_EQ(HudWidthFromMeasure(true, 2.0f, 1.0f, 5), 2.0f);     // a fraction up to 2
  EXPECT_FLOAT_EQ(HudWidthFromMeasure(true, 0.25f, 1.0f, 5), 0.25f);
  // A measure of zero or less is replaced by an estimate from the last two arguments: 0.0115 * 2 *
  // 4 = 0.092.
  EXPECT_FLOAT_EQ(HudWidthFromMeasure(true, 0.0f, 2.0f, 4), 0.0115f * 2 * 4);
  EXPECT_FLOAT_EQ(HudWidthFromMeasure(true, -3.0f, 1.0f, 10), 0.115f);
  // With the flag false the 300 is ignored and the estimate is used.
  EXPECT_FLOAT_EQ(HudWidthFromMeasure(false, 300.0f, 0.5f, 2), 0.0115f);
}

TEST(HudElements, RowShrinksOnceToNoLessThanSixTenths) {
  EXPECT_FLOAT_EQ(HudRowShrink(0.4f, 0.5f), 1.0f);
  EXPECT_FLOAT_EQ(HudRowShrink(0.5f, 0.5f), 1.0f);
  // The factor is room divided by width, 0.5 / 0.625 = 0.8, held between 0.6 and 1.
  EXPECT_FLOAT_EQ(HudRowShrink(0.625f, 0.5f), 0.8f);
  EXPECT_FLOAT_EQ(HudRowShrink(0.75f, 0.5f), 0.5f / 0.75f);
  EXPECT_FLOAT_EQ(HudRowShrink(1.0f, 0.5f), 0.6f);  // twice too wide: 0.6, and still too wide
  EXPECT_FLOAT_EQ(HudRowShrink(5.0f, 0.5f), 0.6f);
}

TEST(HudElements, ReducedPositions) {
  EXPECT_FLOAT_EQ(HudReducedPosition(300.0f, 0.5f, true), 150.0f);
  // 300 * 0.005 = 1.5 would be taken for a fraction, so it is turned into one: by 512 across, by
  // 448 down.
  EXPECT_FLOAT_EQ(HudReducedPosition(300.0f, 0.005f, true), 1.5f / 512.0f);
  EXPECT_FLOAT_EQ(HudReducedPosition(300.0f, 0.005f, false), 1.5f / 448.0f);
  EXPECT_FLOAT_EQ(HudReducedPosition(0.5f, 0.66f, true), 0.33f);  // a fraction stays one
  // Exactly 2 counts as pixels here, while the width rule takes it as a fraction.
  EXPECT_FLOAT_EQ(HudReducedPosition(2.0f, 0.5f, false), 1.0f / 448.0f);
}

TEST(HudExtraBoxes, RowPlacesAndRespawnSeconds) {
  EXPECT_FLOAT_EQ(HudRowX(0, 3), 0.0f);
  EXPECT_FLOAT_EQ(HudRowX(1, 3), 1.0f / 3);
  EXPECT_FLOAT_EQ(HudRowX(2, 3), 2.0f / 3);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(HudRowX(i, 4), i / 4.0f);
  EXPECT_FLOAT_EQ(HudRowX(1, 1), 0.5f);  // never fewer than two places
  const struct {
    float clock, start;
    int seconds;
  } cases[] = {{20, 10, 10}, {30, 10, 10}, {19.4f, 10, 9}, {19.6f, 10, 10}, {10, 10, 0}, {10.6f, 10, 1}, {5, 10, 0}};
  // The difference is rounded and held to 0..10: 9.4 gives 9, 9.6 gives 10, 20 gives 10 and -5
  // gives 0.
  for (const auto& c : cases) EXPECT_EQ(HudRespawnSeconds(c.clock, c.start), c.seconds) << c.clock;
}

TEST(HudExtraBoxes, PointsOverTheBoxes) {
  HudLayout shifted = {0.0f, -0.72f, false, true, false};
  EXPECT_TRUE(HudOverBoxArea(shifted, 0.2f, 0.9f));    // player 1's box
  EXPECT_TRUE(HudOverBoxArea(shifted, 0.7f, 0.9f));    // player 2's
  EXPECT_FALSE(HudOverBoxArea(shifted, 0.51f, 0.9f));  // between them
  EXPECT_FALSE(HudOverBoxArea(shifted, 0.2f, 0.8f));   // bounds exclusive
  // Moving the point back by the shift gives 0.2 + 0.72 = 0.92, which is inside player 2's box.
  EXPECT_TRUE(HudOverBoxArea(shifted, 0.7f, 0.2f));    // player 3's, 0.72 higher
  EXPECT_FALSE(HudOverBoxArea(shifted, 0.2f, 0.2f));   // no player 4
  shifted.fourth = true;
  EXPECT_TRUE(HudOverBoxArea(shifted, 0.2f, 0.2f));
  HudLayout row = {0.0f, -0.72f, true, true, false};
  EXPECT_TRUE(HudOverBoxArea(row, 0.5f, 0.87f));
  EXPECT_FALSE(HudOverBoxArea(row, 0.5f, 0.86f));
  row.third = false;
  // The middle belongs to the row only while there is a third box.
  EXPECT_FALSE(HudOverBoxArea(row, 0.5f, 0.95f));
}

TEST(HudFastText, ColourSnapAndVertices) {
  EXPECT_EQ(HudBatchColour(0x80FF0000u), 0x800000FFu);
  // Red and blue change places; alpha and green stay.
  EXPECT_EQ(HudBatchColour(0x11223344u), 0x11443322u);
  EXPECT_FLOAT_EQ(HudSnap(0.30f, 640), 192.0f / 640);
  EXPECT_FLOAT_EQ(HudSnap(100.3f / 640, 640), 100.0f / 640);
  EXPECT_FLOAT_EQ(HudSnap(100.5f / 480, 480), 100.0f / 480);  // halves to even, as rint does
  // A size of 0 returns the value as it is, since there is no grid to divide by.
  EXPECT_FLOAT_EQ(HudSnap(0.123f, 0), 0.123f);
  TextVertex v[6];
  Glyph g = {10, 20, 1, 3, 2, 4};
  HudLetterVertices(v, 5, 7, g, 0.5f, 2.0f, 0.25f, 0.5f, 0xAABBCCDDu);
  // Two triangles share the corners 0 and 2. The letter is 10 * 0.5 = 5 wide and 20 * 2 = 40 high,
  // so x runs from 5 to 10 and y from 7 to 47; u is 1 and 3 times 0.25, v is 2 and 4 times 0.5.
  const float expected[6][4] = {{5, 7, 0.25f, 1}, {10, 7, 0.75f, 1}, {10, 47, 0.75f, 2},
                                {5, 7, 0.25f, 1}, {10, 47, 0.75f, 2}, {5, 47, 0.25f, 2}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_FLOAT_EQ(v[i].x, expected[i][0]) << i;
    EXPECT_FLOAT_EQ(v[i].y, expected[i][1]) << i;
    EXPECT_FLOAT_EQ(v[i].z, 0.0f) << i;
    EXPECT_FLOAT_EQ(v[i].u, expected[i][2]) << i;
    EXPECT_FLOAT_EQ(v[i].v, expected[i][3]) << i;
    // The colour is stored as given, so any swap of red and blue has to come before this call.
    EXPECT_EQ(v[i].colour, 0xAABBCCDDu) << i;
  }
}
