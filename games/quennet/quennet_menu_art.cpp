// Quennet's menu pictures: the title and main-menu backgrounds drawn from the PC edition's
// front-end pictures where one matches, else scaled up with a sharpened Lanczos-3 filter.
#include "quennet/quennet_menu_art.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

#include "app/files.h"
#include "app/log.h"
#include "common/sharp.h"
#include "gpu/backend.h"
#include "gpu/hash.h"
#include "gpu/pack.h"
#include "quennet/quennet.h"
#include "quennet/scx.h"

namespace quennet {

namespace menu_art {

namespace {

using logx::Level;

constexpr uint32_t kYuy2 = 36;
// 458,752 bytes: 512 by 448 pixels at two bytes each, the same area the 64 by 56 thumbnail covers
// in steps of 8.
constexpr uint64_t kConsoleBytes = 0x70000;
constexpr uint32_t kSono = 0x534F4E4F;
constexpr uint32_t kEntry = 80;
constexpr uint64_t kPictureHead = 24;
constexpr uint64_t kBlocks = uint64_t(kPcSide / 4) * (kPcSide / 4) * 8;  // 524,288
constexpr uint64_t kPictureBytes = kPictureHead + kBlocks;               // 524,312
constexpr uint64_t kMaxFile = 512ull << 20;
constexpr int kThumbW = 64, kThumbH = 56;

// One PC picture ready for matching: its full pixels for drawing, and a thumbnail laid out on the
// console picture's grid for comparing.
struct Picture {
  const Known* known = nullptr;
  Bytes rgb;
  std::vector<float> thumb;
};
// Filled by Load and read by ReplaceMenuArt without a lock, so loading must be finished before
// pictures are asked for on another thread.
std::vector<Picture> g_pictures;

// memcpy because offsets in the joined data need not be aligned. The caller makes sure that four
// bytes are there.
uint32_t U32(const Bytes& b, uint64_t at) {
  uint32_t v;
  std::memcpy(&v, &b[at], 4);
  return v;
}
uint16_t U16(const Bytes& b, uint64_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

// Finds the texture table that names "mainback" and how many bytes the pictures need.
struct StopTest {
  // Kept between calls, so bytes already tested are not searched again as the stream grows.
  uint64_t scan = 0;
  bool found = false;
  uint64_t table = 0, length = 0, needed = 0;

  bool HasMainback(const Bytes& b, uint64_t at, uint64_t len) const {
    // Entries of 80 bytes follow an 8-byte head, and each starts with its name.
    for (uint64_t e = at + 8; e + kEntry <= at + len; e += kEntry)
      if (std::memcmp(&b[e], "mainback", 8) == 0) return true;
    return false;
  }
  // True once the joined bytes hold everything the pictures need.
  bool operator()(const Bytes& b) {
    while (!found) {
      if (scan + 8 > b.size()) return false;
      if (std::memcmp(&b[scan], "TXHE", 4) == 0) {
        const uint64_t len = U32(b, scan + 4);
        // 88 is the head and one entry. The upper bound of 1 MB keeps a chance "TXHE" inside other
        // data from holding up the search for a huge table.
        if (len >= 88 && len <= 1048576) {
          if (scan + len > b.size()) return false;  // its entries are not all here yet
          if (HasMainback(b, scan, len)) {
            found = true, table = scan, length = len;
            // Picture offsets count from the table's end. A table at 100 of length 168 with
            // offsets 0 and 524,312 needs 100 + 168 + 524,312 + 524,312 = 1,048,892 bytes.
            for (uint64_t e = scan + 8; e + kEntry <= scan + len; e += kEntry)
              needed = std::max(needed, table + length + U32(b, e + 8) + kPictureBytes);
            break;
          }
        }
      }
      // One byte at a time, since the table can begin at any offset in the joined stream.
      ++scan;
    }
    return b.size() >= needed;
  }
};

// The offset of the next 4-byte-aligned SHOC tag at or after `from`, or the file's size.
uint64_t NextShoc(const Bytes& f, uint64_t from) {
  for (uint64_t at = (from + 3) & ~uint64_t{3}; at + 4 <= f.size(); at += 4)
    if (U32(f, at) == scx::kShoc) return at;
  return f.size();
}

// Walks the file's chunks and joins their contents, asking stop after each chunk so that a large
// file is read no further than the pictures need.
Bytes Stream(const Bytes& f, StopTest& stop) {
  Bytes out;
  uint64_t at = NextShoc(f, 0);
  // 68 bytes cover the furthest field read below, the four at offset 64.
  while (at + 68 <= f.size()) {
    const uint32_t tag = U32(f, at);
    const uint64_t len = U32(f, at + 4);
    if (tag == scx::kFill) {
      // Goes to the start of the next block, and moves forward even when the filler begins exactly
      // on a block's start.
      at = (at / scx::kBlock + 1) * scx::kBlock;
      continue;
    }
    // A length below 8 could leave the walk standing still, and one past the end would read
    // outside the file. The walk picks up again at the next SHOC tag.
    if (len < 8 || at + len > f.size()) {
      at = NextShoc(f, at + 4);
      continue;
    }
    if (tag == scx::kShoc || tag == kSono) {
      const uint32_t sub = U32(f, at + 16);
      if (sub == scx::kSdat && len >= 64) {
        // Stored contents begin at 64, so a shorter chunk would give a reversed range.
        out.insert(out.end(), f.begin() + ptrdiff_t(at + 64), f.begin() + ptrdiff_t(at + len));
      } else if (sub == scx::kRdat && len > 67) {
        // Packed contents carry their unpacked size at 64 and their data from 68. On a failure the
        // bytes joined so far are returned, and Load checks whether they are enough.
        if (!scx::UnpackAppend(&f[at + 68], size_t(len - 68), U32(f, at + 64), out)) return out;
      }
    }
    if (stop(out)) return out;
    at += len;
  }
  return out;
}

// The value is held to 0..255 before 0.5 is added, so the cast can't overflow: 300 gives 255,
// 127.5 gives 128 and -3 gives 0.
uint8_t Round(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f); }

// u and v must already be centred on 0. With y = 100, u = 0 and v = 50 the result is 170, 64, 100.
void Colour(float y, float u, float v, uint8_t* out) {
  out[0] = Round(y + 1.402f * v);
  out[1] = Round(y - 0.344f * u - 0.714f * v);
  out[2] = Round(y + 1.772f * u);
}

// Each cell is the mean of 16 pixels from an 8 by 8 square, taken at offsets 1, 3, 5 and 7 both
// ways.
std::vector<float> ConsoleThumb(const Bytes& rgb) {
  std::vector<float> t(size_t(kThumbW) * kThumbH * 3);
  for (int i = 0; i < kThumbH; ++i)
    for (int j = 0; j < kThumbW; ++j)
      for (int ch = 0; ch < 3; ++ch) {
        float sum = 0;
        for (int s = 0; s < 4; ++s)
          for (int u = 0; u < 4; ++u) sum += rgb[(size_t(8 * i + 1 + 2 * u) * kWidth + 8 * j + 1 + 2 * s) * 3 + ch];
        t[(size_t(i) * kThumbW + j) * 3 + ch] = sum / 16;
      }
  return t;
}

// Takes the same sample points as ConsoleThumb and maps them through the picture's scale and
// offset, so a cell in one thumbnail covers the same spot as in the other.
std::vector<float> PcThumb(const Bytes& rgb, const Known& k) {
  std::vector<float> t(size_t(kThumbW) * kThumbH * 3);
  for (int i = 0; i < kThumbH; ++i)
    for (int j = 0; j < kThumbW; ++j) {
      float sum[3] = {0, 0, 0};
      int n = 0;
      for (int s = 0; s < 4; ++s)
        for (int u = 0; u < 4; ++u) {
          const float x = float(8 * j + 1 + 2 * s), y = float(8 * i + 1 + 2 * u);
          float c[3];
          if (!At(rgb, kPcSide, kPcSide, k.a * x + k.b, k.c * y + k.d, c)) continue;
          for (int ch = 0; ch < 3; ++ch) sum[ch] += c[ch];
          ++n;
        }
      // Points outside the PC picture are left out of the mean. A cell with none inside gets -1,
      // which no real mean can be, and Difference passes over it.
      for (int ch = 0; ch < 3; ++ch) t[(size_t(i) * kThumbW + j) * 3 + ch] = n ? sum[ch] / float(n) : -1.0f;
    }
  return t;
}

float Difference(const std::vector<float>& pc, const std::vector<float>& console) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = 0; i < pc.size(); ++i)
    if (pc[i] >= 0) sum += std::fabs(pc[i] - console[i]), ++n;
  // The mean difference over the cells both pictures cover. With no such cell the result is huge,
  // so it can't pass as a match.
  return n ? float(sum / double(n)) : 1e9f;
}

// The six Lanczos-3 taps of each of `out` positions over `in` source samples, indices clamped.
games::sharp::Taps Weights(int out, int in) {
  games::sharp::Taps t;
  t.per = 6;
  t.index.reserve(size_t(out) * 6);
  t.weight.reserve(size_t(out) * 6);
  const double pi = 3.14159265358979323846;
  for (int p = 0; p < out; ++p) {
    // The scale is fixed at 4, so out must be four times in. Position 0 falls at -0.375, giving f
    // = -1 and taps -3 to 2, which are clamped to 0, 0, 0, 0, 1, 2.
    const double s = (p + 0.5) / 4 - 0.5;
    const int f = static_cast<int>(std::floor(s));
    double w[6], sum = 0;
    for (int k = 0; k < 6; ++k) {
      const double x = s - (f - 2 + k);
      // The formula is 0/0 at the centre, where the filter's value is 1.
      if (std::fabs(x) < 1e-5) w[k] = 1;
      else if (std::fabs(x) >= 3) w[k] = 0;
      else w[k] = 3 * std::sin(pi * x) * std::sin(pi * x / 3) / (pi * pi * x * x);
      sum += w[k];
    }
    for (int k = 0; k < 6; ++k) {
      t.index.push_back(std::clamp(f - 2 + k, 0, in - 1));
      // Dividing by the sum makes the six weights add up to 1, so flat areas keep their
      // brightness.
      t.weight.push_back(float(w[k] / sum));
    }
  }
  return t;
}

// x and y must not be negative, which the clamps in Upscale see to; the right and bottom edges are
// held here by repeating the last sample.
float Bilinear(const std::vector<float>& plane, int w, int h, float x, float y) {
  const int x0 = std::min(static_cast<int>(x), w - 1), y0 = std::min(static_cast<int>(y), h - 1);
  const int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
  const float fx = x - float(x0), fy = y - float(y0);
  const float top = plane[size_t(y0) * w + x0] * (1 - fx) + plane[size_t(y0) * w + x1] * fx;
  const float bottom = plane[size_t(y1) * w + x0] * (1 - fx) + plane[size_t(y1) * w + x1] * fx;
  return top * (1 - fy) + bottom * fy;
}

// Guards g_seen and g_repeats, as pictures may be asked for from more than one thread.
std::mutex g_seen_lock;
std::vector<uint64_t> g_seen;
int g_repeats = 0;

}  // namespace

