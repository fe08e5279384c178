// The console Direct3D routines that set state: render and texture-stage states, transforms,
// viewport, material, textures, streams, indices, shaders and their constants; and the routines
// that draw: from streams, indexed, from user memory, immediate mode and push blocks.
#include <algorithm>

#include "d3d8/device.h"
#include "gpu/assemble.h"
#include "kernel/memory.h"

namespace d3d {

namespace {

// GPU methods of the simple render states 0..91 (0 = none), for games whose data has no table.
constexpr u32 SimpleMethod(u32 n) {
  using namespace gpu::rs;
  if (n < 8) return 0x0260 + 4 * n;                        // combiner alpha inputs
  if (n == PsFinalCombinerInputsABCD) return 0x0288;
  if (n == PsFinalCombinerInputsEFG) return 0x028C;
  if (n >= PsConstant0_0 && n < PsConstant0_0 + 8) return 0x0A60 + 4 * (n - PsConstant0_0);
  if (n >= PsConstant1_0 && n < PsConstant1_0 + 8) return 0x0A80 + 4 * (n - PsConstant1_0);
  if (n >= PsAlphaOutputs0 && n < PsAlphaOutputs0 + 8) return 0x0AA0 + 4 * (n - PsAlphaOutputs0);
  if (n >= PsRgbInputs0 && n < PsRgbInputs0 + 8) return 0x0AC0 + 4 * (n - PsRgbInputs0);
  if (n == PsCompareMode) return 0x17F8;
  if (n == PsFinalCombinerConstant0) return 0x1E20;
  if (n == PsFinalCombinerConstant1) return 0x1E24;
  if (n >= PsRgbOutputs0 && n < PsRgbOutputs0 + 8) return 0x1E40 + 4 * (n - PsRgbOutputs0);
  if (n == PsCombinerCount) return 0x1E60;
  if (n == PsDotMapping) return 0x1E74;
  if (n == PsInputTexture) return 0x1E78;
  switch (n) {
    case ZFunc: return 0x0354;
    case AlphaFunc: return 0x033C;
    case AlphaBlendEnable: return 0x0304;
    case AlphaTestEnable: return 0x0300;
    case AlphaRef: return 0x0340;
    case SrcBlend: return 0x0344;
    case DestBlend: return 0x0348;
    case ZWriteEnable: return 0x035C;
    case DitherEnable: return 0x0310;
    case ShadeMode: return 0x037C;
    case ColorWriteEnable: return 0x0358;
    case StencilZFail: return 0x0374;
    case StencilPass: return 0x0378;
    case StencilFunc: return 0x0364;
    case StencilRef: return 0x0368;
    case StencilMask: return 0x036C;
    case StencilWriteMask: return 0x0360;
    case BlendOp: return 0x0350;
    case BlendColor: return 0x034C;
    case SwathWidth: return 0x09F8;
    case PolygonOffsetZSlopeScale: return 0x0384;
    case PolygonOffsetZOffset: return 0x0388;
    case PointOffsetEnable: return 0x0330;
    case WireframeOffsetEnable: return 0x0334;
    case SolidOffsetEnable: return 0x0338;
    case DepthClipControl: return 0x1D78;
    case StippleEnable: return 0x147C;
    default: return 0;
  }
}

// Word offsets of a vertex-shader function: its header (instruction count in the high half,
// type in the low half), then four words per instruction.
constexpr u32 kMaxInstructions = kProgramSlots;

// Shader constant modes.
constexpr u32 kNoReservedConstants = 0x10;
// Console registers the viewport's scale and offset take in programs (-38 and -37).
constexpr u32 kViewportScaleSlot = 96 - 38, kViewportOffsetSlot = 96 - 37;

void ShadowMethod(u32 method, u32 value) {
  D().state.methods[(method & 0x1FFC) >> 2] = value;
}

// Writes the pushed vertex formats that a fixed-function format or declaration implies (the
// console pushes them with the shader), so push blocks that carry their own vertices match.
void ShadowFormats() {
  gpu::State& s = D().state;
  for (u32 a = 0; a < 16; ++a) ShadowMethod(nv::VertexDataArrayFormat + 4 * a, gpu::vsdt::None);
  if (s.vertex_handle & 1) {
    if (!s.vertex_shader) return;
    for (u32 a = 0; a < 16; ++a)
      if (s.vertex_shader->input_mask & (1u << a)) {
        const gpu::VertexInput& in = s.vertex_shader->inputs[a];
        ShadowMethod(nv::VertexDataArrayFormat + 4 * a, in.type | (s.streams[in.stream & 15].stride & 0xFFFF) << 8);
      }
    return;
  }
  if (!s.vertex_handle) return;
  std::array<gpu::VertexInput, 16> in;
  u16 mask;
  u32 stride;
  gpu::FvfInputs(s.vertex_handle, in, mask, stride);
  for (u32 a = 0; a < 16; ++a)
    if (mask & (1u << a)) ShadowMethod(nv::VertexDataArrayFormat + 4 * a, in[a].type | stride << 8);
}

// The pixel shader's words into the GPU registers and the render states that mirror them.
void ApplyPixelShader(const gpu::PixelShaderDef* def) {
  gpu::State& s = D().state;
  if (!def) {
    ShadowMethod(nv::CombinerControl, 0);
    gpu::SetRenderState(s, gpu::rs::PsCombinerCount, 0);
    s.ps_texture_modes = 0;
    return;
  }
  const u32* words = reinterpret_cast<const u32*>(def);
  for (u32 n = 0; n <= gpu::rs::PsInputTexture; ++n) {
    gpu::SetRenderState(s, n, words[n]);
    if (u32 m = SimpleMethod(n)) ShadowMethod(m, words[n]);
  }
  ShadowMethod(nv::ShaderStageProgram, def->texture_modes);
  s.ps_texture_modes = def->texture_modes;
  gpu::ApplyPixelConstants(s, 0, 16);
}

std::shared_ptr<gpu::PixelShader> PixelShaderOf(u32 handle) {
  Device& d = D();
  auto it = d.pixel_shaders.find(handle);
  gpu::PixelShaderDef def;
  // The console's pixel-shader object: reference count, owner flags, then the definition's address.
  u32 at = Load(handle + 8);
  if (!CopyIn(at, &def, sizeof def)) {
    if (it != d.pixel_shaders.end()) return it->second;
    LOG_LIMITED(8, L::Warning, "d3d: SetPixelShader %08X has no readable definition", handle);
    return nullptr;
  }
  if (it != d.pixel_shaders.end() && std::memcmp(&it->second->def, &def, sizeof def) == 0) return it->second;
  auto p = std::make_shared<gpu::PixelShader>();
  p->handle = handle;
  p->def = def;
  d.pixel_shaders[handle] = p;
  return p;
}

void SetStageWord(u32 stage, u32 state, u32 value) {
  Device& d = D();
  gpu::SetStageState(d.state, stage, state, value);
  if (d.data.stage_states) Store(d.data.stage_states + 128 * stage + 4 * state, value);
  Touch();
}

}  // namespace

// --- Render and texture-stage states ------------------------------------------------------------

u32 hle_D3DDevice_SetRenderStateNotInline(X86Context& ctx, const Args& a) {
  auto lock = Lock();
  Device& d = D();
  u32 n = a[0], value = a[1];
  if (n >= gpu::rs::Max) {
    LOG_LIMITED(8, L::Warning, "d3d: SetRenderState of state %u, which the console has not", n);
    return 0;
  }
  if (n < gpu::rs::SimpleMax) {
    u32 method = d.data.method_table ? Load(d.data.method_table + 4 * n) : SimpleMethod(n);
    if (method) ShadowMethod(method, value);
  }
  gpu::SetRenderState(d.state, n, value);
  if (d.data.render_states) Store(d.data.render_states + 4 * n, value);
  if (n == gpu::rs::PsTextureModes) ShadowMethod(nv::ShaderStageProgram, value);
  Touch();
  return 0;
}

void SetRenderStateSimple(u32 n, u32 value) {
  Device& d = D();
  if (n >= gpu::rs::Max) return;
  gpu::SetRenderState(d.state, n, value);
  if (d.data.render_states) Store(d.data.render_states + 4 * n, value);
  Touch();
}

void WriteRegister(u32 method, u32 value) {
  auto lock = Lock();
  ShadowMethod(method, value);
  Touch();
}

u32 hle_D3DDevice_SetTextureStageStateNotInline(X86Context& ctx, const Args& a) {
  auto lock = Lock();
  u32 stage = a[0] & 3, state = a[1];
  if (state >= gpu::tss::Max) return 0;
  SetStageWord(stage, state, a[2]);
  return 0;
}

u32 hle_D3DDevice_SetTextureState_TexCoordIndex(X86Context& ctx, const Args& a) {
  auto lock = Lock();
  SetStageWord(a[0] & 3, gpu::tss::TexCoordIndex, a[1]);
  return 0;
}

u32 hle_D3DDevice_SetTextureState_BumpEnv(X86Context& ctx, const Args& a) {
  auto lock = Lock();
  u32 state = a[1];
  if (state < gpu::tss::BumpEnvMat00 || state > gpu::tss::BumpEnvLOffset) return 0;
  SetStageWord(a[0] & 3, state, a[2]);
  return 0;
}

u32 hle_D3DDevice_SetTextureState_BorderColor(X86Context& ctx, const Args& a) {
  auto lock = Lock();
  SetStageWord(a[0] & 3, gpu::tss::BorderColor, a[1]);
  ShadowMethod(nv::TextureOffset + 0x24 + 64 * (a[0] & 3), a[1]);
  return 0;
}

u32 hle_D3DDevice_SetTextureState_ColorKeyColor(X86Context& ctx, const Args& a) {
  auto lock = Lock();
  SetStageWord(a[0] & 3, gpu::tss::ColorKeyColor, a[1]);
  ShadowMethod(0x0AE0 + 4 * (a[0] & 3), a[1]);
  return 0;
}

// --- Transforms, viewport, material ----------------------------------------------------------------

u32 hle_D3DDevice_SetTransform(X86Context& ctx, const Args& a) {
  auto lock = Lock();
  Device& d = D();
  u32 which = a[0];
  float m[16];
  if (which >= ts::Count || !CopyIn(a[1], m, 64)) return 0;
  if (d.data.transforms) {
    CopyOut(d.data.transforms + 64 * which, m, 64);
    std::memcpy(d.taken[which], m, 64);
    d.taken_valid[which] = true;
  }
  PutTransform(which, m);
  return 0;
}

void UpdateViewportConstants() {
  std::lock_guard lock(D().lock);
  gpu::State& s = D().state;
  const gpu::Viewport& v = s.viewport;
  float zs = s.z_scale;
  float scale[4] = {float(v.width) * 0.5f, -float(v.height) * 0.5f, zs * (v.max_z - v.min_z), 1.0f};
  float offset[4] = {float(v.x) + float(v.width) * 0.5f + s.screen_offset[0],
                     float(v.y) + float(v.height) * 0.5f + s.screen_offset[1], zs * v.min_z, 0.0f};
  for (u32 i = 0; i < 4; ++i) {
    u32 w;
    std::memcpy(&w, &scale[i], 4);
    ShadowMethod(0x0AF0 + 4 * i, w);
    std::memcpy(&w, &offset[i], 4);
    ShadowMethod(0x0A20 + 4 * i, w);
  }
  if (!(s.shader_constant_mode & kNoReservedConstants)) {
    std::memcpy(s.vs_constants[kViewportScaleSlot], scale, 16);
    std::memcpy(s.vs_constants[kViewportOffsetSlot], offset, 16);
  }
  Touch();
}

u32 hle_D3DDevice_SetViewport(X86Context& ctx, const Args& a) {
  auto lock = Lock();
  Device& d = D();
  u32 words[6];
  if (!CopyIn(a[0], words, sizeof words)) return 0;
  gpu::Viewport& v = d.state.viewport;
  v.x = int32_t(words[0]), v.y = int32_t(words[1]), v.width = int32_t(words[2]), v.height = int32_t(words[3]);
  std::memcpy(&v.min_z, &words[4], 4);
  std::memcpy(&v.max_z, &words[5], 4);
  if (d.data.viewport) CopyOut(d.data.viewport, words, sizeof words);
  UpdateViewportConstants();
  return 0;
}

u32 hle_D3DDevice_SetScreenSpaceOffset(X86Context& ctx, const Args& a) {
  auto lock = Lock();
  D().state.screen_offset[0] = a.F32(0);
  D().state.screen_offset[1] = a.F32(1);
  UpdateViewportConstants();
  return 0;
}

u32 hle_D3DDevice_SetScissors(X86Context& ctx, const Args& a) {
  auto lock = Lock();
  gpu::State& s = D().state;
  u32 count = a[0], exclusive = a[1];
  int32_t r[4] = {};
  if (count && !exclusive && CopyIn(a[2], r, 16)) {
    s.scissor_enable = 1;
    std::copy(r, r + 4, s.scissor);
  } else {
    s.scissor_enable = 0;
  }
  Touch();
  return 0;
}

u32 hle_D3DDevice_SetMaterial(X86Context& ctx, const Args& a) {
  auto lock = Lock();
  CopyIn(a[0], &D().state.material, sizeof(gpu::Material));
  Touch();
  return 0;
}

// --- Textures, palettes, streams, indices -----------------------------------------------------------

void SetTexture(X86Context& ctx, u32 stage, u32 texture) {
  auto lock = Lock();
  Device& d = D();
  stage &= 3;
  u32 old = d.data.stage_textures ? Load(d.data.stage_textures + 4 * stage) : d.state.textures[stage];
  AddRef(&ctx, texture);
  if (d.data.stage_textures) Store(d.data.stage_textures + 4 * stage, texture);
  Release(&ctx, old);
  d.state.textures[stage] = texture;
  if (d.data.dirty) Store(d.data.dirty, Load(d.data.dirty) | 0x4800);
  Touch();
}

u32 hle_D3DDevice_SetPalette(X86Context& ctx, const Args& a) {
  auto lock = Lock();
  Device& d = D();
  u32 stage = a[0] & 3, palette = a[1];
  u32 old = d.data.stage_palettes ? Load(d.data.stage_palettes + 4 * stage) : d.state.palettes[stage];
  AddRef(&ctx, palette);
  if (d.data.stage_palettes) Store(d.data.stage_palettes + 4 * stage, palette);
  Release(&ctx, old);
  d.state.palettes[stage] = palette;
  Touch();
  return 0;
}

void SetStreamSource(X86Context& ctx, u32 stream, u32 buffer, u32 stride) {
  auto lock = Lock();
  Device& d = D();
  stream &= 15;
  u32 record = d.data.streams ? d.data.streams + 12 * stream : 0;
  u32 old = record ? Load(record + 8) : d.state.streams[stream].header;
  AddRef(&ctx, buffer);
  if (record) {
    Store(record, stride);
    Store(record + 8, buffer);
  }
  Release(&ctx, old);
  d.state.streams[stream] = {buffer, stride};
  Touch();
}

u32 hle_D3DDevice_SetIndices(X86Context& ctx, const Args& a) {
  auto lock = Lock();
  Device& d = D();
  u32 buffer = a[0], base = a[1];
  u32 old = d.data.index_buffer ? Load(d.data.index_buffer) : d.state.index_header;
  u32 data = buffer ? Load(buffer + 4) : 0;
  AddRef(&ctx, buffer);
  Store(d.data.index_data, data);
  Store(d.data.index_buffer, buffer);
  Store(d.data.base_vertex, base);
  Release(&ctx, old);
  d.state.index_header = buffer;
  d.state.index_data = data;
  d.state.base_vertex = base;
  return 0;  // the index buffer is no state change for the draw path (its data comes with each draw)
}

// --- Vertex shaders --------------------------------------------------------------------------------

u32 hle_D3DDevice_CreateVertexShader(X86Context& ctx, const Args& a) {
  auto lock = Lock();
  Device& d = D();
  u32 declaration = a[0], function = a[1], out = a[2];
  auto s = std::make_shared<gpu::VertexShader>();
  if (declaration) {
    std::vector<u32> tokens;
    for (u32 i = 0; i < 512; ++i) {
      u32 t;
      if (!guest::Read32(declaration + 4 * i, t)) break;
      tokens.push_back(t);
      if (t == 0xFFFFFFFF) break;
    }
    s->declaration = tokens;
    if (!gpu::ParseDeclaration(tokens.data(), tokens.size(), *s))
      LOG_LIMITED(8, L::Warning, "d3d: CreateVertexShader: a declaration at %08X the console would refuse", declaration);
  }
  if (function) {
    u32 header = Load(function);
    u32 count = header >> 16;
    if (count > kMaxInstructions) {
      LOG_LIMITED(8, L::Warning, "d3d: CreateVertexShader: a program of %u instructions (at most %u)", count,
                  kMaxInstructions);
      count = 0;
    }
    s->program.resize(size_t(count) * 4);
    if (count && !CopyIn(function + 4, s->program.data(), count * 16)) s->program.clear();
    s->program_type = s->program.empty() ? 0 : header & 0xFFFF;
  }
  // The handle names a guest object of the device's own, with bit 0 set.
  u32 object = mem::AllocSystem(16, 16);
  if (!object) {
    Store(out, 0);
    return 0x8007000E;  // E_OUTOFMEMORY
  }
  Store(object, 1);
  Store(object + 4, declaration);
  Store(object + 8, function);
  s->handle = object | 1;
  d.vertex_shaders[s->handle] = s;
  Store(out, s->handle);
  return 0;
}

u32 hle_D3DDevice_DeleteVertexShader(X86Context& ctx, const Args& a) {
  auto lock = Lock();
  Device& d = D();
  u32 handle = a[0];
  auto it = d.vertex_shaders.find(handle);
  if (it == d.vertex_shaders.end()) return 0;
  d.vertex_shaders.erase(it);
  mem::FreeSystem(handle & ~1u);
  return 0;
}

u32 hle_D3DDevice_SetVertexShader(X86Context& ctx, const Args& a) {
  auto lock = Lock();
  Device& d = D();
  u32 handle = a[0];
  d.state.vertex_handle = handle;
  if (handle & 1) {
    auto it = d.vertex_shaders.find(handle);
    if (it == d.vertex_shaders.end()) {
      LOG_LIMITED(8, L::Warning, "d3d: SetVertexShader %08X, a handle this device did not make", handle);
      d.state.vertex_shader = nullptr;
    } else {
      d.state.vertex_shader = it->second;
      if (!it->second->program.empty()) d.kelvin.LoadProgram(0, it->second->program.data(), u32(it->second->program.size() / 4));
    }
  } else {
    d.state.vertex_shader = nullptr;
  }
  ShadowFormats();
  Touch();
  return 0;
}

u32 hle_D3DDevice_LoadVertexShader(X86Context& ctx, const Args& a) {
  auto lock = Lock();
  Device& d = D();
  u32 handle = a[0], slot = a[1];
  auto it = d.vertex_shaders.find(handle);
  if (it == d.vertex_shaders.end() || it->second->program.empty() || slot >= kProgramSlots) {
    LOG_LIMITED(8, L::Detail, "d3d: LoadVertexShader %08X at %u has no program", handle, slot);
    return 0;
  }
  u32 n = u32(it->second->program.size() / 4);
  d.kelvin.LoadProgram(slot, it->second->program.data(), n);
  LOG_LIMITED(16, L::Detail, "d3d: LoadVertexShader %08X at %u, %u instructions", handle, slot, n);
  Touch();
  return 0;
}

u32 hle_D3DDevice_SelectVertexShader(X86Context& ctx, const Args& a) {
  auto lock = Lock();
  Device& d = D();
  u32 handle = a[0], slot = a[1];
  d.state.vertex_program_start = slot;
  // The declaration of the handle (or the one bound) with the program now in memory at the slot.
  std::shared_ptr<gpu::VertexShader> from;
  if (handle & 1) {
    auto it = d.vertex_shaders.find(handle);
    if (it != d.vertex_shaders.end()) from = it->second;
  } else if (d.state.vertex_handle & 1) {
    from = d.state.vertex_shader;
  }
  const u32 chosen = handle & 1 ? handle : d.state.vertex_handle;
  std::vector<u32> program = d.kelvin.ProgramAt(slot < kProgramSlots ? slot : 0);
  // The same selection as the last one keeps its record (and the renderers' work on it).
  std::shared_ptr<gpu::VertexShader> s = d.selected;
  if (!s || s->handle != chosen || s->program != program || !from || s->declaration != from->declaration) {
    s = std::make_shared<gpu::VertexShader>();
    if (from) {
      s->declaration = from->declaration;
      s->inputs = from->inputs;
      s->input_mask = from->input_mask;
      s->program_type = from->program_type;
    }
    s->handle = chosen;
    s->program = std::move(program);
    if (!s->program_type) s->program_type = 0x2078;
    d.selected = s;
  }
  d.state.vertex_handle = s->handle | 1;
  d.state.vertex_shader = s;
  ShadowFormats();
  Touch();
  return 0;
}

u32 hle_D3DDevice_SetShaderConstantMode(X86Context& ctx, const Args& a) {
  auto lock = Lock();
  D().state.shader_constant_mode = a[0];
  UpdateViewportConstants();
  return 0;
}

void SetVertexConstants(u32 slot, u32 data, u32 count) {
  auto lock = Lock();
  gpu::State& s = D().state;
  if (slot >= kConstantSlots || !count) return;
  count = std::min(count, kConstantSlots - slot);
  if (!CopyIn(data, s.vs_constants[slot], count * 16)) {
    LOG_LIMITED(8, L::Warning, "d3d: vertex constants from %08X outside guest memory", data);
    std::memset(s.vs_constants[slot], 0, size_t(count) * 16);
  }
  // The transform constants as the GPU would have received them.
  ShadowMethod(nv::TransformConstantLoad, slot);
  Touch();
}

// --- Pixel shaders ---------------------------------------------------------------------------------

u32 hle_D3DDevice_CreatePixelShader(X86Context& ctx, const Args& a) {
  auto lock = Lock();
  Device& d = D();
  u32 def_address = a[0], out = a[1];
  gpu::PixelShaderDef def;
  if (!CopyIn(def_address, &def, sizeof def)) {
    Store(out, 0);
    return 0x8876086C;  // D3DERR_INVALIDCALL
  }
  // The console's object: reference count, owner flags, the definition's address; the copy follows.
  u32 object = mem::AllocSystem(16 + sizeof def, 16);
  if (!object) {
    Store(out, 0);
    return 0x8007000E;
  }
  Store(object, 1);
  Store(object + 4, 1);
  Store(object + 8, object + 16);
  CopyOut(object + 16, &def, sizeof def);
  auto p = std::make_shared<gpu::PixelShader>();
  p->handle = object;
  p->def = def;
  d.pixel_shaders[object] = p;
  Store(out, object);
  return 0;
}

u32 hle_D3DDevice_DeletePixelShader(X86Context& ctx, const Args& a) {
  auto lock = Lock();
  Device& d = D();
  u32 handle = a[0];
  auto it = d.pixel_shaders.find(handle);
  if (it == d.pixel_shaders.end()) return 0;
  d.pixel_shaders.erase(it);
  mem::FreeSystem(handle);
  return 0;
}

u32 hle_D3DDevice_SetPixelShader(X86Context& ctx, const Args& a) {
  auto lock = Lock();
  Device& d = D();
  u32 handle = a[0];
  std::shared_ptr<gpu::PixelShader> p = handle ? PixelShaderOf(handle) : nullptr;
  d.state.pixel_shader = p;
  ApplyPixelShader(p ? &p->def : nullptr);
  if (d.data.render_states) Store(d.data.render_states + 4 * gpu::rs::PsTextureModes, d.state.ps_texture_modes);
  Touch();
  return 0;
}

u32 hle_D3DDevice_SetPixelShaderConstant(X86Context& ctx, const Args& a) {
  auto lock = Lock();
  gpu::State& s = D().state;
  u32 reg = a[0], data = a[1], count = a[2];
  if (reg >= 16 || !count) return 0;
  count = std::min(count, 16 - reg);
  CopyIn(data, s.ps_constants[reg], count * 16);
  gpu::ApplyPixelConstants(s, reg, count);
  Touch();
  return 0;
}

// --- Visibility tests ---------------------------------------------------------------------------------

u32 hle_D3DDevice_BeginVisibilityTest(X86Context& ctx, const Args& a) {
  auto lock = Lock();
  if (g_backend) g_backend->BeginQuery();
  D().query_open = true;
  return 0;
}

u32 hle_D3DDevice_EndVisibilityTest(X86Context& ctx, const Args& a) {
  auto lock = Lock();
  if (g_backend && D().query_open) g_backend->EndQuery(a[0]);
  D().query_open = false;
  return 0;
}

u32 hle_D3DDevice_GetVisibilityTestResult(X86Context& ctx, const Args& a) {
  auto lock = Lock();
  u32 id = a[0], result = a[1], stamp = a[2];
  // Without visibility tests (or while the renderer cannot answer) everything counts as seen:
  // the pixels of the whole target, so the game keeps drawing what it tests.
  u32 w, h;
  gpu::SurfaceSize(D().state.colour_surface, w, h);
  u32 pixels = w * h;
  if (g_backend && g_backend->Queries()) {
    unsigned got = 0;
    bool ok = g_backend->QueryResult(id, got);
    for (int i = 0; !ok && i < 4; ++i) {
      g_backend->Flush();
      ok = g_backend->QueryResult(id, got);
    }
    if (ok) pixels = got;
  }
  Store(result, pixels);
  if (stamp) Store(stamp, 0), Store(stamp + 4, 0);
  return 0;
}

// --- Draws -------------------------------------------------------------------------------------------

void DrawVertices(u32 primitive, u32 start, u32 count) {
  auto lock = Lock();
  SyncDeferred();
  if (g_backend) BackendDraw(primitive, start, count, nullptr);
}

u32 hle_D3DDevice_DrawIndexedVertices(X86Context& ctx, const Args& a) {
  auto lock = Lock();
  u32 primitive = a[0], count = a[1], indices = a[2];
  if (!indices || !count) return 0;
  if (!guest::Committed(indices, u64(count) * 2)) {
    LOG_LIMITED(8, L::Warning, "d3d: an indexed draw of %u indices outside guest memory left out", count);
    return 0;
  }
  SyncDeferred();
  // The indices are copied: a renderer on its own thread may read them after the game has
  // written new ones.
  u32 at = StageBytes(guest::At(indices), count * 2);
  if (at && g_backend) BackendDraw(primitive, 0, count, guest::At(at));
  return 0;
}

u32 hle_D3DDevice_DrawVerticesUP(X86Context& ctx, const Args& a) {
  auto lock = Lock();
  u32 primitive = a[0], count = a[1], data = a[2], stride = a[3];
  if (!data) return 0;
  DrawUp(primitive, count, guest::At(data), stride);
  return 0;
}

u32 hle_D3DDevice_DrawIndexedVerticesUP(X86Context& ctx, const Args& a) {
  auto lock = Lock();
  Device& d = D();
  u32 primitive = a[0], count = a[1], indices = a[2], data = a[3], stride = a[4];
  if (!count || !indices || !data) return 0;
  if (!stride || stride > 2048 || !guest::Committed(indices, u64(count) * 2)) {
    LOG_LIMITED(8, L::Warning, "d3d: an indexed draw from user memory (%u indices, vertex size %u) left out", count, stride);
    return 0;
  }
  u32 top = 0;
  for (u32 i = 0; i < count; ++i) {
    uint16_t v;
    std::memcpy(&v, guest::At(indices + 2 * i), 2);
    top = std::max<u32>(top, v);
  }
  const u64 bytes = u64(top + 1) * stride;
  if (!guest::Committed(data, bytes)) {
    LOG_LIMITED(8, L::Warning, "d3d: an indexed draw from user memory outside guest memory left out (%u vertices)", top + 1);
    return 0;
  }
  u32 vertices = StageBytes(guest::At(data), u32(bytes));
  u32 header = vertices ? MakeStreamHeader(vertices) : 0;
  u32 index_copy = header ? StageBytes(guest::At(indices), count * 2) : 0;
  if (!index_copy) return 0;
  SyncDeferred();
  const u32 up = stride | 1u << 16;
  const bool same = SameUpDraw(d, up);
  gpu::Stream kept = d.state.streams[0];
  u32 kept_base = d.state.base_vertex;
  d.state.streams[0] = {header, stride};
  d.state.base_vertex = 0;
  Touch();
  BackendDraw(primitive, 0, count, guest::At(index_copy), up, same);
  d.state.streams[0] = kept;
  d.state.base_vertex = kept_base;
  Touch();
  d.after_up_gen = core::g_state_gen.load();
  return 0;
}

u32 hle_D3DDevice_Begin(X86Context& ctx, const Args& a) {
  auto lock = Lock();
  Device& d = D();
  Store(d.data.flags, Load(d.data.flags) | 0x800);
  d.kelvin.Method(nv::BeginEnd, a[0]);
  return 0;
}

u32 hle_D3DDevice_End(X86Context& ctx, const Args& a) {
  auto lock = Lock();  // walks the vertices the game pushed since Begin
  Device& d = D();
  d.kelvin.Method(nv::BeginEnd, 0);
  Store(d.data.flags, Load(d.data.flags) & ~0x1800u);
  return 0;
}

// --- Push blocks ---------------------------------------------------------------------------------------

u32 hle_D3DDevice_BeginPush(X86Context& ctx, const Args& a) {
  auto lock = Lock();
  Device& d = D();
  u64 bytes = u64(a[0]) * 4;
  if (bytes > 0x4000000) {
    LOG_LIMITED(8, L::Warning, "d3d: BeginPush of %llu bytes cut to 64 MiB", (unsigned long long)bytes);
    bytes = 0x4000000;
  }
  u32 need = u32(std::max<u64>(bytes, 4096) + 4095) & ~4095u;
  if (d.push_area_size < need) {
    u32 area = mem::AllocSystem(need, 4096);
    if (!area) {
      LOG_LIMITED(8, L::Error, "d3d: no guest memory for a push block of %u bytes", need);
      return 0;
    }
    if (d.push_area) mem::FreeSystem(d.push_area);
    d.push_area = area;
    d.push_area_size = need;
  }
  d.push_begin = d.push_area;
  d.push_size = u32(bytes);
  return d.push_begin;
}

u32 hle_D3DDevice_EndPush(X86Context& ctx, const Args& a) {
  auto lock = Lock();
  Device& d = D();
  u32 end = a[0];
  if (!d.push_begin) {
    LOG_LIMITED(8, L::Warning, "d3d: EndPush without BeginPush");
    return end;
  }
  u32 limit = d.push_begin + d.push_area_size;
  u32 stop = end;
  if (end < d.push_begin || end > limit || (end & 3)) {
    LOG_LIMITED(8, L::Warning, "d3d: EndPush at %08X outside its block %08X..%08X", end, d.push_begin, limit);
    stop = d.push_begin;
  }
  push::Position pos{d.push_begin};
  push::Limits limits;  // the block may call into a buffer of the game's; the walk stays bounded
  limits.max_words = 16u << 20;
  d.host.in_push_block = true;
  push::Result r = push::Walk(GuestMemory(), d.kelvin, pos, stop, limits);
  d.host.in_push_block = false;
  if (r.stop != push::Stop::Reached)
    LOG_LIMITED(16, L::Warning, "d3d: EndPush stops at command %08X, %u bytes before the end", r.word, stop - r.address);
  if (d.kelvin.InPrimitive()) d.kelvin.Method(nv::BeginEnd, 0);  // a block ends its primitive
  d.push_begin = 0;
  d.push_size = 0;
  ScratchPush(0);
  return end;
}

// --- Resources ---------------------------------------------------------------------------------------

u32 hle_D3DResource_IsBusy(X86Context& ctx, const Args& a) {
  if (core::t_draw_thread) --core::g_state_gen;  // a question changes no state
  auto lock = Lock();
  u32 header = a[0];
  u32 common = Load(header);
  if (common & 0x780000) return 1;  // locked or pending on the console
  if ((common & 0x70000) == gpu::kTypeSurface) {
    u32 parent = Load(header + 20);
    if (parent && (Load(parent) >> 16 & 0x78)) return 1;
  }
  return g_backend && g_backend->Busy(header) ? 1 : 0;
}

u32 hle_D3D_BlockOnResource(X86Context& ctx, const Args& a) {
  auto lock = Lock();
  u32 header = a[0];
  if (!header || !g_backend) return 0;
  u32 common = Load(header);
  if (gpu::IsPixelContainer(common)) {
    gpu::TextureDesc desc;
    u32 size = gpu::Describe(header, desc) ? gpu::TotalSize(desc) : 0;
    g_backend->Sync(mem::VirtualFromPhysical(Load(header + 4)), size);
  } else {
    g_backend->WaitResource(header);
  }
  return 0;
}

u32 hle_Lock2DSurface(X86Context& ctx, const Args& a) {
  u32 surface = a[0];
  if (!surface || !(a[5] & 0x20) || !g_backend || !guest::Committed(surface, 8)) return 0;
  auto lock = Lock();
  g_backend->SyncLate(mem::VirtualFromPhysical(Load(surface + 4)));
  return 0;
}

}  // namespace d3d

