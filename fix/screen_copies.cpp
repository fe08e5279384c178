#include "screen_copies.h"

#include <cstring>

#include "camera.h"
#include "device_hooks.h"
#include "fade_rules.h"
#include "files.h"
#include "fix.h"
#include "log.h"

void* g_realCopyRects = nullptr;

namespace {

const IID kIidTexture8 = {0xE4CDD575, 0x2866, 0x4F01, {0xB1, 0x2E, 0x7E, 0xEC, 0xE1, 0xEC, 0x93, 0x58}};

// The fade report's budgets and what it remembers.
constexpr int kStatesRemembered = 512, kStateLines = 200;
constexpr int kAlphaLines = 200, kAlphaLinesPerFrame = 4;
constexpr int kDrawsRemembered = 256, kVertexLines = 2000, kVertexLinesPerFrame = 6;
struct FadeReport {
  uint32_t states[kStatesRemembered];
  int stateCount = 0, stateLines = 0;
  int alphaLines = 0, vertexLines = 0;
  struct Draw {
    uint32_t key;
    float average;
  } draws[kDrawsRemembered];
  int drawCount = 0;
  DWORD frame = ~0u;
  int alphaLinesInFrame = 0, vertexLinesInFrame = 0;
};
FadeReport g_fade;

uint32_t Mix(uint32_t hash, uint32_t value) { return (hash ^ value) * 16777619u; }

bool State(IDirect3DDevice8* device, D3DRENDERSTATETYPE state, DWORD* value) {
  return SUCCEEDED(device->GetRenderState(state, value));
}

// The draw's vertices: minimum, maximum and average alpha and the average position.
bool ReadVertexAlpha(IDirect3DVertexBuffer8* buffer, UINT stride, int diffuse, UINT first, UINT count, int* low,
                     int* high, float* average, Vec3* centre) {
  if (count == 0) return false;
  // The range in 64 bits, inside the buffer: the game's numbers may be anything.
  D3DVERTEXBUFFER_DESC desc = {};
  uint64_t offset = static_cast<uint64_t>(first) * stride, length = static_cast<uint64_t>(count) * stride;
  if (FAILED(buffer->GetDesc(&desc)) || offset > desc.Size || length > desc.Size - offset) return false;
  BYTE* data = nullptr;
  if (FAILED(buffer->Lock(static_cast<UINT>(offset), static_cast<UINT>(length), &data, D3DLOCK_READONLY)) || !data)
    return false;
  UINT step = count > 256 ? count >> 8 : 1;
  int n = 0, lo = 255, hi = 0;
  double sum = 0, x = 0, y = 0, z = 0;
  for (UINT i = 0; i < count; i += step, ++n) {
    const BYTE* v = data + static_cast<size_t>(i) * stride;
    int alpha = v[diffuse + 3];
    float p[3];
    std::memcpy(p, v, sizeof p);
    lo = alpha < lo ? alpha : lo;
    hi = alpha > hi ? alpha : hi;
    sum += alpha, x += p[0], y += p[1], z += p[2];
  }
  buffer->Unlock();
  *low = lo, *high = hi;
  *average = static_cast<float>(sum / n);
  *centre = {static_cast<float>(x / n), static_cast<float>(y / n), static_cast<float>(z / n)};
  return true;
}

}  // namespace

HRESULT WINAPI GraphicsCopyRectsHook(IDirect3DDevice8* device, IDirect3DSurface8* source, const RECT* rects, UINT count,
                                     IDirect3DSurface8* destination, const POINT* points) {
  auto copy = reinterpret_cast<HRESULT(WINAPI*)(IDirect3DDevice8*, IDirect3DSurface8*, const RECT*, UINT,
                                                IDirect3DSurface8*, const POINT*)>(g_realCopyRects);
  HRESULT hr = copy(device, source, rects, count, destination, points);
  if (FAILED(hr) || !destination) return hr;
  void* container = nullptr;
  if (SUCCEEDED(destination->GetContainer(kIidTexture8, &container)) && container) {
    if (GraphicsAddRenderTarget(container) && g_settings.logDetailed)
      LogPrint("graphics: screen copied into a texture (pause backdrop)");
    static_cast<IUnknown*>(container)->Release();
  }
  return hr;
}

