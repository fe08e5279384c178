// The upscalers and frame generation as a user meets them: renderers started as a port starts
// them, with and without the vendor libraries beside the program (the tests' stand-ins of
// tests/vendor, which record every call and fail where a test asks), drawing frames into a
// shown surface with depth. What the log says, what the libraries were given and in which
// order, and that the game goes on when they fail.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "backend_fixture.h"
#include "app/app.h"
#include "gpu/d3d12/d3d12.h"
#include "gpu/d3d12/faults.h"
#include "gpu/d3d12/upscale.h"
#include "kernel/kernel.h"

namespace fs = std::filesystem;
using d3d12test::GuestSurface;
using d3d12test::LogMark;
using d3d12test::LogSince;
using d3d12test::MakeSurface;

namespace {

struct ScreenVertex {
  float x, y, z, rhw;
  uint32_t diffuse;
};

fs::path Exe() { return app::ExeDir(); }
fs::path Record() { return Exe().parent_path() / L"record.txt"; }

std::vector<std::string> Lines() {
  std::vector<std::string> out;
  std::ifstream in(Record());
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}
void ClearRecord() {
  std::error_code ec;
  fs::remove(Record(), ec);
}
size_t CountText(const std::string& log, const std::string& text) {
  size_t n = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}
// The first word or two of each line (what was called).
std::vector<std::string> Calls(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (auto& l : lines) {
    size_t a = l.find(' ');
    size_t b = a == std::string::npos ? a : l.find(' ', a + 1);
    std::string head = l.substr(0, b);
    if (head.rfind("dispatch ", 0) == 0 || head.rfind("create ", 0) == 0 || head.rfind("configure ", 0) == 0 ||
        head.rfind("destroy ", 0) == 0 || head.rfind("query ", 0) == 0)
      out.push_back(head);
    else
      out.push_back(l.substr(0, a));
  }
  return out;
}

void Put(const fs::path& to, const wchar_t* from = nullptr) {
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  // A stand-in already loaded from there stays as it is.
  if (from && !fs::exists(to)) fs::copy_file(from, to, ec);
  else if (!from) std::ofstream(to) << "stand-in";
  ASSERT_FALSE(ec) << to.string() << ": " << ec.message();
}
void Remove(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}
void PutStreamline(const fs::path& folder) {
  Put(folder / L"sl.interposer.dll", STANDIN_STREAMLINE);
  Put(folder / L"sl.dlss.dll");
  Put(folder / L"nvngx_dlss.dll");
}
void PutFidelityFx(bool frame_generation) {
  Put(Exe() / L"amd_fidelityfx_loader_dx12.dll", STANDIN_FIDELITYFX);
  Put(Exe() / L"amd_fidelityfx_upscaler_dx12.dll");
  if (frame_generation) Put(Exe() / L"amd_fidelityfx_framegeneration_dx12.dll");
  else Remove(Exe() / L"amd_fidelityfx_framegeneration_dx12.dll");
}
void Fail(const char* asked) { SetEnvironmentVariableA("UPSCALE_FAIL", asked && *asked ? asked : nullptr); }

// Settings of one renderer: the upscaler, its quality and frame generation, at a 640x480 output.
void Choose(int upscaler, bool frame_generation = false, int quality = 1) {
  app::Settings& s = app::Get();
  s.display.width = 640;
  s.display.height = 480;
  s.display.render_percent = 100;
  s.graphics.anti_aliasing = 0;
  s.graphics.upscaler = upscaler;
  s.graphics.upscaler_quality = quality;
  s.graphics.frame_generation = frame_generation;
}

// A shown 640x480 surface with its depth, and frames drawn into it: a quad, then Present.
struct Scene {
  GuestSurface colour = MakeSurface(640, 480);
  GuestSurface depth = MakeSurface(640, 480, gpu::fmt::LinD24S8);
  uint32_t vb = 0;
  Scene() {
    const ScreenVertex v[6] = {{100, 100, 0.5f, 1, 0xFF20C040}, {300, 100, 0.5f, 1, 0xFF20C040},
                               {300, 300, 0.5f, 1, 0xFF20C040}, {100, 100, 0.5f, 1, 0xFF20C040},
                               {300, 300, 0.5f, 1, 0xFF20C040}, {100, 300, 0.5f, 1, 0xFF20C040}};
    uint32_t at = d3d12test::GuestAlloc(sizeof v);
    std::memcpy(kernel::g_base + at, v, sizeof v);
    vb = d3d12test::GuestAlloc(16);
    const uint32_t words[3] = {gpu::kTypeVertexBuffer | 1, at, 0};
    std::memcpy(kernel::g_base + vb, words, sizeof words);
  }
  void Frames(gpu::D3D12Backend& b, int n, bool draw = true) {
    gpu::State s = d3d12test::StateFor(colour, &depth);
    s.vertex_handle = gpu::fvf::XYZRHW | gpu::fvf::Diffuse;
    s.streams[0] = {vb, sizeof(ScreenVertex)};
    s.methods[0x358 >> 2] = 0x01010101;
    for (int i = 0; i < n; ++i) {
      if (draw) {
        b.Clear(s, 0, nullptr, 0xF3, 0xFF000080, 1.0f, 0);
        b.Draw(s, gpu::prim::TriangleList, 0, 6, nullptr);
      }
      b.Present(colour.surface);
    }
  }
};

class Upscale : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SetEnvironmentVariableW(L"UPSCALE_RECORD", Record().c_str());
    for (const wchar_t* f : {L"sl.interposer.dll", L"sl.dlss.dll", L"nvngx_dlss.dll", L"amd_fidelityfx_loader_dx12.dll",
                             L"amd_fidelityfx_upscaler_dx12.dll", L"amd_fidelityfx_framegeneration_dx12.dll"}) {
      Remove(Exe() / f);
      Remove(Exe() / L"upscalers" / f);
      Remove(Exe().parent_path() / L"upscalers" / f);
    }
    saved = app::Get();
    ClearRecord();
  }
  static void TearDownTestSuite() {
    app::Get() = saved;
    gpu::g_device_faults = nullptr;
    Fail(nullptr);
  }
  void TearDown() override { Fail(nullptr); }
  static app::Settings saved;
};
app::Settings Upscale::saved;

