#pragma once
// The fourth game's fonts redrawn at four times their size from the PC edition's larger fonts of
// the same typefaces: the font records of the HUD scene files, the choice of PC font for each
// console font, and the four-times map of each console atlas. The pieces the port's hooks are
// made of, for its tests.
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace gpu::pack {
struct Contents;
struct Image;
}  // namespace gpu::pack

namespace quennet::fonts {

using Bytes = std::vector<uint8_t>;

inline constexpr uint32_t kMaxAtlasSide = 1024;  // larger atlases are not taken
inline constexpr float kNoLetters = 1e9f;        // the score of fonts without a sample letter in common

struct Glyph {
  int width = 0, height = 0, x = 0, y = 0;
  int extra = 0, left = 0, top = 0;  // kept as the record holds them
};
struct Font {
  int size = 0;
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;  // one per atlas pixel, 0..15
  std::map<uint16_t, Glyph> glyphs;
};
// The map of one console font: the texture's size (powers of two), the sum of the atlas's pixels,
// 4 x width by 4 x height values 0..15, the console and the chosen PC font size (0 for none).
struct Sharp {
  uint32_t width = 0, height = 0;
  uint64_t checksum = 0;
  std::vector<float> map;
  int size = 0, pc_size = 0;
};

// The SDAT payloads of a scene file from byte 24, joined.
Bytes Stream(const Bytes& file);
// The font records found anywhere in the joined data.
std::vector<Font> Fonts(const Bytes& data);
// How unlike a PC font is to a console font over the sample letters: 0 the same, kNoLetters
// when they share none.
float Unlike(const Font& console, const Font& pc);
Sharp Build(const Font& console, const std::vector<Font>& pcs);

// Runs `work` on a task of its own and installs the texture hook that waits for its maps (the
// port's InitFonts does this with the files of the disc and the PC edition). Whatever `work`
// throws leaves an empty list.
void Start(std::function<std::vector<Sharp>()> work);
// The port's preparation: the menu pictures, then the maps of the disc's fonts.
std::vector<Sharp> Prepare();
// The hook Start installs.
bool Replace(const gpu::pack::Contents& contents, gpu::pack::Image& image);

}  // namespace quennet::fonts
