#pragma once
// The console GPU's 3D class as the push-buffer walk sees it: every method write goes into the
// draw state's method shadow, and the methods that do work are carried out on the host:
// primitives (begin/end with vertex arrays, index lists, inline vertex data or immediate
// vertices), clears, vertex-program and constant uploads, visibility reports.
//
// Method numbers are the byte addresses of the 3D class's methods (the console documentation's
// NV097 names). Portable: guest memory and the renderer are reached through the Host.

#include <cstdint>
#include <memory>
#include <vector>

#include "d3d8/push.h"
#include "gpu/state.h"

namespace d3d {

using u8 = uint8_t;
using u16 = uint16_t;
using u32 = uint32_t;
using u64 = uint64_t;

// Methods of the 3D class that this code acts on or that other code reads from the shadow.
namespace nv {
constexpr u32 NoOperation = 0x0100, FlipStall = 0x0130, SurfaceClipHorizontal = 0x0200,
              SurfaceClipVertical = 0x0204, SurfaceFormat = 0x0208, SurfacePitch = 0x020C,
              SurfaceColorOffset = 0x0210, SurfaceZetaOffset = 0x0214, CombinerAlphaIcw = 0x0260,
              CombinerSpecularFog0 = 0x0288, CombinerSpecularFog1 = 0x028C, AlphaTestEnable = 0x0300,
              BlendEnable = 0x0304, CullFaceEnable = 0x0308, DepthTestEnable = 0x030C,
              StencilTestEnable = 0x032C, AlphaFunc = 0x033C, AlphaRef = 0x0340, BlendSrc = 0x0344,
              BlendDst = 0x0348, DepthFunc = 0x0354, ColorMask = 0x0358, DepthMask = 0x035C,
              ShadeModel = 0x037C, CombinerFactor0 = 0x0A60, CombinerFactor1 = 0x0A80,
              CombinerAlphaOcw = 0x0AA0, CombinerColorIcw = 0x0AC0, TransformProgram = 0x0B00,
              TransformConstant = 0x0B80, Vertex3f = 0x1500, Vertex4f = 0x1518,
              VertexDataArrayOffset = 0x1720, VertexDataArrayFormat = 0x1760,
              ClearReportValue = 0x17C8, ZpassPixelCountEnable = 0x17CC, GetReport = 0x17D0,
              ShaderClipPlaneMode = 0x17F8, BeginEnd = 0x17FC, ArrayElement16 = 0x1800,
              ArrayElement32 = 0x1808, DrawArrays = 0x1810, InlineArray = 0x1818,
              VertexData2f = 0x1880, VertexData2s = 0x1900, VertexData4ub = 0x1940,
              VertexData4s = 0x1980, VertexData4f = 0x1A00, TextureOffset = 0x1B00,
              TextureFormat = 0x1B04, SemaphoreOffset = 0x1D6C, SemaphoreRelease = 0x1D70,
              ZStencilClearValue = 0x1D8C, ColorClearValue = 0x1D90, ClearSurface = 0x1D94,
              ClearRectHorizontal = 0x1D98, ClearRectVertical = 0x1D9C, SpecularFogFactor0 = 0x1E20,
              SpecularFogFactor1 = 0x1E24, CombinerColorOcw = 0x1E40, CombinerControl = 0x1E60,
              ShaderStageProgram = 0x1E70, DotRgbMapping = 0x1E74, ShaderOtherStageInput = 0x1E78,
              TransformExecutionMode = 0x1E94, TransformProgramLoad = 0x1E9C,
              TransformProgramStart = 0x1EA0, TransformConstantLoad = 0x1EA4;
}  // namespace nv

// Vertex-program memory of the GPU: 136 instructions of four words.
constexpr u32 kProgramSlots = 136;
// Vertex constants: 192 slots (console register r is slot r + 96).
constexpr u32 kConstantSlots = 192;

// Bytes of one vertex attribute of a console type (vertex-array format low byte: kind in bits
// 0-3, components in bits 4-7), 0 for a disabled or unknown type.
u32 AttributeBytes(u32 type);
// A float4 colour (0..1 each) as ARGB.
u32 ToArgb(const float v[4]);

class Kelvin : public push::Sink {
 public:
  class Host {
   public:
    virtual ~Host() = default;
    // One draw with the state as it stands (Kelvin has set its streams and vertex format for
    // the duration of the call): consecutive vertices from `start`, or 16-bit `indices`.
    virtual void Draw(u32 primitive, u32 start, u32 count, const u8* indices) = 0;
    // Copies bytes into guest memory the front end owns; returns their guest address, 0 when
    // there is no room.
    virtual u32 Stage(const void* data, u32 size) = 0;
    // A vertex-buffer header of the front end's own naming the guest virtual address `data`.
    virtual u32 StreamHeader(u32 data) = 0;
    // The guest virtual address of a GPU (physical) address of vertex data.
    virtual u32 GuestAddress(u32 gpu_address) = 0;
    // rects: count x {left, top, right, bottom}.
    virtual void Clear(u32 count, const u8* rects, u32 flags, u32 colour, float z, u32 stencil) = 0;
    virtual void BeginQuery() {}
    virtual void EndQuery(u32 id) {}
    // A primitive that could not be drawn: its vertex bytes do not make whole vertices.
    virtual void Dropped(u32 primitive, u32 bytes, u32 vertex_size) {}
    // The state changed (so the next draw does not count as made with the previous state).
    virtual void Changed() {}
  };