// Each reason of frame generation, and DLSS before Streamline was ever tried.
TEST_F(Upscale, ReasonsBeforeAnyRenderer) {
  std::string why;
  EXPECT_EQ(gpu::up::Create(2, 1, nullptr, nullptr, nullptr, 960, 720, 640, 480, false, why), nullptr);
  EXPECT_EQ(why, "DLSS was not started");
  EXPECT_EQ(gpu::up::Create(0, 1, nullptr, nullptr, nullptr, 960, 720, 640, 480, false, why), nullptr);
  EXPECT_EQ(why, "off");
  struct Case {
    int upscaler;
    bool on;
    const char* put;  // frame generation's file beside the program first
    const char* fail;
    const char* why;
  } cases[] = {
      {1, false, nullptr, nullptr, "off"},
      {2, true, nullptr, nullptr, "frame generation works with the AMD FSR upscaler: choose it under Upscaler"},
      {1, true, nullptr, nullptr, "amd_fidelityfx_framegeneration_dx12.dll is not beside the game"},
      {1, true, "fg", nullptr,
       "the FSR files (amd_fidelityfx_loader_dx12.dll, amd_fidelityfx_upscaler_dx12.dll) are not beside the game"},
  };
  for (const Case& c : cases) {
    Choose(c.upscaler, c.on);
    if (c.put) Put(Exe() / L"amd_fidelityfx_framegeneration_dx12.dll");
    Fail(c.fail);
    DXGI_SWAP_CHAIN_DESC1 desc{};
    IDXGISwapChain4* chain = nullptr;
    why.clear();
    EXPECT_FALSE(gpu::up::FgCreateSwapChain(nullptr, desc, nullptr, nullptr, &chain, why)) << c.why;
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(chain, nullptr);
    EXPECT_FALSE(gpu::up::FgActive());
  }
  Fail(nullptr);
  for (const wchar_t* f : {L"amd_fidelityfx_loader_dx12.dll", L"amd_fidelityfx_upscaler_dx12.dll",
                           L"amd_fidelityfx_framegeneration_dx12.dll"})
    Remove(Exe() / f);
}

