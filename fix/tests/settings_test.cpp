// The settings file: the template byte for byte, and a table of values as users write them.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "settings.h"
#include "template_table.h"
#include "test_files.h"

namespace {

// Every start-up value, for comparing whole settings with a readable difference.
std::string Describe(const Settings& s) {
  std::ostringstream o;
  // Enums are cast because a scoped enum has no stream output. Of the graphics settings just
  // enabled is printed, and the texture switches are left out; they have checks of their own
  // below.
  o << "limiter=" << s.limiter << " fps=" << s.targetFps << " spin=" << s.spinMicroseconds << " log=" << s.logEnabled
    << " detailed=" << s.logDetailed << " interval=" << s.logIntervalSeconds << " skipAll=" << s.allowSkippingAllVideos
    << " movies=" << static_cast<int>(s.movieDisplay) << " logos=" << s.skipOpeningLogos
    << " replacement=" << s.replacementMovies << " delay=" << s.cutsceneAudioDelay << " cached=" << s.cachedFileReads
    << " dev=" << s.developerButtons << " pad=" << s.gamepadEnabled << " hideReal=" << s.hideRealControllers
    << " dead=" << s.stickDeadzone << " trigger=" << s.triggerThreshold << " logInput=" << s.logInput
    << " second=" << s.secondController << " pointer=" << s.hideMousePointer << " vibration=" << s.vibration
    << " names=" << static_cast<int>(s.buttonNames) << " sound=" << static_cast<int>(s.soundMode)
    << " taken=" << s.damageTaken << " enemy=" << s.enemyDamage << " unlock=" << s.unlockAll
    << " heroes=" << s.allHeroes << " notify=" << s.notify << " discord=" << s.discordEnabled << " appid='"
    << s.discordAppId << "' graphics=" << s.graphics.enabled << " buttons=";
  // A layout entry is a uint8_t, which would print as a character without the cast. Commas part
  // the buttons and a semicolon ends each player's layout.
  for (auto& layout : s.buttons)
    for (int b = 0; b < kPadButtons; ++b) o << int(layout[b]) << (b + 1 < kPadButtons ? "," : ";");
  // The number of notes is enough here; tests that care about the wording compare s.notes itself.
  o << " notes=" << s.notes.size();
  return o.str();
}

// What the readers give when a key is absent, from the table of keys (not from the code).
std::string TableDefaults() {
  // Each value that Describe prints is set here, apart from the notes, which stay as a new
  // Settings has them. The comparison thus doesn't lean on the struct's own initial values. A key
  // added to Describe needs its default here as well.
  Settings s;
  s.limiter = true, s.targetFps = 60, s.spinMicroseconds = 1000, s.logEnabled = true, s.logDetailed = false;
  s.logIntervalSeconds = 60, s.allowSkippingAllVideos = true, s.movieDisplay = MovieDisplay::Auto;
  s.skipOpeningLogos = false, s.replacementMovies = true, s.cutsceneAudioDelay = 0, s.cachedFileReads = true;
  s.developerButtons = false, s.gamepadEnabled = true, s.hideRealControllers = true, s.stickDeadzone = 12;
  s.triggerThreshold = 30, s.logInput = false, s.secondController = true, s.hideMousePointer = true;
  s.vibration = 100, s.buttonNames = ButtonNames::Auto, s.soundMode = SoundMode::Speakers, s.damageTaken = 100;
  s.enemyDamage = 100, s.unlockAll = false, s.allHeroes = false, s.notify = true, s.discordEnabled = false;
  s.discordAppId = "", s.graphics.enabled = true;
  // By default each action sits on the button with its own number, for both players.
  for (auto& layout : s.buttons)
    for (int b = 0; b < kPadButtons; ++b) layout[b] = static_cast<uint8_t>(b);
  return Describe(s);
}

// Writes the text to an ini file and reads it back through SettingsRead. Callers pass a different
// name each time, so that no case works in another's folder.
Settings ReadIni(const std::string& name, const std::string& text) {
  std::string dir = FreshFolder("settings_" + name);
  std::string ini = dir + "\\QuennetFix.ini";
  // EXPECT and not ASSERT, because gtest's fatal checks return without a value and can't stand in
  // a function that returns one.
  EXPECT_TRUE(WriteText(ini, text));
  Settings s;
  SettingsRead(Wide(ini).c_str(), &s);
  return s;
}

}  // namespace

