// What the PC edition's Display and Graphics tabs offer, on display lists built from what Windows
// would report: resolutions, render sizes, frame rates and their notes, the choice boxes' indexes,
// the field of view in degrees and the recommended preset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fix/displays.h"
#include "fix/pages/page_rules.h"

namespace {

// One display as Windows reports it: its current mode and its modes, each at the given rates.
DisplayInfo Screen(int width, int height, int rate, const std::vector<std::vector<int>>& modes) {
  RawDisplay raw;
  raw.deviceName = "\\\\.\\DISPLAY1";
  raw.adapterDescription = "Adapter";
  raw.primary = true;
  raw.width = width, raw.height = height, raw.frequency = rate;
  for (const std::vector<int>& m : modes) {
    // The first two numbers of a mode are its size and the rest its rates, so {1920, 1080, 60,
    // 144} would give two raw modes. The depth is 32 because BuildDisplayList drops 16-bit modes.
    for (size_t i = 2; i < m.size(); ++i) raw.modes.push_back({32, m[0], m[1], m[i]});
  }
  // Going through BuildDisplayList means the tests see filtered and sorted modes. A mode larger
  // than the screen has to be at least as fast as the given rate, or it is gone before a test can
  // use it.
  return BuildDisplayList({raw})[0];
}

// Keeps only the shown texts, so one comparison checks both the entries and their order.
std::vector<std::string> Texts(const std::vector<SizeChoice>& list) {
  std::vector<std::string> out;
  for (const SizeChoice& c : list) out.push_back(c.text);
  return out;
}

}  // namespace

TEST(FixPages, ResolutionLists) {
  // The modes are given out of order so that the result shows the sorting. 5120 x 2880 survives
  // because its 60 Hz is no slower than the screen's.
  const DisplayInfo wide = Screen(2560, 1440, 60, {{1920, 1080, 60}, {2560, 1440, 60}, {5120, 2880, 60},
                                                   {1280, 1024, 60}, {1680, 1050, 60}});
  using List = std::vector<std::string>;
  EXPECT_EQ(Texts(ResolutionChoices(wide, 1)),
            (List{"2560 x 1440  (screen)", "5120 x 2880  16:9  (supersampling)", "1920 x 1080  16:9",
                  "1680 x 1050  16:10", "1280 x 1024"}))
      << "fullscreen: largest first, the screen's own size once, the larger one as supersampling";
  EXPECT_EQ(Texts(ResolutionChoices(wide, 0)),
            (List{"2560 x 1440  (screen)", "1920 x 1080  16:9", "1680 x 1050  16:10", "1280 x 1024"}))
      << "borderless: nothing larger than the screen";

  const DisplayInfo ultrawide = Screen(3440, 1440, 60, {{3440, 1440, 60}, {1920, 1080, 60}, {1440, 1080, 60}});
  // Mode 2 is windowed. The display's modes come first and the fixed window sizes after them, so
  // 1920 x 1080 appears once, as a mode.
  EXPECT_EQ(Texts(ResolutionChoices(ultrawide, 2)),
            (List{"3440 x 1440  (screen)", "1920 x 1080  16:9", "1440 x 1080  4:3", "2560 x 720  32:9 super ultrawide",
                  "2560 x 1080  21:9 ultrawide", "2560 x 1440  16:9", "1600 x 900  16:9", "1280 x 720  16:9"}))
      << "windowed: the window sizes that fit and are neither the screen's size nor one of its modes";
  const DisplayInfo withMode = Screen(3440, 1440, 60, {{3440, 1440, 60}, {2560, 1080, 60}});
  for (const SizeChoice& c : ResolutionChoices(withMode, 2))
    EXPECT_FALSE(c.windowSize && c.width == 2560 && c.height == 1080) << "a listed mode is not a window size too";

  // A stored size of 0 x 0 means the screen's own size. Other sizes are shown here without the
  // shape that the list adds.
  EXPECT_EQ(ResolutionPreview(wide, 0, 0), "2560 x 1440  (screen)");
  EXPECT_EQ(ResolutionPreview(wide, 1920, 1080), "1920 x 1080");
}

