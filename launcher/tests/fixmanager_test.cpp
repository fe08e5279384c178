// The fix manager under Wine, on stand-in PC edition folders (the fix's generated quennet.exe):
// reading the fix's settings with the system's profile functions, the full save of the three
// files, installing, updating and removing the fix from the launcher's payload, the fix's
// version, Wine's DLL overrides for the game, the displays and the search for installations.
#include <windows.h>

#include <shlobj.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "common/file_helpers.h"
#include "fix/displays.h"
#include "fix/fix_files.h"
#include "fix/fix_ini_text.h"
#include "fix/fix_install.h"
#include "fix/fix_settings.h"
#include "fix/pages.h"
#include "fix/pc_search.h"
#include "fix/pc_start.h"
#include "fix/text_helpers.h"
#include "launcher_tests.h"
#include "pc_standin.h"
#include "ports/port_run.h"
#include "shell/shell_services.h"
#include "shell/state.h"
#include "ui/widgets.h"

using namespace launcher_test;

namespace {

// A Documents folder name of this run's own, so that no test meets another's game settings.
std::string SettingsName(const std::string& what) {
  return "Lanthorn fix test " + std::to_string(GetCurrentProcessId()) + " " + what;
}

// A fresh stand-in game folder with its Input.ini.
std::string GameFolder(const std::string& name, PcStandInOptions options = {}, bool inputIni = true) {
  std::string folder = Fresh(name);
  // A test that sets settingsFolder itself keeps its value. The options are a copy, so filling in
  // the name here does not reach the caller's object.
  if (options.settingsFolder.empty()) options.settingsFolder = SettingsName(name);
  std::vector<uint8_t> exe = PcStandInExe(options);
  // Built from the iterator range, so that zero bytes inside the executable are kept.
  Write(folder + "\\quennet.exe", std::string(exe.begin(), exe.end()));
  // Left out only for the test that needs a save to fail for want of Input.ini.
  if (inputIni) Write(folder + "\\Input.ini", StandInInputIni());
  return folder;
}

// Every file below the folder with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::vector<std::string> files;
  // The names come back relative to the folder. They are the map's keys, so snapshots of the same
  // folder taken at different moments can be compared name by name.
  ListFilesRecursive(folder, "", files);
  std::map<std::string, std::string> out;
  for (const std::string& f : files) out[f] = Read(folder + "\\" + f);
  return out;
}

// Last write times by relative name. They show what Snapshot can't: that a file was written again
// with the same bytes. A file whose attributes can't be read gets no entry.
std::map<std::string, FILETIME> WriteTimes(const std::string& folder) {
  std::vector<std::string> files;
  ListFilesRecursive(folder, "", files);
  std::map<std::string, FILETIME> out;
  for (const std::string& f : files) {
    WIN32_FILE_ATTRIBUTE_DATA d;
    if (GetFileAttributesExA((folder + "\\" + f).c_str(), GetFileExInfoStandard, &d)) out[f] = d.ftLastWriteTime;
  }
  return out;
}

// The names of the files that differ between two snapshots; empty when they are equal.
std::string Differences(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
  // A "-" marks a file only in a, "~" one whose bytes changed and "+" one only in b. With a =
  // {x:1, y:2} and b = {y:3, z:4} the result is "-x ~y +z ", so a failed comparison with "" prints
  // the files concerned.
  std::string out;
  for (const auto& [name, bytes] : a) {
    auto it = b.find(name);
    if (it == b.end()) out += "-" + name + " ";
    else if (it->second != bytes) out += "~" + name + " ";
  }
  for (const auto& [name, bytes] : b) {
    if (!a.count(name)) out += "+" + name + " ";
  }
  return out;
}

// The payload beside this test program, as the build makes it beside the launcher.
std::string Payload() {
  // Initialised by the first call only, so all tests of a run share one copy. A test that changes
  // a file in it has to put the file back before it ends, or the tests after it install the
  // changed payload.
  static const std::string payload = [] {
    std::string target = Home() + "\\Quennet-PC\\pcfix";
    // The parent folder goes first, so that files left by an earlier run don't mix with the new
    // copy.
    DeleteFolderTree(Home() + "\\Quennet-PC");
    // EXPECT and not ASSERT: an ASSERT returns without a value, which a lambda returning a string
    // can't do.
    EXPECT_TRUE(CopyFolderInto(EnvPath("LANTHORN_FIX_PAYLOAD"), target));
    return target;
  }();
  return payload;
}

// Holds the file open with no sharing, as a running game holds its DLLs.
struct Held {
  // Share mode 0 makes other attempts to open the file fail until the handle is closed. Tests
  // therefore put a Held in a block of its own and read the file again only after the block has
  // ended.
  explicit Held(const std::string& path)
      : handle(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~Held() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  HANDLE handle;
};

bool IsFolder(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  // The first test is needed: INVALID_FILE_ATTRIBUTES has all bits set, the directory bit too, so
  // a missing path would otherwise count as a folder.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string ToUpper(std::string text) {
  // Through unsigned char, because std::toupper is undefined for negative values, which a plain
  // char above 127 can be.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Writes the file, making its folders first.
void Put(const std::string& path, const std::string& text) {
  // The path must contain a backslash. Without one rfind gives npos, and the whole file name would
  // be taken as the folder to make.
  std::string folder = path.substr(0, path.rfind('\\'));
  // Makes the missing parent folders too, and needs a full path. The result is not looked at,
  // since an existing folder is also reported as an error.
  SHCreateDirectoryExA(nullptr, folder.c_str(), nullptr);
  Write(path, text);
}

// Compares whole lines, so a message must match to the last character. Joined prints the same list
// when such a check fails.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& l : lines) {
    if (l == line) return true;
  }
  return false;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + " | ";
  return out;
}

}  // namespace

