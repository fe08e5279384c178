// Black-box test of the render thread: the test port runs the synthetic title's scenes into the
// Direct3D 12 renderer (the tests' Vulkan driver and shader compiler) three times at once: on the
// game's thread (XBE_RENDER_THREAD=0), on the render thread, and on it with the prep thread. What
// the title reads back of each scene must be the same bytes in all three, and the logs must say
// how the renderer ran.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "port_run.h"
#include "title_scenes.h"

namespace fs = std::filesystem;
using namespace port_run;

namespace {

struct Mode {
  const wchar_t* name;
  const wchar_t* render_thread;
  const wchar_t* prep_thread;
};
constexpr Mode kModes[] = {{L"thread_off", L"0", nullptr}, {L"thread_on", L"1", L"0"}, {L"thread_prep", L"1", L"1"}};
constexpr size_t kModeCount = sizeof kModes / sizeof kModes[0];

struct Result {
  DWORD code = 0xFFFFFFFF;
  std::string log;
  std::vector<std::string> scenes;  // scene_NN.raw as read back
};

// Starts the port for one mode on its own copy of the title; returns its process.
HANDLE Start(const Mode& m, fs::path& log) {
  fs::path root = RunsDir() / m.name;
  std::error_code ec;
  fs::remove_all(root, ec);
  fs::create_directories(root / L"bin", ec);
  log = root / L"log";
  fs::create_directories(log, ec);
  fs::path game = root / L"game";
  fs::copy(TitleDir() / L"folder", game, fs::copy_options::recursive, ec);
  std::ofstream(game / L"mode_scenes") << "1";
  fs::copy_file(ExeDir() / L"TitlePort.exe", root / L"bin" / L"TitlePort.exe", ec);
  fs::copy_file(SCENES_COMPILER, root / L"bin" / L"d3dcompiler_47.dll", ec);
  std::ofstream(root / L"settings.toml") << "[window]\npause_unfocused = false\nmute_unfocused = false\n";
  std::wstring line =
      PortCommandLine(root / L"bin" / L"TitlePort.exe", game, root / L"saves", log, root / L"settings.toml");
  SetEnvironmentVariableW(L"TITLE_D3D_RENDERERS", L"real");
  SetEnvironmentVariableW(L"XBE_PERF", L"1");
  SetEnvironmentVariableW(L"XBE_LOG_ALL", L"1");
  SetEnvironmentVariableW(L"XBE_RENDER_THREAD", m.render_thread);
  SetEnvironmentVariableW(L"XBE_PREP_THREAD", m.prep_thread);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::vector<wchar_t> buffer(line.begin(), line.end());
  buffer.push_back(0);
  const BOOL started = CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
  for (const wchar_t* v : {L"TITLE_D3D_RENDERERS", L"XBE_PERF", L"XBE_LOG_ALL", L"XBE_RENDER_THREAD", L"XBE_PREP_THREAD"})
    SetEnvironmentVariableW(v, nullptr);
  if (!started) return nullptr;
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

const std::vector<Result>& Runs() {
  static const std::vector<Result> runs = [] {
    std::vector<Result> out(kModeCount);
    HANDLE processes[kModeCount] = {};
    fs::path logs[kModeCount];
    for (size_t i = 0; i < kModeCount; ++i) processes[i] = Start(kModes[i], logs[i]);
    for (size_t i = 0; i < kModeCount; ++i) {
      if (!processes[i]) continue;
      if (WaitForSingleObject(processes[i], 240000) == WAIT_OBJECT_0) GetExitCodeProcess(processes[i], &out[i].code);
      CloseHandle(processes[i]);
      out[i].log = ReadText(logs[i] / L"titleport.log");
      for (uint32_t n = 0; n < title::scenes::kSceneCount; ++n) {
        wchar_t file[32];
        swprintf(file, 32, L"scene_%02u.raw", n);
        out[i].scenes.push_back(ReadText(logs[i] / file));
      }
    }
    return out;
  }();
  return runs;
}

bool Has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

TEST(RenderThread, ScenesReadBackTheSameInEveryMode) {
  const auto& runs = Runs();
  for (size_t i = 0; i < kModeCount; ++i) ASSERT_EQ(runs[i].code, 0u) << runs[i].log;
  for (uint32_t n = 0; n < title::scenes::kSceneCount; ++n) {
    ASSERT_EQ(runs[0].scenes[n].size(), 8 + 640 * 480 * 4u) << "scene " << n << " not kept";
    for (size_t i = 1; i < kModeCount; ++i)
      EXPECT_TRUE(runs[i].scenes[n] == runs[0].scenes[n]) << "scene " << n << " differs in mode " << i;
  }
}

TEST(RenderThread, LogsSayHowTheRendererRan) {
  const auto& runs = Runs();
  const std::string alone = "render thread: on its own";
  const std::string prep = "render thread: with a prep thread (vertices assembled on a third core)";
  const std::string read_back = "render thread: read-back of ";
  EXPECT_FALSE(Has(runs[0].log, "render thread: ")) << runs[0].log;
  EXPECT_TRUE(Has(runs[1].log, alone)) << runs[1].log;
  EXPECT_FALSE(Has(runs[1].log, prep));
  EXPECT_TRUE(Has(runs[2].log, prep)) << runs[2].log;
  for (size_t i = 1; i < kModeCount; ++i) {
    EXPECT_TRUE(Has(runs[i].log, read_back)) << "the scenes are read back through the render thread";
    EXPECT_TRUE(Has(runs[i].log, "for a lock / BlockOnResource"));
  }
}

}  // namespace
