// The fix at work in the stand-in game's scenes (standin_play.dll): the device made through the
// wrapper in each display mode, pacing by the limiter, stall reports, device bookkeeping, data
// mods and movies, and a system without Direct3D 8.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <regex>

#include "game_run.h"
#include "scene_picture.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>

namespace {

const std::string kWindowed =
    "[Graphics]\r\nRenderer=native\r\nDisplayMode=windowed\r\nWidth=640\r\nHeight=480\r\n";
constexpr long long kPeriod60 = 16667;  // microseconds

GameRun RunScene(const std::wstring& name, const std::string& ini, const std::string& play) {
  return RunGame(L"scene_" + name, StandInOptions{}, ini.c_str(), play.c_str());
}

// The window's outer rectangle is centred on the 1920 x 1080 screen.
void ExpectCentred(const std::string& rect) {
  long l, t, r, b;
  ASSERT_EQ(std::sscanf(rect.c_str(), "%ld,%ld,%ld,%ld", &l, &t, &r, &b), 4) << rect;
  EXPECT_EQ(l, (1920 - (r - l)) / 2) << rect;
  EXPECT_EQ(t, (1080 - (b - t)) / 2) << rect;
}

}  // namespace

TEST(Scene, DeviceThroughTheWrapperPacedAtTheTarget) {
  GameRun run = RunScene(L"device", kWindowed,
                         "Device=1\r\nGameWindowed=0\r\nGameWidth=800\r\nGameHeight=600\r\nFrames=30\r\n");
  SCOPED_TRACE(Dump(run));
  // Two modes of the chosen size, whatever the monitor offers.
  EXPECT_EQ(run.Played("modes"), "2");
  EXPECT_EQ(run.Played("mode0"), "0 640x480@0 fmt=22");
  EXPECT_EQ(run.Played("mode1"), "0 640x480@0 fmt=23");
  EXPECT_EQ(run.Played("mode2"), "0x8876086c 0x0@0 fmt=0");
  // The game asked for fullscreen 800 x 600 and got the window it was set up for; its own
  // parameters stay as it wrote them.
  EXPECT_EQ(run.Played("create"), "0");
  EXPECT_EQ(run.Played("params.kept"), "1");
  EXPECT_EQ(run.Played("backbuffer"), "640x480 fmt=22");
  EXPECT_EQ(run.Played("window.client"), "640x480");
  EXPECT_EQ(std::stoul(run.Played("window.style"), nullptr, 16) & 0x90CA0000u, 0x10CA0000u);
  ExpectCentred(run.Played("window.rect"));
  EXPECT_EQ(run.Played("label"), "480");
  EXPECT_TRUE(run.Logged("graphics: 640x480 is not a monitor mode; fine for a window"));
  EXPECT_TRUE(run.Logged("graphics: game will render at 640x480, windowed"));
  EXPECT_TRUE(run.Logged("graphics: present params game=[800x600 fmt=22 windowed=0 swap=2 ms=0 refresh=60 "
                         "interval=0x1] -> 640x480 windowed=1 swap=1 ms=0 refresh=0"));
  EXPECT_TRUE(run.Logged("graphics: device created (behavior flags 0x20)"));
  // 30 frames, paced: at least 28 periods from the first to the last (the first may be late).
  EXPECT_GE(run.PlayedNumber("frames.elapsed.us"), 28 * kPeriod60);
  EXPECT_TRUE(run.messages.empty());
}

TEST(Scene, LimiterHoldsTheTargetAndTheRefreshRate) {
  // 144 fps against the screen's 60 Hz with V-Sync on: held at 60, for frames and for presents
  // that come without the frame function.
  GameRun run = RunScene(L"cap", kWindowed + "[Frame]\r\nTargetFPS=144\r\n", "Device=1\r\nFrames=30\r\nPresentOnly=30\r\n");
  SCOPED_TRACE(Dump(run));
  EXPECT_TRUE(run.Logged("limiter: 144 fps is above the screen's 60 Hz with V-Sync on; capping at 60 fps"));
  EXPECT_GE(run.PlayedNumber("frames.elapsed.us"), 28 * kPeriod60);
  EXPECT_GE(run.PlayedNumber("presents.elapsed.us"), 28 * kPeriod60);

  // With the limiter off the game's own cap (30 fps) stays in force.
  GameRun own = RunScene(L"own_cap", kWindowed + "[Frame]\r\nLimiter=0\r\n", "Frames=30\r\n");
  SCOPED_TRACE(Dump(own));
  EXPECT_EQ(own.frameCap, kReleaseBuiltinCap);
  EXPECT_GE(own.PlayedNumber("frames.elapsed.us"), 28 * 32000);
}

