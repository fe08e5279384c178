// The pad and key capture as the frame loop drives it: button names by style, trigger latches,
// debounce, swaps and the walk down the moves, key names and the shown text of a binding.
#include <gtest/gtest.h>

#include <string>

#include "fix/pages/binding_rules.h"
#include "shell/state.h"

TEST(Bindings, StylesAndNames) {
  struct Case {
    int buttonNames, padType, style;
    const char *a, *b, *lt;
  } cases[] = {
      {0, 0, 1, "A", "B", "LT"},          {0, 6, 2, "Cross", "Circle", "L2"}, {0, 4, 2, "Cross", "Circle", "L2"},
      {0, 7, 3, "B", "A", "ZL"},          {0, 10, 3, "B", "A", "ZL"},         {0, 11, 1, "A", "B", "LT"},
      {4, 6, 1, "A", "B", "LT"},          {2, 0, 2, "Cross", "Circle", "L2"}, {3, 0, 3, "B", "A", "ZL"},
      {5, 6, 5, "A", "B", "LT"},          {1, 7, 1, "A", "B", "LT"},
  };
  for (const Case& c : cases) {
    const int style = ButtonNameStyleOf(c.buttonNames, c.padType);
    EXPECT_EQ(style, c.style) << c.buttonNames << " " << c.padType;
    EXPECT_STREQ(PadButtonName(0, style), c.a);
    EXPECT_STREQ(PadButtonName(1, style), c.b);
    EXPECT_STREQ(PadButtonName(10, style), c.lt);
  }
  EXPECT_EQ(HintFamilyOfStyle(2), 1);
  EXPECT_EQ(HintFamilyOfStyle(3), 2);
  EXPECT_EQ(HintFamilyOfStyle(5), 0);
  EXPECT_STREQ(PadButtonName(8, 2), "L3");
  EXPECT_STREQ(PadButtonName(7, 3), "Plus");
}

namespace {
void Capture(LauncherState& s, int row, double at) {
  s.padCapture = row;
  s.padCaptureTime = at;
}
}  // namespace

TEST(Bindings, TriggerAssignsOnceUntilReleased) {
  LauncherState s;
  Capture(s, 0, 0);
  StepPadCapture(s, PadCaptureEvent::LeftTrigger, 25000, 1.0);
  EXPECT_EQ(s.fix.padButtons[0], 10);
  EXPECT_EQ(s.padCapture, 1);
  StepPadCapture(s, PadCaptureEvent::LeftTrigger, 25000, 2.0);  // still held
  StepPadCapture(s, PadCaptureEvent::LeftTrigger, 8000, 3.0);   // not far enough back
  StepPadCapture(s, PadCaptureEvent::LeftTrigger, 25000, 4.0);
  EXPECT_EQ(s.padCapture, 1) << "a held trigger counts once";
  StepPadCapture(s, PadCaptureEvent::LeftTrigger, 7999, 5.0);
  StepPadCapture(s, PadCaptureEvent::LeftTrigger, 20000, 6.0);  // 20,000 is not above
  EXPECT_EQ(s.padCapture, 1);
  StepPadCapture(s, PadCaptureEvent::LeftTrigger, 20001, 7.0);
  EXPECT_EQ(s.padCapture, 2);
  EXPECT_EQ(s.fix.padButtons[1], 10);
  EXPECT_EQ(s.fix.padButtons[0], 1) << "the move that held LT took the old button";
  // The latch clears even with no capture running.
  s.padCapture = -1;
  StepPadCapture(s, PadCaptureEvent::RightTrigger, 30000, 8.0);
  EXPECT_FALSE(s.rightTriggerHeld);
  s.rightTriggerHeld = true;
  StepPadCapture(s, PadCaptureEvent::RightTrigger, 0, 9.0);
  EXPECT_FALSE(s.rightTriggerHeld);
}

