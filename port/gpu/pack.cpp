#include "gpu/pack.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/files.h"
#include "app/log.h"
#include "kernel/guest_view.h"

namespace gpu::pack {

namespace fs = std::filesystem;
using L = logx::Level;

namespace {

bool SameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool NameHash(const std::string& file_name, uint64_t& hash) {
  std::string stem = file_name;
  size_t dot = stem.rfind('.');
  if (dot != std::string::npos && dot > 0) stem.resize(dot);
  size_t us = stem.rfind('_');
  std::string digits = us == std::string::npos ? stem : stem.substr(us + 1);
  if (digits.size() != 16) return false;
  uint64_t h = 0;
  for (char c : digits) {
    int v = Hex(c);
    if (v < 0) return false;
    h = h << 4 | uint64_t(v);
  }
  hash = h;
  return true;
}

void Library::Scan(const fs::path& folder, const std::string& skip) {
  entries_.clear();
  folder_ = folder;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
  while (!ec && it != end) {
    const fs::directory_entry& e = *it;
    std::error_code type_ec;
    if (it.depth() == 0 && e.is_directory(type_ec) && SameNoCase(e.path().filename().string(), skip)) {
      it.disable_recursion_pending();
    } else if (e.is_regular_file(type_ec)) {
      uint64_t h;
      if (NameHash(e.path().filename().string(), h)) entries_.emplace_back(h, e.path());
    }
    it.increment(ec);
  }
  std::sort(entries_.begin(), entries_.end());
  // One file per hash: the first path in order wins.
  entries_.erase(std::unique(entries_.begin(), entries_.end(),
                             [](const auto& a, const auto& b) { return a.first == b.first; }),
                 entries_.end());
}

std::optional<fs::path> Library::Find(uint64_t hash) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), hash,
                             [](const auto& e, uint64_t h) { return e.first < h; });
  if (it == entries_.end() || it->first != hash) return std::nullopt;
  return it->second;
}

bool Supported(Format f) { return f == kRgba8 || f == kBgra8 || f == kBc1 || f == kBc2 || f == kBc3 || f == kBc7; }

static bool IsBlock(Format f) { return f == kBc1 || f == kBc2 || f == kBc3 || f == kBc7; }

uint32_t RowBytes(Format f, uint32_t width) {
  width = std::max(width, 1u);
  if (f == kBc1) return (width + 3) / 4 * 8;
  if (IsBlock(f)) return (width + 3) / 4 * 16;
  return width * 4;
}

uint32_t Rows(Format f, uint32_t height) {
  height = std::max(height, 1u);
  return IsBlock(f) ? (height + 3) / 4 : height;
}

