// The test port's graphics bindings for the synthetic title, as a game integration writes them:
// one host function per library address, calling the framework's Direct3D routines with the
// title's own Direct3D data. The renderer is the recording test backend (or, as the environment
// variable TITLE_D3D_RENDERERS asks, renderers that fail), and at the end the recorded calls are
// written to d3d_calls.txt in the log folder for the tests to read.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/args.h"
#include "d3d8/d3d8.h"
#include "gpu/recording_backend.h"
#include "title_d3d8.h"

using namespace title::d3d8;

namespace {

// --- The title's Direct3D data --------------------------------------------------------------------

d3d::DeviceData TitleData() {
  d3d::DeviceData d;
  d.device_pointer = kDevicePointer;
  d.device = kDevice;
  d.device_size = kDeviceSize;
  d.flags = kDeviceFlags;
  d.index_data = kIndexData;
  d.base_vertex = kBaseVertex;
  d.index_buffer = kIndexBuffer;
  d.dirty = kDirty;
  d.stage_states = kStageStates;
  d.render_states = kRenderStates;
  d.streams = kStreams;
  d.depth_max = kDepthMax;
  d.depth_ones[0] = kDepthOnes0;
  d.depth_ones[1] = kDepthOnes1;
  d.transforms = kTransforms;
  d.transform_count = 10;
  d.viewport = kViewport;
  d.stage_textures = kStageTextures;
  d.stage_palettes = kStagePalettes;
  d.colour_surface = kColourSurface;
  d.depth_surface = kDepthSurface;
  d.front_surface = kFrontSurface;
  d.back_surface = kBackSurface;
  d.depth_copy = kDepthCopy;
  d.vblank_callback = kVBlankCallback;
  d.vblank_event = kVBlankEvent;
  d.video_flags = kVideoFlags;
  d.vblank_count = kVBlankCount;
  d.gamma_ramps = kGammaRamps;
  d.gamma_pending = kGammaPending;
  d.swap_count = kSwapCount;
  d.add_ref = kAddRef;
  d.release = kRelease;
  d.init_default_state = kInitDefault;
  return d;
}
const bool g_installed = [] {
  d3d::SetDeviceData(TitleData());
  return true;
}();

// --- Renderers --------------------------------------------------------------------------------------

gpu::RecordingBackend* g_recording = nullptr;

std::unique_ptr<gpu::Backend> Recording() {
  auto b = std::make_unique<gpu::RecordingBackend>();
  g_recording = b.get();
  return b;
}
std::unique_ptr<gpu::Backend> Refusing(const char* why) {
  auto b = std::make_unique<gpu::RecordingBackend>();
  b->init_result = false;
  b->init_error = why;
  return b;
}

// A renderer that only counts its draws: the front end's own cost without the recording's copies.
class CountingBackend final : public gpu::RecordingBackend {
 public:
  void Draw(const gpu::State&, unsigned, unsigned, unsigned, const unsigned char*) override { ++draws; }
  uint64_t draws = 0;
};
std::unique_ptr<gpu::Backend> Counting() { return std::make_unique<CountingBackend>(); }

std::string Mode() {
  const char* m = std::getenv("TITLE_D3D_RENDERERS");
  return m ? m : "record";
}

// "record": the recording backend; "fail-both": every renderer refuses; "vulkan-fails": the
// Vulkan choice refuses and Direct3D 12 (recording) starts; "d3d12-fails": the other way round;
// "real": the library's own choice of the port's renderers.
void ChooseRenderers() {
  d3d::Renderers r;
  const std::string mode = Mode();
  if (mode == "real") return;
  r.threaded = nullptr;
  if (mode == "fail-both") {
    r.choice = [] { return 0; };
    r.create = [] { return Refusing("the test's Direct3D 12 refused"); };
    r.create_d3d12 = r.create;
    r.create_vulkan = [] { return Refusing("the test's Vulkan refused"); };
  } else if (mode == "vulkan-fails") {
    r.choice = [] { return 1; };
    r.create = [] { return Refusing("the test's Vulkan refused"); };
    r.create_d3d12 = &Recording;
    r.create_vulkan = r.create;
  } else if (mode == "d3d12-fails") {
    r.choice = [] { return 0; };
    r.create = [] { return Refusing("the test's Direct3D 12 refused"); };
    r.create_d3d12 = r.create;
    r.create_vulkan = &Recording;
  } else if (mode == "count") {
    r.choice = [] { return 0; };
    r.create = &Counting;
    r.create_d3d12 = &Counting;
    r.create_vulkan = &Counting;
  } else {
    r.choice = [] { return 0; };
    r.create = &Recording;
    r.create_d3d12 = &Recording;
    r.create_vulkan = &Recording;
  }
  d3d::g_renderers = r;
}

// --- The recorded calls ------------------------------------------------------------------------------

float Fl(const float* p) { return *p; }

// The state words the tests look at, as key=value.
std::string StateText(const gpu::State& s) {
  char b[2048];
  auto ss = [&](uint32_t m) { return gpu::SimpleState(s, m); };
  const gpu::VertexShader* vs = s.vertex_shader.get();
  std::snprintf(
      b, sizeof b,
      "blend=%X src=%X dst=%X zfunc=%X zmask=%X cmask=%X alpharef=%u zenable=%u cull=%X fill=%X fog=%u lighting=%u "
      "s0cop=%u s0min=%u s0tci=%u s0border=%X s1u=%u tex0=%X vh=%X vprog=%u vin=%X stream0=%X,%u base=%u "
      "world00=%g view32=%g proj23=%g proj32=%g tex00=%g vc101=%g,%g,%g,%g vc102=%g vpscale=%g,%g ps=%u pscount=%u "
      "psc0=%X pscf0=%X pstm=%u surf=%X depth=%X zscale=%g vp=%d,%d,%d,%d scissor=%u,%d,%d,%d,%d",
      ss(0x304), ss(0x344), ss(0x348), ss(0x354), ss(0x35C), ss(0x358), ss(0x340), s.z_enable, s.cull_mode, s.fill_mode,
      s.fog_enable, s.lighting, s.stages[0].color_op, s.stages[0].min_filter, s.stages[0].texcoord_index,
      s.stages[0].border_color, s.stages[1].address_u, s.textures[0], s.vertex_handle,
      vs ? unsigned(vs->program.size() / 4) : 0u, vs ? unsigned(vs->input_mask) : 0u, s.streams[0].header,
      s.streams[0].stride, s.base_vertex, s.world[0].m[0][0], s.view.m[3][2], s.projection.m[2][3],
      s.projection.m[3][2], s.texture[0].m[0][0], Fl(&s.vs_constants[101][0]), Fl(&s.vs_constants[101][1]),
      Fl(&s.vs_constants[101][2]), Fl(&s.vs_constants[101][3]), Fl(&s.vs_constants[102][0]), s.vs_constants[58][0],
      s.vs_constants[58][1], s.pixel_shader ? 1u : 0u, gpu::RenderState(s, gpu::rs::PsCombinerCount),
      gpu::RenderState(s, gpu::rs::PsConstant0_0), ss(0x0A60), s.ps_texture_modes, s.colour_surface.header,
      s.depth_surface.header, s.z_scale, s.viewport.x, s.viewport.y, s.viewport.width, s.viewport.height,
      s.scissor_enable, s.scissor[0], s.scissor[1], s.scissor[2], s.scissor[3]);
  return b;
}

void Dump() {
  if (!g_recording) return;
  std::filesystem::path file = app::Args().log_dir / L"d3d_calls.txt";  // beside the log
  FILE* f = _wfopen(file.c_str(), L"wb");
  if (!f) return;
  for (const gpu::RecordingBackend::Call& c : g_recording->Calls()) {
    std::fprintf(f, "%s", c.op.c_str());
    for (uint64_t a : c.args) std::fprintf(f, " %llX", static_cast<unsigned long long>(a));
    if (c.op == "Present") std::fprintf(f, " %X", c.surface.header);
    if (!c.bytes.empty()) {
      std::fprintf(f, " bytes=");
      for (size_t i = 0; i < c.bytes.size() && i < 16; ++i) std::fprintf(f, "%02X", c.bytes[i]);
    }
    if (c.state) std::fprintf(f, " | %s", StateText(*c.state).c_str());
    std::fprintf(f, "\n");
  }
  std::fclose(f);
}

// --- Binding helpers ----------------------------------------------------------------------------------

// A bound console function: the state generation first (on a drawing thread), then the routine,
// then EAX and the arguments popped.
template <uint32_t (*F)(X86Context&, const kernel::Args&)>
void Named(X86Context& ctx, uint32_t args) {
  if (core::t_draw_thread) ++core::g_state_gen;
  uint32_t r = F(ctx, kernel::Args(ctx));
  kernel::Return(ctx, args, r);
}
void Enter() {
  if (core::t_draw_thread) ++core::g_state_gen;
}
float Float(uint32_t w) {
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}

}  // namespace

