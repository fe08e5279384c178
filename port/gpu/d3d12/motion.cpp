// What the upscalers need besides the picture: motion records (motion vectors and a reactive
// mask drawn as extra targets of the draws into recently shown surfaces), the sub-pixel jitter,
// the rule that drops the picture history at a cut, and the upscaled picture itself.

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/app.h"
#include "gpu/d3d12/d3d12.h"
#include "gpu/d3d12/pass_hlsl.h"
#include "gpu/d3d12/resources.h"

namespace gpu {

using logx::Level;

// A kind that failed to start counts as off until ApplyUpscalerSettings sees a different choice.
bool D3D12Backend::UpscalerActive() const {
  const int kind = app::Get().graphics.upscaler;
  return (kind == 1 || kind == 2) && kind != upscaler_failed_kind;
}

// Returns the motion record for a colour target, with textures of the target's host size, or null
// when the target is a depth surface, was not shown recently, or no slot or texture can be had. A
// record that already fits is returned unchanged; one of another size is rebuilt in place.
Motion* D3D12Backend::EnsureMotion(const Target& target) {
  if (target.depth) return nullptr;
  if (std::find(std::begin(recent_fronts), std::end(recent_fronts), target.address) == std::end(recent_fronts))
    return nullptr;
  Motion& m = motions[target.address];
  if (m.texture && m.width == target.host_width && m.height == target.host_height) return &m;
  Release(std::move(m.texture));
  Release(std::move(m.reactive));
  m.texture.Reset();
  m.reactive.Reset();
  // bound_motion may point into the map entry about to go, so it is cleared first. After this call
  // m refers to nothing, which is why each use returns at once.
  auto erase = [&] {
    if (bound_motion == &m) {
      bound_motion = nullptr;
      Unbind();
    }
    motions.erase(target.address);
    return nullptr;
  };

  // Each slot stands for two render target views: the motion texture at kMotionRtv + slot and the
  // reactive mask kMotionSlots further on. The record's own old slot is not counted as used, so a
  // resized record can take it again. With slots 0 and 2 held by others, the search below stops at
  // 1.
  bool used[kMotionSlots] = {};
  for (auto& [address, other] : motions) {
    if (&other != &m && other.texture && other.slot >= kMotionRtv && other.slot < kMotionRtv + kMotionSlots)
      used[other.slot - kMotionRtv] = true;
  }
  uint32_t slot = 0;
  while (slot < kMotionSlots && used[slot]) ++slot;
  if (slot == kMotionSlots) return erase();

  const uint32_t w = target.host_width, h = target.host_height;
  // The clear values given at creation match the zeros BindMotion clears with, which Direct3D 12
  // needs for a fast clear.
  D3D12_CLEAR_VALUE mv{DXGI_FORMAT_R16G16B16A16_FLOAT, {0, 0, 0, 0}};
  D3D12_CLEAR_VALUE rv{DXGI_FORMAT_R8_UNORM, {0, 0, 0, 0}};
  ComPtr<ID3D12Resource> texture, reactive;
  if (!MakeResource(device.Get(), D3D12_HEAP_TYPE_DEFAULT,
                    Texture2DDesc(w, h, mv.Format, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET),
                    D3D12_RESOURCE_STATE_RENDER_TARGET, &mv, texture))
    return erase();
  if (!MakeResource(device.Get(), D3D12_HEAP_TYPE_DEFAULT,
                    Texture2DDesc(w, h, rv.Format, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET),
                    D3D12_RESOURCE_STATE_RENDER_TARGET, &rv, reactive)) {
    Release(std::move(texture));
    return erase();
  }
  // The record is filled in only once both textures exist, so it never holds one without the
  // other.
  m.texture = std::move(texture);
  m.state = D3D12_RESOURCE_STATE_RENDER_TARGET;
  m.reactive = std::move(reactive);
  m.reactive_state = D3D12_RESOURCE_STATE_RENDER_TARGET;
  m.width = w;
  m.height = h;
  m.slot = kMotionRtv + slot;
  // A stamp no present count reaches, so the first BindMotion clears the new textures before they
  // are drawn to.
  m.stamp = ~0ull;
  m.depth = nullptr;
  device->CreateRenderTargetView(m.texture.Get(), nullptr, Rtv(m.slot));
  device->CreateRenderTargetView(m.reactive.Get(), nullptr, Rtv(m.slot + kMotionSlots));
  return &m;
}

void D3D12Backend::BindMotion(Motion& m, Target* depth) {
  Transition(m.texture.Get(), m.state, D3D12_RESOURCE_STATE_RENDER_TARGET);
  Transition(m.reactive.Get(), m.reactive_state, D3D12_RESOURCE_STATE_RENDER_TARGET);
  // Only the first bind in a present clears. Later binds in the same present add to what earlier
  // draws wrote, and the stamp tells UpscalePicture that the record belongs to this frame.
  if (m.stamp != present_count) {
    FlushBatch();
    const float zero[4] = {0, 0, 0, 0};
    recorder.ClearRenderTargetView(Rtv(m.slot), zero, 0, nullptr);
    recorder.ClearRenderTargetView(Rtv(m.slot + kMotionSlots), zero, 0, nullptr);
    m.stamp = present_count;
    m.depth = nullptr;
  }
  // A bind without depth keeps the depth target noted earlier in the frame; otherwise the last one
  // bound wins.
  if (depth) m.depth = depth;
}

// Picks the sub-pixel offset for the coming draws, in pixels for the upscaler and in clip space
// for the shaders. Before an upscaler exists the sequence has 8 phases; an upscaler that reports
// fewer than 2 gets a single phase.
void D3D12Backend::NextJitter(const Target& target, unsigned output_width) {
  uint32_t n = 8;
  if (upscaler) {
    n = upscaler->Phases(target.host_width, output_width);
    if (n < 2) n = 1;
  }
  float x = 0, y = 0;
  up::JitterAt(jitter_count, n, x, y);
  ++jitter_count;
  const char* off = std::getenv("XBE_UP_NO_JITTER");
  if (off && off[0] == '1') x = y = 0;
  jitter_pixels[0] = x;
  jitter_pixels[1] = y;
  // Clip space is 2 wide across the target, so 0.25 pixel at width 1280 becomes 0.5 / 1280, about
  // 0.00039. The y term is negated because clip y points up and pixel y down.
  jitter_clip[0] = 2.0f * x / float(std::max(target.host_width, 1u));
  jitter_clip[1] = -2.0f * y / float(std::max(target.host_height, 1u));
}

void D3D12Backend::MotionAfterPresent(const Target* shown) {
  if (shown) {
    const uint32_t a = shown->address;
    // New addresses enter at the front and push the oldest out; one already listed keeps its
    // place. With three places holding A, B, C, showing D gives D, A, B, and showing A again
    // changes nothing.
    if (std::find(std::begin(recent_fronts), std::end(recent_fronts), a) == std::end(recent_fronts)) {
      for (int i = kRecentFronts - 1; i > 0; --i) recent_fronts[i] = recent_fronts[i - 1];
      recent_fronts[0] = a;
    }
    if (UpscalerActive()) NextJitter(*shown, upscaler ? upscaler_output_width : window_width);
  }
  // The flag is only raised here, so a cut stays pending until an upscale succeeds.
  if (up::CutSeen(motion_draws, motion_matched)) upscaler_reset = true;
  if (UpscalerActive() && up::StatisticsDue(present_count)) {
    logx::Write(Level::Info, "upscaler: frame %llu, %u draws with motion, %u matched a frame back, shown %08X",
                static_cast<unsigned long long>(present_count), motion_draws, motion_matched,
                shown ? shown->address : 0u);
  }
}

// Pointers into the map are cleared along with it, and the history is dropped because the next
// frame has no motion record to follow it with.
void D3D12Backend::DropMotions() {
  for (auto& [address, m] : motions) {
    Release(std::move(m.texture));
    Release(std::move(m.reactive));
  }
  motions.clear();
  bound_motion = nullptr;
  Unbind();
  upscaler_reset = true;
}

void D3D12Backend::DropUpscaler() {
  // Submitted before the upscaler is destroyed, since recorded commands may still use its
  // resources.
  Submit(true);
  upscaler.reset();
  upscaler_render_width = upscaler_output_width = 0;
}

void D3D12Backend::ApplyUpscalerSettings() {
  const app::Settings& s = app::Get();
  const int kind = s.graphics.upscaler;
  // Clamped just as UpscalePicture does before storing it. Without that, a setting of 7 would
  // never equal the stored 4 and the upscaler would be dropped on every call.
  const int quality = std::min(std::max(s.graphics.upscaler_quality, 0), 4);
  if (upscaler && (int(upscaler_kind) != kind || int(upscaler_quality) != quality)) {
    DropUpscaler();
    upscaler_reset = true;
  }
  // Choosing anything else forgets the failure, so coming back to the failed kind later tries it
  // again.
  if (upscaler_failed_kind && upscaler_failed_kind != kind) upscaler_failed_kind = 0;
}

// Upscales the target into the upscaled texture and points source at it. On false, source is left
// untouched, so the caller can go on with the picture it had.
bool D3D12Backend::UpscalePicture(Target& target, uint32_t output_width, uint32_t output_height,
                                  PictureSource& source) {
  const app::Settings& s = app::Get();
  const int kind = s.graphics.upscaler;
  const int quality = std::min(std::max(s.graphics.upscaler_quality, 0), 4);
  if (!UpscalerActive()) return false;

  auto it = motions.find(target.address);
  Motion* m = it == motions.end() ? nullptr : &it->second;
  bool depth_alive = false;
  // m->depth is a plain pointer to an entry of targets that may have been removed since. It is
  // compared with the live entries first, and the condition below reaches its sizes only after
  // depth_alive has passed.
  if (m && m->depth) {
    for (auto& [key, t] : targets) depth_alive |= &t == m->depth;
  }
  if (!m || !m->texture || m->stamp != present_count || !depth_alive || m->width != target.host_width ||
      m->height != target.host_height || m->depth->host_width != target.host_width ||
      m->depth->host_height != target.host_height) {
    // Without motion and depth of this very frame at the picture's size, the history can no longer
    // be followed, so the next upscale starts afresh.
    upscaler_reset = true;
    return false;
  }
  Target& depth = *m->depth;
  const uint32_t rw = target.host_width, rh = target.host_height;
  const bool is_hdr = target.format == DXGI_FORMAT_R16G16B16A16_FLOAT;
  // An upscaler is made for one set of sizes and one colour range; a change in either means a new
  // one.
  if (upscaler && (upscaler_output_width != output_width || upscaler_output_height != output_height ||
                   upscaler_render_width != rw || upscaler_render_height != rh || upscaler_hdr != is_hdr))
    DropUpscaler();
  if (!upscaler) {
    std::string why;
    upscaler = up::Create(up::Kind(kind), up::Quality(quality), device.Get(), queue.Get(), adapter.Get(),
                          output_width, output_height, rw, rh, is_hdr, why);
    if (!upscaler) {
      logx::Write(Level::Info, "upscaler: %s is not available: %s; the normal picture (Render resolution) instead",
                  up::KindName(up::Kind(kind)), why.c_str());
      // Makes UpscalerActive false from here on, so creation is not attempted again for each
      // frame.
      upscaler_failed_kind = kind;
      return false;
    }
    upscaler_kind = up::Kind(kind);
    upscaler_quality = up::Quality(quality);
    upscaler_output_width = output_width;
    upscaler_output_height = output_height;
    upscaler_render_width = rw;
    upscaler_render_height = rh;
    upscaler_hdr = is_hdr;
    upscaler_reset = true;
    Release(std::move(upscaled));
    upscaled.Reset();
    logx::Write(Level::Info, "upscaler: %s, %ux%u drawn, %ux%u shown", upscaler->Describe().c_str(), rw, rh,
                output_width, output_height);
  }

  const DXGI_FORMAT out_format = is_hdr ? DXGI_FORMAT_R16G16B16A16_FLOAT : DXGI_FORMAT_R8G8B8A8_UNORM;
  if (upscaled) {
    D3D12_RESOURCE_DESC d{};
    upscaled->GetDesc(&d);
    if (d.Width != output_width || d.Height != output_height || d.Format != out_format) {
      Release(std::move(upscaled));
      upscaled.Reset();
    }
  }
  if (!upscaled) {
    if (!MakeResource(device.Get(), D3D12_HEAP_TYPE_DEFAULT,
                      Texture2DDesc(output_width, output_height, out_format,
                                    D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS),
                      D3D12_RESOURCE_STATE_UNORDERED_ACCESS, nullptr, upscaled))
      return false;
    upscaled_state = D3D12_RESOURCE_STATE_UNORDERED_ACCESS;
  }

  FlushBatch();
  // Both shader read states, so the inputs can be read from pixel and compute shaders alike.
  const auto readable = D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE | D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE;
  Transition(target.resource.Get(), target.state, readable);
  Transition(depth.resource.Get(), depth.state, readable);
  Transition(m->texture.Get(), m->state, readable);
  Transition(m->reactive.Get(), m->reactive_state, readable);
  Transition(upscaled.Get(), upscaled_state, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  // The upscaler records into the command list itself, so the recorder goes direct before its list
  // is handed out.
  if (recorder.Recording()) recorder.GoDirect();

  up::Frame f;
  f.list = recorder.DirectList();
  f.color = target.resource.Get();
  f.depth = depth.resource.Get();
  f.motion = m->texture.Get();
  f.output = upscaled.Get();
  f.reactive = std::getenv("XBE_UP_NO_REACTIVE") ? nullptr : m->reactive.Get();
  f.render_width = rw;
  f.render_height = rh;
  f.output_width = output_width;
  f.output_height = output_height;
  // The jitter is passed on only when draws with motion were counted; otherwise the upscaler would
  // correct for an offset the picture may not have.
  if (motion_draws > 0) {
    f.jitter[0] = jitter_pixels[0];
    f.jitter[1] = jitter_pixels[1];
  }
  if (const char* sign = std::getenv("XBE_UP_JITTER_SIGN")) {
    if (std::strchr(sign, 'x')) f.jitter[0] = -f.jitter[0];
    if (std::strchr(sign, 'y')) f.jitter[1] = -f.jitter[1];
  }
  f.reset = upscaler_reset;
  const auto now = std::chrono::steady_clock::now();
  const double ms = std::chrono::duration<double, std::milli>(now - last_evaluate).count();
  last_evaluate = now;
  // Keeps the frame time usable after a pause or between very quick calls: 5000 ms becomes 100,
  // and 0.2 ms becomes 1.
  f.frame_ms = float(std::clamp(ms, 1.0, 100.0));
  const bool ok = upscaler->Evaluate(f);

  // Frame generation gets the same depth, motion, jitter, frame time and reset flag as the
  // upscaler, so both follow the same history.
  if (ok && up::FgActive()) {
    if (recorder.Recording()) recorder.GoDirect();
    up::FgFrame g;
    g.list = recorder.DirectList();
    g.depth = f.depth;
    g.motion = f.motion;
    g.render_width = rw;
    g.render_height = rh;
    g.display_width = window_width;
    g.display_height = window_height;
    // The picture's place centred in the window: a 1440x1080 output in a 1920x1080 window gives
    // left 240, top 0, width 1440, height 1080.
    const uint32_t sw = std::min(window_width, output_width), sh = std::min(window_height, output_height);
    g.rect[0] = (window_width - sw) / 2;
    g.rect[1] = (window_height - sh) / 2;
    g.rect[2] = sw;
    g.rect[3] = sh;
    g.jitter[0] = f.jitter[0];
    g.jitter[1] = f.jitter[1];
    g.frame_ms = f.frame_ms;
    g.reset = f.reset;
    g.hdr = hdr;
    g.format = back_buffer_format;
    fg_prepared = up::FgPrepare(device.Get(), g);
  }
  // Comes before the failure return as well, because the upscaler may have changed the list's
  // heaps, root signature and pipeline either way.
  Begin();
  if (!ok) return false;
  // Cleared only after a successful upscale, so a reset asked for before a failed one still
  // reaches the next.
  upscaler_reset = false;
  source.texture = upscaled.Get();
  source.state = &upscaled_state;
  source.format = out_format;
  source.texel[0] = 1.0f / float(std::max(output_width, 1u));
  source.texel[1] = 1.0f / float(std::max(output_height, 1u));
  return true;
}

bool D3D12Backend::ShowMotionOn() const {
  const char* v = std::getenv("XBE_UP_SHOW_MOTION");
  return v && v[0] == '1' && UpscalerActive();
}

// Draws the shown target's motion texture across the whole window, as a debugging view. Nothing is
// drawn when the target has no motion record.
void D3D12Backend::ShowMotion(const Target& target, D3D12_CPU_DESCRIPTOR_HANDLE rtv) {
  if (!ShowMotionOn()) return;
  auto it = motions.find(target.address);
  if (it == motions.end() || !it->second.texture) return;
  Motion& m = it->second;
  Transition(m.texture.Get(), m.state, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  ID3D12Resource* inputs[3] = {m.texture.Get(), nullptr, nullptr};
  const DXGI_FORMAT formats[3] = {DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_B8G8R8A8_UNORM,
                                  DXGI_FORMAT_B8G8R8A8_UNORM};
  Pass(kMotionShowHlsl, "psmain", back_buffer_format, rtv, window_width, window_height, inputs, formats, nullptr, -1);
  // Leaves rtv bound, without depth, for whatever is drawn after the pass.
  recorder.OMSetRenderTargets(1, &rtv, FALSE, nullptr);
}

}  // namespace gpu
