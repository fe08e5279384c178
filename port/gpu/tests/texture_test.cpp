// Texture formats and decoding: every console format decodes a known pattern, written in the
// console's layout by an independent reference of the swizzle order, to the expected pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>

#include "gpu/backend.h"
#include "gpu/state.h"
#include "gpu/tests/guest_fixture.h"
#include "gpu/texture.h"

using namespace gpu;

namespace {

// Reference swizzle, built from the other end: walk the offsets and deal each offset bit to
// the next dimension (x, y, z in turn) that still has bits left.
std::vector<u32> RefSwizzleTable(u32 w, u32 h, u32 d) {
  // Rounds up, so sizes have to be powers of two: otherwise 1 << total would exceed the w * h * d
  // entries of the table.
  auto log2 = [](u32 v) { u32 n = 0; while ((1u << n) < v) ++n; return n; };
  u32 left[3] = {log2(w), log2(h), log2(d)};
  u32 total = left[0] + left[1] + left[2];
  std::vector<u32> table(size_t(w) * h * d);  // (z*h + y)*w + x -> offset
  for (u32 off = 0; off < (1u << total); ++off) {
    u32 c[3] = {0, 0, 0}, used[3] = {0, 0, 0}, bit = 0, dim = 0;
    // For 8x2x1, offset 10 (binary 1010) deals its bits from the lowest to x, y, x, x: x gets 0,
    // 0, 1 and y gets 1, which is texel (4, 1). A dimension that has used up its bits is passed
    // over. The loop ends because total is the sum of the three bit counts.
    while (bit < total) {
      if (used[dim] < left[dim]) {
        c[dim] |= ((off >> bit) & 1) << used[dim];
        ++used[dim];
        ++bit;
      }
      dim = (dim + 1) % 3;
    }
    // The walk finds the texel of an offset; storing it by texel turns the mapping round for the
    // tests.
    table[(size_t(c[2]) * h + c[1]) * w + c[0]] = off;
  }
  return table;
}

// A repeatable hash of the coordinates: neighbouring texels get unrelated bits, so a texel read
// from the wrong place shows, and a test can compute the expected value again instead of storing
// it. Unsigned overflow wraps and is part of the mixing.
u32 Mix(u32 x, u32 y, u32 z, u32 salt) {
  u32 h = x * 0x9E3779B1u ^ y * 0x85EBCA77u ^ z * 0xC2B2AE3Du ^ salt * 0x27D4EB2Fu;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h;
}

// Widens a channel to 8 bits, rounding to the nearest: 16 of 5 bits is 16 * 255 / 31 = 131.6, so
// 132. One bit gives 0 or 255, and 8 bits stay as they are. Zero bits would divide by zero, so
// callers test for that first.
u8 Scale(u32 v, u32 bits) { return u8(std::lround(v * 255.0 / ((1u << bits) - 1))); }

// Channels in the order r, g, b, a, while decoded pixels lie in memory as b, g, r, a; comparisons
// have to cross the two.
struct Px {
  int r, g, b, a;
};

// A channel of a packed texel: bit position and width.
struct Field {
  // A width of 0 means that the format has no such channel.
  int shift, bits;
};

// Reference conversion of one raw texel to its expected colour, from the format's bit fields.
Px Expected(u32 code, u32 t, const u32* palette) {
  auto f = [&](Field fl) { return Scale((t >> fl.shift) & ((1u << fl.bits) - 1), fl.bits); };
  // Takes the fields in the order a, r, g, b. A missing colour channel is expected as 0 and a
  // missing alpha as 255, so R5G6B5 0xF800 becomes pure opaque red.
  auto argb = [&](Field a, Field r, Field g, Field b) {
    return Px{r.bits ? f(r) : 0, g.bits ? f(g) : 0, b.bits ? f(b) : 0, a.bits ? f(a) : 255};
  };
  switch (code) {
    case fmt::L8: case fmt::LinL8: return {int(t), int(t), int(t), 255};
    case fmt::AL8: case fmt::LinAL8: return {int(t), int(t), int(t), int(t)};
    case fmt::A1R5G5B5: case fmt::LinA1R5G5B5: return argb({15, 1}, {10, 5}, {5, 5}, {0, 5});
    case fmt::X1R5G5B5: case fmt::LinX1R5G5B5: return argb({0, 0}, {10, 5}, {5, 5}, {0, 5});
    case fmt::A4R4G4B4: case fmt::LinA4R4G4B4: return argb({12, 4}, {8, 4}, {4, 4}, {0, 4});
    case fmt::R5G6B5: case fmt::LinR5G6B5: return argb({0, 0}, {11, 5}, {5, 6}, {0, 5});
    case fmt::A8R8G8B8: case fmt::LinA8R8G8B8: return argb({24, 8}, {16, 8}, {8, 8}, {0, 8});
    case fmt::X8R8G8B8: case fmt::LinX8R8G8B8: return argb({0, 0}, {16, 8}, {8, 8}, {0, 8});
    case fmt::P8: {
      // The texel is an index, and the palette entry is an ARGB word with alpha in the top byte.
      u32 c = palette[t];
      return {int(c >> 16 & 255), int(c >> 8 & 255), int(c & 255), int(c >> 24)};
    }
    case fmt::A8: case fmt::LinA8: return {255, 255, 255, int(t)};
    case fmt::A8L8: case fmt::LinA8L8: return {int(t & 255), int(t & 255), int(t & 255), int(t >> 8)};
    case fmt::R6G5B5: case fmt::LinR6G5B5: return argb({0, 0}, {10, 6}, {5, 5}, {0, 5});
    case fmt::G8B8: case fmt::LinG8B8: return argb({0, 0}, {0, 0}, {8, 8}, {0, 8});
    case fmt::R8B8: case fmt::LinR8B8: return argb({0, 0}, {8, 8}, {0, 0}, {0, 8});
    case fmt::L16: case fmt::LinL16: {
      // Sixteen bits are rounded to eight, not cut: 0x8000 gives 127.502 and so 128, where the top
      // byte alone would also be 128 but 0x00FF gives 1 instead of 0.
      int l = f({0, 16});
      return {l, l, l, 255};
    }
    case fmt::V16U16: case fmt::LinV16U16: return argb({0, 0}, {0, 0}, {16, 16}, {0, 16});
    case fmt::R5G5B5A1: case fmt::LinR5G5B5A1: return argb({0, 1}, {11, 5}, {6, 5}, {1, 5});
    case fmt::R4G4B4A4: case fmt::LinR4G4B4A4: return argb({0, 4}, {12, 4}, {8, 4}, {4, 4});
    case fmt::A8B8G8R8: case fmt::LinA8B8G8R8: return argb({24, 8}, {0, 8}, {8, 8}, {16, 8});
    case fmt::B8G8R8A8: case fmt::LinB8G8R8A8: return argb({0, 8}, {8, 8}, {16, 8}, {24, 8});
    case fmt::R8G8B8A8: case fmt::LinR8G8B8A8: return argb({0, 8}, {24, 8}, {16, 8}, {8, 8});
  }
  // Reached when the format table holds a code without a case above, so a newly added format fails
  // until it has a reference here.
  ADD_FAILURE() << "no reference for format " << code;
  return {};
}

float ExpectedDepth(u32 code, u32 t) {
  switch (code) {
    // Depth fills the upper 24 bits; the stencil byte below it is shifted out and does not affect
    // the result.
    case fmt::D24S8: case fmt::LinD24S8: return float((t >> 8) / 16777215.0);
    case fmt::D16: case fmt::LinD16: return float((t & 0xFFFF) / 65535.0);
    case fmt::F24S8: case fmt::LinF24S8: {
      // Eight exponent bits with a bias of 127 and 16 mantissa bits: 0x7F0000 is 1.0. Exponent 0
      // has no implied leading one, so small values fade evenly to zero.
      u32 v = t >> 8, e = v >> 16, m = v & 0xFFFF;
      return e ? float(std::ldexp(1.0 + m / 65536.0, int(e) - 127)) : float(std::ldexp(m / 65536.0, -126));
    }
    case fmt::F16: case fmt::LinF16: {
      // Four exponent bits with a bias of 15 and 12 mantissa bits: 0xF000 is 1.0, and 0xE800 is
      // 1.5 * 2^-1 = 0.75.
      u32 v = t & 0xFFFF, e = v >> 12, m = v & 0xFFF;
      return e ? float(std::ldexp(1.0 + m / 4096.0, int(e) - 15)) : float(std::ldexp(m / 4096.0, -14));
    }
  }
  ADD_FAILURE() << "no depth reference for format " << code;
  return 0;
}

Px ExpectedYuv(int y, int u, int v) {
  // Clamps before rounding, so the result stays within 0..255: y 200 with v 228 gives a red of
  // 340.2, held to 255. With u and v at 128 the pixel is grey of value y.
  auto c = [](double x) { return int(std::min(255.0, std::max(0.0, x)) + 0.5); };
  return {c(y + 1.402 * (v - 128)), c(y - 0.344 * (u - 128) - 0.714 * (v - 128)), c(y + 1.772 * (u - 128))};
}

// Writes a pixel-container header into guest memory.
u32 Header(u32 type, u32 data, u32 format_word, u32 size_word) {
  // Words are the type, the data address, a zero, the format and the size. A new block is taken on
  // each call, so headers made earlier in a test stay valid.
  u32 h = gputest::Alloc(20);
  u32 words[5] = {type | 1, data, 0, format_word, size_word};
  std::memcpy(gputest::Ptr(h), words, 20);
  return h;
}

// Sizes are given as log2, so 3 means 8 texels. A nonzero lz makes the texture a volume. Linear
// formats pass 0 for the sizes here and give them in SizeWord instead.
u32 FormatWord(u32 code, u32 lw, u32 lh, u32 levels = 1, u32 lz = 0, bool cube = false) {
  return (cube ? kFormatCubemap : 0) | ((lz ? 3u : 2u) << kFormatDimensionShift) | code << kFormatCodeShift |
         levels << kFormatLevelsShift | lw << kFormatUSizeShift | lh << kFormatVSizeShift | lz << kFormatPSizeShift;
}

// 320x240 with a pitch of 1280 is stored as 319, 239 and 19. The pitch has to be a multiple of 64
// and at least 64, or the unsigned subtraction wraps.
u32 SizeWord(u32 w, u32 h, u32 pitch) { return (w - 1) | (h - 1) << 12 | (pitch / 64 - 1) << 24; }

// Writes the low `bytes` bytes of the texel, lowest first on a little-endian host, so one value
// serves formats of 1, 2 and 4 bytes.
void Store(u8* p, u32 t, u32 bytes) { std::memcpy(p, &t, bytes); }

// Guest memory has to be ready before a test calls Alloc or Ptr, so Init runs ahead of each test
// body.
class TextureTest : public ::testing::Test {
 protected:
  void SetUp() override { gputest::Init(); }
};

}  // namespace

