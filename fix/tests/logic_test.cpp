// The fix's rules apart from Windows: display-mode choice, side bars and the shell classifier,
// the Vulkan verdict, the limiter's wait, schedule and statistics with a made-up clock, the stall
// report's groups, movie rules and the logo skipper's timing, path rules and the fade report's
// arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "data_paths.h"
#include "display_mode.h"
#include "fade_rules.h"
#include "limiter_core.h"
#include "movies_logic.h"
#include "vulkan_choice.h"

namespace {

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

bool Has(const ModeChoice& c, const std::string& line) {
  for (const std::string& l : c.lines)
    if (l == line) return true;
  return false;
}

// A 1920 x 1080 (60 Hz) monitor with a few modes, listed as drivers list them.
ModeRequest Monitor() {
  ModeRequest r;
  r.modes = {{640, 480, 60, true},    {800, 600, 60, true},    {1024, 768, 60, true},   {1024, 768, 75, true},
             {1280, 720, 60, true},   {1280, 720, 60, false},  {1600, 1200, 60, true},  {1920, 1080, 50, true},
             {1920, 1080, 60, true},  {1920, 1080, 144, true}, {2560, 1440, 60, false}, {3840, 2160, 30, true}};
  return r;
}

}  // namespace

TEST(DisplayModeChoice, Table) {
  struct Case {
    const char* name;
    uint32_t desktopW, desktopH;
    int width, height, refresh, mode, scale;
    uint32_t renderW, renderH, shownW, shownH, rate;
    int finalMode;
    uint32_t cap;
    std::vector<std::string> lines;  // lines that must be among the choice's
  };
  const Case cases[] = {
      {"desktop", 1920, 1080, 0, 0, 0, 0, 100, 1920, 1080, 1920, 1080, 60, 0, 60,
       {"graphics: desktop 1920x1080 @ 60Hz; monitor modes: 1024x768 1280x720 1600x1200 1920x1080 3840x2160",
        "graphics: game will render at 1920x1080, borderless"}},
      {"larger than the desktop", 1920, 1080, 2560, 1440, 0, 0, 100, 1920, 1080, 1920, 1080, 60, 0, 60,
       {"graphics: 2560x1440 is not a mode this monitor supports; using the desktop resolution 1920x1080"}},
      {"not offered, borderless", 1920, 1080, 1600, 900, 0, 0, 100, 1600, 900, 1600, 900, 60, 0, 60,
       {"graphics: 1600x900 is not a monitor mode; fine for borderless"}},
      {"not offered, windowed", 1920, 1080, 1600, 900, 0, 2, 100, 1600, 900, 1600, 900, 60, 2, 60,
       {"graphics: 1600x900 is not a monitor mode; fine for a window"}},
      {"not offered, fullscreen", 1920, 1080, 1600, 900, 0, 1, 100, 1920, 1080, 1920, 1080, 60, 1, 60,
       {"graphics: 1600x900 is not a mode this monitor supports; using the desktop resolution 1920x1080",
        "graphics: fullscreen refresh rate 60Hz"}},
      {"odd and too small", 1920, 1080, 639, 481, 0, 2, 100, 1920, 1080, 1920, 1080, 60, 2, 60,
       {"graphics: 639x481 is not a mode this monitor supports; using the desktop resolution 1920x1080"}},
      {"odd size kept", 1920, 1080, 1001, 599, 0, 2, 100, 1001, 599, 1001, 599, 60, 2, 60, {}},
      {"a rate offered", 1920, 1080, 1920, 1080, 144, 1, 100, 1920, 1080, 1920, 1080, 144, 1, 144,
       {"graphics: fullscreen refresh rate 144Hz"}},
      {"a rate not offered", 1920, 1080, 1024, 768, 120, 1, 100, 1024, 768, 1024, 768, 75, 1, 75,
       {"graphics: 120 Hz is not offered at 1024x768; using 75 Hz"}},
      {"scale 150 at 4K", 3840, 2160, 0, 0, 0, 0, 150, 5414, 3046, 3840, 2160, 60, 0, 60,
       {"graphics: render resolution 150% of 3840x2160 is too large for this 32-bit game; using 141%",
        "graphics: render resolution 141%: drawn at 5414x3046, shown at 3840x2160"}},
      {"scale 50 windowed", 1920, 1080, 1024, 600, 0, 2, 50, 512, 300, 1024, 600, 60, 2, 60,
       {"graphics: render resolution 50%: drawn at 512x300, shown at 1024x600"}},
      {"scale 50 at the smallest", 1920, 1080, 640, 480, 0, 2, 50, 320, 240, 640, 480, 60, 2, 60, {}},
      {"scale 75 rounds, then makes even", 1920, 1080, 1001, 599, 0, 0, 75, 750, 448, 1920, 1080, 60, 0, 60,
       {"graphics: render resolution 75%: drawn at 750x448, shown at 1920x1080"}},
      {"scale 200 fullscreen at the desktop", 1920, 1080, 0, 0, 0, 1, 200, 3840, 2160, 1920, 1080, 60, 0, 60,
       {"graphics: render resolution 200%: shown borderless instead of fullscreen (fullscreen can't scale the "
        "picture)",
        "graphics: game will render at 3840x2160, borderless"}},
      {"scale 200 fullscreen elsewhere", 1920, 1080, 1280, 720, 0, 1, 200, 1280, 720, 1280, 720, 60, 1, 60,
       {"graphics: render resolution 200% needs fullscreen at the desktop's own 1920x1080 @ 60Hz; staying fullscreen "
        "at 100%"}},
  };
  for (const Case& c : cases) {
    ModeRequest r = Monitor();
    r.desktopWidth = c.desktopW, r.desktopHeight = c.desktopH;
    r.width = c.width, r.height = c.height, r.refreshRate = c.refresh, r.displayMode = c.mode, r.renderScale = c.scale;
    if (c.desktopW == 3840) r.modes.push_back({3840, 2160, 60, true});
    ModeChoice m = ChooseDisplayMode(r);
    SCOPED_TRACE(std::string(c.name) + "\n" + Joined(m.lines));
    EXPECT_EQ(m.renderWidth, c.renderW);
    EXPECT_EQ(m.renderHeight, c.renderH);
    EXPECT_EQ(m.shownWidth, c.shownW);
    EXPECT_EQ(m.shownHeight, c.shownH);
    EXPECT_EQ(m.refresh, c.rate);
    EXPECT_EQ(m.displayMode, c.finalMode);
    EXPECT_EQ(m.capRefresh, c.cap);
    for (const std::string& line : c.lines) EXPECT_TRUE(Has(m, line)) << line;
  }
}

