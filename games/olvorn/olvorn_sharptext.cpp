// Olvorn's sharper text: the game's 4-bit glyph atlases (read where the game builds a font, or
// recognised in its palettised textures) and its single-channel text pages redrawn at four times
// their size with crisp edges, through the renderer's texture replacement hooks.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "app/log.h"
#include "common/clock.h"
#include "common/sharp.h"
#include "gpu/backend.h"
#include "gpu/pack.h"
#include "kernel/guest_view.h"
#include "olvorn/olvorn.h"

namespace olvorn {

namespace {

using logx::Level;
namespace sh = games::sharp;

// ReplaceText tests a texture's format against these two: kLinA8 leads to TextPage, kP8 to
// FontPicture.
constexpr uint32_t kLinA8 = 31, kP8 = 11;
constexpr uint64_t kUpscaleHash = 0x4B5F42409D384D12ull;
// The sharpened maps of all known atlases together stay below this: a renderer that keeps
// re-creating textures can't grow the list without end.
constexpr uint64_t kAtlasBudget = 64ull << 20;

using Atlas = FontAtlas;

// Guards g_atlases and g_atlas_bytes. Atlases are only ever added, so the byte count never goes
// down.
std::mutex g_lock;
std::vector<Atlas> g_atlases;
uint64_t g_atlas_bytes = 0;

std::atomic<int> g_chunk_lines{0}, g_page_lines{0}, g_budget_lines{0};
// True for the first 8 calls on a counter. Each kind of log line has its own counter, so a
// frequent one can't silence the others.
bool Counted(std::atomic<int>& n) { return n.fetch_add(1, std::memory_order_relaxed) < 8; }

// Rounds up: 300 gives 512, 256 stays 256 and 0 gives 1. The doubling must not run past 32 bits;
// the caller passes at most 2048.
uint32_t PowerOfTwo(uint32_t v) {
  uint32_t p = 1;
  while (p < v) p <<= 1;
  return p;
}
bool IsPowerOfTwo(uint32_t v) { return v && !(v & (v - 1)); }

// The size of a sharpened map, known before the work is done. At a scale of 4, a 256x256 texture
// needs 65536 * 16 * 4 bytes, which is 4 MiB.
uint64_t MapBytes(uint32_t pw, uint32_t ph) { return uint64_t(pw) * ph * sh::kScale * sh::kScale * sizeof(float); }

// Known already (same sizes and sum), under g_lock.
bool Known(uint32_t w, uint32_t h, uint64_t sum, bool by_texture) {
  // An atlas read from a font chunk can have a smaller glyph area (w, h) than its padded texture
  // (pw, ph), so the caller says which pair its sizes belong to.
  for (const Atlas& a : g_atlases)
    if ((by_texture ? (a.pw == w && a.ph == h) : (a.w == w && a.h == h)) && a.sum == sum) return true;
  return false;
}

// A sharpened map of `bytes` for a w x h atlas still fits the budget, under g_lock. The first
// refusals are logged: that font keeps its own size.
bool Fits(uint32_t w, uint32_t h, uint64_t bytes) {
  if (g_atlas_bytes + bytes <= kAtlasBudget) return true;
  if (Counted(g_budget_lines))
    logx::Write(Level::Info,
                "olvorn: sharp text: font atlas %ux%u left at its own size (the sharpened fonts would take more "
                "than %llu MiB)",
                unsigned(w), unsigned(h), static_cast<unsigned long long>(kAtlasBudget >> 20));
  return false;
}

// Appends under g_lock unless an equal atlas is there or the budget is spent.
void Keep(Atlas&& atlas) {
  // Checked again here because OLVORN_FontMade lets go of the lock while it sharpens, and the same
  // atlas may have been added meanwhile.
  if (Known(atlas.w, atlas.h, atlas.sum, false)) return;
  const uint64_t bytes = atlas.sharp.size() * sizeof(float);
  if (!Fits(atlas.w, atlas.h, bytes)) return;
  g_atlas_bytes += bytes;
  g_atlases.push_back(std::move(atlas));
}

// --- Text pages ------------------------------------------------------------------------------

struct Page {
  uint32_t w = 0, h = 0;
  // The coverage bytes the levels were drawn from, w to a row without the pitch's padding.
  // TextPage compares the next page with them.
  std::vector<uint8_t> prev;
  std::vector<std::vector<uint8_t>> levels;  // B8G8R8A8, white, coverage in alpha
};
// Guards g_kept and is held for the whole redraw. Just one page is kept: another of the same size
// is compared with it and redrawn where they differ, one of another size is redrawn whole.
std::mutex g_page_lock;
Page g_kept;

struct Throttle {
  // The window starts far in the past so that the first call opens a new one.
  int64_t window = -1000000, rest_until = 0;
  int count = 0;
  bool said = false;
};
std::mutex g_throttle_lock;
Throttle g_throttle;

bool ThrottleLets() {
  std::lock_guard<std::mutex> lock(g_throttle_lock);
  const int64_t now = games::clock::SteadyMs();
  if (now < g_throttle.rest_until) return false;
  if (now - g_throttle.window > 1000) {
    g_throttle.window = now;
    g_throttle.count = 1;
    return true;
  }
  // The call that opens a window sets the count to 1, and the next three find 1, 2 and 3 and pass.
  // A fifth within the same 1000 ms finds 4 and starts a rest of 2000 ms, in which every page is
  // refused: the throttle is shared by all pages.
  if (g_throttle.count++ < 4) return true;
  g_throttle.rest_until = now + 2000;
  if (!g_throttle.said) {
    g_throttle.said = true;
    logx::Write(Level::Info,
                "olvorn: sharp text: a text page changing every frame is left at its own size for a while");
  }
  return false;
}

// Rounds to the nearest step: 0.5 gives 128. The clamp keeps values outside 0 to 1, and the added
// half at 1.0, within a byte.
uint8_t Alpha(float v) { return static_cast<uint8_t>(std::clamp(v * 255.0f + 0.5f, 0.0f, 255.0f)); }

bool TextPage(const gpu::pack::Contents& c, gpu::pack::Image& out) {
  const auto start = std::chrono::steady_clock::now();
  const uint32_t w = c.width, h = c.height;
  if (!ThrottleLets()) return false;
  std::lock_guard<std::mutex> lock(g_page_lock);
  // Rows may be longer than the page is wide: 16384 bytes over 64 rows is a pitch of 256, so a
  // page 200 wide skips 56 bytes a row. ReplaceText has made sure that the height isn't 0 and the
  // pitch is at least w.
  const uint32_t pitch = c.size / h;
  std::vector<uint8_t> cur(size_t(w) * h);
  size_t lit = 0;
  for (uint32_t y = 0; y < h; ++y) {
    std::memcpy(&cur[size_t(y) * w], c.bytes + size_t(y) * pitch, w);
    for (uint32_t x = 0; x < w; ++x) lit += cur[size_t(y) * w + x] != 0;
  }
  // An empty page is left to the game and doesn't disturb the kept one.
  if (!lit) return false;
  // The changed box, or the whole page.
  uint32_t ux0 = 0, uy0 = 0, ux1 = w, uy1 = h, sx0 = 0, sy0 = 0, sx1 = w, sy1 = h;
  bool full = true, same = false;
  Page& k = g_kept;
  if (k.w == w && k.h == h && !k.levels.empty() && k.prev.size() == cur.size()) {
    // The box starts inside out, and any difference sets x1 to at least 1, so x1 still at 0 means
    // the pages are equal.
    uint32_t x0 = w, y0 = h, x1 = 0, y1 = 0;
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        if (cur[size_t(y) * w + x] != k.prev[size_t(y) * w + x])
          x0 = std::min(x0, x), x1 = std::max(x1, x + 1), y0 = std::min(y0, y), y1 = std::max(y1, y + 1);
    same = x1 == 0;
    if (!same) {
      // The u box is redrawn, the wider s box is what gets sharpened, so pixels at the rim of the
      // redrawn part still see their real neighbours. A change in columns 100 to 109 redraws 96 to
      // 113 and sharpens 92 to 117.
      auto grow = [&](uint32_t m, uint32_t& a0, uint32_t& a1, uint32_t& b0, uint32_t& b1) {
        a0 = x0 > m ? x0 - m : 0, a1 = std::min(w, x1 + m);
        b0 = y0 > m ? y0 - m : 0, b1 = std::min(h, y1 + m);
      };
      grow(4, ux0, ux1, uy0, uy1);
      grow(8, sx0, sx1, sy0, sy1);
      full = false;
    }
  }
  if (!same) {
    const uint32_t sw = sx1 - sx0, shh = sy1 - sy0;
    std::vector<float> src(size_t(sw) * shh);
    for (uint32_t y = 0; y < shh; ++y)
      for (uint32_t x = 0; x < sw; ++x) src[size_t(y) * sw + x] = cur[size_t(sy0 + y) * w + sx0 + x] / 255.0f;
    const int workers = sh::Workers();
    const std::vector<float> sharp = sh::Sharpen(src, int(sw), int(shh), workers);
    if (full) {
      // The whole chain down to 1x1, white and opaque. With the update box covering the full page,
      // the loops below then overwrite every alpha value.
      k.levels.clear();
      uint32_t lw = 4 * w, lh = 4 * h;
      while (true) {
        k.levels.emplace_back(size_t(lw) * lh * 4, 0xFF);
        if (lw == 1 && lh == 1) break;
        lw = std::max(1u, lw / 2), lh = std::max(1u, lh / 2);
      }
    }
    // Level 0 over the update box.
    const uint32_t W = 4 * w, SW = 4 * sw;
    std::vector<uint8_t>& l0 = k.levels[0];
    // Each call writes just its own row of level 0 and only reads the sharpened map, so the
    // workers need no lock. The map begins at the s box's corner, hence the subtraction of 4 * sy0
    // and 4 * sx0.
    sh::Rows(int(4 * (uy1 - uy0)), workers, [&](int r) {
      const uint32_t Y = 4 * uy0 + uint32_t(r);
      for (uint32_t X = 4 * ux0; X < 4 * ux1; ++X)
        l0[(size_t(Y) * W + X) * 4 + 3] = Alpha(sharp[size_t(Y - 4 * sy0) * SW + (X - 4 * sx0)]);
    });
    // The levels below over the halved box.
    uint32_t bx0 = 4 * ux0, bx1 = 4 * ux1, by0 = 4 * uy0, by1 = 4 * uy1, aw = 4 * w, ah = 4 * h;
    for (size_t l = 1; l < k.levels.size(); ++l) {
      const uint32_t lw = std::max(1u, aw / 2), lh = std::max(1u, ah / 2);
      // The start rounds down and the end up, so a pixel with even one changed pixel above it is
      // averaged again: columns 97 to 111 become 48 to 56.
      bx0 /= 2, by0 /= 2, bx1 = std::min(lw, (bx1 + 1) / 2), by1 = std::min(lh, (by1 + 1) / 2);
      const std::vector<uint8_t>& above = k.levels[l - 1];
      std::vector<uint8_t>& level = k.levels[l];
      // Coordinates past the edge repeat the last row or column, which matters once one side has
      // shrunk to 1 while the other is still being halved.
      auto a = [&](uint32_t x, uint32_t y) {
        return uint32_t(above[(size_t(std::min(y, ah - 1)) * aw + std::min(x, aw - 1)) * 4 + 3]);
      };
      for (uint32_t y = by0; y < by1; ++y)
        for (uint32_t x = bx0; x < bx1; ++x)
          level[(size_t(y) * lw + x) * 4 + 3] =
              uint8_t((a(2 * x, 2 * y) + a(2 * x + 1, 2 * y) + a(2 * x, 2 * y + 1) + a(2 * x + 1, 2 * y + 1) + 2) / 4);
      aw = lw, ah = lh;
    }
    // Stored only once the levels are up to date, since the next comparison relies on prev and
    // levels showing the same page. cur is empty from here on.
    k.w = w, k.h = h, k.prev = std::move(cur);
  }
  // The levels are copied, not moved, because the next page updates them in place.
  out.width = 4 * w, out.height = 4 * h, out.format = gpu::pack::kBgra8, out.levels = k.levels;
  if (Counted(g_page_lines)) {
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    logx::Write(Level::Info, "olvorn: sharp text: a %ux%u text page redrawn at %ux%u in %.1f ms", w, h, 4 * w, 4 * h,
                ms);
  }
  return true;
}

// --- Fonts -----------------------------------------------------------------------------------

bool FontPicture(const gpu::pack::Contents& c, gpu::pack::Image& out) {
  // A sum doesn't depend on the order of the texels, so the one OLVORN_FontMade took from the
  // packed rows also matches here, where the texture holds them in another order.
  uint64_t sum = 0;
  const uint64_t n = uint64_t(c.width) * c.height;
  for (uint64_t i = 0; i < n; ++i) sum += c.bytes[i];
  std::lock_guard<std::mutex> lock(g_lock);
  // An atlas already matching this texture answers it; looking again would only add its twin.
  if (!Known(c.width, c.height, sum, true)) {
    Atlas atlas;
    if (FontLike(c, atlas)) {
      atlas.sum = sum;
      // Keep may refuse it for the budget; the search below then finds nothing and the texture
      // stays as it is.
      Keep(std::move(atlas));
    }
  }
  for (const Atlas& a : g_atlases) {
    if (a.pw != c.width || a.ph != c.height || a.sum != sum) continue;
    uint32_t ramp[16];
    // The map holds coverage without colour, so one atlas serves the same glyphs under different
    // palettes.
    sh::Ramp(c.palette, ramp);
    out.width = 4 * c.width, out.height = 4 * c.height, out.format = gpu::pack::kBgra8;
    out.levels.assign(1, std::vector<uint8_t>(size_t(out.width) * out.height * 4));
    uint8_t* p = out.levels[0].data();
    for (float v : a.sharp) {
      const uint32_t colour = sh::RampColour(ramp, v);
      std::memcpy(p, &colour, 4);
      p += 4;
    }
    gpu::pack::MakeLevels(out);
    logx::Write(Level::Info, "olvorn: sharp text: a %ux%u font redrawn at %ux%u", a.w, a.h, out.width, out.height);
    return true;
  }
  return false;
}

}  // namespace

bool FontLike(const gpu::pack::Contents& c, FontAtlas& atlas_out) {
  if (!c.palette || !c.bytes) return false;
  const uint32_t w = c.width, h = c.height;
  // The bit masks used below to find a texel need sides that are powers of two.
  if (!IsPowerOfTwo(w) || w < 64 || w > 1024 || !IsPowerOfTwo(h) || h < 32 || h > 1024) return false;
  if (uint64_t(w) * h > c.size) return false;
  // The lowest entry must be nearly clear and entry 15 nearly solid, judged by the top byte: at
  // most 0x20 and at least 0xE0.
  if (c.palette[0] > 0x20FFFFFFu || c.palette[15] < 0xE0000000u) return false;
  const uint64_t n = uint64_t(w) * h;
  uint64_t lit = 0;
  for (uint64_t i = 0; i < n; ++i) {
    if (c.bytes[i] > 15) return false;
    lit += c.bytes[i] != 0;
  }
  // At least a fiftieth of the texels must be lit: 1310 of the 65536 in a 256x256 texture.
  if (lit < n / 50) return false;
  uint32_t mx, my;
  // The texels aren't stored row by row. The masks share out the bits of the index between x and
  // y, Deposit spreads a coordinate over its own bits, and the two parts joined by OR give the
  // texel's place.
  sh::Masks(w, h, mx, my);
  std::vector<float> texels(n);
  for (uint32_t y = 0; y < h; ++y) {
    const uint32_t row = sh::Deposit(y, my);
    for (uint32_t x = 0; x < w; ++x) texels[size_t(y) * w + x] = c.bytes[sh::Deposit(x, mx) | row] / 15.0f;
  }
  // The sum is left at 0 for FontPicture to fill in before it keeps the atlas.
  atlas_out = {w, h, w, h, 0, sh::Sharpen(texels, int(w), int(h), sh::Workers())};
  return true;
}

bool ReplaceText(const gpu::pack::Contents& c, gpu::pack::Image& out) {
  if (!c.bytes) return false;
  // The height's lower bound is tested before the division by it, and the last test makes sure
  // that each row holds a full width of bytes.
  if (c.format == kLinA8 && c.levels == 1 && c.width >= 128 && c.width <= 1024 && c.height >= 64 && c.height <= 1024 &&
      c.size / c.height >= c.width)
    return TextPage(c, out);
  if (c.format == kP8 && c.levels == 1 && uint64_t(c.width) * c.height <= c.size && c.width && c.height)
    return FontPicture(c, out);
  return false;
}

void InitSharpText() {
  if (!g_sharp_text) return;
  gpu::pack::g_builtin_contents = ReplaceText;
  gpu::pack::g_upscale = [](uint64_t hash) { return hash == kUpscaleHash; };
  logx::Write(Level::Info, "olvorn: sharper text on (the game's fonts redrawn at %dx)", sh::kScale);
}

size_t FontAtlases() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_atlases.size();
}

}  // namespace olvorn