Bytes PictureData(const Bytes& file) {
  StopTest stop;
  return Stream(file, stop);
}

// blocks must hold kBlocks bytes. Each 8-byte block gives 4 by 4 pixels: two 16-bit end colours,
// then a 2-bit palette code for each pixel.
Bytes Dxt1(const uint8_t* blocks) {
  Bytes rgb(size_t(kPcSide) * kPcSide * 3);
  const uint32_t across = kPcSide / 4;
  for (uint32_t by = 0; by < across; ++by)
    for (uint32_t bx = 0; bx < across; ++bx) {
      const uint8_t* b = blocks + (size_t(by) * across + bx) * 8;
      const uint32_t c0 = uint32_t(b[0] | b[1] << 8), c1 = uint32_t(b[2] | b[3] << 8);
      int pal[4][3];
      auto expand = [](uint32_t c, int* out) {
        // Widens 5 bits to 8 so that 31 becomes 255 exactly; 16 becomes 131.
        out[0] = int(((c >> 11) & 31) * 255 / 31);
        out[1] = int(((c >> 5) & 63) * 255 / 63);
        out[2] = int((c & 31) * 255 / 31);
      };
      expand(c0, pal[0]);
      expand(c1, pal[1]);
      for (int ch = 0; ch < 3; ++ch) {
        // The order of the two end colours picks the mode: a larger first one gives two blends at
        // thirds, otherwise there is one halfway blend and black.
        if (c1 < c0) {
          pal[2][ch] = (2 * pal[0][ch] + pal[1][ch]) / 3;
          pal[3][ch] = (pal[0][ch] + 2 * pal[1][ch]) / 3;
        } else {
          pal[2][ch] = (pal[0][ch] + pal[1][ch]) / 2;
          pal[3][ch] = 0;
        }
      }
      const uint32_t bits = uint32_t(b[4]) | uint32_t(b[5]) << 8 | uint32_t(b[6]) << 16 | uint32_t(b[7]) << 24;
      for (uint32_t py = 0; py < 4; ++py)
        for (uint32_t px = 0; px < 4; ++px) {
          // Codes run from the lowest bits, row by row: the pixel at px 1, py 2 is at bit 18.
          const uint32_t code = (bits >> (2 * (py * 4 + px))) & 3;
          uint8_t* o = &rgb[(size_t(by * 4 + py) * kPcSide + bx * 4 + px) * 3];
          for (int ch = 0; ch < 3; ++ch) o[ch] = uint8_t(pal[code][ch]);
        }
    }
  return rgb;
}