TEST(DisplayModeChoice, ScaleOnlyWithGraphicsOnAndNoCapWithoutVSync) {
  ModeRequest r = Monitor();
  r.renderScale = 50;
  r.enabled = false;
  r.vsync = false;
  ModeChoice m = ChooseDisplayMode(r);
  EXPECT_EQ(m.renderWidth, 1920u);
  EXPECT_EQ(m.capRefresh, 0u);
}

TEST(DisplayModeChoice, ModeListSkipsRepeatsSmallWidthsAndStopsWhenLong) {
  ModeRequest r;
  for (uint32_t w = 1000; w < 1300; ++w) {
    r.modes.push_back({w, 700, 60, true});
    r.modes.push_back({w, 700, 75, true});  // the same size again
  }
  ModeChoice m = ChooseDisplayMode(r);
  const std::string head = "graphics: desktop 1920x1080 @ 60Hz; monitor modes:";
  std::string list = m.lines[0].substr(head.size());
  EXPECT_EQ(list.substr(0, 18), " 1024x700 1025x700");
  EXPECT_LE(list.size(), 1023u);
  EXPECT_GT(list.size(), 1000u);
  EXPECT_EQ(list.find("1024x700 1024x700"), std::string::npos);
}

TEST(SideBars, WidthsFollowTheConstantAboveSixteenByNine) {
  EXPECT_EQ(SideBarWidth(2560, 1080), 319);
  EXPECT_EQ(SideBarWidth(3440, 1440), 439);
  EXPECT_EQ(SideBarWidth(1920, 1080), 0);
  EXPECT_EQ(SideBarWidth(1920, 1200), 0);
  EXPECT_EQ(SideBarWidth(1930, 1080), 0);  // 1.787: not wider than 1.7877778
  EXPECT_EQ(SideBarWidth(640, 0), 0);
}

