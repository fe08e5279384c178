// The texture rules apart from Direct3D: the hash against a reference written from its
// definition, layouts, decoding, replacement names and their list, DDS checks in their order,
// the mip chain, the texture table and the replacement cache.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "reference_hash.h"
#include "texture_rules.h"

namespace {

uint64_t Fnv1a(const std::vector<uint8_t>& bytes) {
  uint64_t x = 0xCBF29CE484222325ull;
  for (uint8_t b : bytes) x = (x ^ b) * 0x100000001B3ull;
  return x;
}

void Put32(std::vector<uint8_t>& f, size_t at, uint32_t v) { std::memcpy(&f[at], &v, 4); }

// A DDS header: DXT or A8R8G8B8, and room for `dataBytes` after it.
std::vector<uint8_t> Dds(uint32_t w, uint32_t h, uint32_t fourCC, uint32_t mips, size_t dataBytes) {
  std::vector<uint8_t> f(128 + dataBytes, 0);
  std::memcpy(&f[0], "DDS ", 4);
  Put32(f, 4, 124);
  Put32(f, 8, 0x1007 | (mips ? 0x20000 : 0));
  Put32(f, 12, h);
  Put32(f, 16, w);
  Put32(f, 28, mips);
  Put32(f, 76, 32);
  if (fourCC) {
    Put32(f, 80, 4);
    Put32(f, 84, fourCC);
  } else {
    Put32(f, 80, 0x41);
    Put32(f, 88, 32);
    Put32(f, 92, 0x00FF0000), Put32(f, 96, 0x0000FF00), Put32(f, 100, 0x000000FF), Put32(f, 104, 0xFF000000);
  }
  return f;
}

}  // namespace

TEST(TextureHash, RowsOfEightBytesThenTheRest) {
  // 4 x 4 A8R8G8B8: four rows of 16 bytes (two steps each), at a pitch with padding.
  std::vector<std::vector<uint8_t>> rows(4, std::vector<uint8_t>(16));
  std::vector<uint8_t> bits(4 * 32, 0xEE);
  for (int r = 0; r < 4; ++r)
    for (int i = 0; i < 16; ++i) bits[r * 32 + i] = rows[r][i] = static_cast<uint8_t>(r * 16 + i * 7 + 1);
  TextureLayout l;
  ASSERT_TRUE(TextureLayoutOf(kFormatA8R8G8B8, 4, 4, &l));
  EXPECT_EQ(l.rows, 4u);
  EXPECT_EQ(l.rowBytes, 16u);
  uint64_t h = TextureHash(4, 4, kFormatA8R8G8B8, bits.data(), 32, l);
  EXPECT_EQ(h, ReferenceTextureHash(4, 4, kFormatA8R8G8B8, rows));
  std::vector<uint8_t> all;
  for (const auto& r : rows) all.insert(all.end(), r.begin(), r.end());
  EXPECT_NE(h, Fnv1a(all));  // not the library hash

  // 8 x 4 DXT1: one row of two 8-byte blocks.
  ASSERT_TRUE(TextureLayoutOf(kFormatDxt1, 8, 4, &l));
  EXPECT_EQ(l.rows, 1u);
  EXPECT_EQ(l.rowBytes, 16u);
  std::vector<uint8_t> dxt(16);
  for (int i = 0; i < 16; ++i) dxt[i] = static_cast<uint8_t>(0xA0 + i);
  EXPECT_EQ(TextureHash(8, 4, kFormatDxt1, dxt.data(), 16, l), ReferenceTextureHash(8, 4, kFormatDxt1, {dxt}));

  // 3 x 1 R8G8B8: 9 bytes, one step and one byte.
  ASSERT_TRUE(TextureLayoutOf(20, 3, 1, &l));
  std::vector<uint8_t> rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(TextureHash(3, 1, 20, rgb.data(), 9, l), ReferenceTextureHash(3, 1, 20, {rgb}));
}

