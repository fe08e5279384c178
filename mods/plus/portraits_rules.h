// Hero and foe portraits taken from the game's own textures: the fingerprint that recognises
// them, the decoders of their formats, the crop and scale to the pictures' size, and the picture
// file the pages read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

struct PortraitRow {
  const char* name;
  uint64_t fingerprint;
};

// The game's 21 portraits, heroes by hero number first.
constexpr size_t kPortraitCount = 21;
extern const PortraitRow kPortraitTable[kPortraitCount];

// Direct3D 8 format numbers the capture accepts.
constexpr uint32_t kFormatDxt1 = 0x31545844, kFormatDxt3 = 0x33545844, kFormatDxt5 = 0x35545844;
constexpr uint32_t kFormatA8R8G8B8 = 21, kFormatX8R8G8B8 = 22, kFormatR5G6B5 = 23, kFormatX1R5G5B5 = 24,
                   kFormatA1R5G5B5 = 25, kFormatA4R4G4B4 = 26;
bool PortraitFormatAccepted(uint32_t format);

// Rows of a level as stored: count and bytes of each (block rows for the compressed formats).
// False for formats that are not accepted.
bool PortraitLevelRows(uint32_t format, uint32_t width, uint32_t height, uint32_t* rows, uint32_t* rowBytes);

// The 64-bit fingerprint of a locked level: rows start `pitch` bytes apart.
uint64_t PortraitFingerprint(const uint8_t* bits, int32_t pitch, uint32_t width, uint32_t height, uint32_t format);

// Decodes a locked level into width × height pixels of red, green, blue, alpha bytes.
bool PortraitDecode(const uint8_t* bits, int32_t pitch, uint32_t width, uint32_t height, uint32_t format,
                    std::vector<uint8_t>* rgba);

// The picture's side in the portrait file.
constexpr int kPortraitSide = 128;
constexpr size_t kPortraitFileBytes = 12 + kPortraitSide * kPortraitSide * 4;

// Crops an RGBA image to the box of its pixels with alpha above 8, centres that box in a square
// and scales it bilinearly to 128 × 128 blue, green, red, alpha pixels. False when no pixel is
// opaque enough (nothing to save).
bool PortraitScale(const uint8_t* rgba, int width, int height, std::vector<uint8_t>* bgra);

// The portrait file: "WQN7", width, height, then the rows of blue, green, red, alpha.
std::vector<uint8_t> PortraitFile(const std::vector<uint8_t>& bgra, int width, int height);

// The header of a picture file: true with its size when the magic is right and both sides are
// 1..1024.
constexpr int kPictureMaxSide = 1024;
bool PictureHeader(const uint8_t* header, size_t length, uint32_t* width, uint32_t* height);

// The textures examined in a level: each one once, at most `limit` of them until the next level.
class PortraitsSeen {
 public:
  static constexpr size_t kLimit = 20000;
  // True when the texture is new and there is room for it (it is then remembered).
  bool Take(const void* texture);
  bool Full() const;
  size_t Size() const;
  void Clear();

 private:
  std::unordered_set<const void*> seen_;
};
