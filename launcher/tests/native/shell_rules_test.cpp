// The window's size rules, hit test and zoom, the test pad's schedule and the command line.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "shell/window_rules.h"

// Checks window geometry, test pad scripts and command line handling as plain functions of their
// arguments, so no window or controller is needed. The window part goes from the first size,
// through a saved size that may replace it, to the hit areas and the zoom. The pad part turns
// script words into a queue of presses, releases and values in time order, which later scripts
// extend. The command line part splits the text into whole arguments before any option is looked
// up, and the quoting function has to produce text that the splitter reads back unchanged.
TEST(WindowSize, StartSizeFollowsContentScaleAndDesktop) {
  struct Case {
    float scale;
    int dw, dh;
    int w, h;
    float s;
    bool small;
  } cases[] = {
      {1.25f, 1366, 768, 950, 691, 1.08f, false},  // 1100 x 800 is over 90 % of the height
      {1.0f, 1366, 768, 880, 640, 1.0f, false},
      {1.0f, 1280, 800, 880, 640, 1.0f, true},
      {1.0f, 1920, 1080, 880, 640, 1.0f, false},
      {2.0f, 1920, 1080, 1336, 972, 1.51875f, false},
      {0.0f, 1920, 1080, 880, 640, 1.0f, false},  // no content scale
      {-1.0f, 0, 0, 880, 640, 1.0f, false},
      {1.5f, 0, 0, 1320, 960, 1.5f, false},  // no desktop mode known: nothing shrinks
  };
  for (const Case& c : cases) {
    // The base of 880 x 640 is multiplied by the content scale and shrunk to fit 90 % of the
    // desktop. For 1.25 on 1366 x 768 the height limit is 691.2, so the scale drops to 691.2 / 640
    // = 1.08 and the width to 950.4, cut to 950. The returned scale is the reduced one, not the
    // one passed in.
    StartWindowSize r = ComputeStartWindowSize(c.scale, c.dw, c.dh);
    EXPECT_EQ(r.width, c.w) << c.scale << " " << c.dw;
    EXPECT_EQ(r.height, c.h) << c.scale << " " << c.dw;
    EXPECT_NEAR(r.scale, c.s, 1e-3) << c.scale << " " << c.dw;
    // Height alone does not make a screen small: 1280 x 800 counts, and the lower but wider 1366 x
    // 768 does not.
    EXPECT_EQ(r.smallScreen, c.small) << c.scale << " " << c.dw;
  }
}

TEST(WindowSize, SavedSizeOnlyWhenLargeEnoughAndFitting) {
  struct Case {
    int sw, sh, dw, dh;
    bool used;
  } cases[] = {
      {1000, 700, 1920, 1080, true}, {399, 700, 1920, 1080, false}, {1000, 299, 1920, 1080, false},
      {400, 300, 1920, 1080, true},  {2000, 700, 1920, 1080, false}, {1920, 1080, 1920, 1080, true},
      {3000, 2000, 0, 0, true},      {0, 0, 1920, 1080, false},
  };
  for (const Case& c : cases) {
    // The outputs start with the default size because a refused size must leave both untouched. A
    // saved size is taken whole or not at all: 2000 x 700 on a desktop 1920 wide is refused, not
    // trimmed. Both limits are inclusive, and an unknown desktop (0 x 0) sets no upper one.
    int w = 880, h = 640;
    EXPECT_EQ(UseSavedWindowSize(c.sw, c.sh, c.dw, c.dh, &w, &h), c.used) << c.sw << "x" << c.sh;
    EXPECT_EQ(w, c.used ? c.sw : 880);
    EXPECT_EQ(h, c.used ? c.sh : 640);
  }
}