TEST_F(TextureTest, FormatTableHasTheFiftyFourCodes) {
  const auto& codes = FormatCodes();
  ASSERT_EQ(codes.size(), 54u);
  std::map<std::string, u32> names;
  int compressed = 0, depth = 0;
  for (u32 c : codes) {
    const FormatInfo& f = Format(c);
    EXPECT_EQ(f.code, c);
    EXPECT_GT(f.bits, 0);
    // emplace reports false for a name already present, which catches two codes sharing one name.
    EXPECT_TRUE(names.emplace(f.name, c).second) << f.name;
    compressed += f.compressed != 0;
    depth += f.depth;
    // Host class follows compression and depth.
    EXPECT_EQ(f.host_class, f.compressed ? f.compressed : f.depth ? 4 : 0) << f.name;
    // Linear formats carry the prefix, swizzled ones do not.
    bool lin = std::string(f.name).rfind("LIN_", 0) == 0;
    // Checked in one direction: a prefixed name must not be swizzled, but a name without the
    // prefix is not required to be.
    if (lin) {
      EXPECT_FALSE(f.swizzled) << f.name;
    }
  }
  EXPECT_EQ(compressed, 3);
  // Four depth layouts (D24S8, D16, F24S8, F16), each swizzled and linear.
  EXPECT_EQ(depth, 8);
  // Codes outside the table still have a record.
  EXPECT_STREQ(Format(0x08).name, "unknown");
  // Zero bits mark an unknown format, so callers can look up any byte without a failed lookup.
  EXPECT_EQ(Format(0x08).bits, 0);
  EXPECT_STREQ(Format(0xFF).name, "unknown");
  // V8U8 is another name for the same code, so the lookup returns G8B8's record.
  EXPECT_EQ(Format(fmt::V8U8).code, fmt::G8B8);
}

