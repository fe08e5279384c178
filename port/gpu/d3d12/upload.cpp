// The per-frame rings: the upload ring every transient buffer of a frame is carved from, and the
// shader-visible descriptor ring; and the three ways CPU bytes become a GPU texture (one level of
// a texture, a texture-pack picture, a plain B8G8R8A8 picture).

#include <algorithm>
#include <cstring>

#include "app/log.h"
#include "gpu/d3d12/d3d12.h"
#include "gpu/d3d12/resources.h"
#include "kernel/guest_view.h"

namespace gpu {

using logx::Level;

// Hands out CPU-writable memory for the current frame slot by moving its ring offset forward, or
// from a buffer of its own when the rest of the ring is too short. An empty span comes back when
// the ring is not mapped, the alignment is zero or memory runs out, so callers test the span
// before writing.
UploadSpan D3D12Backend::Upload(uint64_t size, uint64_t alignment) {
  g_perf.upload_bytes += size;
  FrameSlot& s = Slot();
  UploadSpan span;
  if (!s.mapped || alignment == 0) return span;
  // Rounds up by division, so the alignment need not be a power of two: offset 1000 with alignment
  // 256 gives 1255 / 256 = 4, and 4 * 256 = 1024.
  uint64_t at = (s.upload_offset + alignment - 1) / alignment * alignment;
  if (at + size <= kUploadSize) {
    s.upload_offset = at + size;
    span.resource = s.upload.Get();
    span.offset = at;
    span.cpu_address = s.mapped + at;
    span.gpu_address = s.upload->GetGPUVirtualAddress() + at;
    return span;
  }
  // Too big for the rest of the ring: a buffer of its own that lives as long as the ring's bytes
  // of this frame. The ring's offset stays, so smaller requests may still fit.
  ++g_perf.upload_overflows;
  ComPtr<ID3D12Resource> buffer;
  void* mapped = nullptr;
  if (!MakeResource(device.Get(), D3D12_HEAP_TYPE_UPLOAD, BufferDesc((size + 65535) / 65536 * 65536),
                    D3D12_RESOURCE_STATE_GENERIC_READ, nullptr, buffer) ||
      FAILED(buffer->Map(0, nullptr, &mapped)) || !mapped) {
    LOG_LIMITED(4, Level::Error, "d3d12: no upload memory for %llu bytes; the work that needed it is left out",
                static_cast<unsigned long long>(size));
    return span;
  }
  span.resource = buffer.Get();
  span.offset = 0;
  span.cpu_address = static_cast<uint8_t*>(mapped);
  span.gpu_address = buffer->GetGPUVirtualAddress();
  // The pointer and addresses of the span must be taken before this, because the move leaves the
  // local pointer empty.
  Release(std::move(buffer));
  return span;
}

// Takes a run of neighbouring descriptors from this frame's share of the ring and returns its
// first index in the whole heap: with k = 1 and 10 already used, that is kSlotDescriptors + 10.
uint32_t D3D12Backend::AllocSrvSlots(uint32_t count) {
  const uint32_t k = static_cast<uint32_t>(frame_counter % kFrames);
  FrameSlot& s = Slot();
  uint32_t used = s.descriptor_count;
  if (used + count > kSlotDescriptors) {
    static std::atomic<uint32_t> wraps{0};
    if (wraps.fetch_add(1) <= 3) logx::Write(Level::Detail, "d3d12: descriptor ring wrapped within a frame");
    used = 0;
    views_frame = ~0ull;      // the draws' last texture table may be written over,
    constants_frame = ~0ull;  // and so may the view of their last DC block
  }
  s.descriptor_count = used + count;
  return k * kSlotDescriptors + used;
}

// Reserves nothing; it submits early so that the AllocSrvSlots call that follows need not wrap
// over descriptors used earlier in the frame. With 5 left in the range, a request for 3 already
// submits, because 3 + 3 is more than 5.
void D3D12Backend::RoomForDescriptors(uint32_t count) {
  // A texture table reads four descriptors from its first, so three more must lie in the range.
  if (Slot().descriptor_count + count + 3 > kSlotDescriptors) Submit(true);
}

void D3D12Backend::UploadTextureLevel(ID3D12Resource* texture, uint32_t levels, uint32_t face, uint32_t level,
                                      const std::vector<uint8_t>& data, uint32_t row_bytes) {
  if (!texture) return;
  // Subresources run through all levels of one face before the next face: level 2 of face 3 in a
  // texture of 10 levels is 2 + 3 * 10 = 32.
  const uint32_t sub = level + face * levels;
  D3D12_RESOURCE_DESC desc;
  texture->GetDesc(&desc);
  D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint{};
  UINT rows = 0;
  UINT64 row_size = 0, total = 0;
  device->GetCopyableFootprints(&desc, sub, 1, 0, &footprint, &rows, &row_size, &total);
  // Direct3D 12 reports UINT64_MAX when the description or the subresource index is invalid.
  if (total == 0 || total == UINT64_MAX) return;
  // Texture data placed in a buffer has to start on a 512-byte boundary in Direct3D 12.
  UploadSpan span = Upload(total, 512);
  if (!span) return;
  const uint32_t depth = std::max<uint32_t>(footprint.Footprint.Depth, 1);
  // The rows the source really holds for each depth slice, so that a short buffer is not read past
  // its end: 4096 bytes in rows of 64 with depth 4 make 16. A row_bytes of 0 gives no rows, and
  // the level is filled with zeros.
  const uint64_t src_rows = row_bytes ? data.size() / row_bytes / depth : 0;
  const size_t copy = static_cast<size_t>(std::min<uint64_t>(row_size, row_bytes));
  for (uint32_t z = 0; z < depth; ++z) {
    for (uint32_t r = 0; r < rows; ++r) {
      uint8_t* dst = span.cpu_address + uint64_t(footprint.Footprint.RowPitch) * (uint64_t(z) * rows + r);
      if (r < src_rows) {
        std::memcpy(dst, data.data() + (uint64_t(z) * src_rows + r) * row_bytes, copy);
        if (copy < row_size) std::memset(dst + copy, 0, static_cast<size_t>(row_size - copy));
      } else {
        std::memset(dst, 0, static_cast<size_t>(row_size));
      }
    }
  }
  D3D12_TEXTURE_COPY_LOCATION dst{}, src{};
  dst.pResource = texture;
  dst.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  dst.SubresourceIndex = sub;
  src.pResource = span.resource;
  src.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
  src.PlacedFootprint = footprint;
  // The footprint was computed from base offset 0, so it has to be moved to where the span begins
  // in its buffer.
  src.PlacedFootprint.Offset = span.offset;
  recorder.CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
}

bool D3D12Backend::CreatePackTexture(const pack::Image& image, const std::string& name, PackTex& out) {
  // Block-compressed pictures are whole 4 x 4 blocks.
  if (image.format != pack::kRgba8 && image.format != pack::kBgra8 && (image.width % 4 || image.height % 4))
    return false;
  if (image.levels.empty() || image.width == 0 || image.height == 0) return false;
  const uint32_t levels = static_cast<uint32_t>(image.levels.size());
  ComPtr<ID3D12Resource> texture;
  if (!MakeResource(device.Get(), D3D12_HEAP_TYPE_DEFAULT,
                    Texture2DDesc(image.width, image.height, static_cast<DXGI_FORMAT>(image.format),
                                  D3D12_RESOURCE_FLAG_NONE, levels),
                    D3D12_RESOURCE_STATE_COPY_DEST, nullptr, texture))
    return false;
  for (uint32_t i = 0; i < levels; ++i) {
    // The width stops at 1: a picture 4 wide has levels of 4, 2 and 1, and stays at 1 for the
    // further levels a taller picture has.
    UploadTextureLevel(texture.Get(), levels, 0, i, image.levels[i],
                       pack::RowBytes(image.format, std::max<uint32_t>(image.width >> i, 1)));
  }
  D3D12_RESOURCE_STATES state = D3D12_RESOURCE_STATE_COPY_DEST;
  Transition(texture.Get(), state, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  out.res = std::move(texture);
  out.format = image.format;
  out.levels = levels;
  LOG_LIMITED(16, Level::Detail, "texture pack: %s, %ux%u, %u levels", name.c_str(), image.width, image.height,
              levels);
  return true;
}

// The extension is lowered in ASCII only to choose the reader, so .PNG works too, and anything
// other than .png is read as DDS. When reading fails, out is left as it was.
bool D3D12Backend::LoadPackTexture(const std::filesystem::path& file, PackTex& out) {
  std::string ext = file.extension().string();
  for (char& c : ext) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  pack::Image image;
  bool read = ext == ".png" ? pack::ReadPng(file, image) : pack::ReadDds(file, image);
  if (!read) return false;
  return CreatePackTexture(image, file.filename().string(), out);
}

ComPtr<ID3D12Resource> D3D12Backend::CreatePixelTexture(const std::vector<uint8_t>& pixels, uint32_t pitch,
                                                        uint32_t width, uint32_t height) {
  // The rows must all be there: (height - 1) pitches and one row of pixels.
  if (width == 0 || height == 0 || pitch < uint64_t(width) * 4 ||
      pixels.size() < uint64_t(height - 1) * pitch + uint64_t(width) * 4)
    return nullptr;
  ComPtr<ID3D12Resource> texture;
  if (!MakeResource(device.Get(), D3D12_HEAP_TYPE_DEFAULT, Texture2DDesc(width, height, DXGI_FORMAT_B8G8R8A8_UNORM),
                    D3D12_RESOURCE_STATE_COPY_DEST, nullptr, texture))
    return nullptr;
  // Copies from a buffer need rows whose pitch is a multiple of 256 bytes: a width of 100 is 400
  // bytes and takes 512.
  const uint32_t row_pitch = (width * 4 + 255) & ~255u;
  UploadSpan span = Upload(uint64_t(row_pitch) * height, 512);
  if (!span) return nullptr;
  for (uint32_t r = 0; r < height; ++r) {
    // Only the pixels are copied, not the whole pitch, since the last source row may end without
    // its padding.
    std::memcpy(span.cpu_address + uint64_t(r) * row_pitch, pixels.data() + uint64_t(r) * pitch, size_t(width) * 4);
  }
  D3D12_TEXTURE_COPY_LOCATION dst{}, src{};
  dst.pResource = texture.Get();
  dst.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  dst.SubresourceIndex = 0;
  src.pResource = span.resource;
  src.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
  src.PlacedFootprint.Offset = span.offset;
  src.PlacedFootprint.Footprint = {DXGI_FORMAT_B8G8R8A8_UNORM, width, height, 1, row_pitch};
  recorder.CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
  D3D12_RESOURCE_STATES state = D3D12_RESOURCE_STATE_COPY_DEST;
  Transition(texture.Get(), state, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  return texture;
}

}  // namespace gpu
