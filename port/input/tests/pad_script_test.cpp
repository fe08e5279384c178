// The pad script on an injected clock: presses at their times, the script's port reading
// connected, screenshots once, and lines that cannot be read named by number while the rest plays.
#include <gtest/gtest.h>

#include <string>

#include "input/pad_script.h"

namespace {

using input::Pad;
using input::PadScript;

// Each call starts from a fresh pad, so only the script's own state, such as its clock origin,
// carries over between calls.
Pad At(PadScript& s, double t) {
  Pad p;
  s.Apply(p, t);
  return p;
}

TEST(PadScript, PressesAtTheirTimes) {
  PadScript s;
  // The lines are deliberately out of time order, since each press is judged by its own start and
  // end.
  s.Parse("2.5 A\n3 LX- 1\n0.2 LY+ 0.1\n1 UP 0.5\n1.2 START 0.1\n");
  ASSERT_EQ(s.Entries().size(), 5u);
  EXPECT_TRUE(s.Problems().empty());
  const double origin = 1000.0;  // the first application fixes the origin
  Pad p = At(s, origin);
  EXPECT_TRUE(p.connected) << "a script's port reads connected before its presses";
  EXPECT_EQ(p.analog[0], 0);
  EXPECT_EQ(At(s, origin + 2.49).analog[0], 0);
  EXPECT_EQ(At(s, origin + 2.5).analog[0], 255);
  // Tested a millisecond either side of 2.65, because 0.15 has no exact binary form.
  EXPECT_EQ(At(s, origin + 2.649).analog[0], 255) << "0.15 s when no duration is given";
  EXPECT_EQ(At(s, origin + 2.651).analog[0], 0);
  EXPECT_EQ(At(s, origin + 3.0).lx, -32767);
  EXPECT_EQ(At(s, origin + 3.99).lx, -32767);
  // The start belongs to the press and the end does not: 3 plus 1 second is over at 4.0 exactly.
  EXPECT_EQ(At(s, origin + 4.0).lx, 0);
  EXPECT_EQ(At(s, origin + 0.25).ly, 32767);
  // UP runs from 1 to 1.5 and START from 1.2 to 1.3, so both are down here.
  EXPECT_EQ(At(s, origin + 1.25).buttons, input::kUp | input::kStart);
  EXPECT_TRUE(At(s, origin + 100).connected) << "and after they have ended";
}

TEST(PadScript, PressesAddToTheHostPad) {
  PadScript s;
  s.Parse("0 B 1\n");
  Pad p;
  p.analog[0] = 255;
  p.lx = 500;
  p.buttons = input::kBack;
  // As the first application this makes 0.5 the origin, so the press at 0 is active at once.
  s.Apply(p, 0.5);
  EXPECT_EQ(p.analog[0], 255);
  EXPECT_EQ(p.analog[1], 255);
  EXPECT_EQ(p.lx, 500);
  EXPECT_EQ(p.buttons, input::kBack);
}

TEST(PadScript, AScreenshotOnce) {
  PadScript s;
  s.Parse("1 SHOT\n");
  Pad p;
  // Time 10.0 becomes the origin, so the shot at 1 second falls due at 11.0. The return value
  // counts the shots due in that call.
  EXPECT_EQ(s.Apply(p, 10.0), 0);
  EXPECT_EQ(s.Apply(p, 11.0), 1);
  EXPECT_EQ(s.Apply(p, 12.0), 0);
}

TEST(PadScript, BadLinesAreNamedAndTheRestPlays) {
  PadScript s;
  s.Parse("# comment\n\n  \t\n0.5 A\nabc\n1 Q\n1 A x\n-1 A\n1 A -2\nnan A\n1 A 1 extra\n1\ninf A\n1e400 B\n2 LY- 0.5\r\n3 stick\n");
  ASSERT_EQ(s.Entries().size(), 2u);
  EXPECT_EQ(s.Entries()[1].ly, -1);
  const std::vector<std::string> expected = {
      "line 5: \"abc\" is not a start time in seconds",
      "line 6: \"Q\" is not a button, stick or SHOT",
      "line 7: \"x\" is not a duration in seconds",
      "line 8: \"-1\" is not a start time in seconds",
      "line 9: \"-2\" is not a duration in seconds",
      "line 10: \"nan\" is not a start time in seconds",
      "line 11: more than a start time, a name and a duration",
      "line 12: no name after the start time",
      "line 13: \"inf\" is not a start time in seconds",
      "line 14: \"1e400\" is not a start time in seconds",
      "line 16: \"stick\" is not a button, stick or SHOT",
  };
  EXPECT_EQ(s.Problems(), expected);
}

TEST(PadScript, AnEmptyScriptLeavesThePortAlone) {
  PadScript s;
  s.Parse("# nothing\n");
  Pad p;
  EXPECT_EQ(s.Apply(p, 1.0), 0);
  EXPECT_FALSE(p.connected);
}

TEST(PadScript, EntriesAreCapped) {
  std::string text;
  for (size_t i = 0; i < PadScript::kMaxEntries + 5; ++i) text += "1 A\n";
  PadScript s;
  s.Parse(text);
  EXPECT_EQ(s.Entries().size(), PadScript::kMaxEntries);
  // Five lines pass the cap, yet only the first of them is reported.
  ASSERT_EQ(s.Problems().size(), 1u);
  EXPECT_EQ(s.Problems()[0], "line 10001: more than 10000 entries; the rest are left out");
}

}  // namespace