Bytes FromYuy2(const uint8_t* data, uint32_t pitch) {
  Bytes rgb(size_t(kWidth) * kHeight * 3);
  for (uint32_t y = 0; y < kHeight; ++y) {
    const uint8_t* row = data + size_t(y) * pitch;
    for (uint32_t x = 0; x < kWidth; ++x) {
      // Two pixels share four bytes, luma at 0 and 2, u at 1 and v at 3. Pixel 5 uses bytes 8 to
      // 11 and takes its luma from byte 10.
      const uint8_t* g = row + (x / 2) * 4;
      Colour(float(g[x & 1 ? 2 : 0]), float(g[1]) - 128, float(g[3]) - 128, &rgb[(size_t(y) * kWidth + x) * 3]);
    }
  }
  return rgb;
}

bool At(const Bytes& rgb, uint32_t w, uint32_t h, float x, float y, float out[3]) {
  // Written as !(x >= 0) so that a NaN is refused as well; out is not touched when the result is
  // false.
  if (!(x >= 0) || !(y >= 0) || x > float(w - 1) || y > float(h - 1)) return false;
  // Stopping at w - 2 keeps x0 + 1 inside the picture; at x = w - 1 the fraction is then 1, which
  // gives the last pixel. Both sides must be at least 2.
  const uint32_t x0 = std::min(uint32_t(x), w - 2), y0 = std::min(uint32_t(y), h - 2);
  const float fx = x - float(x0), fy = y - float(y0);
  for (int ch = 0; ch < 3; ++ch) {
    auto p = [&](uint32_t px, uint32_t py) { return float(rgb[(size_t(py) * w + px) * 3 + ch]); };
    out[ch] = (p(x0, y0) * (1 - fx) + p(x0 + 1, y0) * fx) * (1 - fy) + (p(x0, y0 + 1) * (1 - fx) + p(x0 + 1, y0 + 1) * fx) * fy;
  }
  return true;
}