TEST(ShellOverWindow, ClassesAndProcesses) {
  EXPECT_TRUE(IsShellOverWindow("Shell_TrayWnd", ""));
  EXPECT_TRUE(IsShellOverWindow("Shell_SecondaryTrayWnd", "x.exe"));
  EXPECT_TRUE(IsShellOverWindow("Windows.UI.Core.CoreWindow", "C:\\Windows\\SystemApps\\StartMenuExperienceHost.exe"));
  EXPECT_TRUE(IsShellOverWindow("XamlExplorerHostIslandWindow", "c:\\windows\\searchhost.EXE"));
  EXPECT_TRUE(IsShellOverWindow("Windows.UI.Core.CoreWindow", "SearchApp.exe"));
  EXPECT_FALSE(IsShellOverWindow("Windows.UI.Core.CoreWindow", "C:\\Program Files\\Calculator.exe"));
  EXPECT_FALSE(IsShellOverWindow("Notepad", "C:\\Windows\\StartMenuExperienceHost.exe"));
}

TEST(VulkanVerdict, BestDeviceAndItsLine) {
  auto device = [](const char* name, uint32_t major, uint32_t minor, bool listed, std::vector<std::string> ext) {
    VulkanDeviceInfo d;
    d.name = name;
    d.apiVersion = major << 22 | minor << 12;
    d.extensionsListed = listed;
    d.extensions = std::move(ext);
    return d;
  };
  const std::vector<std::string> all = {"VK_EXT_depth_clip_enable", "VK_KHR_robustness2", "VK_EXT_transform_feedback"};
  struct Case {
    std::vector<VulkanDeviceInfo> devices;
    bool enumerated, suitable;
    const char* line;
  };
  const Case cases[] = {
      {{}, true, false, "graphics: no Vulkan 1.4 graphics device (best: none, Vulkan 0.0), as the Vulkan renderer (DXVK 3) needs"},
      {{device("lavapipe", 1, 3, false, {})}, true, false,
       "graphics: no Vulkan 1.4 graphics device (best: lavapipe, Vulkan 1.3), as the Vulkan renderer (DXVK 3) needs"},
      {{device("old", 1, 2, false, {}), device("newer", 1, 3, false, {})}, true, false,
       "graphics: no Vulkan 1.4 graphics device (best: newer, Vulkan 1.3), as the Vulkan renderer (DXVK 3) needs"},
      {{device("gpu", 1, 4, true, {"VK_EXT_robustness2"})}, true, false,
       "graphics: gpu has Vulkan 1.4 but lacks what DXVK 3 needs: VK_EXT_depth_clip_enable VK_EXT_transform_feedback"},
      {{device("gpu", 1, 4, true, all)}, true, true, "graphics: Vulkan device for DXVK: gpu (Vulkan 1.4)"},
      // A suitable device wins over a newer unsuitable one; unlisted extensions count as there.
      {{device("new", 1, 5, true, {}), device("ok", 1, 4, false, {})}, true, true,
       "graphics: Vulkan device for DXVK: ok (Vulkan 1.4)"},
      {{device("gpu", 1, 4, true, all)}, false, false,
       "graphics: no Vulkan 1.4 graphics device (best: none, Vulkan 0.0), as the Vulkan renderer (DXVK 3) needs"},
  };
  for (const Case& c : cases) {
    VulkanVerdict v = JudgeVulkanDevices(c.devices, c.enumerated);
    EXPECT_EQ(v.suitable, c.suitable) << c.line;
    EXPECT_EQ(v.line, c.line);
  }
}