namespace gpu {

void ApplyPixelConstants(State& state, u32 reg, u32 count) {
  if (!state.pixel_shader) return;
  const PixelShaderDef& def = state.pixel_shader->def;
  auto in = [&](u32 c) { return c >= reg && c < reg + count && c < 16; };
  for (u32 i = 0; i < 8; ++i) {
    u32 c0 = (def.c0_mapping >> (4 * i)) & 0xF, c1 = (def.c1_mapping >> (4 * i)) & 0xF;
    if (in(c0)) {
      u32 v = d3d::ToArgb(state.ps_constants[c0]);
      SetRenderState(state, rs::PsConstant0_0 + i, v);
      state.methods[(0x0A60 >> 2) + i] = v;
    }
    if (in(c1)) {
      u32 v = d3d::ToArgb(state.ps_constants[c1]);
      SetRenderState(state, rs::PsConstant1_0 + i, v);
      state.methods[(0x0A80 >> 2) + i] = v;
    }
  }
  u32 f0 = def.final_constants & 0xF, f1 = (def.final_constants >> 4) & 0xF;
  if (in(f0)) {
    u32 v = d3d::ToArgb(state.ps_constants[f0]);
    SetRenderState(state, rs::PsFinalCombinerConstant0, v);
    state.methods[0x1E20 >> 2] = v;
  }
  if (in(f1)) {
    u32 v = d3d::ToArgb(state.ps_constants[f1]);
    SetRenderState(state, rs::PsFinalCombinerConstant1, v);
    state.methods[0x1E24 >> 2] = v;
  }
}

}  // namespace gpu
