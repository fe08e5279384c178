// The pages' texts: widths, shrinking and shortening, alignment, colours and the help line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hud_rules.h"
#include "pages_text_rules.h"

namespace {

// The fallback measure: 0.0115 of the scale a byte.
float Bytes(const std::string& text, float scale) { return HudWidthFromMeasure(false, 0, scale, text.size()); }

TEST(PagesText, WidthsFromTheGamesMeasure) {
  EXPECT_FLOAT_EQ(HudWidthFromMeasure(true, 1.5f, 1.0f, 4), 1.5f);
  EXPECT_FLOAT_EQ(HudWidthFromMeasure(true, 300.0f, 1.0f, 4), 0.5859375f);
  EXPECT_FLOAT_EQ(HudWidthFromMeasure(true, 0.0f, 2.0f, 10), 0.23f);
}

TEST(PagesText, ShrunkThenShortened) {
  // 20 bytes at scale 1 is 0.23; a limit of 0.115 is half of it: 0.6 of the scale, then cut.
  PagesFitted fit = PagesFitText("abcdefghijklmnopqrst", 1.0f, 0.115f, Bytes);
  EXPECT_FLOAT_EQ(fit.scale, 0.6f);
  EXPECT_LE(fit.width, 0.115f);
  EXPECT_EQ(fit.text, "abcdefghijklmno.");  // 16 bytes at 0.6: 0.1104
  EXPECT_FLOAT_EQ(Bytes(fit.text, 0.6f), fit.width);
  // A little too wide: only shrunk.
  PagesFitted small = PagesFitText("abcdefghij", 1.0f, 0.1f, Bytes);
  EXPECT_EQ(small.text, "abcdefghij");
  EXPECT_NEAR(small.scale, 0.1f / 0.115f, 1e-6);
  // Two bytes are never shortened; no limit fits anything.
  EXPECT_EQ(PagesFitText("ab", 1.0f, 0.001f, Bytes).text, "ab");
  EXPECT_EQ(PagesFitText("abcdef", 1.0f, 0.0f, Bytes).scale, 1.0f);
  // A trailing "." is replaced, not added to.
  PagesFitted dotted = PagesFitText("abcd.", 1.0f, 0.03f, Bytes);
  EXPECT_EQ(dotted.text.back(), '.');
  EXPECT_EQ(dotted.text.find(".."), std::string::npos);
}

TEST(PagesText, AlignAndColours) {
  EXPECT_FLOAT_EQ(PagesAlignX(0.5f, 0.2f, 0), 0.5f);
  EXPECT_FLOAT_EQ(PagesAlignX(0.5f, 0.2f, 1), 0.3f);
  EXPECT_FLOAT_EQ(PagesAlignX(0.5f, 0.2f, 2), 0.4f);
  EXPECT_FLOAT_EQ(PagesColourWithFactor(0.8f, 0.6f), 0.3f);
  EXPECT_FLOAT_EQ(PagesColourWithFactor(0.2f, 0.6f), 0.12f);
  EXPECT_FLOAT_EQ(PagesColourWithFactor(2.0f, 0.6f), 2.0f) << "outside 0..1.01";
  EXPECT_FLOAT_EQ(PagesColourWithFactor(0.8f, 1.0f), 0.8f);
  float rgb[3] = {0.9f, -1.0f, 0.4f};
  PagesMenuLabelColour(rgb);
  EXPECT_FLOAT_EQ(rgb[0], 0.35f);
  EXPECT_FLOAT_EQ(rgb[1], 0.5f);
  EXPECT_FLOAT_EQ(rgb[2], 0.4f * 0.82f);
}

TEST(PagesText, HelpLine) {
  std::vector<PagesHelpEntry> e =
      PagesHelpEntries("Up/down: choose   Left/right: change name   Confirm: open   Back: return");
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].kind, 1);
  EXPECT_EQ(e[0].label, "choose");
  EXPECT_EQ(e[1].kind, 2);
  EXPECT_EQ(e[1].label, "change name");
  std::vector<PagesHelpEntry> keys = PagesHelpEntries("L1/R1   Su/giu': scorri   VOLVER: salir");
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].kind, 0);
  EXPECT_EQ(keys[0].key, "L1/R1");
  EXPECT_EQ(keys[0].label, "");
  EXPECT_EQ(keys[1].kind, 1);
  EXPECT_TRUE(PagesHelpEntries("").empty());

  PagesHelpLayout layout = PagesLayHelpLine(keys, 1.0f, Bytes, Bytes);
  ASSERT_EQ(layout.boxes.size(), 2u);
  float key = Bytes("L1/R1", 1.0f), label = Bytes("scorri", 1.0f);
  EXPECT_FLOAT_EQ(layout.total, 0.03f + (0.016f + key) + (0.016f + 0.034f + label + 0.008f));
  EXPECT_FLOAT_EQ(layout.boxes[0].x, 0.5f - layout.total / 2);
  EXPECT_FLOAT_EQ(layout.boxes[1].x, layout.boxes[0].xe + 0.03f) << "no label: the next after the box";
  // Too wide: shrunk, never below 0.7.
  std::vector<PagesHelpEntry> wide(6, PagesHelpEntry{0, std::string(30, 'k'), std::string(20, 'l')});
  PagesHelpLayout shrunk = PagesLayHelpLine(wide, 1.0f, Bytes, Bytes);
  EXPECT_FLOAT_EQ(shrunk.scale, 0.7f);
}

}  // namespace
