#include "gpu/surfaces.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kernel/guest_view.h"
#include "gpu/hash.h"
#include "kernel/memory.h"

namespace gpu {

uint64_t TargetKey(const Surface& surface, bool depth) {
  return uint64_t(mem::VirtualFromPhysical(surface.data)) << 1 | (depth ? 1u : 0u);
}

bool SurfacePlaneOf(const Surface& surface, uint32_t address, SurfacePlane& plane, const char*& why) {
  TextureDesc d;
  d.data = address;
  d.format = FormatCode(surface.format);
  SurfaceSize(surface, d.width, d.height);
  d.pitch = surface.size ? SizePitch(surface.size) : 0;
  d.linear = surface.size ? 1 : 0;
  if (d.width > kMaxSurfaceSide || d.height > kMaxSurfaceSide) return why = "is larger than the console draws", false;
  const FormatInfo& f = Format(d.format);
  if (!f.bits || f.compressed || d.format == fmt::P8 || d.format == fmt::YUY2 || d.format == fmt::UYVY)
    return why = "has a format that cannot be drawn into", false;
  if (!MakePlane(d, plane)) return why = "has a format that cannot be drawn into", false;
  if (plane.linear && plane.d.pitch < uint64_t(plane.d.width) * plane.bytes) return why = "has rows shorter than its width", false;
  if (uint64_t(address) + plane.Extent() > (1ull << 32)) return why = "reaches past the end of memory", false;
  if (!guest::Committed(address, plane.Extent())) return why = "lies in memory that is not in use", false;
  return true;
}

TextureDesc DescOf(const GuestLayout& l) {
  TextureDesc d;
  d.data = l.address;
  d.format = l.format;
  d.width = l.width;
  d.height = l.height;
  d.pitch = l.pitch;
  d.linear = l.pitch ? 1 : 0;
  return d;
}

bool PlaneOf(const GuestLayout& l, SurfacePlane& plane) { return MakePlane(DescOf(l), plane); }

uint32_t LayoutBytes(const GuestLayout& l) {
  SurfacePlane plane;
  if (!PlaneOf(l, plane)) return 0;
  return uint32_t(std::min<uint64_t>(plane.Extent(), 0xFFFFFFFFu));
}

uint64_t MemorySignature(uint32_t address, uint32_t size) {
  const uint8_t le[4] = {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24)};
  uint64_t h = Hash(le, 4, kHashSeed);
  // Only the bytes hashed are looked at.
  if (uint64_t(address) + size > (1ull << 32)) return h;
  const uint8_t* p = guest::At(address);
  if (size <= 65536) return guest::Committed(address, size) ? Hash(p, size, h) : h;
  for (uint64_t i = 0; i < 64; ++i) {
    const uint64_t at = i * (uint64_t(size) - 64) / 63;
    if (!guest::Committed(uint32_t(address + at), 64)) return Hash(le, 4, kHashSeed);
    h = Hash(p + at, 64, h);
  }
  return h;
}

bool CpuChanged(const GuestLayout& l, const std::vector<uint8_t>& copy) {
  if (copy.empty() || l.height == 0) return false;
  SurfacePlane plane;
  if (!PlaneOf(l, plane) || !guest::Committed(l.address, plane.Extent())) return false;
  const size_t row = size_t(l.width) * plane.bytes;
  if (copy.size() != row * l.height) return true;
  const uint8_t* guest = guest::At(l.address);
  for (uint32_t y = 0; y < l.height; ++y) {
    const uint8_t* c = copy.data() + row * y;
    if (plane.linear) {
      if (std::memcmp(guest + plane.Offset(0, y), c, row) != 0) return true;
      continue;
    }
    for (uint32_t x = 0; x < l.width; ++x)
      if (std::memcmp(guest + plane.Offset(x, y), c + size_t(x) * plane.bytes, plane.bytes) != 0) return true;
  }
  return false;
}

