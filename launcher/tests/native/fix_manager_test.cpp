// The fix manager's portable logic: the schema and presets, QuennetFix.ini as the launcher writes
// it (against golden files made from the schema's tables), the layout-keeping edits of the game's
// Quennet.ini, the virtual pads in Input.ini, the display list and refresh rates, and the small
// path and version texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/text_util.h"
#include "fix/displays.h"
#include "fix/fix_ini_text.h"
#include "fix/fix_settings.h"
#include "fix/text_helpers.h"
#include "shell/state.h"

namespace {

// The file is read in binary so its CR LF line ends reach the comparison unchanged. An unset
// variable fails the test, yet reading goes on from the current folder because std::string can't
// be built from a null pointer. A file that can't be opened gives an empty text, so the comparison
// that uses it fails as well.
std::string Golden(const char* name) {
  const char* dir = std::getenv("LAUNCHER_FIX_GOLDEN");
  EXPECT_NE(dir, nullptr) << "LAUNCHER_FIX_GOLDEN names the golden files' folder";
  std::ifstream f(std::string(dir ? dir : ".") + "/" + name, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The record as loading fills it from a folder without QuennetFix.ini.
FixSettings Loaded() {
  FixSettings s;
  // Key texts come from the table of moves, so a composition from this record writes each move's
  // default keys.
  for (int i = 0; i < kKeyboardMoveCount; ++i) s.keyboardKeys[i] = kKeyboardMoves[i].defaultKeys;
  return s;
}

// Cuts one section out of a composed file, from its header to the last line before the next blank
// line. Adding 2 to end keeps that line's own CR LF: in "[A]\r\nx=1\r\n\r\n[B]" end is 8 and the
// result is the first 10 characters. The header is matched with its exact case, and a section that
// isn't there gives an empty text. Without a blank line after it, the rest of the file is
// returned.
std::string SectionText(const std::string& file, const std::string& name) {
  size_t at = file.find("[" + name + "]\r\n");
  if (at == std::string::npos) return {};
  size_t end = file.find("\r\n\r\n", at);
  return file.substr(at, end == std::string::npos ? std::string::npos : end + 2 - at);
}

}  // namespace

TEST(FixSchema, SectionsRowsAndDefaults) {
  const std::vector<FixSection>& schema = FixSettingsSchema();
  const char* const names[] = {"Graphics", "Frame",    "Video",        "Sound",  "Gamepad",  "GamepadButtons",
                               "GamepadButtons2", "Gameplay", "Cheats", "Language", "Achievements", "Window",
                               "Keyboard", "Textures", "Extras", "System", "Log", "Launcher"};
  // One count for each name above, in the same order. A row added to the schema has to change its
  // section's count here and the total of 109 below.
  const size_t rows[] = {22, 4, 5, 1, 9, 9, 9, 5, 4, 1, 1, 3, 27, 2, 1, 1, 3, 2};
  // This one stops the test, since the loop indexes names and rows by the schema's size and would
  // read past both arrays if a section were added.
  ASSERT_EQ(schema.size(), 18u);
  size_t total = 0;
  std::vector<std::string> unmanaged;
  for (size_t i = 0; i < schema.size(); ++i) {
    EXPECT_STREQ(schema[i].name, names[i]);
    EXPECT_EQ(schema[i].rows.size(), rows[i]) << names[i];
    total += schema[i].rows.size();
    for (const FixSettingRow& r : schema[i].rows) {
      // A null defaultText marks a row without a default to write. An empty text is a real
      // default, so the test asks for null and not for emptiness.
      if (!r.defaultText) unmanaged.push_back(std::string(schema[i].name) + " " + r.key);
    }
  }
  EXPECT_EQ(total, 109u);
  EXPECT_EQ(unmanaged, (std::vector<std::string>{"Graphics UseGameBrightness", "Gamepad LogInput",
                                                 "Log IntervalSeconds", "Launcher CreatedGameSettings"}));
  // Section 12 is Keyboard in the list above. These checks go by position, so moving a section or
  // a row breaks them.
  EXPECT_STREQ(schema[12].rows[22].key, "RightStick");
  EXPECT_STREQ(schema[12].rows[22].defaultText, "") << "an empty text, not none";
  EXPECT_EQ(&FixSettingsSchema(), &schema) << "built once";
}

// Presets have the indexes 0 to 3, and 4 is the answer for settings that equal none of them.
// Applying one also records its index in graphicsPreset.
TEST(FixSchema, Presets) {
  FixSettings s;
  EXPECT_EQ(MatchFixGraphicsPreset(s), 4) << "the defaults match no preset";
  for (int i = 0; i < 4; ++i) {
    ApplyFixGraphicsPreset(s, i);
    EXPECT_EQ(s.graphicsPreset, i);
    EXPECT_EQ(MatchFixGraphicsPreset(s), i);
  }
  ApplyFixGraphicsPreset(s, 2);
  // A snapshot of preset 2, to show that the two calls with a bad index leave the values alone.
  FixSettings copy = s;
  ApplyFixGraphicsPreset(s, 4);
  ApplyFixGraphicsPreset(s, -1);
  EXPECT_EQ(s.msaa, copy.msaa);
  EXPECT_EQ(s.graphicsPreset, 2) << "indexes outside 0-3 change nothing";
  // One changed field is enough to lose the match. graphicsPreset still holds 2 at this point, so
  // matching goes by the values and not by the recorded index.
  s.textureLodBias = -0.49f;
  EXPECT_EQ(MatchFixGraphicsPreset(s), 4) << "floats compare exactly";
  // Names are found whatever their case, and the result is the index that the pad maps store. An
  // unknown name gives -1, which a caller has to check before using it as an index.
  EXPECT_EQ(FixChoiceIndex(kPadButtonNames, kPadButtons, "start"), 7);
  EXPECT_EQ(FixChoiceIndex(kPadButtonNames, kPadButtons, "Z"), -1);
  EXPECT_EQ(FixChoiceIndex(kPadButtonNames, kPadButtons, "up"), 12) << "the D-pad, as the fix reads it";
}

// The ranges the fix and the launcher both hold QuennetFix.ini's values to (the table of values
// both read is the x86 test fix_ini_agreement_x86).
TEST(FixSchema, RangesBothReadersShare) {
  // NaN compares false with everything, so a clamp made of plain comparisons could let it through.
  // It has to come out as the low end of the range, -2.0.
  EXPECT_EQ(ClampTextureLodBias(std::nan("")), -2.0);
  EXPECT_EQ(ClampTextureLodBias(-3.0), -2.0);
  EXPECT_EQ(ClampTextureLodBias(2.5), 2.0);
  EXPECT_EQ(ClampTextureLodBias(-0.5), -0.5);
  EXPECT_EQ(ClampSharpening(-5), 0);
  EXPECT_EQ(ClampSharpening(101), 100);
  // 6 lies between two levels and 0 is no level either, so code that accepts 0 as a setting has to
  // allow it separately.
  EXPECT_FALSE(IsMsaaLevel(6));
  EXPECT_FALSE(IsMsaaLevel(0));
}

// Composing from an empty old text gives the file a new folder gets. The comparison covers every
// byte, so a change to a comment, the padding or the order of the schema needs a new golden file
// too.
TEST(FixIniText, AFreshFileIsTheGoldenOne) {
  FixSettings s = Loaded();
  ApplyFixGraphicsPreset(s, 2);  // a folder without settings gets the High preset
  // Starts as true so the check below only passes if the call itself writes false.
  bool dropped = true;
  EXPECT_EQ(ComposeFixIni("", s, true, &dropped), Golden("fresh_QuennetFix.ini"));
  EXPECT_FALSE(dropped);
  // The last argument may be null when the caller doesn't want to know about dropped lines.
  std::string without = ComposeFixIni("", s, false, nullptr);
  EXPECT_EQ(without.find("CreatedGameSettings"), std::string::npos) << "only when asked for";
  // These are the other rows without a default. With no old file to take a value from, they are
  // left out.
  for (const char* key : {"UseGameBrightness", "LogInput", "IntervalSeconds"})
    EXPECT_EQ(without.find(key), std::string::npos) << key;
}

TEST(FixIniText, TheFilesOwnKeysSectionsAndComments) {
  FixSettings s = Loaded();
  // The old file puts many cases into one text: a section name in another case, a retired key, a
  // key of the player's with a comment above it, a key given twice, a section outside the schema
  // and a comment that no key follows.
  const std::string old =
      "; a note at the top\r\n"
      "[graphics]\r\n"
      "DrawDistance=250\r\n"
      "KeepHUDProportions=1\r\n"
      "; why I set it\r\n"
      "MyKey = my value\r\n"
      "UseGameBrightness=1\r\n"
      "[Frame]\r\n"
      "Limiter=0\r\n"
      "TargetFPS=30\r\n"
      "TargetFPS=45\r\n"
      "[Mods]\r\n"
      "QuennetPlus.dll=1\r\n"
      "ShadowResolution=2\r\n"
      "; trailing words\r\n";
  bool dropped = true;
  std::string out = ComposeFixIni(old, s, false, &dropped);
  EXPECT_FALSE(dropped);
  std::string graphics = SectionText(out, "Graphics");
  // DrawDistance keeps the file's 250, while TargetFPS further down takes the launcher's value.
  // Names are padded to one width within a section, 20 columns here and 16 in Frame and Mods, so
  // these searches depend on the exact number of spaces.
  EXPECT_NE(graphics.find("DrawDistance         = 250\r\n"), std::string::npos) << graphics;
  EXPECT_NE(graphics.find("UseGameBrightness    = 1\r\n"), std::string::npos) << "kept from the file";
  EXPECT_NE(graphics.find("UseGameBrightness    = 1\r\n; why I set it\r\nMyKey                = my value\r\n"),
            std::string::npos)
      << "the file's own key after the schema's rows, with its comment";
  EXPECT_EQ(out.find("KeepHUDProportions"), std::string::npos) << "retired";
  EXPECT_EQ(out.find("[graphics]"), std::string::npos) << "written once, under the schema's name";
  std::string frame = SectionText(out, "Frame");
  // Position 0 means the section starts with exactly these lines, so neither the 30 nor the 45
  // from the old file can stand before them.
  EXPECT_EQ(frame.find("[Frame]\r\nTargetFPS        = 60\r\nLimiter          = 1\r\n"), 0u)
      << "the launcher's values win; Limiter is always 1:\n" << frame;
  // 36 is the length of the searched line with its CR LF, so the player's note has to follow the
  // file's opening text directly.
  EXPECT_EQ(out.find("; a note at the top"), out.find("README.txt explains every setting.\r\n") + 36);
  size_t mods = out.find("\r\n[Mods]\r\n");
  // Stops here if the section is gone: npos is the largest size_t and would pass the greater-than
  // check below.
  ASSERT_NE(mods, std::string::npos);
  EXPECT_GT(mods, out.find("[Launcher]")) << "sections outside the schema come after it";
  EXPECT_NE(out.find("[Mods]\r\nQuennetPlus.dll  = 1\r\nShadowResolution = 2\r\n; trailing words\r\n"), std::string::npos)
      << out.substr(mods);

  // The launcher's value of a key given twice in the file, and the file's last value otherwise.
  FixSettings moved = s;
  // The old text gives TargetFPS as 30 and then 45, and neither may replace the 144 chosen in the
  // launcher.
  moved.targetFps = 144;
  EXPECT_NE(SectionText(ComposeFixIni(old, moved, false, nullptr), "Frame").find("TargetFPS        = 144"),
            std::string::npos);
  // Of a key given twice, the last value is taken here. IniTextSet works the other way round and
  // edits the first one, so the two can't share a lookup.
  std::string twice = ComposeFixIni("[Graphics]\r\nDxvkFolder=a\r\nDxvkFolder=b\r\n", s, false, nullptr);
  EXPECT_NE(twice.find("DxvkFolder           = b\r\n"), std::string::npos);
}

// The flag tells a caller that rewriting the file would lose something. It is raised for a key
// before the first section, a line without an equals sign, a line with an empty key and a zero
// byte in the text. A UTF-8 byte order mark raises nothing, and the header behind it is still
// recognised.
TEST(FixIniText, LinesARewriteCantKeepAreReported) {
  const FixSettings s = Loaded();
  struct Case {
    std::string text;
    bool dropped;
  };
  const Case cases[] = {
      {"[Graphics]\r\nMSAA=2\r\n", false},
      {"\xEF\xBB\xBF[Graphics]\r\nMSAA=2\r\n", false},
      {"Width=1280\r\n[Graphics]\r\n", true},
      {"[Graphics]\r\njust words\r\n", true},
      {"[Graphics]\r\n=7\r\n", true},
      {std::string("[Gra\0phics]\r\n", 13), true},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected answer, so a call that never writes the flag fails in
    // every case.
    bool dropped = !c.dropped;
    ComposeFixIni(c.text, s, false, &dropped);
    EXPECT_EQ(dropped, c.dropped) << c.text;
  }
  // A file saved as UTF-16 is still read.
  std::string wide = "\xFF\xFE";
  // After the little-endian mark FF FE, each ASCII character becomes two bytes, itself and a zero.
  // These zeros belong to the encoding, unlike the zero byte in the last case above.
  for (char ch : std::string("[Graphics]\r\nDrawDistance=300\r\n")) {
    wide += ch;
    wide += '\0';
  }
  EXPECT_NE(ComposeFixIni(wide, s, false, nullptr).find("DrawDistance         = 300"), std::string::npos);
  // Values go into one line each.
  FixSettings odd = s;
  // Written as it stands, this value would end its own line, open a [Cheats] section and switch on
  // a cheat. The line breaks are taken out and the rest stays as one value.
  odd.screen = "DISPLAY2\r\n[Cheats]\r\nInvulnerable=1";
  std::string out = ComposeFixIni("", odd, false, nullptr);
  EXPECT_NE(out.find("Screen               = DISPLAY2[Cheats]Invulnerable=1\r\n"), std::string::npos);
  // The words are still in the file, but they may not form a line of their own.
  EXPECT_EQ(out.find("\r\nInvulnerable=1\r\n"), std::string::npos);
}

TEST(FixIniText, LauncherValuesOfEveryKind) {
  FixSettings s = Loaded();
  s.movieDisplay = 5;
  s.subtitles = 12;
  s.displayMode = 1;
  s.soundMode = 2;
  s.colourLook = 3;
  s.buttonNames = 2;
  s.nativeRenderer = true;
  // Floats are written with two decimals: -0.256 rounds to -0.26, and 1.5 keeps its zero as 1.50.
  s.textureLodBias = -0.256f;
  s.brightness = 1.5f;
  // 7 is the index that FixChoiceIndex gives for "start", so the move is written as Start. 40 lies
  // past the end of the names and must not be used to index them.
  s.padButtons[0] = 7;
  s.padButtons2[8] = 40;
  IniSections v = FixLauncherValues(s, true);
  // Looks up one value and gives "(none)" for a section or key that isn't there. That keeps a
  // missing key apart from one with an empty value, which the RightStick check at the end relies
  // on.
  auto value = [&](const char* section, const char* key) {
    const IniSection* sec = FindIniSection(v, section);
    const IniEntry* e = sec ? FindIniEntry(*sec, key) : nullptr;
    return e ? e->value : std::string("(none)");
  };
  EXPECT_EQ(value("Video", "MovieDisplay"), "auto");
  EXPECT_EQ(value("Language", "Subtitles"), "off");
  EXPECT_EQ(value("Graphics", "DisplayMode"), "fullscreen");
  EXPECT_EQ(value("Sound", "Mode"), "headphones");
  EXPECT_EQ(value("Graphics", "ColourLook"), "dark");
  EXPECT_EQ(value("Gamepad", "ButtonNames"), "playstation");
  EXPECT_EQ(value("Graphics", "Renderer"), "native");
  EXPECT_EQ(value("Graphics", "TextureLODBias"), "-0.26");
  EXPECT_EQ(value("Graphics", "Brightness"), "1.50");
  EXPECT_EQ(value("GamepadButtons", "SpeedAttack"), "Start");
  EXPECT_EQ(value("GamepadButtons2", "KillingMove"), "RT") << "an index outside the names keeps the default";
  EXPECT_EQ(value("Frame", "Limiter"), "1");
  EXPECT_EQ(value("Launcher", "CreatedGameSettings"), "1");
  EXPECT_EQ(value("Keyboard", "RightStick"), "");
}

// A composition finds each key by its first match: the schema's keys and the launcher's values
// name every key of a section once, whatever the case.
TEST(FixIniText, KeysAreUniqueInEverySection) {
  // Gives the first key that occurs again later in the list, or an empty text if there is none, so
  // a failure shows the name at fault. Each pair is compared because names that differ only in
  // case count as equal.
  auto unique = [](const std::vector<std::string>& keys) {
    for (size_t i = 0; i < keys.size(); ++i)
      for (size_t j = i + 1; j < keys.size(); ++j)
        if (EqualsIgnoreAsciiCase(keys[i], keys[j])) return keys[i];
    return std::string();
  };
  for (const FixSection& section : FixSettingsSchema()) {
    std::vector<std::string> keys;
    for (const FixSettingRow& row : section.rows) keys.emplace_back(row.key);
    EXPECT_EQ(unique(keys), "") << section.name;
  }
  // Both forms are checked, since asking for CreatedGameSettings adds an entry to the Launcher
  // section.
  for (bool created : {false, true}) {
    const IniSections v = FixLauncherValues(Loaded(), created);
    std::vector<std::string> names;
    for (const IniSection& section : v) {
      names.push_back(section.name);
      std::vector<std::string> keys;
      for (const IniEntry& e : section.entries) keys.push_back(e.key);
      EXPECT_EQ(unique(keys), "") << section.name;
    }
    // Sections are looked up by name as well, so a second section of the same name would hide its
    // entries.
    EXPECT_EQ(unique(names), "");
  }
}

TEST(IniText, EditsKeepTheLayout) {
  // The spacing differs from line to line on purpose: an edit may replace a value but has to leave
  // the rest of the line as the player wrote it.
  std::string t = "; top\r\n[A]\r\nx = 1\r\ny=2\r\n\r\n[B]\r\nz =  3  \r\n";
  // Section and key are found whatever their case, and the file's own spelling stays: the line
  // becomes "x = 10", not "X = 10".
  IniTextSet(t, "a", "X", "10");
  // The two spaces before the old value stay, while those after it go with the value: "z =  3  "
  // becomes "z =  30".
  IniTextSet(t, "B", "z", "30");
  // A new key goes after the section's last line and before the blank line, so it still belongs
  // visibly to [A].
  IniTextSet(t, "A", "new", "4");
  // A section that isn't there is added at the end of the text together with its key.
  IniTextSet(t, "C", "w", "5");
  EXPECT_EQ(t, "; top\r\n[A]\r\nx = 10\r\ny=2\r\nnew=4\r\n\r\n[B]\r\nz =  30\r\n[C]\r\nw=5\r\n");
  std::string v;
  EXPECT_TRUE(IniTextGet(t, "b", "Z", &v));
  EXPECT_EQ(v, "30");
  // z exists only in [B]. A search that ran on past the next header would find it here.
  EXPECT_FALSE(IniTextGet(t, "A", "z", &v));
  EXPECT_EQ(IniTextGetInt(t, "A", "y", -1), 2);
  EXPECT_EQ(IniTextGetInt(t, "A", "gone", -1), -1);
  EXPECT_EQ(IniTextSectionNames(t), (std::vector<std::string>{"A", "B", "C"}));
  // The section goes from its header up to the next one. The blank line above [B] counts as part
  // of [A] and stays.
  IniTextDeleteSection(t, "b");
  EXPECT_EQ(t, "; top\r\n[A]\r\nx = 10\r\ny=2\r\nnew=4\r\n\r\n[C]\r\nw=5\r\n");
  // The last line has no line end, so one is added before the new key, or the result would read
  // "x=1y=2". The new line ends in a bare LF like the rest of this text, not in CR LF.
  std::string unterminated = "[A]\nx=1";
  IniTextSet(unterminated, "A", "y", "2");
  EXPECT_EQ(unterminated, "[A]\nx=1\ny=2\n");
  std::string duplicate = "[A]\r\nk=1\r\nk=2\r\n";
  IniTextSet(duplicate, "A", "k", "9");
  EXPECT_EQ(duplicate, "[A]\r\nk=9\r\nk=2\r\n") << "the first, as the profile functions read it";
}

TEST(IniText, TheGamesSettingsFile) {
  const std::string& t = QuennetIniTemplate();
  size_t lines = 0;
  // Counts the CR LF pairs, stepping over the two characters of each one found. Text after the
  // last pair would not be counted.
  for (size_t at = t.find("\r\n"); at != std::string::npos; at = t.find("\r\n", at + 2)) ++lines;
  EXPECT_EQ(lines, 112u);
  FixSettings s = Loaded();
  std::string fresh = t;
  EditQuennetIniText(fresh, s, false);
  EXPECT_EQ(fresh, Golden("fresh_Quennet.ini")) << "no pad: player 1 on the keyboard";

  struct Case {
    const char* before;
    bool subtitles;
    const char* after;
  };
  // With subtitles on, 2 and 0 become 1 but 5 stays as the file has it. With subtitles off, 0 is
  // written, also over a negative number.
  const Case cases[] = {
      {"Subtitles=2", true, "Subtitles=1"},
      {"Subtitles=2", false, "Subtitles=0"},
      {"Subtitles=5", true, "Subtitles=5"},
      {"Subtitles=0", true, "Subtitles=1"},
      {"Subtitles=-4", false, "Subtitles=0"},
  };
  for (const Case& c : cases) {
    std::string text = std::string("[GamePlay]\r\n") + c.before + "\r\n";
    FixSettings f = s;
    f.gameSubtitles = c.subtitles;
    EditQuennetIniText(text, f, true);
    // The search includes the line end, so an expected Subtitles=1 can't be satisfied by a longer
    // number such as 12.
    EXPECT_NE(text.find(std::string("[GamePlay]\r\n") + c.after + "\r\n"), std::string::npos) << c.before;
  }

  // The player's own profiles stay byte for byte; only a stale profile of the fix's pads goes.
  const std::string own = "[input_JS_BASE_2]\r\nROOT_MAP = Other\r\n[input_JS_BASE_6]\r\nJOYSTICK_ID = no map\r\n"
                          "[input_JS_BASE_7] ; mine\r\n  ROOT_MAP=MyPad\r\n\tJOYSTICK_ID = \"Real Pad\"\r\n\r\n";
  // A profile is stale when its JOYSTICK_ID names one of the fix's pads but its ROOT_MAP isn't
  // that pad's map. Number 5 has the right map and stays. Numbers 3 and 4 have other maps and go,
  // whether the name stands in quotes or not and whatever its case.
  std::string pads = "[input0]\r\nmap=QuennetFixPad\r\nmode=JS\r\n[input1]\r\nmap=QuennetFixPad2\r\nmode=JS\r\n" + own +
                     "[input_JS_BASE_5]\r\nROOT_MAP = QuennetFixPad2\r\nJOYSTICK_ID = \"Quennet Fix Gamepad 2\"\r\n"
                     "[input_JS_BASE_3]\r\nROOT_MAP = QuennetDefault\r\nJOYSTICK_ID = Quennet Fix Gamepad\r\n"
                     "[input_JS_BASE_4]\r\nROOT_MAP = Old\r\nJOYSTICK_ID = \"quennet fix gamepad 2\"\r\n";
  std::string on = pads;
  EditQuennetIniText(on, s, true);
  // Looking for the three profiles as one block also checks their order, the comment behind a
  // header, the indents and the blank line.
  EXPECT_NE(on.find(own), std::string::npos) << on;
  EXPECT_NE(on.find("[input_JS_BASE_5]"), std::string::npos);
  EXPECT_EQ(on.find("input_JS_BASE_3"), std::string::npos) << on;
  EXPECT_EQ(on.find("input_JS_BASE_4"), std::string::npos) << on;
  EXPECT_NE(on.find("[input0]\r\nmap=QuennetFixPad\r\nmode=JS\r\n"), std::string::npos);
  FixSettings off = s;
  off.gamepadEnabled = false;
  // Each variant starts from a new copy of the text, since EditQuennetIniText changes its argument
  // in place.
  std::string offText = pads;
  EditQuennetIniText(offText, off, true);
  EXPECT_NE(offText.find("[input0]\r\nmap=QuennetDefault\r\nmode=KB\r\n[input1]\r\nmap=QuennetDefault\r\nmode=KB\r\n"),
            std::string::npos)
      << "both pads' names are taken back";
  EXPECT_NE(offText.find("input_JS_BASE_2"), std::string::npos) << "profiles stay while the controllers are off";
  // From here on the record has the controllers on again and only the second one off, so just
  // player 2 goes back to the keyboard.
  off.gamepadEnabled = true;
  off.secondController = false;
  std::string single = pads;
  EditQuennetIniText(single, off, false);
  EXPECT_NE(single.find("[input1]\r\nmap=QuennetDefault\r\nmode=KB\r\n"), std::string::npos);
}

TEST(InputIni, PadsPutInAndTakenOut) {
  const std::string game = "; the game's\r\n[Settings]\r\nV=1\r\n[inputmap_Default_BASE]\r\n\tA\t= KEYID_A\r\n";
  std::string both;
  // Stops on failure, as all later checks read the text that this call produces.
  ASSERT_TRUE(InsertPadProfiles(game, &both));
  EXPECT_TRUE(InputIniHasPads(both));
  EXPECT_EQ(both.find("; the game's\r\n[Settings]\r\nV=1\r\n"), 0u);
  // The pads' sections go in front of the game's first input map, and what stands before that
  // point keeps its place at the top of the file.
  EXPECT_LT(both.find("[inputmap_QuennetFixPad2_UISCREENS]"), both.find("[inputmap_Default_BASE]"));
  EXPECT_LT(both.find("QuennetFixPad2_A"), both.find(kFirstPadSection)) << "both heads, then both pads' sections";
  // Inserting into a file that already has both pads changes nothing, so a caller can repeat it
  // without piling up copies.
  std::string again;
  ASSERT_TRUE(InsertPadProfiles(both, &again));
  EXPECT_EQ(again, both);
  std::string cut = both;
  // Cutting is the exact reverse of inserting and gives back the game's own bytes. The return
  // value tells whether anything was cut, which is why the second call gives false.
  EXPECT_TRUE(CutPadProfiles(cut));
  EXPECT_EQ(cut, game);
  EXPECT_FALSE(CutPadProfiles(cut));

  std::string head, sections;
  SplitAtInputMap(kInputIniPadText, &head, &sections);
  std::string withFirst = game;
  // Builds a file that has only the first pad, put in front of the first input map section.
  withFirst.insert(withFirst.find("[inputmap_"), kInputIniPadText);
  std::string completed;
  ASSERT_TRUE(InsertPadProfiles(withFirst, &completed));
  EXPECT_EQ(completed.size(), withFirst.size() + SecondPadInputText().size()) << "only the second pad is added";
  EXPECT_TRUE(CutPadProfiles(completed));
  EXPECT_EQ(completed, game);
  // Without an input map section there is no place for the pads. The call fails and leaves the
  // caller's text as it was.
  std::string out = "unchanged";
  EXPECT_FALSE(InsertPadProfiles("[Settings]\r\nV=1\r\n", &out));
  EXPECT_EQ(out, "unchanged");
}

TEST(Displays, ListFromTheDevices) {
  RawDisplay second;
  second.deviceName = "\\\\.\\DISPLAY2";
  second.adapterDescription = "Adapter";
  second.monitorDescription = "Generic monitor";
  second.friendlyName = "Big Screen";
  second.primary = true;
  second.width = 1920, second.height = 1080, second.frequency = 144;
  // Each mode is colour depth, width, height and rate. The screen runs at 1920 x 1080 and 144 Hz,
  // so 2560 x 1440 at 60 is larger but slower and goes. The repeated 1920 x 1080 at 60 counts
  // once, and the rates of 1024 x 768 come out in rising order.
  second.modes = {{32, 1920, 1080, 60},  {32, 1920, 1080, 144}, {32, 2560, 1440, 60}, {32, 1920, 1080, 60},
                  {16, 1280, 720, 60},   {32, 640, 480, 60},    {32, 1280, 720, 1},   {32, 1024, 768, 75},
                  {32, 1024, 768, 60}};
  // A device that reports almost nothing: with no other name it takes the adapter's, a width of 0
  // becomes 1920 x 1080, and a rate of 1 becomes 60.
  RawDisplay first;
  first.deviceName = "\\\\.\\DISPLAY1";
  first.adapterDescription = "Adapter";
  first.width = 0, first.frequency = 1;
  // The primary display is passed last, so its place at the front of the result comes from sorting
  // and not from the input.
  std::vector<DisplayInfo> list = BuildDisplayList({first, second});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "Big Screen") << "the primary first, by its friendly name";
  EXPECT_EQ(list[1].name, "Adapter");
  EXPECT_EQ(list[1].width, 1920);
  EXPECT_EQ(list[1].height, 1080);
  EXPECT_EQ(list[1].refreshRate, 60);
  const DisplayInfo& d = list[0];
  ASSERT_EQ(d.modes.size(), 3u) << "16-bit, small and slower larger modes are gone";
  EXPECT_EQ(d.modes[0].width, 1024);
  EXPECT_EQ(d.modes[0].refreshRates, (std::vector<int>{60, 75}));
  EXPECT_EQ(d.modes[1].width, 1280);
  EXPECT_TRUE(d.modes[1].refreshRates.empty()) << "a rate of 1 is no rate; the mode stays";
  EXPECT_EQ(d.modes[2].refreshRates, (std::vector<int>{60, 144}));
  EXPECT_EQ(d.FindMode(2560, 1440), nullptr);
  EXPECT_EQ(MaxRefreshRate(d), 144);
  // The current rate counts even if no mode lists it: 75 wins over the 60 of the only mode.
  DisplayInfo faster;
  faster.refreshRate = 75;
  faster.modes = {{1920, 1080, {60}}};
  EXPECT_EQ(MaxRefreshRate(faster), 75);

  // With no devices there is still one entry with one mode, so code that reads the first display
  // needs no check for an empty list.
  std::vector<DisplayInfo> none = BuildDisplayList({});
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].name, "Display");
  EXPECT_EQ(none[0].deviceName, "");
  EXPECT_TRUE(none[0].primary);
  EXPECT_EQ(none[0].modes.size(), 1u);
}