TEST_F(TextureTest, SwizzleOrderMatchesKnownOffsets) {
  struct Case {
    // Offsets worked out apart from both implementations. In 8x2, y has a single bit, so x's
    // second bit lands at offset bit 2 and (2, 0) is 4; in 16x1 the offset is simply x.
    u32 x, y, w, h, offset;
  } cases[] = {
      {1, 0, 4, 4, 1}, {0, 1, 4, 4, 2}, {1, 1, 4, 4, 3}, {2, 0, 4, 4, 4}, {3, 3, 4, 4, 15},
      {0, 2, 4, 4, 8}, {2, 0, 8, 2, 4}, {0, 1, 8, 2, 2}, {4, 1, 8, 2, 10}, {7, 1, 8, 2, 15},
      {0, 4, 2, 8, 8}, {1, 7, 2, 8, 15}, {5, 0, 16, 1, 5}, {0, 5, 1, 16, 5},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SwizzleOffset(c.x, c.y, 0, c.w, c.h, 1), c.offset) << c.x << "," << c.y << " in " << c.w << "x" << c.h;
  // Wide, tall and deep shapes make a dimension run out of bits before the others, where the
  // interleave changes its pattern.
  for (auto [w, h, d] : {std::tuple{8u, 8u, 1u}, {16u, 4u, 1u}, {2u, 32u, 1u}, {4u, 4u, 4u}, {8u, 2u, 4u}, {2u, 2u, 8u}}) {
    auto ref = RefSwizzleTable(w, h, d);
    for (u32 z = 0; z < d; ++z)
      for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x)
          ASSERT_EQ(SwizzleOffset(x, y, z, w, h, d), ref[(size_t(z) * h + y) * w + x]) << w << "x" << h << "x" << d;
  }
}

