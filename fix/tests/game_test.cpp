// The fix's start-up as the game meets it: the stand-in quennet.exe loads it through its
// proxies; the test reads the running game's memory once its start is done.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <set>

#include "game_run.h"
#include "template_table.h"

namespace {

// The start-up lines before the game check, as patterns.
const std::vector<std::string> kStartLines = {
    R"(Quennet Fix 1\.8\.2 loaded \(Limiter=\d TargetFPS=\d+ Spin=\d+us\))",
    R"(display scaling: (per-monitor DPI aware \(real screen pixels\)|not DPI aware \(older Windows\)))",
    R"(running on Wine \S+( on .+)?)",
    R"(timer: (high-resolution|standard) waitable timer, QPC frequency \d+ Hz)",
};

// Direct3D on the system library, its two modes chosen at the desktop's size.
const std::vector<std::string> kNativeDirect3D = {
    R"(graphics: renderer = Wine's own Direct3D 8 \(Wine/Proton\) \(C:\\windows\\system32\\d3d8\.dll\))",
    R"(graphics: desktop 1920x1080 @ 60Hz; monitor modes: 1920x1080)",
    R"(graphics: game will render at 1920x1080, borderless)",
};
// The Vulkan test first: this machine has no Vulkan 1.4 device for DXVK.
const std::vector<std::string> kDxvkDirect3D = {
    R"(graphics: no Vulkan (driver|1\.4 graphics device) .*)",
    R"(graphics: falling back to Windows Direct3D 8)",
};
// The game's DirectInput wrapped, and its saved pad layout (it has none here).
const std::vector<std::string> kWrappedInput = {
    R"(gamepad: DirectInput wrapped \(version 0x800\); Quennet Fix Gamepad available)",
    R"(gamepad: player settings file: C:\\users\\[^\\]+\\Documents\\Quennet\.ini)",
    R"(gamepad: player 1 saved layout: map=\(none\), controller=""  <- not the Quennet Fix Gamepad layout)",
};
// DLL detach of a patched game: the last statistics, then "unloading".
const std::vector<std::string> kPatchedEnd = {
    R"(frames=2 fps=[\d.]+ avg=[\d.]+ms min=[\d.]+ms max=[\d.]+ms p99=[\d.]+ms off-by-2ms=\d+ late=\d+ slow=\d+ timer-late=[\d.]+ms)",
    R"(memory: \d+ MB of \d+ MB address space in use)",
    "unloading",
};

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

std::string Quoted(const std::string& text) { return std::regex_replace(text, std::regex(R"([.()\\\[\]+*?|^$])"), R"(\$&)"); }

// The log: the start lines, then exactly `lines` (texts), then lines matching `tail`.
void ExpectLog(const GameRun& run, const std::vector<std::string>& lines, const std::vector<std::string>& tail) {
  std::vector<std::string> patterns = kStartLines;
  for (const std::string& l : lines) patterns.push_back(Quoted(l));
  patterns.insert(patterns.end(), tail.begin(), tail.end());
  ASSERT_EQ(run.log.size(), patterns.size()) << Utf8Of(run.folder) << "\n" << testing::PrintToString(run.log);
  for (size_t i = 0; i < patterns.size(); ++i)
    EXPECT_TRUE(std::regex_match(run.log[i], std::regex(patterns[i]))) << run.log[i] << "\n  not " << patterns[i];
}

// A patched site: its game address and the bytes it must hold (a jump's target is checked
// apart).
struct Site {
  const char* feature;
  uint32_t address;
  std::vector<uint8_t> bytes;
  size_t wildFrom = 0, wildTo = 0;  // bytes that are an address or offset into the fix
};

// Every start-up patch of a recognised game.
const std::vector<Site> kPatches = {
    {"frame", 0x4828E0, {0xE9, 0, 0, 0, 0, 0x90}, 1, 5},
    {"movie start", 0x50ABD0, {0xE9, 0, 0, 0, 0}, 1, 5},
    {"movie clock", 0x50C488, {0xE9, 0, 0, 0, 0, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90,
                               0x90, 0x90}, 1, 5},
    {"mode filter", 0x4A4442, {0x90, 0x90}},
    {"label", 0x50900C, {0x8B, 0x15, 0, 0, 0, 0}, 2, 6},
    {"developer buttons", 0x4F6FE5, {0x0F, 0x1F, 0x40, 0x00}},
    {"developer buttons", 0x4F6FF2, {0x0F, 0x1F, 0x40, 0x00}},
    {"developer buttons", 0x4F6FFF, {0x0F, 0x1F, 0x40, 0x00}},
    {"input pause", 0x4B14A2, {0x00}},
    {"help hint", 0x4FF896, {0xE8, 0, 0, 0, 0, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90}, 1, 5},
    {"menu hint A", 0x4FF974, {0xE8, 0, 0, 0, 0}, 1, 5},
    {"menu hint B", 0x4FF9AA, {0xE8, 0, 0, 0, 0}, 1, 5},
    {"special 0", 0x4FF71C, {0x6A, 0x00, 0xE8, 0, 0, 0, 0, 0x83, 0xC4, 0x04, 0xE9, 0x46, 0x00, 0x00, 0x00, 0x90, 0x90,
                           0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90,
                           0x90, 0x90}, 3, 7},
    {"special 1", 0x4FF744, {0x6A, 0x01, 0xE8, 0, 0, 0, 0, 0x83, 0xC4, 0x04, 0xE9, 0x1E, 0x00, 0x00, 0x00, 0x90, 0x90,
                           0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90,
                           0x90, 0x90}, 3, 7},
    {"special both", 0x4FFB3F, {0x47, 0x57, 0xE8, 0, 0, 0, 0, 0x83, 0xC4, 0x04, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90,
                           0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90}, 3, 7},
    {"special pair", 0x5063B0, {0xE9, 0, 0, 0, 0}, 1, 5},
    {"prompts", 0x4A80C0, {0xE9, 0, 0, 0, 0}, 1, 5},
    {"prompts", 0x4A96D0, {0xE9, 0, 0, 0, 0}, 1, 5},
    {"icons", 0x49BCB1, {0xE9, 0, 0, 0, 0}, 1, 5},
    {"icons", 0x49BD20, {0xE9, 0, 0, 0, 0}, 1, 5},
    {"pointer", 0x501850, {0xE9, 0, 0, 0, 0, 0x90}, 1, 5},
    {"vibration", 0x4A9340, {0xE9, 0, 0, 0, 0}, 1, 5},
    {"vibration", 0x4A9350, {0xE9, 0, 0, 0, 0}, 1, 5},
    {"vibration", 0x4A9360, {0xE9, 0, 0, 0, 0}, 1, 5},
    {"vibration", 0x4A9370, {0xE9, 0, 0, 0, 0}, 1, 5},
    {"vibration", 0x4A9380, {0xE9, 0, 0, 0, 0}, 1, 5},
    {"damage", 0x40CF80, {0xE9, 0, 0, 0, 0, 0x90, 0x90, 0x90}, 1, 5},
    {"hero select", 0x482530, {0xE9, 0, 0, 0, 0}, 1, 5},
};

// The game's code differs from the generated one exactly at these features' sites, each
// holding its patched bytes.
void ExpectPatched(const GameRun& run, const std::set<std::string>& features) {
  ASSERT_FALSE(run.code.empty());
  const std::vector<uint8_t> original(run.game.image.begin() + (run.game.textStart - run.game.base),
                                      run.game.image.begin() + (run.game.textEnd - run.game.base));
  std::set<uint32_t> allowed;
  for (const Site& s : kPatches) {
    if (!features.count(s.feature)) continue;
    for (size_t i = 0; i < s.bytes.size(); ++i) {
      allowed.insert(s.address + static_cast<uint32_t>(i));
      if (i < s.wildFrom || i >= s.wildTo)
        EXPECT_EQ(run.Code(s.address + i), s.bytes[i]) << s.feature << " at " << std::hex << s.address + i;
    }
  }
  int unexpected = 0;
  for (size_t i = 0; i < original.size(); ++i) {
    uint32_t gameAddress = static_cast<uint32_t>(0x401000 + i);
    if (run.code[i] != original[i] && !allowed.count(gameAddress) && unexpected++ < 10)
      ADD_FAILURE() << "changed byte at " << std::hex << gameAddress;
  }
  EXPECT_EQ(unexpected, 0);

  if (features.count("frame")) {
    // The stub: save registers, call into the fix, restore, the six moved bytes, jump back.
    ASSERT_EQ(run.stub.size(), 20u);
    EXPECT_FALSE(run.InFix(run.stubAddress));  // the fix's own code page
    const std::vector<uint8_t> head = {0x60, 0x9C, 0xE8};
    EXPECT_EQ(std::vector<uint8_t>(run.stub.begin(), run.stub.begin() + 3), head);
    int32_t call, back;
    std::memcpy(&call, &run.stub[3], 4);
    std::memcpy(&back, &run.stub[16], 4);
    EXPECT_TRUE(run.InFix(run.stubAddress + 7 + call)) << "the stub calls outside the fix";
    const std::vector<uint8_t> middle = {0x9D, 0x61, 0x55, 0x8B, 0xEC, 0x83, 0xE4, 0xF8, 0xE9};
    EXPECT_EQ(std::vector<uint8_t>(run.stub.begin() + 7, run.stub.begin() + 16), middle);
    EXPECT_EQ(run.stubAddress + 20 + back, run.game.At(0x4828E6));
  }
  if (features.count("label")) {
    uint32_t address;
    std::memcpy(&address, &run.code[run.game.At(0x50900E) - run.game.textStart], 4);
    EXPECT_TRUE(run.InFix(address)) << "the label reads outside the fix";
    EXPECT_EQ(run.report.labelHeight, run.labelVariable);
  }
}

// The import hooks: CreateFileA and SHGetSpecialFolderPathA always, ReadFile with the log.
void ExpectHooks(const GameRun& run, bool reads) {
  EXPECT_NE(run.fixStart, 0u);
  EXPECT_TRUE(run.InFix(run.slotCreateFile));
  EXPECT_TRUE(run.InFix(run.slotSpecialFolder));
  EXPECT_EQ(run.InFix(run.slotReadFile), reads);
  // The sound set-up of a patched game takes the GetProcAddress import.
  EXPECT_EQ(run.InFix(run.slotGetProcAddress), run.stubAddress != 0);
  EXPECT_FALSE(run.InFix(run.slotSleep));
  // The game's file calls still work through them.
  EXPECT_NE(run.report.file, 0xFFFFFFFFu);
  EXPECT_EQ(run.report.readOk, 1u);
  EXPECT_EQ(run.report.bytesRead, 14u);
  EXPECT_STREQ(run.report.readData, "probe contents");
  EXPECT_EQ(run.report.documentsResult, 1u);
  EXPECT_NE(run.report.documents[0], 0);
}

// The game's own functions ran, through the detour where there is one.
void ExpectGameRan(const GameRun& run, bool capInForce) {
  EXPECT_EQ(run.report.frames, 3u);
  EXPECT_EQ(run.report.lastArgument, 0x12340002u);
  EXPECT_EQ(run.report.registerErrors, 0u);
  EXPECT_EQ(run.report.stackErrors, 0u);
  EXPECT_EQ(run.report.busyWaits, capInForce ? 3u : 0u);
}

// The game lists the fix's two modes of the chosen size, and its label shows their height.
void ExpectModes(const GameRun& run, uint32_t width, uint32_t height) {
  EXPECT_EQ(run.report.modeCount, 2u);
  EXPECT_EQ(run.report.mode[0], width);
  EXPECT_EQ(run.report.mode[1], height);
  EXPECT_EQ(run.report.mode[3], 22u);  // D3DFMT_X8R8G8B8
  EXPECT_EQ(run.report.labelHeight, height);
}

const char* const kNativeIni = "[Graphics]\r\nRenderer=native\r\n";
const char* const kDeveloperIni = "[Graphics]\r\nRenderer=native\r\n[Extras]\r\nDeveloperButtons=1\r\n";

const std::vector<std::string> kAllPatchLines = {
    "quennet.exe recognised; built-in frame cap = 30",
    "built-in busy-wait limiter disabled; Quennet Fix limiter at 60 fps",
    "video: all videos skippable (4 table entries changed, 5 entries)",
    "video: movie fitting ready (MovieDisplay=auto)",
    "graphics: removed the game's 4:3-only display mode filter",
    "graphics: resolution list shows the real height",
    "gamepad: menu Help hint follows the controller",
    "gamepad: menu Select/Back/Level Info hints follow the controller",
    "gamepad: special ability buttons named for the controller",
    "gamepad: on-screen prompts use controller button names (ButtonNames=auto)",
    "icons: button pictures ready for on-screen hints",
    "gamepad: mouse pointer hides while a controller is used",
    "gamepad: vibration connected (strength 100%)",
    "sound: ready to restore 3D sound and EAX (speakers)",
    "extras: developer buttons shown (Debug Game, Win Game, Restart Game) - testing",
    "input: removed the 50 ms pause on screen changes",
    "gameplay: hits followed for the achievements (damage as the game's)",
    "achievements: 0 of 33 earned",
    "diagnostics: slow frames logged (file reads counted)",
};
constexpr size_t kDeveloperLine = 14;

// The controller hints, button pictures, pointer and vibration sites.
const std::set<std::string> kInputFeatures = {"help hint", "menu hint A",  "menu hint B", "special 0", "special 1",
                                              "special both", "special pair", "prompts", "icons", "pointer",
                                              "vibration"};
std::set<std::string> With(std::set<std::string> a, const std::set<std::string>& b) {
  a.insert(b.begin(), b.end());
  return a;
}
const std::set<std::string> kAllFeatures =
    With({"frame", "movie start", "mode filter", "label", "developer buttons", "input pause", "damage", "hero select"},
         kInputFeatures);

// The launcher's search of a file for the fix's version (every "Quennet Fix " tried in order; the
// text up to the first " loaded" after it, at most 23 characters).
std::string SearchVersion(const std::string& bytes) {
  const std::string head = "Quennet Fix ", tail = " loaded";
  for (size_t at = bytes.find(head); at != std::string::npos; at = bytes.find(head, at + 1)) {
    size_t start = at + head.size(), end = bytes.find(tail, start);
    if (end != std::string::npos && start < end && end - start <= 23) return bytes.substr(start, end - start);
  }
  return "";
}

}  // namespace