namespace {

// Colours of a BC1-style colour block; `four` forces the four-colour mode (BC2, BC3).
void BlockColours(const uint8_t* b, bool four, uint8_t c[4][4]) {
  uint32_t c0 = b[0] | b[1] << 8, c1 = b[2] | b[3] << 8;
  auto expand = [](uint32_t v, uint8_t* o) {
    uint32_t r = v >> 11, g = (v >> 5) & 63, bl = v & 31;
    o[0] = uint8_t(r << 3 | r >> 2), o[1] = uint8_t(g << 2 | g >> 4), o[2] = uint8_t(bl << 3 | bl >> 2), o[3] = 255;
  };
  expand(c0, c[0]);
  expand(c1, c[1]);
  if (four || c0 > c1) {
    for (int i = 0; i < 3; ++i) {
      c[2][i] = uint8_t((2 * c[0][i] + c[1][i] + 1) / 3);
      c[3][i] = uint8_t((c[0][i] + 2 * c[1][i] + 1) / 3);
    }
    c[2][3] = c[3][3] = 255;
  } else {
    for (int i = 0; i < 3; ++i) c[2][i] = uint8_t((c[0][i] + c[1][i] + 1) / 2);
    c[2][3] = 255;
    c[3][0] = c[3][1] = c[3][2] = c[3][3] = 0;
  }
}

void DecodeBlock(Format f, const uint8_t* b, uint8_t out[16][4]) {
  const uint8_t* colour = f == kBc1 ? b : b + 8;
  uint8_t c[4][4];
  BlockColours(colour, f != kBc1, c);
  uint32_t bits = colour[4] | colour[5] << 8 | colour[6] << 16 | uint32_t(colour[7]) << 24;
  for (int i = 0; i < 16; ++i) std::memcpy(out[i], c[(bits >> (2 * i)) & 3], 4);
  if (f == kBc2) {
    for (int i = 0; i < 16; ++i) out[i][3] = uint8_t(((b[i / 2] >> ((i & 1) * 4)) & 15) * 17);
  } else if (f == kBc3) {
    uint32_t a0 = b[0], a1 = b[1];
    uint8_t a[8] = {uint8_t(a0), uint8_t(a1)};
    if (a0 > a1) {
      for (int i = 1; i < 7; ++i) a[i + 1] = uint8_t(((7 - i) * a0 + i * a1 + 3) / 7);
    } else {
      for (int i = 1; i < 5; ++i) a[i + 1] = uint8_t(((5 - i) * a0 + i * a1 + 2) / 5);
      a[6] = 0, a[7] = 255;
    }
    uint64_t abits = 0;
    for (int i = 0; i < 6; ++i) abits |= uint64_t(b[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i) out[i][3] = a[(abits >> (3 * i)) & 7];
  }
}

}  // namespace

bool ToRgba(Format f, uint32_t width, uint32_t height, const std::vector<uint8_t>& bytes, std::vector<uint8_t>& out) {
  out.assign(size_t(width) * height * 4, 0);
  if (!width || !height) return f == kRgba8 || f == kBgra8 || f == kBc1 || f == kBc2 || f == kBc3;
  const uint64_t need = uint64_t(RowBytes(f, width)) * Rows(f, height);
  if (bytes.size() < need) return false;
  if (f == kRgba8) {
    std::memcpy(out.data(), bytes.data(), out.size());
    return true;
  }
  if (f == kBgra8) {
    for (size_t i = 0; i < out.size(); i += 4) {
      out[i] = bytes[i + 2], out[i + 1] = bytes[i + 1], out[i + 2] = bytes[i], out[i + 3] = bytes[i + 3];
    }
    return true;
  }
  if (f != kBc1 && f != kBc2 && f != kBc3) return false;
  const uint32_t bw = (width + 3) / 4, bh = (height + 3) / 4, block = f == kBc1 ? 8 : 16;
  uint8_t px[16][4];
  for (uint32_t by = 0; by < bh; ++by)
    for (uint32_t bx = 0; bx < bw; ++bx) {
      DecodeBlock(f, bytes.data() + (size_t(by) * bw + bx) * block, px);
      for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
          uint32_t X = bx * 4 + x, Y = by * 4 + y;
          if (X < width && Y < height) std::memcpy(&out[(size_t(Y) * width + X) * 4], px[y * 4 + x], 4);
        }
    }
  return true;
}

// ---------------------------------------------------------------------------------------------
// DDS

