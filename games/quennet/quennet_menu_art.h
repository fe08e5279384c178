#pragma once
// The title and main-menu backgrounds (512 x 448 YUY2 on the console) drawn sharper: from the PC
// edition's 1024 x 1024 copies when one matches, else scaled up four times with a sharpened
// Lanczos filter. The pieces the port's hooks are made of, for its tests and benchmark.
#include <cstdint>
#include <vector>

namespace quennet::menu_art {

using Bytes = std::vector<uint8_t>;

inline constexpr uint32_t kWidth = 512, kHeight = 448;     // the console's pictures
inline constexpr uint32_t kPcSide = 1024;                   // the PC edition's
inline constexpr uint32_t kUpWidth = 2048, kUpHeight = 1792;  // the scaled-up copy
inline constexpr uint32_t kMaxDistinct = 8;                 // pictures scaled up in a run
inline constexpr float kMatch = 30.0f;                      // the largest thumbnail difference of a match
inline constexpr float kBlendEdge = 48.0f;                  // PC pixels blended into the console's at its edge

// A PC picture and where a console picture lies on it: pc x = a x + b, pc y = c y + d.
struct Known {
  const char* name;
  float a, b, c, d;
};
inline constexpr Known kKnown[] = {
    {"layer1", 1.866f, 68.17f, 2.4779f, -31.81f},
    {"mainback", 1.6762f, 43.97f, 2.3042f, -5.81f},
};

// The joined payloads of a PC front-end file, read as far as its pictures need.
Bytes PictureData(const Bytes& file);

// 1024 x 1024 DXT1 blocks to RGB.
Bytes Dxt1(const uint8_t* blocks);
// 512 x 448 YUY2 rows `pitch` bytes apart to RGB.
Bytes FromYuy2(const uint8_t* data, uint32_t pitch);
// A bilinear RGB sample; false outside the picture.
bool At(const Bytes& rgb, uint32_t w, uint32_t h, float x, float y, float out[3]);
// The 2048 x 1792 RGBA copy of a YUY2 picture, its rows split over `threads` threads.
Bytes Upscale(const uint8_t* data, uint32_t pitch, int threads);
// The thread count of the upscale: the hardware's, 1 to 8.
int UpscaleThreads();

// The PC pictures found by the port's preparation.
size_t Pictures();
// The PC pictures of a front-end file's bytes (the port's preparation reads them from the PC
// edition's folder), replacing those found before. False when the file has no table naming
// "mainback" or stops short of the pictures the table names.
bool Load(const Bytes& file);

}  // namespace quennet::menu_art
