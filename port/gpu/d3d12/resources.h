#pragma once
// Descriptions of the renderer's heaps, buffers and 2D textures, and making one resource.

#include <cstdint>

#include "gpu/d3d12/dx.h"

namespace gpu {

inline D3D12_HEAP_PROPERTIES HeapOf(D3D12_HEAP_TYPE type) {
  return {type, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN, 0, 0};
}

inline D3D12_RESOURCE_DESC BufferDesc(uint64_t bytes) {
  D3D12_RESOURCE_DESC d{};
  d.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
  d.Width = bytes;
  d.Height = 1;
  d.DepthOrArraySize = 1;
  d.MipLevels = 1;
  d.Format = DXGI_FORMAT_UNKNOWN;
  d.SampleDesc = {1, 0};
  d.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
  return d;
}

inline D3D12_RESOURCE_DESC Texture2DDesc(uint32_t width, uint32_t height, DXGI_FORMAT format,
                                         D3D12_RESOURCE_FLAGS flags = D3D12_RESOURCE_FLAG_NONE, uint32_t levels = 1) {
  D3D12_RESOURCE_DESC d{};
  d.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
  d.Width = width;
  d.Height = height;
  d.DepthOrArraySize = 1;
  d.MipLevels = static_cast<UINT16>(levels);
  d.Format = format;
  d.SampleDesc = {1, 0};
  d.Layout = D3D12_TEXTURE_LAYOUT_UNKNOWN;
  d.Flags = flags;
  return d;
}

// A shader-resource view of a 2D texture's first `levels` levels in the format.
inline D3D12_SHADER_RESOURCE_VIEW_DESC View2D(DXGI_FORMAT format, uint32_t levels = 1) {
  D3D12_SHADER_RESOURCE_VIEW_DESC v{};
  v.Format = format;
  v.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
  v.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  v.Texture2D.MipLevels = levels;
  return v;
}

// A committed resource on a heap of the type: false, leaving `out` empty, when the device
// refuses it.
inline bool MakeResource(ID3D12Device* device, D3D12_HEAP_TYPE heap, const D3D12_RESOURCE_DESC& desc,
                         D3D12_RESOURCE_STATES state, const D3D12_CLEAR_VALUE* clear, ComPtr<ID3D12Resource>& out) {
  D3D12_HEAP_PROPERTIES h = HeapOf(heap);
  out.Reset();
  if (SUCCEEDED(device->CreateCommittedResource(&h, D3D12_HEAP_FLAG_NONE, &desc, state, clear, IID_PPV_ARGS(&out))))
    return true;
  out.Reset();
  return false;
}

}  // namespace gpu
