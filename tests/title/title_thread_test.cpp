// Black-box test of the render thread: the test port runs the synthetic title's scenes into the
// Direct3D 12 renderer (the tests' Vulkan driver and shader compiler) three times at once: on the
// game's thread (XBE_RENDER_THREAD=0), on the render thread, and on it with the prep thread. What
// the title reads back of each scene must be the same bytes in all three, and the logs must say
// how the renderer ran.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "port_run.h"
#include "thread_modes.h"
#include "title_scenes.h"

namespace fs = std::filesystem;
using namespace port_run;

namespace {

struct Result {
  DWORD code = 0xFFFFFFFF;
  std::string log;
  std::vector<std::string> scenes;  // scene_NN.raw as read back
};

const std::vector<Result>& Runs() {
  static const std::vector<Result> runs = [] {
    std::vector<Result> out(kThreadModeCount);
    HANDLE processes[kThreadModeCount] = {};
    fs::path logs[kThreadModeCount];
    for (size_t i = 0; i < kThreadModeCount; ++i) {
      const ThreadMode& m = kThreadModes[i];
      processes[i] = StartWith(PrepareRun(m.name, L"mode_scenes", SCENES_COMPILER, logs[i]),
                               {{L"TITLE_D3D_RENDERERS", L"real"}, {L"XBE_PERF", L"1"}, {L"XBE_LOG_ALL", L"1"},
                                {L"XBE_RENDER_THREAD", m.render_thread}, {L"XBE_PREP_THREAD", m.prep_thread}});
    }
    for (size_t i = 0; i < kThreadModeCount; ++i) {
      if (!processes[i]) continue;
      out[i].code = WaitEnd(processes[i], 240000);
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
  for (size_t i = 0; i < kThreadModeCount; ++i) ASSERT_EQ(runs[i].code, 0u) << runs[i].log;
  for (uint32_t n = 0; n < title::scenes::kSceneCount; ++n) {
    ASSERT_EQ(runs[0].scenes[n].size(), 8 + 640 * 480 * 4u) << "scene " << n << " not kept";
    for (size_t i = 1; i < kThreadModeCount; ++i)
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
  for (size_t i = 1; i < kThreadModeCount; ++i) {
    EXPECT_TRUE(Has(runs[i].log, read_back)) << "the scenes are read back through the render thread";
    EXPECT_TRUE(Has(runs[i].log, "for a lock / BlockOnResource"));
  }
}

}  // namespace
