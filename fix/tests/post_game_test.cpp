// The fix's last stage of the picture in the stand-in game under the DXVK renderer: post-processing
// on DXVK's Direct3D 9, its keys sent as real X key events with xdotool, screenshots, notices from
// a code mod, and the bad inputs (a 16-bit back buffer, a device refusing the colour lookup, a
// falling or NaN game brightness, a burst of screenshots, an unwritable Screenshots).
//
// DXVK and a Vulkan 1.4 device are not on this machine: a test d3d8.dll in QuennetFix\dxvk carries
// out the game's Direct3D 8 on Wine's Direct3D 9, and a test vulkan-1.dll with one Vulkan 1.4
// device is put in the system folder of the Wine prefix these tests run in, their own (never the
// shared one, never beside the game).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "game_run.h"
#include "scene_picture.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>

namespace {

// The test vulkan-1.dll in this prefix's system folder, once; false (with the reason) outside the
// tests' own prefix.
bool VulkanInstalled(std::string* why) {
  const char* prefix = std::getenv("WINEPREFIX");
  const char* own = std::getenv("LANTHORN_DXVK_PREFIX");
  if (!prefix || !own || std::string(prefix) != own) {
    *why = std::string("not in the tests' own Wine prefix (WINEPREFIX ") + (prefix ? prefix : "unset") + ")";
    return false;
  }
  wchar_t system[MAX_PATH];
  UINT n = GetSystemDirectoryW(system, MAX_PATH);
  std::wstring target = std::wstring(system, n) + L"\\vulkan-1.dll";
  std::wstring source = BinDirW() + L"test_vulkan\\vulkan-1.dll";
  if (ReadText(target) == ReadText(source)) return true;
  if (!CopyFileW(source.c_str(), target.c_str(), FALSE)) {
    *why = "could not copy vulkan-1.dll into " + Utf8Of(target) + " (" + std::to_string(GetLastError()) + ")";
    return false;
  }
  return true;
}

// xdotool, a Linux program, started from this Windows one; waits for its end.
void Xdotool(const std::string& arguments) {
  std::wstring command = L"/usr/bin/xdotool " + Wide(arguments);
  STARTUPINFOW si = {sizeof si};
  PROCESS_INFORMATION pi = {};
  ASSERT_TRUE(CreateProcessW(L"Z:\\usr\\bin\\xdotool", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &si, &pi))
      << GetLastError();
  WaitForSingleObject(pi.hProcess, 30000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

// The keys of one phase of the game's Phases=: sent to its window while it waits (hold), or while
// it presents (run).
struct Phase {
  std::string keys;  // xdotool's key names, separated by blanks
  bool running = false;
  int delayMs = 12;
};

// Runs `run` (prepared) while a thread sends each phase's keys to the game's window.
void StartWithKeys(GameRun& run, const std::vector<Phase>& phases, const RunOptions& how = {}) {
  HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, L"QuennetStandInReady");
  HANDLE go = CreateEventW(nullptr, FALSE, FALSE, L"QuennetStandInGo");
  std::thread driver([&] {
    for (const Phase& phase : phases) {
      // Frames before a phase may take long on a busy machine.
      if (WaitForSingleObject(ready, 240000) != WAIT_OBJECT_0) return;
      std::string keys = "search --sync --onlyvisible --name ^Quennet$ windowfocus --sync";
      if (!phase.keys.empty()) keys += " key --delay " + std::to_string(phase.delayMs) + " " + phase.keys;
      if (phase.running) SetEvent(go);
      Xdotool(keys);
      if (!phase.running) SetEvent(go);
    }
  });
  Start(run, how);
  driver.join();
  CloseHandle(ready);
  CloseHandle(go);
}

// A game folder with the test DXVK (`kind`: import or lookup) in QuennetFix\<folder>.
GameRun PrepareDxvk(const std::wstring& name, const std::string& ini, const std::string& play,
                    const wchar_t* kind = L"import", const wchar_t* folder = L"dxvk") {
  GameRun run = Prepare(L"post_" + name, StandInOptions{}, ini.c_str(), play.c_str());
  std::wstring fix = run.folder + L"\\QuennetFix";
  CreateDirectoryW(fix.c_str(), nullptr);
  CreateDirectoryW((fix + L"\\" + folder).c_str(), nullptr);
  EXPECT_TRUE(CopyFileW((BinDirW() + L"test_dxvk_" + kind + L"\\d3d8.dll").c_str(),
                        (fix + L"\\" + folder + L"\\d3d8.dll").c_str(), FALSE));
  return run;
}

void AddNoticeMod(const GameRun& run) {
  std::wstring mods = run.folder + L"\\QuennetFix\\mods";
  CreateDirectoryW((run.folder + L"\\QuennetFix").c_str(), nullptr);
  CreateDirectoryW(mods.c_str(), nullptr);
  EXPECT_TRUE(CopyFileW((BinDirW() + L"test_noticemod.dll").c_str(), (mods + L"\\noticemod.dll").c_str(), FALSE));
}

std::vector<std::wstring> Screenshots(const GameRun& run) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((run.folder + L"\\Screenshots\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return names;
}

int CountPrefix(const GameRun& run, const std::string& prefix) {
  int n = 0;
  for (const std::string& line : run.log) n += line.rfind(prefix, 0) == 0;
  return n;
}

bool Near(uint32_t a, uint32_t b, int by) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > by) return false;
  return true;
}

// Borderless on the 1920 x 1080 screen, the game asking for that size.
const std::string kScreen = "[Graphics]\r\n";
const std::string kPlay = "Device=1\r\nGameWindowed=1\r\nGameWidth=1920\r\nGameHeight=1080\r\n";

// Pixels of `picture` in [x0, x1) x [y0, y1) that are not `colour`.
int Differing(const Picture& picture, int x0, int y0, int x1, int y1, uint32_t colour) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += picture.At(x, y) != colour;
  return n;
}