TEST(SettingsTemplate, IsTheTableByteForByte) {
  // Built from the table of keys, so an accidental change to the template in the code shows up as
  // a difference.
  std::string expected = TemplateFromTable();
  // The table gives 2705 characters (143 lines, the last with its newline).
  EXPECT_EQ(expected.size(), 2705u);
  std::string dir = FreshFolder("template");
  std::string ini = dir + "\\QuennetFix.ini";
  ASSERT_TRUE(SettingsWriteTemplate(Wide(ini).c_str()));
  std::string written = ReadText(ini);
  // The file on disk has Windows line ends while the table's text has bare newlines, hence the
  // conversion before comparing.
  EXPECT_EQ(written, WithCrLf(expected));
  // Each of the 143 lines gains one carriage return: 2705 + 143 = 2848 bytes.
  EXPECT_EQ(written.size(), 2705u + 143u);

  // Once there, the file is the user's: a second call changes nothing.
  std::string edited = written + "[Frame]\r\nTargetFPS=144\r\n";
  ASSERT_TRUE(WriteText(ini, edited));
  // False means that nothing was written because the file exists. The edited text must come back
  // unchanged, or a later start would wipe the user's settings.
  EXPECT_FALSE(SettingsWriteTemplate(Wide(ini).c_str()));
  EXPECT_EQ(ReadText(ini), edited);
}

// A fresh template has to behave like having no file at all. MSAA is an exception: the template
// writes 4 and the reader's default is 0. It doesn't show here because Describe leaves it out.
TEST(SettingsTemplate, ReadsBackAsEveryDefault) {
  std::string dir = FreshFolder("template_defaults");
  std::string ini = dir + "\\QuennetFix.ini";
  ASSERT_TRUE(SettingsWriteTemplate(Wide(ini).c_str()));
  Settings s;
  SettingsRead(Wide(ini).c_str(), &s);
  EXPECT_EQ(Describe(s), TableDefaults());
  // The template's own lines must not cause a note, such as one about an unknown or remapped
  // button.
  EXPECT_TRUE(s.notes.empty());
}

TEST(SettingsRead, MissingFileEmptyFileAndMissingSectionsGiveDefaults) {
  Settings s;
  // The folder is made but no ini is written into it, so the reader gets a path to a file that
  // doesn't exist.
  SettingsRead(Wide(FreshFolder("settings_none") + "\\QuennetFix.ini").c_str(), &s);
  EXPECT_EQ(Describe(s), TableDefaults());
  EXPECT_EQ(Describe(ReadIni("empty", "")), TableDefaults());
  // TargetFPS is a real key, but under [Unknown] it must not be picked up; otherwise fps would be
  // 20, the lower limit, and not 60.
  EXPECT_EQ(Describe(ReadIni("other", "[Cheats]\r\nInvulnerable=1\r\n[Unknown]\r\nTargetFPS=10\r\n")),
            TableDefaults());
  // A key in the wrong section is not read from there.
  EXPECT_EQ(ReadIni("wrong_section", "[Log]\r\nTargetFPS=30\r\n").targetFps, 60);
}