TEST(TextureHash, FormatsAndLayouts) {
  struct Case {
    uint32_t format;
    bool hashed;
    uint32_t rowBytes;  // of a 10 x 10 texture
    uint32_t rows;
  };
  const Case cases[] = {{20, true, 30, 10}, {21, true, 40, 10}, {22, true, 40, 10}, {23, true, 20, 10},
                        {24, true, 20, 10}, {25, true, 20, 10}, {26, true, 20, 10}, {28, true, 10, 10},
                        {30, true, 20, 10}, {50, true, 10, 10}, {51, true, 20, 10}, {kFormatDxt1, true, 24, 3},
                        {FourCC('D', 'X', 'T', '2'), true, 48, 3}, {kFormatDxt3, true, 48, 3},
                        {FourCC('D', 'X', 'T', '4'), true, 48, 3}, {kFormatDxt5, true, 48, 3},
                        {32, false, 0, 0}, {FourCC('D', 'X', 'T', '6'), false, 0, 0}, {FourCC('A', 'T', 'I', '2'), false, 0, 0}};
  for (const Case& c : cases) {
    TextureLayout l;
    EXPECT_EQ(TextureLayoutOf(c.format, 10, 10, &l), c.hashed) << std::hex << c.format;
    if (!c.hashed) continue;
    EXPECT_EQ(l.rowBytes, c.rowBytes) << std::hex << c.format;
    EXPECT_EQ(l.rows, c.rows) << std::hex << c.format;
  }
}

