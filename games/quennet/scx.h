#pragma once
// The game's scene files (.scx on the disc, .scw in the PC edition): their chunk container, the
// LZ stream of packed chunks, and the texture packs, meshes and skeletons held in resources.
// Everything works on whole files held in memory, bounds every read by the buffer's size and
// computes offset + length sums in 64 bits. The writers change a file only when they succeed.
//
// Chunks: two little-endian words, a tag and the chunk's length (head included), then the body.
// A tag is stored as the little-endian word whose big-endian reading spells it ("SHOC" is stored
// as the bytes "COHS"). A SHOC chunk has a 64-byte head with a sub-tag at +16: SHDR starts a
// resource (name at +24, unpacked data size at +32), SDAT holds raw data from +64, Rdat holds
// the unpacked size at +64 and a packed stream from +68. A FILL chunk sends the reader to the
// next 64 KiB boundary; written files never let a chunk cross one.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quennet::scx {

using Bytes = std::vector<uint8_t>;

// A tag's value: its four characters read big-endian, as the file's little-endian word holds it.
constexpr uint32_t Tag(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
         uint32_t(uint8_t(s[3]));
}
inline constexpr uint32_t kShoc = Tag("SHOC"), kFill = Tag("FILL"), kPadd = Tag("PADD"), kCtrl = Tag("CTRL"),
                          kStoc = Tag("STOC"), kShdr = Tag("SHDR"), kSdat = Tag("SDAT"), kRdat = Tag("Rdat");

inline constexpr uint64_t kBlock = 0x10000;                    // the 64 KiB blocks no written chunk crosses
inline constexpr uint32_t kHead = 64;                          // a SHOC chunk's head
inline constexpr uint32_t kMaxChunk = 8192;                    // the longest chunk the writers make
inline constexpr uint32_t kMaxRaw = kMaxChunk - kHead;         // 8,128 payload bytes of an SDAT chunk
inline constexpr uint32_t kMaxStream = kMaxChunk - kHead - 4;  // 8,124 stream bytes of an Rdat chunk
inline constexpr uint64_t kMaxUnpacked = 0x4000000;            // 64 MiB: the largest expected size decoded

struct Chunk {
  uint64_t offset = 0;
  uint64_t length = 0;
  bool packed = false;  // Rdat
};

// One SHDR chunk and the data chunks after it, up to the next SHDR.
struct Resource {
  std::string name;  // the four name characters, first character first
  uint64_t header_offset = 0;
  uint64_t header_length = 0;
  std::vector<Chunk> chunks;
  uint64_t end = 0;  // the next resource's header, or the file's size
};

// New data for the resource at `index` of a Read list (the last replacement of an index counts).
struct Replacement {
  uint64_t index = 0;
  const Bytes* data = nullptr;
};

// The resource list; empty for a file under 16 bytes or one that holds no resource header.
std::vector<Resource> Read(const Bytes& file);
// The resource's data: its chunks' payloads joined (packed ones decoded), cut to the header's
// data size when that is given. False (and `out` empty) when a chunk lies outside the file or
// does not decode.
bool Data(const Bytes& file, const Resource& resource, Bytes& out);
// The word at byte 8, or 0 when there are fewer than 12 bytes (a skeleton's key).
uint32_t Key(const Bytes& bytes);
// A new file in which the resources named by `replacements` get new data in raw chunks; the
// bytes before the second resource are kept as they are. Empty on failure; otherwise a multiple
// of 64 KiB long.
Bytes Rebuild(const Bytes& file, const std::vector<Resource>& resources, const std::vector<Replacement>& replacements);
// Puts new data, packed where that fits, into the space the resource's chunks take now, moving
// nothing else in the file.
bool ReplaceInPlace(Bytes& file, const Resource& resource, const Bytes& data);
// Overwrites the resource's data from `offset` (counted in its unpacked data) with `bytes`,
// repacking packed chunks into their old room.
bool PatchData(Bytes& file, const Resource& resource, uint64_t offset, const Bytes& bytes);

// Decodes a packed stream of `expected` bytes into `out` (cleared first). Sizes above
// kMaxUnpacked are refused before anything is reserved.
bool Unpack(const uint8_t* data, size_t length, uint64_t expected, Bytes& out);
// The same decoder appending `expected` bytes to `out`: positions and distances count from the
// start of this call's output. On failure `out` is left as it was.
bool UnpackAppend(const uint8_t* data, size_t length, uint64_t expected, Bytes& out);
// The packed stream of the given bytes.
Bytes Pack(const uint8_t* data, size_t length);
inline Bytes Pack(const Bytes& data) { return Pack(data.data(), data.size()); }

// A picture of a texture pack: its first level's offset from the start of the pack's data.
struct Texture {
  uint64_t offset = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t format = 0;  // 12 DXT1, 14 DXT5
};
inline constexpr uint8_t kDxt1 = 12, kDxt5 = 14;

struct Bone {
  uint64_t key = 0;
  int32_t index = 0;
};

// The picture of the pack named exactly `name` (at most 8 characters), when its blocks are there.
bool FindTexture(const Bytes& pack, std::string_view name, Texture& texture);
// The pack with each picture's first level alone, moved into a new data area; the DXT5 pictures
// named in `names` become DXT1. Empty on failure.
Bytes FirstPictures(const Bytes& pack, const std::vector<std::string>& names);
// The target pack with the named pictures of the source appended. Empty on failure.
Bytes AddTextures(const Bytes& target, const Bytes& source, const std::vector<std::string>& names);
// The data offsets of every vertex record of a mesh. False (and `offsets` empty) when the mesh
// or one of its parts does not hold together.
bool Vertices(const Bytes& mesh, std::vector<uint64_t>& offsets);
// The longest run of bone records in a skeleton's data.
std::vector<Bone> Bones(const Bytes& skeleton);
// RGBA pixels (4 bytes each, rows top to bottom) of DXT1 or DXT5 (`format` 14) blocks; empty
// when there are not enough blocks for the size.
Bytes DecodeDxt(std::span<const uint8_t> blocks, uint32_t width, uint32_t height, uint8_t format);
// DXT1 blocks (rows of blocks left to right, top to bottom) of RGBA pixels; alpha under 128 is
// transparent. Empty when the pixels are fewer than the size needs.
std::vector<uint64_t> EncodeDxt1(std::span<const uint8_t> pixels, uint32_t width, uint32_t height);

}  // namespace quennet::scx
