// The constant blocks of a draw: the game's vertex constants (VC, b0), the draw constants the
// generated shaders read (DC, b1) and, while motion vectors are drawn, the same draw's constants
// of the previous frame (MV, b2). Each block is uploaded only when it differs from the last one
// uploaded in the frame.

#include <cmath>
#include <cstring>

#include "gpu/d3d12/d3d12.h"

namespace gpu {

// Returns false as soon as an upload finds no room; the constants are then incomplete, and the
// draw must not go ahead with them.
bool D3D12Backend::UploadConstants(const State& state, const DrawShaders& sh, const PsoKey& key,
                                   const DrawTextures& tex) {
  uint32_t w = 0, h = 0;
  SurfaceSize(bound_colour ? state.colour_surface : state.depth_surface, w, h);
  DrawConstants dc;
  FillDrawConstants(state, GuestExtent{w, h}, sh.choice.program, dc);
  dc.surf[3] = key.alpha_to_coverage ? 1.0f : 0.0f;

  UploadSpan vc;
  // Equal contents are not enough: the block must also have been uploaded in this frame, which
  // constants_frame records.
  if (constants_frame == frame_counter && std::memcmp(state.vs_constants, last_vc, sizeof last_vc) == 0) {
    ++g_perf.like_vc;
  } else {
    vc = Upload(sizeof last_vc, 256);
    if (!vc) return false;
    std::memcpy(vc.cpu_address, state.vs_constants, sizeof last_vc);
    std::memcpy(last_vc, state.vs_constants, sizeof last_vc);
    vc_address = vc.gpu_address;
  }

  if (extension) {
    // The extension may change both blocks: its vertex constants lie in a block of their own.
    if (!vc) {
      vc = Upload(sizeof last_vc, 256);
      if (!vc) return false;
      std::memcpy(vc.cpu_address, last_vc, sizeof last_vc);
    }
    extension->Constants(reinterpret_cast<float(*)[4]>(vc.cpu_address), dc.ext, bound_colour,
                         key.blend ? key.src_blend : 1);
    vc_address = vc.gpu_address;
    // No frame has this number in practice, so the changed block is not reused: the next draw
    // uploads both blocks again.
    constants_frame = ~0ull;
  }

  for (int i = 0; i < 4; ++i) {
    if (state.textures[i] && tex.described[i]) {
      const TextureDesc& d = tex.desc[i];
      dc.texsize[i][0] = float(d.width);
      dc.texsize[i][1] = float(d.height);
      // Sampling step in x and y, then the sharpening strength.
      if (tex.sharpen[i] > 0 || (tex.info[i].flags & kTexSmooth)) {
        dc.spread[i][0] = tex.texel[i][0];
        dc.spread[i][1] = tex.texel[i][1];
        dc.spread[i][2] = tex.sharpen[i];
      }
      if (tex.from_target[i] && !(tex.info[i].flags & kTexExtension)) {
        // Size in host pixels of a texture that was drawn as a target. The offset is half such a
        // pixel, negative: a width of 640 at a scale of 2 gives -0.5/1280.
        const float sw = float(d.width) * tex.scale[i], shh = float(d.height) * tex.scale[i];
        dc.texsize[i][2] = -0.5f / sw;
        dc.texsize[i][3] = -0.5f / shh;
        // Replaces the spread set above with one for filtering down, m being the number of steps
        // along an axis. A downscale of 2 gives m = 3 and a step of 3/(1280*3), or 1/1280; a
        // downscale of 3 gives m = 5.
        if (tex.downscale[i] > 0) {
          const float m = std::ceil(tex.downscale[i] * 1.5f);
          dc.spread[i][0] = 3.0f / (sw * m);
          dc.spread[i][1] = 3.0f / (shh * m);
          dc.spread[i][2] = m;
        }
      }
    }
  }
  if (sh.choice.fixed_transform) {
    FillTransformConstants(state, GuestExtent{w, h}, dc, place_scale, place_offset);
    FillLightConstants(state, sh.choice.fixed, dc);
  }

  // The comparison is made on the finished block, after textures, transform and lights are filled
  // in, since a change in one of those needs an upload too.
  if (constants_frame == frame_counter && std::memcmp(&dc, &last_dc, sizeof dc) == 0) {
    ++g_perf.like_dc;
  } else {
    UploadSpan span = Upload(kDcViewBytes, 256);
    if (!span) return false;
    std::memcpy(span.cpu_address, &dc, sizeof dc);
    // The view is larger than the struct, and upload memory may hold old data, so the tail is
    // zeroed.
    std::memset(span.cpu_address + sizeof dc, 0, kDcViewBytes - sizeof dc);
    last_dc = dc;
    dc_block = Constants(span.gpu_address, kDcViewBytes);
  }
  // Set only after both uploads worked. With an extension it keeps the value that forbids reuse.
  if (!extension) constants_frame = frame_counter;
  DrawRootCbv(0, vc_address);
  DrawRootConstants(1, dc_block);

  if (!bound_motion) return true;
  // Stays null for a draw without an id or without a match in the previous frame.
  const PrevDraw* src = nullptr;
  if (draw_id) {
    ++motion_draws;
    // The ids are tried in order and the first one known from the previous frame wins.
    for (uint64_t id : draw_ids) {
      auto it = prev_frame_index.find(id);
      if (it != prev_frame_index.end() && it->second < prev_frame_draws.size()) {
        src = &prev_frame_draws[it->second];
        ++motion_matched;
        break;
      }
    }
    // Consecutive draws with the same vertex constants and matrix share one record, which keeps
    // the list short. Only the last record is compared.
    const bool same = !this_frame_draws.empty() &&
                      std::memcmp(this_frame_draws.back().vc, state.vs_constants, sizeof last_vc) == 0 &&
                      std::memcmp(this_frame_draws.back().wvp, dc.wvp, sizeof dc.wvp) == 0;
    if (!same) {
      this_frame_draws.emplace_back();
      std::memcpy(this_frame_draws.back().vc, state.vs_constants, sizeof last_vc);
      std::memcpy(this_frame_draws.back().wvp, dc.wvp, sizeof dc.wvp);
    }
    const uint32_t j = uint32_t(this_frame_draws.size() - 1);
    // If an id is already in the index, emplace keeps its first record.
    for (uint64_t id : draw_ids) this_frame_index.emplace(id, j);
  }
  MotionConstants& m = motion_local;
  // Without a match the current constants stand in for the previous ones, so the object shows no
  // movement of its own.
  std::memcpy(m.cprev, src ? src->vc : state.vs_constants, sizeof m.cprev);
  std::memcpy(m.wvp_prev, src ? src->wvp : dc.wvp, sizeof m.wvp_prev);
  const bool reactive = !draw_id && key.blend && key.src_blend == 0x302;
  m.jit[0] = jitter_clip[0];
  m.jit[1] = jitter_clip[1];
  m.jit[2] = reactive ? 1.0f : 0.0f;
  m.jit[3] = 0;
  // Reuse follows the same rule as above, but with its own frame number, because draws without
  // bound motion vectors do not reach this point.
  if (frame_counter != motion_frame || std::memcmp(&m, &motion_last, sizeof m) != 0) {
    UploadSpan span = Upload(sizeof m, 256);
    if (!span) return false;
    std::memcpy(span.cpu_address, &m, sizeof m);
    motion_last = m;
    motion_frame = frame_counter;
    motion_gpu = span.gpu_address;
  }
  DrawRootCbv(4, motion_gpu);
  return true;
}

ConstantBlock D3D12Backend::Constants(D3D12_GPU_VIRTUAL_ADDRESS address, uint32_t bytes) {
  ConstantBlock b;
  b.address = address;
  // Only where constants are bound through tables does the block need a descriptor; its size must
  // then be a multiple of 256. Otherwise the address is enough.
  if (constant_tables) {
    b.slot = AllocSrvSlots(1);
    const D3D12_CONSTANT_BUFFER_VIEW_DESC view{address, bytes};
    device->CreateConstantBufferView(&view, SrvCpu(b.slot));
  }
  return b;
}

void D3D12Backend::TurnDrawRecords() {
  // Makes this frame's records the previous ones. List and index are swapped together because the
  // index holds positions in the list. A frame that recorded nothing leaves the older records in
  // place, so the next frame can still find matches.
  if (!this_frame_draws.empty()) {
    std::swap(this_frame_draws, prev_frame_draws);
    std::swap(this_frame_index, prev_frame_index);
  }
  this_frame_draws.clear();
  this_frame_index.clear();
  draw_counts.clear();
  motion_draws = 0;
  motion_matched = 0;
}

}  // namespace gpu
