#pragma once
// Texture packs: pictures that replace guest textures, found by the hash of the texture in their
// file names ("<w>x<h>_<16 hex digits>.png" or .dds), and the dumps of guest textures as PNG.
// Pack files come from other people: every size is checked before anything is allocated.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace gpu::pack {

// A picture's format, as a DXGI format number.
using Format = uint32_t;
constexpr Format kRgba8 = 28, kBgra8 = 87, kBc1 = 71, kBc2 = 74, kBc3 = 77, kBc7 = 98;

// Largest side and largest pixel count a pack picture may have; larger ones are refused.
constexpr uint32_t kMaxSide = 16384;
constexpr uint64_t kMaxPixels = 8192ull * 8192ull;

struct Image {
  uint32_t width = 0, height = 0;
  Format format = kRgba8;
  std::vector<std::vector<uint8_t>> levels;  // level 0 first, rows tightly packed
};

// What gpu::pack::g_builtin_contents is given: a guest texture as the console stores it.
struct Contents {
  uint32_t format = 0;  // console format code
  uint32_t width = 0, height = 0, levels = 0;
  const uint8_t* bytes = nullptr;  // the texture in guest memory (swizzled as on the console)
  uint32_t size = 0;
  const uint32_t* palette = nullptr;  // 256 ARGB entries, or null
};

class Library {
 public:
  // Fills the list from the files below `folder` whose names carry a hash, skipping a top-level
  // folder named `skip`. Unreadable folders are passed over. Replaces what was there.
  void Scan(const std::filesystem::path& folder, const std::string& skip);
  std::optional<std::filesystem::path> Find(uint64_t hash) const;
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // The folder of the last scan.
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::vector<std::pair<uint64_t, std::filesystem::path>> entries_;  // sorted by hash
  std::filesystem::path folder_;
};

// A pack file found by a scan is read only when it really lies inside the scanned folder, links
// and junctions followed: false for a link that leads out of it, or when either cannot be opened
// (pack_folder.cpp, Windows).
bool InsideFolder(const std::filesystem::path& file, const std::filesystem::path& folder);

// The hash in a pack file name: the 16 hex digits after the last '_' of the stem (the stem may
// be just the digits). False when there is none.
bool NameHash(const std::string& file_name, uint64_t& hash);

bool Supported(Format format);
// Bytes per row and rows of a level (0 counts as 1); block formats count rows of 4x4 blocks.
uint32_t RowBytes(Format format, uint32_t width);
uint32_t Rows(Format format, uint32_t height);
// Level 0 as R8G8B8A8 (BGRA swapped, BC1-3 decoded). False for other formats or too few bytes;
// the output is then width x height x 4 zeros.
bool ToRgba(Format format, uint32_t width, uint32_t height, const std::vector<uint8_t>& bytes,
            std::vector<uint8_t>& out);

bool ReadPng(const std::filesystem::path& path, Image& image);
// PNG bytes to a format-28 image with all its levels down to 1 x 1; false for undecodable data
// or a side outside 1..16384 (or more than kMaxPixels).
bool DecodePng(const uint8_t* data, uint64_t size, Image& image);
bool ReadDds(const std::filesystem::path& path, Image& image);
bool DecodeDds(const uint8_t* data, uint64_t size, Image& image);

// R8G8B8A8 pixels enlarged `factor` times in each direction.
void Upscale(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height, uint32_t factor,
             std::vector<uint8_t>& out);
// For formats 28 and 87: keeps level 0 and appends halved levels down to 1 x 1.
void MakeLevels(Image& image);

std::string PngName(uint32_t width, uint32_t height, uint64_t hash);
// Queues the R8G8B8A8 pixels for the PNG writer thread and returns at once. The file is written
// under a temporary name and moved into place; its folder is made when missing. `done`, when
// given, is called on the writer thread with whether the file was written.
void WritePngLater(const std::filesystem::path& path, uint32_t width, uint32_t height,
                   std::vector<uint8_t>&& pixels, std::function<void(bool written)> done = nullptr);
// Waits until every queued picture has been written (for tests and for the exit path).
void WaitForWrites();

}  // namespace gpu::pack