std::string LinesStarting(const GameRun& run, const std::string& prefix) {
  std::string text;
  for (const std::string& line : run.log)
    if (line.rfind(prefix, 0) == 0) text += line + "\n";
  return text;
}

class PostGame : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!VulkanInstalled(&why)) GTEST_FAIL() << why;
  }
};

}  // namespace

// The look keys and the sharpening key, then Print Screen with backslash in one frame, on a
// frame of four bands brightened by Brightness=2.0.
TEST_F(PostGame, KeysStepTheLookAndTakeOneScreenshot) {
  GameRun run = PrepareDxvk(L"keys", kScreen + "Brightness=2.0\r\n[Log]\r\nDetailed=1\r\n",
                            kPlay + "Bands=1\r\nPostFrames=3\r\nBrightness=1.0,1.0,0.5\r\n"
                                    "Phases=hold|hold|hold|hold|hold|hold|hold|hold\r\nPostPicture=keys\r\n");
  // Each phase's keys reach the game in one frame.
  StartWithKeys(run, {{"bracketright"}, {"bracketright"}, {"bracketright"}, {"bracketright"}, {"bracketleft"},
                      {"bracketleft bracketleft bracketleft"}, {"bracketleft bracketleft"}, {"Print backslash"}});
  SCOPED_TRACE(Dump(run));
  ASSERT_TRUE(run.done);
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_TRUE(run.Logged("graphics: Vulkan device for DXVK: Test Vulkan 1.4 device (Vulkan 1.4)"));
  EXPECT_EQ(CountMatching(run, R"(graphics: renderer = Vulkan \(DXVK\) from .*\\QuennetFix\\dxvk)"), 1);
  EXPECT_TRUE(run.Logged("post: attached to DXVK's Direct3D 9 layer"));
  EXPECT_TRUE(run.Logged("post: Direct3D 9 device ready for post-processing"));
  EXPECT_TRUE(run.Logged("post: running at 1920x1080 (format 22, multisample 0), sharpening 60%"));
  EXPECT_TRUE(run.Logged("post: game brightness code found"));
  EXPECT_EQ(run.Played("post.phases"), "8");
  // Each ] steps the look once; back at the start after four. [ flips sharpening once a frame,
  // however many times it was pressed.
  std::vector<std::string> keys;
  for (const std::string& line : run.log)
    if (line.rfind("post: ] ", 0) == 0 || line.rfind("post: [ ", 0) == 0) keys.push_back(line);
  const std::vector<std::string> expected = {
      "post: ] -> colour look film", "post: ] -> colour look vivid", "post: ] -> colour look dark",
      "post: ] -> colour look original", "post: [ -> sharpening off", "post: [ -> sharpening on",
      "post: [ -> sharpening off"};
  EXPECT_EQ(keys, expected);
  // Print Screen and backslash in one frame: one picture, of the frame shown.
  std::vector<std::wstring> shots = Screenshots(run);
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_TRUE(std::regex_match(Utf8Of(shots[0]),
                               std::regex(R"(QUENNET_\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}_\d{3}\.png)")))
      << Utf8Of(shots[0]);
  EXPECT_EQ(CountPrefix(run, "screenshot: saved "), 1);
  Picture shot(run.folder + L"\\Screenshots\\" + shots[0]);
  Picture shown(run.folder + L"\\keys.png");
  EXPECT_EQ(run.Played("picture.keys"), "1920x1080");
  ASSERT_EQ(shot.width, 1920);
  ASSERT_EQ(shot.height, 1080);
  ASSERT_EQ(shown.width, 1920);
  ASSERT_EQ(shown.height, 1080);
  int differ = 0;
  for (size_t i = 0; i < shot.pixels.size(); ++i) differ += shot.pixels[i] != shown.pixels[i];
  EXPECT_EQ(differ, 0);
  // Sharpening off, the colour lookup still applies: the grey band of 0x40 shows at about 0x80,
  // the game's identity ramp raised to the power 1/2.
  EXPECT_TRUE(Near(shown.At(100, 540), 0x808080, 4)) << std::hex << shown.At(100, 540);
  // Nothing sharpened: each band stays one colour up to its edge.
  EXPECT_EQ(shown.Run(0, 540), 480);
}