// Streamline: found in "upscalers" in the program's parent folder, then in "upscalers" beside
// it, then in the program's folder, which wins; loaded by its full path; a start that fails
// unloads it; the process's library search path is left as it was; an adapter that is not
// NVIDIA's is refused before anything is loaded.
TEST_F(Upscale, StreamlineStart) {
  gpu::DeviceFaults nvidia;
  nvidia.adapter_vendor = 0x10DE;
  gpu::g_device_faults = &nvidia;
  Fail("slInit=5");
  std::string why;
  wchar_t before[MAX_PATH] = {};
  GetDllDirectoryW(MAX_PATH, before);
  // Each folder wins over the ones before it.
  for (const fs::path& folder : {Exe() / L"upscalers", Exe().parent_path() / L"upscalers", Exe()}) {
    ClearRecord();
    PutStreamline(folder);
    EXPECT_FALSE(gpu::up::InitStreamline(nullptr, why));
    EXPECT_EQ(why, "Streamline did not start (5)");
    EXPECT_EQ(gpu::up::g_sl_why, why);
    EXPECT_EQ(GetModuleHandleW(L"sl.interposer.dll"), nullptr) << "a failed start leaves the interposer loaded";
    std::vector<std::string> r = Lines();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0], "sl.interposer.dll loaded from " + (folder / L"sl.interposer.dll").string());
    EXPECT_EQ(r[1], "slInit sdk=0002000E0010FEDC flags=CD engine=Lanthorn features=1 feature0=0 plugins=1 log=1 api=1 "
                    "type=1CA10965");
    EXPECT_EQ(r[2], "sl.interposer.dll unloaded");
    wchar_t dir[MAX_PATH] = {};
    GetDllDirectoryW(MAX_PATH, dir);
    EXPECT_EQ(std::wstring(dir), std::wstring(before)) << "the process's library search path was changed";
    if (folder != Exe()) {
      // A library there is not found by a later load by bare name elsewhere in the program.
      Put(folder / L"upscale_probe.dll", STANDIN_FIDELITYFX);
      HMODULE probe = LoadLibraryW(L"upscale_probe.dll");
      EXPECT_EQ(probe, nullptr) << "a bare-name load found a library in " << folder.string();
      if (probe) FreeLibrary(probe);
      Remove(folder / L"upscale_probe.dll");
    }
  }
  for (const fs::path& folder : {Exe().parent_path() / L"upscalers", Exe() / L"upscalers"})
    for (const wchar_t* f : {L"sl.interposer.dll", L"sl.dlss.dll", L"nvngx_dlss.dll"}) Remove(folder / f);

  // An adapter that is not NVIDIA's: nothing loaded, and the reason kept for the upscaler.
  gpu::DeviceFaults amd;
  amd.adapter_vendor = 0x1002;
  gpu::g_device_faults = &amd;
  ClearRecord();
  Fail(nullptr);
  EXPECT_FALSE(gpu::up::InitStreamline(nullptr, why));
  EXPECT_EQ(why, "DLSS needs an NVIDIA RTX graphics card");
  EXPECT_EQ(gpu::up::Create(2, 1, nullptr, nullptr, nullptr, 960, 720, 640, 480, false, why), nullptr);
  EXPECT_EQ(why, "DLSS needs an NVIDIA RTX graphics card");
  EXPECT_TRUE(Lines().empty()) << "the interposer was loaded for an adapter that is not NVIDIA's";
  gpu::g_device_faults = nullptr;
}