TEST(SettingsRead, ClampsAndBadNumbers) {
  struct Case {
    const char* section;
    const char* key;
    const char* value;
    // Getters return int so that numbers and switches can share one table; the bool ones cast.
    std::function<int(const Settings&)> get;
    int expected;
  };
  auto fps = [](const Settings& s) { return s.targetFps; };
  auto spin = [](const Settings& s) { return s.spinMicroseconds; };
  auto limiter = [](const Settings& s) { return int(s.limiter); };
  auto delay = [](const Settings& s) { return s.cutsceneAudioDelay; };
  auto dead = [](const Settings& s) { return s.stickDeadzone; };
  auto trigger = [](const Settings& s) { return s.triggerThreshold; };
  auto vibration = [](const Settings& s) { return s.vibration; };
  auto taken = [](const Settings& s) { return s.damageTaken; };
  auto enemy = [](const Settings& s) { return s.enemyDamage; };
  auto log = [](const Settings& s) { return int(s.logEnabled); };
  auto graphics = [](const Settings& s) { return int(s.graphics.enabled); };
  auto dev = [](const Settings& s) { return int(s.developerButtons); };
  // Values sit on or just past each limit. The text is turned into a number first and clamped
  // afterwards, so a bad number doesn't bring the default back: "abc" reads as 0 and becomes the
  // lower limit 20, not 60. For a switch the same reading means off, so "yes" turns the log off
  // although its default is on.
  const Case cases[] = {
      {"Frame", "TargetFPS", "10", fps, 20},
      {"Frame", "TargetFPS", "1000", fps, 240},
      {"Frame", "TargetFPS", "144", fps, 144},
      {"Frame", "TargetFPS", "abc", fps, 20},   // not a number reads as 0
      {"Frame", "TargetFPS", "-5", fps, 20},
      {"Frame", "TargetFPS", "75fps", fps, 75}, // the leading number counts
      {"Frame", "TargetFPS", "", fps, 60},      // an empty value is an absent one
      {"Frame", "SpinMicroseconds", "5000", spin, 4000},
      {"Frame", "SpinMicroseconds", "-1", spin, 0},
      {"Frame", "SpinMicroseconds", "0", spin, 0},
      {"Frame", "Limiter", "0", limiter, 0},
      {"Frame", "Limiter", "5", limiter, 1},    // any non-zero is on
      {"Frame", "Limiter", "off", limiter, 0},
      {"Video", "CutsceneAudioDelay", "2000", delay, 1000},
      {"Video", "CutsceneAudioDelay", "-3", delay, 0},
      {"Video", "CutsceneAudioDelay", "250", delay, 250},
      {"Gamepad", "StickDeadzone", "60", dead, 50},
      {"Gamepad", "StickDeadzone", "-1", dead, 0},
      {"Gamepad", "TriggerThreshold", "4", trigger, 5},
      {"Gamepad", "TriggerThreshold", "96", trigger, 95},
      {"Gamepad", "TriggerThreshold", "0", trigger, 5},
      {"Gamepad", "TriggerThreshold", "50", trigger, 50},
      {"Gamepad", "Vibration", "150", vibration, 100},
      {"Gamepad", "Vibration", "-20", vibration, 0},
      {"Gameplay", "DamageTaken", "5", taken, 10},
      {"Gameplay", "DamageTaken", "600", taken, 500},
      {"Gameplay", "DamageTaken", "250", taken, 250},
      {"Gameplay", "EnemyDamage", "9", enemy, 10},
      {"Gameplay", "EnemyDamage", "501", enemy, 500},
      {"Log", "Enabled", "0", log, 0},
      {"Log", "Enabled", "yes", log, 0},
      {"Graphics", "Enabled", "0", graphics, 0},
      {"Extras", "DeveloperButtons", "1", dev, 1},
  };
  // Numbers the cases, which gives each row an ini file of its own.
  int n = 0;
  for (const Case& c : cases) {
    // The spaces around the equals sign are deliberate input: the reader has to drop them, as
    // users often write keys that way. With an empty value the line ends after the sign.
    std::string text = std::string("[") + c.section + "]\r\n" + c.key + " = " + c.value + "\r\n";
    Settings s = ReadIni("clamp" + std::to_string(n++), text);
    // A failed row is reported with its section, key and value, and the rows after it still run.
    EXPECT_EQ(c.get(s), c.expected) << "[" << c.section << "] " << c.key << " = " << c.value;
  }
}