TEST(Scene, StuckFrameGivesTheStallReport) {
  GameRun run = RunScene(L"stall", kWindowed + "[Log]\r\nDetailed=1\r\n", "Frames=10\r\nStallFrame=5\r\nStallMs=150\r\n");
  SCOPED_TRACE(Dump(run));
  EXPECT_EQ(CountMatching(run, R"(first frame on thread \d+)"), 1);
  EXPECT_TRUE(run.Logged("diagnostics: stall sampler running"));
  // The stuck frame's line, then where it was: mostly in the game's spinning work, called from
  // the frame function (0x48291f).
  auto slow = std::find_if(run.log.begin(), run.log.end(), [](const std::string& line) {
    return std::regex_match(line, std::regex(R"(slow frame 1[4-9]\d\.\d ms: game 0\.0, present 0\.0, after 0\.0 \| .*)"));
  });
  ASSERT_NE(slow, run.log.end());
  ASSERT_NE(slow + 1, run.log.end());
  EXPECT_TRUE(std::regex_match(
      slow[1], std::regex(R"(   stalled in game 0x482a[0-9a-f]{2} \((\d+) of \d+ samples\) <- 0x48291f 0x[0-9a-f]{6} 0x[0-9a-f]{6})")))
      << slow[1];
  // At most four lines a report.
  auto end = slow + 1;
  while (end != run.log.end() && end->rfind("   stalled in ", 0) == 0) ++end;
  EXPECT_LE(end - slow - 1, 4);
}

TEST(Scene, WindowAndBackBufferOfEachDisplayMode) {
  struct Case {
    const char* name;
    std::string ini, play;
    const char* create;
    const char* backbuffer;
    const char* client;  // null: not checked
    bool popup;
    std::vector<std::string> lines;
  };
  const std::string native = "[Graphics]\r\nRenderer=native\r\n";
  const Case cases[] = {
      {"borderless", native, "", "0", "1920x1080 fmt=22", "1920x1080", true,
       {"graphics: game will render at 1920x1080, borderless"}},
      {"borderless_half", native + "RenderScale=50\r\n", "", "0", "960x540 fmt=22", "1920x1080", true,
       {"graphics: render resolution 50%: drawn at 960x540, shown at 1920x1080"}},
      {"windowed", native + "DisplayMode=windowed\r\nWidth=1024\r\nHeight=768\r\n", "GameWindowed=1\r\n", "0",
       "1024x768 fmt=22", "1024x768", false, {"graphics: game will render at 1024x768, windowed"}},
      {"fullscreen", native + "DisplayMode=fullscreen\r\nWidth=1600\r\nHeight=900\r\n", "", "0", "1920x1080 fmt=22",
       nullptr, false,
       {"graphics: 1600x900 is not a mode this monitor supports; using the desktop resolution 1920x1080",
        "graphics: fullscreen refresh rate 60Hz",
        "graphics: present params game=[800x600 fmt=22 windowed=0 swap=2 ms=0 refresh=60 interval=0x1] -> "
        "1920x1080 windowed=0 swap=2 ms=0 refresh=60"}},
      // A format the screen can't show full-screen: the device is made borderless instead.
      {"fullscreen_format", native + "DisplayMode=fullscreen\r\n", "GameFormat=25\r\n", "0", "1920x1080 fmt=22",
       "1920x1080", true, {"graphics: fullscreen device failed (0x8876086c), retrying borderless"}},
      // A device no driver makes (five back buffers): the game gets the error, and a log line
      // says so.
      {"no_device", native, "GameBackBuffers=5\r\n", "0x8876086c", nullptr, nullptr, false,
       {"graphics: CreateDevice failed (0x8876086c)"}},
  };
  for (const Case& c : cases) {
    GameRun run = RunScene(L"mode_" + Wide(c.name), c.ini, "Device=1\r\n" + c.play);
    SCOPED_TRACE(std::string(c.name) + "\n" + Dump(run));
    EXPECT_EQ(run.Played("create"), c.create);
    EXPECT_EQ(run.Played("params.kept"), "1");
    if (c.backbuffer) {
      EXPECT_EQ(run.Played("backbuffer"), c.backbuffer);
      unsigned height = 0;
      std::sscanf(c.backbuffer, "%*ux%u", &height);
      EXPECT_EQ(run.PlayedNumber("label"), height);
    }
    if (c.client) EXPECT_EQ(run.Played("window.client"), c.client);
    if (c.backbuffer && c.client) {
      unsigned long style = std::stoul(run.Played("window.style"), nullptr, 16);
      EXPECT_EQ((style & WS_POPUP) != 0, c.popup) << std::hex << style;
      if (c.popup) EXPECT_EQ(run.Played("window.rect"), "0,0,1920,1080");
      if (!c.popup) ExpectCentred(run.Played("window.rect"));
    }
    for (const std::string& line : c.lines) EXPECT_TRUE(run.Logged(line)) << line;
  }
}

