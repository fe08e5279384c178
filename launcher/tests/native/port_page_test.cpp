// The rules of a port's settings page: the tabs and the settings on them, choice and label texts,
// the pad button slots and their capture, and the Display tab's sizes, rates and modes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fix/pages/binding_rules.h"
#include "ports/port_page_rules.h"
#include "ports/port_settings.h"
#include "ports/port_text.h"
#include "shell/state.h"

namespace {

// The label repeats the key, and the default value and choices stay unset, so a test that depends
// on them must fill them in itself.
PortSettingDesc Setting(const char* table, const char* key, const char* type = "bool") {
  PortSettingDesc d;
  d.section = table;
  d.key = key;
  d.type = type;
  d.label = key;
  return d;
}

// Taken by value and moved in, so a braced list of settings can be passed directly. The order
// given is the order in the catalog, which index-based tests rely on.
PortCatalog Catalog(std::vector<PortSettingDesc> settings) {
  PortCatalog c;
  c.settings = std::move(settings);
  return c;
}

// Turns the tabs into their labels, so a failed comparison prints readable names instead of enum
// values.
std::vector<std::string> TabNames(const std::vector<PortTab>& tabs) {
  std::vector<std::string> names;
  for (PortTab t : tabs) names.push_back(PortTabLabel(t));
  return names;
}

using Names = std::vector<std::string>;

// Two separate rules over one table of cases. Hiding depends on the key and on the two flags:
// one_core shows only with arm64, join_ip only with quennet. The tab depends on the setting alone
// and is defined for hidden settings too. A key can override its table: graphics.fps belongs to
// Display and graphics.button_pictures to Controls, while graphics.hdr stays in Graphics.
TEST(PortPage, HiddenSettingsAndTheirTabs) {
  struct Case {
    const char* table;
    const char* key;
    bool arm64, quennet, hidden;
    const char* tab;
  } cases[] = {
      {"system", "one_core", false, false, true, "Graphics"},   {"system", "one_core", true, false, false, "Graphics"},
      {"window", "pause_unfocused", true, true, true, "Graphics"}, {"display", "fps_cap", true, true, true, "Display"},
      {"keyboard", "enabled", true, true, true, "Graphics"},    {"discord", "app_id", true, true, true, "Gameplay"},
      {"discord", "enabled", true, true, false, "Gameplay"},    {"network", "join_ip", true, false, true, "Network"},
      {"network", "join_ip", false, true, false, "Network"},    {"graphics", "button_pictures", false, false, false, "Controls"},
      {"graphics", "fps", false, false, false, "Display"},      {"controls", "a", false, false, false, "Controls"},
      {"system", "fast_forward_speed", false, false, false, "Gameplay"},
      {"system", "fast_forward_toggle", false, false, false, "Gameplay"},
      {"display", "mode", false, false, false, "Display"},      {"input", "vibration", false, false, false, "Controls"},
      {"audio", "volume", false, false, false, "Audio"},        {"sound", "volume", false, false, false, "Audio"},
      {"cheats", "invulnerable", false, false, false, "Gameplay"}, {"achievements", "notify", false, false, false, "Gameplay"},
      {"language", "text", false, false, false, "Gameplay"},    {"gameplay", "battle_speed", false, false, false, "Gameplay"},
      {"textures", "dump", false, false, false, "Graphics"},    {"system", "second_core", false, false, false, "Graphics"},
      {"graphics", "hdr", false, false, false, "Graphics"},
  };
  for (const Case& c : cases) {
    PortSettingDesc d = Setting(c.table, c.key);
    // The flags are passed in rather than read from the running system, so both outcomes can be
    // tested on one machine.
    EXPECT_EQ(IsHiddenPortSettingOf(d, c.arm64, c.quennet), c.hidden) << c.table << "." << c.key;
    EXPECT_STREQ(PortTabLabel(PortTabOfSetting(d)), c.tab) << c.table << "." << c.key;
  }
}

// Graphics and About appear in every row, even when the settings given are all hidden. The other
// tabs need a visible setting: a hidden display.fps_cap opens no Display tab, and join_ip opens
// Network only with quennet. A textures setting adds Mods, although its own tab is Graphics. The
// last row lists its settings out of order to show that the tab order is fixed.
TEST(PortPage, ShownTabsInTheirOrder) {
  struct Case {
    std::vector<PortSettingDesc> settings;
    bool quennet;
    Names tabs;
  } cases[] = {
      {{Setting("graphics", "hdr")}, false, {"Graphics", "About"}},
      {{Setting("textures", "dump")}, false, {"Graphics", "Mods", "About"}},
      {{Setting("network", "join_ip", "string")}, false, {"Graphics", "About"}},
      {{Setting("network", "join_ip", "string")}, true, {"Graphics", "Network", "About"}},
      {{Setting("keyboard", "enabled"), Setting("window", "mute_unfocused"), Setting("display", "fps_cap")},
       false,
       {"Graphics", "About"}},
      {{Setting("cheats", "x"), Setting("network", "y"), Setting("audio", "v"), Setting("controls", "a", "choice"),
        Setting("display", "mode", "choice"), Setting("textures", "replace")},
       true,
       {"Display", "Graphics", "Controls", "Audio", "Gameplay", "Network", "Mods", "About"}},
  };
  for (const Case& c : cases) EXPECT_EQ(TabNames(ShownPortTabs(Catalog(c.settings), false, c.quennet)), c.tabs);
  // The id is a separate text from the label "Mods" that the user reads.
  EXPECT_STREQ(PortTabId(kPortTabMods), "###mods");
}

TEST(PortPage, ChoiceAndLabelTexts) {
  PortSettingDesc aa = Setting("graphics", "anti_aliasing", "choice");
  PortSettingDesc af = Setting("graphics", "anisotropic_filtering", "choice");
  PortSettingDesc msaa = Setting("graphics", "msaa", "choice");
  PortSettingDesc fps = Setting("graphics", "fps", "choice");
  PortSettingDesc look = Setting("graphics", "colour_look", "choice");
  PortSettingDesc labelled = Setting("display", "render_percent", "choice");
  // "100" occurs twice on purpose: the first label is used, so "again" must not come back. The
  // labels match the choices by position, and the two lists have the same length.
  labelled.choices = {"100", "150", "100"};
  labelled.choiceLabels = {"100% (native)", "150%", "again"};
  struct Case {
    const PortSettingDesc* setting;
    const char* choice;
    const char* text;
  } cases[] = {{&aa, "4", "4x"},          {&aa, "0", "Off"},       {&af, "16", "16x"},     {&msaa, "8", "8x"},
               {&fps, "60", "60 fps"},    {&look, "film", "Film"}, {&look, "4:3", "4:3"},  {&look, "", ""},
               {&labelled, "100", "100% (native)"},               {&labelled, "150", "150%"},
               {&labelled, "200", "200"}};
  // A label from the port comes first. Without one, the key decides the wording: "4" of
  // anti_aliasing becomes "4x", its "0" becomes "Off", and "60" of fps becomes "60 fps". Other
  // text gets a capital first letter, and a choice missing from the list, such as "200", is shown
  // as it is.
  for (const Case& c : cases) EXPECT_EQ(ChoiceLabel(*c.setting, c.choice), c.text) << c.choice;

  // Words after the first lose their capital, also behind a slash, but not all of them: Xbox,
  // Guide, Start, Up, HUD and single letters keep theirs. Runs of blanks survive, and blanks at
  // the start don't stop "Leading" from counting as the first word.
  struct Words {
    const char* in;
    const char* out;
  } words[] = {{"Left Stick Click", "Left stick click"}, {"Xbox Guide Button", "Xbox Guide button"},
               {"A/B", "A/B"},                            {"Black Button/White Button", "Black button/white button"},
               {"Press The Xbox Start Button", "Press the Xbox Start button"},
               {"LT Pull", "LT pull"},                    {"Move Up", "Move Up"},
               {"Fire HUD", "Fire HUD"},                  {"", ""},
               {"  Leading  Blanks Stay", "  Leading  blanks stay"}};
  for (const Words& w : words) EXPECT_EQ(SentenceCase(w.in), w.out) << w.in;
}

// Each side is scaled and rounded on its own: 67 % of 1920 x 1080 is 1286.4 x 723.6, which gives
// 1286 x 724. Halves go up, so 50 % of 1001 x 3 is 500.5 x 1.5 and gives 501 x 2.
TEST(PortPage, SizesAndSharpness) {
  struct Render {
    int w, h, p, outW, outH;
  } renders[] = {{1920, 1080, 67, 1286, 724}, {1920, 1080, 100, 1920, 1080}, {1920, 1080, 150, 2880, 1620},
                 {1001, 3, 50, 501, 2},       {1280, 720, 75, 960, 540},     {2560, 1440, 67, 1715, 965}};
  for (const Render& r : renders) {
    int w = 0, h = 0;
    PortRenderSize(r.w, r.h, r.p, &w, &h);
    EXPECT_EQ(w, r.outW) << r.p;
    EXPECT_EQ(h, r.outH) << r.p;
  }
  // Halves round away from zero on both sides; adding 0.5 and taking the floor would give -2 here.
  EXPECT_EQ(RoundHalfAway(-2.5), -3);
  EXPECT_EQ(RoundHalfAway(2.5), 3);
  // Sharpness is the bias times -100, so a negative bias means a sharper texture: -0.30 gives 30
  // and 1.0 gives -100. BiasTextOfSharpness goes the other way and writes two decimals.
  EXPECT_EQ(TextureSharpnessOfBias(-0.30f), 30);
  EXPECT_EQ(TextureSharpnessOfBias(1.0), -100);
  EXPECT_EQ(TextureSharpnessOfBias(-1.0), 100);
  EXPECT_EQ(BiasTextOfSharpness(25), "-0.25");
  EXPECT_EQ(BiasTextOfSharpness(-100), "1.00");
  // Zero must not come out as "-0.00" although the sign is flipped.
  EXPECT_EQ(BiasTextOfSharpness(0), "0.00");
  // As a float, 1.005 is slightly below 1.005, so it rounds down.
  EXPECT_EQ(TwoDecimals(1.005f), "1.00");
  // A small negative number rounds to zero and loses its sign as well.
  EXPECT_EQ(TwoDecimals(-0.001), "0.00");
  EXPECT_EQ(TwoDecimals(12345.678), "12345.68");
}

// A live port with four button slots: a and b offer every button and "none", x has no "none" and
// no RS, y offers only Y and X.
struct SlotsPort {
  LauncherState state;
  SlotsPort() {
    // The default is stored as quoted TOML text, the form in which values stand in the settings
    // lines.
    auto slot = [](const char* key, const char* def, std::vector<std::string> choices) {
      PortSettingDesc d = Setting("controls", key, "choice");
      d.defaultValue = QuoteTomlString(def);
      d.choices = std::move(choices);
      return d;
    };
    const std::vector<std::string> all = {"A", "B", "X", "Y", "LB", "RB", "LT", "RT", "LS", "RS", "none"};
    // The bool "invert" sits between the button slots on purpose. Slot numbers count only the
    // button settings, so x is slot 2 although it is the fourth setting.
    state.port = Catalog({slot("a", "A", all), slot("b", "B", all), Setting("controls", "invert", "bool"),
                          slot("x", "X", {"A", "B", "X", "Y", "LB", "RB", "LT", "RT", "LS"}), slot("y", "Y", {"Y", "X"})});
  }
  // Returns the raw text with its quotes. "(default)" means that the key isn't in the file, which
  // tells an untouched slot from one whose default was written out.
  std::string Value(const char* key) const { return GetTomlValue(state.portLines, "controls", key, "(default)"); }
};

// The slot takes the new button, and another slot that held it gets the old one in return. A slot
// missing from the file counts as holding its default. If the old button isn't among the other
// slot's choices and that slot has no "none", it goes back to its default, even if the button is
// then held twice: with a on "none", giving Y to a leaves both a and y on Y.
TEST(PortPage, AssigningButtonsSwaps) {
  struct Case {
    const char* before[4];  // a, b, x, y as the file holds them (null: not in the file)
    int slot, button;
    // The expected return value. In the rows with false, the lines must stay untouched.
    bool stored;
    const char* after[4];
  } cases[] = {
      // b's button moves to a, b takes a's old A.
      {{nullptr, nullptr, nullptr, nullptr}, 0, 1, true, {"\"B\"", "\"A\"", "(default)", "(default)"}},
      // a takes X from x, which gets a's old LS.
      {{"\"LS\"", nullptr, nullptr, nullptr}, 0, 2, true, {"\"X\"", "(default)", "\"LS\"", "(default)"}},
      // a's old RS is no choice of x: x (no "none") falls back to its default X.
      {{"\"RS\"", nullptr, "\"LB\"", nullptr}, 0, 4, true, {"\"LB\"", "(default)", "\"X\"", "(default)"}},
      // Two moves held X: x takes a's old LB; LB is no choice of y, which has no "none" either and
      // takes its default Y.
      {{"\"LB\"", nullptr, nullptr, "\"X\""}, 0, 2, true, {"\"X\"", "(default)", "\"LB\"", "\"Y\""}},
      // b had LT and takes a's old RS.
      {{"\"RS\"", "\"LT\"", nullptr, nullptr}, 0, 10, true, {"\"LT\"", "\"RS\"", "(default)", "(default)"}},
      // a's old "none" is no choice of y: y takes its default.
      {{"\"none\"", nullptr, nullptr, nullptr}, 0, 3, true, {"\"Y\"", "(default)", "(default)", "\"Y\""}},
      // Refusals: Back, Start, out of range, a button the slot doesn't offer, no such slot.
      {{nullptr, nullptr, nullptr, nullptr}, 0, 6, false, {"(default)", "(default)", "(default)", "(default)"}},
      {{nullptr, nullptr, nullptr, nullptr}, 0, 7, false, {"(default)", "(default)", "(default)", "(default)"}},
      {{nullptr, nullptr, nullptr, nullptr}, 0, 12, false, {"(default)", "(default)", "(default)", "(default)"}},
      {{nullptr, nullptr, nullptr, nullptr}, 0, -1, false, {"(default)", "(default)", "(default)", "(default)"}},
      {{nullptr, nullptr, nullptr, nullptr}, 2, 9, false, {"(default)", "(default)", "(default)", "(default)"}},
      {{nullptr, nullptr, nullptr, nullptr}, 3, 0, false, {"(default)", "(default)", "(default)", "(default)"}},
      {{nullptr, nullptr, nullptr, nullptr}, 4, 0, false, {"(default)", "(default)", "(default)", "(default)"}},
      {{nullptr, nullptr, nullptr, nullptr}, -1, 0, false, {"(default)", "(default)", "(default)", "(default)"}},
  };
  const char* keys[4] = {"a", "b", "x", "y"};
  for (const Case& c : cases) {
    // A new port for each row, so no assignment carries over into the next.
    SlotsPort p;
    for (int i = 0; i < 4; ++i) {
      // A null entry leaves the key out, so the slot is read through its default.
      if (c.before[i]) SetTomlValue(p.state.portLines, "controls", keys[i], c.before[i]);
    }
    EXPECT_EQ(AssignPortButton(p.state, c.slot, c.button), c.stored) << c.slot << " " << c.button;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p.Value(keys[i]), c.after[i]) << c.slot << " " << c.button << " " << keys[i];
  }
  // The y slot's "X" pushes x's X elsewhere: y's old Y is no choice of x, which has no "none".
  SlotsPort p;
  SetTomlValue(p.state.portLines, "controls", "x", "\"X\"");
  EXPECT_TRUE(AssignPortButton(p.state, 3, 2));
  EXPECT_EQ(p.Value("y"), "\"X\"");
  // x offers Y, so it takes the Y that y held by default: a plain swap.
  EXPECT_EQ(p.Value("x"), "\"Y\"");
  // Four, not five: the bool setting isn't a slot.
  EXPECT_EQ(PortButtonCount(p.state), 4);
}

