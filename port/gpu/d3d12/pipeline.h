#pragma once
// The pipeline key: 192 bytes that name one Direct3D 12 pipeline state (shaders, vertex input,
// blending, depth and stencil, rasterizer, target formats). The same bytes are the records of the
// pipeline lists, so every byte counts: keys start as zeros and builders set only what they mean.

#include <cstddef>
#include <cstdint>

#include "gpu/d3d12/dx.h"

namespace gpu {

struct PsoKey {
  uint64_t vs = 0, ps = 0;  // shader keys
  uint32_t attr_mask = 0;   // bit i: vertex attribute i is present
  uint32_t topology = 0;    // 0 points, 1 lines, 2 triangles
  uint32_t targets = 0;     // colour targets: 0, 1, or 2 (the picture plus motion and reactive)
  uint32_t depth = 0;       // a depth-stencil target is bound
  uint32_t attrs[16] = {};  // DXGI format bits 0-7, input slot 8-15, byte offset 16-31
  uint32_t blend = 0, src_blend = 0, dst_blend = 0, blend_op = 0;  // console values
  uint32_t write_mask = 0;  // red 1, green 2, blue 4, alpha 8
  uint32_t z_enable = 0, z_write = 0, z_func = 0;
  uint32_t stencil = 0, stencil_func = 0, stencil_read_mask = 0, stencil_write_mask = 0;
  uint32_t stencil_fail = 0, stencil_zfail = 0, stencil_pass = 0;
  uint32_t cull = 0, front_ccw = 0, fill = 0;
  int32_t depth_bias = 0;
  float slope_bias = 0;
  uint32_t format = 0;   // DXGI format of the colour target
  uint32_t samples = 0;  // 0 is read as 1
  uint32_t alpha_to_coverage = 0;
  uint32_t reserved = 0;
};
static_assert(sizeof(PsoKey) == 192, "the pipeline key is 192 bytes");
static_assert(offsetof(PsoKey, attrs) == 32 && offsetof(PsoKey, blend) == 96 && offsetof(PsoKey, cull) == 156 &&
                  offsetof(PsoKey, format) == 176 && offsetof(PsoKey, reserved) == 188,
              "the pipeline key's layout is the file format of the pipeline lists");

// The key's hash, which names its pipeline in the maps and the lists.
uint64_t PsoHash(const PsoKey& key);

// The console's blend factors, blend equations, compare functions and stencil operations (its
// Direct3D 8 numbering) as Direct3D 12 values.
D3D12_BLEND Blend(uint32_t factor, bool alpha);
D3D12_BLEND_OP BlendOp(uint32_t equation);
D3D12_COMPARISON_FUNC Compare(uint32_t func);
D3D12_STENCIL_OP StencilOp(uint32_t op);

// The vertex input layout a key implies: one "ATTR" element per present attribute, in order.
// Returns the number of elements written (at most 16).
unsigned InputLayout(const PsoKey& key, D3D12_INPUT_ELEMENT_DESC out[16]);

// Fills a zeroed description from a key; its input layout is the caller's. Shaders may be null
// (their bytecode is then empty).
void FillPipelineDesc(const PsoKey& key, ID3D10Blob* vs, ID3D10Blob* ps, ID3D12RootSignature* root,
                      D3D12_GRAPHICS_PIPELINE_STATE_DESC& desc);

}  // namespace gpu
