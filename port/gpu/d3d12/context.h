#pragma once
// The narrow view of the Direct3D 12 renderer that a game's renderer extension gets: enough to
// record its own work into the renderer's frame and to learn the renderer's sizes.

#include <cstdint>
#include <vector>

#include "gpu/d3d12/dx.h"

namespace gpu {

// The host render target of one guest surface: its texture at the render scale, the guest
// surface it stands for, what the CPU last saw of it, and its multisampled twin.
struct Target {
  ComPtr<ID3D12Resource> resource;  // the single-sample texture
  uint8_t depth = 0;                // 1 depth-stencil, 0 colour
  uint32_t width = 0, height = 0;   // guest size in pixels
  uint32_t host_width = 0, host_height = 0;
  uint32_t view = 0;  // render-target (colour) or depth-stencil (depth) slot
  D3D12_RESOURCE_STATES state = D3D12_RESOURCE_STATE_COMMON;
  uint32_t address = 0;  // guest virtual address of the pixels
  uint32_t size = 0;     // bytes of guest memory the surface covers
  uint64_t epoch = 0;      // dirty epoch at the last CPU-write check or upload
  uint64_t signature = 0;  // memory signature at the last check, upload or write-back
  uint8_t drawn = 0;       // the GPU drew into it since its picture was last written back
  std::vector<uint8_t> cpu_copy;  // the guest pixels as last written back, row after row; may be empty
  ComPtr<ID3D12Resource> feedback;  // readable copy for a target drawn into and sampled at once
  D3D12_RESOURCE_STATES feedback_state = D3D12_RESOURCE_STATE_COPY_DEST;
  DXGI_FORMAT format = DXGI_FORMAT_B8G8R8A8_UNORM;
  float colour_scale = 1.0f;  // colours written by uploads, clears and copies are divided by it
  ComPtr<ID3D12Resource> ms_resource;  // the multisampled twin, or null
  uint32_t ms_view = 0;
  D3D12_RESOURCE_STATES ms_state = D3D12_RESOURCE_STATE_COMMON;
  uint8_t ms_newer = 0;      // the twin holds drawing the texture lacks: a resolve is due
  uint8_t single_newer = 0;  // the texture holds what the twin lacks: a carry-over is due
  // The guest surface's layout: its console format code and row pitch.
  uint32_t guest_format = 0;
  uint32_t pitch = 0;
};

class Context {
 public:
  virtual ID3D12Device* Device() = 0;
  virtual ID3D12GraphicsCommandList* List() = 0;
  virtual void Transition(ID3D12Resource* resource, D3D12_RESOURCE_STATES& state, D3D12_RESOURCE_STATES after) = 0;
  virtual void Release(ComPtr<ID3D12Resource> resource) = 0;
  virtual D3D12_CPU_DESCRIPTOR_HANDLE View(const Target& target) = 0;
  virtual void Unbind() = 0;
  virtual ID3D12Resource* Feedback(Target& target) = 0;
  virtual void Blit(ID3D12Resource* source, DXGI_FORMAT format, const float* constants, bool a, bool b, unsigned n,
                    float f, DXGI_FORMAT out) = 0;
  virtual void Pass(const char* source, const char* entry, DXGI_FORMAT format, D3D12_CPU_DESCRIPTOR_HANDLE target,
                    unsigned width, unsigned height, ID3D12Resource* const* inputs, const DXGI_FORMAT* input_formats,
                    const float* constants, float blend) = 0;
  virtual void Capture(Target& target, const char* name, float value) = 0;
  virtual float Scale() const = 0;
  virtual void GuestSize(unsigned& width, unsigned& height) const = 0;
  virtual uint64_t Presents() const = 0;

 protected:
  ~Context() = default;
};

}  // namespace gpu
