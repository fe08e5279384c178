/*
 * Turns the bytes of a PNG or JPEG into an RGBA buffer and measures such buffers. A file is read
 * whole, its header is checked against the size limits, and then it is decoded, tested if it is a
 * screenshot, and halved. A refusal at any of these steps sets the reason and leaves the output
 * record untouched. The brightness and thumbnail functions keep no state and work on any RGBA
 * buffer, whose rows must follow each other without padding.
 */
#include "ui/picture_decode.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#include "stb_image.h"

namespace {

// The file's bytes (at most 256 MiB); false when it can't be read.
bool ReadBytes(const std::string& path, std::vector<unsigned char>* bytes) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  unsigned char piece[65536];
  size_t got;
  bool ok = true;
  while ((got = std::fread(piece, 1, sizeof(piece), f)) > 0) {
    // Checked before the append, so the vector never grows past the limit, and its size still fits
    // the int that stb_image takes.
    if (bytes->size() + got > (256u << 20)) {
      ok = false;
      break;
    }
    bytes->insert(bytes->end(), piece, piece + got);
  }
  std::fclose(f);
  return ok;
}

}  // namespace

// Each pass replaces the buffer with one of half the width and height, so 3840 x 2160 becomes 1920
// x 1080 and then 960 x 540. The pixels must come from malloc, because the old buffer is released
// with free().
void HalveWidePicture(DecodedPicture& p) {
  while (p.width > 1600 && p.rows > 1) {
    int w = p.width / 2, h = p.rows / 2;
    unsigned char* half = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(w) * h * 4));
    // Without memory for the smaller copy the picture stays valid at the size it has reached.
    if (!half) return;
    for (int y = 0; y < h; ++y) {
      // Rows a and b are the two source rows behind one output row. With an odd width or height
      // the last column or row is left out.
      const unsigned char* a = p.pixels + static_cast<size_t>(2 * y) * p.width * 4;
      const unsigned char* b = a + static_cast<size_t>(p.width) * 4;
      unsigned char* o = half + static_cast<size_t>(y) * w * 4;
      for (int x = 0; x < w; ++x) {
        for (int c = 0; c < 4; ++c) {
          int sum = a[8 * x + c] + a[8 * x + 4 + c] + b[8 * x + c] + b[8 * x + 4 + c];
          // Adding 2 before dividing by 4 rounds to nearest: a sum of 7 gives 2, not 1.
          o[4 * x + c] = static_cast<unsigned char>((sum + 2) / 4);
        }
      }
    }
    std::free(p.pixels);
    p.pixels = half;
    p.width = w;
    p.rows = h;
  }
}

// The weights add up to 1, so the result lies between 0 and 255.
float PictureBrightness(const unsigned char* rgba, int width, int rows) {
  double sum = 0;
  long count = 0;
  for (int y = 0; y < rows; y += 8) {
    for (int x = 0; x < width; x += 8) {
      const unsigned char* p = rgba + (static_cast<size_t>(y) * width + x) * 4;
      sum += 0.3 * p[0] + 0.59 * p[1] + 0.11 * p[2];
      ++count;
    }
  }
  return count ? static_cast<float>(sum / count) : 0.0f;
}

// The gap between a pixel's largest and smallest channel stands for its colour, the largest
// channel for its light. An even (40, 40, 40) fails with a mean gap of 0, while an even (20, 18,
// 16) passes with 4 and 20. Both means must reach their limits.
bool LooksLikeAGameScreen(const unsigned char* rgba, int width, int rows) {
  double spread = 0, largest = 0;
  long count = 0;
  for (int y = 0; y < rows; y += 8) {
    for (int x = 0; x < width; x += 8) {
      const unsigned char* p = rgba + (static_cast<size_t>(y) * width + x) * 4;
      int hi = std::max(p[0], std::max(p[1], p[2])), lo = std::min(p[0], std::min(p[1], p[2]));
      spread += hi - lo;
      largest += hi;
      ++count;
    }
  }
  return count > 0 && spread / count >= 2.5 && largest / count >= 14;
}