TEST(Game, LoadsTheFixThroughEachProxy) {
  struct Case {
    const char* name;
    bool d3d8, dinput8;
  };
  for (const Case& c : {Case{"both", true, true}, Case{"d3d8", true, false}, Case{"dinput8", false, true}}) {
    StandInOptions o;
    o.importD3D8 = c.d3d8;
    o.importDInput8 = c.dinput8;
    o.modInterface = true;
    GameRun run = RunGame(L"proxy_" + Wide(c.name), o, kNativeIni);
    ASSERT_TRUE(run.done) << c.name;
    ASSERT_FALSE(run.log.empty()) << c.name;
    EXPECT_EQ(run.log[0], "Quennet Fix 1.8.2 loaded (Limiter=1 TargetFPS=60 Spin=1000us)") << c.name;
    EXPECT_NE(run.report.fixModule, 0u) << c.name;
    if (c.d3d8) {
      EXPECT_NE(run.report.direct3D, 0u) << c.name;
      ExpectModes(run, 1920, 1080);
    }
    if (c.dinput8) {
      EXPECT_EQ(run.report.directInputResult, 0u) << c.name;  // DI_OK
      EXPECT_NE(run.report.directInput, 0u) << c.name;
    }
    ExpectHooks(run, true);
    // A module outside the fix logs through its exports.
    EXPECT_EQ(run.report.logEnabled, 1u) << c.name;
    EXPECT_EQ(std::count(run.log.begin(), run.log.end(), "stand-in: 3 frames"), 1) << c.name;
    EXPECT_TRUE(run.messages.empty()) << c.name;
  }
}