// A renderer whose upscaler cannot run: DLSS on a card that is not NVIDIA's, then FSR without
// its files, then FSR with them: made at the first frame with motion, its versions asked, one
// dispatch per frame, failing dispatches logged three times while the game goes on, destroyed
// when the setting changes, and a context that cannot be made.
TEST_F(Upscale, UnavailableThenFsr) {
  gpu::DeviceFaults amd;
  amd.adapter_vendor = 0x1002;
  gpu::g_device_faults = &amd;
  size_t mark = LogMark();
  Choose(2, true);
  auto b = d3d12test::MakeBackend();
  ASSERT_TRUE(b);
  Scene scene;
  scene.Frames(*b, 3);
  std::string log = LogSince(mark);
  const std::string card = "DLSS is not available: DLSS needs an NVIDIA RTX graphics card";
  EXPECT_EQ(CountText(log, "upscaler: " + card + "\n"), 1u) << log;
  EXPECT_EQ(CountText(log, "upscaler: " + card + "; the normal picture (Render resolution) instead\n"), 1u) << log;
  EXPECT_EQ(CountText(log, "frame generation: not available: frame generation works with the AMD FSR upscaler: choose "
                           "it under Upscaler\n"), 1u) << log;

  mark = LogMark();
  app::Get().graphics.upscaler = 1;
  scene.Frames(*b, 2);
  log = LogSince(mark);
  EXPECT_EQ(CountText(log, "upscaler: FSR is not available: the FSR files (amd_fidelityfx_loader_dx12.dll, "
                           "amd_fidelityfx_upscaler_dx12.dll) are not beside the game; the normal picture (Render "
                           "resolution) instead\n"), 1u) << log;
  EXPECT_TRUE(Lines().empty()) << "a vendor library was called";

  // With the files: tried again once the setting changes.
  PutFidelityFx(false);
  ClearRecord();
  mark = LogMark();
  app::Get().graphics.upscaler = 0;
  scene.Frames(*b, 1);
  app::Get().graphics.upscaler = 1;
  scene.Frames(*b, 3);
  Fail("dispatch.upscale=9");
  scene.Frames(*b, 5);
  Fail(nullptr);
  scene.Frames(*b, 1);
  app::Get().graphics.upscaler = 0;
  scene.Frames(*b, 1);
  log = LogSince(mark);
  // Made at the first frame with motion, at the size the targets had; the render scale then
  // follows the upscaler, the targets are made again smaller, and so is the upscaler.
  EXPECT_EQ(CountText(log, "upscaler: FSR 3.1.4, 640x480 drawn, "), 1u) << log;
  EXPECT_EQ(CountText(log, "upscaler: FSR 3.1.4, 427x320 drawn, "), 1u) << log;
  EXPECT_EQ(CountText(log, "upscaler: FSR did not run (9); the normal picture instead\n"), 3u) << log;
  EXPECT_EQ(CountText(log, "FSR: stand-in made\n"), 2u) << "FidelityFX's messages reach the log";
  const std::vector<std::string> made = {"create upscale", "query versions", "query versions", "query provider"};
  std::vector<std::string> want = {"amd_fidelityfx_loader_dx12.dll"};
  want.insert(want.end(), made.begin(), made.end());
  want.insert(want.end(), {"dispatch upscale", "destroy upscale"});
  want.insert(want.end(), made.begin(), made.end());
  for (int i = 0; i < 8; ++i) want.push_back("dispatch upscale");
  want.push_back("destroy upscale");
  EXPECT_EQ(Calls(Lines()), want);
  for (auto& l : Lines()) {
    if (l.rfind("create upscale", 0) == 0) {
      EXPECT_NE(l.find("flags=120 "), std::string::npos) << l;
    }
    if (l.rfind("dispatch upscale", 0) == 0) {
      EXPECT_NE(l.find("reactive=1 flags=2 list=1"), std::string::npos) << l;
    }
  }
  EXPECT_EQ(b->present_count, 16u) << "every frame was shown";

  // A context that cannot be made: said once, not tried again until the setting changes.
  mark = LogMark();
  Fail("create.upscale=4");
  app::Get().graphics.upscaler = 1;
  scene.Frames(*b, 4);
  log = LogSince(mark);
  EXPECT_EQ(CountText(log, "upscaler: FSR is not available: FSR could not start on this graphics card (error 4); the "
                           "normal picture (Render resolution) instead\n"), 1u) << log;

  // Motion records: only for the four surfaces shown last, and at most four at a time.
  Fail(nullptr);
  app::Get().graphics.upscaler = 0;
  scene.Frames(*b, 1);
  app::Get().graphics.upscaler = 1;
  std::vector<Scene> shown(5);
  for (Scene& s : shown) s.Frames(*b, 1);
  auto address = [&](const Scene& s) {
    gpu::Target* t = b->FindTarget(s.colour.surface);
    return t ? t->address : 0u;
  };
  for (int i = 0; i < 4; ++i) EXPECT_EQ(b->recent_fronts[i], address(shown[4 - i])) << i;
  auto record = [&](const Scene& s) {
    gpu::Target* t = b->FindTarget(s.colour.surface);
    return t ? b->EnsureMotion(*t) : nullptr;
  };
  b->DropMotions();
  EXPECT_EQ(record(shown[0]), nullptr) << "the fifth surface back is no longer shown";
  std::vector<uint32_t> slots;
  for (int i = 1; i < 5; ++i) {
    gpu::Motion* m = record(shown[i]);
    ASSERT_NE(m, nullptr) << i;
    slots.push_back(m->slot);
  }
  std::sort(slots.begin(), slots.end());
  EXPECT_EQ(slots, (std::vector<uint32_t>{1027, 1028, 1029, 1030}));
  shown[0].Frames(*b, 1, false);  // shown again: the newest
  EXPECT_EQ(b->recent_fronts[0], address(shown[0]));
  EXPECT_EQ(record(shown[0]), nullptr) << "four records hold every slot";
  EXPECT_EQ(b->motions.count(address(shown[0])), 0u) << "a record without a slot is not kept";
  b.reset();
  gpu::g_device_faults = nullptr;
}