TEST(TextureDecode, EveryFormatToRgba) {
  struct Case {
    uint32_t format;
    std::vector<uint8_t> pixel;
    uint8_t rgba[4];
  };
  const Case cases[] = {
      {20, {0x30, 0x20, 0x10}, {0x10, 0x20, 0x30, 255}},
      {21, {0x30, 0x20, 0x10, 0x40}, {0x10, 0x20, 0x30, 0x40}},
      {22, {0x30, 0x20, 0x10, 0x40}, {0x10, 0x20, 0x30, 255}},
      {23, {0x1F, 0xF8}, {255, 0, 255, 255}},       // 11111 000000 11111
      {23, {0xE0, 0x07}, {0, 255, 0, 255}},
      {24, {0x1F, 0x7C}, {255, 0, 255, 255}},       // x 11111 00000 11111
      {25, {0x10, 0x02}, {0, 131, 131, 0}},         // bit 15 clear: 0 alpha; 5-bit 16 x 255 / 31 = 131
      {25, {0x00, 0x80}, {0, 0, 0, 255}},
      {26, {0x21, 0x43}, {0x33, 0x22, 0x11, 0x44}},  // A4 R4 G4 B4 = 4, 3, 2, 1
      {28, {0x7F}, {255, 255, 255, 0x7F}},
      {30, {0x21, 0xF3}, {0x33, 0x22, 0x11, 255}},
      {50, {0x66}, {0x66, 0x66, 0x66, 255}},
      {51, {0x66, 0x99}, {0x66, 0x66, 0x66, 0x99}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(DecodeToRgba(c.format, 1, 1, c.pixel.data(), c.pixel.size(), &rgba)) << c.format;
    EXPECT_EQ(std::vector<uint8_t>(rgba.begin(), rgba.end()), std::vector<uint8_t>(c.rgba, c.rgba + 4)) << c.format;
  }

  // DXT1: four colours when c0 > c1; three and transparent black otherwise.
  std::vector<uint8_t> four = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4};  // red, blue; indices 0 1 2 3
  std::vector<uint8_t> rgba;
  ASSERT_TRUE(DecodeToRgba(kFormatDxt1, 4, 4, four.data(), 8, &rgba));
  const uint8_t red[4] = {255, 0, 0, 255}, blue[4] = {0, 0, 255, 255}, twoThirds[4] = {170, 0, 85, 255};
  EXPECT_EQ(std::memcmp(&rgba[0], red, 4), 0);
  EXPECT_EQ(std::memcmp(&rgba[4], blue, 4), 0);
  EXPECT_EQ(std::memcmp(&rgba[8], twoThirds, 4), 0);
  std::vector<uint8_t> three = {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0xE4, 0xE4, 0xE4};  // blue < red
  ASSERT_TRUE(DecodeToRgba(kFormatDxt1, 4, 4, three.data(), 8, &rgba));
  const uint8_t half[4] = {127, 0, 127, 255}, none[4] = {0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(&rgba[8], half, 4), 0);
  EXPECT_EQ(std::memcmp(&rgba[12], none, 4), 0);
  // DXT3's explicit alpha; DXT5's interpolated alpha in both of its modes; a 2 x 2 texture
  // takes the block's top-left corner.
  std::vector<uint8_t> dxt3(16, 0);
  dxt3[0] = 0xF3;  // texel 0: 3 x 17, texel 1: 15 x 17
  ASSERT_TRUE(DecodeToRgba(kFormatDxt3, 2, 2, dxt3.data(), 16, &rgba));
  ASSERT_EQ(rgba.size(), 16u);
  EXPECT_EQ(rgba[3], 51);
  EXPECT_EQ(rgba[7], 255);
  std::vector<uint8_t> dxt5 = {200, 100, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // texel 0 code 0, texel 1 code 1
  dxt5[2] = 0x08 | 0x10;  // texel 0: code 0 (200), texel 1: code 3 (a0 > a1: (5 x 200 + 2 x 100) / 7)
  ASSERT_TRUE(DecodeToRgba(kFormatDxt5, 4, 4, dxt5.data(), 16, &rgba));
  EXPECT_EQ(rgba[3], 200);
  EXPECT_EQ(rgba[7], (5 * 200 + 2 * 100) / 7);
  std::vector<uint8_t> six = {100, 200, 0x3E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // codes 6 then 7
  ASSERT_TRUE(DecodeToRgba(kFormatDxt5, 4, 4, six.data(), 16, &rgba));
  EXPECT_EQ(rgba[3], 0);
  EXPECT_EQ(rgba[7], 255);
  EXPECT_FALSE(DecodeToRgba(32, 1, 1, six.data(), 4, &rgba));
}

TEST(Replacements, NamesAndTheirList) {
  struct Name {
    const char* name;
    bool valid;
    uint64_t hash;
    bool dds;
  };
  const Name names[] = {
      {"256x256_0123456789abcdef.png", true, 0x0123456789ABCDEFull, false},
      {"256x256_0123456789ABCDEF.DDS", true, 0x0123456789ABCDEFull, true},
      {"x_0123456789abcdef.png", true, 0x0123456789ABCDEFull, false},  // the prefix is not examined
      {"x_0123456789abcdeg.png", false, 0, false},                     // g is no hex digit
      {"0123456789abcdef.png", true, 0x0123456789ABCDEFull, false},   // 20 characters
      {"123456789abcdef.png", false, 0, false},
      {"256x256_0123456789abcdef.jpg", false, 0, false},
      {"256x256_0123456789abcdef.png.txt", false, 0, false},
  };
  for (const Name& n : names) {
    uint64_t hash = 0;
    bool dds = false;
    EXPECT_EQ(ParseReplacementName(n.name, &hash, &dds), n.valid) << n.name;
    if (!n.valid) continue;
    EXPECT_EQ(hash, n.hash) << n.name;
    EXPECT_EQ(dds, n.dds) << n.name;
  }
  EXPECT_EQ(ReplacementBaseName(4, 4, 0x00AB00CD00EF0012ull), "4x4_00ab00cd00ef0012");

  // A PNG and a DDS of one picture become one entry; another folder's file of the same hash is
  // dropped; the list is sorted by hash.
  std::vector<Replacement> list = {
      {0x0123456789ABCDEFull, "r\\b\\256x256_0123456789abcdef", true, false},
      {0x0123456789ABCDEFull, "r\\B\\256X256_0123456789ABCDEF", false, true},
      {0x0123456789ABCDEFull, "r\\c\\256x256_0123456789abcdef", true, false},
      {0x10ull, "r\\16x16_0000000000000010", true, false},
      {0xFFFFFFFF00000000ull, "r\\high_ffffffff00000000", true, false},
  };
  SortReplacements(&list);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].hash, 0x10ull);
  EXPECT_EQ(list[1].hash, 0x0123456789ABCDEFull);
  EXPECT_TRUE(list[1].png && list[1].dds) << list[1].path;
  EXPECT_EQ(list[1].path.substr(0, 4), "r\\b\\");  // the first of the two
  EXPECT_EQ(list[2].hash, 0xFFFFFFFF00000000ull);
  ASSERT_NE(FindReplacement(list, 0x0123456789ABCDEFull), nullptr);
  EXPECT_EQ(FindReplacement(list, 0x0123456789ABCDEFull)->hash, 0x0123456789ABCDEFull);
  EXPECT_EQ(FindReplacement(list, 0x11ull), nullptr);
}

