// Quennet's sharper text: each console font atlas mapped at four times its size, its glyphs
// redrawn from the PC edition's matching font, and drawn in the texture's own colours whenever
// the game uploads that font. The preparation also finds the PC menu pictures.
#include "quennet/quennet_fonts.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "app/files.h"
#include "app/log.h"
#include "common/sharp.h"
#include "gpu/backend.h"
#include "gpu/pack.h"
#include "kernel/kernel.h"
#include "quennet/quennet.h"
#include "quennet/quennet_menu_art.h"
#include "quennet/scx.h"

namespace quennet {

namespace fonts {

namespace {

using logx::Level;
namespace sh = games::sharp;

constexpr uint32_t kP8 = 11, kYuy2 = 36;
constexpr char kLetters[] = "aegnoRSt";
// With the pause below, which is skipped before the first try, this gives the disc file about five
// seconds to become readable.
constexpr int kConsoleTries = 100;
constexpr auto kConsoleRetry = std::chrono::milliseconds(50);
// How long the renderer waits for the maps at most, once; after that it asks without waiting.
constexpr auto kFirstWait = std::chrono::seconds(10);
constexpr uint64_t kMaxPcFile = 256ull << 20;

// Guards g_prepared only; the two atomics below are used without it.
std::mutex g_lock;
std::shared_future<std::vector<Sharp>> g_prepared;
// Set once the long wait has run out, after which Replace only looks whether the maps are ready.
std::atomic<bool> g_gave_up{false};
std::atomic<int> g_colours_logged{0};

// Copies the bytes because the offsets need not be aligned. Neither this nor U16 checks the range;
// the callers do that first.
uint32_t U32(const Bytes& b, uint64_t at) {
  uint32_t v;
  std::memcpy(&v, &b[at], 4);
  return v;
}
uint16_t U16(const Bytes& b, uint64_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

// The smallest power of two not below v: 200 gives 256, and 0 or 1 gives 1. Atlas sides are at
// most kMaxAtlasSide, so the shift cannot overflow.
uint32_t PowerOfTwo(uint32_t v) {
  uint32_t p = 1;
  while (p < v) p <<= 1;
  return p;
}

// The bounds of a glyph's visible pixels, relative to its cell; x1 and y1 lie one past the last
// pixel.
struct Box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool ink = false;
};

// Takes cell coordinates and checks nothing. It relies on Fonts having dropped every glyph that
// reaches outside its atlas.
uint8_t Pixel(const Font& f, const Glyph& g, int x, int y) { return f.pixels[size_t(g.y + y) * f.width + g.x + x]; }

Box Ink(const Font& f, const Glyph& g) {
  // Starts inside out so that the first pixel found sets all four sides. A glyph without ink keeps
  // this reversed box, so callers must test ink before building a Fit from it.
  Box b{g.width, g.height, 0, 0, false};
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x)
      if (Pixel(f, g, x, y) > 3) {
        b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x + 1), b.y1 = std::max(b.y1, y + 1);
        b.ink = true;
      }
  return b;
}

// A bilinear sample of a glyph's cell at (x, y), indices clamped to the cell.
float Bilinear(const Font& f, const Glyph& g, float x, float y) {
  // floor and not a cast, because samples can lie left of or above the first pixel: -0.25 must
  // give index -1 and weight 0.75, and a cast would give index 0.
  const float fx = std::floor(x), fy = std::floor(y);
  const int x0 = int(fx), y0 = int(fy);
  const float tx = x - fx, ty = y - fy;
  auto at = [&](int px, int py) {
    return float(Pixel(f, g, std::clamp(px, 0, g.width - 1), std::clamp(py, 0, g.height - 1)));
  };
  return (at(x0, y0) * (1 - tx) + at(x0 + 1, y0) * tx) * (1 - ty) +
         (at(x0, y0 + 1) * (1 - tx) + at(x0 + 1, y0 + 1) * tx) * ty;
}

// Where console ink lands on the PC glyph: the two ink boxes laid over each other.
struct Fit {
  // Scale, console origin and PC origin for each axis. With console ink from 2 to 10 and PC ink
  // from 4 to 28, sx is 3, and console x 2.5 lands on 0.5 * 3 + 4 - 0.5 = 5.
  float sx, sy, cx0, cy0, px0, py0;
  Fit(const Box& c, const Box& p)
      : sx(float(p.x1 - p.x0) / float(c.x1 - c.x0)),
        sy(float(p.y1 - p.y0) / float(c.y1 - c.y0)),
        cx0(float(c.x0)),
        cy0(float(c.y0)),
        px0(float(p.x0)),
        py0(float(p.y0)) {}
  // The half taken off turns a position measured from the cell's edge into one where whole numbers
  // are pixel centres, as Bilinear expects.
  float X(float console_x) const { return (console_x - cx0) * sx + px0 - 0.5f; }
  float Y(float console_y) const { return (console_y - cy0) * sy + py0 - 0.5f; }
};

// With pixel centres at 0 to cell - 1, the cell's area reaches half a pixel further on both sides.
bool Inside(float v, int cell) { return v >= -0.5f && v <= float(cell) - 0.5f; }

}  // namespace

