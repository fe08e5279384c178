// QuennetFix.ini read as the PC fix reads it, the values taken as the port's settings take them,
// and the launcher's Lanthorn.ini lines naming the PC game's folder.
#include "quennet/quennet_ini.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

namespace ini = quennet::ini;

TEST(QuennetIni, LinesAreTrimmedCutAtCommentsAndKeyedWithoutCase) {
  // The text opens with a UTF-8 byte order mark, which has to be dropped for [Frame] to be seen as
  // a section. The unclosed "[Graphics" and the line without an equals sign add no entry.
  const ini::File f = ini::Parse(
      "\xEF\xBB\xBF[Frame]\r\n"
      "Limiter = 1\r\n"
      "; a comment\r\n"
      "  [ Graphics ]  \r\n"
      "MSAA = 4\r\n"
      "\tDisplayMode=Borderless   # the window\r\n"
      "# MSAA = 8\r\n"
      "no equals sign\r\n"
      "Screen = DISPLAY2 ; second\r\n"
      "msaa=2\r\n"
      "Empty =\r\n"
      "= no key\r\n"
      "[Graphics\n"
      "[gamepadbuttons]\n"
      "Parry=rt=lt\n"
      "[]\n"
      "nameless = yes\n");
  // Section names and keys are lowered while values keep their case, as in Borderless. A repeated
  // key keeps its last value, so msaa is 2 and not 4. Parry is split at its first equals sign,
  // which leaves "rt=lt", and "[]" leads back to the section named "".
  const ini::File want = {
      {"", {{"nameless", "yes"}}},
      {"frame", {{"limiter", "1"}}},
      {"graphics",
       {{"msaa", "2"}, {"displaymode", "Borderless"}, {"screen", "DISPLAY2"}, {"empty", ""}, {"", "no key"}}},
      {"gamepadbuttons", {{"parry", "rt=lt"}}},
  };
  EXPECT_EQ(f, want);
  EXPECT_EQ(ini::Parse("Loose=1\n[A]\nb=2"), (ini::File{{"", {{"loose", "1"}}}, {"a", {{"b", "2"}}}}))
      << "lines before any section belong to the section named \"\"";
}

TEST(QuennetIni, ValuesAreReadAndHeldToTheirRangesAndCounted) {
  const ini::File f = ini::Parse(
      "[Frame]\nTargetFPS=144\nLimiter=0\n"
      "[Graphics]\nMSAA=16\nTextureLODBias=5\nBrightness=0.1\nSharpening=-20\nDisplayMode=BORDERLESS\n"
      "ColourLook=sepia\nWidth=huge\nBias2=nan\nBias3=-inf\nVSync=2\nHUDEdges=0\nBig=99999999999999999999\n");
  ini::Reader r{f};
  int i = -1;
  EXPECT_TRUE(r.Int("frame", "targetfps", i, 0, 1000));
  EXPECT_EQ(i, 144);
  // 16 lies above the range and comes back as 8. The names are in mixed case here although Parse
  // stored them in lower case.
  EXPECT_TRUE(r.Int("Graphics", "MSAA", i, 0, 8));
  EXPECT_EQ(i, 8);
  EXPECT_TRUE(r.Int("Graphics", "Sharpening", i, 0, 100));
  EXPECT_EQ(i, 0);
  EXPECT_TRUE(r.Int("Graphics", "Width", i, 0, 16384));
  EXPECT_EQ(i, 0) << "not a number reads as 0";
  // Twenty digits do not fit an int, yet the value ends at the upper bound instead of wrapping.
  EXPECT_TRUE(r.Int("Graphics", "Big", i, 0, 500));
  EXPECT_EQ(i, 500);
  float x = 1;
  EXPECT_TRUE(r.Float("Graphics", "TextureLODBias", x, -2, 2));
  EXPECT_EQ(x, 2.0f);
  EXPECT_TRUE(r.Float("Graphics", "Brightness", x, 0.5f, 2));
  EXPECT_EQ(x, 0.5f);
  EXPECT_TRUE(r.Float("Graphics", "Bias2", x, -2, 2));
  EXPECT_EQ(x, -2.0f) << "NaN reads as the lowest";
  EXPECT_TRUE(r.Float("Graphics", "Bias3", x, -2, 2));
  EXPECT_EQ(x, -2.0f);
  bool b = false;
  EXPECT_TRUE(r.Bool("Graphics", "VSync", b));
  EXPECT_TRUE(b);
  EXPECT_TRUE(r.Bool("Graphics", "HUDEdges", b));
  EXPECT_FALSE(b);
  // Five Int, four Float and two Bool calls have succeeded, 5 + 4 + 2 = 11. Values pulled into
  // range and the unreadable Width count as well.
  const int taken = r.taken;
  EXPECT_EQ(taken, 11);
  int word = 2;
  // Word gives the index of the matching entry and ignores case, so BORDERLESS gives 1.
  EXPECT_TRUE(r.Word("Graphics", "DisplayMode", word, {"fullscreen", "borderless", "windowed"}));
  EXPECT_EQ(word, 1);
  EXPECT_FALSE(r.Word("Graphics", "ColourLook", word, {"original", "film", "vivid", "dark"}));
  EXPECT_EQ(word, 1) << "an unknown word changes nothing";
  EXPECT_EQ(r.taken, taken + 1) << "and is not counted";
  EXPECT_FALSE(r.Int("Graphics", "Missing", i, 0, 1));
  EXPECT_FALSE(r.Int("NoSection", "MSAA", i, 0, 1));
  EXPECT_EQ(r.taken, taken + 1);
  std::string s;
  EXPECT_TRUE(r.Text("graphics", "colourlook", s));
  EXPECT_EQ(s, "sepia");
}

TEST(QuennetIni, TheLauncherNamesThePcGamesFolderOnItsGameLines) {
  struct Case {
    const char* text;
    std::vector<std::string> folders;
  };
  // The key and the game's name must match as a whole, though not in case: "games" and
  // "quennet-xbox" give nothing. Matching lines add their folders in order, section lines do not
  // matter, and an empty folder is kept as "".
  const Case cases[] = {
      {"game=quennet-pc|C:\\Games\\Quennet\r\n", {"C:\\Games\\Quennet"}},
      {"  GAME = QUENNET-PC|D:\\Q  \n", {"D:\\Q"}},
      {"a line without an equals sign\ngame = quennet-xbox|E:\\X\ngames = quennet-pc|F:\\\n", {}},
      {"[Lanthorn]\ngame=quennet-pc|A\ngame=quennet-pc|B\n", {"A", "B"}},
      {"game=quennet-pc|", {""}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ini::PcFolders(c.text), c.folders) << c.text;
}

}  // namespace