TEST(FixPages, TheSizeAfterAModeChange) {
  const DisplayInfo d = Screen(2560, 1440, 60, {{1920, 1080, 60}, {2560, 1440, 60}, {5120, 2880, 60}});
  struct Case {
    int mode, width, height, expectedWidth;
  };
  // The size is kept if the new mode can show it and otherwise becomes 0 x 0. So 1600 x 900, which
  // isn't a mode of this display, survives only in a window.
  const Case cases[] = {
      {1, 1920, 1080, 1920}, {1, 1600, 900, 0},  // fullscreen needs a mode
      {0, 5120, 2880, 0},    {0, 1600, 900, 0},  {0, 1920, 1080, 1920},  // borderless: a mode within the screen
      {2, 5120, 2880, 0},    {2, 1600, 900, 1600},  // windowed: any size within the screen
  };
  for (const Case& c : cases) {
    int w = c.width, h = c.height;
    // Width and height are changed in place and are reset together, never one alone.
    SizeAfterModeChange(d, c.mode, w, h);
    EXPECT_EQ(w, c.expectedWidth) << c.mode << " " << c.width;
    EXPECT_EQ(h, c.expectedWidth ? c.height : 0);
  }
}

TEST(FixPages, RenderSizeCap) {
  // 200% would be 7680 x 4320, which is cut to 5414 x 3046. At 141% the plain calculation, 5414.4
  // x 3045.6, already lands on that size, so nothing is cut and the note is left out.
  EXPECT_EQ(RenderScaleText(200, 3840, 2160, true), "200%  (5414 x 3046)  - the most this game can use");
  EXPECT_EQ(RenderScaleText(200, 1920, 1080, true), "200%  (3840 x 2160)");
  EXPECT_EQ(RenderScaleText(100, 1920, 1080, true), "100% (screen's own)  (1920 x 1080)");
  EXPECT_EQ(RenderScaleText(100, 1920, 1080, false), "100%  (1920 x 1080)");
  // 75% of 1366 is 1024.5, which has to become the even 1024.
  EXPECT_EQ(RenderScaleText(75, 1366, 768, false), "75%  (1024 x 576)") << "even sizes";
  EXPECT_EQ(RenderScaleText(141, 3840, 2160, false), "141%  (5414 x 3046)") << "the cap itself is no note";
}

TEST(FixPages, FrameRates) {
  using Rates = std::vector<int>;
  // With vsync on, the choices end at the display's highest rate, and that rate is added if the
  // fixed list lacks it. Without vsync the whole list is offered whatever the display can do.
  EXPECT_EQ(FrameRateChoices(true, 60), (Rates{30, 60}));
  EXPECT_EQ(FrameRateChoices(true, 75), (Rates{30, 60, 75})) << "the screen's own rate added";
  EXPECT_EQ(FrameRateChoices(true, 144), (Rates{30, 60, 90, 120, 144}));
  EXPECT_EQ(FrameRateChoices(false, 60), (Rates{30, 60, 90, 120, 144, 165, 180, 240}));
  EXPECT_EQ(FrameRateText(60), "60 fps  (original)");
  EXPECT_EQ(FrameRateText(30), "30 fps  (if an event won't trigger)");
  EXPECT_EQ(FrameRateText(75), "75 fps");

  struct Case {
    bool vsync, fullscreen;
    int fps, highest, screenRate;
    const char* note;
    int colour;
  };
  // 144 divided by 60 is 2.4, hence the uneven note, while 72 goes in exactly twice. Colour 1 is
  // used only where vsync holds the game below the chosen rate. In the last case the highest rate
  // is 144, but the note names the 60 Hz that fullscreen will use.
  const Case cases[] = {
      {false, false, 60, 144, 144,
       "Your screen runs at 144 Hz; 60 fps won't divide evenly into it, so motion may be slightly uneven.", 0},
      {false, false, 72, 144, 144, "Your screen runs at 144 Hz - 72 fps fits it evenly.", 0},
      {false, false, 144, 144, 144, "Your screen runs at 144 Hz - 144 fps fits it evenly.", 0},
      {true, false, 120, 60, 60, "Above this screen's 60 Hz - the game will run at 60 fps.", 1},
      {true, true, 60, 144, 60, "Screen will run at 60 Hz.", 0},
  };
  for (const Case& c : cases) {
    PageNote n = FrameRateNote(c.vsync, c.fullscreen, c.fps, c.highest, c.screenRate);
    EXPECT_EQ(n.text, c.note);
    EXPECT_EQ(n.colour, c.colour) << c.note;
  }
}