Bytes Stream(const Bytes& file) {
  Bytes out;
  uint64_t at = 24;
  while (at + 64 <= file.size()) {
    const uint64_t len = U32(file, at + 4);
    // The length includes the chunk's own header. One below 8 would hardly move the position, or
    // not at all for 0, and one past the end would read outside the file, so both end the walk
    // with what was gathered so far.
    if (len < 8 || at + len > file.size()) break;
    if (len >= 64 && U32(file, at + 16) == scx::kSdat)
      out.insert(out.end(), file.begin() + ptrdiff_t(at + 64), file.begin() + ptrdiff_t(at + len));
    at += len;
  }
  return out;
}

std::vector<Font> Fonts(const Bytes& d) {
  std::vector<Font> out;
  const uint64_t size = d.size();
  // Tries every byte offset, since the records have no known position or alignment in the joined
  // data. A chance match of the four letters has to pass the bounds and size checks below.
  for (uint64_t i = 0; i + 32 <= size; ++i) {
    if (std::memcmp(&d[i], "FNTS", 4) != 0) continue;
    // Both offsets in the record count from its own start. They are held in 64 bits so that the
    // sums in the next check cannot wrap.
    const uint64_t n = U16(d, i + 10), table = i + U32(d, i + 20), atlas = i + U32(d, i + 28);
    if (atlas + 16 > size || table + n * 12 > size) continue;
    const uint32_t w = U16(d, atlas + 4), h = U16(d, atlas + 6);
    if (w < 1 || h < 1 || w > kMaxAtlasSide || h > kMaxAtlasSide) continue;
    Font f;
    f.size = d[i + 19];
    f.width = w, f.height = h;
    // Filled with 0 first, so an atlas cut short by the end of the data simply has empty pixels
    // there.
    f.pixels.assign(size_t(w) * h, 0);
    const uint64_t start = atlas + 16;
    for (uint64_t k = 0; k < f.pixels.size() && start + k / 2 < size; ++k) {
      const uint8_t b = d[start + k / 2];
      // Two pixels to a byte, the low half first: 0xA3 gives 3, then 10.
      f.pixels[k] = k & 1 ? b >> 4 : b & 0x0F;
    }
    for (uint64_t k = 0; k < n; ++k) {
      const uint64_t e = table + 12 * k;
      Glyph g;
      g.width = d[e + 2], g.height = d[e + 3], g.x = U16(d, e + 4), g.y = U16(d, e + 6);
      g.extra = d[e + 8], g.left = int8_t(d[e + 9]), g.top = int8_t(d[e + 10]);
      if (uint32_t(g.x + g.width) > w || uint32_t(g.y + g.height) > h) continue;
      // If a code occurs twice, the later entry replaces the earlier one.
      f.glyphs[U16(d, e)] = g;
    }
    out.push_back(std::move(f));
  }
  return out;
}