TEST(FixSettingsFile, EveryValueWithItsDefaultAndClamp) {
  const std::string folder = GameFolder("load");
  FixSettings s;
  // False tells only that there was no file; the settings are usable all the same, as the defaults
  // checked next show.
  EXPECT_FALSE(LoadFixSettings(folder, s)) << "no QuennetFix.ini";
  EXPECT_EQ(s.targetFps, 60);
  EXPECT_EQ(s.msaa, 4);
  EXPECT_EQ(s.anisotropicFiltering, 16);
  EXPECT_EQ(s.textureLodBias, -0.5f);
  EXPECT_EQ(s.keyboardKeys[5], "Mouse1, Enter");
  EXPECT_EQ(s.keyboardKeys[16], "");
  // MSAA 4, filtering 16 and a bias of -0.5 also stand in the High case below, which gives preset
  // 2 together with Sharpening=60 and SharperText=1. Those three values alone are therefore not
  // enough for a preset.
  EXPECT_EQ(s.graphicsPreset, 4) << "the defaults match no preset";

  // One small file and what must come out of it. The check is a plain function pointer, so its
  // lambda can capture nothing and sees only the settings it is handed; the text in what is
  // printed when the case fails.
  struct Case {
    const char* ini;
    bool (*check)(const FixSettings&);
    const char* what;
  };
  const Case cases[] = {
      // In a file, what the fix reads: off for a missing key or a level other than 2, 4 or 8.
      {"[Graphics]\r\nMSAA=3\r\n", [](const FixSettings& f) { return f.msaa == 0; }, "MSAA 3 reads as off"},
      {"[Graphics]\r\nMSAA=16\r\n", [](const FixSettings& f) { return f.msaa == 0; }, "MSAA 16 reads as off"},
      {"[Graphics]\r\nMSAA=-2\r\n", [](const FixSettings& f) { return f.msaa == 0; }, "MSAA -2 reads as off"},
      {"[Graphics]\r\nVSync=1\r\n", [](const FixSettings& f) { return f.msaa == 0 && f.textureLodBias == 0.0f; },
       "without the keys MSAA is off and the bias is the game's own"},
      {"[Graphics]\r\nMSAA=0\r\n", [](const FixSettings& f) { return f.msaa == 0; }, "MSAA 0 stays"},
      {"[Graphics]\r\nTextureLODBias=abc\r\n", [](const FixSettings& f) { return f.textureLodBias == 0.0f; },
       "a bias that is no number reads as 0"},
      {"[Graphics]\r\nTextureLODBias=-3\r\n", [](const FixSettings& f) { return f.textureLodBias == -2.0f; },
       "bias -3 reads as -2, as the fix holds it"},
      {"[Graphics]\r\nTextureLODBias=1.0\r\n", [](const FixSettings& f) { return f.textureLodBias == 1.0f; },
       "bias 1.0 stays"},
      {"[Graphics]\r\nBrightness=abc\r\n", [](const FixSettings& f) { return f.brightness == 0.5f; },
       "brightness abc reads as 0.5"},
      {"[Graphics]\r\nBrightness=7\r\n", [](const FixSettings& f) { return f.brightness == 2.0f; },
       "brightness 7 reads as 2"},
      {"[Keyboard]\r\nPlayer=0\r\n", [](const FixSettings& f) { return f.keyboardPlayer == 1; }, "player 0 reads as 1"},
      {"[Keyboard]\r\nPlayer=9\r\n", [](const FixSettings& f) { return f.keyboardPlayer == 2; }, "player 9 reads as 2"},
      {"[Frame]\r\nTargetFPS=500\r\n", [](const FixSettings& f) { return f.targetFps == 240; }, "500 fps reads as 240"},
      {"[Frame]\r\nTargetFPS=5\r\n", [](const FixSettings& f) { return f.targetFps == 20; }, "5 fps reads as 20"},
      {"[GamepadButtons]\r\nSpeedAttack=Y\r\nParry=start\r\n",
       [](const FixSettings& f) { return f.padButtons[2] == 7 && f.padButtons2[0] == 3 && f.padButtons2[2] == 7; },
       "Parry=start reads as Start, and without [GamepadButtons2] player 2 has player 1's buttons"},
      {"[GamepadButtons]\r\nParry=Z\r\n[GamepadButtons2]\r\nParry=LB\r\n",
       [](const FixSettings& f) { return f.padButtons[2] == 2 && f.padButtons2[2] == 4; }, "Parry=Z keeps X"},
      {"[Language]\r\nSubtitles= DE \r\n", [](const FixSettings& f) { return f.subtitles == 1; }, "' DE ' reads as de"},
      {"[Language]\r\nSubtitles=german\r\n", [](const FixSettings& f) { return f.subtitles == 0; }, "german is off"},
      {"[Video]\r\nMovieDisplay=Zoom\r\n", [](const FixSettings& f) { return f.movieDisplay == 3; }, "Zoom is 3"},
      {"[Sound]\r\nMode=mono\r\n", [](const FixSettings& f) { return f.soundMode == 1; }, "mono is speakers"},
      {"[Graphics]\r\nRenderer=NATIVE\r\nDisplayMode=Windowed\r\nColourLook=vivid\r\nScreen=DISPLAY2\r\n",
       [](const FixSettings& f) {
         // The words Windowed and vivid come back as the number 2 each, while the screen keeps its
         // text.
         return f.nativeRenderer && f.displayMode == 2 && f.colourLook == 2 && f.screen == "DISPLAY2";
       },
       "choices without regard to case"},
      {"[Gamepad]\r\nButtonNames=PlayStation\r\nStickDeadzone=90\r\nTriggerThreshold=1\r\n[Launcher]\r\nMonitor=-3\r\n",
       [](const FixSettings& f) {
         // StickDeadzone 90 comes down to 50, TriggerThreshold 1 goes up to 5 and Monitor -3
         // becomes 0.
         return f.buttonNames == 2 && f.stickDeadzone == 50 && f.triggerThreshold == 5 && f.monitor == 0;
       },
       "clamps and choices of [Gamepad], and a negative monitor"},
      {"[Graphics]\r\nMSAA=4\r\nAnisotropicFiltering=16\r\nTextureLODBias=-0.5\r\nSharpening=60\r\nSharperText=1\r\n",
       [](const FixSettings& f) { return f.graphicsPreset == 2; }, "the High preset's values are recognised"},
      {"[Keyboard]\r\nMoveForward=   Up, W   \r\n", [](const FixSettings& f) { return f.keyboardKeys[0] == "Up, W"; },
       "key lists are trimmed"},
  };
  // The file is written whole and the settings start fresh in each round, so no case depends on
  // the one before it. LoadFixSettings has to return true even for values it replaces, because the
  // file is there.
  for (const Case& c : cases) {
    Write(folder + "\\QuennetFix.ini", c.ini);
    FixSettings f;
    EXPECT_TRUE(LoadFixSettings(folder, f)) << c.what;
    EXPECT_TRUE(c.check(f)) << c.what;
  }

  // A file far too large for a settings file is not read at all.
  std::string huge = "[Frame]\r\nTargetFPS=30\r\n" + std::string(kMaxSettingsFileBytes, ';');
  // The text before the semicolons is 23 bytes, so the file is 23 bytes over the limit. Its
  // TargetFPS=30 stands right at the start: a reader that took only the first part would give 30,
  // while 60 shows that nothing was taken.
  Write(folder + "\\QuennetFix.ini", huge);
  FixSettings big;
  EXPECT_TRUE(LoadFixSettings(folder, big));
  EXPECT_EQ(big.targetFps, 60);
}

