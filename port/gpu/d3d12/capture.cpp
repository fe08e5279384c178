// Saving what the renderer draws: screenshots of the shown picture (PNG, in the screenshot
// folder), frame captures (a text log of every draw of one frame with its shader texts and BMP
// pictures of the targets and textures, in a folder of their own) and art shots of movie frames
// cropped to the film.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

#include "app/app.h"
#include "app/diag.h"
#include "app/files.h"
#include "gpu/d3d12/d3d12.h"
#include "gpu/d3d12/picture_rules.h"
#include "gpu/d3d12/resources.h"
#include "kernel/guest_view.h"
#include "gpu/texture.h"
#include "kernel/memory.h"

namespace gpu {

using logx::Level;
namespace fs = std::filesystem;

namespace {

picture::LocalTime Now() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

float Sharpening(int setting) { return float(std::min(std::max(setting, 0), 100)) / 100.0f; }

// A folder to write into, made when missing: false, with the reason, when it cannot be.
bool MakeFolder(const fs::path& folder, std::string& why) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!fs::is_directory(folder, ec)) {
    why = ec ? ec.message() : "it is not a folder";
    return false;
  }
  return true;
}

// Timed captures: every XBE_CAPTURE_EVERY seconds from XBE_CAPTURE_START until XBE_CAPTURE_END,
// counted from the first check, at most 300.
struct Timed {
  double every = 0, start = 0, end = 1e30;
  bool on = false;
  std::chrono::steady_clock::time_point first = std::chrono::steady_clock::now();
  double next = 0;
  unsigned taken = 0;
};

double EnvSeconds(const char* name, double fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  char* end = nullptr;
  const double d = std::strtod(v, &end);
  return end != v && std::isfinite(d) ? d : fallback;
}

Timed& TimedCaptures() {
  static Timed t = [] {
    Timed r;
    r.every = EnvSeconds("XBE_CAPTURE_EVERY", -1);
    r.on = r.every >= 0;
    r.start = EnvSeconds("XBE_CAPTURE_START", 0);
    r.end = EnvSeconds("XBE_CAPTURE_END", 1e30);
    r.next = r.start;
    return r;
  }();
  return t;
}

// One vertex attribute as four floats (formats the assembly gives; others read as zero).
void AttributeFloats(const uint8_t* p, uint32_t format, float out[4]) {
  out[0] = out[1] = out[2] = 0;
  out[3] = 1;
  switch (format) {
    case DXGI_FORMAT_R32G32B32A32_FLOAT: std::memcpy(out, p, 16); break;
    case DXGI_FORMAT_R32G32B32_FLOAT: std::memcpy(out, p, 12); break;
    case DXGI_FORMAT_R32G32_FLOAT: std::memcpy(out, p, 8); break;
    case DXGI_FORMAT_R32_FLOAT: std::memcpy(out, p, 4); break;
    case DXGI_FORMAT_B8G8R8A8_UNORM:
      for (int i = 0; i < 4; ++i) out[i] = p[i == 3 ? 3 : 2 - i] / 255.0f;
      break;
    case DXGI_FORMAT_R8G8B8A8_UNORM:
      for (int i = 0; i < 4; ++i) out[i] = p[i] / 255.0f;
      break;
    default: break;
  }
}

uint32_t AttributeBytes(uint32_t format) {
  switch (format) {
    case DXGI_FORMAT_R32G32B32A32_FLOAT: return 16;
    case DXGI_FORMAT_R32G32B32_FLOAT: return 12;
    case DXGI_FORMAT_R32G32_FLOAT: return 8;
    default: return 4;
  }
}

}  // namespace