TEST(WindowHitTest, FrameStripAndButtons) {
  // With this size the numbers below are easy to place: the resize border is 6 pixels, so 0 to 5
  // and 994 to 999 across, and the window buttons take the last 132 pixels, from 868 on.
  const int w = 1000, h = 700;
  struct Case {
    bool borderless, fullscreen, maximized;
    int x, y;
    float s;
    HitArea area;
  } cases[] = {
      {false, false, false, 500, 10, 1, HitArea::kNormal},  // the system frame does it all
      {true, true, false, 0, 0, 1, HitArea::kNormal},
      {true, false, false, 0, 0, 1, HitArea::kResizeTopLeft},
      {true, false, false, 5, 5, 1, HitArea::kResizeTopLeft},
      {true, false, false, 994, 2, 1, HitArea::kResizeTopRight},
      {true, false, false, 3, 699, 1, HitArea::kResizeBottomLeft},
      {true, false, false, 999, 694, 1, HitArea::kResizeBottomRight},
      {true, false, false, 500, 0, 1, HitArea::kResizeTop},
      {true, false, false, 500, 694, 1, HitArea::kResizeBottom},
      {true, false, false, 5, 300, 1, HitArea::kResizeLeft},
      {true, false, false, 994, 300, 1, HitArea::kResizeRight},
      {true, false, false, 500, 10, 1, HitArea::kDraggable},
      {true, false, false, 350, 10, 1, HitArea::kNormal},  // left of 35 % of the width
      {true, false, false, 351, 10, 1, HitArea::kDraggable},
      {true, false, false, 868, 10, 1, HitArea::kNormal},  // the window buttons
      {true, false, false, 867, 10, 1, HitArea::kDraggable},
      {true, false, false, 500, 30, 1, HitArea::kNormal},
      {true, false, false, 500, 50, 2, HitArea::kDraggable},  // the strip grows with the scale
      {true, false, true, 0, 0, 1, HitArea::kNormal},          // maximised: no resize frame
      {true, false, true, 500, 2, 1, HitArea::kDraggable},
  };
  // The order of the checks matters where areas overlap. The border wins over the drag strip, so y
  // = 0 resizes, and corners win over edges. Once maximised there is no border, and y = 2 drags
  // instead.
  for (const Case& c : cases) {
    EXPECT_EQ(WindowHitArea(c.borderless, c.fullscreen, c.maximized, w, h, c.x, c.y, c.s), c.area)
        << c.x << "," << c.y << " maximised " << c.maximized;
  }
}

TEST(WindowZoom, FollowsTheSmallerRatioWithinLimits) {
  EXPECT_FLOAT_EQ(WindowZoomFor(660, 480, 880, 640), 0.75f);
  EXPECT_FLOAT_EQ(WindowZoomFor(1760, 640, 880, 640), 1.0f);
  // 100 / 880 is about 0.11, which is raised to the lower limit of 0.6; the next case has a ratio
  // of 10 and is held at 4.
  EXPECT_FLOAT_EQ(WindowZoomFor(100, 100, 880, 640), 0.6f);
  EXPECT_FLOAT_EQ(WindowZoomFor(8800, 6400, 880, 640), 4.0f);
  // A width of 0 gives 0 and not the lower limit. ZoomChanged then answers false for 0, so a
  // window without a size keeps its present zoom.
  EXPECT_EQ(WindowZoomFor(0, 640, 880, 640), 0.0f);
  EXPECT_TRUE(ZoomChanged(0.75f, 1.0f));
  // Differences of up to about 0.01 are ignored, so tiny size changes do not count as a new zoom.
  EXPECT_FALSE(ZoomChanged(1.005f, 1.0f));
  EXPECT_TRUE(ZoomChanged(1.0105f, 1.0f));
  EXPECT_FALSE(ZoomChanged(0.0f, 1.0f));
}

TEST(TestPad, ScriptSchedule) {
  std::deque<TestPadEvent> q;
  // Words are split at any white space and read without regard to case. The unknown word adds no
  // event and takes no time.
  ScheduleTestPadScript(q, "up\tUP\r\nA nonsense", 10.0);
  ASSERT_EQ(q.size(), 6u);
  // A press lasts 0.06 s and the next word follows 0.12 s after the release, so presses start 0.18
  // s apart.
  const double times[] = {10.0, 10.06, 10.18, 10.24, 10.36, 10.42};
  const bool pressed[] = {true, false, true, false, true, false};
  const int buttons[] = {11, 11, 11, 11, 0, 0};
  for (size_t i = 0; i < q.size(); ++i) {
    EXPECT_NEAR(q[i].time, times[i], 1e-9) << i;
    EXPECT_EQ(q[i].pressed, pressed[i]) << i;
    EXPECT_EQ(q[i].button, buttons[i]) << i;
  }
  // A second script while events are queued starts 0.12 s after the last of them.
  ScheduleTestPadScript(q, "TRIGGERS", 10.1);
  // The events are read by index below, so a wrong count has to stop the test here.
  ASSERT_EQ(q.size(), 8u);
  EXPECT_NEAR(q[6].time, 10.54, 1e-9);
  EXPECT_EQ(q[6].button, kTestPadTriggers);
  EXPECT_TRUE(q[6].pressed);
  // The triggers are held for 0.15 s, longer than a button: 10.54 + 0.15 = 10.69.
  EXPECT_NEAR(q[7].time, 10.69, 1e-9);
  EXPECT_FALSE(q[7].pressed);
  // Later than the queue: the schedule starts now.
  std::deque<TestPadEvent> late = {{1.0, 0, true}};
  // The start is the later of now and the queue's end plus the gap: 1.12 has passed already, so
  // 5.0 is used.
  ScheduleTestPadScript(late, "b", 5.0);
  EXPECT_NEAR(late[1].time, 5.0, 1e-9);
}

