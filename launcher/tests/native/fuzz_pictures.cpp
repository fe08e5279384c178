// Fuzz target: backdrop and tile pictures (PNG and JPEG files of the user's) through the launcher's
// decoder, its halving of wide pictures, the screenshot test, the brightness and the blur
// thumbnail. A picture comes out at most 1,600 pixels wide (or one row high), and its thumbnail
// has 32 columns and 1 to 64 rows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "stb_image.h"
#include "ui/picture_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool screenshot = data[0] & 1;
  std::vector<unsigned char> bytes(data + 1, data + size);
  // Pictures the decoder takes but that are many megapixels large are decoded, slowly, as they
  // must be; the fuzzer passes them over to keep its pace. Those it refuses for their size are
  // cheap and are tried.
  int w = 0, h = 0, channels = 0;
  if (!bytes.empty() && stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels) &&
      w > 0 && h > 0 && w <= kPictureMaxSide && h <= kPictureMaxSide && static_cast<int64_t>(w) * h <= kPictureMaxPixels &&
      static_cast<int64_t>(w) * h > (1 << 22))
    return 0;
  DecodedPicture picture;
  std::string why;
  if (!DecodePictureBytes(bytes, screenshot, &picture, &why)) {
    if (why.empty() || picture.pixels) std::abort();
    return 0;
  }
  if (!picture.pixels || picture.width <= 0 || picture.rows <= 0 || (picture.width > 1600 && picture.rows > 1))
    std::abort();
  (void)PictureBrightness(picture.pixels, picture.width, picture.rows);
  for (int shown : {1, picture.rows, 30000}) {
    std::vector<unsigned char> thumb = BuildThumbnail(picture.pixels, picture.width, picture.rows, shown);
    int rows = ThumbnailRows(picture.width, shown);
    if (rows < 1 || rows > kThumbnailMaxRows || thumb.size() != static_cast<size_t>(32) * rows * 4) std::abort();
  }
  std::free(picture.pixels);
  return 0;
}