void D3D12Backend::Screenshot(Target& t, const std::string& suffix) {
  const app::Settings& s = app::Get();
  uint32_t h = t.host_height;
  uint32_t w = app::Widescreen() ? uint32_t(std::lround(app::FrameAspect() * float(h))) : t.host_width;
  ReadyRes(t);
  ID3D12Resource* source = t.resource.Get();
  D3D12_RESOURCE_STATES* state = &t.state;
  DXGI_FORMAT format = t.format;
  float rect[4] = {0, 0, 1, 1};
  BlitOptions o;
  o.lut = gamma_lut_on;
  o.look = true;
  o.sharpen = g_sharpen_off.load() ? 0.0f : Sharpening(s.graphics.sharpening);
  o.texel[0] = 1.0f / float(std::max(t.host_width, 1u));
  o.texel[1] = 1.0f / float(std::max(t.host_height, 1u));
  MovieFrame* movie = PickMovieFrame();
  D3D12_VIEWPORT shown{};
  if (movie) {
    source = movie->texture.Get();
    state = &movie->state;
    format = DXGI_FORMAT_B8G8R8A8_UNORM;
    w = std::max<uint32_t>(1, uint32_t(uint64_t(h) * window_width / std::max(window_height, 1u)));
    const MoviePlacement place = PlaceMovie(uint32_t(s.graphics.movie_display), g_movie_shape.load());
    rect[0] = place.u, rect[1] = place.v, rect[2] = place.w, rect[3] = place.h;
    float vw = float(w), vh = float(h);
    if (!place.fill) {
      vw = std::min(place.aspect * float(h), float(w));
      vh = vw / place.aspect;
    }
    shown = {(float(w) - vw) / 2, (float(h) - vh) / 2, vw, vh, 0, 1};
    o.sharpen = Sharpening(s.graphics.movie_sharpening);
    o.texel[0] = 1.0f / float(std::max(t.width, 1u));
    o.texel[1] = 1.0f / float(std::max(t.height, 1u));
  }
  w = std::max(w, 1u);
  h = std::max(h, 1u);

  ComPtr<ID3D12Resource> shot;
  D3D12_CLEAR_VALUE cv{DXGI_FORMAT_B8G8R8A8_UNORM, {0, 0, 0, 1}};
  if (free_rtvs.empty() ||
      !MakeResource(device.Get(), D3D12_HEAP_TYPE_DEFAULT,
                    Texture2DDesc(w, h, DXGI_FORMAT_B8G8R8A8_UNORM, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET),
                    D3D12_RESOURCE_STATE_RENDER_TARGET, &cv, shot)) {
    logx::Write(Level::Error, "screenshot: the frame could not be read back");
    app::Note("Screenshot not saved (see the log)", 3.0);
    return;
  }
  D3D12_RESOURCE_STATES shot_state = D3D12_RESOURCE_STATE_RENDER_TARGET;
  RoomForDescriptors(2);
  const uint32_t view = free_rtvs.back();
  free_rtvs.pop_back();
  device->CreateRenderTargetView(shot.Get(), nullptr, Rtv(view));
  Transition(source, *state, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  SetBlitTarget(Rtv(view), w, h);
  if (movie) {
    const float black[4] = {0, 0, 0, 1};
    recorder.ClearRenderTargetView(Rtv(view), black, 0, nullptr);
    recorder.RSSetViewports(1, &shown);
  }
  Blit(source, format, rect, o);
  if (!movie) BlackSides(Rtv(view), w, h, float(w) / float(h));
  FreeView(view, false);
  Transition(shot.Get(), shot_state, D3D12_RESOURCE_STATE_COPY_SOURCE);
  std::vector<uint8_t> pixels;
  ++g_perf.read_backs;
  const bool read = ReadBack(shot.Get(), w, h, pixels);
  // Kept until the GPU is done with it: a read-back that fails before its submission leaves the
  // blit into it recorded but not yet run.
  Release(std::move(shot));
  if (!read) {
    logx::Write(Level::Error, "screenshot: the frame could not be read back");
    app::Note("Screenshot not saved (see the log)", 3.0);
    return;
  }
  for (size_t i = 0; i < pixels.size(); i += 4) {
    std::swap(pixels[i], pixels[i + 2]);
    pixels[i + 3] = 255;
  }
  const fs::path folder = app::ScreenshotDir();
  std::string why;
  if (!MakeFolder(folder, why)) {
    // Asked for by the player: say why nothing was saved.
    logx::Write(Level::Error, "screenshot: the folder %s cannot be written (%s); no screenshot saved",
                app::PathText(folder).c_str(), why.c_str());
    app::Note("Screenshot not saved: its folder can't be written", 3.0);
    return;
  }
  const fs::path path = folder / picture::ScreenshotName(app::kGame.id ? app::kGame.id : "game", suffix, Now());
  // The player pressed a key for it: a note says how it went once the file is written.
  pack::WritePngLater(path, w, h, std::move(pixels), [name = app::PathText(path.filename())](bool written) {
    app::Note(written ? "Screenshot saved: " + name : "Screenshot not saved (see the log)", 3.0);
  });
  logx::Write(Level::Info, "screenshot: %s (%ux%u)", app::PathText(path).c_str(), w, h);
}

bool D3D12Backend::TimedCaptureDue() {
  Timed& tc = TimedCaptures();
  if (!tc.on || tc.taken >= 300) return false;
  const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - tc.first).count();
  if (t < tc.next || t > tc.end) return false;
  tc.next = t + tc.every;
  ++tc.taken;
  return true;
}