TEST(FixSettingsFile, TheGamesOwnSettingsFile) {
  const std::string folder = GameFolder("gameini");
  FixFolderStatus status = InspectGameFolder(folder);
  // ASSERT, because the test goes on to write to this path and to delete its folder.
  ASSERT_FALSE(status.gameIniPath.empty());
  EXPECT_EQ(status.gameSettingsFolder.substr(status.gameSettingsFolder.rfind('\\') + 1), SettingsName("gameini"))
      << "the settings folder is named by the executable's string 1007";
  FixSettings s;
  s.gameShadows = 0;
  LoadFixSettings(folder, s);
  EXPECT_EQ(s.gameShadows, 0) << "without the game's file its values stay as they were";
  // GameFolder only puts the name of this folder into the executable; the folder itself has to be
  // made before the file can be written.
  CreateDirectoryA(status.gameSettingsFolder.c_str(), nullptr);
  Write(status.gameIniPath,
        "[Video]\r\nEnableShadows=1\r\nEnableSimpleShadows=1\r\nLowResTexture=1\r\nSfxMode=5\r\nAlternateCameras=1\r\n"
        "[GamePlay]\r\nSubtitles=0\r\n[Audio]\r\nVolume_Music=150\r\nVolume_Voice=-5\r\nVolume_Sfx=40\r\n");
  LoadFixSettings(folder, s);
  // EnableShadows and EnableSimpleShadows are both 1 here and give the single value 1.
  // LowResTexture=1 is turned round into gameHighResTextures false, SfxMode 5 is held to 2, and
  // the volumes 150 and -5 to 100 and 0, while 40 passes unchanged.
  EXPECT_EQ(s.gameShadows, 1);
  EXPECT_FALSE(s.gameHighResTextures);
  EXPECT_EQ(s.gameSfxMode, 2);
  EXPECT_TRUE(s.gameAlternateCameras);
  EXPECT_FALSE(s.gameSubtitles);
  EXPECT_EQ(s.gameVolumeMusic, 100);
  EXPECT_EQ(s.gameVolumeVoice, 0);
  EXPECT_EQ(s.gameVolumeSfx, 40);
  // This folder is outside the test's game folder, so a later Fresh would not clear it.
  DeleteFolderTree(status.gameSettingsFolder);

  // A name in the executable that would lead out of Documents is not used.
  PcStandInOptions hostile;
  hostile.settingsFolder = "..\\..\\Windows";
  const std::string other = GameFolder("gameini_hostile", hostile);
  status = InspectGameFolder(other);
  // The last part is the game's usual name and not "Windows": a name with "..\" in it is replaced
  // whole, not shortened to its last part.
  EXPECT_EQ(status.gameSettingsFolder.substr(status.gameSettingsFolder.rfind('\\') + 1), "Varnholt Quennet (tm) Data");
  PcStandInOptions patched;
  patched.largeAddress = true;
  // The patch alters the executable, yet it still counts as supported; only the wording tells the
  // two apart.
  EXPECT_EQ(InspectGameFolder(GameFolder("gameini_patched", patched)).versionText,
            "Version 1.0 (large-address patched) - supported");
  // An executable that isn't a program gives the game's usual name too.
  Write(other + "\\quennet.exe", "MZ");
  status = InspectGameFolder(other);
  // Two separate answers: two bytes are enough for a file that could be read, but not for a
  // version that is supported.
  EXPECT_TRUE(status.exeRead);
  EXPECT_FALSE(status.exeSupported);
  EXPECT_EQ(status.versionText, "Unrecognised version - enhancements may not apply");
  EXPECT_EQ(status.gameSettingsFolder.substr(status.gameSettingsFolder.rfind('\\') + 1), "Varnholt Quennet (tm) Data");
}

TEST(FixSave, AFreshFolderGetsItsFilesAndTheBackupsOnce) {
  const std::string folder = GameFolder("save_fresh");
  // Taken before the save, and its paths stay right afterwards because they come from the
  // executable, which a save doesn't touch.
  const FixFolderStatus before = InspectGameFolder(folder);
  FixSettings s;
  LoadFixSettings(folder, s);
  std::string message;
  // The last argument stands for the pads connected. With 0 the game's [input0] below is mode=KB;
  // the next test passes 1 and finds mode=JS.
  ASSERT_TRUE(ApplyFixSettings(folder, s, message, 0)) << message;
  const std::string fixIni = Read(folder + "\\QuennetFix.ini");
  EXPECT_NE(fixIni.find("[Launcher]\r\nMonitor             = 0\r\nCreatedGameSettings = 1\r\n"), std::string::npos)
      << "the launcher records that it made the game's file";
  EXPECT_EQ(fixIni.find("UseGameBrightness"), std::string::npos);
  EXPECT_TRUE(FileExists(before.gameIniPath));
  EXPECT_FALSE(FileExists(before.gameIniPath + ".before-quennetfix")) << "a file the launcher made needs no backup";
  std::string game = Read(before.gameIniPath);
  EXPECT_NE(game.find("[input0]\r\nmap=QuennetDefault\r\nmode=KB\r\n"), std::string::npos)
      << "without a pad player 1 keeps the keyboard, although SDL3.dll was put there";
  // GameFolder wrote only quennet.exe and Input.ini, so SDL3.dll and Input.ini.original both come
  // from the save.
  EXPECT_TRUE(FileExists(folder + "\\SDL3.dll"));
  EXPECT_EQ(Read(folder + "\\Input.ini.original"), StandInInputIni());
  std::string input = Read(folder + "\\Input.ini");
  EXPECT_TRUE(InputIniHasPads(input));
  // The pad's section has to come before the game's own input map. A missing pad section fails
  // here too, since find then gives npos, the largest value.
  EXPECT_LT(input.find(kFirstPadSection), input.find("[inputmap_QuennetDefault_BASE]"));

  // Again: the file is the launcher's, so still no backup; Input.ini is left alone.
  Write(folder + "\\Input.ini.original", "my backup");
  // The backup now holds a text of the test's own, so a second copy of Input.ini over it would
  // show in the comparison below.
  ASSERT_TRUE(ApplyFixSettings(folder, s, message, 0)) << message;
  EXPECT_FALSE(FileExists(before.gameIniPath + ".before-quennetfix"));
  EXPECT_EQ(Read(folder + "\\Input.ini"), input);
  EXPECT_EQ(Read(folder + "\\Input.ini.original"), "my backup");
  // The game's file exists before this second save, so the record of the first save has to be
  // carried on. Without it the file could no longer be told from one the game or the player made.
  EXPECT_NE(Read(folder + "\\QuennetFix.ini").find("CreatedGameSettings = 1"), std::string::npos);
  // The settings are written to a new file that is then moved over the old one; after a save that
  // worked nothing may be left under the temporary name.
  EXPECT_FALSE(FileExists(folder + "\\QuennetFix.ini.new"));
  DeleteFolderTree(before.gameSettingsFolder);
}

