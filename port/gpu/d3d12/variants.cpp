// The shader variants of a draw: which vertex and pixel texts it needs, named by variant keys so
// that each text is made and compiled once; and, while motion vectors are drawn, the identities
// by which a draw is found again in the next frame.

#include <cstring>

#include "gpu/d3d12/d3d12.h"

namespace gpu {

namespace {

constexpr uint64_t kMotionVertex = 0x6D6F74696F6E5F31ull;  // "motion_1"
constexpr uint64_t kMotionPixel = 0x6D6F74696F6E5F32ull;   // "motion_2"
constexpr uint64_t kPixelSide = 0x9E3779B97F4A7C15ull;

}  // namespace

void D3D12Backend::VertexShaders(const State& state, unsigned prim, unsigned start, unsigned count,
                                 DrawShaders& sh) {
  sh.choice = ClassifyShaders(state, assembled, count);
  if (sh.choice.program) EnsureProgramHash(state);
  sh.vertex_variant = VertexKey(state, assembled, sh.choice);
  draw_id = 0;
  sh.motion = kMotionNone;
  if (bound_motion) {
    if (assembled.pre_transformed || (g_screen_space_test && g_screen_space_test(state))) {
      sh.motion = kMotionScreen;
    } else {
      sh.motion = sh.choice.program ? kMotionProgram : kMotionFixed;
      struct {
        uint64_t variant;
        uint32_t stream, zero;
        uint64_t index_start, count_prim;
      } record{sh.vertex_variant, state.streams[0].header, 0, uint64_t(state.index_header) << 32 | start,
               uint64_t(count) << 8 | prim};
      static_assert(sizeof record == 32);
      const uint64_t h[3] = {Hash(&record, sizeof record, kHashSeed),
                             Hash(&record.count_prim, 8, sh.vertex_variant ^ 0x5A5A),
                             Hash(&sh.vertex_variant, 8, 42405)};
      for (int i = 0; i < 3; ++i) {
        const uint32_t n = draw_counts[h[i]]++;
        draw_ids[i] = Hash(&n, 4, h[i]) | 1;
      }
      draw_id = draw_ids[0];
    }
    const uint32_t kind = sh.motion;
    sh.vertex_variant = Hash(&kind, 4, sh.vertex_variant ^ kMotionVertex);
  }
  auto it = shader_keys.find(sh.vertex_variant);
  if (it != shader_keys.end()) {
    sh.vertex_key = it->second;
    sh.vertex_blob = shader_blobs[sh.vertex_key].Get();
    return;
  }
  std::string text = VertexHlsl(state, assembled, sh.choice);
  if (sh.choice.quad) text = QuadHlsl(text);
  if (sh.motion != kMotionNone) text = MotionHlsl(text, sh.motion);
  sh.vertex_blob = Compile(text, "main", "vs_5_0", sh.vertex_key);
  shader_keys[sh.vertex_variant] = sh.vertex_key;
}

void D3D12Backend::PixelShaders(const State& state, const DrawTextures& textures, DrawShaders& sh) {
  sh.pixel = MakePixelKey(state, textures.info);
  sh.pixel.quad = sh.choice.quad ? 1 : 0;
  sh.pixel_variant = Hash(&sh.pixel, sizeof sh.pixel, kHashSeed);
  if (sh.motion != kMotionNone) sh.pixel_variant ^= kMotionPixel;
  auto it = shader_keys.find(sh.pixel_variant ^ kPixelSide);
  if (it != shader_keys.end()) {
    sh.pixel_key = it->second;
    sh.pixel_blob = shader_blobs[sh.pixel_key].Get();
    return;
  }
  std::string text = PixelHlsl(sh.pixel);
  if (sh.motion != kMotionNone) text = MotionPixelHlsl(text);
  sh.pixel_blob = Compile(text, "main", "ps_5_0", sh.pixel_key);
  shader_keys[sh.pixel_variant ^ kPixelSide] = sh.pixel_key;
}

}  // namespace gpu
