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
  if (!CopyFileW((BinDirW() + L"test_vulkan\\vulkan-1.dll").c_str(), target.c_str(), FALSE)) {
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
void StartWithKeys(GameRun& run, const std::vector<Phase>& phases) {
  HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, L"QuennetStandInReady");
  HANDLE go = CreateEventW(nullptr, FALSE, FALSE, L"QuennetStandInGo");
  std::thread driver([&] {
    for (const Phase& phase : phases) {
      if (WaitForSingleObject(ready, 60000) != WAIT_OBJECT_0) return;
      std::string keys = "search --sync --onlyvisible --name ^Quennet$ windowfocus --sync key --delay " +
                         std::to_string(phase.delayMs) + " " + phase.keys;
      if (phase.running) SetEvent(go);
      Xdotool(keys);
      if (!phase.running) SetEvent(go);
    }
  });
  Start(run);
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
                                    "Phases=hold|hold|hold|hold|hold|hold\r\nPostPicture=keys\r\n");
  StartWithKeys(run, {{"bracketright"}, {"bracketright"}, {"bracketright"}, {"bracketright"}, {"bracketleft"},
                      {"Print backslash"}});
  SCOPED_TRACE(Dump(run));
  ASSERT_TRUE(run.done);
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_TRUE(run.Logged("graphics: Vulkan device for DXVK: Test Vulkan 1.4 device (Vulkan 1.4)"));
  EXPECT_EQ(CountMatching(run, R"(graphics: renderer = Vulkan \(DXVK\) from .*\\QuennetFix\\dxvk)"), 1);
  EXPECT_TRUE(run.Logged("post: attached to DXVK's Direct3D 9 layer"));
  EXPECT_TRUE(run.Logged("post: Direct3D 9 device ready for post-processing"));
  EXPECT_TRUE(run.Logged("post: running at 1920x1080 (format 22, multisample 0), sharpening 60%"));
  EXPECT_TRUE(run.Logged("post: game brightness code found"));
  EXPECT_EQ(run.Played("post.phases"), "6");
  // Each ] steps the look once; back at the start after four.
  std::vector<std::string> keys;
  for (const std::string& line : run.log)
    if (line.rfind("post: ] ", 0) == 0 || line.rfind("post: [ ", 0) == 0) keys.push_back(line);
  const std::vector<std::string> expected = {
      "post: ] -> colour look film", "post: ] -> colour look vivid", "post: ] -> colour look dark",
      "post: ] -> colour look original", "post: [ -> sharpening off"};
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
