// The keyboard and mouse as a pad, without Windows: key names and lists, the latched and
// swallowed keys over a fake key state, the scan of the bindings, and the merge of keys, mouse
// aiming and menu keys into a pad.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "input/keys_logic.h"

namespace {

using namespace keys;

std::set<unsigned> g_held;
bool Held(unsigned vk) { return g_held.count(vk) != 0; }

TEST(KeyNames, TheTable) {
  std::set<std::string> names;
  for (const Key& k : kKeys) EXPECT_TRUE(names.insert(k.name).second) << k.name;
  EXPECT_EQ(names.size(), 95u);
  for (const char* missing : {"F3", "F9", "F10"}) EXPECT_EQ(names.count(missing), 0u) << missing << " is not bindable";
}

TEST(KeyNames, ListsAndFirstNames) {
  std::vector<std::string> unknown;
  EXPECT_EQ(ParseList("Space, Mouse3, Bogus", &unknown), (std::vector<uint8_t>{0x20, 0x04}));
  EXPECT_EQ(unknown, (std::vector<std::string>{"Bogus"}));
  EXPECT_EQ(ParseList(" lshift ,\t,RCTRL,", nullptr), (std::vector<uint8_t>{0xA0, 0xA3}));
  EXPECT_TRUE(ParseList("", nullptr).empty());
  EXPECT_EQ(FirstName("  Mouse1 , Enter"), "Mouse1");
  EXPECT_EQ(FirstName(""), "");
  EXPECT_EQ(FirstName(" \t, W"), "");
}

TEST(KeyNames, ShortNames) {
  struct Case {
    const char* name;
    const char* label;
  } cases[] = {{"Mouse1", "LMB"}, {"mouse2", "RMB"}, {"LSHIFT", "Shift"}, {"rctrl", "Ctrl"}, {"Grave", "`"},
               {"Apostrophe", "'"}, {"numpad5", "Num5"}, {"NumpadSlash", "Num/"}, {"PageDown", "PgDn"},
               {"Q", "Q"}, {"LShiftX", "LShiftX"}, {"", ""}};
  for (const Case& c : cases) EXPECT_STREQ(ShortName(c.name), c.label) << c.name;
}

TEST(KeySets, LatchedSwallowedAndMouseButtons) {
  g_held.clear();
  KeySets k;
  // A tap shorter than a poll: latched, counted once.
  k.Latch('E');
  EXPECT_TRUE(k.Down('E', true, Held));
  k.ClearLatched();
  EXPECT_FALSE(k.Down('E', true, Held));
  // Shift, Control and Alt latch both sides.
  k.Latch(0x10);
  k.Latch(0x12);
  EXPECT_TRUE(k.Down(0xA0, true, Held) && k.Down(0xA1, true, Held) && k.Down(0xA4, true, Held) && k.Down(0xA5, true, Held));
  EXPECT_FALSE(k.Down(0xA2, true, Held));
  k.Latch(300);  // ignored
  // A key held when input changes hands counts only after it has been released.
  g_held = {'W'};
  k.Swallow(Held);
  EXPECT_FALSE(k.Down(0xA0, true, Held)) << "swallowing forgets the latched keys";
  EXPECT_FALSE(k.Down('W', true, Held));
  k.Latch('W');  // key repeat while held
  EXPECT_FALSE(k.Down('W', true, Held));
  k.ClearLatched();
  g_held.clear();
  EXPECT_FALSE(k.Down('W', true, Held)) << "released: the mark goes";
  g_held = {'W'};
  EXPECT_TRUE(k.Down('W', true, Held));
  // Mouse buttons count only over the game; code 3 is not a mouse button.
  g_held = {1, 3};
  EXPECT_FALSE(k.Down(1, false, Held));
  EXPECT_TRUE(k.Down(1, true, Held));
  EXPECT_TRUE(k.Down(3, false, Held));
}

std::vector<uint8_t> g_bindings[kActionCount];

void Defaults() {
  static const char* lists[kActionCount] = {
      "W", "S", "A", "D", "LAlt", "Mouse1, Enter", "LCtrl, Backspace", "Q", "Mouse2", "E", "Tab", "LShift",
      "Space, Mouse3", "Esc", "Grave", "F5", "", "Up", "Down", "Left", "Right"};
  for (int a = 0; a < kActionCount; ++a) g_bindings[a] = ParseList(lists[a], nullptr);
}

// One merge over the held keys into a pad that the host left centred.
input::Pad Merge(std::set<unsigned> held, const MergeOptions& o, Aim& aim, Motion m = {}, bool* applied = nullptr,
                 input::Pad pad = {}) {
  g_held = std::move(held);
  KeySets sets;
  Scan scan = ScanKeys(g_bindings, sets, true, o.menus && o.mouse_menus, Held);
  bool a = Apply(scan, m, o, aim, pad);
  if (applied) *applied = a;
  return pad;
}

TEST(Merge, MoveKeysAndTheDiagonal) {
  Defaults();
  MergeOptions o;
  Aim aim;
  input::Pad p = Merge({'W', 'D'}, o, aim);
  EXPECT_EQ(p.lx, 23170);
  EXPECT_EQ(p.ly, 23170);
  p = Merge({'W', 'D', 0xA4}, o, aim);  // walking
  EXPECT_EQ(p.lx, 11585);
  EXPECT_EQ(p.ly, 11585);
  p = Merge({'S'}, o, aim);
  EXPECT_EQ(p.ly, -32767);
  EXPECT_EQ(p.lx, 0);
  // W and S cancel; nothing else pressed leaves the host pad as it was.
  input::Pad host;
  host.lx = 1234;
  host.analog[0] = 7;
  p = Merge({'W', 'S'}, o, aim, {}, nullptr, host);
  EXPECT_EQ(p.lx, 1234);
  EXPECT_EQ(p.analog[0], 7);
}

TEST(Merge, ButtonsAddToTheHostPad) {
  Defaults();
  MergeOptions o;
  Aim aim;
  input::Pad host;
  host.buttons = input::kLeft;
  input::Pad p = Merge({'Q', 'E', 0x20, 0x1B, 0xC0, 0x74, 0x26}, o, aim, {}, nullptr, host);
  EXPECT_EQ(p.analog[input::kX], 255);
  EXPECT_EQ(p.analog[input::kBlack], 255);
  EXPECT_EQ(p.analog[input::kRightTrigger], 255);
  EXPECT_EQ(p.buttons, input::kLeft | input::kStart | input::kBack | input::kLeftStick | input::kUp);
}

TEST(Merge, MouseAimWhileTheLeftTriggerIsHeld) {
  Defaults();
  MergeOptions o;
  Aim aim;
  input::Pad p = Merge({0xA0}, o, aim, {20, 0, 0});
  EXPECT_EQ(p.lx, 16384) << "20 counts at sensitivity 100 are half the travel";
  EXPECT_EQ(p.analog[input::kLeftTrigger], 255);
  const int decay[] = {9830, 5898, 3539, 2123, 1274, 764};  // 0.3, 0.18, 0.108, 0.0648, 0.0389, 0.0233
  for (int expected : decay) EXPECT_NEAR(Merge({0xA0}, o, aim).lx, expected, 1);
  EXPECT_EQ(Merge({0xA0}, o, aim).lx, 0) << "below 0.02 the aim stops";
  EXPECT_EQ(aim.x, 0.0f);
  // Forward motion (negative Y) aims up; inverted, down. Large motion is held to full travel.
  EXPECT_EQ(Merge({0xA0}, o, aim, {0, -400, 0}).ly, 32767);
  o.mouse_invert_y = true;
  EXPECT_EQ(Merge({0xA0}, o, aim, {0, -400, 0}).ly, -32767);
  // Without the trigger held the aim is reset.
  Merge({'Q'}, o, aim, {50, 0, 0});
  EXPECT_EQ(aim.x, 0.0f);
}

TEST(Merge, MenuKeys) {
  Defaults();
  MergeOptions o;
  o.menus = true;
  o.menu_a_is_start = true;
  Aim aim;
  input::Pad p = Merge({0x0D}, o, aim);  // Enter: A, which presses Start here
  EXPECT_EQ(p.analog[input::kA], 0);
  EXPECT_EQ(p.buttons, input::kStart);
  p = Merge({0x1B}, o, aim);  // Esc goes back
  EXPECT_EQ(p.analog[input::kB], 255);
  EXPECT_EQ(p.buttons, 0);
  // The right button presses B and no longer Y; the wheel steps the d-pad once.
  p = Merge({0x02}, o, aim, {0, 0, 3});
  EXPECT_EQ(p.analog[input::kB], 255);
  EXPECT_EQ(p.analog[input::kY], 0);
  EXPECT_EQ(p.buttons, input::kUp);
  EXPECT_EQ(Merge({}, o, aim, {0, 0, -1}).buttons, input::kDown);
  // Without mouse_menus the right button is Y again and the wheel does nothing.
  o.mouse_menus = false;
  bool applied = true;
  p = Merge({0x02}, o, aim, {0, 0, 3}, &applied);
  EXPECT_EQ(p.analog[input::kY], 255);
  EXPECT_EQ(p.buttons, 0);
  Merge({}, o, aim, {0, 0, 3}, &applied);
  EXPECT_FALSE(applied);
  // A title screen where A is also Start.
  o.menu_a_is_start = false;
  o.title_a_is_start = true;
  p = Merge({0x0D}, o, aim);
  EXPECT_EQ(p.analog[input::kA], 255);
  EXPECT_EQ(p.buttons, input::kStart);
  o.title_screen = false;
  EXPECT_EQ(Merge({0x0D}, o, aim).buttons, 0);
}

}  // namespace