TEST(Scene, DeviceBookkeeping) {
  GameRun run = RunScene(L"bookkeeping", kWindowed + "[Log]\r\nDetailed=1\r\n",
                         "Device=1\r\nFrames=2\r\nBuffers=1\r\nRenderTarget=1\r\nCopies=70\r\nReset=1\r\n");
  SCOPED_TRACE(Dump(run));
  // A watched 2D buffer: a lock hands out the CPU copy, which goes back at Unlock; read-only,
  // nested locks and locks not inside the buffer whole get the real memory; a buffer above 4 MiB isn't watched.
  EXPECT_EQ(run.Played("vb.copy"), "1");
  EXPECT_EQ(run.Played("vb.copied"), "1");
  EXPECT_EQ(run.Played("vb.readonly.real"), "1");
  EXPECT_EQ(run.Played("vb.second.real"), "1");
  EXPECT_EQ(run.Played("vb.past.real"), "1");
  EXPECT_EQ(run.Played("vb.overlong.real"), "1");
  EXPECT_EQ(run.Played("vb.4194304.copy"), "1");
  EXPECT_EQ(run.Played("vb.4194305.copy"), "0");
  EXPECT_EQ(run.LogCount("graphics: watching the game's 2D vertex buffers (first 4096 bytes)"), 1);
  // Screen copies join the render-target list until it holds 64: one render target, 63 copies,
  // and one more once a copied texture is gone; not again for the same texture, nor for a
  // plain surface.
  EXPECT_EQ(run.Played("copies.ok"), "73");
  EXPECT_EQ(run.LogCount("graphics: game created a 64x64 render-target texture (format 22)"), 1);
  EXPECT_EQ(run.LogCount("graphics: screen copied into a texture (pause backdrop)"), 64);
  // Reset: skipped with the parameters the device has, done with others.
  EXPECT_EQ(run.Played("reset.same"), "0");
  EXPECT_EQ(run.Played("reset.other"), "0");
  EXPECT_EQ(run.Played("reset.again"), "0");
  EXPECT_EQ(run.Played("reset.kept"), "1");
  EXPECT_EQ(run.LogCount("graphics: Reset with unchanged settings skipped"), 2);
  EXPECT_EQ(CountMatching(run, R"(graphics: Reset failed .*)"), 0);
}

