#include "backend_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "app/app.h"
#include "app/window_internal.h"
#include "kernel/kernel.h"
#include "kernel/memory.h"

namespace fs = std::filesystem;

namespace d3d12test {
namespace {

// The tests read detail and warning lines too, which the log writes only with XBE_LOG_ALL: set
// before anything is logged.
const bool g_log_all = (_putenv_s("XBE_LOG_ALL", "1"), true);

// The shell's game window and its overlay, made once, as the shell makes them before the game.
bool ShellWindow() {
  static bool made = [] {
    std::string why;
    if (!app::CreateGameWindow(why)) return false;
    app::InitOverlay(app::Window());
    return true;
  }();
  return made;
}

}  // namespace

fs::path TempDir(const char* name) {
  wchar_t tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  fs::path p = fs::path(tmp) / (std::string("lanthorn_d3d12_") + name + "_" + std::to_string(GetCurrentProcessId()));
  std::error_code ec;
  fs::remove_all(p, ec);
  fs::create_directories(p);
  return p;
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

fs::path EmptyCache() {
  fs::path p = app::ShaderCacheDir();
  std::error_code ec;
  fs::remove_all(p, ec);
  fs::create_directories(p, ec);
  return p;
}

fs::path LogPath() {
  static fs::path p = [] {
    fs::path dir = TempDir("log");
    fs::path f = dir / "test.log";
    logx::Open(f.wstring());
    return f;
  }();
  return p;
}

size_t LogMark() {
  logx::Flush();
  return ReadAll(LogPath()).size();
}

std::string LogSince(size_t mark) {
  logx::Flush();
  std::string all = ReadAll(LogPath());
  return mark < all.size() ? all.substr(mark) : std::string();
}

size_t CountSince(size_t mark, const std::string& text) {
  std::string log = LogSince(mark);
  size_t n = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

std::unique_ptr<gpu::D3D12Backend> MakeBackend(unsigned width, unsigned height) {
  LogPath();
  if (!ShellWindow() || !app::Window()) return nullptr;
  auto b = std::make_unique<gpu::D3D12Backend>();
  if (!b->Init(width, height)) return nullptr;
  return b;
}

gpu::D3D12Backend* Shared() {
  // Kept to the end of the process, as a port keeps its renderer.
  static gpu::D3D12Backend* b = MakeBackend().release();
  return b;
}

uint32_t GuestAlloc(uint32_t size) {
  static std::once_flag once;
  std::call_once(once, [] {
    const char* why = nullptr;
    if (!mem::Init(&why)) {
      std::fprintf(stderr, "guest memory: %s\n", why ? why : "?");
      std::abort();
    }
  });
  uint32_t a = mem::AllocSystem((size + 4095) & ~4095u, 4096);
  if (!a) std::abort();
  return a;
}

uint8_t* GuestSurface::At(uint32_t x, uint32_t y) const {
  return kernel::g_base + pixels + uint64_t(y) * pitch + uint64_t(x) * bytes;
}

uint32_t GuestSurface::Word(uint32_t x, uint32_t y) const {
  uint32_t v;
  std::memcpy(&v, At(x, y), 4);
  return v;
}

void GuestSurface::Fill(uint32_t word) const {
  uint32_t w, h;
  gpu::SurfaceSize(surface, w, h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) std::memcpy(At(x, y), &word, 4);
}

GuestSurface MakeSurface(uint32_t width, uint32_t height, uint32_t code, uint32_t pitch, uint32_t extra) {
  GuestSurface s;
  s.bytes = gpu::Format(code).bits / 8;
  s.pitch = pitch ? pitch : (width * s.bytes + 63) & ~63u;
  s.pixels = GuestAlloc(s.pitch * height + extra);
  uint32_t header = GuestAlloc(64);
  gpu::PixelContainerHeader h{};
  h.common = gpu::kTypeSurface | 1;
  h.data = s.pixels;
  h.format = code << gpu::kFormatCodeShift | 2 << gpu::kFormatDimensionShift;
  h.size = (width - 1) | (height - 1) << 12 | (s.pitch / 64 - 1) << 24;
  std::memcpy(kernel::g_base + header, &h, sizeof h);
  s.surface = {header, s.pixels, h.format, h.size};
  return s;
}

std::vector<uint8_t> ReadTexture(gpu::D3D12Backend& b, ID3D12Resource* texture, D3D12_RESOURCE_STATES& state,
                                 unsigned width, unsigned height) {
  b.Transition(texture, state, D3D12_RESOURCE_STATE_COPY_SOURCE);
  std::vector<uint8_t> out;
  EXPECT_TRUE(b.ReadBack(texture, width, height, out));
  return out;
}

Output::Output(int width, int height, int aa, bool wide) {
  app::Settings& s = app::Get();
  saved = s;
  s.display.width = width;
  s.display.height = height;
  s.display.render_percent = 100;
  s.graphics.anti_aliasing = aa;
  s.graphics.upscaler = 0;
  s.graphics.widescreen = wide;
  gpu::g_wide_targets = wide;
  Apply();
}

Output::~Output() {
  app::Get() = saved;
  gpu::g_wide_targets = false;
  Apply();
}

void Output::Apply() {
  gpu::D3D12Backend* b = Shared();
  if (!b) return;
  b->LoadSettings();
  b->ms_format_ok.clear();  // as Present empties it when the sample count changes
}

gpu::State StateFor(const GuestSurface& colour, const GuestSurface* depth) {
  gpu::State s;
  s.colour_surface = colour.surface;
  if (depth) {
    s.depth_surface = depth->surface;
    s.z_enable = 1;
  }
  uint32_t w, h;
  gpu::SurfaceSize(colour.surface, w, h);
  s.viewport = {0, 0, int32_t(w), int32_t(h), 0, 1};
  return s;
}

::testing::AssertionResult AllPixels(const GuestSurface& g, uint32_t w, uint32_t h, uint32_t word) {
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      if (g.Word(x, y) != word)
        return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is " << std::hex << g.Word(x, y)
                                             << ", not " << word;
  return ::testing::AssertionSuccess();
}

uint32_t VertexBuffer(const void* data, size_t bytes) {
  uint32_t at = GuestAlloc(uint32_t(bytes) + 16);
  std::memcpy(kernel::g_base + at, data, bytes);
  uint32_t header = GuestAlloc(16);
  const uint32_t words[3] = {gpu::kTypeVertexBuffer | 1, at, 0};
  std::memcpy(kernel::g_base + header, words, sizeof words);
  return header;
}

gpu::State ScreenState(const GuestSurface& g, uint32_t vb) {
  gpu::State s = StateFor(g);
  s.vertex_handle = gpu::fvf::XYZRHW | gpu::fvf::Diffuse;
  s.streams[0] = {vb, sizeof(ScreenVertex)};
  s.methods[0x358 >> 2] = 0x01010101;
  return s;
}

}  // namespace d3d12test