namespace {

uint32_t Word(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

bool SizeOk(uint32_t w, uint32_t h) {
  return w >= 1 && h >= 1 && w <= kMaxSide && h <= kMaxSide && uint64_t(w) * h <= kMaxPixels;
}

uint32_t ChainLength(uint32_t w, uint32_t h) {
  uint32_t n = 1;
  while (w > 1 || h > 1) w = std::max(1u, w / 2), h = std::max(1u, h / 2), ++n;
  return n;
}

bool DdsWhy(const uint8_t* data, uint64_t size, Image& image, const char** why) {
  if (size < 128 || std::memcmp(data, "DDS ", 4) != 0) return *why = "not a DDS file", false;
  const uint8_t* h = data + 4;
  if (Word(h) != 124) return *why = "a damaged DDS header", false;
  const uint32_t flags = Word(h + 4), height = Word(h + 8), width = Word(h + 12);
  const uint32_t mips = (flags & 0x20000) ? std::max(1u, Word(h + 24)) : 1;
  const uint8_t* pf = h + 72;
  const uint32_t pf_flags = Word(pf + 4), fourcc = Word(pf + 8), bits = Word(pf + 12);
  const uint32_t rmask = Word(pf + 16), gmask = Word(pf + 20), bmask = Word(pf + 24), amask = Word(pf + 28);
  const uint32_t caps2 = Word(h + 108);
  if (!SizeOk(width, height)) return *why = "too large or empty", false;
  if (caps2 & 0x200 || caps2 & 0x200000) return *why = "a cube or volume texture", false;
  uint64_t offset = 128;
  Format format = 0;
  enum { kAsIs, kX8, kRgb24, kBgr24 } conversion = kAsIs;
  auto cc = [](const char* s) { return uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16 | uint32_t(s[3]) << 24; };
  if (pf_flags & 0x4) {  // a four-character code
    if (fourcc == cc("DXT1")) format = kBc1;
    else if (fourcc == cc("DXT2") || fourcc == cc("DXT3")) format = kBc2;
    else if (fourcc == cc("DXT4") || fourcc == cc("DXT5")) format = kBc3;
    else if (fourcc == cc("DX10")) {
      if (size < 148) return *why = "a damaged DDS header", false;
      const uint8_t* x = data + 128;
      uint32_t dxgi = Word(x), dimension = Word(x + 4), array = Word(x + 12);
      if (dimension != 3 || array > 1 || (Word(x + 8) & 4)) return *why = "not a 2D picture", false;
      format = dxgi;
      offset = 148;
    }
  } else if ((pf_flags & 0x40) && bits == 32) {
    if (rmask == 0x00FF0000 && gmask == 0xFF00 && bmask == 0xFF) format = kBgra8;
    else if (rmask == 0xFF && gmask == 0xFF00 && bmask == 0xFF0000) format = kRgba8;
    if (!(pf_flags & 0x1) || amask == 0) conversion = kX8;
    else if (amask != 0xFF000000u) format = 0;
  } else if ((pf_flags & 0x40) && bits == 24) {
    if (rmask == 0x00FF0000 && gmask == 0xFF00 && bmask == 0xFF) format = kBgra8, conversion = kBgr24;
    else if (rmask == 0xFF && gmask == 0xFF00 && bmask == 0xFF0000) format = kRgba8, conversion = kRgb24;
  }
  if (!Supported(format)) return *why = "in a format the renderer does not take", false;
  const uint32_t levels = std::min(mips, ChainLength(width, height));
  Image img;
  img.width = width, img.height = height, img.format = format;
  for (uint32_t l = 0; l < levels; ++l) {
    uint32_t w = std::max(1u, width >> l), hh = std::max(1u, height >> l);
    uint64_t packed = uint64_t(RowBytes(format, w)) * Rows(format, hh);
    uint64_t stored = conversion == kBgr24 || conversion == kRgb24 ? uint64_t(w) * hh * 3 : packed;
    if (offset + stored > size) return *why = "shorter than its header says", false;
    std::vector<uint8_t> level(packed);
    const uint8_t* src = data + offset;
    if (conversion == kBgr24 || conversion == kRgb24) {
      for (uint64_t i = 0, n = uint64_t(w) * hh; i < n; ++i) {
        level[i * 4] = src[i * 3], level[i * 4 + 1] = src[i * 3 + 1], level[i * 4 + 2] = src[i * 3 + 2];
        level[i * 4 + 3] = 255;
      }
    } else {
      std::memcpy(level.data(), src, packed);
      if (conversion == kX8)
        for (size_t i = 3; i < level.size(); i += 4) level[i] = 255;
    }
    offset += stored;
    img.levels.push_back(std::move(level));
  }
  image = std::move(img);
  return true;
}

constexpr uint64_t kMaxFileBytes = 512ull << 20;

}  // namespace

bool DecodeDds(const uint8_t* data, uint64_t size, Image& image) {
  const char* why = nullptr;
  return data && DdsWhy(data, size, image, &why);
}

bool ReadDds(const fs::path& path, Image& image) {
  std::string bytes;
  const char* why = "unreadable";
  app::ReadResult read = app::ReadWholeFile(path, bytes, kMaxFileBytes);
  if (read == app::ReadResult::TooLarge) why = "too large";
  if (read == app::ReadResult::Ok &&
      DdsWhy(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), image, &why))
    return true;
  LOG_LIMITED(16, L::Warning, "texture pack: %s refused: %s", app::PathText(path.filename()).c_str(), why);
  return false;
}

// ---------------------------------------------------------------------------------------------