TEST(FixSave, TheGamesSettingsAreBackedUpOnceAndEditedInPlace) {
  const std::string folder = GameFolder("save_existing");
  const FixFolderStatus status = InspectGameFolder(folder);
  CreateDirectoryA(status.gameSettingsFolder.c_str(), nullptr);
  // The player's own profile of a real controller, as the game wrote it.
  const std::string kOwnPad = "[input_JS_BASE_7]\r\nROOT_MAP = MyPad\r\nJOYSTICK_ID = \"Real Pad {4F2A}\"\r\n"
                              "CTRL_BUTTON_START  =  JSBUTTON_10 \r\n\r\n";
  // The layout is mixed on purpose: blanks round some equals signs and none round others, a
  // comment on top and an empty line between sections. The checks after the save compare these
  // bytes, so a save that wrote the file out in a style of its own would fail.
  const std::string mine =
      "; my settings\r\n[GamePlay]\r\nSubtitles = 2\r\nDifficulty=1\r\n\r\n[Video]\r\nWidth = 1280\r\n"
      "EnableShadows = 0\r\n[input0]\r\nmap=QuennetFixPad\r\nmode=JS\r\n" + kOwnPad +
      "[input_JS_BASE_0]\r\nROOT_MAP = quennetfixpad\r\n";
  Write(status.gameIniPath, mine);
  // Input.ini with the first pad already: only the second is added, without a backup.
  std::string onlyFirst = StandInInputIni();
  {
    std::string head, sections;
    SplitAtInputMap(kInputIniPadText, &head, &sections);
    onlyFirst.insert(onlyFirst.find("[inputmap_"), head + sections);
  }
  Write(folder + "\\Input.ini", onlyFirst);

  FixSettings s;
  LoadFixSettings(folder, s);
  // Checked before the change, so that the 1 found in the file later is known to come from the
  // save and not from what the file held.
  EXPECT_EQ(s.gameShadows, 0);
  s.gameShadows = 1;
  s.gameSubtitles = true;
  std::string message;
  // With one pad and SDL3.dll in place, [input0] may stay on the pad; with 0 it would go to the
  // keyboard, as in the test before.
  ASSERT_TRUE(ApplyFixSettings(folder, s, message, 1)) << message;
  EXPECT_EQ(Read(status.gameIniPath + ".before-quennetfix"), mine);
  std::string game = Read(status.gameIniPath);
  // A position of 0 means that the file begins with exactly this text, so order, blanks and line
  // ends are all compared. Only two values differ from the text written above: Subtitles 2 became
  // 1 and EnableShadows 0 became 1.
  EXPECT_EQ(game.find("; my settings\r\n[GamePlay]\r\nSubtitles = 1\r\nDifficulty=1\r\n\r\n[Video]\r\nWidth = 1280\r\n"
                      "EnableShadows = 1\r\n"),
            0u)
      << "a value of 2 is rewritten, and the file keeps its own layout:\n" << game;
  EXPECT_NE(game.find("[input0]\r\nmap=QuennetFixPad\r\nmode=JS\r\n"), std::string::npos) << "a pad and SDL3.dll";
  EXPECT_NE(game.find("map=QuennetFixPad2"), std::string::npos);
  // The profile has double blanks and a blank before a line end, which a save that parsed and
  // rewrote it would lose.
  EXPECT_NE(game.find(kOwnPad), std::string::npos) << "another controller's profile stays byte for byte:\n" << game;
  EXPECT_NE(game.find("[input_JS_BASE_0]"), std::string::npos) << "the fix's own stays";
  EXPECT_NE(game.find("[Audio]\r\nVolume_Music=100\r\n"), std::string::npos) << "a missing section is added";
  EXPECT_FALSE(FileExists(folder + "\\Input.ini.original")) << "only the second pad was missing";
  std::string input = Read(folder + "\\Input.ini");
  EXPECT_TRUE(InputIniHasPads(input));
  // Equal first and last positions mean one occurrence. They would also be equal if the text were
  // missing, both npos, so InputIniHasPads is checked first.
  EXPECT_EQ(input.find("; Quennet Fix Gamepad ("), input.rfind("; Quennet Fix Gamepad (")) << "the first pad once";

  // Later saves keep the first backup; a value that matches is not rewritten.
  Write(status.gameIniPath, Read(status.gameIniPath) + "[Extra]\r\nA=1\r\n");
  // The added [Extra] section makes the file differ from the first backup, so a backup taken again
  // would no longer equal the player's text.
  ASSERT_TRUE(ApplyFixSettings(folder, s, message, 1)) << message;
  EXPECT_EQ(Read(status.gameIniPath + ".before-quennetfix"), mine);
  EXPECT_NE(Read(status.gameIniPath).find("Subtitles = 1\r\n"), std::string::npos);
  // The game's file was there before the first save, so the launcher must not record it as its
  // own: RemoveFix deletes a settings file that the launcher made.
  EXPECT_EQ(Read(folder + "\\QuennetFix.ini").find("CreatedGameSettings"), std::string::npos);
  DeleteFolderTree(status.gameSettingsFolder);
}

TEST(FixSave, ASaveThatCantSucceedWritesNothing) {
  FixSettings s;
  std::string message;
  // No Input.ini: nothing at all is written, not even the game's file in Documents.
  const std::string bare = GameFolder("save_no_input", {}, false);
  // Gives the path in Documents without making anything there, so the check after the failed save
  // looks at the right place.
  const FixFolderStatus status = InspectGameFolder(bare);
  EXPECT_FALSE(ApplyFixSettings(bare, s, message, 0));
  EXPECT_EQ(message, "Could not read Input.ini in the game folder.");
  EXPECT_FALSE(FileExists(bare + "\\QuennetFix.ini"));
  EXPECT_FALSE(FileExists(status.gameIniPath));

  // This file can be read but has no input map. It is refused for its content, with a message
  // different from the one for a missing file.
  Write(bare + "\\Input.ini", "[Settings]\r\nVersion=3\r\n");
  EXPECT_FALSE(ApplyFixSettings(bare, s, message, 0));
  EXPECT_EQ(message, "Input.ini does not look like the game's controller file.");
  EXPECT_EQ(Read(bare + "\\Input.ini"), "[Settings]\r\nVersion=3\r\n");
  EXPECT_FALSE(FileExists(bare + "\\QuennetFix.ini"));

  // A QuennetFix.ini that can't be read (held by another program) is left as it is.
  const std::string held = GameFolder("save_held");
  Write(held + "\\QuennetFix.ini", "[Frame]\r\nTargetFPS=30\r\n");
  {
    // Held only for this block. The handle has to be closed before the Read after it, which would
    // otherwise be shut out like the save.
    Held open(held + "\\QuennetFix.ini");
    EXPECT_FALSE(ApplyFixSettings(held, s, message, 0));
    EXPECT_NE(message.find("left as it is"), std::string::npos) << message;
  }
  EXPECT_EQ(Read(held + "\\QuennetFix.ini"), "[Frame]\r\nTargetFPS=30\r\n");
  EXPECT_FALSE(FileExists(InspectGameFolder(held).gameIniPath)) << "the game's file made for it is taken back";

  // A damaged file and a huge one are kept aside, and the save goes on.
  const std::string damaged = GameFolder("save_damaged");
  static const char kJunk[] = "[Graphics]\r\nMSAA=2\r\n\x01\x02garbage\0\xFF line\r\nno equals here\r\n";
  // The length is given because the text has a zero byte in it, where a string made from the
  // pointer alone would end. sizeof counts the closing zero as well, hence the minus 1.
  const std::string junk(kJunk, sizeof kJunk - 1);
  Write(damaged + "\\QuennetFix.ini", junk);
  std::string note;
  // The save succeeds, so message is not the place to tell of the file that was put aside; that
  // goes into note.
  ASSERT_TRUE(ApplyFixSettings(damaged, s, message, 0, &note)) << message;
  EXPECT_EQ(Read(damaged + "\\QuennetFix.ini.old"), junk);
  EXPECT_NE(note.find("QuennetFix.ini.old"), std::string::npos);
  EXPECT_EQ(Read(damaged + "\\QuennetFix.ini").find("; Quennet Fix settings"), 0u);
  Write(damaged + "\\QuennetFix.ini", std::string(kMaxSettingsFileBytes + 1, 'x'));
  ASSERT_TRUE(ApplyFixSettings(damaged, s, message, 0, &note)) << message;
  // QuennetFix.ini.old is already taken by the first damaged file, so this one gets the next free
  // name. Only the size is compared, which keeps a failure from printing the whole file.
  EXPECT_EQ(Read(damaged + "\\QuennetFix.ini.old-2").size(), kMaxSettingsFileBytes + 1) << "older copies stay";
  EXPECT_EQ(Read(damaged + "\\QuennetFix.ini.old"), junk);
  EXPECT_NE(note.find("too large"), std::string::npos) << note;
  // InspectGameFolder reads the folder's name from quennet.exe, so this has to run while the game
  // folders still exist.
  for (const std::string& f : {bare, held, damaged}) DeleteFolderTree(InspectGameFolder(f).gameSettingsFolder);
}

