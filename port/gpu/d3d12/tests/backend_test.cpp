// The Direct3D 12 renderer on Wine's Direct3D 12 (Mesa's software Vulkan underneath), with the
// test HLSL compiler, in the shell's game window with the overlay's ImGui context: start-up and
// its log lines, the shader cache, the context's transitions and a full-screen pass read back
// pixel by pixel.

#include <gtest/gtest.h>

#include "backend_fixture.h"
#include "test_pass.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gpu/d3d12/compiler.h"
#include "gpu/d3d12/d3d12.h"
#include "gpu/d3d12/faults.h"
#include "gpu/d3d12/shaders.h"

#include <imgui.h>
#include <imgui_impl_dx12.h>

#include "app/app.h"

namespace fs = std::filesystem;

// The test port's game record (port_game.cpp) names these hooks.
namespace d3d12port {
std::atomic<unsigned> g_shown{0};
void Init() {}
void FrameShown(double) { ++g_shown; }
}  // namespace d3d12port

namespace {

using d3d12test::EmptyCache;
using d3d12test::LogPath;
using d3d12test::MakeBackend;
using d3d12test::ReadAll;

TEST(D3D12Backend, StartUpLogLinesWithWorkers) {
  struct Case {
    const char* workers;
    const char* line;
  } cases[] = {{"", "d3d12: commands recorded on 0 worker threads"},
               {"1", "d3d12: commands recorded on 1 worker thread\n"},
               {"4", "d3d12: commands recorded on 4 worker threads"}};
  for (auto& c : cases) {
    _putenv_s("XBE_D3D12_WORKERS", c.workers);
    auto b = MakeBackend();
    ASSERT_TRUE(b) << "Init failed";
    b->Present(gpu::Surface{});
    b->Present(gpu::Surface{});
    logx::Flush();
    std::string log = ReadAll(LogPath());
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    EXPECT_NE(log.find("D3D12 adapter: "), std::string::npos) << log;
    EXPECT_EQ(b->Presents(), 2u);
  }
  _putenv_s("XBE_D3D12_WORKERS", "");
}

TEST(D3D12Backend, FrameSlotsAndFences) {
  auto b = MakeBackend();
  ASSERT_TRUE(b);
  // A Flush right after another still signals (the start-up's own work waited for already).
  const uint64_t start = b->fence_value;
  EXPECT_EQ(b->fence->GetCompletedValue(), start);
  b->Flush();
  b->Flush();
  EXPECT_EQ(b->fence_value, start + 2);
  EXPECT_EQ(b->fence->GetCompletedValue(), start + 2);
  unsigned shown = d3d12port::g_shown;
  for (int i = 0; i < 5; ++i) b->Present(gpu::Surface{});
  EXPECT_EQ(d3d12port::g_shown - shown, 5u) << "the game's frame_shown hook runs once per Present";
  EXPECT_EQ(b->frame_counter, 5u);
  EXPECT_EQ(b->present_count, 5u);
  // Parked releases stay until their slot comes round again.
  gpu::ComPtr<ID3D12Resource> res = b->frame_slots[0].upload;  // any resource will do
  ULONG before = res.Get()->AddRef() - 1;
  res.Get()->Release();
  b->Release(res);
  EXPECT_EQ(b->Slot().releases.size(), 1u);
  for (int i = 0; i < 3; ++i) b->Present(gpu::Surface{});
  EXPECT_TRUE(b->Slot().releases.empty());
  ULONG after = res.Get()->AddRef() - 1;
  res.Get()->Release();
  EXPECT_EQ(before, after);
}

// The overlay's textures take slots of the overlay heap and give them back when Dear ImGui
// destroys them (here all at once, as when its device objects are dropped): each slot once, each
// inside the heap; made again, they take as many slots as before.
TEST(D3D12Backend, OverlayTexturesGiveBackTheirSlots) {
  auto b = MakeBackend();
  ASSERT_TRUE(b);
  ASSERT_TRUE(b->overlay_ready);
  for (int i = 0; i < 3; ++i) b->Present(gpu::Surface{});
  const size_t total = gpu::D3D12Backend::kOverlayDescriptors;
  size_t in_use = total - b->free_overlay.size();
  EXPECT_GE(in_use, 1u) << "the font texture has a slot";
  b->Flush();
  {
    std::lock_guard<std::recursive_mutex> lock(app::UiLock());
    ImGui_ImplDX12_InvalidateDeviceObjects();
  }
  std::vector<uint32_t> slots = b->free_overlay;
  std::sort(slots.begin(), slots.end());
  ASSERT_EQ(slots.size(), total);
  for (size_t i = 0; i < total; ++i) EXPECT_EQ(slots[i], i) << "a slot came back wrong or twice";
  for (int i = 0; i < 3; ++i) b->Present(gpu::Surface{});
  EXPECT_EQ(total - b->free_overlay.size(), in_use);
}

TEST(D3D12Backend, TransitionRecordsOnlyChanges) {
  auto b = MakeBackend();
  ASSERT_TRUE(b);
  D3D12_RESOURCE_STATES state = D3D12_RESOURCE_STATE_COPY_DEST;
  uint64_t n = b->barrier_count;
  b->Transition(b->gamma_lut.Get(), state, D3D12_RESOURCE_STATE_COPY_DEST);
  EXPECT_EQ(b->barrier_count, n);
  b->Transition(b->gamma_lut.Get(), state, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  EXPECT_EQ(b->barrier_count, n + 1);
  EXPECT_EQ(state, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  b->Transition(b->gamma_lut.Get(), state, D3D12_RESOURCE_STATE_COPY_DEST);
  b->Flush();
  EXPECT_EQ(b->RemovedReason(), S_OK);
}

// A pass drawn into a target of the render-target heap and read back: the shader (with frac,
// fwidth and [loop]) ran with the constants given.
TEST(D3D12Backend, PassDrawsWithItsConstants) {
  EmptyCache();
  auto b = MakeBackend();
  ASSERT_TRUE(b);
  gpu::Target t;
  t.width = 8;
  t.height = 4;
  t.format = DXGI_FORMAT_R8G8B8A8_UNORM;
  t.view = 0;
  D3D12_HEAP_PROPERTIES heap{D3D12_HEAP_TYPE_DEFAULT, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN, 0, 0};
  D3D12_RESOURCE_DESC d{};
  d.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
  d.Width = t.width;
  d.Height = t.height;
  d.DepthOrArraySize = 1;
  d.MipLevels = 1;
  d.Format = t.format;
  d.SampleDesc = {1, 0};
  d.Flags = D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
  ASSERT_HRESULT_SUCCEEDED(b->device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &d,
                                                              D3D12_RESOURCE_STATE_RENDER_TARGET, nullptr,
                                                              IID_PPV_ARGS(&t.resource)));
  t.state = D3D12_RESOURCE_STATE_RENDER_TARGET;
  b->device->CreateRenderTargetView(t.resource.Get(), nullptr, b->View(t));
  const float k[8] = {0.5f, 0.25f, 0, 0, 0.75f, 0, 0, 0};
  b->Pass(kPass, "psmain", t.format, b->View(t), t.width, t.height, nullptr, nullptr, k, -1.0f);
  ASSERT_FALSE(b->pass_pipelines.empty());
  ASSERT_NE(b->pass_pipelines.begin()->second, nullptr) << "the pass pipeline was not made";

  // Read it back.
  D3D12_HEAP_PROPERTIES rb{D3D12_HEAP_TYPE_READBACK, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN, 0, 0};
  D3D12_RESOURCE_DESC bd{};
  bd.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
  bd.Width = 256 * t.height;
  bd.Height = 1;
  bd.DepthOrArraySize = 1;
  bd.MipLevels = 1;
  bd.SampleDesc = {1, 0};
  bd.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
  gpu::ComPtr<ID3D12Resource> buffer;
  ASSERT_HRESULT_SUCCEEDED(b->device->CreateCommittedResource(&rb, D3D12_HEAP_FLAG_NONE, &bd,
                                                              D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
                                                              IID_PPV_ARGS(&buffer)));
  b->Transition(t.resource.Get(), t.state, D3D12_RESOURCE_STATE_COPY_SOURCE);
  D3D12_TEXTURE_COPY_LOCATION dst{}, src{};
  dst.pResource = buffer.Get();
  dst.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
  dst.PlacedFootprint.Footprint = {t.format, t.width, t.height, 1, 256};
  src.pResource = t.resource.Get();
  src.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  b->recorder.CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
  b->Flush();
  uint8_t* p = nullptr;
  ASSERT_HRESULT_SUCCEEDED(buffer->Map(0, nullptr, reinterpret_cast<void**>(&p)));
  // Left half: frac(1.5) = 0.5; right half: 1.0. Green 0.25, blue 0.75.
  for (unsigned y = 0; y < t.height; ++y) {
    for (unsigned x = 0; x < t.width; ++x) {
      const uint8_t* px = p + y * 256 + x * 4;
      int want_r = x < t.width / 2 ? 128 : 255;
      EXPECT_NEAR(px[0], want_r, 1) << x << "," << y;
      EXPECT_NEAR(px[1], 64, 1) << x << "," << y;
      EXPECT_NEAR(px[2], 191, 1) << x << "," << y;
      EXPECT_EQ(px[3], 255);
    }
  }
  buffer->Unmap(0, nullptr);
}

// The shader cache: files named by the 64-bit key, a second backend compiles nothing, and a
// truncated, empty, foreign or damaged file is ignored and written again.
TEST(D3D12Backend, ShaderCache) {
  fs::path cache = EmptyCache();
  const std::string text = kPass;
  uint64_t key = 0;
  std::set<fs::path> own;  // the renderer's own shaders, cached at its start
  {
    auto b = MakeBackend();
    ASSERT_TRUE(b);
    for (auto& e : fs::directory_iterator(cache)) own.insert(e.path().filename());
    uint64_t compiled = gpu::g_perf.shaders;
    ASSERT_NE(b->Compile(text, "psmain", "ps_5_0", key), nullptr);
    EXPECT_EQ(key, gpu::ShaderHash(text, "psmain", "ps_5_0"));
    EXPECT_EQ(gpu::g_perf.shaders, compiled + 1);
    // The same text again: the map, no compiler, no file.
    ASSERT_NE(b->Compile(text, "psmain", "ps_5_0", key), nullptr);
    EXPECT_EQ(gpu::g_perf.shaders, compiled + 1);
    // Another entry or profile is another key and another file.
    uint64_t vs_key = 0;
    ASSERT_NE(b->Compile(text, "vs", "vs_5_0", vs_key), nullptr);
    EXPECT_NE(vs_key, key);
  }
  fs::path file = gpu::CachedShaderPath(key);
  char name[32];
  std::snprintf(name, sizeof name, "%016llX.dxbc",
                static_cast<unsigned long long>(gpu::Hash(gpu::kCacheSalt, 17, key)));
  EXPECT_EQ(file.filename().string(), name);
  ASSERT_TRUE(fs::exists(file));
  std::string bytes = ReadAll(file);
  EXPECT_EQ(bytes.substr(0, 4), "DXBC");
  size_t files = 0;
  for (auto& e : fs::directory_iterator(cache)) {
    if (e.path().filename() == "pipelines.bin") continue;  // the pipeline list
    EXPECT_EQ(e.path().extension(), ".dxbc") << "a temporary file was left: " << e.path();
    if (!own.count(e.path().filename())) ++files;
  }
  EXPECT_EQ(files, 2u);

  {
    auto b = MakeBackend();
    ASSERT_TRUE(b);
    uint64_t compiled = gpu::g_perf.shaders;
    ASSERT_NE(b->Compile(text, "psmain", "ps_5_0", key), nullptr);
    EXPECT_EQ(gpu::g_perf.shaders, compiled) << "the second run compiled again";
  }

  // The header and size right, one byte of the body changed.
  std::string damaged = bytes;
  damaged[damaged.size() - 5] = static_cast<char>(damaged[damaged.size() - 5] ^ 0x01);
  struct Damage {
    const char* what;
    std::string bytes;
  } damages[] = {{"truncated", bytes.substr(0, bytes.size() / 2)},
                 {"empty", ""},
                 {"foreign", std::string(bytes.size(), 'x')},
                 {"damaged", damaged}};
  for (auto& dmg : damages) {
    { std::ofstream(file, std::ios::binary | std::ios::trunc) << dmg.bytes; }
    auto b = MakeBackend();
    ASSERT_TRUE(b);
    uint64_t compiled = gpu::g_perf.shaders;
    ASSERT_NE(b->Compile(text, "psmain", "ps_5_0", key), nullptr) << dmg.what;
    EXPECT_EQ(gpu::g_perf.shaders, compiled + 1) << dmg.what;
    EXPECT_EQ(ReadAll(file), bytes) << dmg.what << " file not rewritten";
  }
}

// A text the compiler rejects is an error naming the compiler, compiled and written once; past
// the first failures, one line says that further ones are not written.
TEST(D3D12Backend, FailedTextsAreErrorsRememberedOnceAndCapped) {
  EmptyCache();
  auto b = MakeBackend();
  ASSERT_TRUE(b);
  const std::string bad = "float4 psmain() : SV_Target { return undefined_thing; }";
  uint64_t compiled = gpu::g_perf.shaders, key = 0;
  const std::string line = "error: d3d12: ps_5_0 compile failed (" + gpu::hlsl::Name() + "): ";
  EXPECT_EQ(b->Compile(bad, "psmain", "ps_5_0", key), nullptr);
  EXPECT_EQ(b->Compile(bad, "psmain", "ps_5_0", key), nullptr);
  EXPECT_EQ(gpu::g_perf.shaders, compiled + 1);
  logx::Flush();
  std::string log = ReadAll(LogPath());
  size_t at = log.find(line);
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "logged twice";
  for (unsigned i = 0; i < gpu::kCompileFailureLines + 8; ++i) {
    EXPECT_EQ(b->Compile(bad + "// " + std::to_string(i), "psmain", "ps_5_0", key), nullptr);
  }
  logx::Flush();
  log = ReadAll(LogPath());
  size_t lines = 0;
  for (at = log.find("compile failed ("); at != std::string::npos; at = log.find("compile failed (", at + 1)) ++lines;
  EXPECT_EQ(lines, gpu::kCompileFailureLines);
  const std::string more = "error: d3d12: more shaders failed to compile; further failures are not written\n";
  at = log.find(more);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(log.find(more, at + 1), std::string::npos);
}

// A present that fails without a lost device is an error the user finds in the log, written
// once for each kind of failure; the frames go on.
TEST(D3D12Backend, PresentFailuresAreErrors) {
  auto b = MakeBackend();
  ASSERT_TRUE(b);
  gpu::DeviceFaults faults;
  faults.present = DXGI_ERROR_INVALID_CALL;
  gpu::g_device_faults = &faults;
  size_t mark = d3d12test::LogMark();
  for (int i = 0; i < 3; ++i) b->Present(gpu::Surface{});
  gpu::g_device_faults = nullptr;
  EXPECT_EQ(d3d12test::CountSince(mark, "] error: d3d12: Present failed (887A0001)\n"), 1u) << d3d12test::LogSince(mark);
  EXPECT_EQ(b->Presents(), 3u);
}

}  // namespace