TEST(Scene, SideBarsOnAScreenWiderThan16By9) {
  // 1280 x 540 (21:9): the game's 2D keeps the centred 16:9 area; what lies beside it is black,
  // trunc((1280 - 540 x 1.7777778) / 2) = 159 pixels at each side.
  GameRun run = RunScene(L"side_bars", "[Graphics]\r\nRenderer=native\r\nDisplayMode=windowed\r\nWidth=1280\r\nHeight=540\r\n",
                         "Device=1\r\nGameWindowed=1\r\nFrames=3\r\nPicture=wide\r\n");
  SCOPED_TRACE(Dump(run));
  ASSERT_EQ(run.Played("picture.wide"), "1280x540");
  Picture picture(run.folder + L"\\wide.png");
  ASSERT_EQ(picture.width, 1280);
  const uint32_t kBlack = 0x000000, kScene = 0x204060;
  for (int y : {0, 270, 539}) {
    EXPECT_EQ(picture.Run(0, y), 159) << y;
    EXPECT_EQ(picture.At(0, y), kBlack);
    EXPECT_EQ(picture.At(159, y), kScene) << y;
    EXPECT_EQ(picture.Run(159, y), 1280 - 2 * 159) << y;
    EXPECT_EQ(picture.At(1121, y), kBlack) << y;
    EXPECT_EQ(picture.Run(1121, y), 159) << y;
  }
}

TEST(Scene, DataModsReplaceTheGamesFiles) {
  GameRun run = Prepare(L"scene_datamods", StandInOptions{},
                        "[Graphics]\r\nRenderer=native\r\n[ModOrder]\r\nOrder=B\r\n[DataMods]\r\nOff=0\r\n",
                        "Unbuffered=1\r\nOpen=data\\probe.txt|data\\only_b.txt|DATA\\Loose.txt|data\\..\\..\\secret.txt|"
                        "data\\game\\level01.scw|data\\game\\level01.scw|data\\game\\GlobScen.scw|data\\game\\casino.scw\r\n");
  const std::wstring mods = run.folder + L"\\QuennetFix\\mods";
  for (const wchar_t* dir : {L"\\QuennetFix", L"\\QuennetFix\\mods", L"\\QuennetFix\\mods\\A", L"\\QuennetFix\\mods\\A\\Data",
                             L"\\QuennetFix\\mods\\B", L"\\QuennetFix\\mods\\B\\Data", L"\\QuennetFix\\mods\\Off",
                             L"\\QuennetFix\\mods\\Off\\Data", L"\\QuennetFix\\mods\\NoData", L"\\QuennetFix\\mods\\data",
                             L"\\data\\game"})
    CreateDirectoryW((run.folder + dir).c_str(), nullptr);
  WriteText(mods + L"\\A\\Data\\probe.txt", "mod A");
  WriteText(mods + L"\\B\\Data\\probe.txt", "mod B");
  WriteText(mods + L"\\B\\Data\\only_b.txt", "only B");
  WriteText(mods + L"\\Off\\Data\\only_b.txt", "off");
  WriteText(mods + L"\\NoData\\probe.txt", "no data folder");
  WriteText(mods + L"\\data\\loose.txt", "loose");
  WriteText(mods + L"\\secret.txt", "outside the mods");  // where data\..\..\secret.txt would lead
  for (const wchar_t* scene : {L"level01.scw", L"GlobScen.scw", L"casino.scw"})
    WriteText(run.folder + L"\\data\\game\\" + scene, "scene");
  Start(run);
  SCOPED_TRACE(Dump(run));
  // B is named in the order, so A (found in the folder) comes after it and wins.
  EXPECT_STREQ(run.report.readData, "mod A");
  EXPECT_EQ(run.Played("open.0"), "mod A");
  EXPECT_EQ(run.Played("open.1"), "only B");
  EXPECT_EQ(run.Played("open.2"), "loose");
  EXPECT_EQ(run.Played("open.3"), "(none)");
  EXPECT_EQ(CountMatching(run, R"(mods: data mod 1: B)"), 1);
  EXPECT_EQ(CountMatching(run, R"(mods: data mod 2: A)"), 1);
  EXPECT_EQ(CountMatching(run, R"(mods: data mod \d: .*)"), 2);
  EXPECT_TRUE(run.Logged("mods: data mod 'Off' is off"));
  EXPECT_EQ(CountMatching(run, R"(mods: redirecting file 'data\\probe\.txt' -> '.*\\QuennetFix\\mods\\A\\data\\probe\.txt')"), 2);
  EXPECT_TRUE(run.Logged("mods: not redirecting 'data\\..\\..\\secret.txt': the path leads out of the data folder"));
  // Level scenes, each once; the global scene isn't a level.
  EXPECT_EQ(run.LogCount("level: loading level01.scw"), 1);
  EXPECT_EQ(run.LogCount("level: loading casino.scw"), 1);
  EXPECT_EQ(CountMatching(run, R"(level: loading .*)"), 2);
  EXPECT_EQ(run.LogCount("files: the game's data files are read through Windows' file cache (it opens them unbuffered)"),
            1);
}

