#pragma once
// Guest textures: the format table, texture descriptions read from guest headers, sizes and
// layouts, and the decoder that turns one level of one face into host layout. Also the front
// end's dirty marking of guest pages, CPU copies between surfaces and movie placement.
// Guest headers and memory are untrusted: every read is checked against committed memory.

#include <cstdint>
#include <vector>

#include "gpu/state.h"

namespace gpu {

struct FormatInfo {
  const char* name;  // e.g. "A8R8G8B8", "LIN_A8"; "unknown" for a code outside the table
  u8 bits;           // bits per texel (4 for DXT1, 8 for DXT3/5); 0 for an unknown code
  u8 swizzled;       // 1 when stored in the console's swizzled order
  u8 compressed;     // 1 DXT1, 2 DXT3, 3 DXT5, 0 not compressed
  u8 depth;          // 1 for the depth formats (D24S8, F24S8, D16, F16 and their linear forms)
  u8 host_class;     // 1 DXT1, 2 DXT3, 3 DXT5, 4 depth (float32), 0 the others (B8G8R8A8)
  u32 code;          // the console format code
};

// The record of a console format code. Every code has one: codes outside the 54 known ones get
// a record named "unknown" with 0 bits, which decodes to transparent black.
const FormatInfo& Format(u32 code);
// The 54 known codes in ascending order.
const std::vector<u32>& FormatCodes();

struct TextureDesc {
  u32 data = 0;     // guest virtual address of the first texel
  u32 format = 0;   // console format code
  u32 width = 1, height = 1, depth = 1;
  u32 levels = 1;   // at least 1
  u32 pitch = 0;    // bytes per row of a linear texture (level 0)
  u8 cube = 0;
  u8 linear = 0;    // the header gives an explicit size; then levels and depth are 1
};

// Reads a guest header: false when the address is 0, the header is not in committed memory or
// is not a pixel container. True after filling `desc`.
bool Describe(u32 header, TextureDesc& desc);
// 3 cube, 2 volume (depth > 1), else 1.
u8 TextureKind(const TextureDesc& desc);
// Byte size of the whole texture in guest memory: all faces and levels (saturates at 4 GiB - 1).
u32 TotalSize(const TextureDesc& desc);
// Byte offset and size of one level of one face in guest memory.
struct LevelSpan {
  u64 offset = 0, size = 0;
  u32 width = 1, height = 1, depth = 1;  // texels of the level
};
LevelSpan LevelLayout(const TextureDesc& desc, u32 level, u32 face);

// Converts one level of one face into host layout: unswizzled rows; DXT blocks kept as blocks
// (pitch = one row of 4x4 blocks); depth formats as float32 (0..1 for the fixed-point ones);
// everything else as B8G8R8A8. `guest` points at the texture's first byte (TotalSize bytes);
// `palette` at 256 ARGB entries for P8 (null: transparent black). Volume levels come out slice
// after slice.
// There is no failure: an unknown format or a level beyond the description gives zeros.
void DecodeLevel(const TextureDesc& desc, u32 level, u32 face, const u8* guest, const u32* palette,
                 std::vector<u8>& out, u32& pitch);

// Where the texels of level 0 of a surface lie: rows `pitch` bytes apart, or the console's
// swizzled order.
struct SurfacePlane {
  TextureDesc d;
  u32 bytes = 0;  // per texel
  bool linear = true;
  std::vector<u32> sx, sy;  // swizzled offsets of each column and row (swizzled planes only)
  u64 Offset(u32 x, u32 y) const {
    return linear ? u64(y) * d.pitch + u64(x) * bytes : u64(sx[x] | sy[y]) * bytes;
  }
  // Bytes from the first texel to the end of the last.
  u64 Extent() const {
    return linear ? u64(d.pitch) * (d.height - 1) + u64(d.width) * bytes : u64(d.width) * d.height * bytes;
  }
};
// Level 0 of a described texture or surface; false for compressed formats and formats of fewer
// than 8 bits per texel. A linear description without a pitch gets rows of width x bytes.
bool MakePlane(const TextureDesc& desc, SurfacePlane& plane);
// One texel of a format of 8 to 32 bits as B8G8R8A8.
void DecodeTexel(u32 code, const u8* texel, u8 bgra[4]);
// B8G8R8A8 as one texel of the format: the 32-bit formats and the 16-bit colour formats; false
// (writing nothing) for the others.
bool EncodeTexel(u32 code, const u8 bgra[4], u8* texel);

// The offset of texel (x, y, z) in a swizzled level of width x height x depth (powers of two):
// the bits of x, y and z are interleaved, x lowest, each while its dimension has bits left.
u32 SwizzleOffset(u32 x, u32 y, u32 z, u32 width, u32 height, u32 depth);

// Guest memory the CPU may have written: MarkDirty advances a process-wide epoch and stamps the
// pages of the range with it; DirtyEpoch gives a page's last stamp, 0 for a page never marked.
void MarkDirty(u32 address, u32 size);
u64 DirtyEpoch(u32 address);

// The rectangle copy of the console on the CPU, between two surfaces in guest memory. `rects`
// and `points` are guest addresses of `count` RECTs (left, top, right, bottom) and POINTs, or 0
// for the whole surface. False, copying nothing, when a surface has no header or cannot be
// described, when the formats differ in texel size or are compressed, or when the memory is not
// committed. Rectangles are clipped to both surfaces.
bool CopySurfaceMemory(const Surface& src, const Surface& dst, u32 count, u32 rects, u32 points);

// Where a full-screen movie is shown, for graphics.movie_display (0 auto, 1 stretch, 2 4:3,
// 3 zoom) and the movie's shape (gpu::g_movie_shape: 0 fitted, 2 4:3). `frame_aspect` is the
// aspect of the output picture.
struct MoviePlacement {
  float u = 0, v = 0, w = 1, h = 1;  // source rectangle in texture coordinates
  float aspect = 4.0f / 3.0f;        // the aspect it is shown at
  bool fill = false;                 // fill the whole output instead
};
MoviePlacement PlaceMovie(u32 movie_display, int shape, float frame_aspect = 16.0f / 9.0f);

}  // namespace gpu