  Kelvin(gpu::State& state, Host& host);

  void Methods(u32 subchannel, u32 method, const u8* data, u32 count, bool increment) override;
  // One method write.
  void Method(u32 method, u32 value);

  // Forgets an open primitive and the upload positions (device creation).
  void Reset();
  bool InPrimitive() const { return primitive_ != 0; }
  u32 Primitive() const { return primitive_; }

  // Program memory (written by the transform-program methods and by LoadProgram).
  const u32* ProgramMemory() const { return program_; }
  void LoadProgram(u32 slot, const u32* words, u32 instructions);
  // The program starting at `slot` up to its last instruction (the end flag, bit 0 of the
  // fourth word) or the end of memory, four words per instruction.
  std::vector<u32> ProgramAt(u32 slot) const;

  struct Counters {
    u64 words = 0, draws = 0, dropped = 0, other_subchannels = 0;
  };
  const Counters& Stats() const { return stats_; }

 private:
  struct Range {
    u32 start, count;
  };
  void BeginEnd(u32 value);
  void Flush();
  // Forgets the open primitive and its vertices.
  void EndPrimitive();
  void Immediate(u32 attribute, u32 first, const float* values, u32 n, bool emit);
  bool ImmediateMethod(u32 method, u32 value);
  // Draws with a vertex layout: either the state's own fixed-function format (when the layout
  // is the one it describes) or a declaration made for the draw; the state is put back after.
  struct Layout {
    gpu::VertexInput inputs[16];
    u16 mask = 0;
    u32 data[16] = {};    // per stream: guest address of vertex 0
    u32 stride[16] = {};  // per stream
  };
  // False when no stream header could be made (nothing drawn).
  bool DrawWith(const Layout& layout, u32 start, u32 count, const u8* indices, u32 base_vertex);
  bool ArrayLayout(Layout& layout);
  std::shared_ptr<gpu::VertexShader> MadeShader(const Layout& layout);

  gpu::State& state_;
  Host& host_;
  u32 primitive_ = 0;
  std::vector<u8> inline_;        // inline vertex bytes of the open primitive
  std::vector<u32> elements_;     // indices of the open primitive
  std::vector<Range> ranges_;     // vertex ranges of the open primitive
  std::vector<float> immediate_;  // 16 x 4 floats per immediate vertex
  u32 immediate_count_ = 0;
  u16 immediate_mask_ = 0;
  float current_[16][4] = {};
  u32 program_[kProgramSlots * 4] = {};
  u32 program_load_ = 0;   // word index of the next program upload
  u32 constant_load_ = 0;  // word index of the next constant upload
  std::shared_ptr<gpu::VertexShader> made_;  // the last declaration made for a draw
  Counters stats_;
};

}  // namespace d3d
