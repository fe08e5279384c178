// Black-box tests of the Vulkan renderer through the synthetic title, as a player meets it: the
// probe's report and the set-up lines; the title's renderer scenes read back through locks and
// checked against what the console draws; the renderer refused (no vulkan-1.dll in the system,
// or a device without dynamic rendering) with its reason and the Direct3D 12 renderer running
// the title instead; and a device lost at a queue submission ending the port with exit code 6.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "gpu/tests/pixel_match.h"
#include "port_run.h"
#include "title_pictures.h"

namespace fs = std::filesystem;
using namespace port_run;
using rendertest::Near;
using title::pictures::Texel;

namespace {

struct PortRun {
  fs::path root, log;
  DWORD code = 0;
  std::string text;  // titleport.log
  std::vector<uint32_t> Scene(uint32_t n) const {
    const std::string bytes = ReadText(log / ("picture_" + std::to_string(n) + ".bin"));
    std::vector<uint32_t> words(bytes.size() / 4);
    if (!words.empty()) std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
  }
};

// Runs TitlePort (or a copy of it) on a fresh copy of the title with a marker file (name, first
// word), the renderer setting and environment variables for the run (name, value; an empty value
// removes the variable).
PortRun RunTitle(const std::string& name, const std::pair<std::wstring, std::string>& marker, int renderer,
             const std::vector<std::pair<std::wstring, std::wstring>>& env, const fs::path& program = {}) {
  PortRun r;
  r.root = RunsDir() / fs::path("vulkan_" + name);
  std::error_code ec;
  fs::remove_all(r.root, ec);
  fs::create_directories(r.root / L"log", ec);
  r.log = r.root / L"log";
  const fs::path game = r.root / L"game";
  fs::copy(TitleDir() / L"folder", game, fs::copy_options::recursive, ec);
  std::ofstream(game / marker.first) << marker.second;
  // The game is not held while its window is in the background (Xvfb has no window manager).
  std::ofstream(r.root / L"settings.toml") << "[window]\npause_unfocused = false\nmute_unfocused = false\n"
                                           << "[graphics]\nrenderer = " << renderer << "\n";
  // The port's own renderers, as the console library chooses them.
  std::vector<std::pair<std::wstring, std::wstring>> all = {{L"TITLE_D3D_RENDERERS", L"real"}};
  all.insert(all.end(), env.begin(), env.end());
  std::vector<std::pair<std::wstring, std::wstring>> saved;
  for (const auto& [key, value] : all) {
    wchar_t old[1024];
    DWORD n = GetEnvironmentVariableW(key.c_str(), old, 1024);
    saved.emplace_back(key, n && n < 1024 ? std::wstring(old, n) : std::wstring());
    SetEnvironmentVariableW(key.c_str(), value.empty() ? nullptr : value.c_str());
  }
  const bool started = StartAndWait(PortCommandLine(program.empty() ? ExeDir() / L"TitlePort.exe" : program, game,
                                                    r.root / L"saves", r.log, r.root / L"settings.toml"),
                                    120000, &r.code);
  for (const auto& [key, value] : saved) SetEnvironmentVariableW(key.c_str(), value.empty() ? nullptr : value.c_str());
  EXPECT_TRUE(started) << "could not start the port";
  if (!started) return r;
  EXPECT_NE(r.code, DWORD(STILL_ACTIVE)) << "the port did not end";
  r.text = ReadText(r.log / L"titleport.log");
  return r;
}

// A fresh run folder `name` holding a copy of the port as `exe` with `dll` beside it as
// `dll_name`: the copy's path.
fs::path PortBeside(const std::wstring& name, const std::wstring& exe, const fs::path& dll, const std::wstring& dll_name) {
  const fs::path folder = RunsDir() / name;
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder, ec);
  fs::copy_file(ExeDir() / L"TitlePort.exe", folder / exe, ec);
  fs::copy_file(dll, folder / dll_name, ec);
  return folder / exe;
}

bool Has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// The pixel (x, y) of a 640x480 scene.
uint32_t At(const std::vector<uint32_t>& s, uint32_t x, uint32_t y) { return s.size() == 640 * 480 ? s[y * 640 + x] : 0; }