TEST(Replacements, DdsChecksInTheirOrder) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    const char* failure;
  };
  std::vector<uint8_t> notDds = Dds(64, 64, kFormatDxt1, 0, 2048);
  notDds[0] = 'X';
  std::vector<uint8_t> cube = Dds(64, 64, kFormatDxt1, 0, 2048);
  Put32(cube, 112, 0x200 | 0xFE00);
  std::vector<uint8_t> masks = Dds(64, 64, 0, 0, 64 * 64 * 4);
  Put32(masks, 92, 0x000000FF);
  std::vector<uint8_t> noAlpha = Dds(64, 64, 0, 0, 64 * 64 * 4);
  Put32(noAlpha, 80, 0x40);
  const char* unsupported = "unsupported format (use DXT1, DXT3, DXT5 or A8R8G8B8)";
  const Case cases[] = {
      {"DXT1", Dds(64, 64, kFormatDxt1, 0, 2048), nullptr},
      {"A8R8G8B8", Dds(64, 64, 0, 0, 64 * 64 * 4), nullptr},
      {"no magic", notDds, "not a DDS file"},
      {"a cube map", cube, "cube maps are not used"},
      {"DXT2", Dds(64, 64, FourCC('D', 'X', 'T', '2'), 0, 4096), unsupported},
      {"other masks", masks, unsupported},
      {"RGB without alpha", noAlpha, unsupported},
      {"too wide", Dds(8192, 64, kFormatDxt1, 0, 2048), "bad size"},
      {"no height", Dds(64, 0, kFormatDxt1, 0, 2048), "bad size"},
      {"1000 x 1000 DXT5: multiples of 4", Dds(1000, 1000, kFormatDxt5, 0, 1000 * 1000), nullptr},
      {"1002 x 1000 DXT5", Dds(1002, 1000, kFormatDxt5, 0, 1004 * 1000), "DXT size must be a multiple of 4"},
      {"1000 x 998 DXT1", Dds(1000, 998, kFormatDxt1, 0, 1000 * 1000), "DXT size must be a multiple of 4"},
      {"A8R8G8B8 of any size", Dds(1001, 3, 0, 0, 1001 * 3 * 4), nullptr},
      {"a cube map that is also too large", [&] {
         std::vector<uint8_t> f = Dds(8192, 8192, kFormatDxt1, 0, 16);
         Put32(f, 112, 0x200);
         return f;
       }(), "cube maps are not used"},
  };
  for (const Case& c : cases) {
    DdsHeader h = ReadDdsHeader(c.file.data(), c.file.size());
    if (!c.failure) {
      EXPECT_EQ(h.failure, nullptr) << c.what << ": " << h.failure;
    } else {
      ASSERT_NE(h.failure, nullptr) << c.what;
      EXPECT_STREQ(h.failure, c.failure) << c.what;
    }
  }
  EXPECT_STREQ(ReadDdsHeader(notDds.data(), 100).failure, "not a DDS file");  // shorter than a header

  // Levels: as the header asks, at most the full chain; what the file holds.
  DdsHeader h = ReadDdsHeader(Dds(256, 64, kFormatDxt5, 20, 0).data(), 128);
  EXPECT_EQ(h.levels, 9u);
  EXPECT_EQ(ReadDdsHeader(Dds(256, 64, kFormatDxt5, 0, 0).data(), 128).levels, 1u);
  EXPECT_EQ(DdsLevelBytes(kFormatDxt5, 256, 64), 256u / 4 * 16 * 16);
  EXPECT_EQ(DdsLevelBytes(kFormatDxt1, 2, 1), 8u);
  EXPECT_EQ(DdsLevelBytes(kFormatA8R8G8B8, 3, 5), 60u);
  uint64_t two = DdsLevelBytes(kFormatDxt5, 256, 64) + DdsLevelBytes(kFormatDxt5, 128, 32);
  EXPECT_EQ(DdsLevelsInFile(h, 128 + two), 2u);
  EXPECT_EQ(DdsLevelsInFile(h, 128 + two + 1), 2u);
  EXPECT_EQ(DdsLevelsInFile(h, 128 + DdsLevelBytes(kFormatDxt5, 256, 64) - 1), 0u);  // cut short
  uint64_t all = 0;
  for (uint32_t w = 256, hh = 64, l = 0; l < 9; ++l, w = w > 1 ? w / 2 : 1, hh = hh > 1 ? hh / 2 : 1)
    all += DdsLevelBytes(kFormatDxt5, w, hh);
  EXPECT_EQ(DdsLevelsInFile(h, 128 + all), 9u);
}