// The answer is the lowest rate that is a multiple of the frame rate, else the highest one, and 0
// for an empty list. For 72 fps, 144 fits as two times 72. For 50 fps none of 60, 75, 120 and 144
// fits, so 144 is taken. A frame rate of 0 or below also gets the highest, which keeps a zero out
// of the division.
TEST(Displays, FittingRefreshRate) {
  struct Case {
    std::vector<int> rates;
    int fps, expected;
  };
  const Case cases[] = {
      {{}, 60, 0},           {{60, 120}, 60, 60},          {{50, 100, 144}, 60, 144},
      {{60, 75, 120, 144}, 30, 60}, {{60, 75, 120, 144}, 72, 144}, {{60, 75, 120, 144}, 50, 144},
      {{60, 75, 120, 144}, 0, 144}, {{60, 75, 120, 144}, -30, 144}, {{60}, 240, 60},
  };
  for (const Case& c : cases) EXPECT_EQ(FittingRefreshRate(c.rates, c.fps), c.expected) << c.fps;
}

TEST(Displays, TheFixsResolutionAndRates) {
  LauncherState state;
  state.displays = BuildDisplayList({});
  state.displays[0].refreshRate = 75;
  // The first mode has rates and the second has none, so both ways of finding the rates are used
  // below.
  state.displays[0].modes = {{1920, 1080, {60, 144}}, {2560, 1440, {}}};
  int w = 0, h = 0;
  EffectiveResolution(state, w, h);
  EXPECT_EQ(w, 1920);
  EXPECT_EQ(h, 1080);
  EXPECT_EQ(ModeRefreshRates(state), (std::vector<int>{75})) << "borderless: the screen's own rate";
  EXPECT_EQ(EffectiveRefreshRate(state), 75);
  state.fix.displayMode = 1;
  EXPECT_EQ(ModeRefreshRates(state), (std::vector<int>{60, 144}));
  EXPECT_EQ(EffectiveRefreshRate(state), 60) << "fullscreen: the mode's rate that fits 60 fps";
  state.fix.targetFps = 72;
  EXPECT_EQ(EffectiveRefreshRate(state), 144) << "its lowest multiple";
  // The chosen mode exists but lists no rates, so even in fullscreen the display's current 75 Hz
  // is the only one offered.
  state.fix.width = 2560, state.fix.height = 1440;
  EXPECT_EQ(ModeRefreshRates(state), (std::vector<int>{75})) << "a mode without rates";
  // The list has one entry, so 9 is far outside it. Comparing addresses also shows that the result
  // is the list's own entry and not a copy.
  state.fix.monitor = 9;
  EXPECT_EQ(&ChosenFixDisplay(state), &state.displays[0]) << "clamped to the list";
}

