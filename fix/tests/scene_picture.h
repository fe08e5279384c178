// A PNG picture the stand-in game wrote, as 0xRRGGBB pixels, for the scene tests (stb_image's
// implementation is in scene_test.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <stb_image.h>

#include "test_files.h"

struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  explicit Picture(const std::wstring& path) {
    std::string bytes = ReadText(path);
    int channels = 0;
    unsigned char* rgba = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                static_cast<int>(bytes.size()), &width, &height, &channels, 4);
    if (!rgba) return;
    pixels.resize(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = static_cast<uint32_t>(rgba[i * 4]) << 16 | rgba[i * 4 + 1] << 8 | rgba[i * 4 + 2];
    stbi_image_free(rgba);
  }
  uint32_t At(int x, int y) const { return pixels.at(static_cast<size_t>(y) * width + x); }
  // How many pixels from (x, y) rightwards have the colour at (x, y).
  int Run(int x, int y) const {
    int n = 0;
    while (x + n < width && At(x + n, y) == At(x, y)) ++n;
    return n;
  }
};