TEST(Game, TheLauncherFindsTheVersionInTheDll) {
  std::string dll = ReadText(BinDirW() + L"QuennetFix.dll");
  ASSERT_GT(dll.size(), 100000u);
  EXPECT_EQ(SearchVersion(dll), "1.8.2");
  // The same search on the log of a run finds the version of its first line.
  GameRun run = RunGame(L"version", StandInOptions{}, kNativeIni);
  EXPECT_EQ(SearchVersion(ReadText(run.folder + L"\\QuennetFix.log")), SearchVersion(dll));
}

TEST(Game, WritesTheTemplateWhenMissingAndKeepsEdits) {
  GameRun first = RunGame(L"template", StandInOptions{});
  std::wstring ini = first.folder + L"\\QuennetFix.ini";
  EXPECT_EQ(ReadText(ini), WithCrLf(TemplateFromTable()));
  // The template's values are the readers' defaults: limiter on at 60, DXVK asked for, graphics
  // on, no developer buttons, log on.
  std::vector<std::string> lines = kAllPatchLines;
  lines.erase(lines.begin() + kDeveloperLine);
  ExpectLog(first, lines, Join({kDxvkDirect3D, kNativeDirect3D, kWrappedInput, kPatchedEnd}));
  std::set<std::string> features = kAllFeatures;
  features.erase("developer buttons");
  ExpectPatched(first, features);
  ExpectModes(first, 1920, 1080);

  // A second start with the user's edits: the file stays as the user left it.
  std::string edited = ReadText(ini);
  for (auto [from, to] : {std::pair{"TargetFPS        = 60", "TargetFPS        = 144"},
                          std::pair{"Limiter          = 1", "Limiter          = 0"},
                          std::pair{"Renderer             = dxvk", "Renderer             = native"}}) {
    size_t at = edited.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    edited.replace(at, std::strlen(from), to);
  }
  GameRun second = Prepare(L"template", StandInOptions{});
  WriteText(ini, edited);
  Start(second);
  ASSERT_TRUE(second.done);
  EXPECT_EQ(ReadText(ini), edited);
  ASSERT_FALSE(second.log.empty());
  EXPECT_EQ(second.log[0], "Quennet Fix 1.8.2 loaded (Limiter=0 TargetFPS=144 Spin=1000us)");
  // The game keeps its own cap, so its first frame (which doesn't wait) is followed by one
  // that does, and that one is slow against 144 fps.
  lines[1] = "Limiter=0: keeping the game's own limiter (30 fps), measuring only";
  ExpectLog(second, lines,
            Join({{R"(slow frame \d+\.\d ms: game 0\.0, present 0\.0, after 0\.0 \| files 0 \(-\) read 0 KB in 0\.0 ms \| )"
                   R"(draws 0 \(3D 0\) \| new textures 0, new buffers 0 \| 2D copies 0 KB)"},
                  kNativeDirect3D,
                  {R"(limiter: 144 fps is above the screen's 60 Hz with V-Sync on; capping at 60 fps)"},
                  kWrappedInput, kPatchedEnd}));
  EXPECT_EQ(second.frameCap, kReleaseBuiltinCap);
  ExpectGameRan(second, true);
}

