// The four ports as the launcher meets them, under Wine: each port's answer to --version and its
// description of its settings (read by the launcher's own query and reader) against the game's
// design: its own rows with their keys, types, defaults, ranges, labels and choices, its
// presets, the controller rows with its button labels, the renderer's Vulkan label, no presence
// rows; a settings.toml the launcher writes with every game row changed, which the port reads
// back whole; and the game check: a copy of another release (a certificate without the North
// America region) refused with exit 3 and the reason the launcher reads, and let through with
// --any-release.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "common/file_helpers.h"
#include "shell/shell_services.h"
#include "image_writer.h"
#include "ports/child_process.h"
#include "ports/port_settings.h"
#include "shell/state.h"

namespace {

// A Unix path from the environment as a Windows path on Wine's Z: drive.
std::string EnvPath(const char* name) {
  // An unset variable gives an empty string, which gets no drive letter. A Unix path such as
  // /tmp/work gets the drive first and then has its slashes turned, giving Z:\tmp\work.
  const char* v = std::getenv(name);
  std::string p = v ? v : "";
  if (!p.empty() && p[0] == '/') p = "Z:" + p;
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
}

// Gives a test an empty folder of its own, so a log or settings file left by an earlier run can't
// satisfy a check. CreateDirectoryA makes one level at a time, so the parent must come before the
// folder; when the parent is already there the call fails, and that result is ignored on purpose.
std::string Work(const std::string& name) {
  std::string folder = EnvPath("GAMES_TEST_WORK") + "\\" + name;
  DeleteFolderTree(folder);
  CreateDirectoryA(EnvPath("GAMES_TEST_WORK").c_str(), nullptr);
  CreateDirectoryA(folder.c_str(), nullptr);
  return folder;
}

// One described setting as the game's design gives it: the type and default as the launcher's reader
// holds them (choices and strings quoted), the range, and the choices with their labels.
struct Row {
  const char* section;
  const char* key;
  const char* type;
  const char* label;
  const char* defaults;
  // The test compares these for every type, so a bool or choice row that leaves them out expects
  // the port to describe a range of 0 to 0. For an int row min is also the changed value the test
  // writes, so it must differ from the default.
  double min = 0, max = 0;
  // Both stay empty for bools and ints, and the port's lists must then be empty too. A choice row
  // needs at least one choice, since the test writes the last one as its changed value; that last
  // choice must not be the default.
  std::vector<std::string> choices = {}, labels = {};
};

// All that one port is expected to say about itself. Ports() fills one for each game and the
// test's parameter is the index into that list. Rows, preset values and buttons are compared by
// position, so their order is part of the expectation.
struct Port {
  const char* exe;
  const char* version;
  // Written into the made-up default.xbe, so that the copy counts as this port's own game and only
  // its regions decide the outcome.
  uint32_t title_id;
  const char* name;  // the record's name, in the refusal
  std::vector<Row> rows;
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> presets;
  std::vector<std::string> buttons;  // the labels of controls.a ... controls.right_trigger
  const char* vulkan;
};

const std::vector<std::string> kFps8 = {"30", "60", "90", "120", "144", "165", "180", "240"};
const std::vector<std::string> kFpsLabels8 = {"30 fps", "60 fps", "90 fps", "120 fps", "144 fps", "165 fps", "180 fps",
                                              "240 fps"};
const std::vector<std::string> kPictures = {"auto", "xbox", "playstation", "nintendo", "keyboard"};
const std::vector<std::string> kPictureLabels = {"Auto", "Xbox", "PlayStation", "Nintendo", "Keyboard keys"};
const std::vector<std::string> kLanguages = {"off", "de", "fr", "es", "it", "pt", "pl", "nl", "sv", "ru"};
const std::vector<std::string> kLanguageNames = {"Deutsch", "Français", "Español", "Italiano", "Português (Brasil)",
                                                 "Polski", "Nederlands", "Svenska", "Русский"};
// Takes the list by value, so the insert changes a copy and the shared constant stays as it is.
// With("Off", kLanguageNames) gives ten labels, one for each of the ten entries of kLanguages,
// whose first entry is "off".
std::vector<std::string> With(const char* first, std::vector<std::string> rest) {
  rest.insert(rest.begin(), first);
  return rest;
}

using Preset = std::vector<std::pair<std::string, std::string>>;
// The six settings that every preset begins with. The test walks preset values by index, so this
// order must match the port's. Choices carry their quotes inside the string ("\"100\""), while
// numbers and bools stand bare.
Preset Graphics(const char* sharpening, const char* render, const char* wide, const char* filtering, const char* lod,
                const char* aa) {
  return {{"graphics.sharpening", sharpening}, {"display.render_percent", render}, {"graphics.widescreen", wide},
          {"graphics.anisotropic_filtering", filtering}, {"graphics.lod_bias", lod}, {"graphics.anti_aliasing", aa}};
}
// Both lists are copies, so a caller's preset is left as it was. The additions go to the end,
// which keeps the six graphics settings in front.
Preset Plus(Preset p, std::vector<std::pair<std::string, std::string>> more) {
  p.insert(p.end(), more.begin(), more.end());
  return p;
}

// The presets of the second and third games (and the fourth's without smooth 2D).
std::vector<std::pair<std::string, Preset>> FourPresets(bool smooth, bool fps_in_original) {
  // Makes the end of a preset: smooth 2D when the game has it, then the console textures. A game
  // without smooth 2D gets one entry here instead of two, with no placeholder.
  auto tail = [&](const char* s, const char* c) {
    Preset t;
    if (smooth) t.push_back({"graphics.smooth_2d", s});
    t.push_back({"graphics.console_textures", c});
    return t;
  };
  Preset original = Graphics("0", "\"100\"", "false", "\"0\"", "0.00", "\"0\"");
  // Only Original sets a frame rate, and it lands between anti-aliasing and the tail. With both
  // flags on, Original holds 6 + 1 + 2 = 9 values and each of the other presets 8.
  if (fps_in_original) original.push_back({"graphics.fps", "\"30\""});
  return {{"Original", Plus(original, tail("false", "true"))},
          {"Balanced", Plus(Graphics("30", "\"100\"", "true", "\"8\"", "0.00", "\"2\""), tail("true", "false"))},
          {"High", Plus(Graphics("60", "\"100\"", "true", "\"16\"", "-0.50", "\"4\""), tail("true", "false"))},
          {"Ultra", Plus(Graphics("60", "\"150\"", "true", "\"16\"", "-0.50", "\"8\""), tail("true", "false"))}};
}

// Builds the whole list anew at each call. The position of a port here is its test parameter, so a
// port added or moved needs the same change in GameName and in the values of the instantiation.
std::vector<Port> Ports() {
  std::vector<Port> ports;
  ports.push_back(Port{
      "OlvornPort.exe", "olvornx-port 0.1.0", 0x7A3C0101, "Olvorn Xbox",
      {
          {"graphics", "skip_logos", "bool", "Skip opening logos", "false"},
          {"graphics", "skip_all_videos", "bool", "Skip all videos", "false"},
          {"graphics", "fps", "choice", "Frame rate", "\"30\"", 0, 0,
           {"30", "60", "90", "120", "144", "165", "180", "240", "0"},
           {"30 fps", "60 fps", "90 fps", "120 fps", "144 fps", "165 fps", "180 fps", "240 fps", "Unlocked"}},
          {"graphics", "fov", "int", "Field of view", "100", 70, 150},
          {"graphics", "draw_distance", "int", "Draw distance", "100", 50, 800},
          {"graphics", "movie_zoom", "int", "Movie zoom", "115", 100, 140},
          {"graphics", "safe_area", "bool", "TV-safe border", "false"},
          {"graphics", "hud_edges", "bool", "HUD at the screen edges", "false"},
          {"graphics", "sharp_text", "bool", "Sharper text", "false"},
          {"graphics", "button_pictures", "choice", "Button pictures", "\"auto\"", 0, 0, kPictures, kPictureLabels},
          {"graphics", "second_core", "bool", "Draw on a second core", "true"},
          {"gameplay", "damage_taken", "int", "Damage you take", "100", 10, 500},
          {"gameplay", "enemy_damage", "int", "Damage enemies take", "100", 10, 500},
          {"gameplay", "battle_speed", "choice", "Battle speed", "\"1\"", 0, 0, {"1", "2", "3", "4"},
           {"Off (original)", "2x", "3x", "4x"}},
          {"gameplay", "unlock_all", "bool", "Unlock Nightfold Mode", "false"},
          {"cheats", "invulnerable", "bool", "Invulnerable", "false"},
          {"cheats", "infinite_ap", "bool", "Infinite AP", "false"},
      },
      {},
      {"Select", "Back", "Xbox X", "Xbox Y", "Xbox Black", "Xbox White", "Xbox left trigger", "Xbox right trigger"},
      "Vulkan (experimental)"});
  // Fills the list left empty above. This port's Original sets no frame rate, so all four of its
  // presets have 8 values.
  ports.back().presets = FourPresets(true, false);
  ports.push_back(Port{
      "BelmarkPort.exe", "belmarkx-port 1.6.0", 0x7A3C0102, "Belmark Xbox",
      {
          {"graphics", "fps", "choice", "Frame rate", "\"30\"", 0, 0, kFps8, kFpsLabels8},
          {"graphics", "skip_logos", "bool", "Skip opening logos", "false"},
          {"graphics", "fov", "int", "Field of view", "100", 70, 150},
          {"graphics", "sharp_text", "bool", "Sharper text", "false"},
          {"graphics", "button_pictures", "choice", "Button pictures", "\"auto\"", 0, 0, kPictures, kPictureLabels},
          {"input", "invert_camera_y", "bool", "Invert camera up/down", "false"},
          {"input", "invert_camera_x", "bool", "Invert camera left/right", "false"},
          {"gameplay", "damage_taken", "int", "Damage you take", "100", 10, 500},
          {"gameplay", "enemy_damage", "int", "Damage enemies take", "100", 10, 500},
          {"gameplay", "combat_test", "bool", "Combat Test (unused developer arenas)", "false"},
          {"gameplay", "start_chapter", "choice", "New game starts at", "\"brennock\"", 0, 0,
           {"brennock", "harrowdale", "skellan", "oldmere", "greyreach", "duskhall", "marrowford", "beyond_marrowford"},
           {"Brennock (the game's own start)", "Harrowdale", "The Skellan Fells", "Oldmere", "The Greyreach",
            "Duskhall", "Marrowford", "Beyond Marrowford"}},
          {"cheats", "infinite_health", "bool", "Infinite health", "false"},
          {"cheats", "infinite_spirit", "bool", "Infinite spirit", "false"},
          {"cheats", "infinite_ammo", "bool", "Infinite ammunition", "false"},
          {"cheats", "infinite_veyl", "bool", "Infinite Veyl", "false"},
          {"language", "text", "choice", "Game text language", "\"off\"", 0, 0, kLanguages,
           With("English (the game's own)", kLanguageNames)},
      },
      FourPresets(true, true),
      {"Attack", "Crouch", "Action", "Jump", "Use Belt Item", "Switch Weapons / Tools", "Target Left", "Target Right"},
      "Vulkan"});
  ports.push_back(Port{
      "SaldrisPort.exe", "saldris-port 1.6.0", 0x7A3C0103, "Saldris",
      {
          {"graphics", "fps", "choice", "Frame rate", "\"30\"", 0, 0, kFps8, kFpsLabels8},
          {"graphics", "hud_edges", "bool", "HUD at the screen edges", "true"},
          {"graphics", "fov", "int", "Field of view", "100", 70, 150},
          {"graphics", "sharp_text", "bool", "Sharper text", "false"},
          {"graphics", "button_pictures", "choice", "Button pictures", "\"auto\"", 0, 0, kPictures, kPictureLabels},
          {"gameplay", "damage_taken", "int", "Damage you take", "100", 10, 500},
          {"gameplay", "enemy_damage", "int", "Damage enemies take", "100", 10, 500},
          {"gameplay", "kill_points", "bool", "Kill points", "false"},
          {"gameplay", "unlock_all", "bool", "Unlock all levels and characters", "false"},
          {"gameplay", "all_heroes", "bool", "All heroes in completed levels", "false"},
          {"language", "subtitles", "choice", "Translation subtitles", "\"off\"", 0, 0, kLanguages,
           With("Off", kLanguageNames)},
          {"cheats", "invulnerable", "bool", "Invulnerable", "false"},
          {"cheats", "always_devastating", "bool", "Always devastating", "false"},
          {"cheats", "infinite_missiles", "bool", "Infinite missiles", "false"},
          {"cheats", "slow_motion", "bool", "Slow motion", "false"},
          {"graphics", "skip_logos", "bool", "Skip opening logos", "false"},
          {"graphics", "skip_all_videos", "bool", "Skip any video", "false"},
      },
      FourPresets(true, true),
      {"Speed Attack / Fire", "Knock Back", "Parry", "Fierce Attack", "Jump Back", "Xbox White", "Ranged Weapon",
       "Killing Move"},
      "Vulkan"});
  ports.push_back(Port{
      "QuennetPort.exe", "quennetx-port 1.6.0", 0x7A3C0104, "Quennet Xbox",
      {
          {"graphics", "skip_logos", "bool", "Skip opening logos", "false"},
          {"graphics", "skip_all_videos", "bool", "Skip any video", "false"},
          {"graphics", "fps", "choice", "Frame rate", "\"30\"", 0, 0, kFps8, kFpsLabels8},
          {"graphics", "fov", "int", "Field of view", "100", 70, 150},
          {"graphics", "draw_distance", "int", "Draw distance", "100", 50, 800},
          {"graphics", "hud_edges", "bool", "HUD at the screen edges", "false"},
          {"graphics", "sharp_text", "bool", "Sharper text and menus", "false"},
          {"graphics", "safe_area", "bool", "TV-safe border", "false"},
          {"graphics", "button_pictures", "choice", "Button pictures", "\"auto\"", 0, 0, kPictures, kPictureLabels},
          {"input", "second_controller", "bool", "Second controller", "true"},
          {"gameplay", "damage_taken", "int", "Damage you take", "100", 10, 500},
          {"gameplay", "enemy_damage", "int", "Damage enemies take", "100", 10, 500},
          {"gameplay", "unlock_all", "bool", "Unlock all levels and characters", "false"},
          {"gameplay", "all_heroes", "bool", "All heroes in completed levels", "false"},
          {"gameplay", "selvane", "bool", "Selvane instead of Dathen", "false"},
          {"language", "subtitles", "choice", "Translation subtitles", "\"off\"", 0, 0, kLanguages,
           With("Off", kLanguageNames)},
          {"cheats", "invulnerable", "bool", "Invulnerable", "false"},
          {"cheats", "always_devastating", "bool", "Always devastating", "false"},
          {"cheats", "infinite_missiles", "bool", "Infinite missiles", "false"},
          {"cheats", "perfect_mode", "bool", "Perfect mode", "false"},
      },
      FourPresets(false, true),
      {"Speed Attack", "Physical Attack", "Parry", "Fierce Attack", "Action", "Jump Back", "Ranged Attack",
       "Killing Move"},
      "Vulkan"});
  return ports;
}

// In the same order as Port::buttons: entry b of one is checked against entry b of the other.
const char* const kControls[] = {"a", "b", "x", "y", "black", "white", "left_trigger", "right_trigger"};

// The game's files: a default.xbe of the game's title id for the regions given.
std::string GameFolder(const std::string& name, uint32_t title_id, uint32_t regions) {
  // Each caller needs a name of its own, because Work empties the folder first. The regions are a
  // bit mask as the certificate holds it: 1 is North America, and 6 is Japan (2) with the rest of
  // the world (4).
  std::string folder = Work(name);
  title::XbeSpec spec;
  spec.title_id = title_id;
  spec.title = u"Game";
  spec.regions = regions;
  std::vector<uint8_t> xbe = title::WriteXbe(spec);
  // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that returns
  // a value. A failed write is reported here, and the run of the port goes on.
  EXPECT_TRUE(WriteFileFromString(folder + "\\default.xbe", std::string(xbe.begin(), xbe.end())));
  return folder;
}

// A run of the port with arguments: its exit code, and its log.
uint32_t RunPort(const std::string& exe, const std::string& arguments, const std::string& log, std::string* text) {
  // The same log path serves several runs of one port. Without this delete, a run that wrote no
  // log would be judged by the lines of the run before it.
  DeleteFileA(log.c_str());
  std::string out;
  ProcessResult r = RunCaptured(exe, arguments + " --no-dialogs --log \"" + log + "\"", out, 60000);
  EXPECT_EQ(r.state, ProcessState::kEnded) << exe << " " << arguments;
  ReadWholeFile(log, *text);
  return r.exitCode;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  // Moves on by one character after a find, so overlapping matches count as well: "aa" is found
  // twice in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class Games : public ::testing::TestWithParam<int> {};

TEST_P(Games, ThePortDescribesTheGamesSettingsReadsTheLaunchersFileAndRefusesAnotherRelease) {
  // A copy, not a reference: Ports() returns a temporary list that is gone at the end of this
  // statement.
  const Port port = Ports()[static_cast<size_t>(GetParam())];
  const std::string exe = EnvPath("GAMES_X64_BIN") + "\\" + port.exe;
  const std::string folder = Work(port.exe);

  // What the launcher learns of the port.
  LauncherState state;
  state.port.exePath = exe;
  // Fatal, because every check below reads what this query put into state.port.
  ASSERT_TRUE(QueryPortSettings(state.port, folder + "\\port-query.log")) << state.port.error;
  EXPECT_EQ(state.port.version, port.version);
  for (const Row& want : port.rows) {
    SCOPED_TRACE(std::string(want.section) + "." + want.key);
    const PortSettingDesc* d = FindPortSetting(state.port, want.section, want.key);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->type, want.type);
    EXPECT_EQ(d->label, want.label);
    // Only that there is a help text is checked. Its wording can change without touching this
    // test.
    EXPECT_FALSE(d->help.empty());
    EXPECT_EQ(d->defaultValue, want.defaults);
    EXPECT_EQ(d->minimum, want.min);
    EXPECT_EQ(d->maximum, want.max);
    EXPECT_EQ(d->choices, want.choices);
    EXPECT_EQ(d->choiceLabels, want.labels);
  }
  // The game's rows come after the framework's, in the design's order.
  ASSERT_GE(state.port.settings.size(), port.rows.size());
  // The number of framework rows isn't fixed here; the game's rows are taken as the last ones.
  // With 17 game rows in a description of 60, they start at index 43. The assertion before this
  // keeps the unsigned subtraction from wrapping when the port describes too few rows.
  const size_t first = state.port.settings.size() - port.rows.size();
  for (size_t i = 0; i < port.rows.size(); ++i)
    EXPECT_EQ(state.port.settings[first + i].key, port.rows[i].key) << i;
  // The sizes are fatal checks here and inside the loop, since the loops index the port's lists by
  // the expected counts.
  ASSERT_EQ(state.port.presets.size(), port.presets.size());
  for (size_t p = 0; p < port.presets.size(); ++p) {
    SCOPED_TRACE(port.presets[p].first);
    EXPECT_EQ(state.port.presets[p].name, port.presets[p].first);
    ASSERT_EQ(state.port.presets[p].values.size(), port.presets[p].second.size());
    for (size_t v = 0; v < port.presets[p].second.size(); ++v) {
      EXPECT_EQ(state.port.presets[p].values[v].first, port.presets[p].second[v].first);
      // The launcher's own comparison decides whether two values are the same, so the texts need
      // not match character for character.
      EXPECT_TRUE(SameSettingValue(state.port.presets[p].values[v].second, port.presets[p].second[v].second))
          << port.presets[p].second[v].first << " = " << state.port.presets[p].values[v].second;
    }
  }
  for (size_t b = 0; b < 8; ++b) {
    const PortSettingDesc* d = FindPortSetting(state.port, "controls", kControls[b]);
    ASSERT_NE(d, nullptr) << kControls[b];
    EXPECT_EQ(d->label, port.buttons[b]);
  }
  const PortSettingDesc* renderer = FindPortSetting(state.port, "graphics", "renderer");
  ASSERT_NE(renderer, nullptr);
  // Compares the whole list: exactly two renderers, with Direct3D 12 first.
  EXPECT_EQ(renderer->choiceLabels, (std::vector<std::string>{"Direct3D 12", port.vulkan}));
  EXPECT_EQ(FindPortSetting(state.port, "discord", "enabled"), nullptr);

  // The launcher writes a settings file with every game row changed from its default.
  const std::string settings = folder + "\\settings.toml";
  // The lines of the file to come. SetPortSetting works on these in memory, and nothing is on disk
  // until WriteFileReplacing below.
  state.portLines = {"# written by the launcher"};
  for (const Row& r : port.rows) {
    std::string value;
    const std::string type = r.type;
    // Picks a valid value that differs from the default: a bool is flipped, an int goes to the low
    // end of its range (field of view 100 becomes 70), and a choice takes its last entry (frame
    // rate 30 becomes 240, or 0 where that is offered). Choices are passed without the quotes that
    // the defaults carry.
    if (type == "bool") value = std::string(r.defaults) == "true" ? "false" : "true";
    else if (type == "int") value = std::to_string(static_cast<int>(r.min));
    else value = r.choices.back();
    SetPortSetting(state, r.section, r.key, value);
  }
  ASSERT_TRUE(WriteFileReplacing(settings, state.portLines));

  // Another release: a copy for Japan and the rest of the world. The settings are read first, whole.
  const std::string other = GameFolder(std::string(port.exe) + "-other", port.title_id, 6);
  const std::string log = folder + "\\port.log";
  std::string text;
  // The run ends in the refusal, yet its log must already show the settings: this one run proves
  // both the reading of the file and the game check, as long as the port reads its settings first.
  EXPECT_EQ(RunPort(exe, "--config \"" + settings + "\" --game \"" + other + "\"", log, &text), 3u) << text;
  // The count covers the game's rows alone, because nothing else was written to the file: 17 for
  // the first port, 16 for the second. A row that was lost or not recognised would lower it.
  EXPECT_EQ(Count(text, "settings: " + std::to_string(port.rows.size()) + " values from"), 1u) << text;
  EXPECT_EQ(Count(text, "; keeping"), 0u) << text;
  // The ints were written at exactly their minimum, so this also shows that the low end belongs to
  // the range.
  EXPECT_EQ(Count(text, " is outside "), 0u) << text;
  EXPECT_EQ(ReadExitReason(log),
            std::string("This copy isn't the US release. Only the US version is supported for now. This copy of ") +
                port.name + " is for Japan and the rest of the world; start it with --any-release to try anyway.");
  // The last of this port's frame rates is 240. The line shows that the value went past the
  // settings reader into the game's own setup, even in a run that is then refused.
  if (std::string(port.exe) == "BelmarkPort.exe")
    EXPECT_EQ(Count(text, "belmark: frame rate 240 (the console's is 30)"), 1u) << text;

  // --any-release lets it through, on to the game itself, which this build has no code for.
  EXPECT_EQ(RunPort(exe, "--game \"" + other + "\" --any-release", log, &text), 1u) << text;
  // The same folder as in the refused run, so the option is the only thing that can have let it
  // through. The log was deleted in between, so this line comes from this run.
  EXPECT_EQ(Count(text, "files: a release of the game not for North America (regions 6); started anyway with "
                        "--any-release"),
            1u)
      << text;
  EXPECT_EQ(Count(text, "Exit (3)"), 0u);

  // The release for North America goes on without being asked (one port is enough to show it).
  if (GetParam() == 0) {
    // A folder of its own with region 1 alone. The expected exit code is the same 1 as above:
    // without the game's code a run that passes the check ends that way, so the missing log lines
    // tell the two cases apart.
    const std::string ours = GameFolder(std::string(port.exe) + "-ours", port.title_id, 1);
    EXPECT_EQ(RunPort(exe, "--game \"" + ours + "\"", log, &text), 1u) << text;
    EXPECT_EQ(Count(text, "started anyway"), 0u);
    EXPECT_EQ(Count(text, "Exit (3)"), 0u);
  }
}

// Gives the test instances readable names. The order must follow Ports(), and googletest allows
// only letters, digits and underscores, with no name used twice.
std::string GameName(const ::testing::TestParamInfo<int>& i) {
  static const char* const kNames[] = {"Olvorn", "Belmark", "Saldris", "Quennet"};
  return kNames[i.param];
}
INSTANTIATE_TEST_SUITE_P(FourPorts, Games, ::testing::Values(0, 1, 2, 3), GameName);

}  // namespace