X86_DECLARE(000216C0);

// --- The bindings, by library address -----------------------------------------------------------------

void sub_00021000(X86Context& ctx, uint8_t*) {  // Direct3D_CreateDevice, 6 arguments
  ChooseRenderers();
  Named<hle_Direct3D_CreateDevice>(ctx, 6);
}
void sub_00021040(X86Context& ctx, uint8_t*) { Named<hle_D3DDevice_SetRenderStateNotInline>(ctx, 2); }
void sub_00021080(X86Context& ctx, uint8_t*) {  // the fill-mode setter (render state 139): no lock
  Enter();
  d3d::SetRenderStateSimple(139, kernel::Args(ctx)[0]);
  kernel::Return(ctx, 1, 0);
}
void sub_000210C0(X86Context& ctx, uint8_t*) { Named<hle_D3DDevice_SetTextureStageStateNotInline>(ctx, 3); }
void sub_00021100(X86Context& ctx, uint8_t*) { Named<hle_D3DDevice_SetTextureState_TexCoordIndex>(ctx, 2); }
void sub_00021140(X86Context& ctx, uint8_t*) { Named<hle_D3DDevice_SetTextureState_BorderColor>(ctx, 2); }
void sub_00021180(X86Context& ctx, uint8_t*) { Named<hle_D3DDevice_SetTransform>(ctx, 2); }
void sub_000211C0(X86Context& ctx, uint8_t*) { Named<hle_D3DDevice_SetViewport>(ctx, 1); }
void sub_00021200(X86Context& ctx, uint8_t*) { Named<hle_D3DDevice_CreateVertexShader>(ctx, 4); }
void sub_00021240(X86Context& ctx, uint8_t*) { Named<hle_D3DDevice_LoadVertexShader>(ctx, 2); }
void sub_00021280(X86Context& ctx, uint8_t*) { Named<hle_D3DDevice_SelectVertexShader>(ctx, 2); }
void sub_000212C0(X86Context& ctx, uint8_t*) { Named<hle_D3DDevice_SetVertexShader>(ctx, 1); }
void sub_00021300(X86Context& ctx, uint8_t*) {  // four vertex constants: ECX first slot, EDX data
  Enter();
  d3d::SetVertexConstants(ctx.ecx, ctx.edx, 4);
  kernel::Return(ctx, 0, 0);
}
void sub_00021340(X86Context& ctx, uint8_t*) { Named<hle_D3DDevice_CreatePixelShader>(ctx, 2); }
void sub_00021380(X86Context& ctx, uint8_t*) { Named<hle_D3DDevice_SetPixelShader>(ctx, 1); }
void sub_000213C0(X86Context& ctx, uint8_t*) { Named<hle_D3DDevice_SetPixelShaderConstant>(ctx, 3); }
void sub_00021400(X86Context& ctx, uint8_t*) {  // the stream-source setter (stream, buffer, stride)
  Enter();
  kernel::Args a(ctx);
  d3d::SetStreamSource(ctx, a[0], a[1], a[2]);
  kernel::Return(ctx, 3, 0);
}
void sub_00021440(X86Context& ctx, uint8_t*) { Named<hle_D3DDevice_SetIndices>(ctx, 2); }
// A draw changes no state: its bindings leave the generation alone, so that the next draw with
// the same state is known as such.
void sub_00021480(X86Context& ctx, uint8_t*) {  // the draw from the streams (primitive, start, count)
  kernel::Args a(ctx);
  d3d::DrawVertices(a[0], a[1], a[2]);
  kernel::Return(ctx, 3, 0);
}
void sub_000214C0(X86Context& ctx, uint8_t*) {  // the indexed draw (primitive, count, indices)
  kernel::Return(ctx, 3, hle_D3DDevice_DrawIndexedVertices(ctx, kernel::Args(ctx)));
}
void sub_00021500(X86Context& ctx, uint8_t*) {  // the draw from user memory (primitive, count, vertices, stride)
  kernel::Return(ctx, 4, hle_D3DDevice_DrawVerticesUP(ctx, kernel::Args(ctx)));
}
void sub_00021540(X86Context& ctx, uint8_t*) { Named<hle_D3DDevice_BeginPush>(ctx, 1); }
void sub_00021580(X86Context& ctx, uint8_t*) { Named<hle_D3DDevice_EndPush>(ctx, 1); }
void sub_000215C0(X86Context& ctx, uint8_t*) { Named<hle_D3DDevice_Begin>(ctx, 1); }
void sub_00021600(X86Context& ctx, uint8_t*) { Named<hle_D3DDevice_End>(ctx, 0); }
void sub_00021640(X86Context& ctx, uint8_t*) {  // the clear (count, rects, flags, colour, z, stencil)
  Enter();
  kernel::Args a(ctx);
  d3d::Clear(a[0], a[1], a[2], a[3], Float(a[4]), a[5]);
  kernel::Return(ctx, 6, 0);
}
void sub_00021680(X86Context& ctx, uint8_t*) { Named<hle_D3DDevice_Swap>(ctx, 1); }
void sub_000216C0(X86Context& ctx, uint8_t* base) {  // Lock2DSurface: the framework, then the game's own body
  Enter();
  hle_Lock2DSurface(ctx, kernel::Args(ctx));
  x86_default_000216C0(ctx, base);
}
void sub_00021700(X86Context& ctx, uint8_t*) { Named<hle_D3DDevice_BeginVisibilityTest>(ctx, 0); }
void sub_00021740(X86Context& ctx, uint8_t*) { Named<hle_D3DDevice_EndVisibilityTest>(ctx, 1); }
void sub_00021780(X86Context& ctx, uint8_t*) { Named<hle_D3DDevice_GetVisibilityTestResult>(ctx, 3); }
void sub_000217C0(X86Context& ctx, uint8_t*) { Named<hle_D3DResource_IsBusy>(ctx, 1); }
void sub_00021800(X86Context& ctx, uint8_t*) { Named<hle_D3D_BlockOnResource>(ctx, 1); }
void sub_00021840(X86Context& ctx, uint8_t*) { Named<hle_D3D_SetFence>(ctx, 1); }
void sub_00021880(X86Context& ctx, uint8_t*) { Named<hle_D3D_KickOffAndWaitForIdle>(ctx, 0); }
void sub_000218C0(X86Context& ctx, uint8_t*) {  // the stage-texture setter (stage, texture)
  Enter();
  kernel::Args a(ctx);
  d3d::SetTexture(ctx, a[0], a[1]);
  kernel::Return(ctx, 2, 0);
}
void sub_00021900(X86Context& ctx, uint8_t*) {  // the render-target setter (colour, depth)
  Enter();
  kernel::Args a(ctx);
  d3d::SetRenderTarget(ctx, a[0], a[1]);
  kernel::Return(ctx, 2, 0);
}
void sub_00021940(X86Context& ctx, uint8_t*) {  // the back-buffer getter (index)
  Enter();
  kernel::Return(ctx, 1, d3d::GetBackBuffer(kernel::Args(ctx).I32(0)));
}
void sub_00021980(X86Context& ctx, uint8_t*) {  // the gamma-ramp setter (flags, ramp)
  Enter();
  d3d::SetGammaRamp(kernel::Args(ctx)[1]);
  kernel::Return(ctx, 2, 0);
}
void sub_000219C0(X86Context& ctx, uint8_t*) { Named<hle_D3DDevice_MakeSpace>(ctx, 0); }
void sub_00021A00(X86Context& ctx, uint8_t*) {  // a GPU register write: ECX method, EDX value
  Enter();
  d3d::WriteRegister(ctx.ecx, ctx.edx);
  kernel::Return(ctx, 0, 0);
}
void sub_00021A40(X86Context& ctx, uint8_t*) { Named<hle_D3DDevice_SetScissors>(ctx, 3); }
void sub_00021A80(X86Context& ctx, uint8_t*) {  // the test's own: write the recorded calls
  {
    auto lock = d3d::Lock();
    Dump();
  }
  kernel::Return(ctx, 0, 0);
}
void sub_00021AC0(X86Context& ctx, uint8_t*) {  // the benchmark's own: forget the recorded calls
  {
    auto lock = d3d::Lock();
    if (g_recording) g_recording->Reset();
  }
  kernel::Return(ctx, 0, 0);
}
