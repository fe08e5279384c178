#include "gpu/assemble.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gpu/backend.h"
#include "kernel/guest_view.h"
#include "kernel/memory.h"

namespace gpu {

thread_local Assembled* t_preassembled = nullptr;
thread_local bool t_preassembled_ok = false;

namespace attr {
u32 DxgiFormat(u32 kind) {
  switch (kind) {
    case Float1: return 41;   // R32_FLOAT
    case Float2: return 16;   // R32G32_FLOAT
    case Float3: return 6;    // R32G32B32_FLOAT
    case Float4: return 2;    // R32G32B32A32_FLOAT
    case Bgra8: return 87;    // B8G8R8A8_UNORM
    case Rgba8: return 28;    // R8G8B8A8_UNORM
    case Short2N: return 37;  // R16G16_SNORM
    case Short4N: return 13;  // R16G16B16A16_SNORM
    default: return 0;
  }
}
u32 Bytes(u32 kind) {
  switch (kind) {
    case Float1: return 4;
    case Float2: return 8;
    case Float3: return 12;
    case Float4: return 16;
    case Bgra8: case Rgba8: case Short2N: return 4;
    case Short4N: return 8;
    default: return 0;
  }
}
}  // namespace attr

namespace {

using L = logx::Level;

// Bytes a console attribute type occupies in a vertex.
u32 TypeBytes(u8 type) {
  u32 n = type >> 4, kind = type & 0xF;
  if (n == 0 || (n > 4 && !(kind == 2 && n == 7))) return 0;  // not a type the console has
  switch (kind) {
    case 0: return n == 4 ? 4 : 0;  // D3DCOLOR
    case 1: case 5: return 2 * n;    // normalized / plain shorts
    case 2: return n == 7 ? 12 : 4 * n;  // floats; 7 = FLOAT2H (x, y, w)
    case 4: return n;                // packed bytes
    case 6: return n == 1 ? 4 : 0;   // NORMPACKED3
    default: return 0;
  }
}

// The host kind a console type can be read as without conversion, else 0.
u32 DirectKind(u8 type) {
  switch (type) {
    case vsdt::Float1: return attr::Float1;
    case vsdt::Float2: return attr::Float2;
    case vsdt::Float3: return attr::Float3;
    case vsdt::Float4: return attr::Float4;
    case vsdt::Color: return attr::Bgra8;
    case vsdt::PByte4: return attr::Rgba8;
    case vsdt::NormShort2: return attr::Short2N;
    case vsdt::NormShort4: return attr::Short4N;
    default: return 0;
  }
}

// The host kind a console type becomes when the draw is converted.
u32 ConvertedKind(u8 type) {
  u32 direct = DirectKind(type);
  if (direct == attr::Short2N) return attr::Float2;
  if (direct == attr::Short4N) return attr::Float4;
  if (direct) return direct;
  u32 n = type >> 4, kind = type & 0xF;
  if (kind == 2 && n == 7) return attr::Float4;  // FLOAT2H
  if (kind == 6) return attr::Float3;
  return n >= 1 && n <= 4 ? n : 0;  // FloatN has the value N
}

inline float Sign11(u32 v) {
  int s = int(v << 21) >> 21;
  return std::max(-1.0f, float(s) / 1023.0f);
}
inline float Sign10(u32 v) {
  int s = int(v << 22) >> 22;
  return std::max(-1.0f, float(s) / 511.0f);
}

// Converts one attribute value from `src` (console type) to `dst` (host kind of ConvertedKind).
void Convert(u8 type, const u8* src, u8* dst) {
  u32 n = type >> 4, kind = type & 0xF;
  float f[4] = {0, 0, 0, 1};
  switch (kind) {
    case 0:  // D3DCOLOR: bytes B, G, R, A, kept as they are
      std::memcpy(dst, src, 4);
      return;
    case 2:
      if (n == 7) {  // FLOAT2H: x, y, w -> x, y, 0, w
        std::memcpy(f, src, 8);
        std::memcpy(&f[3], src + 8, 4);
        f[2] = 0;
        std::memcpy(dst, f, 16);
      } else {
        std::memcpy(dst, src, 4 * n);
      }
      return;
    case 1:
      for (u32 i = 0; i < n; ++i) {
        int16_t s;
        std::memcpy(&s, src + 2 * i, 2);
        f[i] = std::max(-1.0f, float(s) / 32767.0f);
      }
      break;
    case 5:
      for (u32 i = 0; i < n; ++i) {
        int16_t s;
        std::memcpy(&s, src + 2 * i, 2);
        f[i] = float(s);
      }
      break;
    case 4:
      if (n == 4) {
        std::memcpy(dst, src, 4);
        return;
      }
      for (u32 i = 0; i < n; ++i) f[i] = src[i] / 255.0f;
      break;
    case 6: {
      u32 v;
      std::memcpy(&v, src, 4);
      f[0] = Sign11(v & 0x7FF), f[1] = Sign11((v >> 11) & 0x7FF), f[2] = Sign10(v >> 22);
      n = 3;
      break;
    }
    default:
      return;
  }
  std::memcpy(dst, f, 4 * n);
}

struct Inputs {
  std::array<VertexInput, 16> in{};
  u16 mask = 0;
  u32 fvf_stride = 0;
  bool pre_transformed = false;
  bool program = false;
};

bool GatherInputs(const State& s, Inputs& r) {
  if (s.vertex_handle & 1) {
    if (!s.vertex_shader) return false;
    r.in = s.vertex_shader->inputs;
    r.mask = s.vertex_shader->input_mask;
    r.program = !s.vertex_shader->program.empty();
  } else {
    FvfInputs(s.vertex_handle, r.in, r.mask, r.fvf_stride);
    r.pre_transformed = (s.vertex_handle & fvf::PositionMask) == fvf::XYZRHW;
  }
  return true;
}

// The guest address of a vertex buffer's data from its header.
bool StreamData(u32 header, u32& data) {
  ResourceHeader h;
  if (!guest::Committed(header, sizeof h)) return false;
  std::memcpy(&h, guest::At(header), sizeof h);
  data = (h.common & kCommonVirtualData) ? h.data : mem::VirtualFromPhysical(h.data);
  return true;
}

struct StreamRange {
  u32 data = 0;    // guest address of vertex 0 of the stream
  u32 stride = 0;
  u32 end = 0;     // bytes of one vertex the attributes reach
  bool used = false;
};

void LogFreed(u32 vertices) {
  LOG_LIMITED(8, L::Detail, "gpu: a draw from a vertex buffer no longer in memory (freed) left out (%u vertices)",
              vertices);
}

// The stream data of a state: guest addresses and strides; false when a header is unreadable.
bool ReadStreams(const State& s, const Inputs& in, StreamRange (&streams)[16], u16& mask) {
  for (u32 reg = 0; reg < 16; ++reg) {
    if (!(mask & (1u << reg))) continue;
    const VertexInput& v = in.in[reg];
    u32 bytes = TypeBytes(v.type);
    if (!bytes || v.stream >= 16) {
      mask &= ~(1u << reg);
      continue;
    }
    StreamRange& st = streams[v.stream];
    if (!st.used) {
      const Stream& ss = s.streams[v.stream];
      if (!ss.header) {  // nothing bound: the register gets its default
        mask &= ~(1u << reg);
        continue;
      }
      if (!StreamData(ss.header, st.data)) return false;
      st.stride = ss.stride ? ss.stride : (v.stream == 0 ? in.fvf_stride : 0);
      st.used = true;
    }
    st.end = std::max(st.end, u32(v.offset) + bytes);
  }
  return true;
}

constexpr u64 kMaxStreamBytes = 256ull << 20;

// The guest range of a stream over vertices lo..hi, checked; false when it is not in memory.
bool StreamSpan(const StreamRange& st, int64_t lo, int64_t hi, u64& start, u64& size) {
  start = u64(int64_t(st.data) + lo * int64_t(st.stride));
  size = u64(hi - lo) * st.stride + st.end;
  if (lo * int64_t(st.stride) + int64_t(st.data) < 0 || size > kMaxStreamBytes) return false;
  return start + size <= (1ull << 32) && guest::Committed(u32(start), size);
}

// The indices of the list a primitive type becomes; `v(j)` gives the j-th vertex of the draw.
template <typename V>
void MakeList(u32 primitive, u32 n, V v, std::vector<u32>& out) {
  out.clear();
  switch (primitive) {
    case prim::LineLoop:
      out.reserve(size_t(n) * 2);
      for (u32 j = 0; j + 1 < n; ++j) out.push_back(v(j)), out.push_back(v(j + 1));
      out.push_back(v(n - 1)), out.push_back(v(0));
      break;
    case prim::TriangleFan:
    case prim::Polygon:
      out.reserve(size_t(n - 2) * 3);
      for (u32 j = 1; j + 1 < n; ++j) out.push_back(v(0)), out.push_back(v(j)), out.push_back(v(j + 1));
      break;
    case prim::QuadList:
      out.reserve(size_t(n / 4) * 6);
      for (u32 q = 0; q + 3 < n; q += 4) {
        u32 a = v(q), b = v(q + 1), c = v(q + 2), d = v(q + 3);
        out.insert(out.end(), {a, b, c, a, c, d});
      }
      break;
    case prim::QuadStrip:
      out.reserve(size_t((n - 2) / 2) * 6);
      for (u32 k = 0; 2 * k + 3 < n; ++k) {
        u32 a = v(2 * k), b = v(2 * k + 1), c = v(2 * k + 2), d = v(2 * k + 3);
        out.insert(out.end(), {a, b, c, b, d, c});
      }
      break;
    default:
      break;
  }
}

// The j-th of a draw's 16-bit little-endian indices.
inline u32 Index16(const u8* indices, u32 j) { return u32(indices[2 * j]) | u32(indices[2 * j + 1]) << 8; }

// False when the draw's indices lie in guest memory that is not all committed.
bool IndicesCommitted(const u8* indices, u32 count) {
  u32 address;
  return !indices || !guest::GuestAddress(indices, address) || guest::Committed(address, u64(count) * 2);
}

// Vertices a primitive type needs at least.
u32 MinimumVertices(u32 primitive) {
  switch (primitive) {
    case prim::PointList: return 1;
    case prim::LineList: case prim::LineLoop: case prim::LineStrip: return 2;
    case prim::QuadList: case prim::QuadStrip: return 4;
    default: return 3;
  }
}

}  // namespace

void FvfInputs(u32 f, std::array<VertexInput, 16>& in, u16& mask, u32& stride) {
  in = {};
  mask = 0;
  u32 off = 0;
  auto add = [&](u32 reg, u8 type) {
    in[reg] = {type, 0, u16(off)};
    mask |= u16(1u << reg);
    off += TypeBytes(type);
  };
  u32 pos = f & fvf::PositionMask;
  if (pos == fvf::XYZRHW) {
    add(vsde::Position, vsdt::Float4);
  } else if (pos) {
    add(vsde::Position, vsdt::Float3);
    if (pos >= fvf::XYZB1) {
      u32 weights = (pos - fvf::XYZB1) / 2 + 1;  // 1..5
      add(vsde::BlendWeight, u8(0x02 | (std::min(weights, 4u) << 4)));
      if (weights > 4) off += 4;
    }
  }
  if (f & fvf::Normal) add(vsde::Normal, vsdt::Float3);
  if (f & fvf::PSize) add(vsde::PointSize, vsdt::Float1);
  if (f & fvf::Diffuse) add(vsde::Diffuse, vsdt::Color);
  if (f & fvf::Specular) add(vsde::Specular, vsdt::Color);
  u32 count = std::min((f & fvf::TexCountMask) >> fvf::TexCountShift, 8u);  // the format has 8 at most
  for (u32 i = 0; i < count; ++i) {
    u32 size = fvf::TexCoordSize(f, i);
    if (i < 4)
      add(vsde::TexCoord0 + i, u8(0x02 | (size << 4)));
    else
      off += 4 * size;
  }
  stride = off;
}

bool ParseDeclaration(const u32* tokens, size_t count, VertexShader& shader) {
  shader.inputs = {};
  shader.input_mask = 0;
  u32 stream = 0;
  u32 offset = 0;
  for (size_t i = 0; i < count; ++i) {
    u32 t = tokens[i];
    if (t == 0xFFFFFFFF) return true;
    switch (t >> 29) {
      case 0:  // nop
        break;
      case 1:  // stream selector (the tessellator stream has no data here)
        stream = t & 0xF;
        offset = 0;
        break;
      case 2:  // stream data: a register or a skip
        if (t & 0x10000000) {
          u32 n = (t >> 16) & 0xFF;
          offset += (t & 0x08000000) ? n : 4 * n;
        } else {
          u32 reg = t & 0x1F;
          u8 type = u8((t >> 16) & 0xFF);
          u32 bytes = TypeBytes(type);
          if (reg < 16 && bytes) {
            shader.inputs[reg] = {type, u8(stream), u16(std::min(offset, 0xFFFFu))};
            shader.input_mask |= u16(1u << reg);
          }
          offset += bytes;
        }
        break;
      case 3:  // tessellator: no stream data
        break;
      case 4:  // constants: a count of four-word registers follows
        i += size_t((t >> 25) & 0xF) * 4;
        break;
      case 5:  // extension data
        i += (t >> 24) & 0x1F;
        break;
      case 7:
        return true;
      default:
        return false;
    }
  }
  return false;
}

bool Assemble(const State& state, u32 primitive, u32 start, u32 count, const u8* indices, Assembled& out) {
  out.converted.clear();
  out.indices.clear();
  out.attr_mask = 0;
  out.vertex_count = 0;
  out.layout = 0;
  std::fill(std::begin(out.attrs), std::end(out.attrs), 0u);
  for (auto& s : out.streams) s = {};
  out.stream_count = 0;
  out.index = {};
  out.primitive = primitive;
  out.strip = 0;
  out.pre_transformed = 0;

  if (primitive < prim::PointList || primitive > prim::Polygon || count == 0) return false;
  if (count > kMaxDrawVertices) {
    LOG_LIMITED(8, L::Warning, "gpu: a draw of %u vertices left out (more than any console draw)", count);
    return false;
  }
  if (count < MinimumVertices(primitive)) return false;
  Inputs in;
  if (!GatherInputs(state, in)) return false;
  out.pre_transformed = in.pre_transformed;

  // Index data in guest memory must be there.
  if (!IndicesCommitted(indices, count)) {
    LogFreed(count);
    return false;
  }

  // The vertex range the draw reads.
  int64_t lo, hi;
  u32 min_index = 0;
  if (indices) {
    u32 mn = 0xFFFF, mx = 0;
    for (u32 j = 0; j < count; ++j) {
      u32 v = Index16(indices, j);
      mn = std::min(mn, v), mx = std::max(mx, v);
    }
    min_index = mn;
    lo = int64_t(state.base_vertex) + mn;
    hi = int64_t(state.base_vertex) + mx;
  } else {
    lo = start;
    hi = int64_t(start) + count - 1;
  }
  const u32 vertices = u32(hi - lo + 1);

  u16 mask = in.mask;
  StreamRange ranges[16];
  if (!ReadStreams(state, in, ranges, mask)) {
    LogFreed(count);
    return false;
  }
  if (!mask) return false;
  u64 span_start[16] = {}, span_size[16] = {};
  bool direct = true;
  for (u32 s = 0; s < 16; ++s) {
    if (!ranges[s].used) continue;
    if (!StreamSpan(ranges[s], lo, hi, span_start[s], span_size[s])) {
      LogFreed(count);
      return false;
    }
    if (ranges[s].stride > 2048 || (ranges[s].stride & 3) || (span_start[s] & 3)) direct = false;
  }
  for (u32 reg = 0; reg < 16; ++reg)
    if ((mask & (1u << reg)) && (!DirectKind(in.in[reg].type) || (in.in[reg].offset & 3))) direct = false;

  // Screen-space placement: the game's hooks may move and squeeze a 2D draw.
  float sx = 1, ox = 0, sy = 1, oy = 0;
  bool place = false;
  if (g_screen_space_hook || g_screen_space_place) {
    bool tested = g_screen_space_test ? g_screen_space_test(state) : false;
    float squeeze = g_screen_space_hook ? g_screen_space_hook(state) : 1.0f;
    bool screen = g_screen_space_test ? tested : (in.pre_transformed || squeeze != 1.0f);
    const VertexInput& p = in.in[vsde::Position];
    bool float_pos = (mask & 1) && (p.type & 0xF) == 2 && (p.type >> 4) >= 2;
    if (screen && float_pos) {
      const StreamRange& st = ranges[p.stream];
      float x0 = 1e30f, x1 = -1e30f, y0 = 1e30f, y1 = -1e30f;
      auto visit = [&](int64_t v) {
        float xy[2];
        std::memcpy(xy, guest::At(u32(int64_t(st.data) + v * int64_t(st.stride) + p.offset)), 8);
        x0 = std::min(x0, xy[0]), x1 = std::max(x1, xy[0]), y0 = std::min(y0, xy[1]), y1 = std::max(y1, xy[1]);
      };
      if (indices)
        for (u32 j = 0; j < count; ++j) visit(int64_t(state.base_vertex) + Index16(indices, j));
      else
        for (int64_t v = lo; v <= hi; ++v) visit(v);
      u32 tw, th;
      SurfaceSize(state.colour_surface, tw, th);
      float width = float(tw);
      if (x1 - x0 >= 0.9f * width) squeeze = 1.0f;
      sx = squeeze, ox = (1.0f - squeeze) * width / 2, sy = 1, oy = 0;
      if (g_screen_space_place) g_screen_space_place(x0, x1, y0, y1, width, squeeze, sx, ox, sy, oy);
      place = sx != 1.0f || ox != 0.0f || sy != 1.0f || oy != 0.0f;
      if (place) direct = false;
    }
  }

  out.attr_mask = mask;
  if (direct) {
    // The guest streams as they are, one input slot per used stream.
    u32 slot_of[16];
    for (u32 s = 0; s < 16; ++s) {
      if (!ranges[s].used) continue;
      slot_of[s] = out.stream_count;
      out.streams[out.stream_count++] = {guest::At(u32(span_start[s])), u32(span_size[s]), ranges[s].stride};
    }
    for (u32 reg = 0; reg < 16; ++reg) {
      if (!(mask & (1u << reg))) continue;
      u32 kind = DirectKind(in.in[reg].type);
      out.layout |= u64(kind) << (4 * reg);
      out.attrs[reg] = attr::DxgiFormat(kind) | slot_of[in.in[reg].stream] << 8 | u32(in.in[reg].offset) << 16;
    }
  } else {
    // One interleaved stream of host kinds.
    u32 off = 0, dst_off[16] = {};
    for (u32 reg = 0; reg < 16; ++reg) {
      if (!(mask & (1u << reg))) continue;
      u32 kind = ConvertedKind(in.in[reg].type);
      out.layout |= u64(kind) << (4 * reg);
      out.attrs[reg] = attr::DxgiFormat(kind) | 0u << 8 | off << 16;
      dst_off[reg] = off;
      off += attr::Bytes(kind);
    }
    const u32 stride = off;
    if (u64(vertices) * stride > kMaxStreamBytes) {
      LOG_LIMITED(8, L::Warning, "gpu: a draw of %u vertices too large to convert left out", vertices);
      out.attr_mask = 0;
      return false;
    }
    out.converted.resize(size_t(vertices) * stride);
    u8* dst = out.converted.data();
    for (u32 reg = 0; reg < 16; ++reg) {
      if (!(mask & (1u << reg))) continue;
      const VertexInput& v = in.in[reg];
      const StreamRange& st = ranges[v.stream];
      const u8* src = guest::At(u32(span_start[v.stream])) + v.offset;
      u8* d = dst + dst_off[reg];
      const bool is_pos = reg == vsde::Position && place;
      for (u32 i = 0; i < vertices; ++i, src += st.stride, d += stride) {
        Convert(v.type, src, d);
        if (is_pos) {
          float xy[2];
          std::memcpy(xy, d, 8);
          xy[0] = sx * xy[0] + ox;
          xy[1] = sy * xy[1] + oy;
          std::memcpy(d, xy, 8);
        }
      }
    }
    out.streams[0] = {dst, u32(out.converted.size()), stride};
    out.stream_count = 1;
  }

  // Primitives.
  out.vertex_count = vertices;
  switch (primitive) {
    case prim::PointList: out.prim_class = 0; break;
    case prim::LineList: case prim::LineStrip: case prim::LineLoop: out.prim_class = 1; break;
    default: out.prim_class = 2; break;
  }
  const i32 base = indices ? -i32(min_index) : 0;
  switch (primitive) {
    case prim::PointList:
    case prim::LineList:
    case prim::LineStrip:
    case prim::TriangleList:
    case prim::TriangleStrip: {
      u32 n = count;
      if (primitive == prim::LineList) n -= n % 2;
      if (primitive == prim::TriangleList) n -= n % 3;
      out.strip = (primitive == prim::LineStrip || primitive == prim::TriangleStrip) ? 1 : 0;
      if (indices)
        out.index = {indices, 1, n, base};
      else
        out.index = {nullptr, 0, n, 0};
      break;
    }
    default: {
      if (indices)
        MakeList(primitive, count, [&](u32 j) { return Index16(indices, j); }, out.indices);
      else
        MakeList(primitive, count, [](u32 j) { return j; }, out.indices);
      out.index = {out.indices.data(), 0, u32(out.indices.size()), base};
      break;
    }
  }
  if (!out.index.count) return false;
  return true;
}

bool OrthoExtent(const State& state, u32 start, u32 count, const u8* indices, float& x0, float& x1, float& y0,
                 float& y1) {
  if (!count || count > kMaxDrawVertices) return false;
  const Matrix& p = state.projection;
  if (p.m[2][3] != 0.0f || p.m[3][3] != 1.0f) return false;
  // Where the positions are.
  u32 stream = 0, offset = 0;
  if (state.vertex_handle & 1) {
    const VertexShader* vs = state.vertex_shader.get();
    if (!vs || !vs->program.empty() || !(vs->input_mask & 1)) return false;
    const VertexInput& in = vs->inputs[vsde::Position];
    if (in.type != vsdt::Float3 && in.type != vsdt::Float4) return false;
    stream = in.stream, offset = in.offset;
  } else if ((state.vertex_handle & fvf::PositionMask) != fvf::XYZ) {
    return false;
  }
  const Stream& s = state.streams[stream];
  if (!s.header) return false;
  u32 data;
  if (!StreamData(s.header, data)) return false;
  u32 stride = s.stride;
  if (!stride && !(state.vertex_handle & 1)) {
    std::array<VertexInput, 16> in;
    u16 mask;
    FvfInputs(state.vertex_handle, in, mask, stride);
  }
  if (!IndicesCommitted(indices, count)) return false;

  // world * view * projection
  float m[4][4], t[4][4];
  auto mul = [](const float a[4][4], const float b[4][4], float r[4][4]) {
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j] + a[i][3] * b[3][j];
  };
  mul(state.world[0].m, state.view.m, t);
  mul(t, p.m, m);

