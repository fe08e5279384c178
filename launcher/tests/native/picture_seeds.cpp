// Writes the seed corpus of the pictures fuzz target: small PNG pictures (grey, grey with alpha,
// RGB, RGBA) and JPEG pictures (colour and grey, two qualities), each behind the target's first
// byte (0: a backdrop, 1: a screenshot).
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image_write.h"

namespace {

void Append(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<unsigned char>*>(context);
  out->insert(out->end(), static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::filesystem::path root = argv[1];
  std::filesystem::create_directories(root);
  int n = 0;
  auto save = [&](unsigned char first, const std::vector<unsigned char>& bytes, const char* kind) {
    std::ofstream out(root / ("seed" + std::to_string(n++) + kind), std::ios::binary);
    out.put(static_cast<char>(first));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  const int w = 40, h = 12;
  for (int comp = 1; comp <= 4; ++comp) {
    std::vector<unsigned char> pixels(static_cast<size_t>(w) * h * comp);
    for (size_t k = 0; k < pixels.size(); ++k) pixels[k] = static_cast<unsigned char>(k * 37 % 251);
    std::vector<unsigned char> png, jpg;
    stbi_write_png_to_func(Append, &png, w, h, comp, pixels.data(), w * comp);
    save(static_cast<unsigned char>(comp & 1), png, ".png");
    if (comp == 1 || comp == 3) {
      stbi_write_jpg_to_func(Append, &jpg, w, h, comp, pixels.data(), comp == 1 ? 50 : 95);
      save(static_cast<unsigned char>(comp == 3), jpg, ".jpg");
    }
  }
  return 0;
}