TEST(Game, RecognisedGameGetsEveryStartUpPatch) {
  // The release, and the same code under another time stamp: the fix vouches for the game by
  // its code (the time stamp is the code mod's check).
  for (uint32_t stamp : {kReleaseTimeDateStamp, 0x40000000u}) {
    StandInOptions o;
    o.timeDateStamp = stamp;
    GameRun run = RunGame(L"recognised_" + std::to_wstring(stamp), o, kDeveloperIni);
    ASSERT_TRUE(run.done);
    ExpectLog(run, kAllPatchLines, Join({kNativeDirect3D, kWrappedInput, kPatchedEnd}));
    ExpectPatched(run, kAllFeatures);
    EXPECT_EQ(run.frameCap, 0u);
    ExpectGameRan(run, false);
    EXPECT_EQ(run.report.modeListed, 1u);  // 1920x1080 is listed now
    ExpectModes(run, 1920, 1080);          // and labelled with its real height
    for (uint32_t shown : run.report.buttons) EXPECT_EQ(shown, 1u);
    // Every movie skippable, the table's end included.
    for (uint32_t type : run.movieTypes) EXPECT_EQ(type, 1u);
    ExpectHooks(run, true);
  }
}

TEST(Game, OneWrongByteSwitchesOnlyItsFeatureOff) {
  struct Case {
    const char* name;
    uint32_t address;  // the byte that differs
    std::set<std::string> off;
    std::vector<std::pair<size_t, const char*>> lines;  // replaced lines of kAllPatchLines (null: removed)
  };
  const Case cases[] = {
      {"mode_filter", 0x4A4440, {"mode filter", "label"},
       {{4, "graphics: 4:3-only mode filter not found, not patching"}, {5, nullptr}}},
      {"label", 0x50900D, {"label"}, {{5, "graphics: resolution label code not found, not patching"}}},
      {"developer_button", 0x4F6FF3, {"developer buttons"}, {{14, "extras: developer buttons code not recognised"}}},
      {"input_pause", 0x4B149E, {"input pause"}, {{15, "input: rebuild pause not recognised; left as is"}}},
      {"movie_start", 0x50ABD6, {"movie start"}, {{3, "video: movie start not recognised; movie fitting off"}}},
      {"movie_table", 0x572F02, {}, {{2, "video: movie table not recognised, not patching"}}},
  };
  for (const Case& c : cases) {
    StandInOptions o;
    uint8_t original = BuildStandIn(o).image[c.address - kReleaseBase];
    o.changes = {{c.address, static_cast<uint8_t>(original ^ 0x01)}};
    GameRun run = RunGame(L"wrong_" + Wide(c.name), o, kDeveloperIni);
    ASSERT_TRUE(run.done) << c.name;
    std::vector<std::string> lines = kAllPatchLines;
    for (auto it = c.lines.rbegin(); it != c.lines.rend(); ++it) {
      if (it->second)
        lines[it->first] = it->second;
      else
        lines.erase(lines.begin() + it->first);
    }
    SCOPED_TRACE(c.name);
    ExpectLog(run, lines, Join({kNativeDirect3D, kWrappedInput, kPatchedEnd}));
    std::set<std::string> on;
    for (const std::string& f : kAllFeatures)
      if (!c.off.count(f)) on.insert(f);
    ExpectPatched(run, on);  // the wrong byte itself was generated so: not a change of the fix
    EXPECT_EQ(run.frameCap, 0u);
    ExpectGameRan(run, false);
    ExpectHooks(run, true);
  }
}