// Every format: a pattern written in the console's layout comes out as the expected pixels.
TEST_F(TextureTest, EveryFormatDecodesAKnownPattern) {
  u32 palette[256];
  // Alpha is mixed too, so a palette entry that loses its top byte fails the comparison.
  for (u32 i = 0; i < 256; ++i) palette[i] = Mix(i, 7, 7, 99);
  for (u32 code : FormatCodes()) {
    const FormatInfo& f = Format(code);
    SCOPED_TRACE(f.name);
    // Swizzled: wide and tall rectangles, and (colour formats) one of several tiles each way;
    // linear: odd sizes with padded rows, two wider than the 32 (16-bit) and 64 (8-bit) texels
    // converted at once.
    std::vector<std::pair<u32, u32>> sizes;
    if (f.compressed) sizes = {{8, 8}, {16, 4}};
    else if (f.swizzled) sizes = {{8, 4}, {4, 16}, {1, 1}, {32, 8}};
    else sizes = {{6, 5}, {13, 3}, {37, 3}, {70, 2}};
    if (f.swizzled && !f.depth) sizes.push_back({256, 128});
    for (auto [w, h] : sizes) {
      SCOPED_TRACE(testing::Message() << w << "x" << h);
      const u32 bytes = f.bits / 8;
      // A row is made longer than its texels: 37 texels of 2 bytes take (74 + 2) * 2 = 152 bytes,
      // rounded up to 192. A decoder that took the width for the pitch would read the second row
      // from the wrong place.
      u32 pitch = f.swizzled || f.compressed ? 0 : ((w * 2 + 2) * std::max(bytes, 1u) + 63) / 64 * 64;
      // Compressed sizes count 4x4 blocks of 8 or 16 bytes: 8x8 in the 8-byte class is 4 blocks,
      // 32 bytes. Linear sizes include the padding of the rows.
      u32 size = f.compressed ? (w / 4) * (h / 4) * (f.compressed == 1 ? 8 : 16) : f.swizzled ? w * h * bytes : pitch * h;
      u32 data = gputest::Alloc(size);
      u8* mem = gputest::Ptr(data);
      std::vector<u32> raw(size_t(w) * h);
      auto ref = f.swizzled ? RefSwizzleTable(w, h, 1) : std::vector<u32>();
      if (f.compressed) {
        // Arbitrary bytes will do, because blocks are expected to come out unchanged rather than
        // as pixels.
        for (u32 i = 0; i < size; ++i) mem[i] = u8(Mix(i, 1, 2, code));
      } else if (code == fmt::YUY2 || code == fmt::UYVY) {
        // Two pixels share four bytes here, so whole rows are filled with bytes and `raw` stays
        // unused; the expected pixels are later worked out from this memory.
        for (u32 y = 0; y < h; ++y)
          for (u32 i = 0; i < pitch; ++i) mem[y * pitch + i] = u8(Mix(i, y, 0, code));
      } else {
        for (u32 y = 0; y < h; ++y)
          for (u32 x = 0; x < w; ++x) {
            u32 t = Mix(x, y, 0, code);
            // A 4-byte texel needs no mask, and shifting a 32-bit value by 32 would be undefined.
            if (bytes < 4) t &= (1u << (8 * bytes)) - 1;
            // Kept in row order whatever the layout in memory, so the comparison below needs no
            // swizzle of its own.
            raw[y * w + x] = t;
            u32 at = f.swizzled ? ref[y * w + x] * bytes : y * pitch + x * bytes;
            Store(mem + at, t, bytes);
          }
      }
      u32 format_word = 0, size_word = 0;
      auto log2 = [](u32 v) { u32 n = 0; while ((1u << n) < v) ++n; return n; };
      // A linear texture states its size in the size word, the others state log2 sizes in the
      // format word and leave the size word 0. Describe is expected to tell them apart by that.
      if (f.swizzled || f.compressed) format_word = FormatWord(code, log2(w), log2(h));
      else format_word = FormatWord(code, 0, 0), size_word = SizeWord(w, h, pitch);
      u32 header = Header(kTypeTexture, data, format_word, size_word);

      TextureDesc desc;
      ASSERT_TRUE(Describe(header, desc));
      EXPECT_EQ(desc.data, data);
      EXPECT_EQ(desc.format, code);
      EXPECT_EQ(desc.width, w);
      EXPECT_EQ(desc.height, h);
      EXPECT_EQ(desc.linear, size_word ? 1 : 0);
      EXPECT_EQ(TotalSize(desc), size);
      std::vector<u8> out;
      u32 out_pitch = 0;
      DecodeLevel(desc, 0, 0, mem, code == fmt::P8 ? palette : nullptr, out, out_pitch);
      if (f.compressed) {
        u32 block = f.compressed == 1 ? 8 : 16;
        // The pitch counts a row of blocks, not of pixels: 16 texels across are 4 blocks, 32 or 64
        // bytes.
        EXPECT_EQ(out_pitch, w / 4 * block);
        ASSERT_EQ(out.size(), size);
        EXPECT_EQ(0, std::memcmp(out.data(), mem, size));  // blocks stay in their order
        continue;
      }
      // Decoded rows are packed at 4 bytes a pixel, so the padding of the source rows has to be
      // gone.
      ASSERT_EQ(out_pitch, w * 4);
      ASSERT_EQ(out.size(), size_t(w) * h * 4);
      for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x) {
          const u8* o = &out[(y * w + x) * 4];
          if (f.depth) {
            // Depth formats decode to one float per texel in place of four colour bytes.
            float v;
            std::memcpy(&v, o, 4);
            ASSERT_FLOAT_EQ(v, ExpectedDepth(code, raw[y * w + x])) << x << "," << y;
            continue;
          }
          Px e;
          if (code == fmt::YUY2 || code == fmt::UYVY) {
            // Finds the four bytes that hold x and its neighbour: x = 5 reads the group at byte 8
            // and takes its second brightness. YUY2 orders them Y, U, Y, V and UYVY orders them U,
            // Y, V, Y.
            const u8* pair = mem + y * pitch + (x / 2) * 4;
            bool yuy2 = code == fmt::YUY2;
            int Y = yuy2 ? pair[(x & 1) * 2] : pair[1 + (x & 1) * 2];
            e = yuy2 ? ExpectedYuv(Y, pair[1], pair[3]) : ExpectedYuv(Y, pair[0], pair[2]);
            // ExpectedYuv leaves alpha at 0, but these formats have none and decode as opaque.
            e.a = 255;
          } else {
            e = Expected(code, raw[y * w + x], palette);
          }
          ASSERT_EQ((Px{o[2], o[1], o[0], o[3]}.r), e.r) << x << "," << y;
          ASSERT_EQ(int(o[1]), e.g) << x << "," << y;
          ASSERT_EQ(int(o[0]), e.b) << x << "," << y;
          ASSERT_EQ(int(o[3]), e.a) << x << "," << y;
        }
    }
  }
}