TEST(SettingsRead, IntervalAndInputLogFollowDetailed) {
  // Detailed=1 changes two defaults: the interval goes from 60 to 5 seconds and the input log
  // turns on. Both are defaults only, so a key written in the file wins over them.
  Settings s = ReadIni("detailed", "[Log]\r\nDetailed=1\r\n");
  EXPECT_EQ(s.logIntervalSeconds, 5);
  EXPECT_TRUE(s.logInput);
  EXPECT_EQ(ReadIni("plain", "[Log]\r\nDetailed=0\r\n").logIntervalSeconds, 60);
  // An interval of 0 counts as given: it is raised to the minimum of 1 and doesn't fall back to
  // the 5 that Detailed would bring.
  EXPECT_EQ(ReadIni("interval0", "[Log]\r\nDetailed=1\r\nIntervalSeconds=0\r\n").logIntervalSeconds, 1);
  EXPECT_EQ(ReadIni("interval-7", "[Log]\r\nIntervalSeconds=-7\r\n").logIntervalSeconds, 1);
  EXPECT_EQ(ReadIni("interval30", "[Log]\r\nIntervalSeconds=30\r\n").logIntervalSeconds, 30);
  // LogInput=0 holds against Detailed=1, and the next line shows that LogInput=1 needs no
  // Detailed.
  EXPECT_FALSE(ReadIni("input0", "[Log]\r\nDetailed=1\r\n[Gamepad]\r\nLogInput=0\r\n").logInput);
  EXPECT_TRUE(ReadIni("input1", "[Gamepad]\r\nLogInput=1\r\n").logInput);
}

TEST(SettingsRead, ChoicesIgnoreCaseAndFallBack) {
  struct Case {
    const char* text;
    std::function<int(const Settings&)> get;
    int expected;
  };
  auto movies = [](const Settings& s) { return int(s.movieDisplay); };
  auto names = [](const Settings& s) { return int(s.buttonNames); };
  auto sound = [](const Settings& s) { return int(s.soundMode); };
  // Known words match in any letter case. Others give the key's default, not the nearest choice:
  // "7.1" is Speakers and "steam" is Auto.
  const Case cases[] = {
      {"[Video]\r\nMovieDisplay=STRETCH\r\n", movies, int(MovieDisplay::Stretch)},
      {"[Video]\r\nMovieDisplay=4:3\r\n", movies, int(MovieDisplay::FourByThree)},
      {"[Video]\r\nMovieDisplay=wide\r\n", movies, int(MovieDisplay::Auto)},
      {"[Video]\r\nMovieDisplay=zoom\r\n", movies, int(MovieDisplay::Auto)},  // the Xbox version's
      {"[Gamepad]\r\nButtonNames=PlayStation\r\n", names, int(ButtonNames::PlayStation)},
      {"[Gamepad]\r\nButtonNames=NINTENDO\r\n", names, int(ButtonNames::Nintendo)},
      {"[Gamepad]\r\nButtonNames=xbox\r\n", names, int(ButtonNames::Xbox)},
      {"[Gamepad]\r\nButtonNames=original\r\n", names, int(ButtonNames::Original)},
      {"[Gamepad]\r\nButtonNames=steam\r\n", names, int(ButtonNames::Auto)},
      {"[Gamepad]\r\nButtonNames=Keyboard\r\n", names, int(ButtonNames::Auto)},  // the Xbox version's
      {"[Sound]\r\nMode=HEADPHONES\r\n", sound, int(SoundMode::Headphones)},
      {"[Sound]\r\nMode=off\r\n", sound, int(SoundMode::Off)},
      {"[Sound]\r\nMode=7.1\r\n", sound, int(SoundMode::Speakers)},
  };
  int n = 0;
  // The counter moves on with each read, so every choice gets a new folder name.
  for (const Case& c : cases) EXPECT_EQ(c.get(ReadIni("choice" + std::to_string(n++), c.text)), c.expected) << c.text;

  // [Textures]: dumps off and replacements on unless the file says otherwise.
  Settings none = ReadIni("textures_none", "");
  EXPECT_FALSE(none.texturesDump);
  EXPECT_TRUE(none.texturesReplace);
  // Dump=2 shows that any non-zero number turns a switch on, as with Limiter above.
  Settings t = ReadIni("textures", "[Textures]\r\nDump=2\r\nReplace=0\r\n");
  EXPECT_TRUE(t.texturesDump);
  EXPECT_FALSE(t.texturesReplace);

  // An AppId that is too long is cut to its first 39 characters and not refused. DxvkFolder
  // differs: a name that is too long there gives the default.
  Settings d = ReadIni("discord", "[Discord]\r\nEnabled=1\r\nAppId=" + std::string(50, '7') + "\r\n");
  EXPECT_TRUE(d.discordEnabled);
  EXPECT_EQ(d.discordAppId, std::string(39, '7'));
}