namespace {

// A counter at 10 MHz; the timer wakes `late` ticks after its due time.
class FakeClock : public LimiterClock {
 public:
  int64_t now = 1000000;
  int64_t late = 0;
  bool timer = true;
  int timerWaits = 0, sleeps = 0, pauses = 0;
  int64_t Now() override { return now; }
  bool WaitTimer(int64_t hundredNs) override {
    if (!timer) return false;
    ++timerWaits;
    now += hundredNs + late;
    return true;
  }
  void SleepOne() override {
    ++sleeps;
    now += 10000;
  }
  void Pause() override {
    ++pauses;
    now += 10;
  }
};

constexpr int64_t kFrequency = 10000000;

}  // namespace

TEST(LimiterWait, SleepsAllButTheMarginThenSpins) {
  FakeClock clock;
  LimiterWait wait(&clock, kFrequency, true);
  wait.SetSpinMicroseconds(1000);
  int64_t deadline = clock.now + 166667;
  wait.Until(deadline);
  EXPECT_GE(clock.now, deadline);
  EXPECT_LT(clock.now, deadline + 100);
  EXPECT_EQ(clock.timerWaits, 1);
  EXPECT_EQ(wait.lateness(), 9899);  // the first estimate (the spin) falls by 1% and a tick when on time
  EXPECT_GT(clock.pauses, 0);

  // A timer 3 ms late raises the estimate to that; with a high-resolution timer the margin
  // then stays at the spin.
  clock.late = 30000;
  wait.Until(clock.now + 166667);
  EXPECT_EQ(wait.lateness(), 30000);
  // Without a timer: 1 ms sleeps, then the spin.
  FakeClock none;
  none.timer = false;
  LimiterWait sleeper(&none, kFrequency, false);
  sleeper.SetSpinMicroseconds(0);
  int64_t target = none.now + 50000;
  sleeper.Until(target);
  EXPECT_GE(none.now, target);
  EXPECT_EQ(none.sleeps, 5);
  EXPECT_EQ(none.pauses, 0);  // spin 0: the deadline is checked at once
}

TEST(LimiterSchedule, LateFramesRestartFromNow) {
  const int64_t period = kFrequency / 60;
  LimiterSchedule s(kFrequency);
  bool late = true;
  EXPECT_EQ(s.Begin(1000, period, &late), 0);  // no deadline yet: the base is now
  EXPECT_FALSE(late);
  EXPECT_EQ(s.Begin(2000, period, &late), 1000 + period);  // early: wait for the deadline
  EXPECT_FALSE(late);
  // 0.4 ms past the deadline: on time, the next deadline one period after the missed one.
  int64_t d = 1000 + 2 * period;
  EXPECT_EQ(s.Begin(d + 4000, period, &late), 0);
  EXPECT_FALSE(late);
  // More than 0.5 ms past: late, and the schedule starts again from that frame.
  int64_t missed = d + period;
  EXPECT_EQ(s.Begin(missed + 5001, period, &late), 0);
  EXPECT_TRUE(late);
  EXPECT_EQ(s.Begin(missed + 5002, period, &late), missed + 5001 + period);
}

TEST(LimiterStats, ReportListsAndResets) {
  static LimiterStats stats;
  stats.Start(0);
  const uint32_t expected = LimiterExpectedMicroseconds(60);
  EXPECT_EQ(expected, 16666u);
  EXPECT_EQ(LimiterExpectedMicroseconds(0), 16666u);
  int listed = 0;
  for (int i = 0; i < 100; ++i) listed += stats.AddFrame(16666, expected);
  for (int i = 0; i < 25; ++i) listed += stats.AddFrame(40000, expected);  // slow
  listed += stats.AddFrame(20000, expected);                               // off by more than 2 ms, not slow
  EXPECT_EQ(listed, 20);
  EXPECT_FALSE(LimiterStats::IsSlow(8999, 1000));  // under 9 ms is never slow
  EXPECT_FALSE(LimiterStats::IsSlow(30000, 16666));
  stats.CountLate();
  auto lines = stats.Report(2 * kFrequency, kFrequency, true, expected, 1.25);
  ASSERT_EQ(lines.size(), 2u);
  // 126 frames in 2 s; p99 is the element at 126 * 99 / 100 = 124 of the sorted times.
  EXPECT_EQ(lines[0],
            "frames=126 fps=63.00 avg=21.322ms min=16.666ms max=40.000ms p99=40.000ms off-by-2ms=26 late=1 slow=25 "
            "timer-late=1.25ms");
  EXPECT_EQ(lines[1], "(5 more slow frames not listed)");
  EXPECT_TRUE(stats.empty());
  EXPECT_TRUE(stats.Report(3 * kFrequency, kFrequency, true, expected, 0).empty());
  // A new interval from the report on; the limiter off counts nothing off.
  stats.AddFrame(30000, expected);
  lines = stats.Report(3 * kFrequency, kFrequency, false, expected, 0);
  EXPECT_EQ(lines[0],
            "frames=1 fps=1.00 avg=30.000ms min=30.000ms max=30.000ms p99=30.000ms off-by-2ms=0 late=0 slow=0 "
            "timer-late=0.00ms");
}