// DLSS on an NVIDIA adapter (as the stand-in's run reports it): started at device creation,
// made at the first frame with motion, one evaluation per shown frame with the resources
// tagged, its failures logged three times while the game goes on, and its resources freed.
TEST_F(Upscale, DlssCallsInOrder) {
  ClearRecord();
  PutStreamline(Exe());
  gpu::DeviceFaults nvidia;
  nvidia.adapter_vendor = 0x10DE;
  gpu::g_device_faults = &nvidia;
  size_t mark = LogMark();
  Choose(2, false, 0);
  auto b = d3d12test::MakeBackend();
  ASSERT_TRUE(b);
  Scene scene;
  scene.Frames(*b, 4);
  Fail("slEvaluateFeature=7");
  scene.Frames(*b, 5);
  Fail(nullptr);
  _putenv_s("XBE_UP_NO_REACTIVE", "1");
  scene.Frames(*b, 1);
  _putenv_s("XBE_UP_NO_REACTIVE", "");
  b.reset();
  gpu::g_device_faults = nullptr;

  const std::string log = LogSince(mark);
  EXPECT_EQ(CountText(log, "upscaler: NVIDIA Streamline started for DLSS\n"), 1u) << log;
  EXPECT_EQ(CountText(log, "DLSS: stand-in started\n"), 1u) << "the log callback keeps the text without its line end";
  EXPECT_EQ(CountText(log, "upscaler: DLSS 3.7.10, "), 1u) << log;
  EXPECT_EQ(CountText(log, "upscaler: DLSS did not run (7); the normal picture instead\n"), 3u) << log;

  const std::vector<std::string> r = Lines();
  // Start-up, then the upscaler made at the second frame (the first is the surface's first
  // showing), three good frames, five failing ones, one good, and the release.
  std::vector<std::string> want = {"sl.interposer.dll", "slInit", "slSetD3DDevice", "slUpgradeInterface",
                                   "slIsFeatureSupported", "slGetFeatureFunction", "slDLSSSetOptions",
                                   "slGetFeatureVersion"};
  for (int i = 0; i < 9; ++i)
    for (const char* c : {"slGetNewFrameToken", "slSetConstants", "slSetTagForFrame", "slEvaluateFeature"})
      want.push_back(c);
  want.push_back("slFreeResources");
  EXPECT_EQ(Calls(r), want);
  int tags5 = 0, tags4 = 0;
  for (auto& l : r) {
    if (l.rfind("slDLSSSetOptions", 0) == 0) {
      EXPECT_NE(l.find("mode=6 "), std::string::npos) << "quality 0 is DLAA";
      EXPECT_NE(l.find("type=6AC826E4/3"), std::string::npos) << l;
    }
    if (l.rfind("slSetTagForFrame", 0) == 0) {
      EXPECT_NE(l.find("list=1 typed=1"), std::string::npos) << l;
      tags5 += l.find("count=5 buffers=3,0,1,4,29 ") != std::string::npos;
      tags4 += l.find("count=4 buffers=3,0,1,4 ") != std::string::npos;
    }
    if (l.rfind("slSetConstants", 0) == 0) {
      EXPECT_NE(l.find("type=DCD35AD7/2"), std::string::npos) << l;
    }
  }
  EXPECT_EQ(tags5, 8) << "colour, depth, motion, output and the reactive mask";
  EXPECT_EQ(tags4, 1) << "XBE_UP_NO_REACTIVE: no reactive mask";
  EXPECT_NE(std::find(r.begin(), r.end(), "slGetNewFrameToken 0"), r.end()) << "the frame index starts at 0";
}