TEST(PortPage, CaptureWalksThePortsSlots) {
  SlotsPort p;
  LauncherState& s = p.state;
  s.padCaptureForPort = true;
  // padCapture is the number of the slot waiting for a button, and -1 means that no capture is
  // running. padCaptureTime is what the next press is measured against, so a press too soon after
  // it is ignored.
  s.padCapture = 0;
  s.padCaptureTime = 0;
  StepPadCapture(s, PadCaptureEvent::Button, 1, 0.1);  // too soon after the start
  EXPECT_EQ(s.padCapture, 0);
  EXPECT_EQ(p.Value("a"), "(default)");
  StepPadCapture(s, PadCaptureEvent::Button, 3, 1.0);  // a takes Y; y can't take A and keeps its default
  EXPECT_EQ(s.padCapture, 1);
  EXPECT_EQ(p.Value("a"), "\"Y\"");
  // Only 0.1 after the last step, so the press is dropped. The step at 1.0 must therefore have
  // moved the reference time forward; measured from 0, this press would count.
  StepPadCapture(s, PadCaptureEvent::Button, 0, 1.1);  // debounced after the step
  EXPECT_EQ(s.padCapture, 1);
  // A trigger arrives with its travel as the value instead of a button number. 25000 is far enough
  // to count as a press and is stored as "RT".
  StepPadCapture(s, PadCaptureEvent::RightTrigger, 25000, 1.5);
  EXPECT_EQ(s.padCapture, 2);
  EXPECT_EQ(p.Value("b"), "\"RT\"");
  // AssignPortButton refuses this one, and a refusal doesn't advance the capture, so the user can
  // press another button for the same slot.
  StepPadCapture(s, PadCaptureEvent::Button, 9, 2.0);  // RS: x doesn't offer it, the capture stays
  EXPECT_EQ(s.padCapture, 2);
  EXPECT_EQ(p.Value("x"), "(default)");
  StepPadCapture(s, PadCaptureEvent::Button, 4, 2.5);
  EXPECT_EQ(s.padCapture, 3);
  StepPadCapture(s, PadCaptureEvent::Button, 2, 3.0);  // the last slot: the capture ends
  EXPECT_EQ(s.padCapture, -1);
  EXPECT_EQ(p.Value("y"), "\"X\"");
  // x moved to LB a step earlier and no longer held X, so y took X without a swap.
  EXPECT_EQ(p.Value("x"), "\"LB\"");
  s.padCapture = 1;
  // Ends the capture from a middle slot, without moving on to the next one.
  StepPadCapture(s, PadCaptureEvent::End, 0, 9.0);  // Start, Back or Escape
  EXPECT_EQ(s.padCapture, -1);
}