TEST(Replacements, MipChain) {
  EXPECT_EQ(FullMipChain(2048, 2048), 12u);
  EXPECT_EQ(FullMipChain(1, 1), 1u);
  EXPECT_EQ(FullMipChain(5, 3), 3u);
  EXPECT_EQ(FullMipChain(4096, 16), 13u);
  // 2 x 2: the rounded average.
  std::vector<uint8_t> square = {1, 10, 0, 255, 2, 20, 0, 255, 3, 30, 0, 255, 4, 41, 1, 255};
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> half = HalfLevel(square, 2, 2, &w, &h);
  EXPECT_EQ(w, 1u);
  EXPECT_EQ(h, 1u);
  EXPECT_EQ(half, (std::vector<uint8_t>{3, 25, 0, 255}));  // (10+2)/4, (101+2)/4, (1+2)/4
  // 3 x 1: each size halved to at least 1; the last row repeated where the block runs past it.
  std::vector<uint8_t> row = {0, 0, 0, 0, 100, 100, 100, 100, 250, 250, 250, 250};
  half = HalfLevel(row, 3, 1, &w, &h);
  EXPECT_EQ(w, 1u);
  EXPECT_EQ(h, 1u);
  EXPECT_EQ(half, (std::vector<uint8_t>{50, 50, 50, 50}));  // (0 + 100 + 0 + 100 + 2) / 4
  // 1 x 3 down to 1 x 1: the last column repeated.
  std::vector<uint8_t> column = {8, 8, 8, 8, 16, 16, 16, 16, 33, 33, 33, 33};
  half = HalfLevel(column, 1, 3, &w, &h);
  EXPECT_EQ(half, (std::vector<uint8_t>{12, 12, 12, 12}));  // (8 + 8 + 16 + 16 + 2) / 4
}