// The layouts are indexed as buttons[player][action] and hold a button number. Action and button
// numbers follow the same order, so an untouched entry equals its index. The actions used here are
// SpeedAttack 0, Parry 2, JumpBack 4, Special 8 and KillingMove 11.
TEST(SettingsRead, ButtonLayouts) {
  // Player 2 starts from player 1's final layout, remaps included.
  Settings s = ReadIni("buttons", "[GamepadButtons]\r\nSpecial = back\r\nKillingMove=Back\r\nParry=Z\r\n"
                                  "[GamepadButtons2]\r\nKillingMove = rt\r\nJumpBack=Start\r\n");
  // 6 is Back. The file says "back" for Special and "Back" for KillingMove, so case doesn't
  // matter, and two actions may share one button.
  EXPECT_EQ(s.buttons[0][8], 6);   // Special follows Back
  EXPECT_EQ(s.buttons[0][11], 6);  // KillingMove follows Back
  // "Z" is no button, so Parry stays on its default 2, which is X, and a note reports it.
  EXPECT_EQ(s.buttons[0][2], 2);   // Parry kept
  // Player 2's section doesn't name Special; the 6 comes from player 1's remap, not from the
  // default 8.
  EXPECT_EQ(s.buttons[1][8], 6);   // inherited
  // RT is button 11, KillingMove's default. Player 2 thereby undoes the inherited Back, and the
  // entry is absent from the note on player 2's remaps.
  EXPECT_EQ(s.buttons[1][11], 11); // player 2's own choice
  EXPECT_EQ(s.buttons[1][4], 7);
  // The remap notes list what differs from the default layout, in action order and not in the
  // file's order: JumpBack (4) comes before Special (8). Player 2's note also has the inherited
  // Special. Button names are written in their standard form, whatever case the user typed.
  std::vector<std::string> expected = {
      "gamepad: unknown button \"Z\" for Parry (player 1), keeping X",
      "gamepad: player 1 buttons remapped: Special=Back KillingMove=Back",
      "gamepad: player 2 buttons remapped: JumpBack=Start Special=Back",
  };
  // The vectors are compared whole, so a missing, extra or reordered note fails too. The unknown
  // button is reported once, for player 1, and not again for the layout player 2 inherits.
  EXPECT_EQ(s.notes, expected);

  // Inheritance goes one way: a remap for player 2 leaves player 1's SpeedAttack at 0 and gives no
  // note for player 1.
  Settings p2 = ReadIni("buttons2", "[GamepadButtons2]\r\nSpeedAttack=Y\r\n");
  EXPECT_EQ(p2.buttons[0][0], 0);
  EXPECT_EQ(p2.buttons[1][0], 3);
  EXPECT_EQ(p2.notes, std::vector<std::string>{"gamepad: player 2 buttons remapped: SpeedAttack=Y"});
}

