#pragma once
// The rules by which a console draw's state becomes Direct3D 12 state: the pipeline key, the
// scissor, the blend factor, the texture-coordinate clamp and the stage samplers. Plain functions
// of their inputs, so the tables can be checked without a device.

#include <cstdint>

#include "gpu/assemble.h"
#include "gpu/d3d12/dx.h"
#include "gpu/d3d12/pipeline.h"
#include "gpu/state.h"

namespace gpu {

// What the pipeline key takes from the draw's binding.
struct DrawBinding {
  bool colour = false;  // a colour target is bound
  uint32_t format = 0;  // its DXGI format
  bool motion = false;  // with a motion record
  bool depth = false;   // a depth target is bound
  uint32_t samples = 1; // of the bound textures (the twins' count, else 1)
  float depth_scale = 1.0f;  // host width / guest width of the depth target
};

// The pipeline key of a draw with the given shader keys (zero fields where the state says
// nothing for the binding, so that equal draws give equal keys).
PsoKey MakeDrawKey(const State& state, const Assembled& assembled, uint64_t vs, uint64_t ps, const DrawBinding& b,
                   bool alpha_edges);

// The scissor of a draw: its viewport (narrowed by the scissor rectangle when that is on) at the
// host size of the target, limited to the target.
D3D12_RECT DrawScissor(const State& state, uint32_t host_width, uint32_t host_height, uint32_t guest_width,
                       uint32_t guest_height);

// The blend factor of the console's blend colour: one value serves Direct3D 12 for both colour
// and alpha factors, so a constant-alpha factor beside no constant-colour one takes the alpha.
void DrawBlendFactor(const State& state, float out[4]);

// True when the draw reads its vertices from the guest as they are, has 1 to 4,096 of them and
// every two-float attribute of every vertex lies in 0..1 (with a small margin): wrapping then
// changes nothing, and clamping keeps the texels of the far edge out of the near one.
bool ClampCoordinates(const Assembled& assembled);

// What a stage's sampler takes besides the stage's own states.
struct SamplerInputs {
  int stage = 0;
  bool alpha_edges = false;    // smooth edges of alpha-tested geometry are on
  bool alpha_test = false;     // the draw's alpha test is on
  uint32_t anisotropy = 0;     // graphics.anisotropic_filtering (0 off)
  uint32_t view_levels = 1;    // mip levels of the stage's view
  uint8_t depth = 0;           // depth comparison of the stage (0 none)
  bool smooth = false;         // the stage's smooth flag
  bool clamp = false;          // the draw's texture-coordinate clamp flag
  bool from_target = false;    // the stage samples a render target
  float lod_bias = 0;          // graphics.lod_bias
  float bias = 0;              // the draw's texture bias
  uint32_t shadow_func = 0;    // the state's shadow function
};
D3D12_SAMPLER_DESC StageSampler(const StageState& stage, const SamplerInputs& in);

// A sampler that magnifies by point and is not anisotropic or comparing (the console's own look
// of pictures it enlarges without filtering), made to magnify smoothly on a large target: true
// when it changed. `one_bit_alpha` is for textures whose alpha is one bit drawn with the alpha
// test (they are then also minified smoothly).
bool SmoothPointSampler(D3D12_SAMPLER_DESC& d, bool alpha_test, bool one_bit_alpha);

// The texture address mode of a console address mode (1 wrap, 2 mirror, 3 clamp, 4 border,
// 5 clamp to edge; others wrap).
D3D12_TEXTURE_ADDRESS_MODE AddressMode(uint32_t console);
// The comparison of a shadow function, with its operands swapped (the console compares the
// texel with the reference, Direct3D 12 the reference with the texel).
D3D12_COMPARISON_FUNC ShadowCompare(uint32_t func);

// The primitive topology of an assembled draw.
D3D_PRIMITIVE_TOPOLOGY TopologyOf(const Assembled& a);

// Console stage states outside what the console has: a text naming the first one found (null
// when all are in range).
const char* StrangeStage(const StageState& stage);

}  // namespace gpu