TEST(FixPages, ChoiceIndexesAndSliders) {
  // A level that isn't offered, such as 3 or 16, shows as the first choice instead of the nearest
  // one.
  const int msaa[][2] = {{0, 0}, {1, 0}, {2, 1}, {3, 0}, {4, 2}, {8, 3}, {16, 0}};
  for (const auto& m : msaa) EXPECT_EQ(MsaaIndex(m[0]), m[1]) << m[0];
  // Filtering rounds down to a power of two, so 3 shows as 2x and 12 as 8x. Anything above 16
  // shows as 16x.
  const int filtering[][2] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {8, 3}, {12, 3}, {16, 4}, {64, 4}};
  for (const auto& f : filtering) EXPECT_EQ(AnisotropicIndex(f[0]), f[1]) << f[0];
  EXPECT_EQ(PowerOfIndex(AnisotropicIndex(12)), 8) << "12 in the file shows 8x; picking 8x stores 8";
  EXPECT_EQ(PowerOfIndex(0), 0);
  EXPECT_EQ(PowerOfIndex(4), 16);
  EXPECT_EQ(TextureSharpness(-0.5f), 50);
  EXPECT_EQ(TextureSharpness(0.0f), 0);
  // The slider is the bias times -100, rounded: -0.335 gives 33.5 and so 34. LodBiasOfSharpness
  // goes the other way.
  EXPECT_EQ(TextureSharpness(-0.335f), 34);
  EXPECT_FLOAT_EQ(LodBiasOfSharpness(75), -0.75f);
  // These texts are printf formats, so a percent sign that is to be shown must be doubled. At 100
  // the format holds the number itself and takes no value.
  EXPECT_STREQ(DamageFormat(100), "100%%  (game's own)");
  EXPECT_STREQ(DamageFormat(250), "%d%%");
}

TEST(FixPages, FieldOfViewInDegrees) {
  struct Case {
    int percent;
    bool widescreen;
    const char* text;
  };
  // The numbers agree with the percentage scaling the vertical angle. 60 degrees across at 4:3 is
  // about 46.8 high, and 150% of that is 70.2. Seen across, this is 86 degrees at 4:3 and 103 at
  // 16:9. Multiplying the shown angle would give 90 instead of 86.
  const Case cases[] = {
      {100, false, "60\xC2\xB0  (game's own)"},
      {100, true, "75\xC2\xB0  (game's own)"},
      {150, true, "103\xC2\xB0"},
      {150, false, "86\xC2\xB0"},
  };
  for (const Case& c : cases) EXPECT_EQ(FieldOfViewText(c.percent, 1920, 1080, c.widescreen), c.text);
  EXPECT_EQ(FieldOfViewText(100, 1024, 1280, true), "60\xC2\xB0  (game's own)") << "narrower than 4:3 counts as 4:3";
}

TEST(FixPages, RecommendedPreset) {
  struct Case {
    int tier, width, refresh, preset;
  };
  // The limits for preset 3 are inclusive: tier 3 gets it at 2560 wide and 120 Hz, but 121 Hz or a
  // width of 3440 lowers it to 2. Tiers 1 and 2 get preset 2 at 1920 and 60 Hz, and tier 0 gets
  // preset 1.
  const Case cases[] = {{0, 3840, 144, 1}, {1, 1920, 60, 2}, {2, 1920, 60, 2}, {3, 2560, 120, 3},
                        {3, 2560, 121, 2}, {3, 3440, 60, 2}, {3, 1920, 60, 3}};
  for (const Case& c : cases) EXPECT_EQ(RecommendedPreset(c.tier, c.width, c.refresh), c.preset) << c.tier;
}