TEST(FixInstall, InstallInspectAgainUpdateAndRemove) {
  const std::string payload = Payload();
  const std::string game = GameFolder("install");
  Write(game + "\\d3d8.dll", "my own d3d8.dll, another mod's");
  Put(game + "\\Data\\game.dat", "data");
  // The state that removal has to bring back, foreign d3d8.dll included; it is compared at the end
  // of the test.
  const auto original = Snapshot(game);

  FixFolderStatus s = InspectGameFolder(game);
  EXPECT_TRUE(s.exeRead);
  EXPECT_TRUE(s.exeSupported);
  EXPECT_EQ(s.versionText, "Version 1.0 - supported");
  EXPECT_TRUE(s.foreignD3d8);
  EXPECT_FALSE(s.fixDllPresent || s.d3d8IsFix || s.dinput8IsFix || s.sdl3Present || s.foreignDinput8);
  EXPECT_EQ(s.folder, game);

  std::string message;
  // Starts as true, so the check after the call shows that InstallFix sets it to false itself.
  bool elevate = true;
  ASSERT_TRUE(InstallFix(payload, game, message, elevate)) << message;
  EXPECT_FALSE(elevate);
  s = InspectGameFolder(game);
  EXPECT_TRUE(s.fixDllPresent && s.d3d8IsFix && s.dinput8IsFix && s.sdl3Present);
  // The name d3d8.dll now belongs to the fix, and the other mod's file has moved to the backup
  // checked below, so nothing foreign is left under either name.
  EXPECT_FALSE(s.foreignD3d8 || s.foreignDinput8);
  EXPECT_FALSE(s.dxvkPresent) << "no DXVK in this payload";
  // Installing only brings files. The pads in Input.ini and the game's settings file come with
  // ApplyFixSettings, which this test calls further down.
  EXPECT_FALSE(s.inputIniHasPads);
  EXPECT_FALSE(s.gameIniExists);
  EXPECT_EQ(Read(game + "\\d3d8.dll.before-quennetfix"), "my own d3d8.dll, another mod's");
  EXPECT_EQ(Read(game + "\\QuennetFix.dll"), Read(payload + "\\QuennetFix.dll"));
  EXPECT_EQ(Read(game + "\\QuennetFix\\mods\\QuennetPlus.dll"), Read(payload + "\\QuennetFix\\mods\\QuennetPlus.dll"));
  EXPECT_TRUE(FileExists(game + "\\QuennetFix\\licenses\\SDL3.txt"));
  EXPECT_FALSE(FixNeedsUpdate(game));

  // Again: nothing changes, not even a file's time.
  const auto installed = Snapshot(game);
  const auto times = WriteTimes(game);
  ASSERT_TRUE(InstallFix(payload, game, message, elevate)) << message;
  EXPECT_EQ(Differences(installed, Snapshot(game)), "");
  auto timesAgain = WriteTimes(game);
  // A file that has disappeared fails here too: the index operator adds an empty time for it,
  // which differs from the one recorded. That is also why timesAgain is not const.
  for (const auto& [name, t] : times) EXPECT_EQ(CompareFileTime(&t, &timesAgain[name]), 0) << name;

  // A changed payload: the update takes it; the user's settings of a mod stay while its DLL changes.
  Write(game + "\\QuennetFix\\mods\\QuennetPlus.ini", "[Mod]\r\nEnabled=0\r\n");
  // The payload and the game folder now have this file with different values. The update must keep
  // the game folder's Enabled=0, although it replaces the DLLs.
  Write(payload + "\\QuennetFix\\mods\\QuennetPlus.ini", "[Mod]\r\nEnabled=1\r\n");
  const std::string oldDll = Read(payload + "\\QuennetFix.dll");
  Write(payload + "\\QuennetFix.dll", oldDll + "a newer build");
  Put(payload + "\\QuennetFix\\dxvk\\d3d8.dll", "dxvk d3d8");
  Write(payload + "\\QuennetFix\\dxvk\\d3d9.dll", "dxvk d3d9");
  // Only the game folder is passed, so the comparison is with the payload beside the program,
  // which is where Payload() puts its copy.
  EXPECT_TRUE(FixNeedsUpdate(game));
  ASSERT_TRUE(InstallFix(payload, game, message, elevate)) << message;
  EXPECT_FALSE(FixNeedsUpdate(game));
  EXPECT_EQ(Read(game + "\\QuennetFix.dll"), oldDll + "a newer build");
  EXPECT_EQ(Read(game + "\\QuennetFix\\mods\\QuennetPlus.ini"), "[Mod]\r\nEnabled=0\r\n");
  EXPECT_TRUE(InspectGameFolder(game).dxvkPresent);
  EXPECT_FALSE(FileExists(game + "\\QuennetFix.dll.quennetfix-old"));
  EXPECT_FALSE(FileExists(game + "\\d3d8.dll.before-quennetfix-2")) << "the fix's own proxy is no user's file";

  // The game played once: its settings saved, its log written.
  FixSettings settings;
  LoadFixSettings(game, settings);
  // Gives the removal more to undo than the copied files: QuennetFix.ini, the pads in Input.ini
  // with their backup, and the game's settings file in Documents.
  ASSERT_TRUE(ApplyFixSettings(game, settings, message, 0)) << message;
  Write(game + "\\QuennetFix.log", "12:00:00.000 Quennet Fix 1.8.2 loaded (Limiter=1 TargetFPS=60 Spin=1000us)\r\n");
  const std::string gameIni = InspectGameFolder(game).gameIniPath;
  EXPECT_TRUE(FileExists(gameIni));

  std::vector<std::string> done;
  ASSERT_TRUE(RemoveFix(game, done, message)) << message;
  EXPECT_TRUE(Has(done, "Removed dinput8.dll") && Has(done, "Removed d3d8.dll") && Has(done, "Removed QuennetFix.dll"))
      << Joined(done);
  EXPECT_TRUE(Has(done, "Restored the previous d3d8.dll")) << Joined(done);
  EXPECT_TRUE(Has(done, "Restored the game's Input.ini")) << Joined(done);
  EXPECT_TRUE(Has(done, "Removed the game settings file Quennet Fix created (the game makes a new one)"))
      << Joined(done);
  EXPECT_TRUE(Has(done, "Removed the QuennetFix folder")) << Joined(done);
  // Compared with the snapshot from before the first install, so this also covers files that no
  // line of done mentions. A log left behind would show as "+QuennetFix.log ".
  EXPECT_EQ(Differences(original, Snapshot(game)), "") << "the folder is as it was: ";
  EXPECT_FALSE(FileExists(gameIni));
  // Asked separately, because a snapshot holds files only and an empty folder would not show in
  // it.
  EXPECT_FALSE(IsFolder(game + "\\QuennetFix"));
  // Payload() copies only once in a run, so the tests after this one get the payload as it is left
  // here.
  Write(payload + "\\QuennetFix.dll", oldDll);
  DeleteFileA((payload + "\\QuennetFix\\mods\\QuennetPlus.ini").c_str());
  DeleteFolderTree(payload + "\\QuennetFix\\dxvk");
}