// What the console draws in each scene, at chosen pixels: (x, y, ARGB, tolerance). The
// tolerances are those of the console's own arithmetic: filtering, modulation and blending
// round in the last bit.
struct Pixel {
  uint32_t x, y, argb;
  int tolerance;
};
std::vector<std::pair<uint32_t, std::vector<Pixel>>> Expected() {
  using namespace title::pictures;
  auto scale = [](uint32_t argb, uint32_t by) {  // each colour channel times by / 255, alpha kept
    uint32_t out = argb & 0xFF000000u;
    for (int s = 0; s < 24; s += 8) out |= (((argb >> s) & 0xFF) * by / 255) << s;
    return out;
  };
  std::vector<Pixel> textured = {{300, 100, 0xFF000000, 0}, {100, 400, 0xFF000000, 0}};
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) {
      textured.push_back({32 * x + 16, 32 * y + 16, Texel(x, y), 0});               // point sampled
      textured.push_back({320 + 32 * x + 16, 32 * y + 16, scale(Texel(x, y), 0x80), 2});  // linear, modulated
    }
  std::vector<Pixel> copy = {{450, 350, 0xFFFFFF00, 0}, {500, 400, 0xFFFFFFFF, 0}, {230, 30, 0xFFFFFFFF, 0},
                             {300, 200, 0xFF000000, 0}, {199, 30, 0xFF000000, 0}};
  for (uint32_t y = 0; y < 64; y += 21)
    for (uint32_t x = 0; x < 64; x += 21) copy.push_back({x, y, 0xFF000000u | (x * 4) << 16 | (y * 4), 0});
  return {
      {kSceneClear, {{0, 0, 0xFF336699, 0}, {639, 479, 0xFF336699, 0}, {320, 240, 0xFF336699, 0}}},
      {kSceneMasked, {{0, 0, 0xFFAABB99, 0}, {639, 479, 0xFFAABB99, 0}}},
      {kSceneRects, {{5, 5, 0xFF00FF00, 0}, {639, 479, 0xFF00FF00, 0}, {10, 10, 0xFFAABB99, 0}, {599, 450, 0xFFAABB99, 0}}},
      {kSceneTextured, textured},
      {kSceneDepth,
       {{150, 150, 0xFF00FF00, 0}, {225, 250, 0xFF00FF00, 0}, {375, 250, 0xFFFF0000, 0},
        {300, 250, 0xFF0000FF, 0}, {320, 420, 0xFF0000FF, 0}, {380, 380, 0xFFFF0000, 0}, {50, 50, 0xFF000000, 0}}},
      // 0x80 of red over blue: red 0xFF x 128 / 255, blue 0xFF x 127 / 255, alpha 128 x 128 / 255
      // + 255 x 127 / 255; then green 0x80 added.
      {kSceneBlend,
       {{100, 50, 0xBF80007F, 1}, {200, 200, 0xFF80807F, 1}, {400, 200, 0xFF0080FF, 1}, {400, 50, 0xFF0000FF, 0}}},
      {kSceneCopy, copy},
  };
}

// The scenes drawn by Vulkan, with the probe's report (one run for the tests that look at them).
const PortRun& VulkanPictures() {
  static const PortRun r = RunTitle("pictures", {L"mode_pictures", "compare"}, 1, {{L"XBE_VULKAN_PROBE", L"1"}});
  return r;
}

TEST(VulkanTitle, ProbeSetUpAndScenes) {
  const PortRun& r = VulkanPictures();
  EXPECT_EQ(r.code, 0u) << r.text;
  // The probe's report of the loader and the machine's GPU, then the renderer's own set-up.
  EXPECT_TRUE(Has(r.text, "] vulkan: loader 1.")) << r.text;
  EXPECT_TRUE(Has(r.text, ", 1 GPU\n")) << r.text;
  EXPECT_TRUE(Has(r.text, "] vulkan:   llvmpipe")) << r.text;
  EXPECT_TRUE(Has(r.text, ", dynamic rendering")) << r.text;
  EXPECT_FALSE(Has(r.text, "not usable by the backend")) << r.text;
  EXPECT_TRUE(Has(r.text, "] vulkan: llvmpipe")) << r.text;
  EXPECT_TRUE(Has(r.text, ", driver ")) << r.text;
  EXPECT_TRUE(Has(r.text, "] vulkan: dynamic rendering on, timeline semaphores on\n")) << r.text;
  EXPECT_TRUE(Has(r.text, "] vulkan: renderer ready")) << r.text;
  EXPECT_TRUE(Has(r.text, "d3d: device 640x480, 1 back buffer, depth 24-bit, renderer ready")) << r.text;
  EXPECT_FALSE(Has(r.text, "not used")) << r.text;
  for (const auto& [scene, pixels] : Expected()) {
    const std::vector<uint32_t> s = r.Scene(scene);
    ASSERT_EQ(s.size(), 640u * 480u) << "scene " << scene;
    for (const Pixel& p : pixels)
      EXPECT_TRUE(Near(At(s, p.x, p.y), p.argb, p.tolerance)) << "scene " << scene << " at " << p.x << "," << p.y;
  }
  EXPECT_EQ(r.Scene(title::pictures::kSceneHeavy).size(), 640u * 480u);
}

