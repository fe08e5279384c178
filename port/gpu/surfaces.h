#pragma once
// What every renderer does alike with the guest surfaces it draws into, whatever its API: the
// key of a surface's target, the checks a surface passes before it gets one, the signature of
// its memory, the pixels the game's CPU wrote since the target's picture was written back, the
// write-back itself in the surface's own format, rows and order, and where a picture of some
// aspect sits in a window. Guest memory is untrusted: every range is checked before it is read
// or written.

#include <cstdint>
#include <vector>

#include "gpu/state.h"
#include "gpu/texture.h"

namespace gpu {

// The largest side of a guest surface the console draws into.
constexpr uint32_t kMaxSurfaceSide = 4096;

// The key of a surface's render target: its guest virtual pixel address times 2, plus 1 for a
// depth target (colour and depth targets at one address are separate).
uint64_t TargetKey(const Surface& surface, bool depth);

// The pixels of a surface about to get a target, at its guest virtual address: false, with the
// reason, for a size or format no console surface has, a layout past the end of memory, or
// memory not in use.
bool SurfacePlaneOf(const Surface& surface, uint32_t address, SurfacePlane& plane, const char*& why);

// Where a target's picture lies in guest memory: its address, console format code, row pitch
// (0: the console's swizzled order) and guest size.
struct GuestLayout {
  uint32_t address = 0, format = 0, pitch = 0, width = 0, height = 0;
};
// Level 0 of the layout as a texture description (for the decoder), and where its texels lie.
TextureDesc DescOf(const GuestLayout& layout);
bool PlaneOf(const GuestLayout& layout, SurfacePlane& plane);
// The bytes the layout covers (0 when it has no plane).
uint32_t LayoutBytes(const GuestLayout& layout);

// The signature of a guest range: whole up to 64 KiB, else 64 blocks of 64 bytes spread over
// it, seeded by the size. Memory that is not there has the signature of its size alone.
uint64_t MemorySignature(uint32_t address, uint32_t size);

// `copy` holds the surface's texels as last written back (row after row, width x texel bytes
// each; empty when there is none). True when guest memory differs from it.
bool CpuChanged(const GuestLayout& layout, const std::vector<uint8_t>& copy);
// The texels that differ from `copy`, taken into it, as a B8G8R8A8 picture of width x height:
// alpha 255 where a texel changed and (0, 0, 0, 0) elsewhere.
std::vector<uint8_t> LatchCpuChanges(const GuestLayout& layout, std::vector<uint8_t>& copy);

// Takes the layout's texels from guest memory into `copy` (as WriteBack keeps them); false,
// leaving it empty, when the memory is not in use.
bool ReadTexels(const GuestLayout& layout, std::vector<uint8_t>& copy);
// True when a picture can be written back in the layout's format.
bool CanWriteBack(const GuestLayout& layout);
// Writes a B8G8R8A8 picture of width x height (`pitch` bytes a row) into guest memory in the
// layout's format, and keeps the written texels in `copy`. False, writing nothing, when the
// memory is not (or no longer) in use or the format has no writer.
bool WriteBack(const GuestLayout& layout, const uint8_t* bgra, size_t pitch, std::vector<uint8_t>& copy);

// A picture of `aspect` (width / height) as large as fits a window of width x height, centred:
// its offset and size in whole pixels (the bars beside or above it stay black).
struct Fit {
  int32_t x = 0, y = 0;
  uint32_t width = 0, height = 0;
};
Fit FitPicture(float aspect, uint32_t width, uint32_t height);

}  // namespace gpu