TEST(FixInstall, RefusalsChangeNothing) {
  const std::string payload = Payload();
  std::string message;
  bool elevate = false;
  const std::string game = GameFolder("refusals");
  const auto before = Snapshot(game);

  // A payload with a file missing.
  const std::string partial = Fresh("partial_payload");
  // A copy of its own, because the file deleted next would otherwise be missing for the other
  // tests as well.
  ASSERT_TRUE(CopyFolderInto(payload, partial));
  DeleteFileA((partial + "\\SDL3.dll").c_str());
  EXPECT_FALSE(InstallFix(partial, game, message, elevate));
  EXPECT_EQ(message, "Quennet Fix is incomplete here: SDL3.dll is missing. Unzip the whole download again.");
  EXPECT_EQ(Differences(before, Snapshot(game)), "");
  // The same folder in capitals. Windows does not regard case in paths, so comparing the two texts
  // byte for byte would miss that payload and target are one folder.
  EXPECT_FALSE(InstallFix(payload, ToUpper(payload), message, elevate));
  EXPECT_EQ(message, "That is already this folder.");
  const std::string notGame = Fresh("not_a_game");
  EXPECT_FALSE(InstallFix(payload, notGame, message, elevate));
  EXPECT_NE(message.find("There is no quennet.exe"), std::string::npos);
  // The refusal has to come before the first file is copied.
  EXPECT_FALSE(FolderHasEntries(notGame));
  EXPECT_FALSE(InstallFix(payload, game + "\\missing", message, elevate));
  EXPECT_NE(message.find("Could not write to that folder (error "), std::string::npos) << message;
  // A folder that doesn't exist fails with a system error too, but starting again with more rights
  // would not help, so elevation is not asked for.
  EXPECT_FALSE(elevate);

  // The game runs: its DLLs are held, so neither the update nor the removal changes anything.
  ASSERT_TRUE(InstallFix(payload, game, message, elevate)) << message;
  const std::string oldDll = Read(payload + "\\QuennetFix.dll");
  // The payload has to differ from what is installed. Files with equal bytes are not written
  // again, so without this change the held DLL might never be touched.
  Write(payload + "\\QuennetFix.dll", oldDll + "newer");
  const auto installed = Snapshot(game);
  {
    Held running(game + "\\QuennetFix.dll");
    // The other files of the payload may not be left half updated either, which the comparison
    // after the block checks.
    EXPECT_FALSE(InstallFix(payload, game, message, elevate));
    EXPECT_EQ(message, "Could not copy QuennetFix.dll (is the game running?).");
  }
  EXPECT_EQ(Differences(installed, Snapshot(game)), "");
  {
    Held running(game + "\\dinput8.dll");
    std::vector<std::string> done;
    EXPECT_FALSE(RemoveFix(game, done, message));
    EXPECT_EQ(message, "Could not remove dinput8.dll. Close the game and try again.");
    // An empty list shows that the removal stopped before it had taken anything away. It is the
    // held dinput8.dll that stops it, while the other DLLs are free.
    EXPECT_TRUE(done.empty());
  }
  EXPECT_EQ(Differences(installed, Snapshot(game)), "");
  Write(payload + "\\QuennetFix.dll", oldDll);
  std::vector<std::string> done;
  // With nothing held the same removal goes through and brings back the folder as it was before
  // the first install.
  EXPECT_TRUE(RemoveFix(game, done, message)) << message;
  EXPECT_EQ(Differences(before, Snapshot(game)), "");
}

TEST(FixInstall, TheUsersFilesStay) {
  const std::string payload = Payload();
  std::string message;
  bool elevate = false;
  const std::string game = GameFolder("users_files");
  Write(game + "\\README.txt", "the game's own readme");
  Write(game + "\\SDL3.dll", "another program's SDL3");
  ASSERT_TRUE(InstallFix(payload, game, message, elevate)) << message;
  EXPECT_EQ(Read(game + "\\SDL3.dll.before-quennetfix"), "another program's SDL3");
  // A second mod's d3d8.dll put there later: it gets a backup of its own, the first stays.
  Write(game + "\\d3d8.dll", "mod one");
  // The first install found no d3d8.dll, so the plain backup name is still free and takes "mod
  // one". The next install finds that name in use and keeps "mod two" with "-2" added.
  ASSERT_TRUE(InstallFix(payload, game, message, elevate)) << message;
  Write(game + "\\d3d8.dll", "mod two");
  ASSERT_TRUE(InstallFix(payload, game, message, elevate)) << message;
  EXPECT_EQ(Read(game + "\\d3d8.dll.before-quennetfix"), "mod one");
  EXPECT_EQ(Read(game + "\\d3d8.dll.before-quennetfix-2"), "mod two");
  // The player's files in the fix's folder.
  Put(game + "\\QuennetFix\\achievements.txt", "won");
  Put(game + "\\QuennetFix\\records.txt", "fast");
  Put(game + "\\QuennetFix\\textures\\replace\\a.png", "png");
  Put(game + "\\QuennetFix\\mods\\MyMod\\data\\x.txt", "a data mod");
  // A DLL directly in mods, just as the payload's QuennetPlus.dll is. Removal must tell the two
  // apart: this one stays and the fix's own goes.
  Put(game + "\\QuennetFix\\mods\\Other.dll", "a code mod of the user's");
  // The report the launcher writes when it starts the game. It lies among the player's files but
  // is not one of them, so removal deletes it.
  Put(game + "\\QuennetFix\\wine-overrides.txt", "report");

  std::vector<std::string> done;
  ASSERT_TRUE(RemoveFix(game, done, message)) << message;
  EXPECT_TRUE(Has(done, "Removed the QuennetFix folder, keeping your achievements, level records, texture packs and "
                        "mods"))
      << Joined(done);
  EXPECT_EQ(Read(game + "\\d3d8.dll"), "mod two") << "the newest backup is the one that was in place";
  EXPECT_EQ(Read(game + "\\d3d8.dll.before-quennetfix"), "mod one");
  EXPECT_EQ(Read(game + "\\SDL3.dll"), "another program's SDL3");
  EXPECT_EQ(Read(game + "\\README.txt"), "the game's own readme");
  for (const char* kept : {"achievements.txt", "records.txt", "textures\\replace\\a.png", "mods\\MyMod\\data\\x.txt",
                           "mods\\Other.dll"})
    EXPECT_TRUE(FileExists(game + "\\QuennetFix\\" + kept)) << kept;
  EXPECT_FALSE(FileExists(game + "\\QuennetFix\\mods\\QuennetPlus.dll"));
  EXPECT_FALSE(FileExists(game + "\\QuennetFix\\wine-overrides.txt"));
  // A folder that held only the fix's files goes, although QuennetFix itself stays for the
  // player's.
  EXPECT_FALSE(IsFolder(game + "\\QuennetFix\\licenses"));
}

TEST(FixVersion, FromTheLogAndTheDll) {
  const std::string folder = Fresh("version");
  const std::string log = folder + "\\QuennetFix.log";
  EXPECT_EQ(ReadFixLogVersion(log), "") << "no log";
  Write(log, "09:41:07.012 Quennet Fix 1.8.2 loaded (Limiter=1 TargetFPS=60 Spin=1000us)\r\nmore\r\n");
  // The version is the text between "Quennet Fix " and " loaded"; the time in front of it and the
  // rest of the line are not part of it.
  EXPECT_EQ(ReadFixLogVersion(log), "1.8.2");
  Write(log + "2", "Quennet Fix 123456789012345678901234 loaded\r\n");
  EXPECT_EQ(ReadFixLogVersion(log + "2"), "") << "24 characters are too many";
  Write(log + "3", "a log of something else\r\n");
  EXPECT_EQ(ReadFixLogVersion(log + "3"), "");
  // The same function reads the DLL, since it looks for the start line wherever that stands in the
  // bytes. The version is thus known even before the game has written a log.
  EXPECT_EQ(ReadFixLogVersion(Payload() + "\\QuennetFix.dll"), "1.8.2") << "the DLL holds its own start line";
}