TEST(Game, OneWrongByteSwitchesOnlyItsInputSiteOff) {
  // Each run has one wrong byte in each of a few input sites: only those stay as they were.
  struct Wrong {
    uint32_t address;
    const char* feature;  // the site left alone
  };
  struct Run {
    const char* name;
    std::vector<Wrong> wrong;
    std::vector<std::pair<size_t, const char*>> lines;  // replaced lines of kAllPatchLines
    std::set<std::string> off;                          // features off besides the wrong sites'
  };
  const char* const kSpecial3 = "gamepad: special ability button text not recognised (3 of 4)";
  const char* const kPrompts = "gamepad: button-name code not recognised; prompts keep the game's own names";
  const char* const kVibration = "gamepad: rumble code not recognised; vibration off";
  const Run runs[] = {
      {"help_menu_both_pointer",
       {{0x4FF89B, "help hint"}, {0x4FF976, "menu hint A"}, {0x4FFB50, "special both"}, {0x501853, "pointer"}},
       {{6, "gamepad: menu Help hint code not recognised"}, {7, "gamepad: menu hint code not recognised (1 of 2)"},
        {8, kSpecial3}, {11, "gamepad: mouse pointer code not recognised"}}},
      // The jump after the first special text, the button-number text (compared, not written), the
      // font release, and the fourth vibration function's filler.
      {"jump_text_release_filler",
       {{0x4FF73E, "special 0"}, {0x4A8155, "prompts"}, {0x49BD22, "icons"}, {0x4A9375, "vibration"}},
       {{8, kSpecial3}, {9, kPrompts}, {10, "icons: font release code not recognised; hints keep button names"},
        {12, kVibration}}},
      // The pair text, the prompt function, the loader's end past the jump, a vibration function.
      {"pair_prompt_loader_heavy",
       {{0x5063C0, "special pair"}, {0x4A96D2, "prompts"}, {0x49BCB8, "icons"}, {0x4A9350, "vibration"}},
       {{8, kSpecial3}, {9, kPrompts}, {10, "icons: font loader not recognised; hints keep button names"},
        {12, kVibration}}},
      {"hint_b_special_1_binding",
       {{0x4FF9AB, "menu hint B"}, {0x4FF748, "special 1"}, {0x4A80C1, "prompts"}},
       {{7, "gamepad: menu hint code not recognised (1 of 2)"}, {8, kSpecial3}, {9, kPrompts}}},
  };
  for (const Run& r : runs) {
    StandInOptions o;
    const StandIn original = BuildStandIn(o);
    std::set<std::string> on = kAllFeatures;
    for (const Wrong& w : r.wrong) {
      o.changes.push_back({w.address, static_cast<uint8_t>(original.image[w.address - kReleaseBase] ^ 0x01)});
      on.erase(w.feature);
    }
    GameRun run = RunGame(L"wrong_" + Wide(r.name), o, kDeveloperIni);
    ASSERT_TRUE(run.done) << r.name;
    SCOPED_TRACE(r.name);
    std::vector<std::string> lines = kAllPatchLines;
    for (auto [index, line] : r.lines) lines[index] = line;
    ExpectLog(run, lines, Join({kNativeDirect3D, kWrappedInput, kPatchedEnd}));
    ExpectPatched(run, on);
  }
}