// The same scenes drawn by the Direct3D 12 renderer (with the tests' shader compiler named by the
// tests' switch) on the same driver: every pixel of each picture within 2 of Vulkan's in each
// channel, the rounding of linear filtering, modulation and blending, which the two renderers'
// shader compilers may order differently.
TEST(VulkanTitle, BothRenderersDrawTheSamePictures) {
  const PortRun d = RunTitle("pictures_d3d12", {L"mode_pictures", "compare"}, 0,
                             {{L"XBE_TEST_HLSL_COMPILER", PICTURES_COMPILER}});
  EXPECT_EQ(d.code, 0u) << d.text;
  EXPECT_TRUE(Has(d.text, "] D3D12 adapter: ")) << d.text;
  const PortRun& v = VulkanPictures();
  for (uint32_t scene = 1; scene <= title::pictures::kSceneCount; ++scene) {
    const std::vector<uint32_t> a = v.Scene(scene), b = d.Scene(scene);
    ASSERT_EQ(a.size(), 640u * 480u) << "scene " << scene;
    ASSERT_EQ(b.size(), a.size()) << "scene " << scene;
    size_t differ = 0, first = a.size();
    for (size_t i = 0; i < a.size(); ++i)
      if (!Near(b[i], a[i], 2)) differ += 1, first = std::min(first, i);
    EXPECT_EQ(differ, 0u) << "scene " << scene << ": " << differ << " pixels, the first at " << first % 640 << ","
                          << first / 640 << ": " << Near(b[first % a.size()], a[first % a.size()], 2).message();
  }
}

// The system has no vulkan-1.dll for the program (Wine's overrides for it take native DLLs only,
// and the system folder's is Wine's own); the one beside the program forwards to Wine's Vulkan,
// so that Wine's Direct3D 12, which looks there first, can run. The Vulkan renderer loads only
// the system's: it is refused with the loader's reason, and Direct3D 12 draws the title's frames.
TEST(VulkanTitle, WithoutVulkan1TheTitleRunsOnDirect3D12) {
  const fs::path port = PortBeside(L"vulkan_beside_program", L"VulkanBeside.exe", BESIDE_VULKAN, L"vulkan-1.dll");
  // Wine's overrides of this program alone (the environment's reach no child started from here).
  const wchar_t* key = L"Software\\Wine\\AppDefaults\\VulkanBeside.exe";
  HKEY overrides = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (std::wstring(key) + L"\\DllOverrides").c_str(), 0, nullptr, 0,
                            KEY_SET_VALUE, nullptr, &overrides, nullptr),
            ERROR_SUCCESS);
  const wchar_t native[] = L"native";
  RegSetValueExW(overrides, L"vulkan-1", 0, REG_SZ, reinterpret_cast<const BYTE*>(native), sizeof native);
  RegCloseKey(overrides);
  PortRun r = RunTitle("no_vulkan", {L"mode_d3d8", "1"}, 1, {{L"XBE_VULKAN_PROBE", L"1"}}, port);
  RegDeleteTreeW(HKEY_CURRENT_USER, key);
  EXPECT_EQ(r.code, 0u) << r.text;
  EXPECT_TRUE(Has(r.text, "] vulkan: not available: vulkan-1.dll isn't installed (the graphics driver has no Vulkan)\n"))
      << r.text;
  EXPECT_TRUE(Has(r.text, "] vulkan: not used, Direct3D 12 instead: vulkan-1.dll isn't installed (the graphics "
                          "driver has no Vulkan)\n"))
      << r.text;
  EXPECT_TRUE(Has(r.text, "] D3D12 adapter: ")) << r.text;
  EXPECT_TRUE(Has(r.text, "title: swaps 120")) << r.text;
}