TEST(PcStart, WineOverridesAreSetReportedAndPutBack) {
  // Skipped before the registry is touched, so on Windows itself nothing is changed.
  if (!RunningUnderWine()) GTEST_SKIP() << "the overrides are Wine's";
  const char* overrides = "Software\\Wine\\AppDefaults\\quennet.exe\\DllOverrides";
  // Values left by an earlier run would make the first start report "(already)" or take them for
  // the user's own, so both keys are cleared.
  RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Wine\\AppDefaults\\quennet.exe");
  RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Lanthorn\\WineBefore");
  const std::string game = GameFolder("start");
  // The fix isn't installed in this test, so the folder that takes the report has to be made by
  // hand.
  CreateDirectoryA((game + "\\QuennetFix").c_str(), nullptr);
  // Reads one override, whatever its type. The buffer is cleared first, so the text ends even when
  // binary data has no closing zero. A missing value, or one too long for the 256 bytes, gives
  // "(none)" and leaves type alone.
  auto value = [&](const char* name, DWORD* type = nullptr) {
    char data[256] = {};
    DWORD size = sizeof data, t = 0;
    if (RegGetValueA(HKEY_CURRENT_USER, overrides, name, RRF_RT_ANY, &t, data, &size) != ERROR_SUCCESS) return std::string("(none)");
    if (type) *type = t;
    return std::string(data);
  };
  auto start = [&] {
    std::string message;
    void* process = nullptr;
    EXPECT_TRUE(StartPcGame(game, message, &process)) << message;
    if (process) {
      EXPECT_EQ(WaitForSingleObject(process, 60000), WAIT_OBJECT_0);
      CloseHandle(process);
    }
    return Read(game + "\\QuennetFix\\wine-overrides.txt");
  };
  const std::string header = "Wine/Proton DLL settings for quennet.exe, set by Lanthorn before starting the game:\r\n";
  EXPECT_EQ(start(), header + "d3d8 = native,builtin\r\ndinput8 = native,builtin\r\ndsound = native,builtin\r\n");
  EXPECT_EQ(value("d3d8"), "native,builtin");
  EXPECT_EQ(start(), header + "d3d8 = native,builtin (already)\r\ndinput8 = native,builtin (already)\r\n"
                              "dsound = native,builtin (already)\r\n");
  ASSERT_TRUE(RestoreWineOverrides());
  HKEY key;
  // The restore has to remove the key for quennet.exe as well, not only the three values in it.
  EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\AppDefaults\\quennet.exe", 0, KEY_READ, &key),
            ERROR_SUCCESS)
      << "nothing was there before, so nothing is left";

  // Values the user had: each kept once and put back, "native,builtin" too.
  RegSetKeyValueA(HKEY_CURRENT_USER, overrides, "d3d8", REG_SZ, "builtin", 8);
  // The text is already the wanted one, but the type is binary, so it doesn't count as set: the
  // report says "was" and the value is written anew as a string. The length of 15 is 14 characters
  // and the closing zero.
  RegSetKeyValueA(HKEY_CURRENT_USER, overrides, "dinput8", REG_BINARY, "native,builtin", 15);
  RegSetKeyValueA(HKEY_CURRENT_USER, overrides, "dsound", REG_SZ, "native,builtin", 15);
  EXPECT_EQ(start(), header + "d3d8 = native,builtin (was builtin)\r\ndinput8 = native,builtin (was native,builtin)\r\n"
                              "dsound = native,builtin (already)\r\n");
  DWORD type = 0;
  EXPECT_EQ(value("dinput8", &type), "native,builtin");
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ)) << "rewritten as a plain string";
  // A second start between setting and restoring. It finds the launcher's own value in place and
  // must not keep that one as the user's, or the restore below would give "native,builtin" instead
  // of "builtin".
  EXPECT_NE(start().find("d3d8 = native,builtin (already)"), std::string::npos);
  ASSERT_TRUE(RestoreWineOverrides());
  EXPECT_EQ(value("d3d8"), "builtin");
  EXPECT_EQ(value("dinput8", &type), "native,builtin");
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  EXPECT_EQ(value("dsound"), "native,builtin") << "a value set before the launcher stays";
  RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Wine\\AppDefaults\\quennet.exe");

  // A value of any length is kept and put back whole.
  std::string longValue;
  while (longValue.size() < 5000) longValue += "builtin,native;";
  // The loop stops at 334 pieces of 15 characters, 5010 in all, so 5011 bytes are stored with the
  // closing zero.
  RegSetKeyValueA(HKEY_CURRENT_USER, overrides, "d3d8", REG_SZ, longValue.c_str(),
                  static_cast<DWORD>(longValue.size() + 1));
  EXPECT_NE(start().find("d3d8 = native,builtin (was " + longValue + ")\r\n"), std::string::npos);
  ASSERT_TRUE(RestoreWineOverrides());
  {
    // The value lambda reads at most 256 bytes, so this value gets a buffer of its own, a little
    // larger than the text.
    std::string data(longValue.size() + 16, '\0');
    DWORD size = static_cast<DWORD>(data.size()), t = 0;
    ASSERT_EQ(RegGetValueA(HKEY_CURRENT_USER, overrides, "d3d8", RRF_RT_ANY, &t, data.data(), &size), ERROR_SUCCESS);
    EXPECT_EQ(t, static_cast<DWORD>(REG_SZ));
    // Through c_str(), so that the comparison ends at the closing zero and not at the end of the
    // larger buffer.
    EXPECT_EQ(std::string(data.c_str()), longValue);
  }
  RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Wine\\AppDefaults\\quennet.exe");

  std::string message;
  DeleteFileA((game + "\\quennet.exe").c_str());
  // A pointer that is not null, so the check below shows that a failed start sets it to null
  // itself. Otherwise a caller could wait on a handle that was never opened.
  void* process = reinterpret_cast<void*>(1);
  EXPECT_FALSE(StartPcGame(game, message, &process));
  // Error 2 is the system's ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(message, "Could not start quennet.exe (error 2).");
  EXPECT_EQ(process, nullptr);
  // The overrides are set before the game is started, so a start that fails can leave them behind.
  RestoreWineOverrides();
  RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Wine\\AppDefaults\\quennet.exe");
}

TEST(Displays, TheSystemsList) {
  std::vector<DisplayInfo> displays = EnumerateDisplays();
  // ASSERT, because the lines below use the first display.
  ASSERT_FALSE(displays.empty());
  EXPECT_TRUE(displays[0].primary);
  EXPECT_FALSE(displays[0].name.empty());
  // Windows gives 0 or 1 for a display at its hardware's default rate, so a value from 2 up is a
  // real rate in hertz.
  EXPECT_GE(displays[0].refreshRate, 2);
  for (const DisplayInfo& d : displays) {
    for (size_t i = 0; i < d.modes.size(); ++i) {
      EXPECT_GE(d.modes[i].width, 800);
      EXPECT_GE(d.modes[i].height, 600);
      if (i > 0) {
        // Strictly ascending by width and then by height, so the same size can't be listed twice
        // either: 1280x720 comes before 1280x1024, and both before 1920x1080.
        EXPECT_TRUE(d.modes[i - 1].width < d.modes[i].width ||
                    (d.modes[i - 1].width == d.modes[i].width && d.modes[i - 1].height < d.modes[i].height));
      }
    }
  }
  EXPECT_GE(MaxRefreshRate(displays[0]), displays[0].refreshRate);
}