TEST(TextureTable, ProbesRemovesAndHoldsAtMost24577) {
  EXPECT_EQ(TextureTable::Home(0x1000), (static_cast<uint32_t>(0x100) * 0x9E3779B1u) >> 17);
  auto table = std::make_unique<TextureTable>();
  // Keys of one home slot: they follow each other; removing the first keeps the rest found.
  std::vector<uintptr_t> same;
  for (uintptr_t key = 0x10; same.size() < 4; key += 0x10)
    if (TextureTable::Home(key) == TextureTable::Home(0x10)) same.push_back(key);
  for (uintptr_t key : same) ASSERT_NE(table->Add(key), nullptr);
  table->Find(same[2])->hash = 42;
  TextureRecord removed;
  EXPECT_TRUE(table->Remove(same[0], &removed));
  EXPECT_EQ(removed.texture, same[0]);
  EXPECT_EQ(table->Find(same[0]), nullptr);
  for (size_t i = 1; i < same.size(); ++i) EXPECT_NE(table->Find(same[i]), nullptr) << i;
  EXPECT_EQ(table->Find(same[2])->hash, 42u);
  EXPECT_FALSE(table->Remove(same[0], &removed));
  EXPECT_EQ(table->used(), 3u);
  // A run across the end of the table wraps to its start, and stays reachable after removals.
  std::vector<uintptr_t> last;
  for (uintptr_t key = 0x10; last.size() < 3; key += 0x10)
    if (TextureTable::Home(key) == TextureTable::kSlots - 1) last.push_back(key);
  for (uintptr_t key : last) ASSERT_NE(table->Add(key), nullptr);
  EXPECT_TRUE(table->Remove(last[0], &removed));
  EXPECT_NE(table->Find(last[1]), nullptr);
  EXPECT_NE(table->Find(last[2]), nullptr);

  // Records are added while at most 24,576 are in use: 24,577 at most.
  auto full = std::make_unique<TextureTable>();
  uintptr_t key = 0x10;
  for (uint32_t i = 0; i < 24577; ++i, key += 0x10) ASSERT_NE(full->Add(key), nullptr) << i;
  EXPECT_EQ(full->Add(key), nullptr);
  EXPECT_EQ(full->used(), 24577u);
  EXPECT_NE(full->Find(0x10), nullptr);
  EXPECT_TRUE(full->Remove(0x10, &removed));
  EXPECT_NE(full->Add(key), nullptr);
}

TEST(ReplacementCache, EvictionTable) {
  const uint64_t MiB = 1 << 20;
  auto T = [](uintptr_t n) { return reinterpret_cast<void*>(n); };
  struct Step {
    const char* what;
    uint64_t hash;
    uintptr_t texture;
    uint64_t size;
    std::vector<uintptr_t> released;
    size_t entries;
    uint64_t bytes;
  };
  const Step steps[] = {
      {"a first picture", 1, 1, 20 * MiB, {}, 1, 20 * MiB},
      {"a second", 2, 2, 24 * MiB, {}, 2, 44 * MiB},
      {"more than 24 MiB is never kept", 3, 3, 24 * MiB + 1, {3}, 2, 44 * MiB},
      {"a third", 4, 4, 24 * MiB, {}, 3, 68 * MiB},
      {"a fourth, up to 92 MiB", 5, 5, 24 * MiB, {}, 4, 92 * MiB},
      {"past 96 MiB: the oldest goes", 6, 6, 8 * MiB, {1}, 4, 80 * MiB},
      {"and again", 7, 7, 17 * MiB, {2}, 4, 73 * MiB},
      {"exactly 96 MiB fits", 8, 8, 23 * MiB, {}, 5, 96 * MiB},
  };
  ReplacementCache cache;
  for (const Step& s : steps) {
    std::vector<void*> released = cache.Insert(s.hash, T(s.texture), s.size);
    std::vector<void*> expected;
    for (uintptr_t t : s.released) expected.push_back(T(t));
    EXPECT_EQ(released, expected) << s.what;
    EXPECT_EQ(cache.size(), s.entries) << s.what;
    EXPECT_EQ(cache.bytes(), s.bytes) << s.what;
  }
  EXPECT_EQ(cache.Take(5), T(5));
  EXPECT_EQ(cache.Take(5), nullptr);
  EXPECT_EQ(cache.bytes(), 72 * MiB);

  // 256 entries at most: the 257th makes the oldest go.
  ReplacementCache many;
  for (uintptr_t i = 1; i <= 256; ++i) EXPECT_TRUE(many.Insert(i, T(i), 1).empty());
  EXPECT_EQ(many.Insert(257, T(257), 1), std::vector<void*>{T(1)});
  EXPECT_EQ(many.size(), 256u);
  EXPECT_EQ(many.Clear().size(), 256u);
  EXPECT_EQ(many.bytes(), 0u);
}