TEST(LimiterStats, KeepsAtMost16384Times) {
  static LimiterStats stats;
  stats.Start(0);
  for (int i = 0; i < 20000; ++i) stats.AddFrame(i < 16384 ? 1000 : 900000, 16666);
  auto lines = stats.Report(kFrequency, kFrequency, false, 16666, 0);
  // Every frame is counted, the kept times are the first 16,384.
  EXPECT_EQ(lines[0].substr(0, 50), "frames=20000 fps=20000.00 avg=1.000ms min=1.000ms ");
}

TEST(LimiterLines, SlowFrameAndStallGroups) {
  SlowFrame f = {123456, 100.04, 3.25, 20.1, 2, 15, 3500, 120, 80, 4, 1, 9, "level01.scw"};
  EXPECT_EQ(SlowFrameLine(f),
            "slow frame 123.5 ms: game 100.0, present 3.2, after 20.1 | files 2 (level01.scw) read 15 KB in 3.5 ms | "
            "draws 120 (3D 80) | new textures 4, new buffers 1 | 2D copies 9 KB");
  std::vector<StallSample> samples = {
      {0x482A60, {0x48291F, 0, 0}}, {0x482A62, {0x48291F, 0, 0}}, {0x482A60, {0x48291F, 1, 2}},
      {0x7B000000, {0x482A66, 0x48291F, 0}}, {0x482A60, {0x482000, 0, 0}}, {0x482A62, {0x48291F, 0, 0}},
      {0x1, {0, 0, 0}}, {0x2, {0, 0, 0}}, {0x482A62, {0x48291F, 0, 0}},
  };
  auto groups = StallGroups(samples.data(), static_cast<int>(samples.size()));
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups[0].sample.ip, 0x482A62u);
  EXPECT_EQ(groups[0].count, 3);
  EXPECT_EQ(groups[1].sample.ip, 0x482A60u);  // the first of the pair, its words as first seen
  EXPECT_EQ(groups[1].count, 2);
  EXPECT_EQ(groups[1].sample.words[1], 0u);
  EXPECT_EQ(groups[2].count, 1);
  EXPECT_EQ(groups[2].sample.ip, 0x7B000000u);  // first found among equals
  EXPECT_TRUE(StallGroups(samples.data(), 0).empty());
}

TEST(Movies, NamesAndFits) {
  char name[64];
  MovieName("Data\\Movies\\INTRO_FMV.bik", name);
  EXPECT_STREQ(name, "intro_fmv.bik");
  MovieName("a/b/LOGOS.BIK", name);
  EXPECT_STREQ(name, "logos.bik");
  MovieName(("x\\" + std::string(100, 'M')).c_str(), name);
  EXPECT_EQ(std::string(name), std::string(63, 'm'));
  struct Case {
    const char* name;
    MovieFitMode mode;
    MovieFit fit;
  };
  const Case cases[] = {
      {"intro_fmv.bik", kFitAuto, kMovieFilm},         {"intro_fmv.bik", kFitStretch, kMovieStretched},
      {"intro_fmv.bik", kFitFourByThree, kMovieFourByThree}, {"attrfmv.bik", kFitAuto, kMovieFourByThree},
      {"logos.bik", kFitAuto, kMovieFilm},             {"level1.bik", kFitAuto, kMovieFourByThree},
      {"level1.bik", kFitStretch, kMovieStretched},    {"level1.bik", kFitFourByThree, kMovieFourByThree},
  };
  for (const Case& c : cases) EXPECT_EQ(MovieFitFor(c.name, c.mode), c.fit) << c.name << " " << c.mode;
  EXPECT_TRUE(MovieReplacementAllowed("intro_fmv.bik"));
  EXPECT_FALSE(MovieReplacementAllowed(""));
  EXPECT_FALSE(MovieReplacementAllowed("..intro.bik"));
  EXPECT_FALSE(MovieReplacementAllowed("c:intro.bik"));
}