// Direct3D 12 chosen and no shader compiler to be had: the port starts (nothing is imported that
// is missing), says why Direct3D 12 is not used and draws the title's frames on Vulkan.
TEST(VulkanTitle, WithoutAShaderCompilerTheTitleRunsOnVulkan) {
  const fs::path missing = RunsDir() / L"no_such_folder" / L"d3dcompiler_47.dll";
  PortRun r = RunTitle("no_compiler", {L"mode_d3d8", "1"}, 0, {{L"XBE_TEST_HLSL_COMPILER", missing.wstring()}});
  EXPECT_EQ(r.code, 0u) << r.text;
  EXPECT_TRUE(Has(r.text, "] error: d3d12: the HLSL compiler ")) << r.text;
  EXPECT_TRUE(Has(r.text, "no_such_folder\\d3dcompiler_47.dll could not be loaded (error 126)\n")) << r.text;
  EXPECT_TRUE(Has(r.text, "] d3d12: not used, Vulkan instead: the HLSL compiler ")) << r.text;
  EXPECT_FALSE(Has(r.text, "] D3D12 adapter: ")) << r.text;
  EXPECT_TRUE(Has(r.text, "] vulkan: renderer ready")) << r.text;
  EXPECT_TRUE(Has(r.text, "title: swaps 120")) << r.text;
}

TEST(VulkanTitle, ADeviceWithoutDynamicRenderingIsRefused) {
  PortRun r = RunTitle("old_device", {L"mode_d3d8", "1"}, 1, {{L"TITLE_VULKAN_DEVICE", L"old"}});
  EXPECT_EQ(r.code, 0u) << r.text;
  const std::string why = ": no dynamic rendering (VK_KHR_dynamic_rendering is needed)";
  EXPECT_TRUE(Has(r.text, " skipped" + why + "\n")) << r.text;
  EXPECT_TRUE(Has(r.text, "] vulkan: not used, Direct3D 12 instead: llvmpipe")) << r.text;
  EXPECT_TRUE(Has(r.text, why + "\n")) << r.text;
  EXPECT_TRUE(Has(r.text, "] D3D12 adapter: ")) << r.text;
  EXPECT_TRUE(Has(r.text, "title: swaps 120")) << r.text;
}

// A device lost at a queue submission, a submission refused for another reason (nothing more
// could be drawn: the port ends instead of showing a frozen picture), and a GPU that stops
// finishing its work (the fence waits give up after a minute of two-second steps, here answered
// at once): exit 6 with the text.
TEST(VulkanTitle, ALostDeviceEndsWithExitCode6) {
  PortRun r = RunTitle("lost", {L"mode_d3d8", "1"}, 1, {{L"TITLE_VULKAN_DEVICE", L"lose"}});
  EXPECT_EQ(r.code, 6u) << r.text;
  EXPECT_TRUE(Has(r.text, "] error: vulkan: the graphics device was lost (")) << r.text;
  EXPECT_TRUE(Has(r.text, ": VK_ERROR_DEVICE_LOST)\n")) << r.text;
  EXPECT_TRUE(Has(r.text, "error: Exit (6): The graphics driver stopped responding (Vulkan device lost).\n")) << r.text;
  EXPECT_FALSE(Has(r.text, "title: swaps 120")) << r.text;
  PortRun f = RunTitle("refused", {L"mode_d3d8", "1"}, 1, {{L"TITLE_VULKAN_DEVICE", L"refuse"}});
  EXPECT_EQ(f.code, 6u) << f.text;
  EXPECT_TRUE(Has(f.text, "] error: vulkan: vkQueueSubmit failed (VK_ERROR_OUT_OF_DEVICE_MEMORY)\n")) << f.text;
  EXPECT_TRUE(Has(f.text, "error: Exit (6): The graphics driver refused the game's drawing (Vulkan: vkQueueSubmit "
                          "failed).\n"))
      << f.text;
  PortRun h = RunTitle("hang", {L"mode_d3d8", "1"}, 1, {{L"TITLE_VULKAN_DEVICE", L"hang"}});
  EXPECT_EQ(h.code, 6u) << h.text;
  EXPECT_TRUE(Has(h.text, "] error: vulkan: the GPU has not finished one frame in 60 s\n")) << h.text;
  EXPECT_TRUE(Has(h.text, "] error: vulkan: the graphics device was lost (fence wait: VK_TIMEOUT)\n")) << h.text;
  EXPECT_TRUE(Has(h.text, "error: Exit (6): The graphics driver stopped responding (Vulkan device lost).\n")) << h.text;
}

}  // namespace