// Nine notices from a code mod at once (its frame hook running at the Direct3D 9 present), drawn over a frame of one colour at 1080 lines: the panel
// in the bottom-right corner, 480 x 120 at a 27-pixel margin, the rest of the frame as the game
// drew it. The game's brightness floats are NaN: the ramp they give is refused once.
TEST_F(PostGame, NoticesFromACodeModOverTheGamesPicture) {
  GameRun run = PrepareDxvk(L"notices", kScreen + "Sharpening=0\r\n",
                            kPlay + "Colour=0x204060\r\nBrightness=nan,nan,nan\r\nPostFrames=70\r\n"
                                    "PostPicture=notice\r\n");
  AddNoticeMod(run);
  Start(run);
  SCOPED_TRACE(Dump(run));
  ASSERT_TRUE(run.done);
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_TRUE(run.Logged("notice mod: nine notices queued"));
  EXPECT_TRUE(run.Logged("notice mod: its frame hook ran"));
  EXPECT_EQ(CountMatching(run, R"(notify: \[Test notice\] "Notice \d" - "queued with eight others")"), 9);
  EXPECT_EQ(CountMatching(run, R"(post: game brightness values .* give an unusable curve; ignored)"), 1);
  ASSERT_EQ(run.Played("picture.notice"), "1920x1080");
  Picture shown(run.folder + L"\\notice.png");
  ASSERT_EQ(shown.height, 1080);
  const int left = 1920 - 27 - 480, top = 1080 - 27 - 120, right = 1920 - 27, bottom = 1080 - 27;
  // Outside the panel: the game's colour, every pixel.
  EXPECT_EQ(Differing(shown, 0, 0, 1920, top, 0x204060), 0);
  EXPECT_EQ(Differing(shown, 0, top, left, 1080, 0x204060), 0);
  EXPECT_EQ(Differing(shown, right, top, 1920, 1080, 0x204060), 0);
  EXPECT_EQ(Differing(shown, left, bottom, right, 1080, 0x204060), 0);
  // Inside: the dark panel over it at alpha 0xE6 (0x120F0C at 90 % over 0x204060), its gold frame
  // and text; its corners cut round.
  EXPECT_TRUE(Near(shown.At(left + 30, top + 110), 0x131414, 2)) << std::hex << shown.At(left + 30, top + 110);
  EXPECT_TRUE(Near(shown.At(right - 20, top + 60), 0x131414, 2)) << std::hex << shown.At(right - 20, top + 60);
  EXPECT_EQ(shown.At(left, top), 0x204060u);
  EXPECT_EQ(shown.At(right - 1, bottom - 1), 0x204060u);
  int text = 0;
  for (int y = top + 8; y < top + 100; ++y)
    for (int x = left + 17; x < left + 300; ++x) text += (shown.At(x, y) >> 16) > 0x60;
  EXPECT_GT(text, 200);
}