TEST(Game, GamepadOffLeavesTheHintsAndDirectInputAlone) {
  GameRun run = RunGame(L"gamepad_off", StandInOptions{}, "[Graphics]\r\nRenderer=native\r\n[Gamepad]\r\nEnabled=0\r\n");
  ASSERT_TRUE(run.done);
  std::vector<std::string> lines = kAllPatchLines;
  lines.erase(lines.begin() + kDeveloperLine);
  // The pictures stay: the renderer side knows the fonts by them.
  lines.erase(lines.begin() + 11, lines.begin() + 13);
  lines.erase(lines.begin() + 6, lines.begin() + 10);
  ExpectLog(run, lines,
            Join({kNativeDirect3D, {"gamepad: disabled in QuennetFix\\.ini, passing DirectInput through"}, kPatchedEnd}));
  std::set<std::string> features = {"frame", "movie start", "mode filter", "label", "input pause", "icons", "damage",
                                    "hero select"};
  ExpectPatched(run, features);
  EXPECT_EQ(run.report.directInputResult, 0u);
  EXPECT_NE(run.report.directInput, 0u);
}

TEST(Game, MovieSettingsChooseTheirPatches) {
  struct Case {
    const char* name;
    const char* ini;
    std::vector<std::string> videoLines;
    std::set<std::string> features;
    std::vector<uint32_t> types;
  };
  const std::set<std::string> plain =
      With({"frame", "movie start", "mode filter", "label", "input pause", "damage", "hero select"}, kInputFeatures);
  std::set<std::string> withClock = plain;
  withClock.insert("movie clock");
  const Case cases[] = {
      {"rules", "[Video]\r\nAllowSkippingAllVideos=0\r\n",
       {"video: AllowSkippingAllVideos=0, keeping the game's rules", "video: movie fitting ready (MovieDisplay=auto)"},
       plain, {0, 2, 1, 0, 0}},
      {"logos", "[Video]\r\nAllowSkippingAllVideos=0\r\nSkipOpeningLogos=1\r\nMovieDisplay=4:3\r\n",
       {"video: AllowSkippingAllVideos=0, keeping the game's rules (the opening logos made skippable for "
        "SkipOpeningLogos)",
        "video: movie fitting ready (MovieDisplay=4:3)"},
       plain, {1, 2, 1, 0, 0}},
      {"delay", "[Video]\r\nCutsceneAudioDelay=250\r\nMovieDisplay=STRETCH\r\n",
       {"video: all videos skippable (4 table entries changed, 5 entries)",
        "video: movie fitting ready (MovieDisplay=stretch)",
        "video: movie pictures held back 250 ms for late sound (CutsceneAudioDelay)"},
       withClock, {1, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    GameRun run = RunGame(L"movies_" + Wide(c.name), StandInOptions{}, (std::string(kNativeIni) + c.ini).c_str());
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines = kAllPatchLines;
    lines.erase(lines.begin() + kDeveloperLine);
    lines.erase(lines.begin() + 2, lines.begin() + 4);
    lines.insert(lines.begin() + 2, c.videoLines.begin(), c.videoLines.end());
    ExpectLog(run, lines, Join({kNativeDirect3D, kWrappedInput, kPatchedEnd}));
    ExpectPatched(run, c.features);
    EXPECT_EQ(std::vector<uint32_t>(run.movieTypes, run.movieTypes + 5), c.types);
  }
}

TEST(Game, AnotherGameIsLeftUntouched) {
  struct Case {
    const char* name;
    StandInOptions options;
    const char* line;
    bool progress = true;  // the game's progress code where the achievements look for it
  };
  StandInOptions signature;
  signature.changes = {{0x482909, 0xE0}};  // the cap compare names another variable
  StandInOptions prologue;
  prologue.changes = {{0x4828E5, 0xF0}};
  StandInOptions release;  // another build: another time stamp, and its code has moved
  release.timeDateStamp = 0x40123456;
  release.changes = {{0x482909, 0xE4}};
  StandInOptions base;
  base.imageBase = 0x01000000;
  StandInOptions memory;
  memory.gameMemory = false;
  const Case cases[] = {
      {"signature", signature, "not patching: unsupported quennet.exe version (signature mismatch)"},
      {"prologue", prologue, "not patching: unsupported quennet.exe version (signature mismatch)"},
      {"release", release, "not patching: unsupported quennet.exe version (signature mismatch)"},
      {"base", base, "not patching: unexpected image base 01000000", false},
      {"memory", memory, "not patching: expected game memory not present", false},
  };
  for (const Case& c : cases) {
    GameRun run = RunGame(L"untouched_" + Wide(c.name), c.options, kDeveloperIni);
    ASSERT_TRUE(run.done) << c.name;
    SCOPED_TRACE(c.name);
    // Refused once, nothing patched; the import hooks and the Direct3D wrapper are still in.
    ExpectLog(run,
              {c.line,
               c.progress ? "achievements: 0 of 33 earned"
                          : "achievements: the game's progress wasn't recognised; only enemies defeated count",
               "diagnostics: slow frames logged (file reads counted)"},
              Join({kNativeDirect3D, kWrappedInput, {"unloading"}}));
    ExpectPatched(run, {});
    EXPECT_EQ(run.frameCap, kReleaseBuiltinCap);
    ExpectHooks(run, true);
    if (!c.options.gameMemory) continue;
    // The game's own cap and label: 1920 x 3 / 4.
    if (c.options.changes.empty()) ExpectGameRan(run, true);
    EXPECT_EQ(run.report.labelHeight, 1440u);
  }
}

TEST(Game, WithTheLogOffNoLogAndNoReadCounting) {
  StandInOptions o;
  o.modInterface = true;
  GameRun run = RunGame(L"log_off", o, "[Log]\r\nEnabled=0\r\n[Graphics]\r\nRenderer=native\r\n");
  ASSERT_TRUE(run.done);
  EXPECT_FALSE(run.logExists);
  EXPECT_EQ(run.report.logEnabled, 0u);
  std::set<std::string> features = kAllFeatures;
  features.erase("developer buttons");
  ExpectPatched(run, features);
  ExpectHooks(run, false);
  ExpectGameRan(run, false);
}

TEST(Game, AFolderNameOutsideTheCodePage) {
  // "ゲーム": its ANSI form under code page 1252 is "???", a folder that doesn't exist.
  GameRun run = RunGame(L"\x30B2\x30FC\x30E0", StandInOptions{}, kNativeIni);
  ASSERT_TRUE(run.done);
  EXPECT_TRUE(FileExists(run.folder + L"\\QuennetFix.ini"));
  ASSERT_TRUE(run.logExists);
  std::vector<std::string> lines = kAllPatchLines;
  lines.erase(lines.begin() + kDeveloperLine);
  ExpectLog(run, lines, Join({kNativeDirect3D, kWrappedInput, kPatchedEnd}));
  std::set<std::string> features = kAllFeatures;
  features.erase("developer buttons");
  ExpectPatched(run, features);
  ExpectHooks(run, true);
}

TEST(Game, EndsByItselfWhenNoTestDrivesIt) {
  RunOptions alone;
  alone.attach = false;
  GameRun run = RunGame(L"alone", StandInOptions{}, kNativeIni, nullptr, alone);
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_LT(run.seconds, 10.0);  // it used to wait a minute for the test
  EXPECT_TRUE(run.Logged("unloading"));
}
