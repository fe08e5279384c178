// The picture each Present shows under the overlay: a recent movie frame held back by the
// cutscene sound delay, or the game's front buffer (upscaled, or box-filtered down when it was
// drawn larger than it is shown, then optionally anti-aliased) at the frame aspect in the middle
// of the window, with the side bars of narrowed 2D screens.

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/app.h"
#include "gpu/d3d12/d3d12.h"
#include "gpu/d3d12/pass_hlsl.h"
#include "gpu/d3d12/picture_rules.h"
#include "gpu/d3d12/upscale.h"
#include "kernel/guest_view.h"
#include "gpu/texture.h"

namespace gpu {

using logx::Level;

namespace {

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

float Sharpening(int setting) { return float(std::min(std::max(setting, 0), 100)) / 100.0f; }

}  // namespace

void D3D12Backend::RecordMovieFrame(Target& t) {
  // The first frame of a movie restarts the count, so entries left from an earlier movie are not
  // taken for frames of this one.
  if (!movie_ring_on) {
    movie_ring_on = true;
    movie_frame_count = 0;
  }
  // A kept frame is at most twice the console's size and no larger than the target, so it is never
  // enlarged: a 640 wide target drawn at 2560 is kept at 1280, one drawn at 640 stays at 640.
  const uint32_t w = std::min(2 * std::max(t.width, 1u), t.host_width);
  const uint32_t h = std::min(2 * std::max(t.height, 1u), t.host_height);
  const double ratio = std::max(double(t.host_width) / w, double(t.host_height) / h);
  // Enough taps to cover the source pixels under one output pixel. The 0.01 absorbs rounding: a
  // ratio of 2.005 takes 2 taps, not 3.
  const uint32_t taps = std::max<uint32_t>(1, uint32_t(std::ceil(ratio - 0.01)));
  // The count only grows while the ring is on, and its remainder picks the slot, so a new frame
  // overwrites the oldest.
  MovieFrame& e = movie_frames[movie_frame_count % picture::kMovieFrames];
  ShrinkOptions o;
  o.taps = taps;
  o.scale = t.colour_scale;
  if (e.texture) {
    D3D12_RESOURCE_DESC d;
    e.texture->GetDesc(&d);
    // The slot's old texture can serve again only at exactly the same size.
    if (d.Width == w && d.Height == h) {
      o.reuse = e.texture.Get();
      o.reuse_state = e.state;
    }
  }
  ReadyRes(t);
  ComPtr<ID3D12Resource> shot = Shrink(t.resource.Get(), t.state, t.format, w, h, o);
  // On failure the slot and the count stay as they were, and the earlier frames remain usable.
  if (!shot) return;
  // Shrink may hand back the reused texture itself, which must then not be released.
  if (shot.Get() != e.texture.Get()) Release(std::move(e.texture));
  e.texture = std::move(shot);
  e.state = D3D12_RESOURCE_STATE_COPY_SOURCE;
  e.time = Seconds();
  ++movie_frame_count;
}

// Gives the times of the slots and the wanted delay to the picture rules, which choose the frame.
// Null means there is nothing to show, and Compose then goes on to the game's own picture.
D3D12Backend::MovieFrame* D3D12Backend::PickMovieFrame() {
  if (!movie_ring_on || movie_frame_count == 0) return nullptr;
  double times[picture::kMovieFrames];
  for (uint32_t i = 0; i < picture::kMovieFrames; ++i) times[i] = movie_frames[i].time;
  bool held = false;
  const uint32_t k = picture::PickMovieFrame(times, movie_frame_count, Seconds(),
                                             app::Get().graphics.cutscene_audio_delay, held);
  if (held) {
    LOG_LIMITED(1, Level::Detail,
                "d3d12: cutscene sound delay held to %u frames (the game presents faster than the delay allows)",
                picture::kMovieFrames);
  }
  // The rules' answer is reduced to a slot in the same way as when recording.
  MovieFrame& e = movie_frames[k % picture::kMovieFrames];
  return e.texture ? &e : nullptr;
}

void D3D12Backend::BlackSides(D3D12_CPU_DESCRIPTOR_HANDLE rtv, unsigned width, unsigned height, float aspect) {
  int left = 0, right = 0;
  if (!picture::SideBars(width, height, aspect, frame_sides, left, right)) return;
  const float black[4] = {0, 0, 0, 1};
  const D3D12_RECT bars[2] = {{0, 0, left, LONG(height)}, {right, 0, LONG(width), LONG(height)}};
  FlushBatch();
  for (const D3D12_RECT& r : bars) {
    // A bar without width is skipped, as when only one side needs covering.
    if (r.right > r.left) recorder.ClearRenderTargetView(rtv, black, 1, &r);
  }
}

void D3D12Backend::Compose(Target& t, D3D12_CPU_DESCRIPTOR_HANDLE back_buffer) {
  const app::Settings& s = app::Get();
  const uint32_t W = window_width, H = window_height;
  BlitOptions o;
  o.lut = gamma_lut_on;
  o.format = back_buffer_format;
  o.hdr = hdr;
  o.look = true;

  // A movie: the frame of its ring that the sound delay asks for, nothing else.
  if (movie_ring_on && movie_frame_count > 0) {
    if (MovieFrame* m = PickMovieFrame()) {
      const MoviePlacement place = PlaceMovie(uint32_t(s.graphics.movie_display), g_movie_shape.load());
      float vw = float(W), vh = float(H);
      // The movie takes the full height unless that makes it wider than the window. At an aspect
      // of 4:3, a 1920x1080 window gives 1440x1080 with 240 pixels free on either side, while a
      // 1000x1080 window gives 1000x750 with 165 above and below.
      if (!place.fill) {
        vw = std::min(float(H) * place.aspect, float(W));
        vh = vw / place.aspect;
      }
      D3D12_VIEWPORT vp{(float(W) - vw) / 2, (float(H) - vh) / 2, vw, vh, 0, 1};
      D3D12_RECT sc{0, 0, LONG(W), LONG(H)};
      FlushBatch();
      recorder.RSSetViewports(1, &vp);
      recorder.RSSetScissorRects(1, &sc);
      dynamic.Invalidate();
      Transition(m->texture.Get(), m->state, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
      o.sharpen = Sharpening(s.graphics.movie_sharpening);
      // The sharpening step is one console pixel, not one texel of the kept frame, which may be up
      // to twice as fine.
      o.texel[0] = 1.0f / float(std::max(t.width, 1u));
      o.texel[1] = 1.0f / float(std::max(t.height, 1u));
      const float rect[4] = {place.u, place.v, place.w, place.h};
      Blit(m->texture.Get(), DXGI_FORMAT_B8G8R8A8_UNORM, rect, o);
      return;
    }
  }

  const float a = app::FrameAspect();
  const picture::Rect pic = picture::PictureRect(a, W, H);
  const uint32_t out_w = std::max<uint32_t>(1, uint32_t(std::lround(pic.w)));
  const uint32_t out_h = std::max<uint32_t>(1, uint32_t(std::lround(pic.h)));
  const bool show_motion = ShowMotionOn();

  ReadyRes(t);
  ID3D12Resource* source = t.resource.Get();
  // A pointer to the state that belongs to the current source. Each step below that replaces the
  // source must replace state, format and texel size to match, or the last transition and blit
  // would work with another texture's values.
  D3D12_RESOURCE_STATES* state = &t.state;
  DXGI_FORMAT format = t.format;
  float texel[2] = {1.0f / float(std::max(t.host_width, 1u)), 1.0f / float(std::max(t.host_height, 1u))};
  bool upscaled_picture = false;
  if (UpscalerActive() && !show_motion) {
    PictureSource up;
    if (UpscalePicture(t, out_w, out_h, up)) {
      source = up.texture;
      state = up.state;
      format = up.format;
      texel[0] = up.texel[0];
      texel[1] = up.texel[1];
      upscaled_picture = true;
    }
    // The upscaler's passes may have bound targets of their own, so the back buffer is bound again
    // whether or not they produced a picture.
    SetBlitTarget(back_buffer, W, H);
  }

  // Drawn larger than shown: box-filtered down first.
  if (!upscaled_picture) {
    const double ratio = std::max(double(t.host_width) / pic.w, double(t.host_height) / pic.h);
    // The larger ratio of the two axes decides. A 3840 wide target shown at 1920 gives 2 and is
    // filtered down; 1930 shown at 1920 gives about 1.005 and is left to the final blit.
    if (ratio > 1.01) {
      ShrinkOptions so;
      so.taps = picture::ShrinkTaps(ratio);
      if (scaled_picture) {
        D3D12_RESOURCE_DESC d;
        scaled_picture->GetDesc(&d);
        if (d.Width == out_w && d.Height == out_h) {
          so.reuse = scaled_picture.Get();
          so.reuse_state = scaled_state;
        }
      }
      ComPtr<ID3D12Resource> small = Shrink(t.resource.Get(), t.state, t.format, out_w, out_h, so);
      if (small) {
        // As with the movie ring, the old texture is released only when Shrink returned a
        // different one. If it returned none, the full-size target stays the source.
        if (small.Get() != scaled_picture.Get()) Release(std::move(scaled_picture));
        scaled_picture = std::move(small);
        scaled_state = D3D12_RESOURCE_STATE_COPY_SOURCE;
        source = scaled_picture.Get();
        state = &scaled_state;
        format = DXGI_FORMAT_B8G8R8A8_UNORM;
        texel[0] = 1.0f / float(out_w);
        texel[1] = 1.0f / float(out_h);
      }
      SetBlitTarget(back_buffer, W, H);
    }
  }

  if (s.graphics.smaa && !show_motion && !g_movie.load()) {
    // Without a result the picture found so far is shown as it is.
    if (ID3D12Resource* smooth = Smaa(source, *state, format)) {
      source = smooth;
      state = &smaa_output_state;
      format = DXGI_FORMAT_B8G8R8A8_UNORM;
    }
    SetBlitTarget(back_buffer, W, H);
  }

  // The viewport places the picture in the window, while the scissor stays at the full window and
  // cuts nothing inside it.
  D3D12_VIEWPORT vp{pic.x, pic.y, pic.w, pic.h, 0, 1};
  D3D12_RECT sc{0, 0, LONG(W), LONG(H)};
  FlushBatch();
  recorder.RSSetViewports(1, &vp);
  recorder.RSSetScissorRects(1, &sc);
  dynamic.Invalidate();
  Transition(source, *state, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  o.sharpen = g_sharpen_off.load() ? 0.0f : Sharpening(s.graphics.sharpening);
  o.texel[0] = texel[0];
  o.texel[1] = texel[1];
  const float whole[4] = {0, 0, 1, 1};
  Blit(source, format, whole, o);

  // The motion view: the right half of the window shows the motion vectors.
  if (show_motion) {
    ShowMotion(t, back_buffer);
    SetBlitTarget(back_buffer, W, H);
  }

  // Drawn last, so that the bars cover the picture and the motion view.
  BlackSides(back_buffer, W, H, a);
}

// Compares the wanted render scale, wide factor and sample count with those in use and, if one
// differs, drops all targets so that they are made anew.
void D3D12Backend::ApplyRenderScale() {
  const float scale = TargetScale();
  const float wide = WideMul();
  const uint32_t want_samples = PickSamples();
  // Asked before the test below, so the extension is called even when the scale alone would force
  // the rebuild.
  const bool ext_changed = extension && extension->Settings();
  if (std::fabs(scale - render_scale) <= 0.0001f && !ext_changed && std::fabs(wide - wide_mul) <= 0.0001f &&
      want_samples == samples)
    return;
  // Recorded work may still use the targets, so it is submitted before they are released.
  Submit(true);
  // The keys are copied first because releasing a target may change the map that is being walked.
  std::vector<uint64_t> keys;
  keys.reserve(targets.size());
  for (const auto& [key, target] : targets) keys.push_back(key);
  for (uint64_t key : keys) ReleaseTarget(key);
  DropMotions();
  // The new values are stored only once the old targets are gone. The remembered answers about
  // multisampled formats were found for the old sample count and go with them.
  render_scale = scale;
  wide_mul = wide;
  samples = want_samples;
  ms_format_ok.clear();
  if (extension) extension->Reset(*this);
  Unbind();
}

}  // namespace gpu