TEST_F(TextureTest, MipLevelsCubeFacesAndVolumes) {
  // A8R8G8B8 16x8 with 5 levels: levels follow each other, each swizzled on its own.
  {
    const u32 w = 16, h = 8, levels = 5;
    u32 total = 0;
    // 128 + 32 + 8 + 2 + 1 texels, 684 bytes; a side that reaches 1 stays there while the other
    // goes on halving.
    for (u32 l = 0; l < levels; ++l) total += std::max(1u, w >> l) * std::max(1u, h >> l) * 4;
    u32 data = gputest::Alloc(total);
    u32 header = Header(kTypeTexture, data, FormatWord(fmt::A8R8G8B8, 4, 3, levels), 0);
    TextureDesc d;
    ASSERT_TRUE(Describe(header, d));
    EXPECT_EQ(d.levels, levels);
    EXPECT_EQ(TotalSize(d), total);
    u32 offset = 0;
    for (u32 l = 0; l < levels; ++l) {
      u32 lw = std::max(1u, w >> l), lh = std::max(1u, h >> l);
      auto ref = RefSwizzleTable(lw, lh, 1);
      // The level number goes into the pattern, so texels taken from another level do not match.
      for (u32 y = 0; y < lh; ++y)
        for (u32 x = 0; x < lw; ++x) Store(gputest::Ptr(data) + offset + ref[y * lw + x] * 4, Mix(x, y, l, 5), 4);
      LevelSpan s = LevelLayout(d, l, 0);
      EXPECT_EQ(s.offset, offset);
      std::vector<u8> out;
      u32 pitch;
      DecodeLevel(d, l, 0, gputest::Ptr(data), nullptr, out, pitch);
      ASSERT_EQ(out.size(), size_t(lw) * lh * 4);
      for (u32 y = 0; y < lh; ++y)
        for (u32 x = 0; x < lw; ++x) {
          u32 v;
          std::memcpy(&v, &out[(y * lw + x) * 4], 4);
          ASSERT_EQ(v, Mix(x, y, l, 5)) << "level " << l;
        }
      offset += lw * lh * 4;
    }
    // Levels past the description decode to zeros.
    std::vector<u8> out;
    u32 pitch;
    DecodeLevel(d, 7, 0, gputest::Ptr(data), nullptr, out, pitch);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](u8 b) { return b == 0; }));
  }
  // Cube of 8x8 L8 with 2 levels: faces are 80 bytes, each padded to 128.
  {
    u32 data = gputest::Alloc(6 * 128);
    u32 header = Header(kTypeTexture, data, FormatWord(fmt::L8, 3, 3, 2, 0, true), 0);
    TextureDesc d;
    ASSERT_TRUE(Describe(header, d));
    EXPECT_EQ(d.cube, 1);
    EXPECT_EQ(TextureKind(d), 3);
    // Padding lies between faces, so the last one adds just its 64 + 16 bytes: 720 in total.
    EXPECT_EQ(TotalSize(d), 5 * 128 + 80u);
    for (u32 face = 0; face < 6; ++face) {
      EXPECT_EQ(LevelLayout(d, 1, face).offset, face * 128 + 64u);
      // A different value per face shows that both the face and the level offset are applied; L8
      // repeats it in the blue byte, out[0].
      gputest::Ptr(data)[face * 128 + 64] = u8(10 + face);  // texel (0, 0) of level 1
      std::vector<u8> out;
      u32 pitch;
      DecodeLevel(d, 1, face, gputest::Ptr(data), nullptr, out, pitch);
      ASSERT_EQ(out.size(), 4u * 4 * 4);
      EXPECT_EQ(out[0], 10 + face);
    }
  }
  // Volume 4x4x4 X8R8G8B8: three-way interleave, slices come out one after another.
  {
    // Depth halves along with width and height: 64, 8 and 1 texels of 4 bytes.
    u32 data = gputest::Alloc(4 * 4 * 4 * 4 + 2 * 2 * 2 * 4 + 4);
    u32 header = Header(kTypeTexture, data, FormatWord(fmt::X8R8G8B8, 2, 2, 3, 2), 0);
    TextureDesc d;
    ASSERT_TRUE(Describe(header, d));
    EXPECT_EQ(d.depth, 4u);
    EXPECT_EQ(TextureKind(d), 2);
    EXPECT_EQ(TotalSize(d), 256u + 32 + 4);
    auto ref = RefSwizzleTable(4, 4, 4);
    for (u32 z = 0; z < 4; ++z)
      for (u32 y = 0; y < 4; ++y)
        for (u32 x = 0; x < 4; ++x) Store(gputest::Ptr(data) + ref[(z * 4 + y) * 4 + x] * 4, x | y << 8 | z << 16, 4);
    std::vector<u8> out;
    u32 pitch;
    DecodeLevel(d, 0, 0, gputest::Ptr(data), nullptr, out, pitch);
    ASSERT_EQ(out.size(), 256u);
    for (u32 z = 0; z < 4; ++z)
      for (u32 y = 0; y < 4; ++y)
        for (u32 x = 0; x < 4; ++x) {
          const u8* o = &out[((z * 4 + y) * 4 + x) * 4];
          ASSERT_EQ(o[0], x);
          ASSERT_EQ(o[1], y);
          ASSERT_EQ(o[2], z);
          ASSERT_EQ(o[3], 255);
        }
  }
  // DXT1 with a level below one block: each level is at least one 8-byte block.
  {
    u32 data = gputest::Alloc(4096);
    u32 header = Header(kTypeTexture, data, FormatWord(fmt::DXT1, 3, 3, 4), 0);
    TextureDesc d;
    ASSERT_TRUE(Describe(header, d));
    // 8x8 is four blocks; 4x4, 2x2 and 1x1 take one block each, 56 bytes together.
    EXPECT_EQ(TotalSize(d), 32u + 8 + 8 + 8);
    std::vector<u8> out;
    u32 pitch;
    DecodeLevel(d, 3, 0, gputest::Ptr(data), nullptr, out, pitch);
    EXPECT_EQ(pitch, 8u);
    EXPECT_EQ(out.size(), 8u);
  }
}

TEST_F(TextureTest, PalettesWithoutPaletteAndUnknownFormats) {
  u32 data = gputest::Alloc(64);
  for (u32 i = 0; i < 64; ++i) gputest::Ptr(data)[i] = u8(i);
  TextureDesc d;
  ASSERT_TRUE(Describe(Header(kTypeTexture, data, FormatWord(fmt::P8, 3, 3), 0), d));
  std::vector<u8> out;
  u32 pitch;
  DecodeLevel(d, 0, 0, gputest::Ptr(data), nullptr, out, pitch);  // no palette: transparent black
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](u8 b) { return b == 0; }));
  ASSERT_TRUE(Describe(Header(kTypeTexture, data, FormatWord(0x09, 2, 2), 0), d));
  // Describe accepts a code that has no size in memory, and the decoder still returns a full 4x4
  // image, so a caller gets something it can upload.
  EXPECT_EQ(TotalSize(d), 0u);
  DecodeLevel(d, 0, 0, gputest::Ptr(data), nullptr, out, pitch);
  EXPECT_EQ(out.size(), 4u * 4 * 4);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](u8 b) { return b == 0; }));
}

