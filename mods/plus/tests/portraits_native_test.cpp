// Portraits: the fingerprint against a reference written here, the decoders of each format, the
// crop and scale against a reference resampler, picture file headers, the examined textures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "portrait_reference.h"
#include "portraits_rules.h"

namespace {

// A linear congruential generator that wraps at 32 bits; the top byte is taken because the low
// bits of such a generator repeat after few steps. The same size and seed give the same bytes, so
// a failing comparison repeats exactly.
std::vector<uint8_t> Synthetic(size_t size, uint32_t seed) {
  std::vector<uint8_t> out(size);
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1664525u + 1013904223u;
    out[i] = static_cast<uint8_t>(seed >> 24);
  }
  return out;
}

// 21 to 26 are Direct3D's numbers for A8R8G8B8, X8R8G8B8, R5G6B5, X1R5G5B5, A1R5G5B5 and A4R4G4B4.
const uint32_t kFormats[] = {kFormatDxt1, kFormatDxt3, kFormatDxt5, 21, 22, 23, 24, 25, 26};

TEST(Portraits, FingerprintsOfEveryAcceptedFormatAndPitch) {
  std::set<uint64_t> seen;
  for (uint32_t format : kFormats) {
    uint32_t rows = 0, bytes = 0;
    // For the DXT formats a row is a row of 4×4 blocks: a 64×64 DXT1 level has 16 rows of 16
    // blocks of 8 bytes, so 128 bytes a row.
    ASSERT_TRUE(PortraitLevelRows(format, 64, 64, &rows, &bytes));
    for (size_t pad : {0, 4, 36}) {  // rows apart by more than their bytes: the padding is not part of it
      size_t pitch = bytes + pad;
      std::vector<uint8_t> bits = Synthetic(pitch * rows, format);
      uint64_t h = PortraitFingerprint(bits.data(), static_cast<int32_t>(pitch), 64, 64, format);
      EXPECT_EQ(h, ReferenceFingerprint(bits, pitch, 64, 64, format)) << format << " pad " << pad;
      if (pad) {
        // Changing the first byte after each row's data must leave the fingerprint as it was, or
        // the same picture would hash differently on a device with another pitch.
        for (size_t r = 0; r < rows; ++r) bits[r * pitch + bytes] ^= 0xFF;
        EXPECT_EQ(PortraitFingerprint(bits.data(), static_cast<int32_t>(pitch), 64, 64, format), h);
      }
      seen.insert(h);
    }
    // Odd sizes: the bytes after the last group of 8 count one by one.
    std::vector<uint8_t> odd = Synthetic(3 * 7 * 4, 9);
    // Five 4-byte pixels make a 20-byte row, which leaves 4 bytes after two groups of 8; the
    // 64-pixel rows above are multiples of 8 and leave none. Pitch 21 also starts the second row
    // at an odd offset.
    if (format == 21) EXPECT_EQ(PortraitFingerprint(odd.data(), 21, 5, 3, 21), ReferenceFingerprint(odd, 21, 5, 3, 21));
  }
  // The numbers just outside the accepted run of 21 to 26.
  EXPECT_FALSE(PortraitFormatAccepted(20));
  EXPECT_FALSE(PortraitFormatAccepted(27));
  EXPECT_FALSE(PortraitFormatAccepted(0x32545844));  // DXT2
  std::set<uint64_t> table;
  std::set<std::string> names;
  for (const PortraitRow& row : kPortraitTable) table.insert(row.fingerprint), names.insert(row.name);
  // A set drops duplicates, so a size below the row count means two rows share a fingerprint, and
  // one of the two names could not be told from the other.
  EXPECT_EQ(table.size(), kPortraitCount);
  EXPECT_EQ(names.size(), kPortraitCount);
  EXPECT_STREQ(kPortraitTable[3].name, "Hero3");
  EXPECT_EQ(kPortraitTable[3].fingerprint, 0xFFB1B47145C1B30Aull);
}

struct PixelCase {
  uint32_t format;
  std::vector<uint8_t> bytes;
  // Expected channels in the order red, green, blue, alpha, while bytes above holds the pixel as
  // it lies in memory, low byte first: {0x4A, 0x93} is 0x934A, so alpha 9, red 3, green 4, blue
  // 10.
  uint8_t rgba[4];
};

