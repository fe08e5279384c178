// The texture views and samplers of a draw: the four views written into the frame's descriptor
// range (the last table reused when nothing changed), the four samplers made from the console's
// stage states and the user's texture settings, kept as sets in the sampler heap.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/app.h"
#include "gpu/d3d12/d3d12.h"
#include "gpu/d3d12/draw_rules.h"
#include "gpu/hash.h"
#include "kernel/guest_view.h"

namespace gpu {

using logx::Level;

namespace {

// Turns a draw's texture stages into two things the GPU reads: a set of four adjacent samplers and
// a table of four adjacent views. Both are cached, so a draw that repeats earlier state reuses the
// slots already written. The key from EnsureStageSamplers links the sampler steps: RoomForDraw
// uses it to tell whether the set needs new space, and SamplerSet to find or create it.
// RoomForDraw has to run before a slot is taken for the draw, because it may empty the sampler
// heap and so make earlier slot numbers meaningless.
constexpr uint32_t kSetSamplers = 4;

}  // namespace

// The two terms add up. 960 lines give log2(960/480) = +1, towards smaller levels; an upscaler
// going from 1280 to 2560 pixels gives log2(0.5) = -1, so together they cancel. Draws that the
// screen-space test accepts get neither term; with no test installed, no draw counts as one.
float D3D12Backend::TextureBias(const State& state) const {
  const app::Settings& s = app::Get();
  const float lines = float(guest_height) * render_scale;
  const bool hud = g_screen_space_test && g_screen_space_test(state);
  float b = 0;
  if (s.graphics.console_textures && lines > 480 && !hud) b = std::log2(lines / 480.0f);
  const int up = s.graphics.upscaler;
  // The check for a non-zero render width also keeps log2 from being given 0, which would make the
  // bias minus infinity.
  if ((up == 1 || up == 2) && up != upscaler_failed_kind && upscaler_render_width &&
      upscaler_render_width < upscaler_output_width && !hud)
    b += std::log2(float(upscaler_render_width) / float(upscaler_output_width));
  return b;
}

StageSamplers D3D12Backend::EnsureStageSamplers(const State& state, const DrawTextures& t) {
  static const bool keep_point = std::getenv("XBE_KEEP_POINT") != nullptr;
  const app::Settings& settings = app::Get();
  SamplerInputs in;
  in.alpha_edges = g_alpha_edges.load();
  in.alpha_test = SimpleState(state, 0x300) != 0;
  // Clamped before the cast, as a negative setting would otherwise wrap to a huge unsigned value.
  in.anisotropy = uint32_t(std::max(settings.graphics.anisotropic_filtering, 0));
  in.clamp = ClampCoordinates(assembled);
  in.lod_bias = settings.graphics.lod_bias;
  in.bias = TextureBias(state);
  in.shadow_func = state.shadow_func;
  StageSamplers out;
  for (int i = 0; i < 4; ++i) {
    const StageState& st = state.stages[i];
    if (const char* what = StrangeStage(st)) {
      LOG_LIMITED(8, Level::Warning, "d3d12: texture stage %d has %s the console has not; drawn as the nearest it has",
                  i, what);
    }
    // One input struct serves all four stages, so each field that differs by stage must be set
    // again on every pass.
    in.stage = i;
    in.view_levels = t.views[i].Texture2D.MipLevels;
    in.depth = t.info[i].depth;
    in.smooth = (t.info[i].flags & kTexSmooth) != 0;
    in.from_target = t.from_target[i] != 0;
    out.desc[i] = StageSampler(st, in);
  }
  const float lines = float(guest_height) * render_scale;
  if (!keep_point && lines > 576 && !(g_screen_space_test && g_screen_space_test(state))) {
    bool changed = false;
    for (int i = 0; i < 4; ++i) {
      if (t.from_target[i] || t.info[i].depth) continue;
      uint32_t code = t.described[i] ? t.desc[i].format : 0xFFFFFFFFu;
      const bool one_bit = code == fmt::A1R5G5B5 || code == fmt::DXT1 || code == fmt::LinA1R5G5B5;
      // The non-short-circuit |= matters: every eligible stage must be processed, even after an
      // earlier one has changed.
      changed |= SmoothPointSampler(out.desc[i], in.alpha_test, t.described[i] && one_bit);
    }
    if (changed)
      LOG_LIMITED(1, Level::Detail, "d3d12: textures the game enlarges unfiltered are enlarged smoothly (%.0f lines)",
                  lines);
  }
  // Hashed after the smoothing step, so the key describes the samplers as they will be created.
  out.key = Hash(out.desc, sizeof out.desc, kHashSeed);
  return out;
}

bool D3D12Backend::RoomForDraw(const State& state, const StageSamplers& samplers) {
  const bool views = Slot().descriptor_count + 4 + kDrawConstantViews > kSlotDescriptors;
  // Four slots stay for the picture passes' set while it is not in the heap, so that a pass
  // never has to start the heap again while the list holds draws that read it.
  const uint32_t keep = sampler_sets.count(kBlitSamplerKey) ? 0 : kSetSamplers;
  const bool heap = !sampler_sets.count(samplers.key) && next_sampler + kSetSamplers + keep > kSamplers;
  if (!views && !heap) return true;
  // Submitted and waited for: no recorded work reads the descriptors or samplers made next.
  Submit(true);
  // Slot numbers and the map go together: a set left in the map would point at slots about to be
  // overwritten.
  if (heap) {
    next_sampler = 0;
    sampler_sets.clear();
  }
  // The submit ended the list that held the target bindings, so they are made again; a failure
  // here becomes the result.
  return BindTargets(state);
}

uint32_t D3D12Backend::SamplerSet(const StageSamplers& s) {
  auto it = sampler_sets.find(s.key);
  if (it != sampler_sets.end()) return it->second;
  const uint32_t slot = AllocSamplerSlots(kSetSamplers);
  for (uint32_t i = 0; i < kSetSamplers; ++i)
    device->CreateSampler(&s.desc[i], Cpu(sampler_heap.Get(), sampler_increment, slot + i));
  sampler_sets[s.key] = slot;
  return slot;
}

void D3D12Backend::BindViews(DrawTextures& t) {
  for (int i = 0; i < 4; ++i) {
    // A stage with no resource still needs a valid null view, whose dimension follows the texture
    // kind. It is filled in before the comparisons below, so they see the final description.
    if (t.resources[i]) continue;
    D3D12_SHADER_RESOURCE_VIEW_DESC& v = t.views[i];
    v.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    v.ViewDimension = t.info[i].kind == 2   ? D3D12_SRV_DIMENSION_TEXTURE3D
                      : t.info[i].kind == 3 ? D3D12_SRV_DIMENSION_TEXTURECUBE
                                            : D3D12_SRV_DIMENSION_TEXTURE2D;
  }
  if (views_frame == frame_counter && std::memcmp(views_resources, t.resources, sizeof views_resources) == 0 &&
      std::memcmp(views_descs, t.views, sizeof views_descs) == 0) {
    ++g_perf.like_views;
  } else {
    if (views_frame != frame_counter) view_tables.clear();
    const uint64_t key = Hash(t.views, sizeof views_descs, Hash(t.resources, sizeof views_resources, kHashSeed));
    const ViewTable* made = nullptr;
    for (const ViewTable& v : view_tables) {
      // The hash only narrows the search; the full comparison keeps a collision from binding
      // another draw's textures.
      if (v.key == key && std::memcmp(v.resources, t.resources, sizeof v.resources) == 0 &&
          std::memcmp(v.descs, t.views, sizeof v.descs) == 0) {
        made = &v;
        break;
      }
    }
    uint32_t base;
    if (made) {
      base = made->base;
    } else {
      base = AllocSrvSlots(4);
      if (views_frame != frame_counter) view_tables.clear();  // the range started again
      for (uint32_t i = 0; i < 4; ++i) device->CreateShaderResourceView(t.resources[i], &t.views[i], SrvCpu(base + i));
      // Once the cache is full, a new table is still bound and remembered as the last one, so an
      // immediate repeat is still caught.
      if (view_tables.size() < kViewTables) {
        ViewTable v;
        v.key = key;
        v.base = base;
        std::memcpy(v.resources, t.resources, sizeof v.resources);
        std::memcpy(v.descs, t.views, sizeof v.descs);
        view_tables.push_back(v);
      }
    }
    views_frame = frame_counter;
    views_base = base;
    std::memcpy(views_resources, t.resources, sizeof views_resources);
    std::memcpy(views_descs, t.views, sizeof views_descs);
  }
  // Set on both paths, since reusing a table saves writing the descriptors, not binding them.
  DrawRootTable(2, SrvGpu(views_base));
}

}  // namespace gpu