void D3D12Backend::StartCapture() {
  const fs::path base = app::Args().log_dir.empty() ? app::ExeDir() : app::Args().log_dir;
  const picture::LocalTime now = Now();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02u%02u%02u_%03u", now.hour, now.minute, now.second, now.ms);
  std::error_code ec;
  fs::path folder = base / diag::CaptureDir() / stamp;
  fs::path canonical = fs::weakly_canonical(folder, ec);
  if (!ec) folder = canonical;
  std::string why;
  FILE* f = nullptr;
  if (MakeFolder(folder, why)) {
    f = _wfopen((folder / L"frame.txt").wstring().c_str(), L"w");
    if (!f) why = std::strerror(errno);
  }
  if (!f) {
    LOG_LIMITED(4, Level::Error, "capture: the folder %s could not be written (%s); no frame captured",
                app::PathText(folder).c_str(), why.c_str());
    return;
  }
  capture_file = f;
  capture_folder = folder;
  capture_draws = 0;
  capture_last_rt = 0;
  capture_textures_seen.clear();
  capture_shaders_seen.clear();
}

void D3D12Backend::CapStep(uint32_t surface_word, uint32_t physical) {
  const uint32_t a = surface_word ? mem::VirtualFromPhysical(physical) : 0;
  if (a == capture_last_rt) return;
  if (capture_last_rt) {
    char name[32];
    auto it = targets.find(uint64_t(capture_last_rt) * 2);
    if (it != targets.end()) {
      std::snprintf(name, sizeof name, "%04u_%08X", capture_draws, capture_last_rt);
      CapSave(it->second, name);
    }
    it = targets.find(uint64_t(capture_last_rt) * 2 + 1);
    if (it != targets.end()) {
      std::snprintf(name, sizeof name, "%04u_%08X_z", capture_draws, capture_last_rt);
      CapSave(it->second, name);
    }
  }
  capture_last_rt = a;
}

void D3D12Backend::CaptureDraw(const State& state, unsigned prim, unsigned count, const PsoKey& key,
                               const DrawConstants& dc, const DrawTextures& textures) {
  FILE* f = capture_file;
  const float* c0 = state.ps_constants[0];
  std::fprintf(f,
               "%04u draw rt %08X ds %08X prim %u count %u vs %08X ps %08X blend %u %X %X zen %u %X zwrite %u "
               "zbias %d %.2f cull %u cw %X c0 %.3f %.3f %.3f %.3f",
               capture_draws++, mem::VirtualFromPhysical(state.colour_surface.data),
               bound_depth ? mem::VirtualFromPhysical(state.depth_surface.data) : 0u, prim, count,
               state.vertex_handle, state.pixel_shader ? state.pixel_shader->handle : 0u, key.blend, key.src_blend,
               key.dst_blend, key.z_enable, key.z_func, key.z_write, key.depth_bias, key.slope_bias, key.cull,
               key.write_mask, c0[0], c0[1], c0[2], c0[3]);
  std::fprintf(f, " atest %g %g wvp", dc.misc[1], dc.misc[0]);
  for (float v : dc.wvp) std::fprintf(f, " %g", v);
  const Matrix* transforms[3] = {&state.world[0], &state.view, &state.projection};
  const int numbers[3] = {256, 2, 3};
  for (int i = 0; i < 3; ++i) {
    const auto& m = transforms[i]->m;
    std::fprintf(f, " | T%d %g %g %g %g / %g %g %g", numbers[i], m[0][0], m[1][1], m[2][2], m[3][3], m[3][0], m[3][1],
                 m[3][2]);
  }
  CaptureTextures(state, textures);
}