TEST_F(TextureTest, DescribeRefusesWhatIsNoTextureOrCannotBe) {
  // The line counts further down assume that nothing logged earlier is left.
  gputest::ClearLog();
  EXPECT_FALSE(Describe(0, *std::make_unique<TextureDesc>()));
  TextureDesc d;
  u32 data = gputest::Alloc(4096);
  // A vertex buffer, a palette: not pixel containers.
  EXPECT_FALSE(Describe(Header(kTypeVertexBuffer, data, 0, 0), d));
  EXPECT_FALSE(Describe(Header(kTypePalette, data, 0, 0), d));
  // A surface is a pixel container.
  EXPECT_TRUE(Describe(Header(kTypeSurface, data, FormatWord(fmt::LinA8R8G8B8, 0, 0), SizeWord(16, 16, 64)), d));
  // A header in memory that is not there.
  EXPECT_FALSE(Describe(0x7FFF0000, d));
  // Impossible sizes: 8192 wide; a pitch shorter than a row; a cube that is not square;
  // a volume of more than the console's memory.
  EXPECT_FALSE(Describe(Header(kTypeTexture, data, FormatWord(fmt::A8R8G8B8, 13, 2), 0), d));
  // 100 texels of 4 bytes need 400 bytes a row, more than the pitch of 64.
  EXPECT_FALSE(Describe(Header(kTypeTexture, data, FormatWord(fmt::LinA8R8G8B8, 0, 0), SizeWord(100, 4, 64)), d));
  EXPECT_FALSE(Describe(Header(kTypeTexture, data, FormatWord(fmt::A8R8G8B8, 3, 2, 1, 0, true), 0), d));
  // 4096 x 4096 x 512 texels of 4 bytes are 2^35 bytes, which a 32-bit product would wrap to 0, so
  // the size has to be checked in wider arithmetic.
  EXPECT_FALSE(Describe(Header(kTypeTexture, data, FormatWord(fmt::A8R8G8B8, 12, 12, 1, 9), 0), d));
  // Texels running past committed memory: 64x64x4 = 16 KiB where only 4 KiB are there.
  u32 short_block = gputest::Alloc(8192);
  // The first page stays, so looking at the start address alone would not reveal the gap.
  gputest::Decommit(short_block + 4096, 4096);
  EXPECT_FALSE(Describe(Header(kTypeTexture, short_block, FormatWord(fmt::A8R8G8B8, 6, 6), 0), d));
  // A texture whose pages were freed.
  u32 freed = gputest::Alloc(4096);
  u32 fh = Header(kTypeTexture, freed, FormatWord(fmt::A8R8G8B8, 4, 4), 0);
  // Accepted while the page is there and refused below once it is gone: memory is checked on each
  // call, not remembered per header.
  EXPECT_TRUE(Describe(fh, d));
  gputest::Decommit(freed, 4096);
  EXPECT_FALSE(Describe(fh, d));
  auto log = gputest::Log();
  int impossible = 0, missing = 0;
  for (auto& l : log) {
    impossible += l.find("with an impossible size left out") != std::string::npos;
    missing += l.find("is not in memory, left out") != std::string::npos;
  }
  // The four are the impossible sizes above. The two missing ones are the short block and the
  // freed page; the unreadable header at 0x7FFF0000 is refused without this line.
  EXPECT_EQ(impossible, 4);
  EXPECT_EQ(missing, 2);
  // The counts are bounded: many more bad headers add no lines past eight of a kind.
  for (int i = 0; i < 20; ++i) Describe(fh, d);
  // Twenty more refusals on top of the two would make at least 22 lines if nothing held them back.
  missing = 0;
  for (auto& l : gputest::WholeLog()) missing += l.find("is not in memory, left out") != std::string::npos;
  EXPECT_EQ(missing, 8);
}

TEST_F(TextureTest, LevelCountsAreHeldToTheChain) {
  u32 data = gputest::Alloc(8192);
  TextureDesc d;
  // Fifteen levels are asked for, but halving the longer side, 8, reaches 1 after three steps,
  // which leaves four levels.
  ASSERT_TRUE(Describe(Header(kTypeTexture, data, FormatWord(fmt::L8, 3, 2, 15), 0), d));
  EXPECT_EQ(d.levels, 4u);  // 8x4, 4x2, 2x1, 1x1
  // A count of 0 still describes the base level.
  ASSERT_TRUE(Describe(Header(kTypeTexture, data, FormatWord(fmt::L8, 3, 2, 0), 0), d));
  EXPECT_EQ(d.levels, 1u);
}

TEST_F(TextureTest, SurfaceSizeAndPitch) {
  u32 data = gputest::Alloc(4096);
  Surface s;
  u32 w, h;
  // A surface without a header falls back to 640x480.
  SurfaceSize(s, w, h);
  EXPECT_EQ(w, 640u);
  EXPECT_EQ(h, 480u);
  s.header = Header(kTypeSurface, data, FormatWord(fmt::LinA8R8G8B8, 0, 0), SizeWord(320, 240, 1280));
  s.size = SizeWord(320, 240, 1280);
  SurfaceSize(s, w, h);
  EXPECT_EQ(w, 320u);
  EXPECT_EQ(h, 240u);
  s.size = 0;
  // With the size word at 0 the log2 sizes apply: 7 and 6 give 128x64. The header in memory still
  // says 320x240, so the result shows that the Surface's own fields are used.
  s.format = FormatWord(fmt::A8R8G8B8, 7, 6);
  SurfaceSize(s, w, h);
  EXPECT_EQ(w, 128u);
  EXPECT_EQ(h, 64u);
  // The type is read from the header, so the fallback returns although s.format still describes
  // 128x64.
  s.header = Header(kTypeIndexBuffer, data, 0, 0);  // not a surface
  SurfaceSize(s, w, h);
  EXPECT_EQ(w, 640u);
  EXPECT_EQ(h, 480u);
  EXPECT_EQ(GuestPitch(640), 2560u);
  EXPECT_EQ(GuestPitch(1), 64u);
  // 17 pixels of 4 bytes are 68 bytes, just past one 64-byte unit, so two are needed.
  EXPECT_EQ(GuestPitch(17), 128u);
  EXPECT_EQ(GuestPitch(16), 64u);
}