TEST(SettingsRead, ModKeys) {
  std::string dir = FreshFolder("settings_mods");
  std::string ini = dir + "\\QuennetFix.ini";
  std::string order;
  // Each entry is 8 characters ("folder", a digit and a bar), so 300 of them make 2400, well past
  // the 2047 that are kept.
  for (int i = 0; i < 300; ++i) order += "folder" + std::to_string(i % 10) + "|";
  // Guards the test itself: with a shorter order the check on the cut below would prove nothing.
  ASSERT_GT(order.size(), 2047u);
  WriteText(ini, "[Mods]\r\nOff.dll=0\r\nOn.dll=1\r\n[DataMods]\r\nOld=0\r\n[ModOrder]\r\nOrder=" + order + "\r\n");
  std::wstring w = Wide(ini);
  // Mods are on unless their key says 0, so one that the file doesn't list is enabled. Code mods
  // are looked up in [Mods] and data mods in [DataMods].
  EXPECT_FALSE(SettingsCodeModEnabled(w.c_str(), L"Off.dll"));
  EXPECT_TRUE(SettingsCodeModEnabled(w.c_str(), L"On.dll"));
  EXPECT_TRUE(SettingsCodeModEnabled(w.c_str(), L"Unlisted.dll"));
  EXPECT_FALSE(SettingsDataModEnabled(w.c_str(), L"Old"));
  EXPECT_TRUE(SettingsDataModEnabled(w.c_str(), L"New"));
  // The order is cut by length, not at a bar: 255 entries take 2040 characters, and the remaining
  // 7 hold "folder5" without its bar.
  EXPECT_EQ(SettingsModOrder(w.c_str()), Wide(order.substr(0, 2047)));
  // Without a file the order is empty, which differs from the mod switches, where absence means
  // on.
  EXPECT_EQ(SettingsModOrder(Wide(dir + "\\none.ini").c_str()), L"");

  std::wstring own = Wide(dir + "\\Mod.ini");
  // Checked before Mod.ini is written: a mod that brings no ini of its own counts as enabled. The
  // steps can't be swapped, since the file below turns it off.
  EXPECT_TRUE(SettingsModOwnIniEnabled(own.c_str()));
  WriteText(dir + "\\Mod.ini", "[Mod]\r\nEnabled=0\r\n");
  EXPECT_FALSE(SettingsModOwnIniEnabled(own.c_str()));
}