float Unlike(const Font& c, const Font& p) {
  double total = 0;
  int letters = 0;
  for (const char* l = kLetters; *l; ++l) {
    // The cast through uint8_t keeps a signed char from being extended into a wrong 16-bit code.
    const auto gc = c.glyphs.find(uint16_t(uint8_t(*l))), gp = p.glyphs.find(uint16_t(uint8_t(*l)));
    if (gc == c.glyphs.end() || gp == p.glyphs.end()) continue;
    const Box bc = Ink(c, gc->second), bp = Ink(p, gp->second);
    // Letters missing or blank in either font are left out of the average instead of counting as a
    // difference.
    if (!bc.ink || !bp.ink) continue;
    const Fit fit(bc, bp);
    double sum = 0;
    for (int y = bc.y0; y < bc.y1; ++y)
      for (int x = bc.x0; x < bc.x1; ++x) {
        const float sx = fit.X(x + 0.5f), sy = fit.Y(y + 0.5f);
        const float v = Inside(sx, gp->second.width) && Inside(sy, gp->second.height)
                            ? Bilinear(p, gp->second, sx, sy)
                            : 0.0f;
        sum += std::fabs(v - float(Pixel(c, gc->second, x, y)));
      }
    // Divided by the box's area and the largest pixel value, so each letter gives 0 to 1 and
    // weighs the same whatever its size. A difference of 3 at every pixel gives 0.2.
    total += sum / (double(bc.x1 - bc.x0) * (bc.y1 - bc.y0) * 15);
    ++letters;
  }
  return letters ? float(total / letters) : kNoLetters;
}

Sharp Build(const Font& c, const std::vector<Font>& pcs) {
  Sharp s;
  // Replace compares these with the uploaded texture's size, so a 200x100 atlas is looked for as
  // 256x128.
  s.width = PowerOfTwo(c.width), s.height = PowerOfTwo(c.height);
  // Sums the atlas without its padding, while Replace sums the whole texture. The two agree as
  // long as the padding there adds nothing.
  for (uint8_t v : c.pixels) s.checksum += v;
  s.size = c.size;
  const Font* chosen = nullptr;
  if (!pcs.empty()) {
    std::vector<float> scores;
    for (const Font& p : pcs) scores.push_back(Unlike(c, p));
    const float m = *std::min_element(scores.begin(), scores.end());
    // Accepts every font close to the best score and then takes the largest of them, as more
    // pixels give sharper glyphs. A best of 0.02 allows up to 0.06, and a best of 0.1 allows up to
    // 0.2. On equal sizes the earlier font stays.
    const float limit = std::max(m + 0.04f, 2 * m);
    for (size_t k = 0; k < pcs.size(); ++k)
      if (scores[k] <= limit && (!chosen || pcs[k].size > chosen->size)) chosen = &pcs[k];
  }
  const uint32_t MW = 4 * s.width, MH = 4 * s.height;
  // The area beyond the atlas keeps this 0, matching the empty padding of the texture.
  s.map.assign(size_t(MW) * MH, 0.0f);
  for (uint32_t y = 0; y < 4 * c.height; ++y)
    for (uint32_t x = 0; x < 4 * c.width; ++x) {
      // Maps the centre of a small pixel back to the console atlas: x = 0 gives -0.375 and x = 4
      // gives 0.625. This first pass enlarges the whole atlas, and glyphs that cannot be redrawn
      // below keep that result.
      const float ax = (x + 0.5f) / 4 - 0.5f, ay = (y + 0.5f) / 4 - 0.5f;
      const float fx = std::floor(ax), fy = std::floor(ay);
      const int x0 = int(fx), y0 = int(fy);
      auto at = [&](int px, int py) {
        return float(c.pixels[size_t(std::clamp(py, 0, int(c.height) - 1)) * c.width +
                              std::clamp(px, 0, int(c.width) - 1)]);
      };
      const float tx = ax - fx, ty = ay - fy;
      s.map[size_t(y) * MW + x] = (at(x0, y0) * (1 - tx) + at(x0 + 1, y0) * tx) * (1 - ty) +
                                  (at(x0, y0 + 1) * (1 - tx) + at(x0 + 1, y0 + 1) * tx) * ty;
    }
  if (!chosen) return s;
  s.pc_size = chosen->size;
  for (const auto& [code, g] : c.glyphs) {
    if (g.width < 2 || g.height < 2) continue;
    const auto gp = chosen->glyphs.find(code);
    if (gp == chosen->glyphs.end()) continue;
    const Box bc = Ink(c, g), bp = Ink(*chosen, gp->second);
    if (!bc.ink || !bp.ink) continue;
    const Fit fit(bc, bp);
    for (int i = 0; i < 4 * g.height; ++i) {
      // The glyph's cell keeps its place in the atlas, only four times larger, so the game's own
      // texture coordinates still fit. The cell was checked against the atlas, so the row stays
      // inside the map.
      float* row = &s.map[size_t(4 * g.y + i) * MW + 4 * g.x];
      const float sy = fit.Y((i + 0.5f) / 4);
      if (sy < -0.5f) {
        std::fill(row, row + 4 * g.width, 0.0f);
        continue;
      }
      for (int j = 0; j < 4 * g.width; ++j) {
        const float sx = fit.X((j + 0.5f) / 4);
        // Outside the PC cell a 0 is written, so nothing of the enlarged console glyph is left
        // around the new one.
        row[j] = Inside(sx, gp->second.width) && Inside(sy, gp->second.height)
                     ? Bilinear(*chosen, gp->second, sx, sy)
                     : 0.0f;
      }
    }
  }
  return s;
}

