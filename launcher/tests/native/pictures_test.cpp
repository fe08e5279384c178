// Decoding the backdrop's pictures: size limits, damaged files, halving, the screenshot test,
// brightness and the thumbnail.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image_write.h"
#include "ui/picture_decode.h"

namespace {

// Files land in TMPDIR, or /tmp without it, and are not removed. The names are fixed, so a second
// write to the same name replaces the first, which the loop over wide.png relies on.
std::string TempPath(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/lanthorn_pictures_" + name;
}

// ASSERT_NE only returns from this helper, so a caller carries on after a failed open. It also
// needs a void return type, which is why the helper hands nothing back.
void WriteBytes(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// A file that can't be opened reads as an empty string, the same as an empty file.
std::string ReadBytes(const std::string& path) {
  std::string s;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return s;
  char b[4096];
  size_t n;
  while ((n = std::fread(b, 1, sizeof(b), f)) > 0) s.append(b, n);
  std::fclose(f);
  return s;
}

std::vector<unsigned char> Solid(int w, int h, unsigned char r, unsigned char g, unsigned char b) {
  // The size_t cast comes first so that the product is computed in size_t rather than int.
  std::vector<unsigned char> p(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < p.size(); i += 4) {
    p[i] = r;
    p[i + 1] = g;
    p[i + 2] = b;
    p[i + 3] = 255;
  }
  return p;
}

std::string Png(const std::string& name, int w, int h, unsigned char r, unsigned char g, unsigned char b) {
  std::string path = TempPath(name);
  auto pixels = Solid(w, h, r, g, b);
  EXPECT_TRUE(stbi_write_png(path.c_str(), w, h, 4, pixels.data(), w * 4));
  return path;
}

// A PNG whose header claims the size but whose data is cut off.
std::string ClaimedPng(const std::string& name, uint32_t w, uint32_t h) {
  // The small real picture goes under its own name with ".src", so the damaged file doesn't
  // overwrite its source.
  std::string real = ReadBytes(Png(name + ".src", 4, 4, 10, 20, 30));
  // IHDR's width and height are at bytes 16 and 20 (big endian); its CRC no longer matches.
  for (int i = 0; i < 4; ++i) {
    // The highest byte goes first: 30000 is 0x7530 and is written as 00 00 75 30.
    real[16 + i] = static_cast<char>(w >> (24 - 8 * i));
    real[20 + i] = static_cast<char>(h >> (24 - 8 * i));
  }
  std::string path = TempPath(name);
  // 60 bytes keep the 8-byte signature and the whole 25-byte IHDR chunk, so the claimed size can
  // still be read while the picture data breaks off.
  WriteBytes(path, real.substr(0, 60));
  return path;
}

}  // namespace

// Halving repeats while the picture is wider than 1600 and has at least two rows: 4000 x 40 goes
// to 2000 x 20 and then 1000 x 10. 1600 stays, 1601 drops its odd column and becomes 800, and 3202
// x 1 stays because a single row can't be halved.
TEST(Pictures, DecodesAndHalvesWidePictures) {
  struct Row {
    int width, height, shownWidth, shownRows;
  } rows[] = {{4000, 40, 1000, 10}, {1600, 20, 1600, 20}, {1601, 2, 800, 1}, {3202, 1, 3202, 1}};
  for (const Row& r : rows) {
    DecodedPicture p;
    std::string why;
    // ASSERT rather than EXPECT, because the lines below read p.pixels, which is null after a
    // failed decode.
    ASSERT_TRUE(DecodePictureFile(Png("wide.png", r.width, r.height, 200, 100, 50), &p, &why)) << why;
    EXPECT_EQ(p.width, r.shownWidth) << r.width;
    EXPECT_EQ(p.rows, r.shownRows) << r.width;
    EXPECT_EQ(p.pixels[0], 200);
    std::free(p.pixels);
  }
}

TEST(Pictures, HalvingRoundsTheMeans) {
  DecodedPicture p;
  p.width = 3202;
  p.rows = 2;
  p.pixels = static_cast<unsigned char*>(std::malloc(3202 * 2 * 4));
  // Red alternates 0, 1 from pixel to pixel and the other channels are 7. The width is even, so
  // both rows start with 0 and each 2 x 2 block holds two zeros and two ones.
  for (int i = 0; i < 3202 * 2 * 4; ++i) p.pixels[i] = static_cast<unsigned char>(i % 4 == 0 ? (i / 4) % 2 : 7);
  HalveWidePicture(p);
  // One halving only: 1601 is still above 1600, but a single row is left.
  ASSERT_EQ(p.width, 1601);
  EXPECT_EQ(p.pixels[0], 1);  // (0 + 1 + 0 + 1 + 2) / 4
  EXPECT_EQ(p.pixels[1], 7);
  std::free(p.pixels);
}

TEST(Pictures, RefusedAndDamagedFiles) {
  const std::string cases[] = {
      ClaimedPng("huge.png", 30000, 30000),   // larger than a backdrop may be: never decoded
      ClaimedPng("tall.png", 2, 20000),
      ClaimedPng("cut.png", 64, 64),           // cut off after its header
      TempPath("missing.png"),
  };
  // The length is given because the bytes contain zeros; without it the string would end after the
  // fourth byte. The data stops right after a marker, before that segment's length.
  std::string jpegHead("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xFF\xDB", 22);
  WriteBytes(TempPath("cut.jpg"), jpegHead);
  WriteBytes(TempPath("notes.png"), "just text");
  for (const std::string& path : {cases[0], cases[1], cases[2], cases[3], TempPath("cut.jpg"), TempPath("notes.png")}) {
    DecodedPicture p;
    std::string why;
    EXPECT_FALSE(DecodePictureFile(path, &p, &why)) << path;
    // A refused file leaves no buffer behind, so the loop has nothing to free.
    EXPECT_EQ(p.pixels, nullptr);
    EXPECT_FALSE(why.empty());
  }
  DecodedPicture p;
  std::string why;
  DecodePictureFile(cases[1], &p, &why);
  // The message names the size the header claims, although the file holds no picture of that size.
  EXPECT_NE(why.find("2 x 20000"), std::string::npos) << why;
}

TEST(Pictures, ScreenshotsThatAreGreyOrBlackAreSkipped) {
  // The black sample has slightly different channels (5, 9, 7), so it is refused for being dark
  // and not for being an exact grey.
  std::vector<unsigned char> grey = Solid(64, 64, 120, 120, 120), black = Solid(64, 64, 5, 9, 7),
                             game = Solid(64, 64, 40, 90, 160);
  EXPECT_FALSE(LooksLikeAGameScreen(grey.data(), 64, 64));
  EXPECT_FALSE(LooksLikeAGameScreen(black.data(), 64, 64));
  EXPECT_TRUE(LooksLikeAGameScreen(game.data(), 64, 64));
  // An empty picture is refused even though the pointer is valid.
  EXPECT_FALSE(LooksLikeAGameScreen(game.data(), 0, 0));
}

TEST(Pictures, BrightnessAndThumbnail) {
  std::vector<unsigned char> p = Solid(100, 50, 200, 100, 0);
  // 60 for red plus 59 for green gives 119. Blue is 0 here, so its weight plays no part.
  EXPECT_NEAR(PictureBrightness(p.data(), 100, 50), 0.3 * 200 + 0.59 * 100, 0.01);
  EXPECT_EQ(PictureBrightness(p.data(), 0, 0), 0);
  // The thumbnail is 32 columns wide and its rows follow the picture's shape: 50 * 32 / 100 = 16.
  // The result stays between 1 and 64: 3000 x 10 would give about 0.1 and becomes 1.
  EXPECT_EQ(ThumbnailRows(100, 50), 16);
  EXPECT_EQ(ThumbnailRows(0, 50), 64);      // a width of 0 counts as 1, and the rows are capped
  EXPECT_EQ(ThumbnailRows(2, 30000), 64);
  EXPECT_EQ(ThumbnailRows(3000, 10), 1);
  std::vector<unsigned char> t = BuildThumbnail(p.data(), 100, 50, 50);
  // 32 columns by 16 rows with four bytes a cell. ASSERT guards the indexing below.
  ASSERT_EQ(t.size(), 32u * 16 * 4);
  EXPECT_EQ(t[0], 200);
  EXPECT_EQ(t[1], 100);
  EXPECT_EQ(t[3], 255);
  // A picture narrower than 32 columns still fills every cell.
  std::vector<unsigned char> narrow = Solid(3, 3, 9, 8, 7);
  std::vector<unsigned char> n = BuildThumbnail(narrow.data(), 3, 3, 3);
  for (size_t i = 0; i < n.size(); i += 4) EXPECT_EQ(n[i], 9);
}