TEST(Portraits, UncompressedPixels) {
  const PixelCase cases[] = {
      {21, {0x10, 0x20, 0x30, 0x40}, {0x30, 0x20, 0x10, 0x40}},
      {22, {0x10, 0x20, 0x30, 0x40}, {0x30, 0x20, 0x10, 255}},
      {23, {0x1F, 0xF8}, {255, 0, 255, 255}},           // red 31, green 0, blue 31
      {23, {0xE0, 0x07}, {0, 255, 0, 255}},
      {23, {0x20, 0x08}, {8, 4, 0, 255}},               // 1·255/31, 1·255/63
      {24, {0x1F, 0x7C}, {255, 0, 255, 255}},           // bit 15 clear, no alpha in X1
      {25, {0x1F, 0x7C}, {255, 0, 255, 0}},
      {25, {0xE0, 0x83}, {0, 255, 0, 255}},
      {26, {0x4A, 0x93}, {3 * 17, 4 * 17, 10 * 17, 9 * 17}},
  };
  for (const PixelCase& c : cases) {
    std::vector<uint8_t> out;
    // The pitch is 4 even for the two-byte formats, whose cases hold 2 bytes. The decoder has to
    // read by the pixel's size, since reading a whole pitch would run past the vector.
    ASSERT_TRUE(PortraitDecode(c.bytes.data(), 4, 1, 1, c.format, &out));
    ASSERT_EQ(out.size(), 4u);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(out[k], c.rgba[k]) << c.format << " channel " << k;
  }
}

// One 4×4 block with every pixel's index set to its position mod 4.
std::vector<uint8_t> ColourBlock(uint16_t c0, uint16_t c1) {
  std::vector<uint8_t> b = {static_cast<uint8_t>(c0), static_cast<uint8_t>(c0 >> 8), static_cast<uint8_t>(c1),
                            static_cast<uint8_t>(c1 >> 8)};
  // 0xE4 is 11 10 01 00 in binary, and the leftmost pixel takes the lowest two bits.
  for (int i = 0; i < 4; ++i) b.push_back(0xE4);  // indexes 0,1,2,3 in each row
  return b;
}

TEST(Portraits, CompressedBlocks) {
  // DXT1 with c0 > c1: four opaque colours; c0 ≤ c1: the mean and transparent black.
  std::vector<uint8_t> out;
  std::vector<uint8_t> four = ColourBlock(0xF800, 0x001F);  // red, blue
  ASSERT_TRUE(PortraitDecode(four.data(), 8, 4, 4, kFormatDxt1, &out));
  // Index 2 is (2·c0 + c1) / 3 and index 3 is (c0 + 2·c1) / 3, so red comes to 510 / 3 = 170 and
  // then 85.
  const uint8_t expect4[4][4] = {{255, 0, 0, 255}, {0, 0, 255, 255}, {170, 0, 85, 255}, {85, 0, 170, 255}};
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k) EXPECT_EQ(out[i * 4 + k], expect4[i][k]) << i << "," << k;
  // The same two colours swapped: the order of the endpoints alone selects the three-colour mode.
  // The mean is 255 / 2, cut to 127.
  std::vector<uint8_t> three = ColourBlock(0x001F, 0xF800);
  ASSERT_TRUE(PortraitDecode(three.data(), 8, 4, 4, kFormatDxt1, &out));
  const uint8_t expect3[4][4] = {{0, 0, 255, 255}, {255, 0, 0, 255}, {127, 0, 127, 255}, {0, 0, 0, 0}};
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k) EXPECT_EQ(out[i * 4 + k], expect3[i][k]) << i << "," << k;

  // DXT3: four colours whatever the order, alpha a 4-bit value for each pixel, low half first.
  std::vector<uint8_t> dxt3 = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
  std::vector<uint8_t> colour = ColourBlock(0x001F, 0xF800);
  dxt3.insert(dxt3.end(), colour.begin(), colour.end());
  ASSERT_TRUE(PortraitDecode(dxt3.data(), 16, 4, 4, kFormatDxt3, &out));
  // Byte 0x10 gives pixel 0 alpha 0 and pixel 1 alpha 1, so pixel i holds i; times 17 spreads
  // 0..15 over 0..255.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i * 4 + 3], i * 17) << i;
  EXPECT_EQ(out[2 * 4 + 0], 85);  // (2·0 + 255) / 3
  EXPECT_EQ(out[2 * 4 + 2], 170);

  // DXT5, both alpha tables: indexes 0..7 in the first eight pixels.
  uint64_t indexes = 0;
  // Three bits a pixel from the lowest bit up. The eight indexes fill 24 of the 48 bits, and the
  // other eight pixels keep index 0.
  for (int i = 0; i < 8; ++i) indexes |= static_cast<uint64_t>(i) << (3 * i);
  for (bool eight : {true, false}) {
    uint8_t a0 = eight ? 200 : 20, a1 = eight ? 20 : 200;
    std::vector<uint8_t> dxt5 = {a0, a1};
    for (int i = 0; i < 6; ++i) dxt5.push_back(static_cast<uint8_t>(indexes >> (8 * i)));
    dxt5.insert(dxt5.end(), colour.begin(), colour.end());
    ASSERT_TRUE(PortraitDecode(dxt5.data(), 16, 4, 4, kFormatDxt5, &out));
    int expect[8];
    expect[0] = a0, expect[1] = a1;
    // With a0 above a1 six values lie between them: k = 2 gives (6·200 + 20) / 7 = 174. Otherwise
    // four do, k = 2 giving (4·20 + 200) / 5 = 56, and the last two entries are 0 and 255.
    for (int k = 2; k < 8; ++k)
      expect[k] = eight ? ((8 - k) * a0 + (k - 1) * a1) / 7 : k < 6 ? ((6 - k) * a0 + (k - 1) * a1) / 5 : k == 6 ? 0 : 255;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i * 4 + 3], expect[i]) << eight << " " << i;
  }

  // A 6×6 image: the blocks' pixels beyond it are left out, rows of blocks are a pitch apart.
  std::vector<uint8_t> two(2 * 24);
  for (int b = 0; b < 4; ++b) {
    std::vector<uint8_t> blk = ColourBlock(b & 1 ? 0x07E0 : 0xF800, 0x0000);
    // Two blocks take 16 of the 24 bytes of a pitch, so a decoder that packed the block rows would
    // read blocks 2 and 3 from the wrong place.
    std::memcpy(&two[(b / 2) * 24 + (b % 2) * 8], blk.data(), 8);
  }
  ASSERT_TRUE(PortraitDecode(two.data(), 24, 6, 6, kFormatDxt1, &out));
  ASSERT_EQ(out.size(), 6u * 6 * 4);
  EXPECT_EQ(out[(4 * 6 + 4) * 4 + 1], 255) << "block 3's first pixel is green";
  EXPECT_EQ(out[(4 * 6 + 0) * 4 + 0], 255) << "block 2's first pixel is red";
}