TEST(Movies, ClockHoldsBackTheFirstPart) {
  float budget = 0.5f, clock = 0;
  std::vector<float> seen;
  for (int i = 0; i < 8; ++i) seen.push_back(clock = MovieClockStep(clock, 0.1f, &budget));
  EXPECT_NEAR(seen[3], 0.0f, 1e-6);
  EXPECT_NEAR(seen[4], 0.0f, 1e-6);
  EXPECT_NEAR(seen[5], 0.1f, 1e-6);
  EXPECT_NEAR(seen[7], 0.3f, 1e-6);
  budget = 0.05f;
  EXPECT_NEAR(MovieClockStep(1.0f, 0.1f, &budget), 1.05f, 1e-6);  // part of a frame held back
  EXPECT_NEAR(MovieClockStep(1.0f, -0.1f, &budget), 0.9f, 1e-6);  // a negative time is not held back
}

TEST(LogoSkipper, PressesFourTimesASecondWhileMoviePicturesAreDrawn) {
  LogoSkipper s(true, 300);
  s.Start(1000);
  std::vector<std::pair<uint32_t, int>> presses;
  for (uint32_t t = 1000; t <= 2600; t += 10) {
    int r = s.Poll(t, true);
    if (r) presses.push_back({t, r});
  }
  // Nothing before 300 + 200 ms; then press, release at the next poll, wait 250 ms.
  ASSERT_GE(presses.size(), 8u);
  EXPECT_EQ(presses[0], (std::pair<uint32_t, int>{1500, 1}));
  EXPECT_EQ(presses[1], (std::pair<uint32_t, int>{1510, -1}));
  EXPECT_EQ(presses[2], (std::pair<uint32_t, int>{1760, 1}));
  EXPECT_EQ(presses[3], (std::pair<uint32_t, int>{1770, -1}));
  // No movie picture recently: it waits, then goes on.
  EXPECT_EQ(s.Step(3000, false), 0);
  EXPECT_EQ(s.Step(3000, true), 1);
  // Another movie stops it; so do 60 s.
  s.Stop();
  EXPECT_EQ(s.Step(3000, true), -1);
  s.Start(0);
  EXPECT_EQ(s.Step(60001, true), -1);
  EXPECT_FALSE(s.active());
}

TEST(LogoSkipper, WithoutTheRendererOnePressAfter200ms) {
  LogoSkipper s(false, 0);
  s.Start(5000);
  int presses = 0, releases = 0;
  uint32_t first = 0;
  for (uint32_t t = 5000; t < 8000; t += 10) {
    int r = s.Poll(t, false);
    if (r == 1 && !presses++) first = t;
    releases += r == -1;
  }
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(releases, 1);
  EXPECT_EQ(first, 5200u);
  EXPECT_FALSE(s.active());
}

