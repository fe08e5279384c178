// Decoding a picture file for the backdrop and the tiles (portable, tested natively): size limits,
// the screenshot test, halving wide pictures, brightness and the blur thumbnail's cells.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Larger pictures are refused before they are decoded (a 32-bit launcher decodes several at once).
constexpr int kPictureMaxSide = 16384;
constexpr int64_t kPictureMaxPixels = 64ll * 1024 * 1024;
// The thumbnail has 32 columns and at most this many rows.
constexpr int kThumbnailMaxRows = 64;

struct DecodedPicture {
  unsigned char* pixels = nullptr;  // RGBA, malloc'ed
  int width = 0;
  int rows = 0;
};

// Decodes a PNG or JPEG file (halved while wider than 1,600 pixels); a file in a "\Screenshots\"
// folder that is nearly grey or black is refused. False with `why` when no picture came.
bool DecodePictureFile(const std::string& path, DecodedPicture* out, std::string* why);
// The same for a file's bytes; `screenshot` for a file of a "\Screenshots\" folder.
bool DecodePictureBytes(const std::vector<unsigned char>& bytes, bool screenshot, DecodedPicture* out,
                        std::string* why);
// Halves the picture while it is wider than 1,600 pixels and taller than 1 (2 x 2 rounded means).
void HalveWidePicture(DecodedPicture& picture);
// The mean luma over every 8th pixel of every 8th row (0 without samples).
float PictureBrightness(const unsigned char* rgba, int width, int rows);
// The screenshot test: colourful and bright enough.
bool LooksLikeAGameScreen(const unsigned char* rgba, int width, int rows);
// The thumbnail's rows for a picture shown at width x height (1 ... kThumbnailMaxRows).
int ThumbnailRows(int width, int height);
// The 32 x ThumbnailRows colour averages (RGBA, alpha 255).
std::vector<unsigned char> BuildThumbnail(const unsigned char* rgba, int width, int rows, int height);