// The crop and scale as the pictures are made, computed in double apart from the mod's.
std::vector<double> ReferenceScale(const std::vector<uint8_t>& rgba, int w, int h) {
  // Starts as an inside-out box that the first pixel above alpha 8 turns into a real one. The
  // image needs at least one such pixel, or the box has a negative size.
  int minX = w, maxX = -1, minY = h, maxY = -1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (rgba[(y * w + x) * 4 + 3] > 8) minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y),
                                         maxY = std::max(maxY, y);
  int bw = maxX - minX + 1, bh = maxY - minY + 1, side = std::max(bw, bh);
  double x0 = minX - (side - bw) / 2.0, y0 = minY - (side - bh) / 2.0;
  std::vector<double> out(128 * 128 * 4);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) {
      // Maps the centre of an output pixel to a source position. With side 60 and x0 = 0, x = 30
      // gives 30.5·60/128 − 0.5 ≈ 13.8, between columns 13 and 14.
      double sx = (x + 0.5) * side / 128 + x0 - 0.5, sy = (y + 0.5) * side / 128 + y0 - 0.5;
      double fx = std::floor(sx), fy = std::floor(sy), tx = sx - fx, ty = sy - fy;
      double s = 0, c[3] = {};
      for (int k = 0; k < 4; ++k) {
        int px = static_cast<int>(fx) + (k & 1), py = static_cast<int>(fy) + (k >> 1);
        double wgt = (k & 1 ? tx : 1 - tx) * (k >> 1 ? ty : 1 - ty);
        // Neighbours outside the box add nothing but keep their share of the weight, so edges fade
        // out. The test also keeps the index below inside the image.
        if (px < minX || px > maxX || py < minY || py > maxY) continue;
        const uint8_t* p = &rgba[(py * w + px) * 4];
        s += wgt * p[3];
        // Colour is weighted by alpha, so nearly transparent pixels hardly tint their neighbours;
        // dividing by s below undoes the weight.
        for (int i = 0; i < 3; ++i) c[i] += wgt * p[3] * p[i];
      }
      double* o = &out[(y * 128 + x) * 4];
      // Written blue first. Where the alpha sum is 0.5 or less the colour stays zero, which avoids
      // dividing by almost nothing.
      if (s > 0.5) o[0] = c[2] / s, o[1] = c[1] / s, o[2] = c[0] / s;
      o[3] = s + 0.5;
    }
  return out;
}