TEST(DataPaths, Rules) {
  EXPECT_STREQ(DataPathPart("data\\x.dds"), "data\\x.dds");
  EXPECT_STREQ(DataPathPart("C:\\Game\\DATA\\tex\\x.dds"), "DATA\\tex\\x.dds");
  EXPECT_STREQ(DataPathPart("./Data\\a"), "Data\\a");
  EXPECT_EQ(DataPathPart("C:\\Game\\MyData\\x"), nullptr);
  EXPECT_EQ(DataPathPart("data/x"), nullptr);
  EXPECT_EQ(DataPathPart("data"), nullptr);
  EXPECT_EQ(DataPathPart(""), nullptr);
  EXPECT_TRUE(PathHasParentStep("data\\..\\..\\x"));
  EXPECT_TRUE(PathHasParentStep("data\\a/.."));
  EXPECT_TRUE(PathHasParentStep(".."));
  EXPECT_FALSE(PathHasParentStep("data\\..x\\y..\\z"));
  EXPECT_FALSE(PathHasParentStep("data\\.\\x"));
  EXPECT_STREQ(PathBaseName("a\\b/c.scw"), "c.scw");
  EXPECT_STREQ(PathBaseName("c.scw"), "c.scw");
  EXPECT_TRUE(IsLevelScene("data\\game\\level01.SCW"));
  EXPECT_TRUE(IsLevelScene("C:\\q\\Data\\GAME\\a.scw"));
  EXPECT_FALSE(IsLevelScene("data\\game\\GlobScen.scw"));
  EXPECT_FALSE(IsLevelScene("data\\game\\loadonce.SCW"));
  EXPECT_FALSE(IsLevelScene("data\\games\\level01.scw"));
  EXPECT_FALSE(IsLevelScene("game\\level01.scw"));  // "game" must stand between separators
  EXPECT_FALSE(IsLevelScene("data\\game\\.scw"));   // 4 characters
  EXPECT_FALSE(IsLevelScene(("data\\game\\" + std::string(28, 'x') + ".scw").c_str()));  // 32
  EXPECT_TRUE(IsLevelScene(("data\\game\\" + std::string(27, 'x') + ".scw").c_str()));   // 31
  EXPECT_TRUE(DataModNameAllowed(L"Better Textures"));
  EXPECT_FALSE(DataModNameAllowed(L""));
  EXPECT_FALSE(DataModNameAllowed(L"DATA"));
  EXPECT_FALSE(DataModNameAllowed(L".hidden"));
  EXPECT_FALSE(DataModNameAllowed(L"a\\b"));
  EXPECT_FALSE(DataModNameAllowed(L"c:x"));
  EXPECT_FALSE(DataModNameAllowed(std::wstring(64, L'x').c_str()));
  EXPECT_TRUE(DataModNameAllowed(std::wstring(63, L'x').c_str()));
}

TEST(FadeRules, DiffuseOffsetKeyAndCamera) {
  EXPECT_EQ(FvfDiffuseOffset(0x042), 12);   // XYZ | DIFFUSE
  EXPECT_EQ(FvfDiffuseOffset(0x044), 16);   // XYZRHW | DIFFUSE
  EXPECT_EQ(FvfDiffuseOffset(0x052), 24);   // XYZ | NORMAL | DIFFUSE
  EXPECT_EQ(FvfDiffuseOffset(0x046), 16);   // XYZB1
  EXPECT_EQ(FvfDiffuseOffset(0x04E), 32);   // XYZB5
  EXPECT_EQ(FvfDiffuseOffset(0x072), 28);   // XYZ | NORMAL | PSIZE | DIFFUSE
  EXPECT_EQ(FvfDiffuseOffset(0x142), 12);   // the game's 2D vertices
  EXPECT_EQ(FvfDiffuseOffset(0x1C4), 16);   // movie pictures
  EXPECT_EQ(FvfDiffuseOffset(0x002), -1);
  EXPECT_EQ(FadeDrawKey(10, 0x142, 5), (10u * 977u) ^ 0x142u ^ (5u * 131u));
  // A camera at (1, 2, 3) looking down +z: view = translation by (-1, -2, -3).
  const float view[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {-1, -2, -3, 1}};
  Vec3 c = CameraOf(view);
  EXPECT_FLOAT_EQ(c.x, 1);
  EXPECT_FLOAT_EQ(c.y, 2);
  EXPECT_FLOAT_EQ(c.z, 3);
  // Turned a quarter about y: x' = -z, z' = x; the camera at (5, 0, 0).
  const float turned[4][4] = {{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, -5, 1}};
  c = CameraOf(turned);
  EXPECT_FLOAT_EQ(c.x, 5);
  EXPECT_NEAR(c.z, 0, 1e-6);
  EXPECT_FLOAT_EQ(Length(Transform(turned, {5, 0, 0})), 0);
}