int UpscaleThreads() { return games::sharp::Workers(8); }

// Brightness and colour are scaled apart: luma is sharpened and goes through the Lanczos filter,
// while u and v, held at half the width, are only blended linearly.
Bytes Upscale(const uint8_t* data, uint32_t pitch, int threads) {
  const int W = int(kWidth), H = int(kHeight), CW = W / 2;
  std::vector<float> luma(size_t(W) * H), u(size_t(CW) * H), v(size_t(CW) * H);
  for (int y = 0; y < H; ++y) {
    const uint8_t* row = data + size_t(y) * pitch;
    for (int g = 0; g < CW; ++g) {
      luma[size_t(y) * W + 2 * g] = row[4 * g];
      luma[size_t(y) * W + 2 * g + 1] = row[4 * g + 2];
      u[size_t(y) * CW + g] = float(row[4 * g + 1]) - 128;
      v[size_t(y) * CW + g] = float(row[4 * g + 3]) - 128;
    }
  }
  std::vector<float> sharp(luma.size());
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      auto at = [&](int px, int py) { return luma[size_t(std::clamp(py, 0, H - 1)) * W + std::clamp(px, 0, W - 1)]; };
      const float blur = (at(x - 1, y - 1) + 2 * at(x, y - 1) + at(x + 1, y - 1) + 2 * at(x - 1, y) + 4 * at(x, y) +
                          2 * at(x + 1, y) + at(x - 1, y + 1) + 2 * at(x, y + 1) + at(x + 1, y + 1)) /
                         16;
      const float c = at(x, y);
      // Adds half the difference from the blurred value, at most 16 either way, so that hard edges
      // don't get strong halos. With c = 200 and blur = 140, half is 30, so 16 is added and the
      // result is 216.
      sharp[size_t(y) * W + x] = c + std::clamp((c - blur) / 2, -16.0f, 16.0f);
    }
  const int OW = int(kUpWidth), OH = int(kUpHeight);
  const std::vector<float> up = games::sharp::Separable(sharp, W, H, Weights(OW, W), OW, Weights(OH, H), OH, threads);
  Bytes out(size_t(OW) * OH * 4);
  // Each call writes only its own output row, so the rows can be shared among threads without a
  // lock.
  games::sharp::Rows(OH, threads, [&](int y) {
    const float cy = std::clamp((y + 0.5f) / 4 - 0.5f, 0.0f, float(H - 1));
    for (int x = 0; x < OW; ++x) {
      // Halved once more because u and v have half the columns: x = 7 falls at 1.375 in luma and
      // 0.6875 here.
      const float cx = std::clamp(((x + 0.5f) / 4 - 0.5f) / 2, 0.0f, float(CW - 1));
      uint8_t* o = &out[(size_t(y) * OW + x) * 4];
      Colour(up[size_t(y) * OW + x], Bilinear(u, CW, H, cx, cy), Bilinear(v, CW, H, cx, cy), o);
      o[3] = 255;
    }
  });
  return out;
}