void D3D12Backend::CaptureTextures(const State& state, const DrawTextures& textures) {
  for (int stage = 0; stage < 4; ++stage) {
    TextureDesc desc;
    if (!state.textures[stage] || !Describe(state.textures[stage], desc)) continue;
    const uint32_t address = desc.data;
    std::fprintf(capture_file, " | t%d %08X fmt %X %ux%u%s%s", stage, address, desc.format, desc.width, desc.height,
                 ColourTargetAt(address) ? " target" : "", textures.resources[stage] ? "" : " unbound");
    ID3D12Resource* r = textures.resources[stage];
    if (!r || textures.from_target[stage] || !capture_textures_seen.insert(address).second) continue;
    D3D12_RESOURCE_DESC d;
    r->GetDesc(&d);
    CapTex ct;
    ct.texture = r;
    ct.format = textures.views[stage].Format;
    ct.address = address;
    ct.width = uint32_t(d.Width);
    ct.height = d.Height;
    capture_textures.push_back(std::move(ct));
  }
}

void D3D12Backend::EndDrawCapture(const State& state, const Assembled& a, unsigned count, const DrawConstants& dc) {
  if (count <= 6) CaptureInputs(state, a, count, dc);
  std::fputc('\n', capture_file);
}

void D3D12Backend::CaptureInputs(const State& state, const Assembled& a, unsigned, const DrawConstants& dc) {
  FILE* f = capture_file;
  std::fprintf(f, "\n     verts");
  const uint32_t shown = std::min<uint32_t>(a.vertex_count, 4);
  for (uint32_t v = 0; v < shown; ++v) {
    uint32_t vertex = v;
    if (a.index.data && v < a.index.count) {
      vertex = a.index.is16 ? static_cast<const uint16_t*>(a.index.data)[v] : static_cast<const uint32_t*>(a.index.data)[v];
      vertex = uint32_t(int64_t(vertex) + a.index.base_vertex);
    }
    std::fprintf(f, " [");
    for (int i = 0; i < 16; ++i) {
      if (!(a.attr_mask & (1u << i))) continue;
      const uint32_t format = a.attrs[i] & 0xFF, slot = (a.attrs[i] >> 8) & 0xFF, offset = a.attrs[i] >> 16;
      float x[4] = {0, 0, 0, 0};
      if (slot < a.stream_count) {
        const AssembledStream& s = a.streams[slot];
        const uint64_t at = uint64_t(vertex) * s.stride + offset;
        if (s.data && at + AttributeBytes(format) <= s.size) AttributeFloats(s.data + at, format, x);
      }
      for (float value : x) std::fprintf(f, " %g", value);
    }
    std::fprintf(f, " ]");
  }
  for (int c = 0; c < 192; ++c) {
    const float* k = state.vs_constants[c];
    if (k[0] != 0 || k[1] != 0 || k[2] != 0 || k[3] != 0)
      std::fprintf(f, "\n     c%d %g %g %g %g", c - 96, k[0], k[1], k[2], k[3]);
  }
  std::fprintf(f, "\n     pc");
  for (const auto& p : dc.pc) std::fprintf(f, " (%.3f %.3f %.3f %.3f)", p[0], p[1], p[2], p[3]);
}

void D3D12Backend::CaptureShaders(const State& state, const Assembled& a, const DrawShaders& shaders,
                                  const PixelKey& pixel) {
  std::string vs = VertexHlsl(state, a, shaders.choice);
  if (shaders.choice.quad) vs = QuadHlsl(vs);
  CaptureShader("vs", shaders.vertex_key, vs);
  CaptureShader("ps", shaders.pixel_key, PixelHlsl(pixel));
}

