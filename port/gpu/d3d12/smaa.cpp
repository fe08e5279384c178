// SMAA 1x of the shown picture (luma edges, blending weights, neighbourhood blending, HIGH
// preset) with the published shader and its area and search tables.

#include <algorithm>
#include <cstring>

#include "app/app.h"
#include "gpu/d3d12/d3d12.h"
#include "gpu/d3d12/resources.h"
#include "kernel/guest_view.h"

#include "AreaTex.h"
#include "SearchTex.h"

namespace gpu {

using logx::Level;

namespace {

// The published source, as a string (made by the build from its file).
const char kSmaaPublished[] =
#include "smaa_text.inc"
    ;

constexpr char kSmaaPrologue[] =
    "#define SMAA_CUSTOM_SL 1\n"
    "#define SMAA_PRESET_HIGH 1\n"
    "SamplerState LinearSampler : register(s0);\n"
    "SamplerState PointSampler : register(s1);\n"
    "cbuffer B : register(b1) { float4 rtm; float4 pad; };\n"
    "#define SMAA_RT_METRICS rtm\n"
    "#define SMAATexture2D(tex) Texture2D tex\n"
    "#define SMAATexturePass2D(tex) tex\n"
    "#define SMAASampleLevelZero(tex, coord) tex.SampleLevel(LinearSampler, coord, 0)\n"
    "#define SMAASampleLevelZeroPoint(tex, coord) tex.SampleLevel(PointSampler, coord, 0)\n"
    "#define SMAASampleLevelZeroOffset(tex, coord, offset) tex.SampleLevel(LinearSampler, coord, 0, offset)\n"
    "#define SMAASample(tex, coord) tex.Sample(LinearSampler, coord)\n"
    "#define SMAASamplePoint(tex, coord) tex.Sample(PointSampler, coord)\n"
    "#define SMAASampleOffset(tex, coord, offset) tex.Sample(LinearSampler, coord, offset)\n"
    "#define SMAAGather(tex, coord) tex.Gather(LinearSampler, coord, 0)\n"
    "#define SMAA_FLATTEN [flatten]\n"
    "#define SMAA_BRANCH [branch]\n";

constexpr char kSmaaEpilogue[] =
    "\nTexture2D t0 : register(t0);\n"
    "Texture2D t1 : register(t1);\n"
    "Texture2D t2 : register(t2);\n"
    "struct SmaaOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };\n"
    "SmaaOut vs(uint i : SV_VertexID) {\n"
    "  SmaaOut o;\n"
    "  o.uv = float2((i << 1) & 2, i & 2);\n"
    "  o.pos = float4(o.uv.x * 2.0 - 1.0, 1.0 - o.uv.y * 2.0, 0.0, 1.0);\n"
    "  return o;\n"
    "}\n"
    "float4 edges(SmaaOut i) : SV_Target {\n"
    "  float4 off[3];\n"
    "  SMAAEdgeDetectionVS(i.uv, off);\n"
    "  return float4(SMAALumaEdgeDetectionPS(i.uv, off, t0), 0.0, 0.0);\n"
    "}\n"
    "float4 weights(SmaaOut i) : SV_Target {\n"
    "  float2 pix;\n"
    "  float4 off[3];\n"
    "  SMAABlendingWeightCalculationVS(i.uv, pix, off);\n"
    "  return SMAABlendingWeightCalculationPS(i.uv, pix, off, t0, t1, t2, float4(0.0, 0.0, 0.0, 0.0));\n"
    "}\n"
    "float4 blend(SmaaOut i) : SV_Target {\n"
    "  float4 off;\n"
    "  SMAANeighborhoodBlendingVS(i.uv, off);\n"
    "  return SMAANeighborhoodBlendingPS(i.uv, off, t0, t1);\n"
    "}\n";

}  // namespace

const std::string& SmaaSource() {
  static const std::string text = std::string(kSmaaPrologue) + kSmaaPublished + kSmaaEpilogue;
  return text;
}

bool D3D12Backend::SmaaTables() {
  if (smaa_area && smaa_search) return true;
  if (smaa_failed) return false;
  struct Table {
    ComPtr<ID3D12Resource>* texture;
    const unsigned char* bytes;
    uint32_t width, height, row;
    DXGI_FORMAT format;
  };
  const Table tables[2] = {
      {&smaa_area, areaTexBytes, AREATEX_WIDTH, AREATEX_HEIGHT, AREATEX_PITCH, DXGI_FORMAT_R8G8_UNORM},
      {&smaa_search, searchTexBytes, SEARCHTEX_WIDTH, SEARCHTEX_HEIGHT, SEARCHTEX_PITCH, DXGI_FORMAT_R8_UNORM},
  };
  bool made = true;
  for (const Table& t : tables) {
    const uint32_t pitch = (t.row + 255) & ~255u;
    UploadSpan span = Upload(uint64_t(pitch) * t.height, 512);
    if (!span || !MakeResource(device.Get(), D3D12_HEAP_TYPE_DEFAULT, Texture2DDesc(t.width, t.height, t.format),
                               D3D12_RESOURCE_STATE_COPY_DEST, nullptr, *t.texture)) {
      made = false;
      break;
    }
    for (uint32_t y = 0; y < t.height; ++y)
      std::memcpy(span.cpu_address + size_t(y) * pitch, t.bytes + size_t(y) * t.row, t.row);
    D3D12_TEXTURE_COPY_LOCATION dst{}, src{};
    dst.pResource = t.texture->Get();
    dst.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    src.pResource = span.resource;
    src.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    src.PlacedFootprint.Offset = span.offset;
    src.PlacedFootprint.Footprint = {t.format, t.width, t.height, 1, pitch};
    FlushBatch();
    recorder.CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
    D3D12_RESOURCE_STATES st = D3D12_RESOURCE_STATE_COPY_DEST;
    Transition(t.texture->Get(), st, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  }
  if (made) return true;
  smaa_failed = true;
  Release(std::move(smaa_area));
  Release(std::move(smaa_search));
  LOG_LIMITED(1, Level::Detail, "d3d12: SMAA's tables could not be made; SMAA off");
  return false;
}

ID3D12Resource* D3D12Backend::Smaa(ID3D12Resource* source, D3D12_RESOURCE_STATES& state, DXGI_FORMAT format) {
  // Three passes, each into a view slot of its own (freed once the recorded work is replayed).
  if (smaa_failed || !source || !SmaaTables() || free_rtvs.size() < 3) return nullptr;
  const std::string& text = SmaaSource();
  ID3D12PipelineState* edges = EnsurePassPipeline(text.c_str(), "edges", DXGI_FORMAT_R8G8_UNORM, -1);
  ID3D12PipelineState* weights = edges ? EnsurePassPipeline(text.c_str(), "weights", DXGI_FORMAT_R8G8B8A8_UNORM, -1)
                                       : nullptr;
  ID3D12PipelineState* blend = weights ? EnsurePassPipeline(text.c_str(), "blend", DXGI_FORMAT_B8G8R8A8_UNORM, -1)
                                       : nullptr;
  if (!blend) {
    smaa_failed = true;
    logx::Write(Level::Info, "d3d12: SMAA's shaders did not compile; SMAA off");
    return nullptr;
  }

  D3D12_RESOURCE_DESC sd;
  source->GetDesc(&sd);
  const uint32_t w = uint32_t(sd.Width), h = sd.Height;
  struct Made {
    ComPtr<ID3D12Resource>* texture;
    D3D12_RESOURCE_STATES* state;
    DXGI_FORMAT format;
  };
  const Made made[3] = {{&smaa_edges, &smaa_edges_state, DXGI_FORMAT_R8G8_UNORM},
                        {&smaa_weights, &smaa_weights_state, DXGI_FORMAT_R8G8B8A8_UNORM},
                        {&smaa_output, &smaa_output_state, DXGI_FORMAT_B8G8R8A8_UNORM}};
  if (w != smaa_width || h != smaa_height) {
    for (const Made& m : made) Release(std::move(*m.texture));
    smaa_width = smaa_height = 0;
  }
  for (const Made& m : made) {
    if (*m.texture) continue;
    D3D12_CLEAR_VALUE cv{m.format, {0, 0, 0, 0}};
    if (!MakeResource(device.Get(), D3D12_HEAP_TYPE_DEFAULT,
                      Texture2DDesc(w, h, m.format, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET),
                      D3D12_RESOURCE_STATE_RENDER_TARGET, &cv, *m.texture)) {
      LOG_LIMITED(1, Level::Detail, "d3d12: SMAA's targets could not be made at %ux%u", w, h);
      return nullptr;
    }
    *m.state = D3D12_RESOURCE_STATE_RENDER_TARGET;
  }
  smaa_width = w;
  smaa_height = h;
  // Said once the passes can run, so a run never reports SMAA on when its shaders then fail.
  if (!smaa_said) logx::Write(Level::Info, "d3d12: SMAA on");
  smaa_said = true;

  const float constants[8] = {1.0f / float(w), 1.0f / float(h), float(w), float(h), 0, 0, 0, 0};
  const float zero[4] = {0, 0, 0, 0};
  struct Step {
    ID3D12PipelineState* pipeline;
    const char* entry;
    const Made* out;
    ID3D12Resource* inputs[3];
    DXGI_FORMAT formats[3];
    bool clear;
  };
  const Step steps[3] = {
      {edges, "edges", &made[0], {source, nullptr, nullptr},
       {format, DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM}, true},
      {weights, "weights", &made[1], {smaa_edges.Get(), smaa_area.Get(), smaa_search.Get()},
       {DXGI_FORMAT_R8G8_UNORM, DXGI_FORMAT_R8G8_UNORM, DXGI_FORMAT_R8_UNORM}, true},
      {blend, "blend", &made[2], {source, smaa_weights.Get(), nullptr},
       {format, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM}, false},
  };
  Transition(source, state, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  for (int i = 0; i < 3; ++i) {
    const Step& s = steps[i];
    if (i > 0) Transition(made[i - 1].texture->Get(), *made[i - 1].state, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    Transition(s.out->texture->Get(), *s.out->state, D3D12_RESOURCE_STATE_RENDER_TARGET);
    const uint32_t view = free_rtvs.back();
    free_rtvs.pop_back();
    device->CreateRenderTargetView(s.out->texture->Get(), nullptr, Rtv(view));
    if (s.clear) {
      FlushBatch();
      recorder.ClearRenderTargetView(Rtv(view), zero, 0, nullptr);
    }
    Pass(text.c_str(), s.entry, s.out->format, Rtv(view), w, h, s.inputs, s.formats, constants, -1);
    FreeView(view, false);
  }
  Transition(smaa_output.Get(), smaa_output_state, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  return smaa_output.Get();
}

}  // namespace gpu