// 20 presses of Print Screen in a second at 1920 x 1080: one save at a time, two waiting, the
// others dropped with a line; every file whole.
TEST_F(PostGame, ABurstOfScreenshotsStaysBounded) {
  GameRun run = PrepareDxvk(L"burst", kScreen, kPlay + "Bands=1\r\nPostFrames=10\r\nPhases=hold|run:2000|run:2500\r\n");
  std::string prints;
  for (int i = 0; i < 20; ++i) prints += " Print";
  // One screenshot first, so that what every screenshot needs (the capture surfaces, the save
  // thread) exists before the burst.
  StartWithKeys(run, {{"Print"}, {prints, true, 45}, {"", true}});
  SCOPED_TRACE(Dump(run));
  ASSERT_TRUE(run.done);
  EXPECT_EQ(run.exitCode, 0u);
  int saved = CountPrefix(run, "screenshot: saved ");
  int dropped = run.LogCount("screenshot: two screenshots are still being saved; this one was dropped");
  int presses = CountPrefix(run, "keyboard: hotkey (code 0xb7) pressed");
  EXPECT_EQ(presses, 21);
  EXPECT_GE(dropped, 1);
  EXPECT_GE(saved, 4);
  EXPECT_LE(saved + dropped, 21);
  std::vector<std::wstring> shots = Screenshots(run);
  EXPECT_EQ(static_cast<int>(shots.size()), saved);
  for (const std::wstring& name : shots) {
    Picture shot(run.folder + L"\\Screenshots\\" + name);
    EXPECT_EQ(shot.width, 1920) << Utf8Of(name);
  }
  // At most three pictures (6 MiB each) held at once, with the PNG writer's own work: well below
  // a picture for each shot asked for.
  long long growth = std::max(run.PlayedNumber("memory.highest.1.kb"), run.PlayedNumber("memory.highest.2.kb")) -
                     run.PlayedNumber("memory.phase.1.kb");
  const long long picture = 1920 * 1080 * 3 / 1024;
  EXPECT_LT(growth, 3 * picture + 16 * 1024) << growth;
}

// A device that refuses the colour lookup's volume texture: tried again after waits, off at the
// tenth failure, the frames as drawn. The game's brightness ramp falls: refused. Screenshots is a
// file, so the picture can't be saved: a line, and no file.
TEST_F(PostGame, ARefusingDeviceAndBadInputsLeaveTheGamesPicture) {
  GameRun run = PrepareDxvk(L"refusing", kScreen + "VSync=0\r\nRenderScale=50\r\n[Frame]\r\nLimiter=0\r\n",
                            kPlay + "Colour=0x406080\r\nBrightness=1.0,-1.0,1.0\r\nPostFrames=5500\r\n"
                                    "Phases=hold\r\nPostPicture=refusing\r\n");
  WriteText(run.folder + L"\\Screenshots", "not a folder");
  SetEnvironmentVariableW(L"TEST_DXVK_REFUSE_VOLUME_TEXTURES", L"1");
  RunOptions slow;
  slow.exitSeconds = 180;  // the ten tries take 5400 presents
  StartWithKeys(run, {{"Print"}}, slow);
  SetEnvironmentVariableW(L"TEST_DXVK_REFUSE_VOLUME_TEXTURES", nullptr);
  SCOPED_TRACE(Dump(run));
  ASSERT_TRUE(run.done);
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(run.LogCount("post: creating the colour curve texture failed; trying again shortly"), 9);
  EXPECT_EQ(run.LogCount("post: creating the colour curve texture kept failing; post-processing off"), 1);
  EXPECT_EQ(CountMatching(run, R"(post: game brightness values 1\.000 -1\.000 1\.000 give an unusable curve; ignored)"),
            1);
  EXPECT_EQ(CountMatching(run, R"(screenshot: could not save .*\\Screenshots\\QUENNET_.*\.png)"), 1);
  EXPECT_EQ(ReadText(run.folder + L"\\Screenshots"), "not a folder");
  ASSERT_EQ(run.Played("picture.refusing"), "1920x1080");
  Picture shown(run.folder + L"\\refusing.png");
  EXPECT_EQ(Differing(shown, 0, 0, 1920, 1080, 0x406080), 0);
}