void D3D12Backend::CaptureShader(const char* kind, uint64_t hash, const std::string& text) {
  if (!capture_shaders_seen.insert(hash).second) return;
  char name[48];
  std::snprintf(name, sizeof name, "%s_%016llX.hlsl", kind, static_cast<unsigned long long>(hash));
  std::ofstream(capture_folder / name, std::ios::binary) << text;
  std::fprintf(capture_file, "     %s\n", name);
}

void D3D12Backend::CapSave(Target& t, const char* name) {
  if (!t.resource) return;
  ReadyRes(t);
  CapImage image;
  image.resource = t.resource.Get();
  image.state = &t.state;
  image.format = t.depth ? DXGI_FORMAT_R24_UNORM_X8_TYPELESS : t.format;
  image.width = t.host_width;
  image.height = t.host_height;
  image.scale = t.depth ? 1.0f : t.colour_scale;
  CapSave(image, name);
}

void D3D12Backend::CapSave(const CapImage& image, const char* name) {
  ShrinkOptions o;
  o.taps = 1;
  o.scale = image.scale;
  ComPtr<ID3D12Resource> picture =
      Shrink(image.resource, *image.state, image.format, image.width, image.height, o);
  if (!picture) return;
  std::vector<uint8_t> pixels;
  ++g_perf.read_backs;
  const bool read = ReadBack(picture.Get(), image.width, image.height, pixels);
  Release(std::move(picture));
  if (!read) return;
  const std::vector<uint8_t> bmp = picture::Bmp(image.width, image.height, pixels);
  std::ofstream(capture_folder / (std::string(name) + ".bmp"), std::ios::binary)
      .write(reinterpret_cast<const char*>(bmp.data()), std::streamsize(bmp.size()));
}

void D3D12Backend::FinishCapture(const Surface& front) {
  CapStep(0, 0);
  if (Target* t = FindTarget(front)) CapSave(*t, "final");
  for (CapTex& ct : capture_textures) {
    D3D12_RESOURCE_STATES st = D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;
    CapImage image{ct.texture.Get(), &st, ct.format, ct.width, ct.height, 1.0f};
    char name[24];
    std::snprintf(name, sizeof name, "tex_%08X", ct.address);
    CapSave(image, name);
  }
  std::fclose(capture_file);
  capture_file = nullptr;
  capture_textures.clear();
  logx::Write(Level::Detail, "d3d12: frame captured to %s", app::PathText(capture_folder).c_str());
}

void D3D12Backend::ArtShot() {
  std::string name;
  {
    std::lock_guard<std::mutex> lock(g_art_shot_lock);
    if (g_art_shot.empty() || movie_frame_count == 0) return;
    name = g_art_shot;
  }
  MovieFrame& e = movie_frames[(movie_frame_count - 1) % picture::kMovieFrames];
  if (!e.texture) return;
  D3D12_RESOURCE_DESC d;
  e.texture->GetDesc(&d);
  const uint32_t W = uint32_t(d.Width), H = d.Height;
  Transition(e.texture.Get(), e.state, D3D12_RESOURCE_STATE_COPY_SOURCE);
  std::vector<uint8_t> px;
  ++g_perf.read_backs;
  if (!ReadBack(e.texture.Get(), W, H, px)) return;
  picture::Area area;
  if (!picture::FilmArea(px, W, H, area)) return;  // not the film yet: tried again at a later frame
  const uint32_t w = area.right - area.left, h = area.bottom - area.top;
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* p = px.data() + (size_t(area.top + y) * W + area.left + x) * 4;
      uint8_t* o = rgba.data() + (size_t(y) * w + x) * 4;
      o[0] = p[2], o[1] = p[1], o[2] = p[0], o[3] = 255;
    }
  {
    std::lock_guard<std::mutex> lock(g_art_shot_lock);
    if (g_art_shot != name) return;
    g_art_shot.clear();
  }
  const fs::path path = fs::u8path(name);
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  pack::WritePngLater(path, w, h, std::move(rgba));
  logx::Write(Level::Info, "art: %s (%ux%u)", name.c_str(), w, h);
}

}  // namespace gpu