// FSR for an HDR picture, and a frame without the reactive mask (the library as it was loaded
// by the test before).
TEST_F(Upscale, FsrHdrAndNoReactive) {
  ClearRecord();
  std::string why;
  auto fsr = gpu::up::Create(1, 1, nullptr, nullptr, nullptr, 960, 720, 640, 480, true, why);
  ASSERT_TRUE(fsr) << why;
  gpu::up::Frame f;
  f.render_width = 640;
  f.render_height = 480;
  f.output_width = 960;
  f.output_height = 720;
  EXPECT_TRUE(fsr->Evaluate(f));
  EXPECT_EQ(fsr->Phases(640, 960), 11u) << "the phase count FidelityFX gives";
  Fail("query.phases=3");
  EXPECT_EQ(fsr->Phases(640, 960), 18u) << "the default when FidelityFX gives none";
  fsr.reset();
  const std::vector<std::string> r = Lines();
  ASSERT_EQ(r.size(), 6u);
  EXPECT_EQ(r[0].substr(0, 28), "create upscale flags=21 rend");
  EXPECT_NE(r[4].find("reactive=0 flags=0 "), std::string::npos) << r[4];
  EXPECT_EQ(r[5], "destroy upscale");
}

// Frame generation: FidelityFX's swap chain, a context made at the first upscaled frame, each
// upscaled frame prepared, a frame without the upscaler shown as drawn, and the shut-down order.
TEST_F(Upscale, FrameGeneration) {
  PutFidelityFx(true);
  Choose(1, true);
  Fail("create.swapchain=6");
  DXGI_SWAP_CHAIN_DESC1 desc{};
  IDXGISwapChain4* chain = nullptr;
  std::string why;
  EXPECT_FALSE(gpu::up::FgCreateSwapChain(nullptr, desc, nullptr, nullptr, &chain, why));
  EXPECT_EQ(why, "FSR's swap chain could not be made (error 6)");
  EXPECT_FALSE(gpu::up::FgActive());
  Fail(nullptr);

  ClearRecord();
  size_t mark = LogMark();
  auto b = d3d12test::MakeBackend();
  ASSERT_TRUE(b);
  EXPECT_TRUE(gpu::up::FgActive());
  Scene scene;
  _putenv_s("XBE_FG_DEBUG", "yes");
  scene.Frames(*b, 3);
  _putenv_s("XBE_FG_DEBUG", "");
  scene.Frames(*b, 1, false);  // nothing drawn: no motion, shown as drawn
  scene.Frames(*b, 1);
  b.reset();
  EXPECT_FALSE(gpu::up::FgActive());
  const std::string log = LogSince(mark);
  EXPECT_EQ(CountText(log, "frame generation: on (AMD FSR); one made-up frame between each two drawn ones in 3D "
                           "scenes\n"), 1u) << log;
  EXPECT_EQ(CountText(log, "frame generation: FSR frame generation 3.1.4, "), 1u) << log;
  const std::vector<std::string> r = Lines();
  std::vector<std::string> calls;
  for (auto& c : Calls(r))
    if (c.rfind("query", 0) != 0 && c.rfind("sl", 0) != 0) calls.push_back(c);
  const std::vector<std::string> want = {
      "create swapchain",
      "create upscale",  // second frame
      "dispatch upscale", "create fg", "configure fg", "dispatch prepare",
      "dispatch upscale", "configure fg", "dispatch prepare",
      "configure fg",  // the frame without motion: generation off
      "dispatch upscale", "configure fg", "dispatch prepare",
      "destroy upscale",
      "configure fg", "dispatch wait", "destroy fg", "dispatch wait", "destroy swapchain"};
  EXPECT_EQ(calls, want);
  std::vector<std::string> configures;
  for (auto& l : r)
    if (l.rfind("configure fg", 0) == 0) configures.push_back(l.substr(0, l.find(" frame=")));
  ASSERT_EQ(configures.size(), 5u);
  EXPECT_EQ(configures[0], "configure fg enabled=1 flags=11") << "XBE_FG_DEBUG asks for FidelityFX's debug view";
  EXPECT_EQ(configures[1], "configure fg enabled=1 flags=11");
  EXPECT_EQ(configures[2], "configure fg enabled=0 flags=0");
  EXPECT_EQ(configures[3], "configure fg enabled=1 flags=0");
  EXPECT_EQ(configures[4], "configure fg enabled=0 flags=0");
}

}  // namespace