TEST_F(TextureTest, DirtyEpochsGrowAndCoverViews) {
  EXPECT_EQ(DirtyEpoch(0x12345000), 0u);
  // From 0x12345010 the range ends at 0x1234700F, so it touches three pages, the last by 16 bytes;
  // the page at 0x12348000 stays at 0.
  MarkDirty(0x12345010, 0x2000);
  u64 e = DirtyEpoch(0x12345000);
  EXPECT_GT(e, 0u);
  EXPECT_EQ(DirtyEpoch(0x12347FFF), e);
  EXPECT_EQ(DirtyEpoch(0x12348000), 0u);
  // One byte is enough to raise its page, and the other pages of the earlier range keep their
  // epoch.
  MarkDirty(0x12347000, 1);
  EXPECT_GT(DirtyEpoch(0x12347000), e);
  EXPECT_EQ(DirtyEpoch(0x12345000), e);
  // The two views of physical memory and the physical address are one page.
  MarkDirty(0xF0100000, 4);
  EXPECT_EQ(DirtyEpoch(0x80100000), DirtyEpoch(0xF0100000));
  EXPECT_EQ(DirtyEpoch(0x00100000), DirtyEpoch(0xF0100000));
}

TEST_F(TextureTest, CopySurfaceMemory) {
  // Linear 8x4 32-bit into a swizzled 8x8 32-bit surface, one rectangle to a point.
  u32 a = gputest::Alloc(4096), b = gputest::Alloc(4096);
  // A row holds 32 bytes of pixels in a pitch of 64. Pixel i is 0x1000 + i, so a copied value
  // tells where it came from.
  for (u32 i = 0; i < 8 * 4; ++i) Store(gputest::Ptr(a) + (i / 8) * 64 + (i % 8) * 4, 0x1000 + i, 4);
  // The format and size fields are 0 in both surfaces, so the copy has to take the layout from the
  // headers in memory.
  Surface src{Header(kTypeSurface, a, FormatWord(fmt::LinA8R8G8B8, 0, 0), SizeWord(8, 4, 64)), a, 0, 0};
  Surface dst{Header(kTypeSurface, b, FormatWord(fmt::A8R8G8B8, 3, 3), 0), b, 0, 0};
  u32 arrays = gputest::Alloc(64);
  // The rectangle is left, top, right, bottom with the last two exclusive. At (6, 7) in an 8x8
  // surface, two columns and one row are left for it.
  i32 rect[4] = {1, 1, 4, 3}, point[2] = {6, 7};  // 3x2, clipped to 2x1 at the destination
  std::memcpy(gputest::Ptr(arrays), rect, 16);
  std::memcpy(gputest::Ptr(arrays + 16), point, 8);
  // Taken before the copy, because the test wants the destination's epoch to rise, which is how a
  // cached texture can be seen to be stale.
  u64 before = DirtyEpoch(b);
  ASSERT_TRUE(CopySurfaceMemory(src, dst, 1, arrays, arrays + 16));
  EXPECT_GT(DirtyEpoch(b), before);
  auto ref = RefSwizzleTable(8, 8, 1);
  auto at = [&](u32 x, u32 y) {
    u32 v;
    std::memcpy(&v, gputest::Ptr(b) + ref[y * 8 + x] * 4, 4);
    return v;
  };
  // Source pixel (1, 1) is number 9 and (2, 1) is number 10; they land side by side at the point.
  EXPECT_EQ(at(6, 7), 0x1000u + 1 * 8 + 1);
  EXPECT_EQ(at(7, 7), 0x1000u + 1 * 8 + 2);
  // The neighbours to the left and above show that nothing was written outside the clipped
  // rectangle.
  EXPECT_EQ(at(5, 7), 0u);
  EXPECT_EQ(at(6, 6), 0u);
  // The whole surface without rectangles.
  ASSERT_TRUE(CopySurfaceMemory(src, dst, 0, 0, 0));
  EXPECT_EQ(at(0, 0), 0x1000u);
  // The source has four rows, so its last pixel, number 31, lands at (7, 3) of the taller
  // destination.
  EXPECT_EQ(at(7, 3), 0x1000u + 31);
  // Refused: no header, different texel sizes, compressed.
  EXPECT_FALSE(CopySurfaceMemory(Surface{}, dst, 0, 0, 0));
  Surface l8{Header(kTypeSurface, a, FormatWord(fmt::LinL8, 0, 0), SizeWord(8, 4, 64)), a, 0, 0};
  // One byte a texel against four: the copy moves texels and does not convert them.
  EXPECT_FALSE(CopySurfaceMemory(l8, dst, 0, 0, 0));
  Surface dxt{Header(kTypeTexture, a, FormatWord(fmt::DXT1, 3, 2), 0), a, 0, 0};
  // Refused even between equal formats, since a block has no single texel to move.
  EXPECT_FALSE(CopySurfaceMemory(dxt, dxt, 0, 0, 0));
  // Rectangle arrays outside memory.
  EXPECT_FALSE(CopySurfaceMemory(src, dst, 4, 0x7FFF0000, 0));
}

