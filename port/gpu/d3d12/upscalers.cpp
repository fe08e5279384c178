// AMD FSR and NVIDIA DLSS: making them, one upscale per shown frame, and their release. The
// game's pictures carry no camera, so both are given a neutral one.

#include "gpu/d3d12/upscalers.h"

#include <cstring>
#include <vector>

#include "app/app.h"

namespace gpu::up {

using logx::Level;

// True for the first three calls on a counter: fetch_add returns the count before adding, so 0, 1
// and 2 pass. Each failure message has its own static counter, which keeps an error that repeats
// with every frame from flooding the log.
bool FirstThree(std::atomic<unsigned>& counter) { return counter.fetch_add(1) <= 2; }

// Translates a DXGI format to the number FidelityFX uses for such a surface. These values cross
// the library's interface, so they must match its own list; a format not handled here gives 0.
uint32_t FfxFormat(uint32_t dxgi) {
  switch (dxgi) {
    case DXGI_FORMAT_R32G32B32A32_FLOAT: return 3;
    case DXGI_FORMAT_R16G16B16A16_FLOAT: return 4;
    case DXGI_FORMAT_R32G32_FLOAT: return 6;
    case DXGI_FORMAT_R32_UINT: return 8;
    case DXGI_FORMAT_R8G8B8A8_TYPELESS: return 9;
    case DXGI_FORMAT_R8G8B8A8_UNORM: return 10;
    case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB: return 12;
    case DXGI_FORMAT_B8G8R8A8_TYPELESS: return 13;
    case DXGI_FORMAT_B8G8R8A8_UNORM: return 14;
    case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB: return 15;
    case DXGI_FORMAT_R11G11B10_FLOAT: return 16;
    case DXGI_FORMAT_R10G10B10A2_UNORM: return 17;
    case DXGI_FORMAT_R16G16_FLOAT: return 18;
    case DXGI_FORMAT_R16_FLOAT: return 21;
    case DXGI_FORMAT_R8_UNORM: return 25;
    case DXGI_FORMAT_R32_FLOAT:
    case DXGI_FORMAT_D32_FLOAT: return 28;
    case DXGI_FORMAT_R32_TYPELESS: return 37;
    // Depth with stencil is read as its 32 bits.
    case DXGI_FORMAT_R24G8_TYPELESS:
    case DXGI_FORMAT_D24_UNORM_S8_UINT:
    case DXGI_FORMAT_R24_UNORM_X8_TYPELESS: return 8;
    default: return 0;
  }
}

FfxResource FfxResourceOf(ID3D12Resource* resource, uint32_t state) {
  FfxResource r{};
  r.resource = resource;
  r.state = state;
  if (!resource) return r;
  D3D12_RESOURCE_DESC d{};
  resource->GetDesc(&d);
  r.desc.type = kFfxTexture2d;
  r.desc.format = FfxFormat(d.Format);
  r.desc.width = static_cast<uint32_t>(d.Width);
  r.desc.height = d.Height;
  r.desc.depth = d.DepthOrArraySize;
  r.desc.mips = d.MipLevels;
  r.desc.flags = 0;
  r.desc.usage = kFfxUsageRead;
  if (d.Flags & D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET) r.desc.usage |= kFfxUsageRenderTarget;
  if (d.Flags & D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS) r.desc.usage |= kFfxUsageUav;
  if (d.Flags & D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL) r.desc.usage |= kFfxUsageDepth;
  return r;
}

// The caller links the header of the returned structure into its create chain by address, so its
// copy must stay alive until the create call is over.
FfxCreateBackendDx12 FfxBackend(ID3D12Device* device) {
  FfxCreateBackendDx12 backend{};
  backend.header.type = kFfxCreateBackendDx12;
  backend.device = device;
  return backend;
}

const char* FfxProviderName(FfxContext* context) {
  FfxQueryProviderVersion provider{};
  provider.header.type = kFfxQueryProviderVersion;
  return g_ffx_fn.query(context, &provider.header) == 0 ? provider.name : nullptr;
}

// --- FSR --------------------------------------------------------------------------------------

bool Fsr::Create(ID3D12Device* device, uint32_t output_width, uint32_t output_height, uint32_t render_width,
                 uint32_t render_height, bool is_hdr, std::string& why) {
  if (!LoadFfx(why)) return false;
  FfxCreateBackendDx12 backend = FfxBackend(device);
  FfxCreateUpscale create{};
  create.header.type = kFfxCreateUpscale;
  create.header.next = &backend.header;
  // Without HDR the colour is declared non-linear, matching the sRGB flag that Evaluate sends in
  // the same case; the two choices must change together.
  create.flags = is_hdr ? (kFfxUpscaleHdr | kFfxUpscaleAutoExposure) : (kFfxUpscaleAutoExposure | kFfxUpscaleNonLinear);
  // These are the limits of the context; the sizes Evaluate passes must stay within them, and a
  // larger picture needs a new upscaler.
  create.max_render = {render_width, render_height};
  create.max_upscale = {output_width, output_height};
  create.message = FfxMessage;
  const int32_t e = g_ffx_fn.create(&context, &create.header, nullptr);
  if (e != 0) {
    context = nullptr;
    why = "FSR could not start on this graphics card (error " + std::to_string(e) + ")";
    return false;
  }
  hdr = is_hdr;
  description = "FSR";
  uint64_t count = 0;
  FfxQueryVersions versions{};
  versions.header.type = kFfxQueryVersions;
  versions.create_type = kFfxCreateUpscale;
  versions.device = device;
  versions.count = &count;
  // The first query has no arrays and only fills count; the second fills arrays of that size. The
  // upper bound keeps a nonsensical count from causing a huge allocation. If either query fails,
  // the plain name stays.
  if (g_ffx_fn.query(nullptr, &versions.header) == 0 && count > 0 && count < 1024) {
    std::vector<uint64_t> ids(count);
    std::vector<const char*> names(count, nullptr);
    versions.ids = ids.data();
    versions.names = names.data();
    if (g_ffx_fn.query(nullptr, &versions.header) == 0 && names[0]) description = std::string("FSR ") + names[0];
  }
  // The provider of the created context replaces the first listed version, which need not be the
  // one in use.
  if (const char* name = FfxProviderName(&context)) description = std::string("FSR ") + name;
  return true;
}

Fsr::~Fsr() {
  if (context && g_ffx_fn.destroy) g_ffx_fn.destroy(&context, nullptr);
}

uint32_t Fsr::Phases(uint32_t render_width, uint32_t output_width) const {
  int32_t phases = 0;
  FfxQueryJitterPhases q{};
  q.header.type = kFfxQueryJitterPhases;
  q.render_width = render_width;
  q.display_width = output_width;
  q.phases = &phases;
  // The query takes a context it could write to, so this const method gives it a copy of the
  // handle. Without an answer above zero the shared rule applies: 1280 to 1920 is a ratio of 1.5,
  // and 8 * 2.25 = 18 phases.
  FfxContext c = context;
  if (context && g_ffx_fn.query && g_ffx_fn.query(&c, &q.header) == 0 && phases > 0) return uint32_t(phases);
  return DefaultPhases(render_width, output_width);
}

bool Fsr::Evaluate(const Frame& f) {
  FfxDispatchUpscale d{};
  d.header.type = kFfxDispatchUpscale;
  d.list = f.list;
  // The declared states must be the ones the resources are in when the list runs; this method
  // records no transition of its own.
  d.color = FfxResourceOf(f.color, kFfxStatePixelComputeRead);
  d.depth = FfxResourceOf(f.depth, kFfxStatePixelComputeRead);
  d.motion = FfxResourceOf(f.motion, kFfxStatePixelComputeRead);
  d.output = FfxResourceOf(f.output, kFfxStateUnorderedAccess);
  if (f.reactive) d.reactive = FfxResourceOf(f.reactive, kFfxStatePixelComputeRead);
  d.jitter = {f.jitter[0], f.jitter[1]};
  // Motion is stored as fractions of the render size, and this scale turns it into pixels: 0.01 at
  // a width of 1280 is 12.8 pixels.
  d.motion_scale = {float(f.render_width), float(f.render_height)};
  d.render = {f.render_width, f.render_height};
  d.upscale = {f.output_width, f.output_height};
  d.sharpening = false;
  d.frame_ms = f.frame_ms;
  d.pre_exposure = 1.0f;
  d.reset = f.reset;
  d.near_plane = 0.1f;
  d.far_plane = 1000.0f;
  d.fov = 1.0f;
  d.metres = 1.0f;
  d.flags = hdr ? 0 : kFfxDispatchSrgbColour;
  const int32_t e = g_ffx_fn.dispatch(&context, &d.header);
  if (e != 0) {
    static std::atomic<unsigned> failed{0};
    if (FirstThree(failed))
      logx::Write(Level::Info, "upscaler: FSR did not run (%u); the normal picture instead", unsigned(e));
    return false;
  }
  return true;
}

// --- DLSS -------------------------------------------------------------------------------------

uint32_t DlssMode(Quality quality) {
  // A quality above 3 becomes ultra performance, just as Ratio falls back to 3.0, so both read an
  // out-of-range setting alike.
  switch (quality) {
    case 0: return kSlDlssDlaa;
    case 1: return kSlDlssMaxQuality;
    case 2: return kSlDlssBalanced;
    case 3: return kSlDlssMaxPerformance;
    default: return kSlDlssUltraPerformance;
  }
}

bool Dlss::Create(Quality quality, uint32_t output_width, uint32_t output_height, bool is_hdr, std::string& why) {
  options.base = SlBaseOf(kSlDlssOptionsType, kSlDlssOptionsVersion);
  options.mode = DlssMode(quality);
  options.output_width = output_width;
  options.output_height = output_height;
  options.hdr = is_hdr ? kSlTrue : kSlFalse;
  options.auto_exposure = kSlTrue;
  options.pre_exposure = 1.0f;
  options.exposure_scale = 1.0f;
  viewport.base = SlBaseOf(kSlViewportType, 1);
  viewport.value = 0;
  void* fn = nullptr;
  // slDLSSSetOptions belongs to the DLSS feature, so it is fetched by name through Streamline,
  // which must already have its device by now.
  int r = SlGetFeatureFunction(kSlFeatureDlss, "slDLSSSetOptions", &fn);
  auto set_options = reinterpret_cast<PFN_slDLSSSetOptions>(fn);
  if (r != 0 || !set_options || set_options(&viewport, &options) != 0) {
    why = "DLSS did not take its settings";
    return false;
  }
  description = "DLSS";
  SlFeatureVersion v{};
  v.base = SlBaseOf(kSlFeatureVersionType, 1);
  if (SlGetFeatureVersion(kSlFeatureDlss, &v) == 0)
    description = "DLSS " + std::to_string(v.ngx.major) + "." + std::to_string(v.ngx.minor) + "." +
                  std::to_string(v.ngx.build);
  // Set last, so that the destructor frees Streamline's resources only for an upscaler that was
  // fully made.
  created = true;
  return true;
}

Dlss::~Dlss() {
  if (created) SlFreeResources(kSlFeatureDlss, &viewport);
}

bool Dlss::Evaluate(const Frame& f) {
  void* token = nullptr;
  // The index moves on even when the evaluation fails later, so each attempt has its own number.
  // The token obtained for it ties the constants, the tags and the evaluation below to one frame.
  const uint32_t index = frame_index++;
  if (SlGetNewFrameToken(&token, &index) != 0 || !token) return false;

  SlConstants c{};
  c.base = SlBaseOf(kSlConstantsType, kSlConstantsVersion);
  // Elements 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix, so all five become the identity:
  // no projection and no camera movement between frames.
  for (float* m : {c.view_to_clip, c.clip_to_view, c.clip_to_lens_clip, c.clip_to_prev_clip, c.prev_clip_to_clip})
    for (int i = 0; i < 4; ++i) m[i * 5] = 1.0f;
  c.jitter[0] = f.jitter[0];
  c.jitter[1] = f.jitter[1];
  // Streamline expects motion as a fraction of the picture, which the buffer already holds, so no
  // scaling is needed here, unlike for FSR.
  c.motion_scale[0] = c.motion_scale[1] = 1.0f;
  c.up[1] = 1.0f;
  c.right[0] = 1.0f;
  c.forward[2] = 1.0f;
  c.near_plane = 0.1f;
  c.far_plane = 1000.0f;
  c.fov = 1.0f;
  c.aspect = float(f.output_width) / float(f.output_height ? f.output_height : 1);
  c.invalid_motion = 0;
  c.depth_inverted = kSlFalse;
  // The identity matrices say nothing about camera movement, so Streamline is told that the motion
  // buffer already includes it.
  c.camera_motion_included = kSlTrue;
  c.motion_3d = kSlFalse;
  c.reset = f.reset ? kSlTrue : kSlFalse;
  c.orthographic = kSlFalse;
  c.motion_dilated = kSlFalse;
  c.motion_jittered = kSlFalse;
  c.min_object_separation = 40.0f;  // Streamline's own default
  if (SlSetConstants(&c, token, &viewport) != 0) {
    static std::atomic<unsigned> failed{0};
    if (FirstThree(failed))
      logx::Write(Level::Info, "upscaler: DLSS did not take the frame's settings; the normal picture instead");
    return false;
  }

  const SlExtent render{0, 0, f.render_width, f.render_height};
  const SlExtent output{0, 0, f.output_width, f.output_height};
  // Each tag points at its entry in res, so both arrays have fixed places on the stack until the
  // evaluation is done; five is the most that are tagged, four without a reactive picture.
  SlResource res[5] = {};
  SlResourceTag tags[5] = {};
  uint32_t n = 0;
  auto tag = [&](ID3D12Resource* r, uint32_t state, uint32_t buffer, const SlExtent* extent) {
    res[n].base = SlBaseOf(kSlResourceType, 1);
    res[n].type = kSlTex2d;
    res[n].native = r;
    res[n].state = state;
    tags[n].base = SlBaseOf(kSlResourceTagType, 1);
    tags[n].resource = &res[n];
    tags[n].buffer = buffer;
    tags[n].lifecycle = kSlValidUntilEvaluate;
    tags[n].extent = *extent;
    ++n;
  };
  tag(f.color, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, kSlBufferInput, &render);
  tag(f.depth, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, kSlBufferDepth, &render);
  tag(f.motion, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, kSlBufferMotion, &render);
  tag(f.output, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, kSlBufferOutput, &output);
  if (f.reactive) tag(f.reactive, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, kSlBufferReactive, &render);
  if (SlSetTagForFrame(token, &viewport, tags, n, f.list) != 0) {
    static std::atomic<unsigned> failed{0};
    if (FirstThree(failed))
      logx::Write(Level::Info, "upscaler: DLSS did not take the frame's resources; the normal picture instead");
    return false;
  }

  const SlBase* inputs[1] = {&viewport.base};
  // Comes last, since it uses the constants and tags already set for the same token and viewport.
  // A result other than 0 makes the caller show the normal picture.
  const int r = SlEvaluateFeature(kSlFeatureDlss, token, inputs, 1, f.list);
  if (r != 0) {
    static std::atomic<unsigned> failed{0};
    if (FirstThree(failed)) logx::Write(Level::Info, "upscaler: DLSS did not run (%d); the normal picture instead", r);
    return false;
  }
  return true;
}

}  // namespace gpu::up