  float ax0 = 1e30f, ax1 = -1e30f, ay0 = 1e30f, ay1 = -1e30f;
  auto visit = [&](int64_t v) -> bool {
    int64_t a = int64_t(data) + v * int64_t(stride) + offset;
    if (a < 0 || a + 12 > (int64_t(1) << 32) || !guest::Committed(u32(a), 12)) return false;
    float q[3];
    std::memcpy(q, guest::At(u32(a)), 12);
    float x = q[0] * m[0][0] + q[1] * m[1][0] + q[2] * m[2][0] + m[3][0];
    float y = q[0] * m[0][1] + q[1] * m[1][1] + q[2] * m[2][1] + m[3][1];
    float w = q[0] * m[0][3] + q[1] * m[1][3] + q[2] * m[2][3] + m[3][3];
    if (w != 0.0f && w != 1.0f) x /= w, y /= w;
    ax0 = std::min(ax0, x), ax1 = std::max(ax1, x), ay0 = std::min(ay0, y), ay1 = std::max(ay1, y);
    return true;
  };
  for (u32 j = 0; j < count; ++j) {
    int64_t v = indices ? int64_t(state.base_vertex) + Index16(indices, j) : int64_t(start) + j;
    if (!visit(v)) return false;
  }
  x0 = ax0, x1 = ax1, y0 = ay0, y1 = ay1;
  return true;
}

}  // namespace gpu