size_t Pictures() { return g_pictures.size(); }

// True means that the table and its pictures' bytes were there, even if no entry matched a known
// picture; Pictures gives how many did.
bool Load(const Bytes& file) {
  g_pictures.clear();
  StopTest stop;
  const Bytes data = Stream(file, stop);
  if (!stop.found || data.size() < stop.needed) return false;
  for (const Known& k : kKnown)
    for (uint64_t e = stop.table + 8; e + kEntry <= stop.table + stop.length; e += kEntry) {
      char name[9] = {};
      // Names fill up to 8 bytes with no closing zero of their own; the ninth byte supplies it.
      std::memcpy(name, &data[e], 8);
      if (std::string(name) != k.name || U16(data, e + 56) != kPcSide || U16(data, e + 58) != kPcSide ||
          data[e + 60] != 1)
        continue;
      const uint64_t at = stop.table + stop.length + U32(data, e + 8);
      if (at + kPictureBytes > data.size()) continue;
      Picture p;
      p.known = &k;
      p.rgb = Dxt1(&data[at + kPictureHead]);
      p.thumb = PcThumb(p.rgb, k);
      g_pictures.push_back(std::move(p));
      logx::Write(Level::Info, "quennet: sharp menus: Quennet PC's %s ready", k.name);
    }
  return true;
}

}  // namespace menu_art

void PrepareMenuArt() {
  namespace ma = menu_art;
  // Cleared before the early returns, so pictures from an earlier PC folder don't stay when the
  // new one has none.
  ma::g_pictures.clear();
  if (g_ini_file.empty()) return;
  const std::filesystem::path path = g_ini_file.parent_path() / "Data" / "Game" / "dad" / "cas03.scw";
  std::string bytes;
  if (app::ReadWholeFile(path, bytes, ma::kMaxFile) != app::ReadResult::Ok) {
    logx::Write(logx::Level::Info, "quennet: sharp menus: %s not found, menu pictures left as they are",
                app::PathText(path).c_str());
    return;
  }
  const ma::Bytes file(bytes.begin(), bytes.end());
  bytes = {};
  if (!ma::Load(file))
    logx::Write(logx::Level::Info, "quennet: sharp menus: the menu pictures were not found in %s",
                app::PathText(path).c_str());
}