TEST(Scene, MoviesFitReplacementsLogosAndTheClock) {
  GameRun run = Prepare(L"scene_movies", StandInOptions{},
                        "[Graphics]\r\nRenderer=native\r\n[Video]\r\nSkipOpeningLogos=1\r\nCutsceneAudioDelay=500\r\n",
                        "Movies=data\\movies\\INTRO_FMV.bik|data\\movies\\attrfmv.bik|data\\movies\\level1.bik|"
                        "data\\movies\\LOGOS.bik\r\nMovieClock=10\r\n");
  CreateDirectoryW((run.folder + L"\\QuennetFix").c_str(), nullptr);
  CreateDirectoryW((run.folder + L"\\QuennetFix\\movies").c_str(), nullptr);
  WriteText(run.folder + L"\\QuennetFix\\movies\\intro_fmv.bik", "replacement");
  Start(run);
  SCOPED_TRACE(Dump(run));
  EXPECT_EQ(run.Played("movie.0"), "QuennetFix/movies/intro_fmv.bik");
  EXPECT_EQ(run.Played("movie.1"), "data\\movies\\attrfmv.bik");
  EXPECT_EQ(run.Played("movie.2"), "data\\movies\\level1.bik");
  EXPECT_EQ(run.Played("movie.3"), "data\\movies\\LOGOS.bik");
  for (const char* line : {"video: playing intro_fmv.bik -> film: fill width, thin bars",
                           "video: playing the replacement QuennetFix/movies/intro_fmv.bik",
                           "video: playing attrfmv.bik -> 4:3 with side bars",
                           "video: playing level1.bik -> 4:3 with side bars",
                           "video: playing logos.bik -> film: fill width, thin bars",
                           "video: skipping the opening logos (SkipOpeningLogos=1)"})
    EXPECT_EQ(run.LogCount(line), 1) << line;
  // While the logos play the game accepts a skip at once.
  EXPECT_EQ(run.Played("skip.accepted"), "1");
  // The first half second of each movie's elapsed time holds its picture back.
  EXPECT_EQ(run.Played("clock"), "0.000,0.000,0.000,0.000,0.000,0.100,0.200,0.300,0.400,0.500");
}

TEST(Scene, WithoutTheSystemDirect3D) {
  // Run as fix_scene_no_d3d8_x86, with WINEDLLOVERRIDES=d3d8=n: Wine's own d3d8.dll is refused,
  // so the system library can't be loaded.
  char overrides[64] = "";
  GetEnvironmentVariableA("WINEDLLOVERRIDES", overrides, sizeof overrides);
  // The test bed may add overrides of its own after the first entry.
  if (std::strncmp(overrides, "d3d8=n", 6) != 0 || (overrides[6] != '\0' && overrides[6] != ';'))
    GTEST_SKIP() << "needs WINEDLLOVERRIDES=d3d8=n";
  GameRun run = RunScene(L"no_d3d8", "[Graphics]\r\nRenderer=native\r\n", "Device=1\r\n");
  SCOPED_TRACE(Dump(run));
  EXPECT_EQ(run.report.direct3D, 0u);
  EXPECT_EQ(run.Played("d3d"), "0");
  EXPECT_GE(run.LogCount("graphics: ERROR could not load C:\\windows\\system32\\d3d8.dll (error 126)"), 1);
  EXPECT_GE(run.LogCount("graphics: ERROR backend has no Direct3DCreate8"), 1);
  ASSERT_EQ(run.messages.size(), 1u);
  EXPECT_NE(run.messages[0].find("Quennet Fix: Direct3D 8 could not be started"), std::string::npos) << run.messages[0];
  EXPECT_EQ(run.exitCode, 0u);
}