TEST_F(TextureTest, MoviePlacement) {
  MoviePlacement p = PlaceMovie(1, 0, 16.0f / 9);
  EXPECT_TRUE(p.fill);
  p = PlaceMovie(2, 0);
  EXPECT_FALSE(p.fill);
  EXPECT_FLOAT_EQ(p.aspect, 4.0f / 3);
  EXPECT_FLOAT_EQ(p.h, 1.0f);
  p = PlaceMovie(3, 2, 16.0f / 9);
  EXPECT_FLOAT_EQ(p.aspect, 16.0f / 9);
  // A 16:9 picture takes (4/3) / (16/9) = 0.75 of the height of a 4:3 frame, and centring leaves
  // 0.125 above it.
  EXPECT_FLOAT_EQ(p.h, 0.75f);
  EXPECT_FLOAT_EQ(p.v, 0.125f);
  p = PlaceMovie(0, 2);  // auto, a 4:3 movie
  EXPECT_FLOAT_EQ(p.aspect, 4.0f / 3);
  // Auto, fitted: the default widest aspect is 16:9; zoom and bottom from the switches.
  p = PlaceMovie(0, 0, 21.0f / 9);
  EXPECT_FLOAT_EQ(p.aspect, 16.0f / 9);
  EXPECT_FLOAT_EQ(p.h, 0.75f);
  g_movie_fit_max = 4.0f;  // held to 21:9 and to the frame
  p = PlaceMovie(0, 0, 2.0f);
  EXPECT_FLOAT_EQ(p.aspect, 2.0f);
  g_movie_fit_zoom = 5.0f;  // held to 2
  g_movie_fit_bottom = 11.0f / 12;
  p = PlaceMovie(0, 0, 16.0f / 9);
  // A zoom of 2 halves both sides: the width from 1 to 0.5 and the height from 0.75 to 0.375. The
  // bottom switch then sets where the lower edge lies, in place of centring.
  EXPECT_FLOAT_EQ(p.w, 0.5f);
  EXPECT_FLOAT_EQ(p.h, 0.375f);
  EXPECT_FLOAT_EQ(p.v + p.h, 11.0f / 12);
  // These are globals, so they are put back for tests that run later in the same program.
  g_movie_fit_max = 16.0f / 9, g_movie_fit_zoom = 1.0f, g_movie_fit_bottom = 0.0f;
}

namespace {

// Pixels written back into a surface of a format and read again are the colour they were, as
// far as the format holds it: exact for the 32-bit formats, to the nearest step of each channel
// for the 16-bit colour formats. Formats without a writer write nothing.
TEST(SurfaceTexels, WrittenAndReadAgain) {
  struct Case {
    u32 code;
    int bits_r, bits_g, bits_b, bits_a;  // 0 bits: the channel reads back as 255 (no alpha)
  } cases[] = {
      {fmt::A8R8G8B8, 8, 8, 8, 8},    {fmt::LinA8R8G8B8, 8, 8, 8, 8}, {fmt::X8R8G8B8, 8, 8, 8, 0},
      {fmt::A8B8G8R8, 8, 8, 8, 8},    {fmt::LinB8G8R8A8, 8, 8, 8, 8}, {fmt::R8G8B8A8, 8, 8, 8, 8},
      {fmt::R5G6B5, 5, 6, 5, 0},      {fmt::LinX1R5G5B5, 5, 5, 5, 0}, {fmt::A1R5G5B5, 5, 5, 5, 1},
      {fmt::LinA4R4G4B4, 4, 4, 4, 4}, {fmt::R6G5B5, 6, 5, 5, 0},      {fmt::R5G5B5A1, 5, 5, 5, 1},
      {fmt::LinR4G4B4A4, 4, 4, 4, 4},
  };
  // Bytes in the order b, g, r, a. Between them they hold both ends of the range, values in the
  // middle, and alphas of 255, 64 and 0.
  const u8 colours[3][4] = {{0x99, 0x66, 0x33, 0xFF}, {0x00, 0x80, 0xFF, 0x40}, {0x12, 0xEE, 0x7F, 0x00}};
  for (auto& c : cases) {
    for (auto& bgra : colours) {
      // 0xCC is a filler that shows which bytes the encoder wrote.
      u8 texel[4] = {0xCC, 0xCC, 0xCC, 0xCC}, back[4];
      ASSERT_TRUE(EncodeTexel(c.code, bgra, texel)) << Format(c.code).name;
      if (Format(c.code).bits == 16) {
        EXPECT_EQ(texel[2], 0xCC) << "a 16-bit texel is two bytes";
      }
      DecodeTexel(c.code, texel, back);
      // Reordered to b, g, r, a, to match the bytes of `back`.
      const int bits[4] = {c.bits_b, c.bits_g, c.bits_r, c.bits_a};
      for (int i = 0; i < 4; ++i) {
        if (bits[i] == 0) {
          EXPECT_EQ(back[i], 255) << Format(c.code).name << " channel " << i;
          continue;
        }
        // Half a step of the channel plus one for rounding: 5 bits give 255 / 31 = 8, halved to 4,
        // so 5; 4 bits give 9. Eight bits have to match exactly. A single bit can be up to 127
        // away from the nearer of 0 and 255.
        const int step = bits[i] == 8 ? 0 : 255 / ((1 << bits[i]) - 1) / 2 + 1;
        EXPECT_NEAR(back[i], bgra[i], bits[i] == 1 ? 127 : step) << Format(c.code).name << " channel " << i;
      }
    }
  }
  for (u32 code : {fmt::L8, fmt::A8L8, fmt::DXT1, fmt::P8, fmt::YUY2, fmt::G8B8, fmt::L16}) {
    u8 texel[4] = {0xCC, 0xCC, 0xCC, 0xCC};
    const u8 bgra[4] = {1, 2, 3, 4};
    // A refused format has to leave the texel as it was, so a caller can ignore the result without
    // damaging the surface.
    EXPECT_FALSE(EncodeTexel(code, bgra, texel)) << Format(code).name;
    EXPECT_EQ(texel[0], 0xCC) << Format(code).name;
  }
}

}  // namespace