TEST(TestPad, TriggerValuesPadTypesAndDelays) {
  std::deque<TestPadEvent> q;
  // A trigger value takes 0.1 s and a pad type a full second, so LT=0 comes at 20.8 + 1.0 = 21.8.
  // A delay word replaces the usual step and counts from the start of the word before it: A is
  // pressed at 20.2, so "@0.1" puts X at 20.3, not 20.38.
  ScheduleTestPadScript(q, "LT=25000 rt=7999 A @0.1 X @0.5 PAD=054C:0ce6 LT=0 B", 20.0);
  // For a trigger, pressed just means that the value is not 0. A pad type packs the vendor into
  // the upper 16 bits and the product into the lower, so 054C:0ce6 becomes 0x054C0CE6.
  struct Want { double time; int button; bool pressed; int value; } want[] = {
      {20.0, kTestPadLeftTrigger, true, 25000},  {20.1, kTestPadRightTrigger, true, 7999},
      {20.2, 0, true, 0},                        {20.26, 0, false, 0},
      {20.3, 2, true, 0},                        {20.36, 2, false, 0},
      {20.8, kTestPadType, true, 0x054C0CE6},    {21.8, kTestPadLeftTrigger, false, 0},
      {21.9, 1, true, 0},                        {21.96, 1, false, 0}};
  ASSERT_EQ(q.size(), std::size(want));
  for (size_t i = 0; i < q.size(); ++i) {
    EXPECT_NEAR(q[i].time, want[i].time, 1e-9) << i;
    EXPECT_EQ(q[i].button, want[i].button) << i;
    EXPECT_EQ(q[i].pressed, want[i].pressed) << i;
    EXPECT_EQ(q[i].value, want[i].value) << i;
  }
  // Words out of range or malformed are ignored, as unknown ones are; a high vendor id keeps its bits.
  std::deque<TestPadEvent> bad;
  ScheduleTestPadScript(bad, "LT=32768 LT=-1 LT= RT=1x PAD=054C PAD=10000:1 PAD=zz:1 @ @. @61 @1.2.3 LT=25", 1.0);
  ASSERT_EQ(bad.size(), 1u);
  // The one valid word still starts at 1.0, so the ignored ones, delays included, have not moved
  // the schedule.
  EXPECT_NEAR(bad[0].time, 1.0, 1e-9);
  EXPECT_EQ(bad[0].value, 25);
  ScheduleTestPadScript(bad, "PAD=FFFF:8000", 1.0);
  // A vendor of 8000 or above sets the sign bit of the int value, so the bits are compared as
  // unsigned.
  EXPECT_EQ(static_cast<uint32_t>(bad.back().value), 0xFFFF8000u);
}

TEST(TestPad, TriggerAxisGivesTheGamepadValue) {
  // SDL's conversion of a whole-range joystick axis to a trigger value.
  auto shown = [](int axis) { return static_cast<int>((static_cast<float>(axis + 32768) / 65535) * 32767); };
  // TestPadTriggerAxis must undo that conversion exactly, and the cast cuts off fractions. For 1,
  // an axis of -32766 would give 0.99998 and end as 0, while -32765 gives about 1.5 and ends as 1.
  for (int v : {0, 1, 7999, 8000, 20000, 20001, 24000, 25000, 32766, 32767}) EXPECT_EQ(shown(TestPadTriggerAxis(v)), v) << v;
  EXPECT_EQ(TestPadTriggerAxis(-5), -32768);
  EXPECT_EQ(TestPadTriggerAxis(40000), 32767);
}

TEST(TestPad, ButtonNamesAndScriptFiles) {
  struct Name { const char* token; int button; } names[] = {
      {"A", 0}, {"b", 1}, {"X", 2}, {"y", 3}, {"LB", 9}, {"rb", 10}, {"Start", 6}, {"BACK", 4}, {"up", 11},
      {"Down", 12}, {"LEFT", 13}, {"right", 14}, {"ls", 7}, {"RS", 8}, {"triggers", kTestPadTriggers},
      {"LT", -2}, {"", -2}, {"AA", -2}};
  // -2 means "no such button". "LT" is among those because a single trigger needs a value, as in
  // LT=25000.
  for (const Name& n : names) EXPECT_EQ(TestPadButtonForToken(n.token), n.button) << n.token;
  std::deque<TestPadEvent> q;
  QueueTestPadEvent(q, {2.0, 1, true});
  QueueTestPadEvent(q, {1.0, 2, true});
  // Events are inserted by time, and those with equal times keep the order they were queued in:
  // button 3 goes behind button 1, both at 2.0.
  QueueTestPadEvent(q, {2.0, 3, true});
  EXPECT_EQ(q[0].button, 2);
  EXPECT_EQ(q[1].button, 1);
  EXPECT_EQ(q[2].button, 3);
  EXPECT_TRUE(IsTestPadScriptName("C:\\Temp\\walk.testpad"));
  EXPECT_TRUE(IsTestPadScriptName("walk.TESTPAD"));
  EXPECT_FALSE(IsTestPadScriptName("C:\\Users\\me\\Documents\\thesis.docx"));
  // The ending alone is not enough; a name has to stand before it.
  EXPECT_FALSE(IsTestPadScriptName(".testpad"));
}