void GraphicsFadeReport(IDirect3DDevice8* device, UINT primitives, UINT firstVertex, UINT vertexCount) {
  FadeReport& f = g_fade;
  if (f.frame != g_frame.presents) {
    f.frame = g_frame.presents;
    f.alphaLinesInFrame = f.vertexLinesInFrame = 0;
  }
  DWORD blend = 0, alphaTest = 0;
  if (!State(device, D3DRS_ALPHABLENDENABLE, &blend) || !State(device, D3DRS_ALPHATESTENABLE, &alphaTest) || !blend)
    return;
  DWORD src = 0, dst = 0, zwrite = 0, ref = 0, lighting = 0, diffuseSource = 0, factor = 0, colourVertex = 0;
  if (!State(device, D3DRS_SRCBLEND, &src) || !State(device, D3DRS_DESTBLEND, &dst) ||
      !State(device, D3DRS_ZWRITEENABLE, &zwrite) || !State(device, D3DRS_ALPHAREF, &ref) ||
      !State(device, D3DRS_LIGHTING, &lighting) || !State(device, D3DRS_DIFFUSEMATERIALSOURCE, &diffuseSource) ||
      !State(device, D3DRS_TEXTUREFACTOR, &factor) || !State(device, D3DRS_COLORVERTEX, &colourVertex))
    return;
  DWORD stages[2][4];  // colour op, alpha op, alpha arg 1, alpha arg 2
  const D3DTEXTURESTAGESTATETYPE kinds[4] = {D3DTSS_COLOROP, D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2};
  for (DWORD s = 0; s < 2; ++s)
    for (int k = 0; k < 4; ++k)
      if (FAILED(device->GetTextureStageState(s, kinds[k], &stages[s][k]))) return;
  D3DMATERIAL8 material = {};
  if (FAILED(device->GetMaterial(&material))) return;
  int materialAlpha = static_cast<int>(std::trunc(material.Diffuse.a * 255.0f + 0.5f));
  int factorAlpha = static_cast<int>(factor >> 24);
  // The world and view matrices as the game last set them.
  const D3DMATRIX &world = g_camera.world, &view = g_camera.view;
  DWORD fvf = g_draw.vertexShader;

  // Alpha from the texture factor or the material.
  bool byFactor = false;
  for (int s = 0; s < 2; ++s)
    if (stages[s][1] != D3DTOP_DISABLE && ((stages[s][2] & 7) == D3DTA_TFACTOR || (stages[s][3] & 7) == D3DTA_TFACTOR))
      byFactor = true;
  byFactor = byFactor && factorAlpha < 255;
  bool byMaterial = !byFactor && lighting && diffuseSource == D3DMCS_MATERIAL && materialAlpha < 255;
  if ((byFactor || byMaterial) && f.alphaLines < kAlphaLines && f.alphaLinesInFrame < kAlphaLinesPerFrame) {
    ++f.alphaLines, ++f.alphaLinesInFrame;
    Vec3 at = {world._41, world._42, world._43};
    LogPrint("fade frame %u: alpha %d (%s) | object at (%.1f, %.1f, %.1f), %.2f from the camera | prims %u",
             static_cast<unsigned>(g_frame.presents), byFactor ? factorAlpha : materialAlpha,
             byFactor ? "texture factor" : "material", at.x, at.y, at.z, Length(Transform(view.m, at)), primitives);
  }

  // Alpha from the vertices.
  int diffuse = fvf <= 0xFFFF ? FvfDiffuseOffset(fvf) : -1;
  bool diffuseAlpha = stages[0][0] != D3DTOP_DISABLE &&
                      ((stages[0][2] & 7) == D3DTA_DIFFUSE || (stages[0][3] & 7) == D3DTA_DIFFUSE);
  if (diffuseAlpha && src == D3DBLEND_SRCALPHA && dst == D3DBLEND_INVSRCALPHA && f.vertexLines < kVertexLines &&
      g_draw.stream0 && g_draw.stride0 && diffuse >= 0 && g_draw.stride0 >= static_cast<UINT>(diffuse) + 4) {
    int low = 0, high = 0;
    float average = 0;
    Vec3 centre;
    if (ReadVertexAlpha(g_draw.stream0, g_draw.stride0, diffuse, firstVertex, vertexCount, &low, &high, &average,
                        &centre)) {
      uint32_t key = FadeDrawKey(vertexCount, fvf, primitives);
      bool log = false;
      FadeReport::Draw* known = nullptr;
      for (int i = 0; i < f.drawCount; ++i)
        if (f.draws[i].key == key) known = &f.draws[i];
      if (known) {
        log = std::fabs(known->average - average) >= 0.5f;
        if (log) known->average = average;
      } else if (f.drawCount < kDrawsRemembered) {
        f.draws[f.drawCount++] = {key, average};
        log = low < 124;
      }
      if (log && !FilesCasScene() && f.vertexLinesInFrame < kVertexLinesPerFrame) {
        ++f.vertexLines, ++f.vertexLinesInFrame;
        Vec3 c = Transform(world.m, centre);
        Vec3 camera = CameraOf(view.m);
        LogPrint("fade frame %u: vertex alpha %d-%d (avg %.0f) | centre (%.1f, %.1f, %.1f), %.2f from the camera at "
                 "(%.1f, %.1f, %.1f) | zwrite=%lu alphatest=%lu ref=%lu | fvf=%#lx prims=%u verts=%u",
                 static_cast<unsigned>(g_frame.presents), low, high, average, c.x, c.y, c.z,
                 Length({c.x - camera.x, c.y - camera.y, c.z - camera.z}), camera.x, camera.y, camera.z, zwrite,
                 alphaTest, ref, fvf, primitives, vertexCount);
      }
    }
  }

  // The combination of states.
  uint32_t hash = 2166136261u;
  for (DWORD v : {fvf, src, dst, zwrite, alphaTest, lighting, colourVertex, diffuseSource})
    hash = Mix(hash, v);
  for (auto& stage : stages)
    for (DWORD v : stage) hash = Mix(hash, v);
  hash = Mix(hash, static_cast<uint32_t>(materialAlpha) >> 4);
  bool seen = false;
  for (int i = 0; i < f.stateCount && !seen; ++i) seen = f.states[i] == hash;
  if (f.stateCount < kStatesRemembered && !seen) f.states[f.stateCount++] = hash;
  else if (f.stateCount >= kStatesRemembered) seen = false;
  if (!seen && f.stateLines < kStateLines) {
    ++f.stateLines;
    LogPrint("fade: blend src=%lu dst=%lu zwrite=%lu alphatest=%lu ref=%lu | lighting=%lu colorvertex=%lu "
             "diffusesource=%lu material alpha=%d | texturefactor alpha=%d | stage0 color=%lu alpha=%lu(%lu,%lu) "
             "stage1 color=%lu alpha=%lu(%lu,%lu) | fvf=%#lx prims=%u",
             src, dst, zwrite, alphaTest, ref, lighting, colourVertex, diffuseSource, materialAlpha, factorAlpha,
             stages[0][0], stages[0][1], stages[0][2], stages[0][3], stages[1][0], stages[1][1], stages[1][2],
             stages[1][3], fvf, primitives);
  }
}