TEST(Portraits, OpaquePartCentredInASquareAndScaled) {
  // An opaque part 40 wide and 60 high at (10, 2) with a colour ramp; faint pixels (alpha 8)
  // around it are not part of the box.
  std::vector<uint8_t> rgba(64 * 64 * 4, 0);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      uint8_t* p = &rgba[(y * 64 + x) * 4];
      bool inside = x >= 10 && x < 50 && y >= 2 && y < 62;
      p[0] = static_cast<uint8_t>(x * 4), p[1] = static_cast<uint8_t>(y * 4), p[2] = 99;
      p[3] = inside ? static_cast<uint8_t>(128 + (x + y) % 128) : 8;
    }
  std::vector<uint8_t> out;
  ASSERT_TRUE(PortraitScale(rgba.data(), 64, 64, &out));
  ASSERT_EQ(out.size(), 128u * 128 * 4);
  std::vector<double> ref = ReferenceScale(rgba, 64, 64);
  int worst = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    double r = std::floor(ref[i]);
    // A difference of one is allowed, as the two computations may round differently.
    worst = std::max(worst, static_cast<int>(std::fabs(out[i] - r)));
  }
  EXPECT_LE(worst, 1);
  // The box is 60 square: 10 columns of nothing either side, 128·10/60 ≈ 21 pixels.
  EXPECT_EQ(out[(64 * 128 + 10) * 4 + 3], 0);
  EXPECT_GT(out[(64 * 128 + 30) * 4 + 3], 100);
  EXPECT_EQ(out[(64 * 128 + 117) * 4 + 3], 0);
  // Row 0 samples y ≈ 1.73, so row 1, outside the box, has weight 0.27 and row 2 has 0.73: about
  // 117 of an alpha near 160.
  EXPECT_GT(out[(0 * 128 + 64) * 4 + 3], 60) << "top row inside the box";

  std::vector<uint8_t> clear(64 * 64 * 4, 0);
  for (size_t i = 3; i < clear.size(); i += 4) clear[i] = 8;
  EXPECT_FALSE(PortraitScale(clear.data(), 64, 64, &out));

  // Uses the picture from the first call, so the refused call above must not have emptied it.
  std::vector<uint8_t> file = PortraitFile(out, 128, 128);
  ASSERT_EQ(file.size(), kPortraitFileBytes);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "WQN7");
  EXPECT_EQ(file[4], 128);
  // Second byte of the height, which fills bytes 8 to 11 with the low byte first.
  EXPECT_EQ(file[9], 0);
  EXPECT_EQ(file[12 + 4 * 200], out[4 * 200]);
}

TEST(Portraits, PictureHeaders) {
  struct {
    const char* magic;
    int32_t w, h;
    size_t length;
    bool ok;
  } cases[] = {{"WQN7", 128, 128, 12, true}, {"WQN7", 1, 1024, 12, true},    {"WQN7", 1024, 1, 12, true},
               {"WQN7", 128, 0, 12, false},  {"WQN7", 128, 1025, 12, false}, {"WQN7", 0, 5, 12, false},
               {"WQN7", -1, -1, 12, false},  {"WQN8", 128, 128, 12, false},  {"WQN7", 128, 128, 11, false},
               {"WQN7", 128, 128, 1, false}};
  for (const auto& c : cases) {
    // The buffer is 12 bytes in each case; the short cases differ in the length passed, which the
    // function must honour.
    uint8_t header[12];
    std::memcpy(header, c.magic, 4);
    std::memcpy(header + 4, &c.w, 4);
    std::memcpy(header + 8, &c.h, 4);
    uint32_t w = 0, h = 0;
    EXPECT_EQ(PictureHeader(header, c.length, &w, &h), c.ok) << c.w << "x" << c.h << " " << c.length;
    // Joins both sizes in one number, so swapped sizes show: 1×1024 gives 11024 and 1024×1 gives
    // 10240001.
    if (c.ok) EXPECT_EQ(w * 10000 + h, static_cast<uint32_t>(c.w) * 10000 + static_cast<uint32_t>(c.h));
  }
}

TEST(Portraits, EachTextureOnceAndAtMostTwentyThousand) {
  PortraitsSeen seen;
  // The bytes are equal, so the objects differ by address alone.
  std::vector<uint8_t> objects(30000);
  int taken = 0;
  for (uint8_t& o : objects) taken += seen.Take(&o);
  EXPECT_EQ(taken, 20000);
  EXPECT_TRUE(seen.Full());
  EXPECT_FALSE(seen.Take(&objects[0]));
  seen.Clear();
  // This object was turned away while the set was full; after Clear it must count as new.
  EXPECT_TRUE(seen.Take(&objects[29999]));
  EXPECT_FALSE(seen.Take(&objects[29999]));
  EXPECT_EQ(seen.Size(), 1u);
}

}  // namespace