std::vector<Sharp> Prepare() {
  // Comes before the early returns, so the menu pictures do not depend on the fonts being found.
  PrepareMenuArt();
  std::vector<uint8_t> console_file;
  bool read = false;
  for (int t = 0; t < kConsoleTries && !read; ++t) {
    if (t) std::this_thread::sleep_for(kConsoleRetry);
    read = kernel::ReadGameFile("D:\\Data\\Game\\GlobScen.scx", console_file);
  }
  if (!read) {
    logx::Write(Level::Info, "quennet: sharp text: Data\\Game\\GlobScen.scx not readable, text left as it is");
    return {};
  }
  const std::filesystem::path pc_path =
      g_ini_file.empty() ? std::filesystem::path() : g_ini_file.parent_path() / "Data" / "Game" / "GlobScen.scw";
  std::string pc_bytes;
  if (g_ini_file.empty() || app::ReadWholeFile(pc_path, pc_bytes, kMaxPcFile) != app::ReadResult::Ok) {
    logx::Write(Level::Info,
                "quennet: sharp text needs Quennet PC's Data folder beside QuennetFix.ini (%s); text left as it is",
                g_ini_file.empty() ? "no QuennetFix.ini found" : app::PathText(pc_path).c_str());
    return {};
  }
  const std::vector<Font> console = Fonts(Stream(console_file));
  console_file = {};
  const std::vector<Font> pc = Fonts(Stream(Bytes(pc_bytes.begin(), pc_bytes.end())));
  pc_bytes = {};
  if (console.empty() || pc.empty()) {
    logx::Write(Level::Info, "quennet: sharp text: fonts not found (Xbox %u, PC %u); text left as it is",
                unsigned(console.size()), unsigned(pc.size()));
    return {};
  }
  std::vector<Sharp> out;
  for (const Font& c : console) {
    out.push_back(Build(c, pc));
    const Sharp& s = out.back();
    logx::Write(Level::Info, "quennet: sharp text: the %d pixel font (%ux%u) from Quennet PC's %d pixel one, at %ux%u",
                c.size, c.width, c.height, s.pc_size, 4 * s.width, 4 * s.height);
  }
  return out;
}

