// Saldris's sharper text: the game's four bitmap font pages (8-bit alpha, swizzled) recognised
// by their bytes as the renderer decodes them, and redrawn at four times their size with a
// crisp anti-aliased edge. The whole redraw runs on the renderer's thread.
#include <cstdint>
#include <vector>

#include "app/log.h"
#include "common/sharp.h"
#include "gpu/backend.h"
#include "gpu/hash.h"
#include "gpu/pack.h"
#include "saldris/saldris.h"

namespace saldris {

namespace {

using logx::Level;
namespace sh = games::sharp;

constexpr uint32_t kA8Swizzled = 0x19;
constexpr uint32_t kPageWidth = 256;
constexpr uint64_t kFnvBasis = 0xCBF29CE484222325ull;
// The filter keeps to the renderer's own thread.
constexpr int kWorkers = 1;

struct Font {
  uint64_t hash;
  uint32_t width;
  int32_t height;
  const char* name;
};
constexpr Font kFonts[] = {
    {0xADF6EA7F941CDC9Aull, 256, 256, "small serif"},
    {0x81A298FEDE2559BCull, 256, 512, "large uncial"},
    {0x3C80132170FFDED3ull, 256, 512, "medium serif"},
    {0x9D30FCD549643144ull, 256, 512, "uncial (Kessimar)"},
};

// The font row of a page, or null.
const Font* Recognise(const gpu::pack::Contents& c) {
  if (c.format != kA8Swizzled || !c.bytes || c.width != kPageWidth) return nullptr;
  if (c.height != 256 && c.height != 512) return nullptr;
  const uint64_t bytes = uint64_t(kPageWidth) * c.height;
  if (c.size < bytes) return nullptr;
  const uint64_t hash = gpu::Hash(c.bytes, size_t(bytes), kFnvBasis);
  for (const Font& f : kFonts)
    if (f.height == int32_t(c.height) && f.hash == hash) return &f;
  return nullptr;
}

uint8_t AlphaByte(float a) {
  if (a < 0) return 0;
  return static_cast<uint8_t>((a < 1 ? a : 1.0f) * 255.0f + 0.5f);
}

bool Builtin(const gpu::pack::Contents& c, gpu::pack::Image& out) {
  const Font* font = Recognise(c);
  if (!font || !RedrawFontPage(c.bytes, c.width, c.height, kWorkers, out)) return false;
  logx::Write(Level::Info, "saldris: sharper text: the %s font (%ux%u) redrawn at %ux%u", font->name, c.width,
              c.height, out.width, out.height);
  return true;
}

}  // namespace

bool RedrawFontPage(const uint8_t* swizzled, uint32_t w, uint32_t h, int workers, gpu::pack::Image& out) {
  const uint32_t W = w * sh::kScale, H = h * sh::kScale;
  uint32_t mx, my;
  sh::Masks(w, h, mx, my);
  std::vector<float> coverage(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y) {
    const uint32_t row = sh::Deposit(y, my);
    for (uint32_t x = 0; x < w; ++x) coverage[size_t(y) * w + x] = swizzled[sh::Deposit(x, mx) | row] / 255.0f;
  }
  const std::vector<float> edge = sh::Sharpen(coverage, int(w), int(h), workers);
  if (edge.size() != size_t(W) * H) return false;
  out = {};
  out.width = W, out.height = H, out.format = gpu::pack::kBgra8;
  out.levels.assign(1, std::vector<uint8_t>(size_t(W) * H * 4, 0xFF));
  uint8_t* p = out.levels[0].data();
  for (size_t i = 0; i < edge.size(); ++i) p[4 * i + 3] = AlphaByte(edge[i]);
  gpu::pack::MakeLevels(out);
  return true;
}

void InitSharpText() {
  if (!g_sharp_text) return;
  gpu::pack::g_builtin_contents = Builtin;
  logx::Write(Level::Info, "saldris: sharper text on (the game's fonts redrawn at %dx)", sh::kScale);
}

}  // namespace saldris
