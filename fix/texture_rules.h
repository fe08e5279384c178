// The rules of texture replacement and dumping apart from Direct3D: the formats that are hashed
// and their layout, the 64-bit texture hash, decoding to RGBA, replacement file names and the
// sorted list of them, the checks of a DDS file and the levels it holds, the mip chain of a
// picture, the table of the game's textures and the cache of replacements. Plain C++ (no
// windows.h), so it is also built and tested on Linux.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Direct3D 8's format codes of the textures that are hashed and dumped.
constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}
constexpr uint32_t kFormatA8R8G8B8 = 21;
constexpr uint32_t kFormatDxt1 = FourCC('D', 'X', 'T', '1'), kFormatDxt3 = FourCC('D', 'X', 'T', '3'),
                   kFormatDxt5 = FourCC('D', 'X', 'T', '5');

// Rows and bytes per row of level 0 (4 x 4 blocks count as one row for the block formats);
// false for a format that is never hashed.
struct TextureLayout {
  bool block = false;
  uint32_t unitBytes = 0;  // per pixel, or per block
  uint32_t rows = 0, rowBytes = 0;
};
bool TextureLayoutOf(uint32_t format, uint32_t width, uint32_t height, TextureLayout* out);

// The hash of a texture's size, format and level 0, row by row at `pitch`.
uint64_t TextureHash(uint32_t width, uint32_t height, uint32_t format, const uint8_t* bits, size_t pitch,
                     const TextureLayout& layout);

// Level 0 as RGBA bytes (width x height x 4); false for a format that is never dumped.
bool DecodeToRgba(uint32_t format, uint32_t width, uint32_t height, const uint8_t* bits, size_t pitch,
                  std::vector<uint8_t>* rgba);

// "<prefix><16 hex digits>.png" or ".dds" (any case), at least 20 characters: its hash.
bool ParseReplacementName(const std::string& name, uint64_t* hash, bool* dds);
// "%ux%u_%016llx" (lower-case digits).
std::string ReplacementBaseName(uint32_t width, uint32_t height, uint64_t hash);

// Replacement pictures: paths without their extension.
struct Replacement {
  uint64_t hash = 0;
  std::string path;
  bool png = false, dds = false;
};
// Sorted by hash, then path (ignoring case); one entry for each hash: the same path's flags are
// joined, another path's entry is dropped.
void SortReplacements(std::vector<Replacement>* list);
const Replacement* FindReplacement(const std::vector<Replacement>& list, uint64_t hash);

// A DDS file's header as the fix takes it.
struct DdsHeader {
  const char* failure = nullptr;  // null: usable so far
  uint32_t format = 0;            // kFormatDxt1, kFormatDxt3, kFormatDxt5 or kFormatA8R8G8B8
  uint32_t width = 0, height = 0;
  uint32_t levels = 1;  // as the header asks, held to the full chain
};
constexpr size_t kDdsHeaderBytes = 128;
constexpr size_t kDdsFileMax = 64u << 20;  // files from 129 bytes up to below this are read
constexpr uint32_t kLargestPicture = 4096;
DdsHeader ReadDdsHeader(const uint8_t* file, size_t size);
// The bytes of one level; the levels that lie wholly in the file (0 when not even the first).
uint64_t DdsLevelBytes(uint32_t format, uint32_t width, uint32_t height);
uint32_t DdsLevelsInFile(const DdsHeader& header, size_t fileSize);

// 1 + floor(log2(max(width, height))).
uint32_t FullMipChain(uint32_t width, uint32_t height);
// The next level of an RGBA picture: each size halved (at least 1), each pixel the rounded
// average of a 2 x 2 block, the last row and column repeated where a block runs past them.
std::vector<uint8_t> HalfLevel(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height, uint32_t* halfWidth,
                               uint32_t* halfHeight);

// The game's textures by address: 32,768 slots, linear probing from the home slot; a record is
// added only while at most 24,576 are in use.
struct TextureRecord {
  uintptr_t texture = 0;  // 0: free
  void* replacement = nullptr;
  uint64_t hash = 0;
  uint16_t width = 0, height = 0;
  uint8_t state = 0;  // 0 new, 1 hashed, 2 resolved, 3 never
  uint8_t unlocks = 0;
  uint8_t managed = 0;
};
enum TextureState : uint8_t { kTextureNew = 0, kTextureHashed = 1, kTextureResolved = 2, kTextureNever = 3 };
class TextureTable {
 public:
  static constexpr uint32_t kSlots = 32768, kAddedWhileAtMost = 24576;
  static uint32_t Home(uintptr_t texture);
  TextureRecord* Find(uintptr_t texture);
  // Null when the table is full.
  TextureRecord* Add(uintptr_t texture);
  // False when it isn't there; the record as it was in `removed`.
  bool Remove(uintptr_t texture, TextureRecord* removed);
  uint32_t used() const { return used_; }

 private:
  std::vector<TextureRecord> slots_ = std::vector<TextureRecord>(kSlots);
  uint32_t used_ = 0;
};

// Replacements the game released, kept to be used again: 256 entries and 96 MiB at most; one
// above 24 MiB is not kept.
class ReplacementCache {
 public:
  static constexpr size_t kEntries = 256;
  static constexpr uint64_t kBytes = 96ull << 20, kLargest = 24ull << 20;
  // The textures to release now: the new one when too large, or those evicted for it (the
  // oldest first).
  std::vector<void*> Insert(uint64_t hash, void* texture, uint64_t size);
  // The cached texture of that hash, taken out of the cache; null when none.
  void* Take(uint64_t hash);
  // Everything, to release.
  std::vector<void*> Clear();
  size_t size() const { return entries_.size(); }
  uint64_t bytes() const { return bytes_; }

 private:
  struct Entry {
    uint64_t hash;
    void* texture;
    uint64_t size;
    uint64_t stamp;
  };
  std::vector<Entry> entries_;
  uint64_t bytes_ = 0, stamp_ = 0;
};