bool DecodePictureFile(const std::string& path, DecodedPicture* out, std::string* why) {
  std::vector<unsigned char> bytes;
  if (!ReadBytes(path, &bytes)) {
    *why = "it can't be read";
    return false;
  }
  return DecodePictureBytes(bytes, path.find("\\Screenshots\\") != std::string::npos, out, why);
}

bool DecodePictureBytes(const std::vector<unsigned char>& bytes, bool screenshot, DecodedPicture* out,
                        std::string* why) {
  int w = 0, h = 0, channels = 0;
  if (bytes.empty() || !stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels)) {
    const char* reason = stbi_failure_reason();
    *why = std::string("it is no PNG or JPEG picture Lanthorn can read (") + (reason ? reason : "unknown") + ")";
    return false;
  }
  // This runs on the header's numbers alone, before any pixel memory is taken. The product is made
  // in 64 bits so that it can't overflow.
  if (w <= 0 || h <= 0 || w > kPictureMaxSide || h > kPictureMaxSide ||
      static_cast<int64_t>(w) * h > kPictureMaxPixels) {
    *why = "it is " + std::to_string(w) + " x " + std::to_string(h) + " pixels, larger than a backdrop may be";
    return false;
  }
  unsigned char* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
  if (!pixels) {
    *why = std::string("it can't be decoded (") + (stbi_failure_reason() ? stbi_failure_reason() : "damaged") + ")";
    return false;
  }
  if (screenshot && !LooksLikeAGameScreen(pixels, w, h)) {
    stbi_image_free(pixels);
    *why = "it is a nearly grey or black screenshot";
    return false;
  }
  // stb's buffer is malloc'ed: the receiver frees it with free().
  out->pixels = pixels;
  out->width = w;
  out->rows = h;
  HalveWidePicture(*out);
  return true;
}

// Keeps the shown proportions: 1920 x 1080 gives 32 * 1080 / 1920 = 18 rows. A very wide picture
// still gets one row.
int ThumbnailRows(int width, int height) {
  if (width <= 0) width = 1;
  long long n = 32ll * height / width;
  return static_cast<int>(std::clamp<long long>(n, 1, kThumbnailMaxRows));
}

std::vector<unsigned char> BuildThumbnail(const unsigned char* rgba, int width, int rows, int height) {
  const int n = ThumbnailRows(width, height);
  std::vector<unsigned char> out(static_cast<size_t>(32) * n * 4);
  for (int y = 0; y < n; ++y) {
    int r0 = static_cast<int>(static_cast<long long>(rows) * y / n);
    // The cell covers source rows r0 up to but not including r1. With 540 rows and n = 18, cell 1
    // takes rows 30 to 59. A picture with fewer rows than cells still gives each cell one row,
    // since r1 is at least r0 + 1.
    int r1 = std::max(r0 + 1, static_cast<int>(static_cast<long long>(rows) * (y + 1) / n));
    for (int x = 0; x < 32; ++x) {
      int c0 = static_cast<int>(static_cast<long long>(width) * x / 32);
      int c1 = std::max(c0 + 1, static_cast<int>(static_cast<long long>(width) * (x + 1) / 32));
      long sum[3] = {0, 0, 0}, count = 0;
      // Every second pixel of every second row is enough for an average, and the bounds keep the
      // reads inside the picture.
      for (int yy = r0; yy < r1 && yy < rows; yy += 2) {
        for (int xx = c0; xx < c1 && xx < width; xx += 2) {
          const unsigned char* p = rgba + (static_cast<size_t>(yy) * width + xx) * 4;
          for (int c = 0; c < 3; ++c) sum[c] += p[c];
          ++count;
        }
      }
      unsigned char* o = out.data() + (static_cast<size_t>(y) * 32 + x) * 4;
      for (int c = 0; c < 3; ++c) o[c] = count ? static_cast<unsigned char>(sum[c] / count) : 0;
      o[3] = 255;
    }
  }
  return out;
}
