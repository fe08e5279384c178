// One console draw: the observer, the depth copy by drawing, assembly, the 2D placement, the
// upload ring check, then either the repeat path (an identical draw after one fully prepared:
// only its targets and geometry) or the normal path (targets, shaders, textures, pipeline,
// constants, views and samplers, dynamic state, geometry), with the statistics of each phase.

#include <chrono>
#include <cstdlib>

#include "gpu/d3d12/d3d12.h"

namespace gpu {

namespace {

using Clock = std::chrono::steady_clock;

// The draw phases' clock: read only when draws are timed.
struct PhaseClock {
  uint64_t at = 0;
  void Mark() {
    if (g_draw_timing) at = draw_clock::Now();
  }
  // Milliseconds since the mark, and a new mark; 0 when draws are not timed.
  double Lap() {
    if (!g_draw_timing) return 0;
    const uint64_t now = draw_clock::Now();
    const double ms = draw_clock::Ms(now - at);
    at = now;
    return ms;
  }
  double Since() const { return g_draw_timing ? draw_clock::MsSince(at) : 0; }
};

constexpr uint64_t kRingCheck = 58720256;  // 56 MiB of the 64 MiB ring

}  // namespace

const bool g_draw_timing = std::getenv("XBE_PERF") != nullptr;

bool D3D12Backend::DepthCopy(const State& state) {
  const uint32_t tex = state.textures[0], rt = state.colour_surface.data;
  const uint64_t count = targets.size();
  if (tex == last_tex && rt == last_rt && count == last_targets) return false;
  TextureDesc desc;
  if (tex && state.colour_surface.header && Describe(tex, desc) && !Format(desc.format).depth && !desc.cube &&
      desc.depth == 1) {
    TargetSlot into = FindTargetSlot(state.colour_surface, true, 0);
    uint64_t key = uint64_t(desc.data) << 1 | 1;
    if (desc.width != guest_width || desc.height != guest_height)
      key |= uint64_t(desc.width) << 34 | uint64_t(desc.height) << 48;
    auto from = targets.find(key);
    if (into.entry && into.same && from != targets.end() && &from->second != into.entry) {
      if (ID3D12PipelineState* pso = EnsureDepthCopyPipeline()) {
        FlushBatch();
        DrawDepthCopy(from->second, *into.entry, pso);
        last_targets = ~0ull;
        return true;
      }
    }
  }
  last_tex = tex;
  last_rt = rt;
  last_targets = count;
  return false;
}

void D3D12Backend::Draw(const State& state, unsigned prim, unsigned start, unsigned count, const unsigned char* data) {
  PhaseClock whole, phase;
  whole.Mark();
  ++g_perf.draws;
  drawing = true;
  auto leave = [&] {
    EndDrawReleases();
    g_perf.draw_ms += whole.Since();
  };
  auto end = [&] {
    if (extension) extension->EndDraw();
    leave();
  };

  phase.Mark();
  if (g_draw_observer) {
    g_draw_observer(state);
    g_perf.before_observer_ms += phase.Lap();
  }
  if (extension || capture_file) FlushBatch();
  if (capture_file) CapStep(state.colour_surface.header, state.colour_surface.data);

  phase.Mark();
  const bool copied = DepthCopy(state);
  g_perf.before_capture_ms += phase.Lap();
  if (copied) return leave();

  if (extension) extension->BeginDraw(state);

  phase.Mark();
  bool ok;
  if (t_preassembled) {
    std::swap(*t_preassembled, assembled);
    ok = t_preassembled_ok;
  } else {
    ok = Assemble(state, prim, start, count, data, assembled);
  }
  g_perf.assemble_ms += phase.Lap();
  if (!ok) return end();
  g_perf.vertices += assembled.vertex_count;
  if (assembled.converted.empty()) ++g_perf.raw_draws;

  place_scale = 1.0f;
  place_offset = 0.0f;
  float x0, x1, y0, y1;
  if (g_ortho_place && OrthoExtent(state, start, count, data, x0, x1, y0, y1)) {
    if (!g_ortho_place(state, x0, x1, y0, y1, place_scale, place_offset)) {
      place_scale = 1.0f;
      place_offset = 0.0f;
    }
  }
  g_perf.before_place_ms += phase.Lap();

  if (Slot().upload_offset > kRingCheck) {
    ++g_perf.ring_full;
    auto t0 = Clock::now();
    Submit(true);
    g_perf.ring_wait_ms += MsSince(t0);
  }
  if (extension) dynamic.Invalidate();
  PhaseClock before = whole;
  g_perf.part_before_ms += before.Lap();  // `before` now marks the end of "before"

  // Why an identical draw would not repeat (counted once, in this order).
  const bool same = g_draw_same_state.load(std::memory_order_relaxed);
  const bool quad = count <= 6 && state.z_enable == 0;
  const bool layout = SameLayout(assembled, quad);
  const bool recent = repeat.valid && repeat.frame == frame_counter;
  const bool nothing_between = dynamic.valid && dynamic.epoch == repeat.epoch && barrier_count == repeat.barriers;
  const bool placed = place_scale == repeat.place_scale && place_offset == repeat.place_offset;
  if (!same)
    ++g_perf.no_repeat_state;
  else if (!recent)
    ++g_perf.no_repeat_first;
  else if (!nothing_between)
    ++g_perf.no_repeat_between;
  else if (!placed || !layout)
    ++g_perf.no_repeat_layout;

  static const bool no_rep_up = [] {
    const char* v = std::getenv("XBE_UP_NO_REPEAT");
    return v && v[0] == '1';
  }();
  if (same && repeat.valid && !extension && !capture_file && dynamic.valid && repeat.frame == frame_counter &&
      !(no_rep_up && bound_motion) && dynamic.epoch == repeat.epoch && barrier_count == repeat.barriers && placed &&
      layout) {
    ++g_perf.repeat_draws;
    if (!BindTargets(state)) return end();
    // The binding may have recorded a barrier, or a pass or a submission that left the list
    // without the previous draw's pipeline, root arguments and viewport.
    if (barrier_count == repeat.barriers && dynamic.valid && dynamic.epoch == repeat.epoch) {
      Geometry();
      g_perf.part_geometry_ms += before.Since();
      return end();
    }
  }

  // The normal path.
  repeat.valid = 0;
  FlushBatch();
  if (!BindTargets(state)) return end();
  if (extension && extension->Bound(*this, state, bound_colour, bound_depth, assembled.pre_transformed != 0)) {
    if (!BindTargets(state)) return end();
  }
  PhaseClock shaders_start;
  shaders_start.Mark();
  g_perf.part_targets_ms += before.Since();

  DrawShaders shaders;
  phase.Mark();
  VertexShaders(state, prim, start, count, shaders);
  g_perf.shader_vertex_ms += phase.Lap();
  if (assembled.pre_transformed) ++g_perf.screen_space_draws;
  if (shaders.choice.program) ++g_perf.program_draws;

  DrawTextures textures{};
  for (float& scale : textures.scale) scale = 1.0f;
  const bool bound = BindStageTexturesAndTargets(state, textures);
  g_perf.shader_textures_ms += phase.Lap();
  if (!bound) return end();
  // The tables' room is made now, while nothing of the draw's own state is recorded yet.
  const StageSamplers samplers = EnsureStageSamplers(state, textures);
  if (!RoomForDraw(state, samplers)) return end();

  PixelShaders(state, textures, shaders);
  g_perf.shader_pixel_ms += phase.Lap();
  if (!shaders.vertex_blob || !shaders.pixel_blob) return end();

  PsoKey key;
  ID3D12PipelineState* pso = DrawPipeline(state, shaders, key);
  g_perf.shader_pipeline_ms += phase.Lap();
  g_perf.part_shaders_ms += shaders_start.Since();
  if (!pso) return end();
  const uint64_t epoch = dynamic.epoch;

  PhaseClock constants_start;
  constants_start.Mark();
  const bool constants = UploadConstants(state, shaders, key, textures);
  if (constants && capture_file) {
    CaptureDraw(state, prim, count, key, last_dc, textures);
    EndDrawCapture(state, assembled, count, last_dc);
    CaptureShaders(state, assembled, shaders, shaders.pixel);
  }
  g_perf.part_constants_ms += constants_start.Lap();
  if (!constants) return end();

  BindViews(textures);
  const uint32_t sampler_slot = SamplerSet(samplers);
  DrawRootTable(3, Gpu(sampler_heap.Get(), sampler_increment, sampler_slot));
  if (dynamic.epoch != epoch) {
    dynamic.Invalidate();
    recorder.SetPipelineState(pso);
    dynamic.pipeline = pso;
  }
  ViewsAndState(state);
  g_perf.part_views_ms += constants_start.Lap();

  Geometry();
  g_perf.part_geometry_ms += constants_start.Lap();
  FillRepeat(quad);
  end();
}

}  // namespace gpu