// Without what the fix attaches to, or with it switched off, or on the system's Direct3D 8: the
// game's frames, Print Screen and backslash pressed, and no post line, no notice and no file.
TEST_F(PostGame, NothingWithoutTheDirect3D9Layer) {
  struct Case {
    const wchar_t* name;
    std::string ini;
    const wchar_t* kind;
    const char* renderer;  // the renderer line
    const char* post;      // the only post line, if any
  } cases[] = {
      {L"off", kScreen + "PostProcessing=0\r\n", L"import", R"(graphics: renderer = Vulkan \(DXVK\) from .*)", nullptr},
      {L"lookup", kScreen, L"lookup", R"(graphics: renderer = Vulkan \(DXVK\) from .*)",
       "post: d3d8.dll does not import Direct3DCreate9; post-processing unavailable"},
      {L"native", kScreen + "Renderer=native\r\n", L"import", R"(graphics: renderer = Wine's own Direct3D 8 .*)",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8Of(c.name));
    GameRun run = PrepareDxvk(c.name, c.ini, kPlay + "Colour=0x305070\r\nPostFrames=60\r\nPhases=hold\r\n"
                                                     "PostPicture=nothing\r\n", c.kind);
    AddNoticeMod(run);
    StartWithKeys(run, {{"Print backslash"}});
    SCOPED_TRACE(Dump(run));
    ASSERT_TRUE(run.done);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(CountMatching(run, c.renderer), 1);
    EXPECT_EQ(LinesStarting(run, "post:"), c.post ? std::string(c.post) + "\n" : "");
    EXPECT_EQ(LinesStarting(run, "screenshot:"), "");
    EXPECT_TRUE(Screenshots(run).empty());
    EXPECT_EQ(run.LogCount("keyboard: hotkey (code 0xb7) pressed"), 1);
    // Queued, never drawn; the mods' frame hooks run at the Direct3D 9 present only.
    EXPECT_EQ(CountMatching(run, R"(notify: \[Test notice\] "Notice \d" - "queued with eight others")"), 9);
    EXPECT_FALSE(run.Logged("notice mod: its frame hook ran"));
    Picture shown(run.folder + L"\\nothing.png");
    ASSERT_EQ(shown.height, 1080);
    EXPECT_EQ(Differing(shown, 0, 0, 1920, 1080, 0x305070), 0);
  }
}

// A 16-bit back buffer (the game in fullscreen at R5G6B5): the pass runs, a screenshot is refused
// with a line and no file.
TEST_F(PostGame, SixteenBitBackBufferTakesNoScreenshot) {
  GameRun run = PrepareDxvk(L"16bit", kScreen + "DisplayMode=fullscreen\r\n",
                            "Device=1\r\nGameWindowed=0\r\nGameWidth=1920\r\nGameHeight=1080\r\nGameFormat=23\r\n"
                            "Colour=0x305070\r\nPostFrames=5\r\nPhases=hold\r\n");
  StartWithKeys(run, {{"Print"}});
  SCOPED_TRACE(Dump(run));
  ASSERT_TRUE(run.done);
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(run.Played("backbuffer"), "1920x1080 fmt=23");
  EXPECT_TRUE(run.Logged("post: running at 1920x1080 (format 23, multisample 0), sharpening 60%"));
  EXPECT_EQ(run.LogCount("screenshot: unsupported back buffer format 23"), 1);
  EXPECT_TRUE(Screenshots(run).empty());
}

// The fix's Vulkan test reads only the system folder's vulkan-1.dll: the test one beside the game,
// and none in the system folder, leave the game on Wine's own Direct3D 8 (the next test puts the
// system folder's back).
TEST_F(PostGame, AVulkanLoaderBesideTheGameIsIgnored) {
  wchar_t system[MAX_PATH];
  UINT n = GetSystemDirectoryW(system, MAX_PATH);
  ASSERT_TRUE(DeleteFileW((std::wstring(system, n) + L"\\vulkan-1.dll").c_str())) << GetLastError();
  GameRun run = PrepareDxvk(L"beside", kScreen, kPlay + "Colour=0x305070\r\nPostFrames=3\r\n");
  EXPECT_TRUE(CopyFileW((BinDirW() + L"test_vulkan\\vulkan-1.dll").c_str(), (run.folder + L"\\vulkan-1.dll").c_str(),
                        FALSE));
  Start(run);
  SCOPED_TRACE(Dump(run));
  ASSERT_TRUE(run.done);
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(CountPrefix(run, "graphics: Vulkan device for DXVK:"), 0);
  EXPECT_TRUE(run.Logged("graphics: falling back to Windows Direct3D 8"));
  EXPECT_EQ(CountMatching(run, R"(graphics: renderer = Wine's own Direct3D 8 .*)"), 1);
  EXPECT_EQ(LinesStarting(run, "post:"), "");
}