TEST(SettingsRead, GraphicsKeys) {
  struct Case {
    std::string text;
    // Results are compared as text, so one table can hold numbers, names and combined values.
    std::function<std::string(const GraphicsSettings&)> get;
    std::string expected;
  };
  auto native = [](const GraphicsSettings& g) { return std::to_string(g.nativeRenderer); };
  auto folder = [](const GraphicsSettings& g) { return Utf8Of(g.dxvkFolder); };
  auto mode = [](const GraphicsSettings& g) { return std::to_string(static_cast<int>(g.displayMode)); };
  auto msaa = [](const GraphicsSettings& g) { return std::to_string(g.msaa); };
  auto aniso = [](const GraphicsSettings& g) { return std::to_string(g.anisotropicFiltering); };
  // to_string prints six decimals, which is why the table has "-0.500000" for -0.50.
  auto bias = [](const GraphicsSettings& g) { return std::to_string(g.textureLodBias); };
  auto fov = [](const GraphicsSettings& g) { return std::to_string(g.fieldOfView); };
  auto distance = [](const GraphicsSettings& g) { return std::to_string(g.drawDistance); };
  auto scale = [](const GraphicsSettings& g) { return std::to_string(g.renderScale); };
  auto movies = [](const GraphicsSettings& g) { return std::to_string(g.sharperMovies); };
  auto sharpening = [](const GraphicsSettings& g) { return std::to_string(g.sharpening); };
  auto screen = [](const GraphicsSettings& g) { return g.screen; };
  // Three keys joined in one text, so a mix-up between width, height and refresh rate shows at
  // once.
  auto size = [](const GraphicsSettings& g) {
    return std::to_string(g.width) + "x" + std::to_string(g.height) + "@" + std::to_string(g.refreshRate);
  };
  // One digit for each switch, in this order: VSync, WidescreenFix, Sharpening above 0, ShowFPS,
  // FadeReport. The defaults read "11100", and the last row turns each of them round to "00011".
  // The last two come from [Frame] and [Log], although they are kept with the graphics settings.
  auto switches = [](const GraphicsSettings& g) {
    return std::to_string(g.vsync) + std::to_string(g.widescreenFix) + std::to_string(g.sharpening != 0) +
           std::to_string(g.showFps) + std::to_string(g.fadeReport);
  };
  // Out-of-range numbers are clamped, but MSAA=6 falls back to 0 and isn't rounded to a neighbour.
  // DxvkFolder has to be a plain folder name: a slash, a backslash, ".." anywhere or 64 characters
  // gives "dxvk", while a single dot and 63 characters are kept. Screen is cut to 31 characters
  // instead.
  const Case cases[] = {
      {"", native, "0"},
      {"[Graphics]\r\nRenderer=DXVK\r\n", native, "0"},
      {"[Graphics]\r\nRenderer=vulkan\r\n", native, "0"},
      {"[Graphics]\r\nRenderer=Native\r\n", native, "1"},
      {"", folder, "dxvk"},
      {"[Graphics]\r\nDxvkFolder=..\\x\r\n", folder, "dxvk"},
      {"[Graphics]\r\nDxvkFolder=a/b\r\n", folder, "dxvk"},
      {"[Graphics]\r\nDxvkFolder=dxvk.2\r\n", folder, "dxvk.2"},
      {"[Graphics]\r\nDxvkFolder=dxvk..2\r\n", folder, "dxvk"},
      {"[Graphics]\r\nDxvkFolder=" + std::string(64, 'd') + "\r\n", folder, "dxvk"},
      {"[Graphics]\r\nDxvkFolder=" + std::string(63, 'd') + "\r\n", folder, std::string(63, 'd')},
      {"", mode, "0"},
      {"[Graphics]\r\nDisplayMode=FullScreen\r\n", mode, "1"},
      {"[Graphics]\r\nDisplayMode=windowed\r\n", mode, "2"},
      {"[Graphics]\r\nDisplayMode=window\r\n", mode, "0"},
      {"[Graphics]\r\nMSAA=6\r\n", msaa, "0"},
      {"[Graphics]\r\nMSAA=8\r\n", msaa, "8"},
      {"", msaa, "0"},  // the template writes 4, the reader's default is 0
      {"[Graphics]\r\nAnisotropicFiltering=32\r\n", aniso, "16"},
      {"[Graphics]\r\nAnisotropicFiltering=-1\r\n", aniso, "0"},
      {"[Graphics]\r\nTextureLODBias=-3\r\n", bias, "-2.000000"},
      {"[Graphics]\r\nTextureLODBias=-0.50\r\n", bias, "-0.500000"},
      {"", bias, "0.000000"},
      {"[Graphics]\r\nFieldOfView=60\r\n", fov, "70"},
      {"[Graphics]\r\nFieldOfView=151\r\n", fov, "150"},
      {"[Graphics]\r\nDrawDistance=900\r\n", distance, "800"},
      {"[Graphics]\r\nRenderScale=10\r\n", scale, "50"},
      {"[Graphics]\r\nRenderScale=250\r\n", scale, "200"},
      {"[Video]\r\nSharperMovies=101\r\n", movies, "100"},
      {"", sharpening, "60"},
      {"[Graphics]\r\nSharpening=35\r\n", sharpening, "35"},
      {"[Graphics]\r\nSharpening=150\r\n", sharpening, "100"},
      {"[Graphics]\r\nSharpening=-5\r\n", sharpening, "0"},  // off, as the launcher reads it
      {"", screen, "main"},
      {"[Graphics]\r\nScreen=" + std::string(40, 's') + "\r\n", screen, std::string(31, 's')},
      {"[Graphics]\r\nWidth=2560\r\nHeight=1080\r\nRefreshRate=144\r\n", size, "2560x1080@144"},
      {"", switches, "11100"},
      {"[Graphics]\r\nVSync=0\r\nWidescreenFix=0\r\nSharpening=0\r\n[Frame]\r\nShowFPS=1\r\n[Log]\r\nFadeReport=1\r\n",
       switches, "00011"},
  };
  // As in the tables above, the counter keeps the ini files of the rows apart.
  int n = 0;
  for (const Case& c : cases)
    EXPECT_EQ(c.get(ReadIni("graphics" + std::to_string(n++), c.text).graphics), c.expected) << c.text;
}