TEST(Bindings, DebounceSwapAndWalk) {
  LauncherState s;
  Capture(s, 0, 10.0);
  StepPadCapture(s, PadCaptureEvent::Button, 3, 10.1);
  EXPECT_EQ(s.padCapture, 0) << "a press 0.1 s after the start is ignored";
  EXPECT_EQ(s.fix.padButtons[0], 0);
  // Nine presses in turn give the map in order.
  const int presses[9] = {3, 2, 1, 0, 5, 4, 9, 11, 10};
  double t = 10.3;
  for (int i = 0; i < 9; ++i, t += 0.3) {
    StepPadCapture(s, PadCaptureEvent::Button, presses[i], t);
    StepPadCapture(s, PadCaptureEvent::Button, 8, t + 0.1);  // too soon after the step
  }
  EXPECT_EQ(s.padCapture, -1);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(s.fix.padButtons[i], presses[i]) << i;
  // X on the move that holds A: the move that held X gets A.
  LauncherState w;
  Capture(w, 0, 0);
  w.padCapturePlayer = 1;
  StepPadCapture(w, PadCaptureEvent::Button, 2, 1.0);
  EXPECT_EQ(w.fix.padButtons2[0], 2);
  EXPECT_EQ(w.fix.padButtons2[2], 0);
  EXPECT_EQ(w.fix.padButtons[0], 0) << "player 1's map is not touched";
  // Back, Start or Escape end it where it is, whatever the time.
  StepPadCapture(w, PadCaptureEvent::End, 0, 1.01);
  EXPECT_EQ(w.padCapture, -1);
  EXPECT_DOUBLE_EQ(w.padCaptureTime, 1.01);
}

TEST(Bindings, KeyCapture) {
  struct Case {
    KeyCaptureEvent kind;
    int value;
    double at;
    bool taken;
    int captureAfter;
    const char* name;  // captured name, or null for none
  } cases[] = {
      {KeyCaptureEvent::KeyDown, 68, 1, true, -1, "F11"},
      {KeyCaptureEvent::KeyDown, 67, 1, true, 3, nullptr},   // F10 has no name
      {KeyCaptureEvent::KeyDown, 60, 1, true, 3, nullptr},   // F3
      {KeyCaptureEvent::KeyDown, 47, 1, true, 3, nullptr},   // [
      {KeyCaptureEvent::KeyDown, 227, 1, true, 3, nullptr},  // Windows key
      {KeyCaptureEvent::KeyDown, 41, 1, true, -1, nullptr},  // Escape
      {KeyCaptureEvent::KeyDown, 44, 1, true, -1, "Space"},
      {KeyCaptureEvent::KeyDown, 88, 1, true, -1, "Enter"},
      {KeyCaptureEvent::KeyDown, 98, 1, true, -1, "Numpad0"},
      {KeyCaptureEvent::KeyDown, 4, 1, true, -1, "A"},
      {KeyCaptureEvent::KeyDown, 39, 1, true, -1, "0"},
      {KeyCaptureEvent::KeyDown, 44, 0.1, true, 3, nullptr},     // swallowed, too soon
      {KeyCaptureEvent::MouseDown, 1, 0.1, false, 3, nullptr},   // the click goes on
      {KeyCaptureEvent::MouseDown, 1, 1, true, -1, "Mouse1"},
      {KeyCaptureEvent::MouseDown, 5, 1, true, -1, "Mouse5"},
      {KeyCaptureEvent::MouseDown, 6, 1, true, 3, nullptr},
      {KeyCaptureEvent::PadEast, 0, 0.1, true, -1, nullptr},
      {KeyCaptureEvent::PadOther, 0, 1, false, 3, nullptr},
      {KeyCaptureEvent::Other, 0, 1, false, 3, nullptr},
  };
  for (const Case& c : cases) {
    LauncherState s;
    s.keyCapture = 3;
    s.keyCaptureTime = 0;
    EXPECT_EQ(StepKeyCapture(s, c.kind, c.value, c.at), c.taken) << c.value;
    EXPECT_EQ(s.keyCapture, c.captureAfter) << c.value;
    EXPECT_EQ(s.keyCaptured, c.name ? 3 : -1) << c.value;
    if (c.name) EXPECT_EQ(s.keyCapturedName, c.name);
  }
  LauncherState idle;
  EXPECT_FALSE(StepKeyCapture(idle, KeyCaptureEvent::KeyDown, 44, 5));
}

TEST(Bindings, ShownText) {
  EXPECT_EQ(BindingDisplayText("Mouse1, Enter"), "Left mouse, Enter");
  EXPECT_EQ(BindingDisplayText(" mouse2 ,, pageup,LSHIFT , Q"), "Right mouse, Page Up, Left Shift, Q");
  EXPECT_EQ(BindingDisplayText("grave,CapsLock"), "` (left of 1), Caps Lock");
  EXPECT_EQ(BindingDisplayText(" , ,"), "");
  EXPECT_EQ(BindingDisplayText(""), "");
}