// False leaves the game's own picture in use. True means out holds a replacement, drawn from the
// closest PC picture or, failing a match, scaled up from the console's.
bool ReplaceMenuArt(const gpu::pack::Contents& c, gpu::pack::Image& out) {
  namespace ma = menu_art;
  if (c.format != ma::kYuy2 || c.width != ma::kWidth || c.height != ma::kHeight || !c.bytes ||
      c.size < ma::kConsoleBytes || gpu::g_movie.load())
    return false;
  const auto start = std::chrono::steady_clock::now();
  // The row length comes from the size: 458,752 bytes over 448 rows is 1,024. The size test above
  // keeps it from falling short of a full row.
  const uint32_t pitch = c.size / ma::kHeight;
  const ma::Bytes rgb = ma::FromYuy2(c.bytes, pitch);
  const std::vector<float> thumb = ma::ConsoleThumb(rgb);
  const ma::Picture* best = nullptr;
  float best_diff = 1e9f;
  for (const ma::Picture& p : ma::g_pictures) {
    const float d = ma::Difference(p.thumb, thumb);
    // The first picture is taken whatever its difference, so the last log line can name the
    // closest one even when nothing matches.
    if (!best || d < best_diff) best = &p, best_diff = d;
  }
  if (best && best_diff <= ma::kMatch) {
    const ma::Known& k = *best->known;
    out = {};
    out.width = 2 * ma::kWidth, out.height = 2 * ma::kHeight, out.format = gpu::pack::kRgba8;
    out.levels.assign(1, ma::Bytes(size_t(out.width) * out.height * 4));
    uint8_t* o = out.levels[0].data();
    for (uint32_t i = 0; i < out.height; ++i)
      for (uint32_t j = 0; j < out.width; ++j, o += 4) {
        // Lines up pixel centres at twice the size: column 0 falls at -0.25 and column 3 at 1.25.
        // The console sample is clamped, as At refuses points outside.
        const float x = (j + 0.5f) / 2 - 0.5f, y = (i + 0.5f) / 2 - 0.5f;
        float con[3], pc[3];
        ma::At(rgb, ma::kWidth, ma::kHeight, std::clamp(x, 0.0f, float(ma::kWidth - 1)),
               std::clamp(y, 0.0f, float(ma::kHeight - 1)), con);
        const float px = k.a * x + k.b, py = k.c * y + k.d;
        const float edge = float(ma::kPcSide - 1);
        // The share of the PC picture grows from 0 at its border to 1 at kBlendEdge pixels inside,
        // so no seam shows where it stops covering the console picture.
        const float w = std::clamp(std::min({px, edge - px, py, edge - py}) / ma::kBlendEdge, 0.0f, 1.0f);
        // pc is filled only when At succeeds, so it must not be read unless has is true.
        const bool has = w > 0 && ma::At(best->rgb, ma::kPcSide, ma::kPcSide, px, py, pc);
        for (int ch = 0; ch < 3; ++ch) o[ch] = ma::Round(has ? w * pc[ch] + (1 - w) * con[ch] : con[ch]);
        o[3] = 255;
      }
    gpu::pack::MakeLevels(out);
    logx::Write(logx::Level::Info, "quennet: sharp menus: the %s picture drawn from Quennet PC's (difference %.1f)",
                k.name, best_diff);
    return true;
  }
  const uint64_t hash = gpu::Hash(c.bytes, size_t(pitch) * ma::kHeight, gpu::kHashSeed);
  {
    // Held just for the list, not for the slow scaling below.
    std::lock_guard<std::mutex> lock(ma::g_seen_lock);
    if (std::find(ma::g_seen.begin(), ma::g_seen.end(), hash) != ma::g_seen.end()) {
      // A repeat is logged a few times at most and then scaled again, as no result is kept here.
      if (ma::g_repeats++ < 4)
        logx::Write(logx::Level::Detail, "quennet: sharp menus: a scaled-up menu picture asked for again");
    } else {
      // Past this many different pictures a new one is left as it is, which bounds both the list
      // and the time spent scaling.
      if (ma::g_seen.size() >= ma::kMaxDistinct) return false;
      ma::g_seen.push_back(hash);
    }
  }
  out = {};
  out.width = ma::kUpWidth, out.height = ma::kUpHeight, out.format = gpu::pack::kRgba8;
  out.levels.assign(1, ma::Upscale(c.bytes, pitch, ma::UpscaleThreads()));
  gpu::pack::MakeLevels(out);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  logx::Write(logx::Level::Info,
              "quennet: sharp menus: a menu picture Quennet PC does not have (closest %s, difference %.1f), scaled "
              "up in %d ms",
              best ? best->known->name : "-", best ? best_diff : 1e9f, int(ms.count()));
  return true;
}

}  // namespace quennet