void OLVORN_FontMade(X86Context& ctx, uint8_t*) {
  using namespace olvorn;
  if (!g_sharp_text || ctx.eax < 0x10000) return;
  const uint32_t chunk = ctx.eax;
  uint32_t offset = 0, tag = 0;
  // Guest memory is checked before each direct read, as the chunk and the offset in it come from
  // the game.
  if (!guest::Read32(chunk + 0x1C, offset) || !guest::Read32(chunk, tag) || !guest::Committed(chunk + 0x0A, 2))
    return;
  uint16_t glyphs;
  std::memcpy(&glyphs, guest::At(chunk + 0x0A), 2);
  if (Counted(g_chunk_lines))
    logx::Write(Level::Info, "olvorn: sharp text: font chunk at %08X, tag %08X, %u glyphs, atlas at +%X", chunk, tag,
                unsigned(glyphs), offset);
  if (offset < 20 || offset > 0x100000) return;
  const uint64_t at = uint64_t(chunk) + offset;
  // Worked out in 64 bits, so an atlas near the top of the address space is turned away instead of
  // wrapping round to low addresses.
  if (at + 16 > 0xFFFFFFFFull || !guest::Committed(uint32_t(at), 16)) return;
  uint16_t w, h;
  std::memcpy(&w, guest::At(uint32_t(at + 4)), 2);
  std::memcpy(&h, guest::At(uint32_t(at + 6)), 2);
  if (w < 1 || w > 2048 || h < 1 || h > 2048) return;
  // Two texels to a byte, rounded up for an odd count. Rows aren't padded, so with an odd width
  // every second row starts in the middle of a byte.
  const uint64_t n = uint64_t(w) * h, bytes = (n + 1) / 2;
  if (at + 16 + bytes > 0xFFFFFFFFull || !guest::Committed(uint32_t(at + 16), bytes)) return;
  const uint8_t* px = guest::At(uint32_t(at + 16));
  // The even texel is the low half: a byte of 0xA3 holds 3, then 10.
  auto value = [&](uint64_t i) { return uint32_t(i & 1 ? px[i / 2] >> 4 : px[i / 2] & 0x0F); };
  uint64_t sum = 0;
  for (uint64_t i = 0; i < n; ++i) sum += value(i);
  const uint32_t pw = PowerOfTwo(w), ph = PowerOfTwo(h);
  {
    // Both checks come before the costly sharpening, which then runs without the lock so that
    // FontPicture isn't held up.
    std::lock_guard<std::mutex> lock(g_lock);
    if (Known(w, h, sum, false)) return;
    if (!Fits(w, h, MapBytes(pw, ph))) return;
  }
  // The padding is 0 and adds nothing to the sum, so a texture padded the same way has the same
  // sum as the glyph area alone.
  std::vector<float> image(size_t(pw) * ph, 0.0f);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) image[size_t(y) * pw + x] = value(uint64_t(y) * w + x) / 15.0f;
  Atlas atlas{w, h, pw, ph, sum, sh::Sharpen(image, int(pw), int(ph), sh::Workers())};
  logx::Write(Level::Info, "olvorn: sharp text: font atlas %ux%u read (texture %ux%u)", unsigned(w), unsigned(h), pw,
              ph);
  std::lock_guard<std::mutex> lock(g_lock);
  Keep(std::move(atlas));
}