void Start(std::function<std::vector<Sharp>()> work) {
  // Turns anything thrown into an empty list, so that get() in Replace does not throw the work's
  // exception on the renderer's side.
  auto guarded = [work = std::move(work)]() -> std::vector<Sharp> {
    try {
      return work();
    } catch (const std::exception& e) {
      logx::Write(Level::Info, "quennet: sharp text: the PC files could not be used (%s); text left as it is",
                  e.what());
    } catch (...) {
      logx::Write(Level::Info, "quennet: sharp text: the PC files could not be used; text left as it is");
    }
    return {};
  };
  std::shared_future<std::vector<Sharp>> prepared;
  try {
    prepared = std::async(std::launch::async, guarded).share();
  } catch (const std::exception& e) {
    logx::Write(Level::Info, "quennet: sharp text: no task for the PC files (%s); text left as it is", e.what());
    // Without a task, a future that is already complete takes its place, so Replace finds an empty
    // list at once and does not wait.
    std::promise<std::vector<Sharp>> none;
    none.set_value({});
    prepared = none.get_future().share();
  }
  {
    // g_prepared also keeps the task's state alive: letting go of the last copy of a future from
    // std::async waits for the task to end.
    std::lock_guard<std::mutex> lock(g_lock);
    g_prepared = std::move(prepared);
    g_gave_up = false;
  }
  // Installed last, after the future is in place and the waiting flag is reset.
  gpu::pack::g_builtin_contents = Replace;
}

bool Replace(const gpu::pack::Contents& c, gpu::pack::Image& image) {
  if (!c.bytes) return false;
  const bool menu = c.format == kYuy2 && c.width == menu_art::kWidth && c.height == menu_art::kHeight;
  const bool font = c.format == kP8 && c.levels == 1;
  // Sorted out by format before any waiting, so other textures pass without delay. False means
  // that the game's own picture is drawn.
  if (!menu && !font) return false;
  std::shared_future<std::vector<Sharp>> prepared;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    // A copy is taken so that the wait below happens without holding the lock.
    prepared = g_prepared;
  }
  if (!prepared.valid()) return false;
  // Only the wait is given up, not the maps: later uploads still use them once the task is done.
  const auto wait = g_gave_up.load() ? std::chrono::milliseconds(0) : kFirstWait;
  if (prepared.wait_for(wait) != std::future_status::ready) {
    // exchange returns the old value, so the message is written once even if several callers time
    // out.
    if (!g_gave_up.exchange(true))
      logx::Write(Level::Info, "quennet: sharp text: the PC files are still being read; the game's own pictures are "
                               "drawn until they are ready");
    return false;
  }
  if (menu) return ReplaceMenuArt(c, image);
  const std::vector<Sharp>& list = prepared.get();
  const uint64_t n = uint64_t(c.width) * c.height;
  for (const Sharp& s : list) {
    // The size test also makes the sum below stay within the uploaded bytes.
    if (s.width != c.width || s.height != c.height || c.size < n) continue;
    uint64_t sum = 0;
    for (uint64_t i = 0; i < n; ++i) sum += c.bytes[i];
    // Tells fonts of the same texture size apart by the sum of their pixels.
    if (sum != s.checksum) continue;
    uint32_t ramp[16];
    sh::Ramp(c.palette, ramp);
    if (g_colours_logged.fetch_add(1) == 0)
      logx::Write(Level::Info, "quennet: sharp text: font colours %08X %08X %08X %08X ... %08X", ramp[0], ramp[1],
                  ramp[2], ramp[3], ramp[15]);
    image = {};
    image.width = 4 * c.width, image.height = 4 * c.height, image.format = gpu::pack::kBgra8;
    image.levels.assign(1, std::vector<uint8_t>(size_t(image.width) * image.height * 4));
    uint8_t* p = image.levels[0].data();
    for (float v : s.map) {
      // The map's 0 to 15 becomes a place from 0 to 1 along the sixteen colours, so in-between
      // values get blended edges. The map has one value per image pixel in the same row order, so
      // p advances in step.
      const uint32_t colour = sh::RampColour(ramp, std::clamp(v, 0.0f, 15.0f) / 15.0f);
      std::memcpy(p, &colour, 4);
      p += 4;
    }
    gpu::pack::MakeLevels(image);
    logx::Write(Level::Info, "quennet: sharp text: the %d pixel font drawn from Quennet PC's", s.size);
    return true;
  }
  return false;
}

}  // namespace fonts

void InitFonts() {
  // Without the hook from Start the menu pictures are not replaced either, since they go through
  // the same Replace.
  if (!g_sharp_text) return;
  fonts::Start(fonts::Prepare);
}

}  // namespace quennet