void Upscale(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height, uint32_t factor,
             std::vector<uint8_t>& out) {
  factor = std::max(factor, 1u);
  const uint32_t W = width * factor, H = height * factor;
  out.assign(size_t(W) * H * 4, 0);
  if (!width || !height || rgba.size() < size_t(width) * height * 4) return;
  // Catmull-Rom in both directions, on premultiplied colour so clear texels do not bleed.
  auto weights = [](float t, float w[4]) {
    float t2 = t * t, t3 = t2 * t;
    w[0] = 0.5f * (-t3 + 2 * t2 - t);
    w[1] = 0.5f * (3 * t3 - 5 * t2 + 2);
    w[2] = 0.5f * (-3 * t3 + 4 * t2 + t);
    w[3] = 0.5f * (t3 - t2);
  };
  std::vector<float> pre(size_t(width) * height * 4);
  for (size_t i = 0; i < size_t(width) * height; ++i) {
    float a = rgba[i * 4 + 3] / 255.0f;
    for (int c = 0; c < 3; ++c) pre[i * 4 + c] = rgba[i * 4 + c] * a;
    pre[i * 4 + 3] = rgba[i * 4 + 3];
  }
  struct Tap {
    int32_t i[4];
    float w[4];
  };
  auto taps = [&](uint32_t n, uint32_t size) {
    std::vector<Tap> t(n);
    for (uint32_t p = 0; p < n; ++p) {
      float s = (p + 0.5f) / factor - 0.5f;
      float f = std::floor(s);
      weights(s - f, t[p].w);
      for (int k = 0; k < 4; ++k) t[p].i[k] = std::clamp(int32_t(f) - 1 + k, 0, int32_t(size) - 1);
    }
    return t;
  };
  std::vector<Tap> tx = taps(W, width), ty = taps(H, height);
  std::vector<float> rows(size_t(W) * height * 4);  // horizontal pass
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < W; ++x)
      for (int c = 0; c < 4; ++c) {
        float v = 0;
        for (int k = 0; k < 4; ++k) v += tx[x].w[k] * pre[(size_t(y) * width + tx[x].i[k]) * 4 + c];
        rows[(size_t(y) * W + x) * 4 + c] = v;
      }
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x) {
      float v[4] = {};
      for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 4; ++k) v[c] += ty[y].w[k] * rows[(size_t(ty[y].i[k]) * W + x) * 4 + c];
      float a = std::clamp(v[3], 0.0f, 255.0f);
      uint8_t* o = &out[(size_t(y) * W + x) * 4];
      for (int c = 0; c < 3; ++c) {
        float col = a > 0.5f ? v[c] / (a / 255.0f) : 0.0f;
        o[c] = uint8_t(std::clamp(col, 0.0f, 255.0f) + 0.5f);
      }
      o[3] = uint8_t(a + 0.5f);
    }
}

void MakeLevels(Image& image) {
  if ((image.format != kRgba8 && image.format != kBgra8) || image.levels.empty()) return;
  image.levels.resize(1);
  uint32_t w = image.width, h = image.height;
  if (image.levels[0].size() < size_t(w) * h * 4) return;
  while (w > 1 || h > 1) {
    uint32_t nw = std::max(1u, w / 2), nh = std::max(1u, h / 2);
    const std::vector<uint8_t>& src = image.levels.back();
    std::vector<uint8_t> dst(size_t(nw) * nh * 4);
    for (uint32_t y = 0; y < nh; ++y)
      for (uint32_t x = 0; x < nw; ++x) {
        uint32_t x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
        uint32_t y0 = std::min(2 * y, h - 1), y1 = std::min(2 * y + 1, h - 1);
        for (int c = 0; c < 4; ++c) {
          uint32_t s = src[(size_t(y0) * w + x0) * 4 + c] + src[(size_t(y0) * w + x1) * 4 + c] +
                       src[(size_t(y1) * w + x0) * 4 + c] + src[(size_t(y1) * w + x1) * 4 + c];
          dst[(size_t(y) * nw + x) * 4 + c] = uint8_t((s + 2) / 4);
        }
      }
    image.levels.push_back(std::move(dst));
    w = nw, h = nh;
  }
}

std::string PngName(uint32_t width, uint32_t height, uint64_t hash) {
  char name[64];
  std::snprintf(name, sizeof name, "%ux%u_%016llx.png", width, height, static_cast<unsigned long long>(hash));
  return name;
}

}  // namespace gpu::pack