std::vector<uint8_t> LatchCpuChanges(const GuestLayout& l, std::vector<uint8_t>& copy) {
  std::vector<uint8_t> picture(size_t(l.width) * l.height * 4, 0);
  SurfacePlane plane;
  if (!PlaneOf(l, plane) || !guest::Committed(l.address, plane.Extent())) return picture;
  const size_t row = size_t(l.width) * plane.bytes;
  if (copy.size() != row * l.height) return picture;
  const uint8_t* guest = guest::At(l.address);
  for (uint32_t y = 0; y < l.height; ++y) {
    for (uint32_t x = 0; x < l.width; ++x) {
      const uint8_t* g = guest + plane.Offset(x, y);
      uint8_t* c = copy.data() + row * y + size_t(x) * plane.bytes;
      if (std::memcmp(g, c, plane.bytes) == 0) continue;
      std::memcpy(c, g, plane.bytes);
      uint8_t* o = picture.data() + (size_t(y) * l.width + x) * 4;
      DecodeTexel(l.format, g, o);
      o[3] = 255;
    }
  }
  return picture;
}

bool ReadTexels(const GuestLayout& l, std::vector<uint8_t>& copy) {
  copy.clear();
  SurfacePlane plane;
  if (!PlaneOf(l, plane) || !guest::Committed(l.address, plane.Extent())) return false;
  const size_t row = size_t(l.width) * plane.bytes;
  copy.resize(row * l.height);
  const uint8_t* guest = guest::At(l.address);
  for (uint32_t y = 0; y < l.height; ++y) {
    uint8_t* c = copy.data() + row * y;
    if (plane.linear) {
      std::memcpy(c, guest + plane.Offset(0, y), row);
    } else {
      for (uint32_t x = 0; x < l.width; ++x) std::memcpy(c + size_t(x) * plane.bytes, guest + plane.Offset(x, y), plane.bytes);
    }
  }
  return true;
}

bool CanWriteBack(const GuestLayout& l) {
  SurfacePlane plane;
  uint8_t probe[4] = {}, texel[4];
  return PlaneOf(l, plane) && EncodeTexel(l.format, probe, texel);
}

bool WriteBack(const GuestLayout& l, const uint8_t* bgra, size_t pitch, std::vector<uint8_t>& copy) {
  SurfacePlane plane;
  if (!CanWriteBack(l) || !PlaneOf(l, plane) || !guest::Committed(l.address, plane.Extent())) return false;
  uint8_t* guest = guest::MutableAt(l.address);
  const size_t row = size_t(l.width) * plane.bytes;
  copy.resize(row * l.height);
  for (uint32_t y = 0; y < l.height; ++y) {
    uint8_t* c = copy.data() + row * y;
    const uint8_t* src = bgra + pitch * y;
    for (uint32_t x = 0; x < l.width; ++x) EncodeTexel(l.format, src + size_t(x) * 4, c + size_t(x) * plane.bytes);
    if (plane.linear) {
      std::memcpy(guest + plane.Offset(0, y), c, row);
    } else {
      for (uint32_t x = 0; x < l.width; ++x)
        std::memcpy(guest + plane.Offset(x, y), c + size_t(x) * plane.bytes, plane.bytes);
    }
  }
  return true;
}

Fit FitPicture(float aspect, uint32_t width, uint32_t height) {
  Fit f;
  if (!(aspect > 0) || width == 0 || height == 0) return f;
  const double a = aspect;
  // Whole pixels; a size that is whole but for the float's last bits stays whole.
  auto whole = [](double v, uint32_t limit) { return uint32_t(std::min(std::floor(v + 1e-3), double(limit))); };
  f.width = whole(std::min(a * height, double(width)), width);
  f.height = whole(std::min(double(width) / a, double(height)), height);
  f.x = int32_t((width - f.width) / 2);
  f.y = int32_t((height - f.height) / 2);
  return f;
}

}  // namespace gpu