TEST(CommandLine, SplitsLikeWindows) {
  struct Case {
    const wchar_t* text;
    std::vector<std::wstring> args;
  } cases[] = {
      {L"", {}},
      {L"   ", {}},
      {L"--vkprobe", {L"--vkprobe"}},
      {L"--pc \"C:\\Games\\My Quennet\"  --elevated", {L"--pc", L"C:\\Games\\My Quennet", L"--elevated"}},
      {L"--pc C:\\Games\\My Quennet", {L"--pc", L"C:\\Games\\My", L"Quennet"}},
      {L"--pc \"C:\\Games\\open to the end", {L"--pc", L"C:\\Games\\open to the end"}},
      {L"--pc \"C:\\\\\"", {L"--pc", L"C:\\"}},
      {L"a\\\\b \"x\\\"y\"", {L"a\\\\b", L"x\"y"}},
      {L"\"a\"\"b\"", {L"a\"b"}},
      {L"\t--play\tsaldris", {L"--play", L"saldris"}},
      // A quoted folder ending in a backslash, as users type it, and what follows it.
      {L"--pc \"D:\\\" --play quennet-pc", {L"--pc", L"D:\\", L"--play", L"quennet-pc"}},
      {L"--pc \"D:\\Games\\Q\\\" --elevated --play saldris",
       {L"--pc", L"D:\\Games\\Q\\", L"--elevated", L"--play", L"saldris"}},
      {L"--pc \"D:\\\"", {L"--pc", L"D:\\"}},
      {L"--pc \"D:\\\"\t--elevated", {L"--pc", L"D:\\", L"--elevated"}},
  };
  // A backslash before a quote normally makes it a literal one, as in "x\"y". Inside quotes it
  // closes the argument instead when white space or the end of the text follows; otherwise "D:\"
  // --play quennet-pc would become one long argument and the option would be lost. Backslashes not
  // followed by a quote stay as they are.
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.text), c.args) << c.text;
}

TEST(CommandLine, OptionsAreWholeArguments) {
  // An option inside a quoted folder is part of that folder, not an option.
  auto args = SplitCommandLine(L"--elevated --pc \"D:\\Q --install-to \\Windows\\System32 x\\--vkprobe\"");
  EXPECT_TRUE(HasArgument(args, L"--elevated"));
  EXPECT_FALSE(HasArgument(args, L"--vkprobe"));
  EXPECT_FALSE(HasArgument(args, L"--install-to"));
  EXPECT_EQ(ArgValue(args, L"--install-to "), L"");
  EXPECT_EQ(ArgValue(args, L"--pc "), L"D:\\Q --install-to \\Windows\\System32 x\\--vkprobe");
  // The space at the end of the key is not part of the argument; the option still has to match as
  // a whole, so --pcx is not taken for --pc.
  EXPECT_EQ(ArgValue(SplitCommandLine(L"--pcx C:\\a"), L"--pc "), L"");
  EXPECT_EQ(ArgValue(SplitCommandLine(L"--play"), L"--play "), L"");
  // When an option is repeated, the first value wins.
  EXPECT_EQ(ArgValue(SplitCommandLine(L"--play belmark --play olvorn"), L"--play"), L"belmark");
}

TEST(CommandLine, QuotedArgumentsSplitBack) {
  for (std::wstring arg : {std::wstring(L"C:\\"), std::wstring(L"C:\\Games\\My Quennet\\"), std::wstring(L"plain"),
                           std::wstring(L""), std::wstring(L"a\"b"), std::wstring(L"C:\\odd \\\"path\\\\")}) {
    std::wstring line = L"--pc " + QuoteArgument(arg) + L" --elevated";
    auto args = SplitCommandLine(line);
    // An empty argument has to be written as a pair of quotes; written as nothing it would vanish,
    // leaving two arguments here.
    ASSERT_EQ(args.size(), 3u) << line;
    EXPECT_EQ(args[1], arg) << line;
  }
  EXPECT_EQ(QuoteArgument(std::string("C:\\Games\\Q")), "C:\\Games\\Q");
  // The backslash at the end is doubled so that the added quote still closes the argument. The
  // path without spaces above needs no quotes and comes back unchanged.
  EXPECT_EQ(QuoteArgument(std::string("C:\\My Games\\")), "\"C:\\My Games\\\\\"");
}