struct DisplayPort {
  LauncherState state;
  DisplayPort() {
    PortSettingDesc mode = Setting("display", "mode", "choice");
    mode.choices = {"borderless", "fullscreen", "windowed"};
    mode.defaultValue = "\"borderless\"";
    PortSettingDesc w = Setting("display", "width", "int"), h = Setting("display", "height", "int");
    // A width and height of 0 stand for the screen's own size.
    w.defaultValue = h.defaultValue = "0";
    PortSettingDesc fps = Setting("graphics", "fps", "choice");
    fps.choices = {"30", "60", "120", "0"};
    fps.defaultValue = "\"30\"";
    // The order matters: the test below fetches fps as settings[3].
    state.port = Catalog({mode, w, h, fps});
    DisplayInfo screen;
    screen.width = 1920;
    screen.height = 1080;
    screen.refreshRate = 60;
    screen.primary = true;
    // The list holds a mode larger than the current 1920 x 1080 and one with several rates, so a
    // size can be valid in fullscreen and too large for a window.
    screen.modes = {{1280, 720, {60}}, {1920, 1080, {60, 120, 144}}, {3840, 2160, {30}}};
    state.displays = {screen};
  }
};

TEST(PortPage, DisplayModesRatesAndFrameRates) {
  // A size survives a change of mode only where the new mode can use it; otherwise both sides go
  // back to 0. Fullscreen needs a listed mode: 1280 x 720 stays and 1600 x 900 is reset. A window
  // must fit the screen, so 3840 x 2160 is reset. Going from fullscreen or windowed to borderless
  // resets the size too.
  struct Mode {
    const char* from;
    int w, h;
    const char* to;
    int outW, outH;
  } modes[] = {{"fullscreen", 3840, 2160, "borderless", 0, 0}, {"fullscreen", 3840, 2160, "windowed", 0, 0},
               {"windowed", 1600, 900, "borderless", 0, 0},    {"windowed", 1600, 900, "fullscreen", 0, 0},
               {"borderless", 1280, 720, "fullscreen", 1280, 720}, {"fullscreen", 1280, 720, "windowed", 1280, 720},
               {"windowed", 1600, 900, "windowed", 1600, 900}};
  for (const Mode& m : modes) {
    DisplayPort p;
    SetPortSetting(p.state, "display", "mode", m.from);
    SetPortSetting(p.state, "display", "width", std::to_string(m.w));
    SetPortSetting(p.state, "display", "height", std::to_string(m.h));
    // The new mode must be stored before FitPortSizeToMode runs, since the size is judged against
    // the mode in the settings.
    SetPortSetting(p.state, "display", "mode", m.to);
    FitPortSizeToMode(p.state);
    // A fallback of -1 can't be confused with the 0 that a reset size gives.
    EXPECT_EQ(IntPortSetting(p.state, "display", "width", -1), m.outW) << m.from << " " << m.to;
    EXPECT_EQ(IntPortSetting(p.state, "display", "height", -1), m.outH) << m.from << " " << m.to;
  }

  DisplayPort p;
  EXPECT_EQ(PortScreenRate(p.state), 60);  // borderless: the screen's own
  SetPortSetting(p.state, "display", "mode", "fullscreen");
  // Width and height are still 0, so the 1920 x 1080 mode applies, and 144 is the highest of its
  // 60, 120 and 144.
  EXPECT_EQ(PortScreenRate(p.state), 144);  // the screen's size's mode, its highest rate
  SetPortSetting(p.state, "display", "width", "1600");
  SetPortSetting(p.state, "display", "height", "900");
  EXPECT_EQ(PortScreenRate(p.state), 60);  // no such mode

  const PortSettingDesc& fps = p.state.port.settings[3];
  // The expected numbers are positions in {"30", "60", "120", "0"}, not frame rates. With vsync,
  // rates above the screen's are left out, so 60 Hz offers 30 and 60. The current value stays on
  // offer even when it is too high, as 120 does in the second row. The "0" at position 3 is
  // offered in none of these rows.
  struct Rates {
    bool vsync;
    int screen, current;
    std::vector<size_t> offered;
  } rates[] = {{true, 60, 30, {0, 1}}, {true, 60, 120, {0, 1, 2}}, {false, 60, 30, {0, 1, 2}}, {true, 144, 60, {0, 1, 2}}};
  for (const Rates& r : rates) EXPECT_EQ(PortFrameRateChoices(fps, r.vsync, r.screen, r.current), r.offered);
}

}  // namespace
