#include "backend_fixture.h"

#include <gtest/gtest.h>

#include "app/app.h"

namespace fs = std::filesystem;

namespace d3d12test {

fs::path EmptyCache() {
  fs::path p = app::ShaderCacheDir();
  std::error_code ec;
  fs::remove_all(p, ec);
  fs::create_directories(p, ec);
  return p;
}

std::unique_ptr<gpu::D3D12Backend> MakeBackend(unsigned width, unsigned height) {
  if (!rendertest::ShellWindow()) return nullptr;
  auto b = std::make_unique<gpu::D3D12Backend>();
  if (!b->Init(width, height)) return nullptr;
  return b;
}

gpu::D3D12Backend* Shared() {
  // Kept to the end of the process, as a port keeps its renderer.
  static gpu::D3D12Backend* b = MakeBackend().release();
  return b;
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

}  // namespace d3d12test