TEST(PcSearch, FindsTheStandInInstalls) {
  const std::string tag = std::to_string(GetCurrentProcessId());
  PcStandInOptions other;
  // Makes this the one copy the launcher doesn't support, which the checks of the order below rely
  // on.
  other.otherRelease = true;
  const std::string byUninstall = GameFolder("search_uninstall", other);
  const std::string byIcon = GameFolder("search_icon");
  const std::string byPublisher = GameFolder("search_publisher");
  const std::string empty = Fresh("search_empty");
  const std::string drive = "C:\\Games\\Lanthorn test " + tag;
  CreateDirectoryA("C:\\Games", nullptr);
  const std::string onDrive = drive;
  CreateDirectoryA(onDrive.c_str(), nullptr);
  std::vector<uint8_t> exe = PcStandInExe({});
  Write(onDrive + "\\quennet.exe", std::string(exe.begin(), exe.end()));
  CreateDirectoryA((onDrive + "\\deeper").c_str(), nullptr);
  const std::string hidden = "C:\\Games\\.Lanthorn hidden " + tag;
  CreateDirectoryA(hidden.c_str(), nullptr);
  // The file is there, so the folder can only be left out because of the dot at the start of its
  // name.
  Write(hidden + "\\quennet.exe", "MZ");

  // Three entries are made from this key. The first gives its folder in quotes with a backslash at
  // the end. The second leads to byIcon through an icon path ending in ",0", and its uninstaller
  // names the first folder again. The third points to a folder without the game.
  const std::string uninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\LanthornTest" + tag;
  // The size includes the closing zero, as a REG_SZ value needs.
  auto set = [](HKEY root, const std::string& key, const char* name, const std::string& text) {
    RegSetKeyValueA(root, key.c_str(), name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
  };
  set(HKEY_CURRENT_USER, uninstall, "DisplayName", "QUENNET (tm)");
  set(HKEY_CURRENT_USER, uninstall, "InstallLocation", "\"" + byUninstall + "\\\"");
  set(HKEY_CURRENT_USER, uninstall + "b", "DisplayName", "Quennet demo");
  set(HKEY_CURRENT_USER, uninstall + "b", "DisplayIcon", byIcon + "\\quennet.exe,0");
  set(HKEY_CURRENT_USER, uninstall + "b", "UninstallString", "\"" + byUninstall + "\\unins000.exe\"");
  set(HKEY_CURRENT_USER, uninstall + "c", "DisplayName", "Quennet elsewhere");
  set(HKEY_CURRENT_USER, uninstall + "c", "InstallLocation", empty);
  const std::string publisher = "SOFTWARE\\Brightwater Games\\Quennet " + tag;
  set(HKEY_LOCAL_MACHINE, publisher, "Install Dir", byPublisher);

  std::vector<PcInstallCandidate> found = FindPcGameInstall();
  std::vector<std::string> paths;
  // In lower case, as is the path looked for, because the search may return a path in a different
  // case from the one written here.
  for (const PcInstallCandidate& c : found) paths.push_back(ToLowerString(c.path));
  // The place in the list, or -1 when the path isn't in it. The list may also hold installations
  // that are really on this machine, so the checks compare places and don't expect fixed ones.
  auto position = [&](const std::string& p) {
    for (size_t i = 0; i < paths.size(); ++i) {
      if (paths[i] == ToLowerString(p)) return static_cast<int>(i);
    }
    return -1;
  };
  std::string all = Joined(paths);
  EXPECT_GE(position(byUninstall), 0) << all;
  EXPECT_GE(position(byIcon), 0) << all;
  EXPECT_GE(position(byPublisher), 0) << all;
  EXPECT_GE(position(onDrive), 0) << all;
  EXPECT_EQ(position(empty), -1) << "a folder without quennet.exe is no candidate";
  EXPECT_EQ(position(hidden), -1) << "folders beginning with a dot are skipped";
  int count = 0;
  for (const std::string& p : paths) count += p == ToLowerString(byUninstall);
  // The folder comes from InstallLocation of one entry and from UninstallString of another.
  EXPECT_EQ(count, 1) << "named twice, listed once";
  EXPECT_GT(position(byUninstall), position(byIcon)) << "the supported copies come first";
  EXPECT_GT(position(byUninstall), position(onDrive));
  for (const PcInstallCandidate& c : found) {
    if (ToLowerString(c.path) == ToLowerString(byUninstall)) {
      EXPECT_FALSE(c.status.exeSupported);
    }
  }

  for (const char* suffix : {"", "b", "c"}) RegDeleteTreeA(HKEY_CURRENT_USER, (uninstall + suffix).c_str());
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, publisher.c_str());
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brightwater Games");  // only when nothing else is in it
  DeleteFolderTree(onDrive);
  DeleteFolderTree(hidden);
  // Removes the folder only when it is empty, so one that was in use before the test stays.
  RemoveDirectoryA("C:\\Games");
}

// The elevated launcher that takes over a protected folder is started with the folder as one
// whole argument, also for a drive's root (which ends in a backslash) and a folder with blanks.
// The stand-in port takes the launcher's name here and records the arguments it gets.
TEST(PcFolderUse, TheElevatedLauncherGetsTheFolderWhole) {
  const std::string standIn = EnvPath("LANTHORN_TEST_PORT");
  ASSERT_FALSE(standIn.empty());
  const std::string self = LauncherFolder() + "\\Lanthorn.exe";
  const std::string runs = LauncherFolder() + "\\runs.txt";
  // FALSE lets the copy replace a Lanthorn.exe left by a run that was broken off.
  ASSERT_TRUE(CopyFileA(standIn.c_str(), self.c_str(), FALSE));
  for (const std::string folder : {"E:\\", "C:\\Program Files\\Quennet PC\\", "C:\\Games\\Quennet"}) {
    // Without this the second round would find the first round's record, closing line included,
    // and stop waiting at once.
    DeleteFileA(runs.c_str());
    LauncherState state;
    ASSERT_TRUE(RelaunchElevatedForFolder(state, folder)) << folder;
    EXPECT_TRUE(state.quit);
    std::string record;
    // Waits up to 100 times 100 ms, ten seconds, for the closing "--" line, which shows that the
    // record is complete. "arg: --elevated" doesn't end the wait, since no line end follows its
    // dashes.
    for (int i = 0; i < 100 && (record.find("--\r\n") == std::string::npos); ++i) {
      Sleep(100);
      ReadFileToString(runs, record);
    }
    // The line end right after the folder shows that nothing was lost or added. In a Windows
    // command line a backslash before a closing quote makes the quote part of the argument, so
    // "E:\" in plain quotes would arrive changed; a path with blanks but no quotes would be split
    // in two.
    EXPECT_NE(record.find("arg: --elevated\r\narg: --pc\r\narg: " + folder + "\r\nfolder: "), std::string::npos)
        << record;
  }
  DeleteFileA(runs.c_str());
  DeleteFileA(self.c_str());
}

// "Choose the folder myself...": an empty folder is refused with what to choose; the game's folder
// is listed first.
TEST(PcFolderUse, AFolderChosenByHand) {
  LauncherState state;
  const std::string empty = Fresh("chosen_empty");
  UseChosenFolder(state, empty);
  EXPECT_EQ(state.setupError,
            "There is no quennet.exe in " + empty + ". Choose the folder the game is installed in.");
  EXPECT_TRUE(state.pcInstalls.empty());
  const std::string game = GameFolder("chosen_game");
  UseChosenFolder(state, game);
  // The same state is used again, so this also shows that a good choice clears the error left by
  // the one before.
  EXPECT_EQ(state.setupError, "");
  ASSERT_EQ(state.pcInstalls.size(), 1u);
  EXPECT_EQ(state.pcInstalls[0].folder, game);
  EXPECT_TRUE(state.pcInstalls[0].status.exeRead);
}

TEST(PcFolderUse, LargeCountsAreShownWhole) {
  char text[64];
  // The number is 2 to the power of 40, and its lower 32 bits are all zero: cut to 32 bits it
  // would be shown as 0.
  FormatText(text, sizeof text, "Enemies defeated: %llu", 1099511627776ULL);
  EXPECT_STREQ(text, "Enemies defeated: 1099511627776");
}