TEST(FixPaths, VersionNamesAndRegistryPaths) {
  struct VersionCase {
    std::string bytes, version;
  };
  // The version is what stands between "Quennet Fix " and " loaded". 23 characters are still
  // accepted and 24 are not. A first match that isn't followed by a version doesn't end the
  // search, as the settings line before 2.0 shows.
  const VersionCase versions[] = {
      {"09:41:07.012 Quennet Fix 1.8.2 loaded (Limiter=1 TargetFPS=60 Spin=1000us)\r\n", "1.8.2"},
      {"Quennet Fix  loaded", ""},
      {"Quennet Fix 12345678901234567890123 loaded", "12345678901234567890123"},
      {"Quennet Fix 123456789012345678901234 loaded", ""},
      {"Quennet Fix settings\r\nQuennet Fix 2.0 loaded", "2.0"},
      {"no such line", ""},
  };
  for (const VersionCase& c : versions) EXPECT_EQ(FindFixVersion(c.bytes), c.version) << c.bytes;

  struct NameCase {
    const char* name;
    bool plain;
  };
  // A name has to be a single folder on Windows, so separators, drive letters and ".." are
  // refused. Device names such as con or com1 are reserved with an extension too, but com10 is not
  // one of them. Windows drops dots at the end of a name, so "dots." would end up as another
  // folder.
  const NameCase names[] = {{"Varnholt Quennet (tm) Data", true}, {"", false}, {"..", false}, {"a\\b", false},
                            {"C:x", false}, {"con", false}, {"NUL.txt", false}, {"com1", false}, {"com10", true},
                            {"lpt9.log", false}, {" padded", false}, {"dots.", false}, {"a/b", false}};
  for (const NameCase& c : names) EXPECT_EQ(IsPlainFolderName(c.name), c.plain) << c.name;

  // Outer spaces, the quotes and the backslash at the end all go, which takes more than one pass
  // from outside to inside.
  EXPECT_EQ(StripPathDecorations("  \"C:\\Games\\Quennet\\\" "), "C:\\Games\\Quennet");
  EXPECT_EQ(StripPathDecorations("\"\""), "");
  // The registry may hold an icon path, with quotes around the file and an icon number after the
  // comma. Both go before the file name is cut off. Slashes in either direction work, and a bare
  // file name has no folder to give.
  EXPECT_EQ(FolderOfRegistryPath("\"C:\\Games\\Quennet\\quennet.exe\",0"), "C:\\Games\\Quennet");
  EXPECT_EQ(FolderOfRegistryPath("C:/Games/Q/unins000.exe"), "C:/Games/Q");
  EXPECT_EQ(FolderOfRegistryPath("quennet.exe"), "");
}
